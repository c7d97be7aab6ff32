/*
 * Shows one decision from a channel's work data in a side pane: title, status and people, then the
 * chosen tab, then a bar telling who can read it. rebuild() is the centre: it looks the decision
 * up by id and makes the body and bar anew, after a tab choice, a change of the data or a step of
 * loading. The linked source messages are fetched here by loadSources(), which leaves its outcome
 * in m_loading, m_error and m_sources for rebuild() to draw. m_sourceKey remembers which ids were
 * last asked for, so a change elsewhere in the data redraws without fetching again. Edits go out
 * through callbacks given by the owner.
 */
#include "work/ui/decision_context_panel.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "base/time.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/row_group.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "server/attachment.h"
#include "work/ui/work_file_chip.h"
#include "kit/ui/focus_path.h"
#include "kit/ui/modal.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/work_pane_rows.h"
#include "work/ui/work_segments.h"
#include "work/work_words.h"
#include "work/workspace_work.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The parent may be null: rebuild() makes its hints parentless and section() places them
// afterwards.
QLabel *hint(const QString &text, QWidget *parent)
{
    QLabel *label = workHelperText(text, parent);
    label->setContentsMargins(12, 12, 12, 12);
    label->setObjectName(QStringLiteral("context-hint"));
    return label;
}

// A titled part of the Sources tab: the label and the count, then the rows (grouped or plain).
QWidget *section(const QString &label, int count, const QList<QWidget *> &children, bool grouped, QWidget *parent)
{
    // The count is passed apart from the children because the two can differ: an empty part holds
    // one hint as its child but shows 0.
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("context-section"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 16, 0, 0);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(textLabel(label, TextRole::label, Token::inkMuted, box));
    head->addWidget(textLabel(QString::number(count), TextRole::meta, Token::inkMuted, box));
    head->addStretch();
    v->addLayout(head);
    if (grouped) {
        v->addWidget(new RowGroup(children, box));
    } else {
        // Adding to the layout gives a parentless child to the box, which then owns it.
        for (QWidget *c : children)
            v->addWidget(c);
    }
    return box;
}

// One source message: who, when, what, and the forward glyph; the whole row opens it.
class SourceMessageRow : public QAbstractButton {
public:
    // Without an api the bare username stands in for the person's name. The tap may be empty; a
    // click then does nothing.
    SourceMessageRow(RuvoApi *api, const Message &message, std::function<void()> tap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("source-") + message.id());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        const QString name = api ? api->nameOf(message.username()) : message.username();
        auto *tile = new PersonTile(message.username(), name, 28, std::nullopt, nullptr, std::nullopt, this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(tile, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(textLabel(name, TextRole::rowTitle, Token::ink, this));
        top->addWidget(
            textLabel(workDate(message.createdAt().toIso8601(), true), TextRole::meta, Token::inkMuted, this));
        top->addStretch();
        column->addLayout(top);
        // A message without text is described by its files, so three attachments read "3 shared
        // files". The same words go into the accessible name below.
        const QString body = message.body().isEmpty()
                                 ? QStringLiteral("%1 shared files").arg(message.attachments().size())
                                 : message.body();
        QLabel *text = textLabel(body, TextRole::preview, Token::ink, this, QStringLiteral("source-body"));
        // Caps the preview at five lines plus two spare pixels: a line spacing of 18 gives 18 * 5
        // + 2 = 92. Longer text is cut off at that height, hence the top alignment.
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 5 + 2);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(text);
        row->addLayout(column, 1);
        row->addWidget(new RuvoIcon(RuvoGlyph::forward, 16, Token::inkMuted, this), 0, Qt::AlignVCenter);
        // Has to come after the last child is made, since it marks those that exist now. Presses
        // and hovering then land on the row itself instead of a label or icon inside it.
        for (QWidget *w : findChildren<QWidget *>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(name + QStringLiteral(", ") + body);
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] {
            if (tap)
                tap();
        });
    }
    // Needs the layout that the constructor installs.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves painting to its subclass, so this must exist. It draws just the
    // background and the focus ring; the children paint themselves on top.
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        if (underMouse() || isDown())
            p.fillRect(rect(), t.fillSubtle);
        if (showsFocusRing(this)) {
            // The pen is 2 wide and centred on its path, so the rectangle is drawn in by 1 on each
            // side to keep the whole stroke within the row.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(t.emphasis, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
};

