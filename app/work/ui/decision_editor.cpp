/*
 * Builds the form that proposes a new decision or edits a stored one, and sends the result to the
 * server. The constructor copies the decision's fields into members and widgets, then load()
 * fetches the messages that can be linked as sources. rebuildSections() redraws the three link
 * lists from those members, and the ticks write back into them, so a redraw loses no selection.
 * save() checks the input and hands over to write(), which sends everything in one body. The two
 * functions at the end open the form, either on work data the caller holds or on data made just
 * for it.
 */
#include "work/ui/decision_editor.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/guard.h"
#include "kit/text/graphemes.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/grapheme_fields.h"
#include "kit/ui/navigator.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "server/attachment.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/ui/work_pane_controls.h"
#include "work/work_words.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <memory>

namespace ruvo {

namespace {

constexpr int kTitleLimit = 160;
// Counted in graphemes, so an emoji made of several code points uses up one of the 8000.
constexpr int kBodyLimit = 8000;

} // namespace

// Goes through add() so that an id repeated in the stored list is kept once, at its first
// position: a, b, a becomes a, b.
OrderedIds::OrderedIds(const QStringList &ids)
{
    for (const QString &id : ids)
        add(id);
}

void OrderedIds::add(const QString &id)
{
    if (!m_ids.contains(id))
        m_ids << id;
}

// With a decision the form edits it; without one it proposes a new one. A seed is the message the
// proposal starts from: it becomes a source and can supply the text. The order below matters,
// since the fields and the section rows are filled from the members set first.
DecisionEditor::DecisionEditor(WorkspaceWorkData &data, std::optional<json::Object> decision,
                               std::optional<Message> seed, QWidget *parent)
    : QWidget(parent), m_data(&data), m_decision(std::move(decision)), m_seed(std::move(seed))
{
    setObjectName(QStringLiteral("decision-editor"));
    // Stands in for a missing decision, so the reads below need no branch. It has to be a named
    // local because d refers to it until the constructor ends.
    const json::Object none;
    const json::Object &d = m_decision ? *m_decision : none;

    m_owner = json::textOrEmpty(d, "owner_id");
    // A decision without an owner falls to the current account. The approver gets no such default
    // and stays empty until someone is picked.
    if (m_owner.isEmpty())
        m_owner = data.accountId().value_or(QString());
    m_approver = json::textOrEmpty(d, "approver_id");
    m_sources = OrderedIds(workIds(d.if_contains("source_message_ids")));
    // Comes after the stored ids, so a seed that is already linked keeps its old place and is not
    // listed twice.
    if (m_seed)
        m_sources.add(m_seed->id());
    m_evidence = OrderedIds(workIds(d.if_contains("evidence_attachment_ids")));
    m_tasks = OrderedIds(workIds(d.if_contains("task_ids")));

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(workHelperText(
        QStringLiteral("Keep the proposal focused. Link the conversation and evidence that explain why."), this));

    const WorkTitleField title =
        addWorkTitleField(column, QStringLiteral("Decision title"), json::textOrEmpty(d, "title"), kTitleLimit,
                          QStringLiteral("decision-title"), this);
    m_title = title.field;
    m_titleMessage = title.message;

    auto *bodyBox = new QVBoxLayout;
    bodyBox->setSpacing(2);
    auto *bodyCaption = textLabel(QStringLiteral("Proposal"), TextRole::meta, Token::inkMuted, this);
    bodyBox->addWidget(bodyCaption);
    QString body = json::textOrEmpty(d, "body");
    // The seed's text only fills an empty proposal; text already stored in the decision wins.
    if (body.isEmpty() && m_seed)
        body = m_seed->body();
    m_body = new QPlainTextEdit(body, this);
    m_body->setObjectName(QStringLiteral("decision-body"));
    m_body->setAccessibleName(QStringLiteral("Proposal"));
    m_body->setTabChangesFocus(true);
    // Height follows the font, from three to eight lines plus 16 pixels. With a line spacing of 20
    // that is 76 to 176 pixels.
    const int line = m_body->fontMetrics().lineSpacing();
    m_body->setMinimumHeight(line * 3 + 16);
    m_body->setMaximumHeight(line * 8 + 16);
    bodyCaption->setBuddy(m_body);
    bodyBox->addWidget(m_body);
    auto *bodyCount = textLabel(QString(), TextRole::meta, Token::inkMuted, this);
    bodyCount->setWordWrap(false);
    bodyCount->setAlignment(Qt::AlignRight);
    bodyBox->addWidget(bodyCount);
    column->addLayout(bodyBox);
    // A proposal already longer stays whole (it can be shortened, not lengthened).
    limitGraphemes(m_body, std::max<qint64>(kBodyLimit, graphemeCount(body)));
    // Counts against the normal limit even when the field's own limit was raised: a stored
    // proposal of 8200 graphemes may stay at 8200, but is still measured against 8000.
    countGraphemes(m_body, bodyCount, kBodyLimit);

    // The callback keeps m_owner in step with the combo box; write() sends the member and never
    // reads the widget. The approver field works the same way.
    m_ownerField = new WorkMemberField(
        QStringLiteral("Owner"), m_owner, data.members(), [this](const QString &id) { m_owner = id; }, true, true,
        this);
    column->addWidget(m_ownerField);
    m_approverField = new WorkMemberField(
        QStringLiteral("Approver"), m_approver, data.members(), [this](const QString &id) { m_approver = id; }, true,
        true, this);
    column->addWidget(m_approverField);

    m_sourcesSection = new WorkSelectionSection(QStringLiteral("Source messages"), this);
    m_sourcesSection->setObjectName(QStringLiteral("sources-section"));
    m_evidenceSection = new WorkSelectionSection(QStringLiteral("Evidence files"), this);
    m_evidenceSection->setObjectName(QStringLiteral("evidence-section"));
    m_tasksSection = new WorkSelectionSection(QStringLiteral("Linked tasks"), this);
    m_tasksSection->setObjectName(QStringLiteral("tasks-section"));
    column->addWidget(m_sourcesSection);
    column->addWidget(m_evidenceSection);
    column->addWidget(m_tasksSection);
    if (m_decision)
        column->addWidget(workHelperText(QStringLiteral("Saving changes returns this decision to pending approval. "
                                                        "Previous reviews remain in History."),
                                         this));
    column->addStretch(1);

    // Has to exist before load() is called, because load() clears the frame's error as its first
    // steps.
    m_frame = new WorkEditorFrame(m_decision ? QStringLiteral("Edit decision") : QStringLiteral("Propose a decision"),
                                  new OutlinedControls(this), [this] { save(); });
    rebuildSections();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. Its errors are caught inside load().
    load();
}

// True while the signed-in user is still the one the work data belongs to. It is false once the
// data or its api is gone, so load() can use it as a condition for carrying on.
bool DecisionEditor::sameAccount() const
{
    return m_data && m_data->api() && m_data->api()->meId() == m_data->accountId();
}

// Collects the messages offered as sources: the page the api returns for the channel, the seed,
// and each linked message that is in neither. The result is built in a local list and reaches
// m_candidates only at the end, so a load cut short leaves the shown state alone.
QCoro::Task<> DecisionEditor::load()
{
    m_loading = true;
    m_frame->setError(std::nullopt);
    rebuildSections();
    if (!m_data || !m_data->api())
        co_return;
    // Tested after each wait. While the coroutine is suspended the editor can be destroyed or the
    // account can change, and then neither the members nor the api reference may be used.
    const Guard guard = Guard(this).also([this] { return sameAccount(); });
    RuvoApi &api = *m_data->api();
    const QString channelId = m_data->channelId();
    std::optional<QString> failure;
    QList<Message> candidates;
    try {
        QCoro::Task<QList<Message>> paging = api.messages(channelId);
        const QList<Message> page = co_await std::move(paging);
        if (!guard)
            co_return;
        // The seed takes the place of the fetched message with the same id, so it is offered once.
        // If the page lacks it, it goes to the end, which the reversed list shows at the top.
        bool seedPlaced = false;
        for (const Message &m : page) {
            if (m_seed && m.id() == m_seed->id()) {
                candidates << *m_seed;
                seedPlaced = true;
            } else {
                candidates << m;
            }
        }
        if (m_seed && !seedPlaced)
            candidates << *m_seed;
        // A copy, because the loop suspends while fetching and must not depend on the member list
        // staying as it was.
        const QStringList wanted = m_sources.list();
        for (const QString &id : wanted) {
            const bool known =
                std::any_of(candidates.cbegin(), candidates.cend(), [&id](const Message &m) { return m.id() == id; });
            if (known)
                continue;
            try {
                QCoro::Task<Message> fetching = fetchWorkMessage(api, id);
                Message m = co_await std::move(fetching);
                if (!guard)
                    co_return;
                candidates << m;
            } catch (const ApiException &e) {
                if (!guard)
                    co_return;
                // A 404 means this one message is gone. Its id stays in m_sources without a
                // candidate, which rebuildSections() shows as a removed source. Any other status
                // ends the whole load with an error.
                if (e.status() != 404)
                    throw;
            }
        }
    } catch (...) {
        failure = failureMessageOr(std::current_exception(), WorkspaceWorkData::kUnreachable);
    }
    // Needed again here, because an exception can arrive after the editor is gone and the catch
    // block above does not test for that.
    if (!guard)
        co_return;
    if (failure) {
        m_frame->setError(failure);
        candidates.clear();
    }
    m_candidates = candidates;
    // Set before the redraw, which otherwise would show the loading line in place of the messages.
    m_loading = false;
    rebuildSections();
}

// Throws away the rows of all three sections and makes them anew from the selections, the
// candidates and the work data. It changes no selection itself. The counts come from the
// selections and not from the rows, so linked ids without a row are included.
void DecisionEditor::rebuildSections()
{
    WorkspaceWorkData *data = m_data;
    // Rows made while a save is running start out disabled, matching what setSaving() does to the
    // rows already there.
    const bool enabled = !m_saving;
    auto addRow = [enabled](WorkSelectionSection *section, WorkCheckRow *row) {
        row->setRowEnabled(enabled);
        section->rows()->addWidget(row);
    };

    // Source messages.
    m_sourcesSection->clearRows();
    if (m_loading) {
        auto *busy =
            textLabel(QStringLiteral("Loading…"), TextRole::preview, Token::inkMuted, m_sourcesSection->rowsHost());
        busy->setObjectName(QStringLiteral("sources-loading"));
        m_sourcesSection->rows()->addWidget(busy);
    } else {
        if (m_candidates.isEmpty())
            m_sourcesSection->rows()->addWidget(
                workHelperText(QStringLiteral("No recent messages available."), m_sourcesSection->rowsHost()));
        // Walks the candidates backwards: a page of a, b with the seed s appended is shown as s,
        // b, a.
        for (auto it = m_candidates.crbegin(); it != m_candidates.crend(); ++it) {
            const Message &m = *it;
            const QString id = m.id();
            // A message without text is named by its attachments, for example "2 shared files".
            const QString title = m.body().isEmpty()
                                      ? QString::number(m.attachments().size()) + QStringLiteral(" shared files")
                                      : m.body();
            const QString who = data && data->api() ? data->api()->nameOf(m.username()) : m.username();
            const QString subtitle = who + QStringLiteral(" · ") + workDate(m.createdAt().toIso8601());
            // The id is captured by value because the callback runs long after this loop. A tick
            // changes the selection and the count only, with no redraw.
            addRow(m_sourcesSection, new WorkCheckRow(
                                         title, subtitle, m_sources.contains(id),
                                         [this, id](bool on) {
                                             if (on)
                                                 m_sources.add(id);
                                             else
                                                 m_sources.remove(id);
                                             m_sourcesSection->setCount(m_sources.size());
                                         },
                                         3, m_sourcesSection->rowsHost()));
        }
    }
    // Linked ids with no candidate get a ticked row of their own, so they can be unlinked. This
    // waits until loading is over, since before that no id can be told to be missing.
    for (const QString &id : m_sources.list()) {
        if (m_loading)
            break;
        const bool known =
            std::any_of(m_candidates.cbegin(), m_candidates.cend(), [&id](const Message &m) { return m.id() == id; });
        if (known)
            continue;
        addRow(m_sourcesSection, new WorkCheckRow(
                                     QStringLiteral("Removed source message"),
                                     QStringLiteral("Remove this unavailable link before saving."), true,
                                     [this, id](bool on) {
                                         if (on)
                                             return;
                                         m_sources.remove(id);
                                         // Deferred: the row that asked is among those rebuilt.
                                         QMetaObject::invokeMethod(
                                             this, [this] { rebuildSections(); }, Qt::QueuedConnection);
                                     },
                                     1, m_sourcesSection->rowsHost()));
    }
    m_sourcesSection->rows()->addStretch(1);
    m_sourcesSection->setCount(m_sources.size());
    m_sourcesSection->fitRows();

    // Evidence files.
    m_evidenceSection->clearRows();
    const QList<json::Object> files = data ? data->files() : QList<json::Object>();
    if (files.isEmpty())
        m_evidenceSection->rows()->addWidget(workHelperText(
            QStringLiteral("Share files in this channel first, then link them here."), m_evidenceSection->rowsHost()));
    // Remembers which files have a row, so that the loop after this one finds the linked ids left
    // over.
    QSet<QString> fileIds;
    for (const json::Object &f : files) {
        const QString id = json::textOrEmpty(f, "id");
        fileIds.insert(id);
        QString name = json::textOrEmpty(f, "name");
        if (name.isEmpty())
            name = QStringLiteral("File");
        const json::Value *size = f.if_contains("size");
        // A fractional size is cut to whole bytes, and one that yields no number counts as 0.
        const qint64 bytes = json::wholeNumber(size, json::Fractions::truncated).value_or(0);
        addRow(m_evidenceSection, new WorkCheckRow(
                                      name, attachmentSize(bytes), m_evidence.contains(id),
                                      [this, id](bool on) {
                                          if (on)
                                              m_evidence.add(id);
                                          else
                                              m_evidence.remove(id);
                                          m_evidenceSection->setCount(m_evidence.size());
                                      },
                                      1, m_evidenceSection->rowsHost()));
    }
    for (const QString &id : m_evidence.list()) {
        if (fileIds.contains(id))
            continue;
        addRow(m_evidenceSection, new WorkCheckRow(
                                      QStringLiteral("Unavailable evidence file"),
                                      QStringLiteral("Remove this unavailable link before saving."), true,
                                      [this, id](bool on) {
                                          if (on)
                                              return;
                                          m_evidence.remove(id);
                                          // Queued with the editor as context, so the redraw runs
                                          // after the row's callback has returned and is dropped
                                          // if the editor is destroyed first.
                                          QMetaObject::invokeMethod(
                                              this, [this] { rebuildSections(); }, Qt::QueuedConnection);
                                      },
                                      1, m_evidenceSection->rowsHost()));
    }
    m_evidenceSection->rows()->addStretch(1);
    m_evidenceSection->setCount(m_evidence.size());
    m_evidenceSection->fitRows();

    // Tasks: an id naming no task stays linked and counted, without a row.
    m_tasksSection->clearRows();
    const QList<json::Object> tasks = data ? data->tasks() : QList<json::Object>();
    if (tasks.isEmpty())
        m_tasksSection->rows()->addWidget(workHelperText(
            QStringLiteral("Create a task in the Tasks tab to link it here."), m_tasksSection->rowsHost()));
    for (const json::Object &t : tasks) {
        const QString id = json::textOrEmpty(t, "id");
        addRow(m_tasksSection,
               new WorkCheckRow(
                   json::textOrEmpty(t, "title"), workStatus(json::textOrEmpty(t, "status")), m_tasks.contains(id),
                   [this, id](bool on) {
                       if (on)
                           m_tasks.add(id);
                       else
                           m_tasks.remove(id);
                       m_tasksSection->setCount(m_tasks.size());
                   },
                   1, m_tasksSection->rowsHost()));
    }
    m_tasksSection->rows()->addStretch(1);
    m_tasksSection->setCount(m_tasks.size());
    m_tasksSection->fitRows();
}

// Locks or unlocks the whole form. The flag also makes save() ignore a second request and tells
// rebuildSections() how to create rows, so it has to change together with the widgets.
void DecisionEditor::setSaving(bool saving)
{
    m_saving = saving;
    m_frame->setBusy(saving);
    m_title->setEnabled(!saving);
    m_body->setEnabled(!saving);
    m_ownerField->combo()->setEnabled(!saving);
    m_approverField->combo()->setEnabled(!saving);
    for (WorkSelectionSection *s : {m_sourcesSection, m_evidenceSection, m_tasksSection}) {
        for (WorkCheckRow *row : s->rowsHost()->findChildren<WorkCheckRow *>())
            row->setRowEnabled(!saving);
    }
}

void DecisionEditor::save()
{
    if (m_saving)
        return;
    // All three checks run before the branch below, so each faulty field can show its message in
    // one go.
    const bool titleBlank = WorkTitleField{m_title, m_titleMessage}.showError(
        m_title->text().trimmed().isEmpty() ? QStringLiteral("Add a clear title.") : QString());
    const bool ownerMissing = m_ownerField->validate().has_value();
    const bool approverMissing = m_approverField->validate().has_value();
    if (titleBlank || ownerMissing || approverMissing) {
        // Focus goes to the topmost faulty field: title, then owner, then approver. The casts give
        // the branches one common pointer type.
        QWidget *first = titleBlank     ? static_cast<QWidget *>(m_title)
                         : ownerMissing ? static_cast<QWidget *>(m_ownerField->combo())
                                        : m_approverField->combo();
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Each list is held to the limit by itself, and exactly kMaxLinks entries still pass. Linked
    // tasks that have no row count too.
    if (m_sources.size() > kMaxLinks || m_evidence.size() > kMaxLinks || m_tasks.size() > kMaxLinks) {
        m_frame->setError(kTooManyLinks);
        return;
    }
    // Runs up to its first wait before returning, so m_saving is already set when save() ends and
    // a second press does nothing.
    write();
}

QCoro::Task<> DecisionEditor::write()
{
    setSaving(true);
    m_frame->setError(std::nullopt);
    // Starts from what workEditBody() gives for the decision; the assignments below replace fields
    // of the same name.
    json::Object body = workEditBody(m_decision);
    body["title"] = json::value(m_title->text().trimmed());
    body["body"] = json::value(m_body->toPlainText().trimmed());
    body["owner_id"] = json::value(m_owner);
    body["approver_id"] = json::value(m_approver);
    body["source_message_ids"] = workIdList(m_sources.list());
    body["evidence_attachment_ids"] = workIdList(m_evidence.list());
    body["task_ids"] = workIdList(m_tasks.list());
    // Covers the editor only: once the request is sent, nothing but the form's own survival
    // matters for showing the result.
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> sending =
        sendWorkItem(m_data, QStringLiteral("decisions"), m_decision, std::move(body));
    const std::optional<QString> failure = co_await std::move(sending);
    if (!guard)
        co_return;
    // No failure text means the save went through. Unlocking is passed along as a callback, so the
    // form stays locked until finishWorkSave() calls it.
    finishWorkSave(this, m_frame, failure, [this] { setSaving(false); });
}

// Answers true when the decision was saved. The work data is held by reference, so the caller must
// keep it alive until this task is finished.
QCoro::Task<bool> openDecisionEditor(QWidget *context, WorkspaceWorkData &data, std::optional<json::Object> decision,
                                     std::optional<Message> seed)
{
    auto *editor = new DecisionEditor(data, std::move(decision), std::move(seed));
    QCoro::Task<bool> running = runWorkEditor(context, editor->frame(), editor->titleField());
    const bool saved = co_await std::move(running);
    co_return saved;
}

// Proposes a decision from a message when the caller has no work data for the channel: it creates
// the data, loads it, runs the editor and cleans up. Answers false if the context goes away or the
// channel can't be loaded.
QCoro::Task<bool> showDecisionEditor(QWidget *context, RuvoApi &api, Services services, Channel channel,
                                     Message message)
{
    // The editor's own work data, disposed however this ends.
    struct Owned {
        WorkspaceWorkData *data;
        // Runs on each way out, including an exception. The data is disposed at once, but its
        // deletion waits for the event loop, so calls still on the stack don't lose the object
        // under them.
        ~Owned()
        {
            data->dispose();
            data->deleteLater();
        }
    } owned{new WorkspaceWorkData(api, services, channel.id())};
    const Guard guard(context);
    QCoro::Task<> loading = owned.data->refresh();
    co_await std::move(loading);
    if (!guard)
        co_return false;
    // Without a workspace after the refresh there is nothing to edit, so the load error is shown
    // if there is one, otherwise a general text.
    if (!owned.data->workspace()) {
        if (SnackBarHost *bars = scopeOf<SnackBarHost>(context))
            bars->showSnackBar(owned.data->error().value_or(QStringLiteral("This channel is unavailable.")));
        co_return false;
    }
    // No decision is passed, so this is always a new proposal with the message as its seed.
    // Waiting for the result here keeps the owned data alive until the editor has closed.
    QCoro::Task<bool> editing = openDecisionEditor(context, *owned.data, std::nullopt, std::move(message));
    const bool saved = co_await std::move(editing);
    co_return saved;
}

QSize DecisionEditor::sizeHint() const { return workEditorHint(QWidget::sizeHint()); }

} // namespace ruvo
