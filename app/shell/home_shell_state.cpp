/*
 * Runs the state of a signed-in workspace window: channels, presence, drafts, outbox, calls, quiet
 * hours and the conversation shown on landing. Account events, timers and lifecycle changes lead
 * to refresh() or to small handlers; these change the members first, copy them into the snapshot
 * with syncSnapshot(), and then announce the kinds of change with tell(). start() makes the helper
 * objects and has to run before events arrive; dispose() takes them down again. Coroutines take a
 * Guard before they wait and test it afterwards, because the window may have gone meanwhile.
 * logout(), finishCutShortSignOut() and reauthenticate() share m_leaving, so one way of leaving at
 * a time is under way.
 */
#include "shell/home_shell_state.h"

#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "calls/call_session.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "inbox/needs_you_store.h"
#include "meetings/meeting_store.h"
#include "notify/ruvo_notify_native.h"
#include "platform/platform_settings.h"
#include "platform/secure_storage.h"
#include "shell/account_socket.h"
#include "session/session_store.h"
#include "shell/shell_alerts.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/shell_quiet_hours.h"

#include <algorithm>

namespace ruvo {

namespace {

// Turns a call whose answer is of no interest into one that yields true, the shape
// withTimeout<bool> takes. An exception of the task passes through to the caller.
QCoro::Task<bool> completed(QCoro::Task<json::Object> task)
{
    co_await std::move(task);
    co_return true;
}

// The store is shared and the state is held by value, so both live in the coroutine itself: a save
// that was detached can end after the shell state that started it is gone.
QCoro::Task<> saveLandingTo(std::shared_ptr<LandingStore> store, LandingState state)
{
    auto saveTask = store->save(std::move(state));
    co_await std::move(saveTask);
}

// True means that the task ended without throwing. That lets discardAndSignOut() tell a finished
// server sign-out from one that ran out of time, which yields no value at all.
QCoro::Task<bool> completedVoid(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace

// With 3 queued messages the text speaks of "3 unsent outbox messages". logout() uses it only when
// the outbox could be read; otherwise the count would mean nothing and another text is shown.
QString HomeShellState::signOutText(qsizetype queued)
{
    return QStringLiteral(
               "Signing out removes your saved drafts and %1 unsent outbox messages from this device. A send "
               "already in progress may still arrive.")
        .arg(queued);
}

// Only the change listener and the account connection are made here; drafts, outbox, shell and
// calls wait for start(). The socket hooks reach m_outbox, so the connection must not be opened
// before start() has made it. When a change is delivered with something in m_pending, that is
// moved to m_delivering and m_pending is emptied, so changes noted later belong to the next
// delivery. With nothing pending, listeners are told that all kinds changed.
HomeShellState::HomeShellState(RuvoApiPtr api, bool newlyJoined, HomeShellContext context, Hooks hooks, QObject *parent)
    : ChangeNotifier(parent), m_api(std::move(api)), m_newlyJoined(newlyJoined), m_context(context),
      m_hooks(std::move(hooks)), m_workspaceRevision(new Notifier<qint64>(0, this))
{
    // Connected first, so it runs before every listener of a delivery: they read what it carries.
    connect(this, &ChangeNotifier::changed, this,
            [this] { m_delivering = m_pending.toInt() ? std::exchange(m_pending, {}) : kAllShellChanges; });
    AccountSocket::Hooks socket;
    socket.wanted = [this] { return isLive(); };
    socket.opened = [this] { onAccountConnected(); };
    socket.failed = [this] { m_outbox->connectionChanged(false); };
    socket.event = [this](const json::Object &event) { onAccountEvent(event); };
    socket.status = [this](const QString &status) { onSocketStatus(status); };
    m_account = new AccountSocket(m_api, *m_context.services.timers, std::move(socket), this);
}

// May follow an explicit dispose(): a second call, or one without a start(), returns at once.
HomeShellState::~HomeShellState() { dispose(); }

// Takes an optional id so that the shell's current conversation can be passed as it is; no id
// gives no channel. The result is a copy and stays valid when m_channels is replaced.
std::optional<Channel> HomeShellState::channelById(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Channel &c : m_channels)
        if (c.id() == *id)
            return c;
    return std::nullopt;
}

// ---- creation and disposal ----

void HomeShellState::start()
{
    // A second run would put new drafts, outbox and timers over the first ones. dispose() tests
    // the same flag, because it uses members that are made only below.
    if (m_started)
        return;
    m_started = true;
    const Services &services = m_context.services;
    if (services.settings)
        m_lifecycle = connect(services.settings, &platform::PlatformSettings::lifecycleChanged, this,
                              [this](platform::LifecycleState state) { onLifecycle(state); });
    // A plain pointer: the callback is cleared at disposal.
    m_api->setOnSessionRejected([this] { ruvo::detach(reauthenticate()); });

    // Drafts, outbox, snapshot and shell are made without a parent, so dispose() has to release
    // them with deleteLater().
    m_drafts = new ConversationDrafts(*m_api, services);
    m_outbox = new MessageOutbox(*m_api, services);
    // A sign-out of this session cut short, found at the start or once another window lets go: the
    // person chose to discard and sign out, so it is finished without asking again. From the event
    // loop: the open that found it is still under way.
    for (LeasedDocument *document : {static_cast<LeasedDocument *>(m_drafts), static_cast<LeasedDocument *>(m_outbox)})
        connect(
            document, &LeasedDocument::cutShortSignOutFound, this, [this] { ruvo::detach(finishCutShortSignOut()); },
            Qt::QueuedConnection);
    ruvo::detach(restoreDrafts());
    ruvo::detach(m_outbox->takeOver());
    // Takes the outbox, so it has to be made after it.
    m_snapshot = new WorkspaceSnapshot(m_api->me(), m_outbox);
    m_shell = new ShellController();
    m_shellListener = m_shell->listen(this, [this] { onShellChanged(); });
    // Without both services m_landing stays null. restoreLanding() then returns at once and
    // m_landingRestored stays false, which also keeps saveLanding() and showLandingConversation()
    // from doing anything.
    if (services.secureStorage && services.timers)
        m_landing = std::make_shared<LandingStore>(*services.secureStorage, *services.timers);
    if (m_context.needsYou)
        m_needsYou = m_context.needsYou->needsYouStoreFor(m_api.get());
    m_calls = new ShellCalls(*this);
    m_alerts = new ShellAlerts(*this);
    m_quiet = new ShellQuietHours(*this);
    // The snapshot is renewed before the change is told, so listeners that read call states from
    // it find the new ones.
    connect(m_calls, &ShellCalls::statesChanged, this, [this] {
        syncSnapshot();
        tell(ShellChange::calls);
    });
    // The handlers further down only emit these signals. Until this point nobody receives them, so
    // the connections must stand before the first refresh and before the account connection is
    // opened.
    connect(this, &HomeShellState::callReceived, m_calls,
            [this](const json::Object &call) { m_calls->receiveCall(call); });
    connect(this, &HomeShellState::callSyncWanted, m_calls, [this] { ruvo::detach(m_calls->syncCalls()); });
    connect(this, &HomeShellState::desktopMessage, m_alerts,
            [this](const json::Object &event) { m_alerts->showDesktopMessage(event); });
    m_alerts->installHandlers();
    // Needs m_needsYou from above: while that was null, a clear desk could not subscribe to
    // anything.
    syncNeedsYouSubscription();
    ruvo::detach(restoreLanding());

    ruvo::detach(refreshQuietHours());
    ruvo::detach(m_alerts->configurePush());
    m_quietHoursTimer =
        services.timers->startPeriodic(kQuietHoursPeriod, [this] { ruvo::detach(refreshQuietHours()); });
    // Not quiet: this first run ends m_loading, either with the channels or with m_loadError.
    ruvo::detach(refresh());
    ruvo::detach(connectAccount());

    if (m_context.meetings) {
        m_meetings = m_context.meetings->meetingsFor(m_api.get());
        if (m_meetings) {
            // The store may report many kinds of change. Only a flip of enabled() against the last
            // value seen is passed on, so the window is not told about each meeting.
            m_meetingsListener = m_meetings->listen(this, [this] {
                if (!m_meetings || !isMounted() || m_meetings->enabled() == m_meetingsEnabled)
                    return;
                m_meetingsEnabled = m_meetings->enabled();
                tell(ShellChange::meetings);
            });
            // Taken before the store starts, so a flip during its start counts as a change.
            m_meetingsEnabled = m_meetings->enabled();
            // A plain pointer: the callback is cleared at disposal.
            m_meetings->setReminderCallback(
                [this](const MeetingPtr &meeting) { m_quiet->meetingBackgroundAlert(meeting); });
            ruvo::detach(m_meetings->start());
        }
    }
    if (m_api->recoveryCodeUsed())
        m_api->setRecoveryCodeUsed(false);

    // Runs whether or not the account connection is open, so channels, presence and calls are
    // renewed even when no events come in. The refresh is quiet, so a failed pulse shows no error.
    m_pulseTimer = services.timers->startPeriodic(kPulsePeriod, [this] {
        ruvo::detach(refresh(true));
        syncCalls();
    });
    m_quiet->syncAppBadge();
}

void HomeShellState::dispose()
{
    if (!m_started || m_disposed)
        return;
    // Set before anything is taken down, so a call that comes back here during the teardown
    // returns at once. The callbacks given to m_api and m_meetings hold a plain pointer to this
    // object, and both may outlive it; that is why they are cleared early.
    m_disposed = true;
    QObject::disconnect(m_lifecycle);
    m_api->setOnSessionRejected(nullptr);
    m_meetingsListener.reset();
    if (m_meetings)
        m_meetings->setReminderCallback(nullptr);
    if (m_needsYouSubscribed)
        m_needsYouListener.reset();
    endLandingCorrection();
    m_pulseTimer.cancel();
    m_activityDebounce.cancel();
    // A connection still being made is closed when it arrives.
    m_account->dropAttempt();
    m_account->close();
    m_quietHoursTimer.cancel();
    m_alerts->dispose();
    m_quiet->clearBadge();
    m_quiet->dispose();
    m_calls->dispose();
    // Tasks of the outbox and drafts may still be waiting: they end through their own guards.
    m_outbox->dispose();
    m_outbox->deleteLater();
    m_drafts->dispose();
    m_drafts->deleteLater();
    // The call is disposed, not ended: end() is a task and nothing here can wait for it. The
    // sign-out paths await endActiveCall() beforehand.
    if (m_activeCall) {
        m_activeCall->dispose();
        m_activeCall.reset();
    }
    // The listener goes before the shell it listens to is released.
    m_shellListener.reset();
    m_shell->deleteLater();
    m_snapshot->deleteLater();
}

// ---- the account connection ----

bool HomeShellState::hasSocket() const { return m_account->hasSocket(); }

bool HomeShellState::isReconnectScheduled() const { return m_account->isReconnectScheduled(); }

QCoro::Task<> HomeShellState::connectAccount() { return m_account->open(); }

// m_connected is set first, because syncSnapshot() copies it. Unlike an "online" status in
// onSocketStatus(), this neither raises the workspace revision nor refreshes the channels.
void HomeShellState::onAccountConnected()
{
    m_connected = true;
    m_outbox->connectionChanged(true);
    syncSnapshot();
    ruvo::detach(refreshQuietHours());
    syncCalls();
    tell(ShellChange::session);
}

void HomeShellState::onSocketStatus(const QString &status)
{
    if (!isMounted())
        return;
    // Each status other than "online" counts as offline, an unknown one too.
    const bool online = status == QLatin1String("online");
    m_connected = online;
    m_outbox->connectionChanged(online);
    syncSnapshot();
    // Events that would have told of changes may have been missed while offline, so the channels,
    // calls and quiet hours are asked for again and the raised revision tells listeners that their
    // workspace data may be old.
    if (online) {
        m_workspaceRevision->set(m_workspaceRevision->value() + 1);
        ruvo::detach(refreshQuietHours());
        syncCalls();
        ruvo::detach(refresh(true));
    }
    tell(ShellChange::session);
}

void HomeShellState::onAccountEvent(const json::Object &event)
{
    // Events are dropped once the window is no longer live, so they cannot start new requests in
    // the middle of a sign-out. Unknown types, absent fields and fields of the wrong kind are
    // ignored: each value is tested for its kind before it is read.
    if (!isLive())
        return;
    const json::Value *typeValue = json::find(event, "type");
    if (!typeValue || !typeValue->is_string())
        return;
    const QString type = json::str(typeValue->get_string());
    // No value stands for both an absent key and one that does not hold a string, so callers need
    // a single test.
    const auto text = [&event](std::string_view key) -> std::optional<QString> {
        const json::Value *v = json::find(event, key);
        if (!v || !v->is_string())
            return std::nullopt;
        return json::str(v->get_string());
    };
    if (type == QLatin1String("message_notification")) {
        // The alert goes out at once, while the refresh waits for a pause in the reports.
        conversationActivity();
        emit desktopMessage(event);
    } else if (type == QLatin1String("channel_deleted")) {
        // The event names the channel, so it is taken out at once without waiting for a new list
        // from the server.
        if (const auto id = text("channel_id"))
            removeChannel(*id);
    } else if (type == QLatin1String("workspace_changed")) {
        // Here the revision is raised as well, so listeners of m_workspaceRevision reload too;
        // changed externals below only need the channel list again.
        m_workspaceRevision->set(m_workspaceRevision->value() + 1);
        ruvo::detach(refresh(true));
    } else if (type == QLatin1String("channel_externals_changed")) {
        ruvo::detach(refresh(true));
    } else if (type == QLatin1String("guest_link_updated")) {
        const json::Value *link = json::find(event, "link");
        if (!link || !link->is_object())
            return;
        const json::Value *channel = json::find(link->get_object(), "channel_id");
        if (!channel || !channel->is_string())
            return;
        const QString id = json::str(channel->get_string());
        // A link for a channel not yet listed: the user may just have been given it.
        if (!m_deletedChannelIds.contains(id) && !channelById(id))
            ruvo::detach(refresh(true));
    } else if (type == QLatin1String("notification_preferences")) {
        ruvo::detach(refreshQuietHours());
    } else if (type == QLatin1String("presence")) {
        const auto user = text("user_id");
        const json::Value *online = json::find(event, "online");
        // Both parts are needed: a presence event without a true or false answer must not be taken
        // for offline.
        if (user && online && online->is_bool())
            onPresence(*user, online->get_bool());
    } else if (type == QLatin1String("call")) {
        const json::Value *call = json::find(event, "call");
        if (call && call->is_object())
            emit callReceived(json::Object(call->get_object()));
    }
}

void HomeShellState::onPresence(const QString &userId, bool online)
{
    if (!isMounted())
        return;
    // Remembered before the set changes, so that a repeated report can be told from a flip. A
    // second "online" for a user already in m_online leaves the set as it is and announces
    // nothing.
    const bool was = m_online.contains(userId);
    if (online)
        m_online.insert(userId);
    else
        m_online.remove(userId);
    syncSnapshot();
    if (was != online)
        tell(ShellChange::presence);
}

// ---- refresh ----

QCoro::Task<> HomeShellState::refresh(bool quiet)
{
    // Channels and presence are taken over together or not at all: when either request fails, the
    // old lists stay. A quiet run never ends m_loading and never shows an error, but its success
    // clears an error left by an earlier run.
    if (!isMounted())
        co_return;
    const RuvoApiPtr api = m_api;
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    // Runs beside this refresh and swallows its own failures, so missing profiles do not hold up
    // the channel list.
    ruvo::detach(refreshProfiles());
    // Remembered to judge a 401 later: it only counts against the session that sent the request.
    const std::optional<QString> token = api->token();
    const std::optional<QString> user = api->meId();

    // Both requests are under way before the first wait, so they run side by side. settle() hands
    // a failure back as a value, which is why the second answer is still awaited when the first
    // one failed.
    QCoro::Task<Settled<QList<Channel>>> channelsTask = settle(api->channels());
    QCoro::Task<Settled<QSet<QString>>> presenceTask = settle(api->presence());
    const Settled<QList<Channel>> channels = co_await std::move(channelsTask);
    const Settled<QSet<QString>> presence = co_await std::move(presenceTask);
    // When both fail, the error of the channel request is the one that decides what happens next.
    std::exception_ptr error = channels.error ? channels.error : presence.error;
    if (!error) {
        if (!mounted)
            co_return;
        ShellChanges changes = ShellChange::channels;
        m_channels.clear();
        // An answer that was put together before a deletion may still list the channel, so ids
        // known to be deleted are left out here.
        for (const Channel &c : *channels.value)
            if (!m_deletedChannelIds.contains(c.id()))
                m_channels.append(c);
        // Has to follow the filling of the list, as it compares the unlisted channels with what
        // the server now lists.
        keepUnlisted();
        if (m_online != *presence.value)
            changes |= ShellChange::presence;
        m_online = *presence.value;
        // Example: a loud refresh failed, so m_loading is false and m_loadError is set. The next
        // quiet pulse succeeds: the error alone makes this a loading change, m_loading is left as
        // it is, and the error is cleared below. Tested before both members change.
        if ((!quiet && m_loading) || m_loadError)
            changes |= ShellChange::loading;
        if (!quiet)
            m_loading = false;
        m_loadError.reset();
        m_lastRefreshedAt = m_context.services.clock->now();
        // The open conversation may have vanished from the new list. It has to be closed before
        // the next step, because showLandingConversation() does nothing while a conversation is
        // open.
        if (const auto open = m_shell->conversationId(); open && !channelById(open))
            m_shell->removeConversation(*open);
        showLandingConversation();
        // Before tell(), so that listeners reading the snapshot find the lists that the change
        // speaks of.
        syncSnapshot();
        tell(changes);
        co_return;
    }

    bool unauthorized = false;
    // The exception is thrown again only to learn its type: just an ApiException carries a status,
    // and all other failures count as not unauthorized.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        unauthorized = e.status() == 401;
    } catch (...) {
    }
    if (unauthorized && mounted && isLive()) {
        if (api->rotatingSession()) {
            // Decided once the rotation ends: the refresh runs again with whatever session it leaves.
            QCoro::Task<bool> ended = awaitSignal(api.get(), &RuvoApi::sessionRotationsEnded);
            const bool fired = co_await std::move(ended);
            if (fired && mounted && isLive())
                ruvo::detach(refresh(quiet));
            co_return;
        }
        // A 401 for the token still in use ends the session. If the request went out with token A
        // and the api holds token B by now, the answer says nothing about B, so the refresh is
        // repeated, provided someone is still signed in.
        if (api->token() == token && api->meId() == user) {
            auto reauthenticateTask = reauthenticate();
            co_await std::move(reauthenticateTask);
            co_return;
        }
        // The session changed while the request ran: ask again with the new one.
        if (api->me())
            ruvo::detach(refresh(quiet));
        co_return;
    }
    // Only a loud refresh reports its failure. After a quiet one the previous channels and
    // presence simply stay in view.
    if (mounted && !quiet) {
        m_loading = false;
        m_loadError = failureMessageOf(error, FailureReach::any).value_or(QStringLiteral("Something went wrong."));
        tell(ShellChange::loading);
    }
}

QCoro::Task<> HomeShellState::refreshProfiles()
{
    const RuvoApiPtr api = m_api;
    const std::optional<QString> user = api->meId();
    // The answer belongs to the user who asked. If another one is signed in by the time it
    // arrives, these profiles must not reach the snapshot.
    const Guard current = Guard(this).also([this, api, user] { return isLive() && api->meId() == user; });
    try {
        QCoro::Task<QList<User>> loading = api->users();
        const QList<User> users = co_await std::move(loading);
        if (!current)
            co_return;
        api->rememberProfileUsers(users);
        UsersById byId;
        for (const User &u : users)
            byId.insert(u.id(), u);
        // Only the users are filled in; channels, presence and the rest are the business of
        // syncSnapshot().
        m_snapshot->update({.usersById = std::move(byId)});
    } catch (...) {
    }
}

// Copies the members as they are now, so they have to be changed before this call and announced
// with tell() after it. The badge is brought up to date in the same step.
void HomeShellState::syncSnapshot()
{
    if (!isMounted())
        return;
    WorkspaceSnapshot::Update update;
    update.channels = m_channels;
    update.online = m_online;
    // The snapshot exists before m_calls and m_quiet do during start(), hence the tests here and
    // below.
    if (m_calls)
        update.callStates = m_calls->states();
    update.outbox = m_outbox;
    update.me = m_api->me();
    update.connected = m_connected;
    update.lastRefreshedAt = m_lastRefreshedAt;
    m_snapshot->update(std::move(update));
    if (m_quiet)
        m_quiet->syncAppBadge();
}

// Only asks: the signal is connected in start() to m_calls, which does the work.
void HomeShellState::syncCalls()
{
    if (isMounted())
        emit callSyncWanted();
}

void HomeShellState::removeChannel(const QString &id)
{
    if (!isLive() || m_deletedChannelIds.contains(id))
        return;
    // The id is kept from here on, so a refresh whose answer was already on its way cannot bring
    // the channel back, and a repeated event for it ends at the test above.
    m_deletedChannelIds.insert(id);
    // Removed from both lists, or keepUnlisted() would have to sort it out at the next refresh.
    m_unlisted.erase(
        std::remove_if(m_unlisted.begin(), m_unlisted.end(), [&](const Channel &c) { return c.id() == id; }),
        m_unlisted.end());
    m_channels.erase(
        std::remove_if(m_channels.begin(), m_channels.end(), [&](const Channel &c) { return c.id() == id; }),
        m_channels.end());
    m_shell->removeConversation(id);
    // Runs after the channel has left the lists and the shell, so the deleted one cannot be picked
    // again in its place.
    showLandingConversation();
    syncSnapshot();
    // A call in the deleted channel has nowhere to go on and is ended without holding up the rest.
    if (m_activeCall && m_activeCall->channel().id() == id)
        ruvo::detach(m_activeCall->end());
    m_workspaceRevision->set(m_workspaceRevision->value() + 1);
    tell(ShellChange::channels);
}

void HomeShellState::addUnlistedChannel(const Channel &channel)
{
    if (!isMounted() || m_deletedChannelIds.contains(channel.id()) || channelById(channel.id()))
        return;
    // Kept twice on purpose: m_channels shows it now, and m_unlisted lets keepUnlisted() put it
    // back when the next refresh replaces m_channels with a server list that lacks it.
    m_unlisted.append(channel);
    m_channels.append(channel);
    syncSnapshot();
    tell(ShellChange::channels);
}

// Expects m_channels to hold just the server's list. With A and B listed and B and C unlisted, B
// leaves m_unlisted because the server knows it now, and the channels become A, B, C. Run on a
// list that already had C added, it would forget C, and the next refresh would lose it.
void HomeShellState::keepUnlisted()
{
    QSet<QString> listed;
    for (const Channel &c : m_channels)
        listed.insert(c.id());
    m_unlisted.erase(std::remove_if(m_unlisted.begin(), m_unlisted.end(),
                                    [&](const Channel &c) {
                                        return listed.contains(c.id()) || m_deletedChannelIds.contains(c.id());
                                    }),
                     m_unlisted.end());
    m_channels.append(m_unlisted);
}

void HomeShellState::conversationActivity()
{
    if (!isMounted())
        return;
    // A burst (a flood brings two reports a message) moves the due time on; the one timer
    // waits out the rest when it fires early, instead of a new timer for every report.
    m_activityDueUs = m_context.services.clock->nowUs() + std::chrono::microseconds(kActivityDelay).count();
    if (!m_activityDebounce.isActive())
        armActivity(kActivityDelay);
}

// Taking a delay of 300 ms and reports at 0 and 200 ms, the due time moves to 500 ms. The timer
// fires at 300, finds 200 ms left, arms itself for those, and refreshes at 500. Reports that keep
// coming within the delay keep moving the refresh on.
void HomeShellState::armActivity(Millis delay)
{
    m_activityDebounce = m_context.services.timers->start(delay, [this] {
        const qint64 leftUs = m_activityDueUs - m_context.services.clock->nowUs();
        if (leftUs > 0) {
            // Rounded up to whole milliseconds: 1 µs left gives 1 ms and 1001 µs give 2. Rounded
            // down, the last fraction would arm timers of 0 ms over and over until the due time
            // had passed.
            armActivity(Millis((leftUs + 999) / 1000));
            return;
        }
        if (isLive())
            ruvo::detach(refresh(true));
    });
}

QCoro::Task<> HomeShellState::refreshQuietHours()
{
    if (m_leaving || !isMounted())
        co_return;
    // One request at a time. Callers that come in meanwhile only leave a mark, so ten of them lead
    // to one further request, which starts after this answer and therefore sees what they wanted
    // seen.
    if (m_quietHoursLoading) {
        m_quietHoursAgain = true;
        co_return;
    }
    const RuvoApiPtr api = m_api;
    // Guards the object's life only, not whether it is still live: m_quietHoursLoading must be
    // cleared even when a sign-out began meanwhile, or after a sign-out that failed no request
    // would ever be made again.
    const Guard alive(this);
    m_quietHoursLoading = true;
    const std::optional<QString> user = api->meId();
    try {
        QCoro::Task<json::Object> loading = api->notificationPreferences();
        const json::Object answer = co_await std::move(loading);
        if (!alive)
            co_return;
        // Preferences of a user who is no longer the signed-in one are dropped.
        if (isLive() && api->meId() == user)
            m_quietHours = QuietHoursPreferences::fromJson(answer);
    } catch (...) {
        // The previous preferences stay; quiet hours still count as loaded.
        if (!alive)
            co_return;
    }
    m_quietHoursLoading = false;
    if (isLive() && api->meId() == user) {
        m_quietHoursReady = true;
        m_quiet->applyQuietState();
        // The mark is cleared as it is read, so the repeated run does not ask for yet another one.
        if (std::exchange(m_quietHoursAgain, false))
            ruvo::detach(refreshQuietHours());
    }
    tell(ShellChange::quietHours);
}

void HomeShellState::notice(const QString &text)
{
    if (isLive() && m_hooks.showNotice)
        m_hooks.showNotice(text);
}

// ---- drafts, needs-you, navigation, lifecycle ----

QCoro::Task<> HomeShellState::restoreDrafts()
{
    // Each step is awaited in turn and the guard is tested in between, because m_drafts and
    // m_outbox are released by dispose().
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    auto takeOverTask = quietly(m_drafts->takeOver());
    co_await std::move(takeOverTask);
    if (!mounted)
        co_return;
    // The outbox's first open too: it tells whether a sign-out of this very session was cut short.
    auto openingOutbox = quietly(m_outbox->open());
    co_await std::move(openingOutbox);
    if (!mounted)
        co_return;
    // A sign-out of this session cut short is being finished: the workspace is not shown meanwhile.
    if (m_outbox->isMarkedDiscarded() || m_drafts->isMarkedDiscarded())
        co_return;
    // Stays false when a cut-short sign-out was found above; finishCutShortSignOut() then sets it
    // if that sign-out does not succeed.
    m_draftsReady = true;
    tell(ShellChange::session);
}

void HomeShellState::setClearDesk(bool clearDesk)
{
    if (m_clearDesk == clearDesk)
        return;
    // Stored even when the window is not mounted; only the subscription and the announcement
    // depend on that.
    m_clearDesk = clearDesk;
    if (isMounted()) {
        syncNeedsYouSubscription();
        tell(ShellChange::layout);
    }
}

// Keeps the subscription in step with one rule: it exists exactly while the desk is clear and
// there is a needs-you store. Calls that change nothing return early, so it may be called at will.
void HomeShellState::syncNeedsYouSubscription()
{
    const bool wanted = m_clearDesk && m_needsYou;
    if (wanted == m_needsYouSubscribed)
        return;
    m_needsYouSubscribed = wanted;
    if (wanted) {
        // Taken before listening starts, so the first report is compared with the counts of now
        // and not with the off state.
        m_inboxSignal =
            InboxSignal::of(m_needsYou->slot(), m_needsYou->counts().newCount, m_needsYou->counts().waitingCount);
        m_needsYouListener = m_needsYou->listen(this, [this] { onNeedsYouChanged(); });
    } else {
        m_inboxSignal = InboxSignal::off;
        m_needsYouListener.reset();
    }
    tell(ShellChange::inbox);
}

// Tells whether the inbox can still change what was picked on landing. Unknown availability is not
// settled, off is settled, and on is settled only once a snapshot is there. Without a store the
// answer is false.
bool HomeShellState::needsYouSettled() const
{
    return m_needsYou && m_needsYou->availability() != NeedsYouAvailability::unknown
           && (m_needsYou->availability() == NeedsYouAvailability::off || m_needsYou->snapshot());
}

void HomeShellState::onNeedsYouChanged()
{
    if (!isLive() || !m_needsYouSubscribed || !m_clearDesk)
        return;
    const bool ready = m_needsYou->availability() == NeedsYouAvailability::on && m_needsYou->snapshot();
    // An inbox item can only be shown while the inbox is ready. If it is not, the conversation
    // stays open and just the item is dropped.
    if (!ready && m_shell->item())
        m_shell->showInConversation(m_shell->conversationId().value_or(QString()), std::nullopt);
    const InboxSignal signal =
        InboxSignal::of(m_needsYou->slot(), m_needsYou->counts().newCount, m_needsYou->counts().waitingCount);
    // The store may report changes that leave slot and counts as they were; those are not
    // announced.
    if (signal != m_inboxSignal) {
        m_inboxSignal = signal;
        tell(ShellChange::inbox);
    }
    if (m_quiet)
        m_quiet->syncAppBadge();
    // The first call opens a conversation if none is open, the second replaces one that was picked
    // before the inbox had arrived. For a given report at most one of them has something to do.
    showLandingConversation();
    correctLandingConversation();
}

void HomeShellState::onShellChanged()
{
    if (!isMounted())
        return;
    // A pending landing correction ends when the person navigates or another conversation is
    // shown. Showing the landing conversation itself leads here too, but its id then equals
    // m_landingCorrectionId, so the correction stays pending.
    if (m_shell->userNavigated() || (m_landingCorrectionId && m_shell->conversationId() != m_landingCorrectionId))
        endLandingCorrection();
    // Compared with the pane of the previous change, so m_lastPane may only be updated afterwards.
    if (m_lastPane == ShellPane::you && m_shell->pane() != ShellPane::you)
        ruvo::detach(refreshQuietHours());
    m_lastPane = m_shell->pane();
    saveLanding();
    tell(ShellChange::navigation);
}

void HomeShellState::onLifecycle(platform::LifecycleState state)
{
    if (!isMounted())
        return;
    // Each state but resumed flushes the drafts, since the app may be ended without coming back to
    // the front. On resuming, what may have grown old is asked for again, but not during a
    // sign-out, which must not be joined by new requests.
    if (state != platform::LifecycleState::resumed) {
        ruvo::detach(m_drafts->flush());
    } else if (!m_leaving) {
        ruvo::detach(refresh(true));
        syncCalls();
        ruvo::detach(resumeOutbox());
        ruvo::detach(m_drafts->takeOver());
        ruvo::detach(refreshQuietHours());
        ruvo::detach(m_alerts->configurePush());
    }
    trackFocus(state);
}

QCoro::Task<> HomeShellState::resumeOutbox()
{
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    MessageOutbox *outbox = m_outbox;
    // The queue may have been in the hands of another window, so it is taken over before anything
    // in it is flushed.
    auto takeOverTask = outbox->takeOver();
    co_await std::move(takeOverTask);
    if (mounted) {
        auto flushTask = outbox->flush();
        co_await std::move(flushTask);
    }
}

void HomeShellState::trackFocus(platform::LifecycleState state)
{
    if (!isLive() || !m_clearDesk)
        return;
    // Only the first loss of focus counts: if the app reports inactive at second 0 and paused at
    // second 5, the time away runs from 0. Resuming takes the start time out, clears it in the
    // stored landing too, and opens the inbox when kAwayUs microseconds or more have passed.
    // Resuming without a recorded loss does nothing.
    const Timestamp now = m_context.services.clock->now();
    if (state == platform::LifecycleState::resumed) {
        if (!m_unfocusedSince)
            return;
        const Timestamp since = *std::exchange(m_unfocusedSince, std::nullopt);
        saveLanding(true);
        if (now.us - since.us >= kAwayUs)
            m_shell->openPane(ShellPane::inbox);
        return;
    }
    if (m_unfocusedSince)
        return;
    m_unfocusedSince = now;
    // Stored as well as kept in memory, so the time is still known if the app is started anew
    // instead of resumed.
    saveLanding(false, now);
}

void HomeShellState::setActiveCall(std::shared_ptr<CallSession> call)
{
    if (!isMounted())
        return;
    // The call held before is only let go, not ended; whoever replaces a running call has to end
    // it first.
    m_activeCall = std::move(call);
    tell(ShellChange::calls);
}

// ---- sign-out and re-authentication ----

void HomeShellState::cancelTimers() { m_account->close(); }

QCoro::Task<> HomeShellState::endActiveCall()
{
    // The local pointer keeps the call alive during the wait, even if dispose() or setActiveCall()
    // lets go of m_activeCall meanwhile.
    if (std::shared_ptr<CallSession> call = m_activeCall) {
        auto endTask = quietly(call->end());
        co_await std::move(endTask);
    }
}

QCoro::Task<> HomeShellState::dismissNativeCalls()
{
    m_quiet->clearBadge();
    auto dismissAllNativeTask = m_calls->dismissAllNative();
    co_await std::move(dismissAllNativeTask);
}

QCoro::Task<> HomeShellState::clearPushAccount()
{
    if (NotifyNative *notify = m_context.notify) {
        auto clearPushAccountTask = quietly(notify->clearPushAccount());
        co_await std::move(clearPushAccountTask);
    }
}

// The flag has to fall first: onNeedsYouChanged() runs only while the window is live, and it
// catches up on inbox changes that were passed over during the attempt.
void HomeShellState::reopenAfterFailedSignOut()
{
    m_leaving = false;
    onNeedsYouChanged();
}

QCoro::Task<> HomeShellState::logout()
{
    if (!isMounted() || m_leaving)
        co_return;
    // Set before the first wait, so a second press, or a rejected session that would start
    // reauthenticate(), finds a sign-out under way and returns.
    m_leaving = true;
    endLandingCorrection();
    const Guard mounted = Guard(this).also([this] { return isMounted(); });

    MessageOutbox *outbox = m_outbox;
    ConversationDrafts *drafts = m_drafts;
    // Taken over before counting, so that the question is about the queue as it is stored,
    // including what another window held until now.
    QCoro::Task<> taking = takeOverQueue();
    co_await std::move(taking);
    if (!mounted)
        co_return;

    const bool outboxRead = outbox->isLoaded();
    // An outbox that could not be read counts as a possible loss, as do notices of the outbox or
    // drafts. With an outbox that was read and is empty, no drafts and no notices, the person is
    // not asked.
    const bool wouldLose =
        !outbox->items().isEmpty() || outbox->notice() || !outboxRead || drafts->hasDrafts() || drafts->notice();
    if (wouldLose) {
        // Without an askSignOut hook the answer stays no, so a sign-out that would lose something
        // is not carried out unasked.
        bool yes = false;
        if (m_hooks.askSignOut) {
            const QString text = outboxRead ? signOutText(outbox->items().size()) : kSignOutUnreadable;
            QCoro::Task<bool> asking = m_hooks.askSignOut(kSignOutTitle, text);
            yes = co_await std::move(asking);
        }
        if (!yes || !mounted) {
            if (mounted) {
                reopenAfterFailedSignOut();
                syncCalls();
            }
            co_return;
        }
    }
    QCoro::Task<bool> signingOut = discardAndSignOut();
    co_await std::move(signingOut);
}

QCoro::Task<> HomeShellState::finishCutShortSignOut()
{
    // Drafts and outbox can both report the same cut-short sign-out; the second report ends here
    // while the first is being dealt with.
    if (!isMounted() || m_leaving)
        co_return;
    m_leaving = true;
    endLandingCorrection();
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    QCoro::Task<> taking = takeOverQueue();
    co_await std::move(taking);
    if (!mounted)
        co_return;
    QCoro::Task<bool> signingOut = discardAndSignOut();
    const bool signedOut = co_await std::move(signingOut);
    // Not signed out after all: the workspace is shown, with what is left.
    if (mounted && !signedOut && !m_draftsReady) {
        m_draftsReady = true;
        tell(ShellChange::session);
    }
}

QCoro::Task<> HomeShellState::takeOverQueue()
{
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    MessageOutbox *outbox = m_outbox;
    ConversationDrafts *drafts = m_drafts;
    // Failures are passed over: a part that cannot be taken over does not stop the sign-out, and
    // logout() looks at isLoaded() afterwards.
    auto takingOutbox = quietly(outbox->takeOver());
    co_await std::move(takingOutbox);
    if (!mounted)
        co_return;
    auto takingDrafts = quietly(drafts->takeOver());
    co_await std::move(takingDrafts);
}

QCoro::Task<bool> HomeShellState::discardAndSignOut()
{
    // Yields true once this device is signed out, and false when the window went early or the
    // erasing failed. The api and services are held as copies because later steps use them without
    // asking whether the window is still there.
    const RuvoApiPtr api = m_api;
    const Services services = m_context.services;
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    MessageOutbox *outbox = m_outbox;
    ConversationDrafts *drafts = m_drafts;

    // The outbox and the drafts are marked discarded first (from then on nothing more is sent),
    // then the stored session goes, then their stored values. Cut short anywhere, the next start
    // either is signed in with everything kept, or finishes this sign-out (the marks name this
    // session), or is signed out, and the marks make the next open erase what is left. What the
    // person discarded is never sent. The token stays in memory for the calls to the server.
    bool forgotten = false;
    // The two flags tell how far the steps got. If marking the drafts throws, both are false and
    // only the marks are taken back. If clearing the drafts throws, forgotten is true and erased
    // false, so the stored session has to be written again as well.
    bool erased = false;
    try {
        auto markingOutbox = outbox->markDiscarded();
        co_await std::move(markingOutbox);
        if (!mounted)
            co_return false;
        auto markingDrafts = drafts->markDiscarded();
        co_await std::move(markingDrafts);
        if (!mounted)
            co_return false;
        const SessionStore sessions(*services.secureStorage);
        auto forgetting = sessions.clear();
        co_await std::move(forgetting);
        forgotten = true;
        if (!mounted)
            co_return false;
        auto erasingDrafts = drafts->clear();
        co_await std::move(erasingDrafts);
        if (!mounted)
            co_return false;
        auto erasingOutbox = outbox->discardAndStop();
        co_await std::move(erasingOutbox);
        erased = true;
    } catch (...) {
    }
    if (!mounted)
        co_return false;
    if (!erased) {
        // The session goes on, and the device keeps it (again) with everything not yet erased.
        if (forgotten && api->token()) {
            // Written before the marks are removed: cut short in between, the next start finds the
            // session with its marks and finishes the sign-out, instead of finding an unmarked
            // queue without its session.
            const SessionStore sessions(*services.secureStorage);
            auto saveTask = quietly(sessions.save(api->origin(), *api->token()));
            co_await std::move(saveTask);
            if (!mounted)
                co_return false;
        }
        auto unmarkingOutbox = quietly(outbox->unmarkDiscarded());
        co_await std::move(unmarkingOutbox);
        if (!mounted)
            co_return false;
        auto unmarkingDrafts = quietly(drafts->unmarkDiscarded());
        co_await std::move(unmarkingDrafts);
        if (!mounted)
            co_return false;
        drafts->resumeAfterFailedSignOut();
        reopenAfterFailedSignOut();
        if (m_hooks.showNotice)
            m_hooks.showNotice(kEraseFailed);
        co_return false;
    }

    // From here on there is no way back: the stored session and values are erased, so none of the
    // later steps can make the sign-out fail.
    auto endActiveCallTask = endActiveCall();
    co_await std::move(endActiveCallTask);
    if (mounted)
        cancelTimers();
    if (mounted) {
        auto dismissNativeCallsTask = dismissNativeCalls();
        co_await std::move(dismissNativeCallsTask);
    }

    // The device leaves the server's push list; a failure or a slow server changes nothing.
    try {
        // Has to come before the server sign-out and before the token is dropped, since the
        // request is made in the name of this session. An empty installation id means there is
        // nothing to unregister.
        const SessionStore sessions(*services.secureStorage);
        auto installationIdTask = sessions.installationId();
        const QString installation = co_await std::move(installationIdTask);
        if (!installation.isEmpty()) {
            QCoro::Task<bool> unregistering = completed(api->unregisterDevice(installation));
            auto bounded2 = withTimeout<bool>(*services.timers, kServerSignOutLimit, std::move(unregistering));
            co_await std::move(bounded2);
        }
    } catch (...) {
    }
    auto clearPushAccountTask = clearPushAccount();
    co_await std::move(clearPushAccountTask);

    // An answer in time gives true, a timeout gives no value and thus false, and an exception
    // leaves it false. Only true leads to the sign-in page without the kUnconfirmed text; the
    // device is signed out in each case.
    bool confirmed = false;
    try {
        QCoro::Task<bool> signingOut = completedVoid(api->logout());
        auto bounded = withTimeout<bool>(*services.timers, kServerSignOutLimit, std::move(signingOut));
        const std::optional<bool> done = co_await std::move(bounded);
        confirmed = done.value_or(false);
    } catch (...) {
    }
    // Dropped only after both server calls, which still needed the token.
    api->setToken(std::nullopt);
    api->setMe(std::nullopt);
    if (mounted && m_hooks.showSignIn)
        m_hooks.showSignIn(confirmed ? std::nullopt : std::optional<QString>(kUnconfirmed));
    co_return true;
}

QCoro::Task<> HomeShellState::reauthenticate()
{
    // Reached from a rejected session and from a 401 in refresh(). Unlike discardAndSignOut() it
    // discards neither drafts nor outbox, and it does not ask the server to sign out, as the
    // server has already refused the session.
    if (!isMounted() || m_leaving)
        co_return;
    m_leaving = true;
    endLandingCorrection();
    const RuvoApiPtr api = m_api;
    const Services services = m_context.services;
    const Guard mounted = Guard(this).also([this] { return isMounted(); });

    auto endActiveCallTask = endActiveCall();
    co_await std::move(endActiveCallTask);
    // Cleared so that further rejected requests do not call back while the session is being
    // closed.
    api->setOnSessionRejected(nullptr);
    if (mounted) {
        // The timer and any connection attempt stop before the token goes, so neither starts a
        // request for a session that has ended.
        m_pulseTimer.cancel();
        m_account->dropAttempt();
        cancelTimers();
        m_connected = false;
        m_outbox->connectionChanged(false);
    }
    if (mounted) {
        ConversationDrafts *drafts = m_drafts;
        // Drafts not yet written are flushed while the session is still known; a failure here does
        // not keep the person from the sign-in page.
        auto flushTask = quietly(drafts->flush());
        co_await std::move(flushTask);
    }
    if (mounted) {
        auto dismissNativeCallsTask = dismissNativeCalls();
        co_await std::move(dismissNativeCallsTask);
    }
    auto clearPushAccountTask = clearPushAccount();
    co_await std::move(clearPushAccountTask);
    // If the stored session cannot be removed, the one in memory is dropped below all the same.
    try {
        const SessionStore sessions(*services.secureStorage);
        auto clearTask = sessions.clear();
        co_await std::move(clearTask);
    } catch (...) {
    }
    api->setToken(std::nullopt);
    api->setMe(std::nullopt);
    if (mounted && m_hooks.showSignIn)
        m_hooks.showSignIn(kSessionEnded);
}

QCoro::Task<> HomeShellState::securitySessionChanged()
{
    if (!isLive())
        co_return;
    const RuvoApiPtr api = m_api;
    // Tested after the save only: whether or not the window still lives, the new token is to be
    // stored.
    const Guard live = Guard(this).also([this] { return isLive(); });
    platform::SecureStorage &storage = *m_context.services.secureStorage;
    // The person asked for the change: a locked keyring may ask to be unlocked, though dismissed
    // before.
    storage.askToUnlockAgain();
    // The failure is kept back instead of thrown, so that the window can first go on with the new
    // token. It is thrown at the very end, so a SessionNotKeptError tells the caller that the
    // change itself worked and only the storing did not.
    std::optional<QString> notKept;
    try {
        const SessionStore sessions(storage);
        auto saveTask = sessions.save(api->origin(), api->token().value_or(QString()));
        co_await std::move(saveTask);
    } catch (const RuvoError &e) {
        notKept = e.message();
    } catch (...) {
        notKept = platform::StorageTexts::couldNotWrite;
    }
    // The old token is gone on the server either way: this window goes on with the new one, and
    // only then hears that the device could not keep it.
    if (live) {
        ++m_sessionGeneration;
        m_alerts->sessionsChanged();
        tell(ShellChange::session);
        // The connection is opened again because the one in place was made with the old token.
        auto connectAccountTask = connectAccount();
        co_await std::move(connectAccountTask);
    }
    if (notKept)
        throw SessionNotKeptError(*notKept);
}

QCoro::Task<> HomeShellState::saveDisplayName(QString name)
{
    const RuvoApiPtr api = m_api;
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    QCoro::Task<User> saving = api->updateProfile(std::move(name));
    // The user as the server returned it goes into the snapshot, not the text that was typed. If
    // the server refuses, the exception reaches the caller and nothing changes here.
    const User me = co_await std::move(saving);
    if (!mounted || !m_snapshot)
        co_return;
    WorkspaceSnapshot::Update update;
    update.me = me;
    m_snapshot->update(std::move(update));
    tell(ShellChange::profile);
}

QCoro::Task<> HomeShellState::changePassword(QString currentPassword, QString newPassword, QString code)
{
    const RuvoApiPtr api = m_api;
    const Guard mounted = Guard(this).also([this] { return isMounted(); });
    QCoro::Task<> changing = api->changePassword(std::move(currentPassword), std::move(newPassword), std::move(code));
    co_await std::move(changing);
    if (!mounted)
        co_return;
    // Only after the server accepted the change: a refusal throws above and leaves the stored
    // session untouched.
    QCoro::Task<> saving = securitySessionChanged();
    co_await std::move(saving);
}

// ---- landing ----

QCoro::Task<> HomeShellState::restoreLanding()
{
    const std::shared_ptr<LandingStore> store = m_landing;
    if (!store)
        co_return;
    const Guard live = Guard(this).also([this] { return isLive(); });
    QCoro::Task<std::optional<LandingState>> loading = store->load();
    std::optional<LandingState> state = co_await std::move(loading);
    if (!live)
        co_return;
    const QString key = landing::accountKey(*m_api);
    const Timestamp now = m_context.services.clock->now();
    // A landing stored by another account must not decide where this one lands, so it is treated
    // as if nothing had been stored.
    if (state && state->account != key)
        state.reset();
    // The conversation and the freshness are read from the stored state before that is overwritten
    // below with today's values.
    m_landingConversationId = state ? state->conversationId : std::nullopt;
    m_landingFresh = landing::fresh(state, key, now);
    // Happens while m_landingRestored is still false, so the navigation it causes does not go
    // through saveLanding() and write a half-restored state.
    if (m_clearDesk)
        m_shell->land(landing::location(state, key, now));
    LandingState base;
    base.account = key;
    m_landingState = (state ? *state : base).copyWith(m_shell->current(), true, std::nullopt, landing::dayKey(now));
    m_landingRestored = true;
    ruvo::detach(saveLandingTo(store, *m_landingState));
    // refresh() may have brought the channels earlier, but its own call did nothing while
    // m_landingRestored was false. Whichever of the two ends last opens the conversation.
    showLandingConversation();
    tell(ShellChange::session);
}

void HomeShellState::saveLanding(bool clearUnfocused, std::optional<Timestamp> unfocusedAt)
{
    // Nothing is written before restoreLanding() is done, or the stored state would be overwritten
    // before it was read. Position is only remembered for a clear desk.
    if (!m_landingRestored || !m_landingState || !isLive() || !m_clearDesk || !m_landing)
        return;
    const LandingState next = m_landingState->copyWith(m_shell->current(), clearUnfocused, m_shell->conversationId(),
                                                       std::nullopt, unfocusedAt);
    if (next.location == m_landingState->location && next.conversationId == m_landingState->conversationId
        && next.unfocusedAt == m_landingState->unfocusedAt)
        return;
    // Updated without waiting for the save, so the next call compares with the newest state and
    // equal states are not written again.
    m_landingState = next;
    ruvo::detach(saveLandingTo(m_landing, next));
}

// Gives the inbox groups that may decide the landing: open ones without their ghosts, then the
// older ones, all sorted together. The list is empty while the inbox is off or has no snapshot.
QList<NeedsYouGroup> HomeShellState::landingItems() const
{
    if (!m_needsYou || m_needsYou->availability() != NeedsYouAvailability::on || !m_needsYou->snapshot())
        return {};
    const NeedsYouView &view = m_needsYou->view();
    QList<NeedsYouGroup> items;
    for (const NeedsYouGroup &g : view.open)
        if (!view.ghosts.contains(g.rowKey()))
            items.append(g);
    items.append(view.older);
    // Longest waiting first.
    std::stable_sort(items.begin(), items.end(), [](const NeedsYouGroup &a, const NeedsYouGroup &b) {
        // Groups waiting since 10, 5 and 5 come out as 5, 5, 10, and the two equal ones are
        // ordered by id, so the pick does not depend on the order the store lists them in.
        if (a.waitingSince != b.waitingSince)
            return a.waitingSince < b.waitingSince;
        return a.id < b.id;
    });
    return items;
}

// Called whenever channels, inbox or stored landing change, and acts only once all it needs is
// there: the stored landing restored, a clear desk, channels listed and no conversation open. It
// therefore never replaces a conversation that is being shown.
void HomeShellState::showLandingConversation()
{
    if (!m_landingRestored || !m_clearDesk || !isMounted() || m_shell->conversationId() || m_channels.isEmpty())
        return;
    const QList<NeedsYouGroup> items = landingItems();
    const std::optional<NeedsYouGroup> group =
        landing::item(m_channels, items, m_landingFresh, m_landingConversationId);
    // The channels in the order of the sorted groups, so the longest waiting is the first
    // candidate.
    QStringList candidates;
    for (const NeedsYouGroup &g : items)
        candidates.append(g.channelId);
    const std::optional<QString> conversation =
        landing::conversation(m_channels, m_landingFresh, candidates, m_landingConversationId);
    if (!conversation)
        return;
    // Only where the inbox still on its way could change the pick.
    if (!m_landed && !m_shell->userNavigated() && !needsYouSettled()
        && (m_landingFresh || !channelById(m_landingConversationId)))
        armLandingCorrection(*conversation);
    // Stays true, so a correction can be pending only for the first landing. It is armed before
    // the conversation is shown, because onShellChanged() compares the two ids.
    m_landed = true;
    std::optional<InboxItemTarget> target;
    // The chosen conversation may differ from the group's channel; then no item is passed, or it
    // would be opened in a conversation it does not belong to.
    if (group && group->channelId == *conversation)
        target = landing::targetOf(*group);
    m_shell->showInConversation(*conversation, target);
}

void HomeShellState::armLandingCorrection(const QString &conversationId)
{
    // Cancels a timer still running for an earlier pick, which would otherwise end this correction
    // too soon.
    endLandingCorrection();
    m_landingCorrectionId = conversationId;
    // After this limit the first pick stands, so an inbox that arrives late does not move the
    // person to another conversation.
    m_landingCorrectionTimer =
        m_context.services.timers->start(kLandingCorrectionLimit, [this] { endLandingCorrection(); });
}

void HomeShellState::endLandingCorrection()
{
    if (!m_landingCorrectionId)
        return;
    m_landingCorrectionTimer.cancel();
    m_landingCorrectionId.reset();
}

// Someone who has begun to act in the landing conversation is not taken elsewhere by an inbox that
// arrives afterwards.
void HomeShellState::userActed() { endLandingCorrection(); }

void HomeShellState::correctLandingConversation()
{
    if (!m_landingCorrectionId)
        return;
    // The pick is only revised while it is still in view and the person has not gone anywhere;
    // otherwise the pending correction is dropped for good.
    if (!isLive() || !m_clearDesk || m_shell->userNavigated() || m_shell->conversationId() != m_landingCorrectionId) {
        endLandingCorrection();
        return;
    }
    // With no inbox to wait for, the first pick is final.
    if (!m_needsYou || m_needsYou->availability() == NeedsYouAvailability::off) {
        endLandingCorrection();
        return;
    }
    if (!m_needsYou->snapshot())
        return; // still on its way
    const std::optional<NeedsYouGroup> group =
        landing::item(m_channels, landingItems(), m_landingFresh, m_landingConversationId);
    // Ended before the conversation is changed, so a landing is corrected at most once. Example:
    // channel A was shown from the stored landing, then the inbox arrives and its pick is in B:
    // the shell moves to B with that item. Without a pick A stays.
    endLandingCorrection();
    if (group)
        m_shell->showInConversation(group->channelId, landing::targetOf(*group));
}

} // namespace ruvo
