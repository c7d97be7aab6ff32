/*
 * Posts the id of a chosen shared file to the server as the next version of another file. The
 * constructor fills a combo box from revisionCandidates(), or shows a hint and gives the frame no
 * save action when there is nothing to offer. save() checks the choice against a fresh candidate
 * list and passes it to write(), which sends it, then closes the route with true or shows the
 * failure and unlocks the form. m_saving keeps a second save from starting while a request runs.
 */
#include "work/ui/revision_editor.h"

#include "kit/ui/outlined_controls.h"
#include "server/api.h"
#include "base/guard.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/ui/work_pane_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace ruvo {

namespace {} // namespace

// Filters by three tests and keeps the input order. Asked for file a among a, b (no root, no
// revisions), c (root_id a) and d (two revision ids), it returns just b.
QList<json::Object> revisionCandidates(const QList<json::Object> &files, const json::Object &file)
{
    const QString self = json::textOrEmpty(file, "id");
    QList<json::Object> out;
    for (const json::Object &f : files) {
        const QString id = json::textOrEmpty(f, "id");
        if (id == self)
            continue;
        // A file may name itself as its root and still pass; a root_id naming another file means
        // it already belongs to that file's chain.
        const QString root = json::textOrEmpty(f, "root_id");
        if (!root.isEmpty() && root != id)
            continue;
        // One listed id still passes; from two on, the file already heads a chain of its own.
        if (workIds(f.if_contains("revision_ids")).size() >= 2)
            continue;
        out << f;
    }
    return out;
}

RevisionEditor::RevisionEditor(WorkspaceWorkData &data, json::Object file, QWidget *parent)
    : QWidget(parent), m_data(&data), m_file(std::move(file))
{
    setObjectName(QStringLiteral("revision-editor"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(workHelperText(QStringLiteral("Add the next version of ") + json::textOrEmpty(m_file, "name")
                                         + QStringLiteral(". Both files remain available in revision history."),
                                     this));
    // The combo box is filled once from this list and is not refilled; save() asks options()
    // again, so a file that has dropped out in the meantime is refused there.
    const QList<json::Object> candidates = options();
    if (candidates.isEmpty()) {
        auto *none =
            workHelperText(QStringLiteral("Share the updated file in this channel first, then link it here."), this);
        none->setObjectName(QStringLiteral("revision-none"));
        column->addWidget(none);
    } else {
        auto *caption = textLabel(QStringLiteral("Updated file"), TextRole::meta, Token::inkMuted, this);
        column->addWidget(caption);
        m_choice = new QComboBox(this);
        m_choice->setObjectName(QStringLiteral("revision-choice"));
        m_choice->setAccessibleName(QStringLiteral("Updated file"));
        // Long names are cut with an ellipsis on one line.
        m_choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_choice->setMinimumContentsLength(20);
        for (const json::Object &f : candidates)
            m_choice->addItem(json::textOrEmpty(f, "name"), json::textOrEmpty(f, "id"));
        // Adding the first item to an empty combo box selects it. Resetting to -1 shows the
        // placeholder and matches m_chosen, which is still unset.
        m_choice->setCurrentIndex(-1);
        m_choice->setPlaceholderText(QStringLiteral("Choose a file"));
        caption->setBuddy(m_choice);
        // activated fires for a choice by the user, not for setCurrentIndex, so choose() has to
        // set m_chosen itself.
        connect(m_choice, &QComboBox::activated, this,
                [this](int index) { m_chosen = m_choice->itemData(index).toString(); });
        column->addWidget(m_choice);
    }
    column->addStretch(1);
    // An empty function makes the frame hide Save and label its other button "Close".
    m_frame =
        new WorkEditorFrame(QStringLiteral("Link a new file version"), new OutlinedControls(this),
                            candidates.isEmpty() ? std::function<void()>() : std::function<void()>([this] { save(); }));
}

// m_data becomes null when the work data is destroyed; the list is then empty and save() stops at
// its error message.
QList<json::Object> RevisionEditor::options() const
{
    return m_data ? revisionCandidates(m_data->files(), m_file) : QList<json::Object>();
}

// findData gives -1 for an id the combo box does not hold, which clears the shown choice. The id
// is stored unchecked, since save() tests it.
void RevisionEditor::choose(const QString &fileId)
{
    m_chosen = fileId;
    if (m_choice)
        m_choice->setCurrentIndex(m_choice->findData(fileId));
}

void RevisionEditor::save()
{
    if (m_saving)
        return;
    const QList<json::Object> candidates = options();
    const bool offered = m_chosen && std::any_of(candidates.cbegin(), candidates.cend(), [this](const json::Object &f) {
                             return json::textOrEmpty(f, "id") == *m_chosen;
                         });
    if (!offered) {
        m_frame->setError(QStringLiteral("Choose a shared file first."));
        if (m_choice)
            m_choice->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. The id goes in by value, so the coroutine owns its copy.
    write(*m_chosen);
}

QCoro::Task<> RevisionEditor::write(QString replacementId)
{
    // Set before the first suspension, so a second save() during the request returns at once.
    m_saving = true;
    m_frame->setBusy(true);
    m_frame->setError(std::nullopt);
    if (m_choice)
        m_choice->setEnabled(false);
    json::Object body;
    body["replacement_id"] = json::value(replacementId);
    // Sends the version the file had when the editor opened, or an explicit null when it had none.
    const json::Value *version = m_file.if_contains("version");
    body["version"] = version ? *version : json::Value(nullptr);
    // The editor can be destroyed while the request runs; after the await no member may be touched
    // until the guard has been checked.
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> sending =
        sendWorkEdit(m_data, QStringLiteral("POST"),
                     {QStringLiteral("files"), json::textOrEmpty(m_file, "id"), QStringLiteral("revisions")}, body);
    const std::optional<QString> failure = co_await std::move(sending);
    if (!guard)
        co_return;
    if (!failure) {
        if (Route *r = Route::of(this))
            r->close(true);
        co_return;
    }
    // Failure leaves m_chosen as it was, so the user can retry. The frame must leave its busy
    // state before the focus call, because a disabled button cannot take focus.
    m_saving = false;
    m_frame->setError(failure);
    m_frame->setBusy(false);
    if (m_choice)
        m_choice->setEnabled(true);
    m_frame->saveButton()->setFocus(Qt::OtherFocusReason);
}

// choice() is null when there are no candidates, so the frame then opens without a field named for
// the focus.
QCoro::Task<bool> openRevisionEditor(QWidget *context, WorkspaceWorkData &data, json::Object file)
{
    auto *editor = new RevisionEditor(data, std::move(file));
    QCoro::Task<bool> running = runWorkEditor(context, editor->frame(), editor->choice());
    const bool saved = co_await std::move(running);
    co_return saved;
}

QSize RevisionEditor::sizeHint() const { return workEditorHint(QWidget::sizeHint()); }

} // namespace ruvo
