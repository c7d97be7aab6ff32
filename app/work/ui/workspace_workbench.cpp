/*
 * Shows one channel's work data as four tabs and keeps the message list and the decision cards in
 * step with it. attach builds the data, the tab pages and the footer. Each change of the data runs
 * dataChanged, which refreshes the counts, the error row and the map from messages to decisions,
 * then schedules a pass. The pass runs after the next frame, gives each decision to at most one
 * visible message row, and leaves the rest to the footer. Editing goes through coroutines that
 * await an editor part and reload when it saved, checking after each wait that the workbench still
 * exists.
 */
#include "work/ui/workspace_workbench.h"

#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/text_label.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "work/ui/work_pane_rows.h"
#include "work/ui/work_segments.h"
#include "work/work_words.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

bool isPhone(const QWidget *w) { return RuvoContext::of(w).type().phone; }

} // namespace

// The cards after one message row. It lives in the row; whether it shows a decision is decided
// at the end of each frame from the rows then laid out.
class WorkspaceWorkbench::InlineCards : public QWidget {
public:
    InlineCards(WorkspaceWorkbench *bench, QString messageId, quint64 seq)
        : m_bench(bench), m_messageId(std::move(messageId)), m_seq(seq)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The vertical maximum stops a tall row from stretching this widget past the height its
        // cards ask for.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    ~InlineCards() override
    {
        // The decisions shown here need another row or the footer once this row is gone, so a new
        // pass shares them out.
        if (m_bench)
            m_bench->schedulePass();
    }
    // The workbench ends before the rows that hold these.
    void forget() { m_bench = nullptr; }

    const QString &messageId() const { return m_messageId; }
    quint64 seq() const { return m_seq; }
    const QStringList &shown() const { return m_shown; }
    // Laid out in the list now (a pooled row that scrolled away is hidden).
    bool laidOut() const { return isVisible(); }

    // stamp: the data's version of the records; new records are drawn again.
    void showDecisions(const QStringList &ids, quint64 stamp)
    {
        // A pass runs after every scroll that shows or hides a row, so unchanged cards are kept.
        // The stamp is compared too, because the same ids may stand for records with a new title
        // or status.
        if (ids == m_shown && stamp == m_stamp)
            return;
        m_shown = ids;
        m_stamp = stamp;
        // takeAt only hands the item over: the card and the item that held it are two objects and
        // both have to be deleted.
        while (QLayoutItem *item = layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &id : ids) {
            if (!m_bench || !m_bench->m_data)
                break;
            // Cards are made from the data's present records, found by id. An id with no record
            // gets no card.
            for (const json::Object &d : m_bench->m_data->decisions()) {
                if (json::textOrEmpty(d, "id") == id) {
                    QWidget *card = m_bench->makeCard(d, true, this);
                    card->setObjectName(QStringLiteral("inline-decision-") + id);
                    static_cast<QVBoxLayout *>(layout())->addWidget(card, 0, Qt::AlignLeft);
                    break;
                }
            }
        }
        updateGeometry();
    }

protected:
    bool event(QEvent *e) override
    {
        // Showing or hiding a row changes laidOut, and with it which row may claim a decision.
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && m_bench && m_bench->m_data)
            m_bench->schedulePass();
        return QWidget::event(e);
    }

private:
    QPointer<WorkspaceWorkbench> m_bench;
    QString m_messageId;
    quint64 m_seq;
    QStringList m_shown;
    // Zero matches no published stamp: attach ends in dataChanged, which raises the counter to at
    // least 1 before the first pass can run.
    quint64 m_stamp = 0;
};

