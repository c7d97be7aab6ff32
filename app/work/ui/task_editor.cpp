/*
 * Builds a form for a new or existing task and sends its title, owner, status and due date to the
 * server. The constructor copies the task's values into members and works out m_canEdit, which
 * decides whether the fields are enabled and whether the frame gets a save action. The field
 * callbacks keep those members current, while the title is read from its line edit on saving.
 * save() validates and starts write(), which locks the form through setSaving(), sends the body
 * and hands the outcome to finishWorkSave().
 */
#include "work/ui/task_editor.h"

#include "kit/ui/outlined_controls.h"
#include "server/api.h"
#include "base/guard.h"
#include "base/time.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/ui/work_pane_controls.h"
#include "work/work_words.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Wire values in the order the combo box lists them. The constructor uses indexOf() on this list
// as the combo index, so the two orders must stay the same.
const QStringList kStatuses{QStringLiteral("todo"), QStringLiteral("in_progress"), QStringLiteral("done")};

} // namespace

// Converts before formatting, so the date can shift: midnight on 12 March 2026 at UTC+2 becomes
// "2026-03-11T22:00:00.000Z". The pattern has no zone, hence the appended Z.
QString workUtcText(const QDateTime &local)
{
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// A null pointer, a JSON null, another type and text that does not parse all give nullopt. The
// type check has to come before as_string().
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
    // A named empty object, so that t can refer to either one without a copy and stays valid for
    // the whole constructor.
    const json::Object none;
    const json::Object &t = m_task ? *m_task : none;
    const QString me = data.accountId().value_or(QString());
    // A task without an owner starts with the current account. If there is no account id either,
    // the field shows no person and validation blocks saving until one is chosen.
    m_owner = json::textOrEmpty(t, "owner_id");
    if (m_owner.isEmpty())
        m_owner = me;
    m_statusValue = json::textOrEmpty(t, "status");
    if (m_statusValue.isEmpty())
        m_statusValue = QStringLiteral("todo");
    m_due = workLocalTime(t.if_contains("due_at"));
    // A new task is editable by whoever opens it. The test for an empty account id matters:
    // without it, a missing owner_id or created_by would read as empty text and equal a missing
    // account.
    m_canEdit =
        !m_task || data.canManage()
        || (!me.isEmpty() && (json::textOrEmpty(t, "owner_id") == me || json::textOrEmpty(t, "created_by") == me));

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);

    const WorkTitleField title =
        addWorkTitleField(column, QStringLiteral("What needs to happen?"), json::textOrEmpty(t, "title"), 160,
                          QStringLiteral("task-title"), this);
    m_title = title.field;
    m_titleMessage = title.message;

    // An owner outside the member list stays in m_owner but shows as no choice, so validate()
    // fails until a member is picked and this callback replaces it.
    m_ownerField = new WorkMemberField(
        QStringLiteral("Owner"), m_owner, data.members(), [this](const QString &id) { m_owner = id; }, m_canEdit, true,
        this);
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
    // Runs when the user picks an entry, so m_statusValue keeps what the server sent until then.
    connect(m_status, &QComboBox::activated, this,
            [this](int index) { m_statusValue = m_status->itemData(index).toString(); });
    statusBox->addWidget(m_status);
    column->addLayout(statusBox);

    // The date field reports a pick or a clear without storing it, so the callback keeps the value
    // and also hands it back through setValue() to refresh the button. With includeTime false, a
    // picked day arrives as local midnight.
    m_dueField = new WorkDateField(
        QStringLiteral("Due date"), m_due,
        [this](std::optional<QDateTime> v) {
            m_due = v;
            m_dueField->setValue(v);
        },
        m_canEdit, false, this);
    m_dueField->setObjectName(QStringLiteral("task-due"));
    column->addWidget(m_dueField);

    // m_note stays null when the task can be edited.
    if (!m_canEdit) {
        m_note = workHelperText(QStringLiteral("The owner, creator or a channel manager can update this task."), this);
        m_note->setObjectName(QStringLiteral("task-note"));
        column->addWidget(m_note);
    }
    column->addStretch(1);

    // The title and status are disabled here; the owner and date fields received m_canEdit in
    // their constructors.
    m_title->setEnabled(m_canEdit);
    m_status->setEnabled(m_canEdit);
    m_frame = new WorkEditorFrame(m_task ? QStringLiteral("Task details") : QStringLiteral("Add a task"),
                                  new OutlinedControls(this),
                                  m_canEdit ? std::function<void()>([this] { save(); }) : std::function<void()>());
}

// Combines the saving state with m_canEdit, so that ending a save cannot enable fields the user
// may not edit.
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
    // Both checks run before either result is used, so a blank title and a missing owner are
    // marked together; the title gets the focus first. Passing an empty string clears an earlier
    // title message.
    const bool blank = WorkTitleField{m_title, m_titleMessage}.showError(
        m_title->text().trimmed().isEmpty() ? QStringLiteral("Add a task title.") : QString());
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
    // The form's values are set after workEditBody(), so they win over an entry of the same name.
    // The title is trimmed just as in the check in save().
    json::Object body = workEditBody(m_task);
    body["title"] = json::value(m_title->text().trimmed());
    body["owner_id"] = json::value(m_owner);
    body["status"] = json::value(m_statusValue);
    // A cleared date is sent as an explicit null instead of being left out.
    body["due_at"] = m_due ? json::value(workUtcText(*m_due)) : json::Value(nullptr);
    // The request may outlast the editor, and finishWorkSave() is given both the editor and a
    // callback on it, so the guard is checked first.
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> sending =
        sendWorkItem(m_data, QStringLiteral("tasks"), m_task, std::move(body));
    const std::optional<QString> failure = co_await std::move(sending);
    if (!guard)
        co_return;
    finishWorkSave(this, m_frame, failure, [this] { setSaving(false); });
}

// The title is disabled for a read-only task and could not take the focus, so the frame's cancel
// button, labelled "Close" in that case, gets it.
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
