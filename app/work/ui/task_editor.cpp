#include "work/ui/task_editor.h"

#include "server/api.h"
#include "base/guard.h"
#include "base/time.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/ui/work_kit.h"
#include "work/work_words.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ruvo {

namespace {

const QStringList kStatuses{QStringLiteral("todo"), QStringLiteral("in_progress"), QStringLiteral("done")};

} // namespace

QString workUtcText(const QDateTime &local)
{
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QDateTime> workLocalTime(const json::Value *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const std::optional<Timestamp> t = parseIso8601(json::str(value->as_string()));
    if (!t)
        return std::nullopt;
    return t->toLocal();
}

TaskEditor::TaskEditor(WorkspaceWorkData &data, std::optional<json::Object> task, QWidget *parent)
    : QWidget(parent), m_data(&data), m_task(std::move(task))
{
    setObjectName(QStringLiteral("task-editor"));
    const json::Object none;
    const json::Object &t = m_task ? *m_task : none;
    const QString me = data.accountId().value_or(QString());
    m_owner = json::textOrEmpty(t, "owner_id");
    if (m_owner.isEmpty())
        m_owner = me;
    m_statusValue = json::textOrEmpty(t, "status");
    if (m_statusValue.isEmpty())
        m_statusValue = QStringLiteral("todo");
    m_due = workLocalTime(t.if_contains("due_at"));
    m_canEdit = !m_task || data.canManage()
                || (!me.isEmpty() && (json::textOrEmpty(t, "owner_id") == me || json::textOrEmpty(t, "created_by") == me));

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto *titleBox = new QVBoxLayout;
    titleBox->setSpacing(2);
    auto *caption = textLabel(QStringLiteral("What needs to happen?"), TextRole::meta, Token::inkMuted, this);
    titleBox->addWidget(caption);
    m_title = new QLineEdit(json::textOrEmpty(t, "title"), this);
    m_title->setObjectName(QStringLiteral("task-title"));
    m_title->setAccessibleName(QStringLiteral("What needs to happen?"));
    m_title->setMaxLength(160);
    caption->setBuddy(m_title);
    titleBox->addWidget(m_title);
    auto *foot = new QHBoxLayout;
    m_titleMessage = textLabel(QString(), TextRole::meta, Token::danger, this, QStringLiteral("task-title-message"));
    m_titleMessage->hide();
    foot->addWidget(m_titleMessage, 1);
    auto *count = textLabel(QString(), TextRole::meta, Token::inkMuted, this);
    count->setWordWrap(false);
    foot->addWidget(count, 0, Qt::AlignRight | Qt::AlignTop);
    titleBox->addLayout(foot);
    column->addLayout(titleBox);
    auto counted = [this, count] { count->setText(QString::number(m_title->text().size()) + QStringLiteral("/160")); };
    connect(m_title, &QLineEdit::textChanged, this, counted);
    counted();

    m_ownerField = new WorkMemberField(QStringLiteral("Owner"), m_owner, data.members(),
                                       [this](const QString &id) { m_owner = id; }, m_canEdit, true, this);
    column->addWidget(m_ownerField);

    auto *statusBox = new QVBoxLayout;
    statusBox->setSpacing(2);
    auto *statusCaption = textLabel(QStringLiteral("Status"), TextRole::meta, Token::inkMuted, this);
    statusBox->addWidget(statusCaption);
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("task-status"));
    m_status->setAccessibleName(QStringLiteral("Status"));
    for (const QString &s : kStatuses)
        m_status->addItem(workStatus(s), s);
    // A status the server knows and this editor does not shows no choice and goes back unchanged.
    m_status->setCurrentIndex(int(kStatuses.indexOf(m_statusValue)));
    statusCaption->setBuddy(m_status);
    connect(m_status, &QComboBox::activated, this, [this](int index) { m_statusValue = m_status->itemData(index).toString(); });
    statusBox->addWidget(m_status);
    column->addLayout(statusBox);

    m_dueField = new WorkDateField(QStringLiteral("Due date"), m_due, [this](std::optional<QDateTime> v) {
        m_due = v;
        m_dueField->setValue(v);
    }, m_canEdit, false, this);
    m_dueField->setObjectName(QStringLiteral("task-due"));
    column->addWidget(m_dueField);

    if (!m_canEdit) {
        m_note = workHelperText(QStringLiteral("The owner, creator or a channel manager can update this task."), this);
        m_note->setObjectName(QStringLiteral("task-note"));
        column->addWidget(m_note);
    }
    column->addStretch(1);

    m_title->setEnabled(m_canEdit);
    m_status->setEnabled(m_canEdit);
    m_frame = new WorkEditorFrame(m_task ? QStringLiteral("Task details") : QStringLiteral("Add a task"), new WorkButtons(this),
                                  m_canEdit ? std::function<void()>([this] { save(); }) : std::function<void()>());
}

void TaskEditor::setSaving(bool saving)
{
    m_saving = saving;
    m_frame->setBusy(saving);
    const bool on = m_canEdit && !saving;
    m_title->setEnabled(on);
    m_ownerField->combo()->setEnabled(on);
    m_status->setEnabled(on);
    m_dueField->button()->setEnabled(on);
    m_dueField->clearButton()->setEnabled(on);
}

void TaskEditor::save()
{
    if (m_saving || !m_canEdit)
        return;
    const bool blank = m_title->text().trimmed().isEmpty();
    m_titleMessage->setText(blank ? QStringLiteral("Add a task title.") : QString());
    m_titleMessage->setVisible(blank);
    setFieldError(m_title, blank);
    const bool ownerMissing = m_ownerField->validate().has_value();
    if (blank || ownerMissing) {
        (blank ? static_cast<QWidget *>(m_title) : m_ownerField->combo())->setFocus(Qt::OtherFocusReason);
        return;
    }
    write();
}

QCoro::Task<> TaskEditor::write()
{
    setSaving(true);
    m_frame->setError(std::nullopt);
    json::Object body;
    if (m_task) {
        const json::Value *version = m_task->if_contains("version");
        body["version"] = version ? *version : json::Value(nullptr);
    }
    body["title"] = json::value(m_title->text().trimmed());
    body["owner_id"] = json::value(m_owner);
    body["status"] = json::value(m_statusValue);
    body["due_at"] = m_due ? json::value(workUtcText(*m_due)) : json::Value(nullptr);
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> sending =
        m_task ? sendWorkEdit(m_data, QStringLiteral("PATCH"), {QStringLiteral("tasks"), json::textOrEmpty(*m_task, "id")}, body)
               : sendWorkEdit(m_data, QStringLiteral("POST"), {QStringLiteral("tasks")}, body);
    const std::optional<QString> failure = co_await std::move(sending);
    if (!guard)
        co_return;
    if (!failure) {
        if (Route *r = Route::of(this))
            r->close(true);
        co_return;
    }
    m_frame->setError(failure);
    setSaving(false);
    m_frame->saveButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> openTaskEditor(QWidget *context, WorkspaceWorkData &data, std::optional<json::Object> task)
{
    auto *editor = new TaskEditor(data, std::move(task));
    QWidget *focus = editor->canEdit() ? static_cast<QWidget *>(editor->titleField()) : editor->frame()->cancelButton();
    QCoro::Task<bool> running = runWorkEditor(context, editor->frame(), focus);
    const bool saved = co_await std::move(running);
    co_return saved;
}

QSize TaskEditor::sizeHint() const { return workEditorHint(QWidget::sizeHint()); }

} // namespace ruvo