WorkspaceWorkbench::WorkspaceWorkbench(Services services, Inputs inputs, WorkbenchParts parts, QWidget *parent)
    : QWidget(parent), m_services(services), m_inputs(std::move(inputs)), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("workspace-workbench"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The pane for a lost channel and the normal content share one column, and dataChanged shows
    // exactly one of them.
    m_gone = new QScrollArea(this);
    {
        auto *scroll = static_cast<QScrollArea *>(m_gone);
        // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
        // drew a ring round the whole pane.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *inner = new QWidget;
        auto *v = new QVBoxLayout(inner);
        v->setContentsMargins(24, 24, 24, 24);
        v->setSpacing(0);
        v->addStretch();
        auto *lock = new RuvoIcon(RuvoGlyph::lock, 24, Token::inkMuted, inner);
        v->addWidget(lock, 0, Qt::AlignHCenter);
        v->addSpacing(16);
        QLabel *text = textLabel(QStringLiteral("This channel is no longer available to your account."), TextRole::body,
                                 Token::inkMuted, inner, QStringLiteral("work-gone-text"));
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        v->addSpacing(12);
        auto *again = new QPushButton(QStringLiteral("Check access again"), inner);
        again->setObjectName(QStringLiteral("work-gone-retry"));
        setButtonKind(again, ButtonKind::outlined);
        connect(again, &QPushButton::clicked, this, [this] { detach(refresh()); });
        v->addWidget(again, 0, Qt::AlignHCenter);
        v->addStretch();
        scroll->setWidget(inner);
    }
    column->addWidget(m_gone);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // A section's number is used directly as tab and page index, so these labels, the pages added
    // in attach and WorkSection must keep the same order.
    m_tabs = new WorkSegments(
        {QStringLiteral("Messages"), QStringLiteral("Decisions"), QStringLiteral("Tasks"), QStringLiteral("Files")},
        {0, 0, 0, 0}, int(m_inputs.section), [this](int i) { setTab(i); }, QStringLiteral("work-tabs"), m_content);
    content->addWidget(m_tabs);
    m_errorRow = new WorkErrorRow([this] { detach(refresh()); }, m_content);
    m_errorRow->hide();
    content->addWidget(m_errorRow);
    m_stack = new QStackedWidget(m_content);
    content->addWidget(m_stack, 1);
    column->addWidget(m_content, 1);

    // Set before attach, which selects the page by it.
    m_tab = int(m_inputs.section);
    attach();

    // Without settings m_resumed keeps its initial true, so the poll then runs as if the
    // application were always in the foreground.
    if (m_services.settings) {
        connect(m_services.settings, &platform::PlatformSettings::lifecycleChanged, this,
                [this](platform::LifecycleState s) { lifecycleChanged(s == platform::LifecycleState::resumed); });
    }
    if (m_services.timers) {
        m_poll = m_services.timers->startPeriodic(kPollPeriod, [this] {
            // Never stacked on a first load, never in the background.
            if (m_resumed && m_data && !m_data->loading())
                detach(m_data->refresh());
        });
    }
}

// Stops what could call back before the members go: first the poll and the listener, then the
// cards in the rows. Those are child widgets, deleted only after this body, and their destructors
// would otherwise ask this object for a pass.
WorkspaceWorkbench::~WorkspaceWorkbench()
{
    m_poll.cancel();
    m_listening.reset();
    for (const auto &host : std::as_const(m_hosts)) {
        if (host)
            host->forget();
    }
    if (m_data) {
        m_data->dispose();
        m_data->deleteLater();
    }
}

// Any state other than resumed pauses the poll. Coming back reloads at once instead of waiting up
// to a whole poll period.
void WorkspaceWorkbench::lifecycleChanged(bool resumed)
{
    m_resumed = resumed;
    if (resumed && m_data)
        detach(m_data->refresh());
}