// Joins the time and the proposer with a dot, leaving out whichever is unknown. With neither the
// result is empty, and rebuild() then omits the "Proposed" fact.
QString proposedText(const WorkspaceWorkData &data, const json::Object &d)
{
    QString at = workText(d.if_contains("created_at"));
    // The fallback depends on the key being absent, not on its value: a created_at that is present
    // but yields no time does not lead to the history. Otherwise the first history entry counts as
    // the start.
    if (!d.contains("created_at")) {
        const QList<json::Object> history = [&] {
            try {
                // workRecords may throw on a malformed history; that is treated like an empty one
                // so the panel can still be drawn.
                return workRecords(d.if_contains("history"));
            } catch (...) {
                return QList<json::Object>{};
            }
        }();
        at = history.isEmpty() ? QString() : workText(history.first().if_contains("at"));
    }
    QStringList parts;
    // The clock is dereferenced without a check, so the services must carry one.
    const QString when = workWhen(at, workClock(*data.services().clock));
    if (!when.isEmpty())
        parts << when;
    const QString by = json::textOrEmpty(d, "created_by");
    if (!by.isEmpty())
        parts << workPersonName(data.members(), by);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// The data must not be null here, as the channel is read from it at once. Later methods test
// m_data again, because the data may go away while the panel lives. The callbacks may be empty;
// each is tested before its call.
DecisionContextPanel::DecisionContextPanel(WorkspaceWorkData *data, QString decisionId, std::function<void()> close,
                                           std::function<void()> showMembers,
                                           std::function<void(const Message &)> openSource,
                                           std::function<void(const json::Object &)> edit, QWidget *parent)
    : QWidget(parent), m_data(data), m_decisionId(std::move(decisionId)), m_close(std::move(close)),
      m_showMembers(std::move(showMembers)), m_openSource(std::move(openSource)), m_edit(std::move(edit))
{
    setObjectName(QStringLiteral("decision-context"));
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Read once: rebuild() does not touch the header, so a later renaming of the channel is not
    // followed here. Without a name nothing is passed, instead of a lone "#".
    const QString name = json::textOrEmpty(data->channel(), "name");
    m_header = new WorkPaneHeader(
        QStringLiteral("Decision"), name.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("#") + name),
        [this] {
            if (m_close)
                m_close();
        },
        QStringLiteral("Close context"), inner);
    column->addWidget(m_header);
    m_gone = textLabel(kGone, TextRole::body, Token::inkMuted, inner, QStringLiteral("decision-gone"));
    m_gone->setContentsMargins(16, 16, 16, 16);
    column->addWidget(m_gone);
    // The order of the names fixes the numbers rebuild() tests: 0 is Sources, 1 is History, and
    // any other value is drawn as Access.
    m_tabs = new WorkSegments(
        {QStringLiteral("Sources"), QStringLiteral("History"), QStringLiteral("Access")}, {0, 0, 0}, 0,
        [this](int i) { selectTab(i); }, QStringLiteral("decision-tabs"), inner);
    column->addWidget(m_tabs);
    m_scroll = new QScrollArea(inner);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    // Lies outside the scroll area so that it stays in view while the body scrolls. rebuild()
    // fills it.
    m_bar = new QWidget(inner);
    m_bar->setObjectName(QStringLiteral("decision-access-bar"));
    column->addWidget(m_bar);
    // When the decision is gone the scroll area is hidden, and its stretch with it; this spacer
    // then takes the free height and keeps the notice at the top.
    column->addStretch(0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new OutlinedControls(inner, this));

    m_listening = connect(data, &ChangeNotifier::changed, this, [this] { changed(); });
    // Set before loading because loadSources() returns without recording a key when there is no
    // api.
    m_sourceKey = sourceKeyOf(decision());
    detach(loadSources());
    // Draws the panel even when loadSources() returned early and so did not do it.
    rebuild();
}

// Ends the listening first, so no change can call into a panel being torn down, then invalidates
// the loads so that a waiting loadSources() leaves without touching members.
DecisionContextPanel::~DecisionContextPanel()
{
    disconnect(m_listening);
    m_loads.invalidate();
}

