// The conversation screen's header and inbox slot, and what their actions and a message's open:
// the search over the conversation, the members, the decision editor, the Later sheet, the guest
// chat's dialogs and the people outside, each through the panes the shell handed the screen.

#include "conversation/ui/chat_scaffold.h"

#include "base/async.h"
#include "base/guard.h"
#include "conversation/ui/slot_bar.h"
#include "inbox/needs_you_target.h"
#include "kit/ui/navigator.h"

namespace ruvo {

namespace {

// A free coroutine takes its arguments by value, so its frame keeps the guard, store and row key
// while the sheet is open. The last two say which row the question was about, to compare with the
// screen's state when the answer comes.
QCoro::Task<> laterSheetFor(Guard guard, ChatScaffold *self, QCoro::Task<std::optional<LaterAnswer>> asking,
                            std::shared_ptr<NeedsYouStore> store, QString rowKey)
{
    const std::optional<LaterAnswer> answer = co_await std::move(asking);
    // The guard comes first: self may be gone after the wait and must not be touched until it has
    // been tested. A sheet closed without an answer ends here too.
    if (!guard || !answer)
        co_return;
    // The screen may have moved to another row or store meanwhile.
    if (!self->args().item || self->args().item->rowKey != rowKey || self->args().needsYou != store)
        co_return;
    // With leave true the screen pops once the snooze is started. The row key goes along so that
    // finishSlot can also check it against the slot follower's own row.
    self->finishSlot(true, *answer, rowKey);
}

// Waits for the search to end and puts the picked message on the screen; no pick, or a screen that
// has gone, changes nothing.
QCoro::Task<> searchConversationFor(Guard guard, ChatScaffold *self, QCoro::Task<std::optional<Message>> asking)
{
    const std::optional<Message> picked = co_await std::move(asking);
    if (!guard || !picked)
        co_return;
    self->showSearchResult(*picked);
    // The found message shows on top; the person answers or reads on from the composer.
    if (QWidget *composer = self->composer(); composer && composer->isVisible())
        composer->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Works the slot out anew at each call, for actions that must judge the present state. The header
// and the slot bar draw m_slotNow instead, so both show the same slot. An item without a row key
// counts as no slot.
std::optional<ConversationSlot> ChatScaffold::slot()
{
    if (!m_args.item || m_args.item->rowKey.isEmpty())
        return std::nullopt;
    return m_slot.compute();
}

// Decisions belong to channels, so a direct message is turned away. The workbench is asked first
// and the shell's pane is the fallback; the return between them keeps one request from opening two
// editors.
void ChatScaffold::proposeDecision(const Message &message)
{
    if (m_args.channel.isDm() || !m_args.api)
        return;
    // The work proposes over the data it shows; without it the editor loads its own.
    if (m_workbench && m_work.proposeDecision) {
        m_work.proposeDecision(message);
        return;
    }
    if (m_hooks.panes.proposeDecision)
        detach(m_hooks.panes.proposeDecision(this, m_args.channel, message));
}

// The navigator is asked first, and a true answer ends the matter, so one press cannot both pop a
// route and close a pane.
void ChatScaffold::back()
{
    if (Navigator *nav = Navigator::of(this); nav && nav->maybePop())
        return;
    // No navigator took it (the desk frame): a replacing pane closes, else the owner decides.
    if (paneReplacing()) {
        closePane();
        return;
    }
    if (m_hooks.onBack)
        m_hooks.onBack();
}

// Maps an action's value to its handler; an unknown value does nothing. The conditions are tested
// here again, since the slot, the workbench or the hooks may differ from when the header was last
// built.
void ChatScaffold::headerAction(const QString &value)
{
    if (value == QLatin1String("info")) {
        openInfo();
    } else if (value == QLatin1String("members")) {
        showMembers();
    } else if (value == QLatin1String("review")) {
        if (m_workbench && m_work.startReview)
            m_work.startReview();
    } else if (value == QLatin1String("inbox-later")) {
        // A present slot also proves that m_args.item is set, which the dereference below relies
        // on.
        const std::optional<ConversationSlot> s = slot();
        if (!s || !s->canAct() || !m_slot.store() || !m_hooks.panes.later)
            return;
        // The sheet gets the server's time, shown in the local zone, so its choices do not depend
        // on a device clock that is wrong.
        const QDateTime now = m_slot.store()->serverNow().toLocal();
        detach(laterSheetFor(Guard(this), this, m_hooks.panes.later(this, now), m_slot.store(), m_args.item->rowKey));
    } else if (value == QLatin1String("inbox-call")) {
        const std::optional<ConversationSlot> s = slot();
        if (s && s->canAct() && m_hooks.onStartCall)
            m_hooks.onStartCall(m_args.channel);
    } else if (value == QLatin1String("search")) {
        searchConversation();
    } else if (value == QLatin1String("schedule")) {
        if (m_hooks.meetings && m_hooks.meetings->schedule)
            m_hooks.meetings->schedule(this, m_args.channel);
    } else if (value == QLatin1String("guest-new-link")) {
        newGuestLink();
    } else if (value == QLatin1String("guest-end")) {
        detach(endGuestChat());
    } else if (value == QLatin1String("people-outside")) {
        openPeopleOutside();
    }
}

void ChatScaffold::newGuestLink()
{
    if (m_args.api && m_sources.guestLinksOffered() && m_hooks.panes.newGuestLink)
        detach(m_hooks.panes.newGuestLink(this, m_args.channel, m_sources.guests()));
}

// A member coroutine does not keep its object alive, so the guard is made before the wait and
// tested before m_engine is used. A false answer leaves the chat as it is.
QCoro::Task<> ChatScaffold::endGuestChat()
{
    if (!m_args.api || !m_args.channel.isGuest() || !m_hooks.panes.endGuestChat)
        co_return;
    const Guard alive(this);
    QCoro::Task<bool> asking = m_hooks.panes.endGuestChat(this, m_args.channel, m_sources.guests());
    const bool ended = co_await std::move(asking);
    // The chat is gone for both sides: the screen shows it as deleted.
    if (ended && alive)
        m_engine->handleChannelDeleted();
}

void ChatScaffold::openPeopleOutside()
{
    if (!m_args.api || !m_sources.sharedEnabled() || !m_hooks.panes.peopleOutside)
        return;
    // The dialog may call back long after this method has returned, so the callback carries its
    // own guard beside this.
    const Guard alive(this);
    detach(m_hooks.panes.peopleOutside(
        this, m_args.channel,
        [this, alive] {
            if (alive)
                m_engine->handleChannelDeleted();
        },
        m_sources.shared()));
}

// A channel's members show in its workbench, and without one nothing happens. A direct
// conversation has no workbench, so its people get a pushed page, which needs a navigator.
void ChatScaffold::showMembers()
{
    if (!m_args.channel.isDm()) {
        if (m_workbench && m_work.showMembers)
            m_work.showMembers();
        return;
    }
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_args.api || !m_hooks.panes.people)
        return;
    const Guard alive(this);
    // The builder holds copies of the pane function and the channel, so it can run without the
    // screen. It passes the screen on while that lives, and the page's parent otherwise.
    nav->push([people = m_hooks.panes.people, channel = m_args.channel, this, alive](QWidget *parent) -> QWidget * {
        return people(channel, alive ? static_cast<QWidget *>(this) : parent);
    });
}

void ChatScaffold::searchConversation()
{
    if (m_hooks.panes.search)
        detach(searchConversationFor(Guard(this), this, m_hooks.panes.search(this, m_args.channel)));
}

// A new result replaces the one before it; the rebuild brings the card in line with
// m_searchResult.
void ChatScaffold::showSearchResult(Message message)
{
    m_searchResult = std::move(message);
    rebuild();
}

// Ends the inbox row shown here: with a later answer it is snoozed, without one it is marked done.
// Then the screen either pops (leave) or stays and moves on to the next row.
void ChatScaffold::finishSlot(bool leave, std::optional<LaterAnswer> later, std::optional<QString> rowKey)
{
    if (!m_args.item)
        return;
    // An answer given for another row is dropped before finish() is called, so it cannot end the
    // row now shown. Callers without a key, such as Done, mean the present row.
    if (rowKey && rowKey != m_slot.rowKey())
        return;
    // The local shared pointer keeps the store for the calls below, whatever the follower holds
    // after finish(). The result of finish() carries both the row to write and the row to go on
    // to.
    const std::shared_ptr<NeedsYouStore> store = m_slot.store();
    const std::optional<SlotFollower::Finish> f = m_slot.finish();
    if (!store || !f)
        return;
    // The store's call is detached: the screen moves on at once and does not wait for the outcome.
    if (later)
        detach(store->snooze(f->row, later->untilTimestamp(), later->wakeOnReply));
    else
        detach(store->markDone(f->row));
    if (leave) {
        if (Navigator *nav = Navigator::of(this))
            nav->maybePop();
        return;
    }
    // The Done control goes with the slot: the person writes on here, or in the next item's
    // conversation (the shell hands the focus on to it).
    if (m_composer && m_composer->isVisible())
        m_composer->setFocus(Qt::OtherFocusReason);
    openSlot(f->goOn);
}

// The screen does not switch conversations itself; it asks the shell to open the row's target.
// Without a next row, or without the hook, the person stays here.
void ChatScaffold::openSlot(const std::optional<NeedsYouGroup> &row)
{
    if (!m_args.item || !row || !m_hooks.onOpenInboxItem)
        return;
    m_hooks.onOpenInboxItem(needsYouItemTarget(*row, InboxItemIntent::open));
}

// The order is fixed: shared channels on, guest links offered, this channel waiting. refreshHeader
// stores the list as the state the header was last built from, so two lists can be compared place
// by place.
QList<bool> ChatScaffold::headerMarks() const
{
    return {m_sources.sharedEnabled(), m_sources.guestLinksOffered(), m_sources.waitingFor(m_args.channel.id())};
}

// Collects the facts from the arguments, the mark sources, the engine and m_slotNow, then replaces
// the header's arguments as a whole. A callback left unset means that the header is given no such
// action.
void ChatScaffold::refreshHeader()
{
    const Channel &c = m_args.channel;
    const bool backShown = m_args.showBack && !m_args.hideBack;
    // On a phone a visible back control alone makes the header compact. With showBack and hideBack
    // both true, backShown is false and compactHeader decides.
    const bool compact = m_args.compactHeader || (backShown && m_args.phone);
    const bool agentDm = c.isDm() && c.peer() && c.peer()->isAgent();
    const bool guest = c.isGuest();
    const std::optional<ConversationSlot> &s = m_slotNow;

    HeaderMetaFacts meta;
    meta.isDm = c.isDm();
    meta.peerOnline = c.peer() && m_args.onlineUserIds.contains(c.peer()->id());
    meta.isPrivate = !c.isDm() && c.isPrivate();
    meta.members = c.members();
    meta.socketOnline = m_engine->socketStatus() == ConversationEngine::kOnline;
    m_headerMarks = headerMarks();
    meta.guestWaiting = guest && m_sources.waitingFor(c.id());

    HeaderActionFacts facts;
    facts.compact = compact;
    facts.isDm = c.isDm();
    facts.guest = guest;
    facts.mayShare = !c.isDm() && c.isPrivate() && !c.name().isEmpty();
    facts.sharedEnabled = m_sources.sharedEnabled();
    // Both functions are tested before canSchedule is called, because calling an empty
    // std::function throws.
    facts.canSchedule = m_hooks.meetings && m_hooks.meetings->canSchedule && m_hooks.meetings->schedule
                        && m_hooks.meetings->canSchedule(c);
    // Only a compact header carries the slot's actions; otherwise the slot bar has them.
    facts.slotCanAct = compact && s && s->canAct();
    facts.guestLinksOn = m_sources.guestLinksOffered();

    ConversationHeader::Args a;
    a.title = c.label();
    a.meta = conversationMeta(meta);
    a.isChannel = !c.isDm();
    a.isPrivate = meta.isPrivate;
    a.agentDm = agentDm;
    a.guest = guest;
    a.shared = c.shared() && facts.sharedEnabled;
    a.callHere = m_args.callHere;
    a.compact = compact;
    a.showBack = backShown;
    a.backLabel = m_args.backLabel;
    a.onBack = [this] { back(); };
    if (!agentDm)
        a.onCall = [this] {
            if (m_hooks.onStartCall)
                m_hooks.onStartCall(m_args.channel);
        };
    if (!compact && !guest && m_hooks.infoPane)
        a.onInfo = [this] { openInfo(); };
    if (!compact && facts.canSchedule)
        a.onSchedule = [this] { headerAction(QStringLiteral("schedule")); };
    a.actions = headerActions(facts);
    // The facts say nothing about an info pane, so its action is taken out of the finished list
    // when the shell gave no pane.
    if (!m_hooks.infoPane)
        a.actions.removeIf([](const HeaderAction &x) { return x.value == QLatin1String("info"); });
    a.onAction = [this](const QString &v) { headerAction(v); };
    if (compact && s)
        a.slotLine = s->phoneLine();
    if (compact && s && s->canAct())
        a.onSlotDone = [this] { finishSlot(true); };
    m_header->setArgs(std::move(a));
    if (m_outboxStatus)
        m_outboxStatus->setPlaced(backShown);
}

void ChatScaffold::refreshSlot()
{
    // This must stay the same rule as in refreshHeader: the bar hides exactly when the header is
    // compact and takes over the slot's line. If the two differed, Done could show twice or not at
    // all.
    const bool backShown = m_args.showBack && !m_args.hideBack;
    const bool compact = m_args.compactHeader || (backShown && m_args.phone);
    const std::optional<ConversationSlot> &s = m_slotNow;
    if (!s || compact || !m_slot.store()) {
        m_slotBar->hide();
        return;
    }
    SlotBar::Args a;
    a.slot = *s;
    a.serverNow = m_slot.store()->serverNow();
    a.gutter = gutter();
    a.showStepper = bool(m_hooks.onOpenInboxItem) && s->inQueue;
    // On a phone Done leaves the conversation; elsewhere the screen stays and opens the next row.
    a.onDone = [this] { finishSlot(m_args.phone); };
    // The key is copied because s refers to m_slotNow, which may hold another row by the time the
    // menu answers. The neighbouring rows below are copied into their callbacks for the same
    // reason.
    const QString rowKey = s->group.rowKey();
    a.onLater = [this, rowKey](Timestamp until, bool wake) {
        LaterAnswer answer{until.toLocal(), wake};
        // A menu opened for another row changes nothing.
        finishSlot(m_args.phone, answer, rowKey);
    };
    if (m_hooks.onOpenInboxItem && s->previous)
        a.onPrevious = [this, row = *s->previous] { openSlot(row); };
    if (m_hooks.onOpenInboxItem && s->next)
        a.onNext = [this, row = *s->next] { openSlot(row); };
    m_slotBar->setArgs(std::move(a));
    m_slotBar->show();
}

} // namespace ruvo