// Builds everything that depends on one data object. Called by the constructor, and by setInputs
// once the old data has been let go and the old rows told to forget the workbench.
void WorkspaceWorkbench::attach()
{
    m_data = new WorkspaceWorkData(*m_inputs.api, m_services, m_inputs.channel.id(), this);
    m_listening = m_data->listen(this, [this] { dataChanged(); });
    // Message and decision ids of the previous data must not claim cards or keep decisions out of
    // the new footer.
    m_bySource.clear();
    m_inline.clear();
    m_footerShown.clear();

    // The tab bodies belong to one data: made again with it.
    while (m_stack->count() > 0) {
        // The page leaves the stack now but is deleted later by the event loop, so its cards live
        // on for a while. setInputs has already cut them off with forget.
        QWidget *w = m_stack->widget(0);
        m_stack->removeWidget(w);
        w->deleteLater();
    }
    // Made without a parent, since the message list is expected to place it. The parent check
    // below covers a list that does not.
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("work-footer"));
    auto *footerColumn = new QVBoxLayout(m_footer);
    footerColumn->setSpacing(0);
    WorkMessageDecor decor;
    decor.workbench = this;
    decor.footer = m_footer;
    // The list keeps these functions and may call them after the workbench has gone. They then
    // answer that there are no cards.
    const Guard alive(this);
    decor.hasAfter = [this, alive](const QString &id) { return alive && m_bySource.contains(id); };
    decor.cardsAfter = [this, alive](const QString &id) -> QWidget * { return alive ? cardsAfter(id) : nullptr; };
    m_messages = m_inputs.messageList ? m_inputs.messageList(m_stack, decor) : new QWidget(m_stack);
    if (!m_footer->parent())
        m_footer->setParent(m_messages); // a list that did not place it still owns it
    m_stack->addWidget(m_messages);
    // A missing part still adds an empty page, so the pages after it keep their index.
    for (const auto &make : {m_parts.decisionList, m_parts.taskList, m_parts.fileList})
        m_stack->addWidget(make ? make(*this, m_stack) : new QWidget(m_stack));
    m_stack->setCurrentIndex(m_tab);

    detach(m_data->refresh());
    if (m_inputs.decisionToOpen) {
        const QString id = *m_inputs.decisionToOpen;
        // Put off by a frame, so the constructor or setInputs has returned before a decision
        // opens.
        afterNextFrame(this, [this, id] { detach(openDecision(id)); });
    }
    // Brings counts, panes and footer into a defined state without waiting for the first answer.
    dataChanged();
}

void WorkspaceWorkbench::setInputs(Inputs inputs)
{
    // The account is compared as well as the client, because one client object can change to
    // another account.
    const bool same = inputs.api == m_inputs.api && inputs.channel.id() == m_inputs.channel.id() && m_data && inputs.api
                      && m_data->accountId() == inputs.api->meId();
    const bool openChanged = inputs.decisionToOpen != m_inputs.decisionToOpen;
    const bool sectionChanged = inputs.section != m_inputs.section;
    // Replaced even when the data stays: callbacks such as openSource and activity are read from
    // here at each call, so the new ones take effect. The message list is not built again in that
    // case.
    m_inputs = std::move(inputs);
    if (same) {
        // A newly requested decision wins over a changed section, since openDecision selects the
        // Decisions tab itself. A request that was merely cleared falls through to the section.
        if (openChanged && m_inputs.decisionToOpen) {
            const QString id = *m_inputs.decisionToOpen;
            afterNextFrame(this, [this, id] { detach(openDecision(id)); });
        } else if (sectionChanged) {
            setTab(int(m_inputs.section));
        }
        return;
    }
    // Another channel, client or account: the old data's late answers go nowhere.
    m_listening.reset();
    if (m_data) {
        m_data->dispose();
        m_data->deleteLater();
    }
    for (const auto &host : std::as_const(m_hosts)) {
        if (host)
            host->forget();
    }
    m_hosts.clear();
    m_tab = int(m_inputs.section);
    m_tabs->setSelected(m_tab);
    attach();
}

void WorkspaceWorkbench::setTab(int tab)
{
    m_tab = tab;
    m_tabs->setSelected(tab);
    m_stack->setCurrentIndex(tab);
}

void WorkspaceWorkbench::selectSection(WorkSection section) { setTab(int(section)); }