// Task tiles reach the editor through editTask(), which does nothing while none is set.
void DecisionContextPanel::setTaskEditor(std::function<QCoro::Task<bool>(json::Object)> editTask)
{
    m_editTask = std::move(editTask);
    rebuild();
}

// Returns a copy, so callers can go on using it when the data changes its list. No result means
// the data or the decision is gone; rebuild() shows the notice for the latter.
std::optional<json::Object> DecisionContextPanel::decision() const
{
    if (!m_data)
        return std::nullopt;
    for (const json::Object &d : m_data->decisions())
        if (json::textOrEmpty(d, "id") == m_decisionId)
            return d;
    return std::nullopt;
}

// Joins the ids in link order, such as "m1,m2". A new order therefore counts as a change, while a
// missing decision and one without sources both give the empty key.
QString DecisionContextPanel::sourceKeyOf(const std::optional<json::Object> &d) const
{
    return d ? workIds(d->if_contains("source_message_ids")).join(QLatin1Char(',')) : QString();
}

// m_tab must be set before rebuild(), which reads it. The loaded sources are kept, so coming back
// to the first tab fetches nothing.
void DecisionContextPanel::selectTab(int tab)
{
    m_tab = tab;
    m_tabs->setSelected(tab);
    rebuild();
}

// Fetches again only if the linked ids differ: from "m1,m2" to "m1,m2,m3" starts a load, a new
// title does not. The redraw follows either way.
void DecisionContextPanel::changed()
{
    if (sourceKeyOf(decision()) != m_sourceKey)
        detach(loadSources());
    rebuild();
}

