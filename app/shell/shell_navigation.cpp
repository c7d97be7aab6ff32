/*
 * Carries out the shell's open-actions. The ways to a conversation (inbox, search, person, new
 * channel) meet in openConversation, which records it in the ShellController and then tells the
 * screen. Most actions are coroutines that wait for a dialog or the server, so after a wait they
 * ask a Guard whether this object and the shell state still stand before going on. m_lastOpened
 * links openConversation to quickSwitcher, which clears it before opening and reads it afterwards.
 */
#include "shell/shell_navigation.h"

#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "calls/call_records.h"
#include "compose/conversation_drafts.h"
#include "inbox/inbox_model.h"
#include "inbox/needs_you_store.h"
#include "shared/shared_store.h"
#include "shell/home_shell_state.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"

namespace ruvo {

// Keeps, together with setOutside, the rule that outside implies private. Turning private on
// leaves outside alone, and turning outside off leaves private on, so switching outside on and off
// again ends with a private channel.
void NewChannelForm::setPrivate(bool on)
{
    m_private = on;
    if (!on)
        m_outside = false;
}

void NewChannelForm::setOutside(bool on)
{
    m_outside = on;
    if (on)
        m_private = true;
}

// Choosing someone twice keeps one entry. Someone removed and chosen again moves to the end, since
// the list keeps the order of choosing.
void NewChannelForm::setChosen(const QString &userId, bool chosen)
{
    if (chosen && !m_chosen.contains(userId))
        m_chosen.append(userId);
    else if (!chosen)
        m_chosen.removeAll(userId);
}

bool NewChannelForm::canCreate() const { return !name.trimmed().isEmpty(); }

std::optional<NewChannelForm::Result> NewChannelForm::result() const
{
    if (!canCreate())
        return std::nullopt;
    return Result{name.trimmed(), m_private || m_outside, QStringList(m_chosen), m_outside};
}

QList<User> dialogCandidates(const QList<User> &users, const QString &meId)
{
    QList<User> out;
    for (const User &u : users)
        if (u.id() != meId && !u.external())
            out.append(u);
    return out;
}

ShellNavigation::ShellNavigation(HomeShellState *state, QObject *parent) : QObject(parent), m_state(state) {}

QString ShellNavigation::failureText(std::exception_ptr error) { return failureMessageOf(error).value_or(kUnexpected); }

// openConversation passes its item through here, so an item that belongs to another channel is
// dropped while the conversation itself still opens. openUnlistedItem is stricter and opens
// nothing when this gives none.
std::optional<InboxItemTarget> ShellNavigation::conversationItem(const std::optional<InboxItemTarget> &item,
                                                                 const QString &conversationId) const
{
    if (!item || !m_state->isClearDesk() || item->rowKey.isEmpty() || item->channelId != conversationId)
        return std::nullopt;
    const auto &store = m_state->needsYou();
    if (!store || store->availability() != NeedsYouAvailability::on || !store->snapshot())
        return std::nullopt;
    return item;
}

// The order matters: the wait for the drafts comes first, so that the tests for a live shell and a
// deleted channel see the state as it is when the conversation is really opened, with no further
// wait in between.
QCoro::Task<> ShellNavigation::openConversation(Channel channel, OpenArgs args)
{
    const Guard live = Guard(this).also([this] { return m_state->isLive(); });
    if (ConversationDrafts *drafts = m_state->drafts()) {
        QCoro::Task<> opening = drafts->open();
        co_await std::move(opening);
    }
    if (!live)
        co_return;
    const QString id = channel.id();
    if (m_state->deletedChannelIds().contains(id)) {
        m_state->notice(kChannelDeleted);
        co_return;
    }
    // The controller is given the channel by its id alone, so a channel the state does not list is
    // added before that.
    if (!m_state->channelById(id))
        m_state->addUnlistedChannel(channel);
    ShellController::OpenOptions options;
    options.anchor = std::move(args.anchor);
    options.item = conversationItem(args.item, id);
    options.via = args.via;
    options.work = std::move(args.work);
    options.remember = true;
    // Copied before options is moved into the controller, because the push hook below needs the
    // same three values afterwards.
    std::shared_ptr<const Message> anchor = options.anchor;
    std::optional<InboxItemTarget> item = options.item;
    std::shared_ptr<const WorkspaceWorkSearchResult> work = options.work;
    m_state->shell()->openConversation(id, std::move(options));
    m_lastOpened = id;
    // The state's own copy of the channel is preferred; the one passed in serves when the lookup
    // finds none.
    if (m_screen.pushConversation)
        m_screen.pushConversation(m_state->channelById(id).value_or(channel), std::move(anchor), std::move(item),
                                  std::move(work));
}

// Tries the kinds of target in turn: a retry, a call to join, then a conversation to open. The
// first two return even when they could do nothing, so a join whose call is no longer known does
// not fall through to opening its conversation. The work is detached, so this returns without
// waiting for it.
void ShellNavigation::onInboxTarget(const InboxTarget &target)
{
    if (!m_state->isLive())
        return;
    if (const InboxRetryTarget *retry = target.asRetry()) {
        if (m_state->outbox())
            detach(retryNotSent(m_state->outbox(), retry->channelId));
        return;
    }
    if (const InboxJoinCallTarget *join = target.asJoinCall()) {
        ShellCalls *calls = m_state->calls();
        const json::Object *call = calls ? calls->states().find(join->callId) : nullptr;
        const std::optional<QString> channelId = call ? callChannelId(*call) : std::nullopt;
        if (const std::optional<Channel> channel = m_state->channelById(channelId))
            detach(calls->startCall(*channel));
        return;
    }
    const std::optional<QString> id = target.conversationToOpen();
    if (!id)
        return;
    const InboxItemTarget *item = target.asItem();
    if (const std::optional<Channel> channel = m_state->channelById(*id)) {
        OpenArgs args;
        args.via = ShellPane::inbox;
        if (item)
            args.item = *item;
        detach(openConversation(*channel, std::move(args)));
        return;
    }
    // The channel is not in the state's list. Asking the server is worth it only for an item that
    // conversationItem could still accept, hence the same tests on the clear desk and the
    // needs-you snapshot. Other targets end here without a notice.
    const auto &store = m_state->needsYou();
    if (item && m_state->isClearDesk() && store && store->availability() == NeedsYouAvailability::on
        && store->snapshot())
        detach(openUnlistedItem(*item));
}

// Looks for the item's channel in a fresh list from the server. A failed load ends quietly; the
// notice appears only when the load worked and the channel was not in it.
QCoro::Task<> ShellNavigation::openUnlistedItem(InboxItemTarget item)
{
    const RuvoApiPtr api = m_state->api();
    const Guard live = api->guard(Guard(this).also([this] { return m_state->isLive(); }));
    QList<Channel> channels;
    try {
        QCoro::Task<QList<Channel>> loading = api->channels();
        channels = co_await std::move(loading);
    } catch (...) {
        co_return;
    }
    if (!live)
        co_return;
    // Needs-you may have changed during the load, so the conditions onInboxTarget saw are tested
    // again, and the row key for the first time.
    const std::optional<InboxItemTarget> kept = conversationItem(item, item.channelId);
    if (!kept)
        co_return;
    for (const Channel &c : channels) {
        if (c.id() == item.channelId) {
            OpenArgs args;
            args.via = ShellPane::inbox;
            args.item = kept;
            QCoro::Task<> opening = openConversation(c, std::move(args));
            co_await std::move(opening);
            co_return;
        }
    }
    m_state->notice(kNoLongerAvailable);
}

QCoro::Task<> ShellNavigation::openResult(WorkspaceSearchResult result, std::optional<ShellPane> via)
{
    OpenArgs args;
    // Only the message is moved out of result, so its channel is still intact for the call below.
    if (result.message)
        args.anchor = std::make_shared<const Message>(std::move(*result.message));
    args.via = via;
    QCoro::Task<> opening = openConversation(result.channel, std::move(args));
    co_await std::move(opening);
}

// A search or work result already carries its channel and opens directly. A person does not: the
// server must first give the direct conversation, and a failure there goes to the snack bar. No
// pick, as after a cancelled dialog, does nothing.
QCoro::Task<> ShellNavigation::openPicked(std::optional<WorkspaceSearchPick> pick)
{
    if (!pick || !m_state->isLive())
        co_return;
    if (auto *result = std::get_if<WorkspaceSearchResult>(&*pick)) {
        QCoro::Task<> opening = openResult(std::move(*result));
        co_await std::move(opening);
        co_return;
    }
    if (auto *work = std::get_if<WorkspaceWorkSearchResult>(&*pick)) {
        OpenArgs args;
        args.work = std::make_shared<const WorkspaceWorkSearchResult>(*work);
        QCoro::Task<> opening = openConversation(work->channel, std::move(args));
        co_await std::move(opening);
        co_return;
    }
    // Reached only once the other two kinds are ruled out. A further kind in the variant needs its
    // own branch above, or std::get throws here.
    const User person = std::get<WorkspacePersonResult>(*pick).user;
    const RuvoApiPtr api = m_state->api();
    const Guard live = api->guard(Guard(this).also([this] { return m_state->isLive(); }));
    std::optional<Channel> dm;
    std::exception_ptr error;
    try {
        QCoro::Task<Channel> opening = api->openDM(person.username());
        dm = co_await std::move(opening);
    } catch (...) {
        // Kept rather than handled here, so that the one test for a live shell below covers both
        // success and failure.
        error = std::current_exception();
    }
    if (!live)
        co_return;
    if (error) {
        if (m_screen.snack)
            m_screen.snack(kOpenFailedPrefix + failureText(error));
        co_return;
    }
    QCoro::Task<> opening = openConversation(*dm);
    co_await std::move(opening);
}

QCoro::Task<> ShellNavigation::quickSwitcher(WorkspaceSearchScope scope)
{
    if (!m_screen.askQuickSwitch || !m_state->isLive())
        co_return;
    // Covers this object only; openPicked tests the shell state itself once the dialog has closed.
    const Guard alive(this);
    QCoro::Task<std::optional<WorkspaceSearchPick>> asking = m_screen.askQuickSwitch(scope);
    std::optional<WorkspaceSearchPick> pick = co_await std::move(asking);
    if (!alive)
        co_return;
    // Cleared so that a conversation opened earlier is not taken for this pick. A cancelled pick,
    // a deleted channel or a failed request does not set it, and the composer then gets no focus.
    m_lastOpened.reset();
    QCoro::Task<> opening = openPicked(std::move(pick));
    co_await std::move(opening);
    // What was picked is what the person means to write in.
    if (alive && m_state->isLive() && m_lastOpened && m_screen.focusComposer)
        m_screen.focusComposer(*m_lastOpened);
}

// One try block spans the whole run from loading the users to opening the channel, so a failure at
// these steps ends as a notice, provided the shell is still mounted. The dialog gets its
// candidates and the outside offer up front, which is why both are fetched before it is shown.
QCoro::Task<> ShellNavigation::createChannel()
{
    if (!m_screen.askNewChannel || !m_state->isMounted())
        co_return;
    const RuvoApiPtr api = m_state->api();
    const Guard mounted = Guard(this).also([this] { return m_state->isMounted(); });
    try {
        QCoro::Task<QList<User>> loading = api->users();
        const QList<User> users = co_await std::move(loading);
        if (!mounted)
            co_return;
        NewChannelAsk ask;
        ask.candidates = dialogCandidates(users, api->meId().value_or(QString()));
        if (SharedChannelsStorePtr store = sharedChannelsFor(api.get())) {
            // A failed load only means the outside row is not offered.
            if (SharedTask<bool> pending = store->ready(); pending.isValid()) {
                try {
                    auto awaiter = pending.operator co_await();
                    co_await awaiter;
                } catch (...) {
                }
            }
            // Read after the wait, so the answer reflects what the load left behind. Without a
            // store the offer stays false.
            ask.offerOutside = store->enabled() && store->allowed();
        }
        if (!mounted)
            co_return;
        QCoro::Task<std::optional<NewChannelForm::Result>> asking = m_screen.askNewChannel(std::move(ask));
        const std::optional<NewChannelForm::Result> result = co_await std::move(asking);
        if (!result || !mounted)
            co_return;
        QCoro::Task<Channel> creating = api->createChannel(result->name, result->isPrivate, result->memberIds);
        const Channel channel = co_await std::move(creating);
        if (!mounted)
            co_return;
        // Refreshing first gives the state the chance to list the new channel itself;
        // openConversation adds it if it is still absent.
        QCoro::Task<> refreshing = m_state->refresh(false);
        co_await std::move(refreshing);
        if (!mounted)
            co_return;
        QCoro::Task<> opening = openConversation(channel);
        co_await std::move(opening);
        if (mounted && result->outside && m_screen.openPeopleOutside)
            m_screen.openPeopleOutside(channel);
    } catch (...) {
        if (mounted)
            m_state->notice(failureText(std::current_exception()));
    }
}

// Follows the same course as createChannel, but a failure goes to the snack bar instead of a
// notice, and shows nothing when that hook is not set.
QCoro::Task<> ShellNavigation::startDM()
{
    if (!m_screen.askDirectMessage || !m_state->isMounted())
        co_return;
    const RuvoApiPtr api = m_state->api();
    const Guard mounted = Guard(this).also([this] { return m_state->isMounted(); });
    try {
        QCoro::Task<QList<User>> loading = api->users();
        const QList<User> users = co_await std::move(loading);
        if (!mounted)
            co_return;
        QCoro::Task<std::optional<User>> asking =
            m_screen.askDirectMessage(dialogCandidates(users, api->meId().value_or(QString())));
        const std::optional<User> person = co_await std::move(asking);
        if (!person || !mounted)
            co_return;
        QCoro::Task<Channel> opening = api->openDM(person->username());
        const Channel dm = co_await std::move(opening);
        if (!mounted)
            co_return;
        QCoro::Task<> refreshing = m_state->refresh(false);
        co_await std::move(refreshing);
        if (!mounted)
            co_return;
        QCoro::Task<> showing = openConversation(dm);
        co_await std::move(showing);
    } catch (...) {
        if (mounted && m_screen.snack)
            m_screen.snack(failureText(std::current_exception()));
    }
}

void ShellNavigation::openHome() { m_state->shell()->openPane(ShellPane::inbox); }
// The screen is asked first. If it shows the page, the controller is not touched; if the hook is
// unset or answers false, the pane opens in the shell.
void ShellNavigation::openPeople()
{
    if (!m_screen.showPanePage || !m_screen.showPanePage(ShellPane::people))
        m_state->shell()->openPane(ShellPane::people);
}

void ShellNavigation::openSaved()
{
    if (!m_screen.showPanePage || !m_screen.showPanePage(ShellPane::saved))
        m_state->shell()->openPane(ShellPane::saved);
}
void ShellNavigation::openCalendar() { m_state->shell()->openPane(ShellPane::calendar); }

} // namespace ruvo