void WorkspaceWorkbench::dataChanged()
{
    if (!m_data)
        return;
    const bool gone = m_data->gone();
    m_gone->setVisible(gone);
    m_content->setVisible(!gone);

    int latestFiles = 0;
    for (const json::Object &f : m_data->files()) {
        // Only an explicit false marks an older version; a missing or non-boolean value counts as
        // latest. Three files with true, false and no value give 2.
        const json::Value *latest = f.if_contains("is_latest");
        if (!(latest && latest->is_bool() && !latest->as_bool()))
            ++latestFiles;
    }
    m_tabs->setCounts({0, int(m_data->decisions().size()), int(m_data->tasks().size()), latestFiles});

    // The error row sits inside the content, which is hidden when the channel is gone, so an error
    // is shown only for a channel still available.
    if (m_data->error() && !gone) {
        static_cast<WorkErrorRow *>(m_errorRow)->setMessage(*m_data->error());
        static_cast<WorkErrorRow *>(m_errorRow)->setSideInset(isPhone(this) ? 16 : 24);
        m_errorRow->show();
    } else {
        m_errorRow->hide();
    }

    const QList<QString> before = m_bySource.keys();
    m_bySource.clear();
    for (const json::Object &d : m_data->decisions()) {
        const QString id = json::textOrEmpty(d, "id");
        // A decision lists its source messages; the map turns that round. With sources m1, m2, m1
        // for d1, both m1 and m2 map to d1 once.
        QStringList sources = workIds(d.if_contains("source_message_ids"));
        sources.removeDuplicates();
        for (const QString &m : sources)
            m_bySource[m] << id;
    }
    // Cards already shown are drawn again from the new records at the end of the frame.
    ++m_recordsStamp;
    // Forgetting the last footer forces a rebuild, since the ids can be the same while the records
    // behind them changed.
    m_footerShown.clear();
    schedulePass();
    // Uses the claims of the last pass. A new decision therefore stands in the footer until the
    // scheduled pass finds a row for it.
    rebuildFooter();
    // A hash gives its keys in no fixed order, so both lists are sorted before comparing. Only the
    // set of messages matters: a second decision on a message already listed emits nothing, and
    // the pass adds its card to the existing row.
    QList<QString> after = m_bySource.keys();
    QList<QString> sortedBefore = before;
    std::sort(after.begin(), after.end());
    std::sort(sortedBefore.begin(), sortedBefore.end());
    if (after != sortedBefore)
        emit decorChanged();
}

// Returns an empty host; the pass fills it once it is known which rows are visible. The rising
// sequence number records the order in which hosts were made and settles which row wins a shared
// decision.
QWidget *WorkspaceWorkbench::cardsAfter(const QString &messageId)
{
    schedulePass();
    if (!m_bySource.contains(messageId))
        return nullptr;
    auto *host = new InlineCards(this, messageId, ++m_hostSeq);
    m_hosts << host;
    return host;
}

// Many rows can ask within one frame, and the flag folds them into a single pass.
void WorkspaceWorkbench::schedulePass()
{
    if (m_passScheduled)
        return;
    m_passScheduled = true;
    afterNextFrame(this, [this] { publishPass(); });
}

void WorkspaceWorkbench::publishPass()
{
    // Cleared before the work, so a row shown or hidden by this pass can schedule the next one.
    m_passScheduled = false;
    m_hosts.removeAll(nullptr);
    // The first row laid out among a decision's sources shows it.
    QList<InlineCards *> live;
    for (const auto &host : std::as_const(m_hosts)) {
        if (host && host->laidOut())
            live << host;
    }
    std::stable_sort(live.begin(), live.end(), [](auto *a, auto *b) { return a->seq() < b->seq(); });
    QHash<QString, InlineCards *> claims;
    QHash<InlineCards *, QStringList> byHost;
    // If d1 names m1 and m2 and both rows are visible with sequence numbers 4 and 7, the row of m1
    // claims d1 and the row of m2 leaves it out.
    for (InlineCards *host : std::as_const(live)) {
        for (const QString &decision : m_bySource.value(host->messageId())) {
            if (!claims.contains(decision)) {
                claims.insert(decision, host);
                byHost[host] << decision;
            }
        }
    }
    // Goes over hidden hosts too: they get an empty list and drop their cards, so a decision is
    // not left standing in two rows.
    for (const auto &host : std::as_const(m_hosts)) {
        if (host)
            host->showDecisions(byHost.value(host.data()), m_recordsStamp);
    }
    QSet<QString> set;
    for (auto it = claims.cbegin(); it != claims.cend(); ++it)
        set.insert(it.key());
    // The footer depends only on which decisions are inline, not on the row that holds them, so a
    // card moving between rows leaves it alone.
    if (set != m_inline) {
        m_inline = set;
        ++m_footerTick;
        rebuildFooter();
    }
}