// Fetches the linked messages into a local list and publishes it to m_sources at the end, so a
// half-finished load is never drawn. The guard is tested after every wait, before any member is
// written.
QCoro::Task<> DecisionContextPanel::loadSources()
{
    if (!m_data || !m_data->api())
        co_return;
    const Guard guard = m_loads.next(this);
    // The pointer handed to workIds leads into a temporary copy of the decision, which lives until
    // this statement ends. Storing that pointer for later use would leave it dangling.
    const QStringList ids = workIds(decision() ? decision()->if_contains("source_message_ids") : nullptr);
    // Recorded before the first wait, so a change of the data that arrives during the load finds
    // the same key and does not start another.
    m_sourceKey = ids.join(QLatin1Char(','));
    m_loading = true;
    m_error.reset();
    rebuild();
    // Both are taken before waiting: the api may disappear meanwhile, and the account is compared
    // at the end with the one then signed in.
    QPointer<RuvoApi> api = m_data->api();
    const std::optional<QString> account = m_data->accountId();
    QList<Message> kept;
    std::exception_ptr failure;
    // One request at a time, in link order.
    for (const QString &id : ids) {
        try {
            if (!api)
                throw RuvoError(WorkspaceWorkData::kUnreachable);
            QCoro::Task<Message> fetching = fetchWorkMessage(*api, id);
            const Message message = co_await std::move(fetching);
            kept << message;
        } catch (const ApiException &e) {
            // A 404 means the message no longer exists, so it is skipped and the loop goes on.
            // With three ids and one 404, m_sources ends with two, and rebuild() adds its hint
            // because 2 < 3. Another failure stops the loop.
            if (e.status() != 404)
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (failure)
            break;
    }
    if (!guard)
        co_return;
    if (failure) {
        // Earlier messages stay in m_sources, but rebuild() tests m_error first and lists the
        // error row in their place.
        m_error = failureMessageOf(failure).value_or(WorkspaceWorkData::kUnreachable);
        m_loading = false;
        rebuild();
        co_return;
    }
    // After a change of account the result is dropped and the panel keeps loading.
    if (!api || api->meId() != account)
        co_return;
    m_sources = kept;
    m_loading = false;
    rebuild();
}

// Takes the task by value so it outlives the tile that was clicked, which a rebuild may delete
// while the editor is open. The data is refreshed only when the editor reports a save.
QCoro::Task<> DecisionContextPanel::editTask(json::Object task)
{
    if (!m_editTask)
        co_return;
    // Independent of m_loads, so a new load of the sources does not cancel an open edit.
    const Guard guard(this);
    QCoro::Task<bool> editing = m_editTask(std::move(task));
    const bool saved = co_await std::move(editing);
    if (!guard || !saved || !m_data)
        co_return;
    QCoro::Task<> reloading = m_data->refresh();
    co_await std::move(reloading);
}

// Either the "gone" notice or the tabs, body and bar are visible, never both. If the data itself
// has gone, what was drawn last stays.
void DecisionContextPanel::rebuild()
{
    if (!m_data)
        return;
    const std::optional<json::Object> found = decision();
    m_gone->setVisible(!found);
    m_tabs->setVisible(found.has_value());
    m_scroll->setVisible(found.has_value());
    m_bar->setVisible(found.has_value());
    if (!found)
        return;
    // Refers to the local copy, which lasts for the whole call; the lambdas below that need the
    // decision capture their own copy.
    const json::Object &d = *found;
    const WorkspaceWorkData &data = *m_data;
    const bool phone = RuvoContext::of(this).type().phone;
    const int side = phone ? 16 : 20;

    // The list: title, status, facts, then the tab's content.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("decision-context-body"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(side, 16, side, 24);
    v->setSpacing(8);
    // The scroll area stretches a short body to its full height; this keeps the content at the top
    // instead of spreading it.
    v->setAlignment(Qt::AlignTop);
    v->addWidget(textLabel(json::textOrEmpty(d, "title"), TextRole::paneTitle, Token::ink, body,
                           QStringLiteral("decision-context-title")));
    // A decision without a status is treated as pending, both for the badge and for its words.
    QString status = json::textOrEmpty(d, "status");
    if (status.isEmpty())
        status = QStringLiteral("pending");
    v->addWidget(new WorkStatusBadge(status, workStatus(status), RuvoGlyph::approval, body,
                                     QStringLiteral("decision-context-") + json::textOrEmpty(d, "id")),
                 0, Qt::AlignLeft);
    v->addWidget(
        new WorkFact(QStringLiteral("Owner"), workPersonName(data.members(), json::textOrEmpty(d, "owner_id")), body));
    v->addWidget(new WorkFact(QStringLiteral("Approver"),
                              workPersonName(data.members(), json::textOrEmpty(d, "approver_id")), body));
    const QString proposed = proposedText(data, d);
    if (!proposed.isEmpty())
        v->addWidget(new WorkFact(QStringLiteral("Proposed"), proposed, body));

    if (m_tab == 0) {
        const QString text = json::textOrEmpty(d, "body");
        if (!text.isEmpty()) {
            QLabel *proposal =
                textLabel(text, TextRole::body, Token::ink, body, QStringLiteral("decision-context-proposal"));
            proposal->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            v->addWidget(proposal);
        }
        const QStringList ids = workIds(d.if_contains("source_message_ids"));
        QList<QWidget *> rows;
        // The order matters: during a reload m_sources still holds the earlier messages, so
        // loading and error are tested before the list.
        if (m_loading) {
            auto *ring = new QWidget;
            auto *rl = new QVBoxLayout(ring);
            rl->setContentsMargins(12, 12, 12, 12);
            rl->addWidget(new RuvoBusyRing(20, ring), 0, Qt::AlignCenter);
            rows << ring;
        } else if (m_error) {
            auto *error = new WorkErrorRow([this] { detach(loadSources()); });
            error->setMessage(*m_error);
            error->setSideInset(12);
            rows << error;
        } else if (m_sources.isEmpty()) {
            rows << hint(QStringLiteral("No source messages linked."), nullptr);
        } else {
            // Each row captures its own copy of the message, not a reference into m_sources, which
            // a later load replaces.
            for (const Message &m : std::as_const(m_sources)) {
                rows << new SourceMessageRow(
                    data.api(), m,
                    [this, m] {
                        if (m_openSource)
                            m_openSource(m);
                    },
                    nullptr);
            }
        }
        if (!m_loading && m_sources.size() < ids.size())
            rows << hint(QStringLiteral("Some linked messages were removed."), nullptr);
        // Counts the linked ids, not the rows: three links with one removed message still show 3.
        v->addWidget(section(QStringLiteral("Source messages"), int(ids.size()), rows, true, body));

        // Goes through the channel's files and keeps the linked ones, so chips follow the files'
        // order and an id without a file is left out. Unlike the sources, the count is of what was
        // found: two ids with one known file show 1.
        const QStringList evidenceIds = workIds(d.if_contains("evidence_attachment_ids"));
        QList<QWidget *> chips;
        for (const json::Object &f : data.files()) {
            if (!evidenceIds.contains(json::textOrEmpty(f, "id")))
                continue;
            Attachment a;
            try {
                a = Attachment::fromJson(f);
            } catch (...) {
                // A record that cannot be read in full still gets a chip, made from its id and
                // name alone.
                a = Attachment({.id = json::textOrEmpty(f, "id"), .name = json::textOrEmpty(f, "name")});
            }
            auto *chip = new WorkFileChip(data.api(), data.services(), a);
            chip->setObjectName(json::textOrEmpty(f, "id"));
            chips << chip;
        }
        // Taken before the hint joins the list, so an empty part shows 0 and not 1. It also
        // chooses the look: real chips stand apart, while the lone hint is put in a group.
        const int evidenceCount = int(chips.size());
        if (chips.isEmpty())
            chips << hint(QStringLiteral("No evidence linked yet."), nullptr);
        v->addWidget(section(QStringLiteral("Evidence"), evidenceCount, chips, evidenceCount == 0, body));

        const QStringList taskIds = workIds(d.if_contains("task_ids"));
        QList<QWidget *> tasks;
        for (const json::Object &t : data.tasks()) {
            if (!taskIds.contains(json::textOrEmpty(t, "id")))
                continue;
            // The tile's callback holds a copy of the task, as the list it came from may change
            // before the click.
            tasks << new WorkTaskTile(data, t, [this, t] { detach(editTask(t)); });
        }
        const int taskCount = int(tasks.size());
        if (tasks.isEmpty())
            tasks << hint(QStringLiteral("No linked tasks yet."), nullptr);
        v->addWidget(section(QStringLiteral("Linked work"), taskCount, tasks, true, body));

        if (data.canEditDecision(d)) {
            auto *edit = new QPushButton(QStringLiteral("Edit decision && links"), body); // "&&": a plain ampersand
            edit->setObjectName(QStringLiteral("decision-edit"));
            setButtonKind(edit, ButtonKind::outlined);
            connect(edit, &QPushButton::clicked, this, [this, d] {
                if (m_edit)
                    m_edit(d);
            });
            v->addSpacing(8);
            v->addWidget(edit, 0, Qt::AlignLeft);
        }
    } else if (m_tab == 1) {
        QList<json::Object> history;
        try {
            // A malformed history throws and leaves the list empty, so the tab shows the same
            // sentence as for a decision without any history.
            history = workRecords(d.if_contains("history"));
        } catch (...) {
        }
        if (history.isEmpty()) {
            v->addWidget(workHelperText(QStringLiteral("No review activity yet."), body));
        }
        // Walks backwards, so the entry stored last stands on top. proposedText() relies on the
        // same stored order when it takes the first entry as the start.
        for (auto it = history.crbegin(); it != history.crend(); ++it) {
            QString action = json::textOrEmpty(*it, "action");
            if (action.isEmpty())
                action = QStringLiteral("updated");
            // Makes a stored action readable: "sent_back" becomes "sent back".
            action.replace(QLatin1Char('_'), QLatin1Char(' '));
            auto *entry = new QWidget(body);
            entry->setObjectName(QStringLiteral("history-entry"));
            auto *ev = new QVBoxLayout(entry);
            ev->setContentsMargins(0, 8, 0, 0);
            ev->setSpacing(2);
            ev->addWidget(textLabel(workPersonName(data.members(), json::textOrEmpty(*it, "actor_id"))
                                        + QStringLiteral(" · ") + action,
                                    TextRole::rowTitle, Token::ink, entry));
            ev->addWidget(textLabel(workDate(it->if_contains("at"), true), TextRole::meta, Token::inkMuted, entry));
            const QString note = json::textOrEmpty(*it, "note");
            if (!note.isEmpty())
                ev->addWidget(textLabel(note, TextRole::preview, Token::ink, entry));
            v->addWidget(entry);
        }
    } else {
        // One value chooses the icon, the title and the sentence, so they cannot disagree.
        const bool priv = data.isPrivate();
        auto *kind = new QHBoxLayout;
        kind->setSpacing(8);
        kind->addWidget(new RuvoIcon(priv ? RuvoGlyph::lock : RuvoGlyph::people, 16, Token::inkMuted, body));
        kind->addWidget(textLabel(priv ? QStringLiteral("Private channel") : QStringLiteral("Workspace channel"),
                                  TextRole::rowTitle, Token::ink, body));
        kind->addStretch();
        v->addLayout(kind);
        v->addWidget(workHelperText(
            priv ? QStringLiteral("Only channel members can read these messages, decisions, tasks and files.")
                 : QStringLiteral("Everyone in this workspace can read these messages, decisions, tasks and files."),
            body));
        v->addWidget(textLabel(QStringLiteral("Approver: ")
                                   + workPersonName(data.members(), json::textOrEmpty(d, "approver_id")),
                               TextRole::preview, Token::ink, body));
        v->addWidget(workHelperText(
            QStringLiteral("Only the assigned approver can approve or request changes. Editing a reviewed "
                           "decision sends it back for review."),
            body));
        auto *access = new QPushButton(QStringLiteral("View channel access"), body);
        access->setObjectName(QStringLiteral("decision-view-access"));
        setButtonKind(access, ButtonKind::outlined);
        connect(access, &QPushButton::clicked, this, [this] {
            if (m_showMembers)
                m_showMembers();
        });
        v->addWidget(access, 0, Qt::AlignLeft);
    }
    // Made anew on every change of the data (the workbench's poll too): the keys stay where they were.
    const FocusPath inBody = FocusPath::of(m_scroll->widget());
    // Both focus paths and the scroll position must be taken before the old widgets are deleted
    // below. On the first pass the scroll area has no widget yet, so FocusPath::of is given null.
    const FocusPath inBar = FocusPath::of(m_bar);
    const int at = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget hands ownership to the caller, so the old body is deleted here.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(body);
    m_body = body;
    // Keeps the reader's place across a redraw; the scroll bar limits the value to its range if
    // the new body is shorter.
    m_scroll->verticalScrollBar()->setValue(at);

    // The bar: who can read it.
    delete m_bar->layout();
    // Deleting a layout leaves its widgets behind as children of the bar, so they are removed
    // separately. Only direct children are taken: deeper ones go with their parents and would
    // otherwise be deleted twice.
    qDeleteAll(m_bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // Qt does not install a layout on a widget that still has one, so the old one must be gone by
    // now.
    auto *bar = new QVBoxLayout(m_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(new RuleLine(Qt::Horizontal, Token::line, m_bar));
    auto *row = new QHBoxLayout;
    // The right margin is 4 less than the left: 16 and 12 on a phone, 20 and 16 elsewhere.
    row->setContentsMargins(side, 6, side - 4, 6);
    row->setSpacing(8);
    const bool priv = data.isPrivate();
    row->addWidget(new RuvoIcon(priv ? RuvoGlyph::lock : RuvoGlyph::people, 16, Token::inkMuted, m_bar));
    row->addWidget(textLabel(priv ? QStringLiteral("Visible to %1 channel members").arg(data.members().size())
                                  : QStringLiteral("Visible to this workspace"),
                             TextRole::meta, Token::inkMuted, m_bar, QStringLiteral("decision-visibility")),
                   1);
    auto *access = new QPushButton(QStringLiteral("Access"), m_bar);
    access->setObjectName(QStringLiteral("decision-access"));
    styleWorkLink(access);
    connect(access, &QPushButton::clicked, this, [this] {
        if (m_showMembers)
            m_showMembers();
    });
    row->addWidget(access);
    bar->addLayout(row);
    // Comes last, when the new body and bar are complete and the path can be followed in them.
    if (!inBody.isEmpty())
        inBody.restore(body);
    else if (!inBar.isEmpty())
        inBar.restore(m_bar);
}

// Lists the texts of visible labels and push buttons in the order of the widget tree, which need
// not be their order on screen. Button texts come as set, so a doubled ampersand stays doubled.
QStringList DecisionContextPanel::texts() const
{
    QStringList out;
    for (QWidget *w : findChildren<QWidget *>()) {
        // Asks whether the widget would show if the panel did, so the result does not depend on
        // the panel being on screen. Parts hidden by rebuild() are left out.
        if (!w->isVisibleTo(this))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
            out << l->text();
        else if (auto *b = qobject_cast<QPushButton *>(w))
            out << b->text();
    }
    return out;
}

} // namespace ruvo