// Shows up to three decisions that no row has claimed, and a link to the tab when there are more.
// Called for new data and for changed claims.
void WorkspaceWorkbench::rebuildFooter()
{
    if (!m_footer || !m_data)
        return;
    QStringList remaining;
    QList<json::Object> cards;
    for (const json::Object &d : m_data->decisions()) {
        const QString id = json::textOrEmpty(d, "id");
        if (!m_inline.contains(id)) {
            remaining << id;
            if (cards.size() < 3)
                cards << d;
        }
    }
    // Counts inline decisions too, as the Decisions tab does. With 5 decisions and 1 inline, 4
    // remain: three cards and "View all 5 decisions".
    const int total = int(m_data->decisions().size());
    QStringList shown;
    for (const json::Object &d : cards)
        shown << json::textOrEmpty(d, "id");
    // The total is part of the comparison, so the link is redrawn when its number changes though
    // the three cards stay the same.
    if (remaining.size() > 3)
        shown << QStringLiteral("link:%1").arg(total);
    // An empty list is never skipped, because it also stands for "not built yet" and the footer
    // still has to be collapsed.
    if (shown == m_footerShown && !m_footerShown.isEmpty())
        return;
    m_footerShown = shown;

    auto *column = static_cast<QVBoxLayout *>(m_footer->layout());
    // The cards stand in lines of their own: deleted as the footer's children, not as the
    // column's widgets.
    qDeleteAll(m_footer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    while (QLayoutItem *item = column->takeAt(0))
        delete item;
    if (remaining.isEmpty()) {
        // With nothing to show, the footer stays in the list but takes no height.
        column->setContentsMargins(0, 0, 0, 0);
        m_footer->setMaximumHeight(0);
    } else {
        m_footer->setMaximumHeight(QWIDGETSIZE_MAX);
        const int side = isPhone(this) ? 16 : 24;
        column->setContentsMargins(side, 12, side, 8);
        for (const json::Object &d : cards) {
            QWidget *card = makeCard(d, false, m_footer);
            card->setObjectName(json::textOrEmpty(d, "id"));
            card->setMaximumWidth(560);
            // In a line of its own, not aligned in the column: the column would take the card's
            // height at its own width, wider than the card is drawn, and cut a line that wraps.
            // The line gives it the width there is, up to its widest.
            QSizePolicy policy = card->sizePolicy();
            policy.setHorizontalPolicy(QSizePolicy::Ignored);
            card->setSizePolicy(policy);
            auto *line = new QHBoxLayout;
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            line->addWidget(card, 1);
            line->addStretch(0);
            column->addLayout(line);
            column->addSpacing(8);
        }
        if (remaining.size() > 3) {
            auto *all = new QPushButton(QStringLiteral("View all %1 decisions").arg(total), m_footer);
            all->setObjectName(QStringLiteral("work-footer-all"));
            styleWorkLink(all);
            connect(all, &QPushButton::clicked, this, [this] { setTab(int(WorkSection::decisions)); });
            column->addWidget(all, 0, Qt::AlignLeft);
        }
        // Shown now rather than a turn later (as a layout shows a new child of a shown widget), so
        // the layouts around the footer count them at once.
        for (QWidget *w : m_footer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->show();
    }
    // The list that holds the footer measures it now, before anything paints it half laid out.
    emit footerChanged();
}

// Makes a card for a row or the footer. The open action holds a copy of the record, so it opens
// the decision as it was drawn; new records bring new cards.
QWidget *WorkspaceWorkbench::makeCard(const json::Object &decision, bool inlineForm, QWidget *parent)
{
    const Guard alive(this);
    auto open = [this, alive, decision] {
        if (alive)
            openContext(decision);
    };
    if (m_parts.decisionCard)
        return m_parts.decisionCard(*this, decision, inlineForm, open, parent);
    return new WorkDecisionRow(json::textOrEmpty(decision, "title"), workStatus(json::textOrEmpty(decision, "status")),
                               open, parent);
}

QCoro::Task<> WorkspaceWorkbench::refresh()
{
    if (!m_data)
        co_return;
    QCoro::Task<> loading = m_data->refresh();
    co_await std::move(loading);
}

// Reloads first, so a decision made since the last load can be found. An unknown id ends on the
// Decisions tab with nothing opened.
QCoro::Task<> WorkspaceWorkbench::openDecision(QString decisionId)
{
    const Guard guard(this);
    QCoro::Task<> loading = refresh();
    co_await std::move(loading);
    // The workbench may have been destroyed during the wait, so the guard is tested before any
    // member is touched.
    if (!guard || !m_data)
        co_return;
    std::optional<json::Object> found;
    for (const json::Object &d : m_data->decisions()) {
        if (json::textOrEmpty(d, "id") == decisionId) {
            found = d;
            break;
        }
    }
    setTab(int(WorkSection::decisions));
    if (found)
        openContext(*found);
}

// Opens the first pending decision in data order, or the Decisions tab when there is none.
void WorkspaceWorkbench::startReview()
{
    if (m_data) {
        for (const json::Object &d : m_data->decisions()) {
            if (json::textOrEmpty(d, "status") == QLatin1String("pending")) {
                openContext(d);
                return;
            }
        }
    }
    setTab(int(WorkSection::decisions));
}

void WorkspaceWorkbench::openContext(const json::Object &decision)
{
    // The conversation's own callback wins over the sheet. With neither given, the call does
    // nothing.
    if (m_inputs.openDecision) {
        m_inputs.openDecision(json::textOrEmpty(decision, "id"), m_data);
        return;
    }
    if (m_parts.openContextSheet)
        m_parts.openContextSheet(*this, decision);
}

// Edits who has access. The editor needs the loaded workspace, so a running load is waited for
// first; without a workspace or an editor nothing happens.
QCoro::Task<> WorkspaceWorkbench::showMembers()
{
    const Guard guard(this);
    if (m_data && m_data->loading()) {
        QCoro::Task<> loading = refresh();
        co_await std::move(loading);
        if (!guard)
            co_return;
    }
    if (!m_data || !m_data->workspace() || !m_parts.editAccess)
        co_return;
    QCoro::Task<bool> editing = m_parts.editAccess(*this);
    const bool saved = co_await std::move(editing);
    if (!guard || !saved)
        co_return;
    QCoro::Task<> loading = refresh();
    co_await std::move(loading);
    if (!guard)
        co_return;
    // Told only after a save and the reload that follows it, so the receiver finds the new data in
    // place.
    if (m_inputs.activity)
        m_inputs.activity();
}

// Starts a new decision, optionally from a message: editDecision gets no record, which is how the
// editor part is told there is none to change.
QCoro::Task<> WorkspaceWorkbench::proposeDecision(std::optional<Message> source)
{
    const Guard guard(this);
    if (m_data && m_data->loading()) {
        QCoro::Task<> loading = refresh();
        co_await std::move(loading);
        if (!guard)
            co_return;
    }
    if (!m_data || !m_data->workspace())
        co_return;
    QCoro::Task<> editing = editDecision(std::nullopt, std::move(source));
    co_await std::move(editing);
}

// The arguments are taken by value because a coroutine outlives the call that started it;
// references could dangle after the first wait.
QCoro::Task<> WorkspaceWorkbench::editDecision(std::optional<json::Object> decision, std::optional<Message> source)
{
    if (!m_parts.editDecision)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> editing = m_parts.editDecision(*this, std::move(decision), std::move(source));
    const bool saved = co_await std::move(editing);
    if (!guard || !saved)
        co_return;
    QCoro::Task<> loading = refresh();
    co_await std::move(loading);
}

// Same course as editDecision: a cancelled editor answers false and saves the reload.
QCoro::Task<> WorkspaceWorkbench::editTask(std::optional<json::Object> task)
{
    if (!m_parts.editTask)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> editing = m_parts.editTask(*this, std::move(task));
    const bool saved = co_await std::move(editing);
    if (!guard || !saved)
        co_return;
    QCoro::Task<> loading = refresh();
    co_await std::move(loading);
}

void WorkspaceWorkbench::openSource(const Message &message)
{
    // The list has to be the visible page before the conversation moves to the message in it.
    setTab(int(WorkSection::messages));
    if (m_inputs.openSource)
        m_inputs.openSource(message);
}

} // namespace ruvo
