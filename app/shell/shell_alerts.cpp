/*
 * Turns message events into system toasts, opens the conversation behind an activated toast, and
 * keeps the host's notification binding and push registration in step with the signed-in account.
 * configurePush binds the account and passes any token it gets through registerPushToken to
 * persistPushToken. refreshNotificationState then combines host status, workspace config and
 * m_pushRegistered into one ready value. Work can resume after the object has gone or the account
 * has changed, which is what the guards tested after awaits are for. Host callbacks enter through
 * installHandlers and stop at dispose.
 */
#include "shell/shell_alerts.h"

#include "base/api_exception.h"
#include "base/guard.h"
#include "notify/ruvo_notify_native.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "session/session_store.h"
#include "shell/home_shell_state.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/shell_quiet_hours.h"

namespace ruvo {

namespace {

// Both bounds are inclusive and missing text fails. With 1 and 128, an empty id and one of 129
// UTF-16 units are both refused.
bool textOfLength(const std::optional<QString> &text, qsizetype min, qsizetype max)
{
    return text && text->size() >= min && text->size() <= max;
}

} // namespace

ShellAlerts::ShellAlerts(HomeShellState &shell)
    : QObject(&shell), m_shell(shell), m_ready(new Notifier<bool>(false, this))
{}

ShellAlerts::~ShellAlerts() { dispose(); }

bool ShellAlerts::live() const { return !m_disposed && m_shell.isLive(); }

QString ShellAlerts::waitingText(const Channel &channel)
{
    // A channel named general gives "waiting in #general"; a direct message names no person.
    const QString place = channel.isDm() ? QStringLiteral("Direct messages") : u'#' + channel.name();
    return QStringLiteral("Your message is waiting in ") + place
           + QStringLiteral(". Answer or dismiss the incoming call to open it.");
}

QString ShellAlerts::setupText(const json::Object &status, bool permission, bool backgroundDelivery)
{
    // Tests run from broad to narrow, so an unsupported host wins over any permission answer. An
    // empty status, as setupNotifications passes without a host or after a failed status read,
    // also ends here.
    if (!json::flag(status, "supported"))
        return QStringLiteral(
            "System notifications are not available here. Incoming calls still appear while Ruvo is open.");
    const bool windows = json::textIf(status, "platform") == QStringLiteral("windows");
    const bool desktop = json::textIf(status, "platform") == QStringLiteral("linux");
    if (permission) {
        if (windows && json::flag(status, "account_linked"))
            return QStringLiteral(
                "Windows call and message alerts are enabled while Ruvo is running and connected. Closing the window "
                "keeps Ruvo in the notification area; choose Quit Ruvo there to stop it. Windows Do not disturb and "
                "sound settings still apply.");
        if (windows)
            return QStringLiteral("Windows notifications are allowed, but this account is not connected yet. Keep "
                                  "Ruvo online and choose Set up notifications again.");
        // On Linux the sentence about closing the window appears only when the host reports a
        // tray, because without one there is no icon to return through.
        if (desktop && json::flag(status, "account_linked"))
            return json::flag(status, "tray_available")
                       ? QStringLiteral(
                           "Desktop call and message alerts are enabled while Ruvo is running and connected. "
                           "Closing the window keeps Ruvo in the tray; choose Quit Ruvo there to stop it. Your "
                           "desktop’s Do not disturb and sound settings still apply.")
                       : QStringLiteral(
                           "Desktop call and message alerts are enabled while Ruvo is running and connected. "
                           "Your desktop’s Do not disturb and sound settings still apply.");
        if (desktop)
            return QStringLiteral("Desktop notifications are allowed, but this account is not connected yet. Keep "
                                  "Ruvo online and choose Set up notifications again.");
        // Reached only when the platform is neither windows nor linux, as both of those have
        // returned above. For them backgroundDelivery has no effect on the text.
        if (backgroundDelivery)
            return QStringLiteral("Notifications and background call delivery are configured for this device.");
        return QStringLiteral("Notifications are enabled while Ruvo is running. Background call delivery is not "
                              "configured yet; keep Ruvo open for incoming calls.");
    }
    if (windows)
        return QStringLiteral(
            "Open Windows Settings → System → Notifications → Ruvo. Turn notifications on, then choose Check again.");
    if (desktop) // the desktop refuses only when no notification service answers
        return QStringLiteral(
            "System notifications are not available here. Incoming calls still appear while Ruvo is open.");
    return QStringLiteral(
        "Notifications are blocked. Enable Ruvo notifications in your browser or Android app settings.");
}

// ---- message toasts ----

void ShellAlerts::showDesktopMessage(const json::Object &event)
{
    // The order of the checks matters: a malformed, foreign or expired event returns before its id
    // is recorded, while an event held back by quiet hours or by an application in front returns
    // after it.
    if (m_disposed)
        return;
    const json::Value *value = event.if_contains("notification");
    if (!value || !value->is_object())
        return;
    const json::Object &notification = value->get_object();
    const std::optional<QString> me = m_shell.api()->meId();
    if (!me || json::textIf(notification, "recipient_id") != *me)
        return;
    const std::optional<QString> sender = json::textIf(notification, "sender_id");
    if (!sender || sender->isEmpty() || *sender == *me)
        return; // a user's own messages never alert
    const std::optional<QString> messageId = json::textIf(notification, "message_id");
    // The channel id is stated twice, in the event and in its notification, and the two must
    // agree. An event without the outer id fails as well, since channelId is known to hold text by
    // then.
    const std::optional<QString> channelId = json::textIf(notification, "channel_id");
    if (!textOfLength(messageId, 1, 128) || !textOfLength(channelId, 1, 128)
        || json::textIf(event, "channel_id") != channelId)
        return;
    const Services &services = m_shell.m_context.services;
    const std::optional<qint64> expiresAt = json::integerOrDecimalText(notification.if_contains("expires_at_ms"));
    // The expiry instant itself counts as expired: with expires_at_ms 5000 and the clock at 5000
    // nothing is shown.
    if (!expiresAt || *expiresAt <= services.clock->now().ms())
        return;

    if (m_alertedSet.contains(*messageId))
        return;
    // The set answers the duplicate check quickly and the list remembers arrival order for
    // eviction; both must hold the same ids.
    m_alertedSet.insert(*messageId);
    m_alerted.append(*messageId);
    // When the 501st id arrives, the oldest is taken from the list and removed from the set in one
    // step, leaving 500 in each. An evicted id would no longer be recognised as a duplicate.
    while (m_alerted.size() > kAlertedKept)
        m_alertedSet.remove(m_alerted.takeFirst());

    // Held back now means never: the id stays handled.
    if (!m_shell.quietHoursReady() || m_shell.quietHours().isQuietAt(services.clock->now()))
        return;
    // Without settings there is no telling whether the application is in front, so that case stays
    // silent too.
    if (!services.settings || services.settings->lifecycle() == platform::LifecycleState::resumed)
        return;
    NotifyNative *notify = m_shell.m_context.notify;
    if (!notify)
        return;
    // Recipient and server travel with the toast because onMessageNotification compares both with
    // the account signed in at the time of activation, which may be a different one.
    json::Object alert;
    alert["recipient_id"] = json::value(*me);
    alert["server_url"] = json::value(m_shell.api()->origin());
    alert["channel_id"] = json::value(*channelId);
    alert["message_id"] = json::value(*messageId);
    alert["expires_at_ms"] = *expiresAt;
    alert["sender_name"] = json::value(json::textIf(notification, "sender_name").value_or(QStringLiteral("Someone")));
    alert["channel_name"] = json::value(json::textIf(notification, "channel_name").value_or(QString()));
    alert["is_dm"] = json::flag(notification, "is_dm");
    ruvo::detach(notify->showMessageAlert(std::move(alert)));
}

QCoro::Task<> ShellAlerts::onMessageNotification(json::Object alert)
{
    const RuvoApiPtr api = m_shell.api();
    const std::optional<QString> me = api->meId();
    if (!live() || !me || json::textIf(alert, "recipient_id") != *me)
        co_return;
    const std::optional<QString> server = json::textIf(alert, "server_url");
    const std::optional<QString> channelId = json::textIf(alert, "channel_id");
    if (!server || !textOfLength(channelId, 1, 128))
        co_return;
    // Both addresses go through the same conversion before they are compared, and one that yields
    // no origin counts as a mismatch. The recipient id alone would not tell two servers apart.
    const std::optional<QString> alertOrigin = NotifyNative::notificationOrigin(*server);
    const std::optional<QString> ownOrigin = NotifyNative::notificationOrigin(api->origin());
    if (!alertOrigin || !ownOrigin || *alertOrigin != *ownOrigin)
        co_return;

    // The user id is fixed before the await, so signing out or switching account while the
    // channels load ends the work silently. The same guard withholds the failure notice in the
    // catch block.
    const Guard current = Guard(this).also([this, api, me] { return live() && api->meId() == me; });
    try {
        QCoro::Task<QList<Channel>> loading = api->channels();
        const QList<Channel> channels = co_await std::move(loading);
        if (!current)
            co_return;
        std::optional<Channel> channel;
        for (const Channel &c : channels) {
            if (c.id() == *channelId) {
                channel = c;
                break;
            }
        }
        if (!channel) {
            m_shell.notice(kConversationGone);
            co_return;
        }
        // An incoming call prompt takes precedence. Going on would run closeOverShell, which
        // closes dialogs too and would take the ringing prompt off the screen.
        if (ShellCalls *calls = m_shell.calls(); calls && calls->incomingDialogCallId()) {
            m_shell.notice(waitingText(*channel));
            co_return;
        }
        // Pages over the shell are closed first, so the conversation does not open behind them.
        if (m_screen.closeOverShell)
            m_screen.closeOverShell();
        if (m_screen.openConversation)
            m_screen.openConversation(*channel);
    } catch (...) {
        if (current)
            m_shell.notice(kCouldNotOpen);
    }
}

// ---- set-up and the host's account ----

QCoro::Task<> ShellAlerts::setupNotifications()
{
    NotifyNative *notify = m_shell.m_context.notify;
    const Guard alive(this);
    bool permission = false;
    json::Object status;
    try {
        // Permission is asked first, then the account is bound, and the status is read last, so
        // that the explanation reflects the binding just made. Without a host, permission stays
        // false and status stays empty.
        if (notify) {
            QCoro::Task<bool> asking = notify->enableNotifications();
            permission = co_await std::move(asking);
        }
        if (!alive)
            co_return;
        auto configurePushTask = configurePush();
        co_await std::move(configurePushTask);
        if (!alive)
            co_return;
        if (notify) {
            QCoro::Task<json::Object> reading = notify->notificationStatus();
            status = co_await std::move(reading);
        }
    } catch (...) {
        // The host's failures read as "not available".
    }
    // Reached after failures as well. If permission was granted but the status read threw, status
    // is still empty and setupText reports that notifications are unavailable.
    if (!alive || !live() || !m_screen.showSetupResult)
        co_return;
    QCoro::Task<> showing = m_screen.showSetupResult(setupText(status, permission, m_backgroundDelivery));
    co_await std::move(showing);
}

QCoro::Task<> ShellAlerts::configurePush()
{
    NotifyNative *notify = m_shell.m_context.notify;
    const RuvoApiPtr api = m_shell.api();
    const std::optional<QString> me = api->meId();
    // Nothing is bound while the shell is leaving, so a sign-out under way does not attach the
    // account to the host again.
    if (!notify || !me || m_shell.isLeaving() || m_disposed)
        co_return;
    const Guard current = Guard(this).also([this, api, me] { return live() && api->meId() == me; });
    try {
        QCoro::Task<std::optional<QString>> binding = notify->setPushAccount(*me, api->origin());
        const std::optional<QString> token = co_await std::move(binding);
        if (!current)
            co_return;
        // Comes after the account binding and only if that succeeded; a failed setPushAccount
        // jumps to the catch block and skips this and the token.
        if (ShellQuietHours *quiet = m_shell.quiet())
            quiet->cacheNotificationQuietHours();
        if (token) {
            auto registerPushTokenTask = registerPushToken(*token);
            co_await std::move(registerPushTokenTask);
            if (!current)
                co_return;
        }
        // persistPushToken refreshes the state itself once it has registered or unregistered. This
        // call covers the remaining cases: no token at all, or a registration that stopped early.
        auto refreshNotificationStateTask = refreshNotificationState();
        co_await std::move(refreshNotificationStateTask);
    } catch (...) {
    }
}

QCoro::Task<> ShellAlerts::refreshNotificationState()
{
    NotifyNative *notify = m_shell.m_context.notify;
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);
    try {
        // Stays empty without a host, which makes the ready test below come out false.
        json::Object status;
        if (notify) {
            QCoro::Task<json::Object> reading = notify->notificationStatus();
            status = co_await std::move(reading);
            if (!alive)
                co_return;
        }
        QCoro::Task<json::Object> configuring = api->config();
        const json::Object config = co_await std::move(configuring);
        if (!alive || !live())
            co_return;
        const std::optional<QString> reason = json::textIf(status, "reason");
        const json::Value *reasonValue = status.if_contains("reason");
        // All conditions must hold together. A status without a reason passes that part, "ready"
        // passes, and any other text or a reason that is not text fails, even with enabled set to
        // true.
        const bool ready = json::flag(status, "enabled") && (!reasonValue || reason == QStringLiteral("ready"))
                           && json::flag(status, "push_configured") && json::flag(config, "push_configured")
                           && m_pushRegistered;
        m_backgroundDelivery = ready;
        m_ready->set(ready);
    } catch (...) {
        // A failed check counts as not ready, so an earlier true value does not outlive the state
        // it described.
        if (alive && m_shell.isMounted()) {
            m_backgroundDelivery = false;
            m_ready->set(false);
        }
    }
}

// ---- push tokens ----

QCoro::Task<> ShellAlerts::registerPushToken(QString token, bool voip)
{
    // Registrations of one kind run one after another, with slot 0 for regular tokens and slot 1
    // for VoIP. The new task is stored before it is awaited, so token B arriving during token A's
    // registration queues behind A and is sent last.
    const SharedTask<bool> previous = m_registrations[voip ? 1 : 0];
    const SharedTask<bool> next(chained(previous, token, voip));
    m_registrations[voip ? 1 : 0] = next;
    co_await next;
}

QCoro::Task<bool> ShellAlerts::chained(SharedTask<bool> previous, QString token, bool voip)
{
    // Only the end of the earlier registration matters here, not its outcome; its failure must not
    // block the tokens queued behind it.
    if (previous.isValid()) {
        try {
            co_await previous;
        } catch (...) {
        }
    }
    const Guard alive(this);
    if (!alive)
        co_return false;
    try {
        auto persistPushTokenTask = persistPushToken(token, voip);
        co_await std::move(persistPushTokenTask);
    } catch (...) {
    }
    // True means this turn in the queue is over, not that the token was registered;
    // m_pushRegistered carries that result.
    co_return true;
}

QCoro::Task<> ShellAlerts::persistPushToken(QString token, bool voip)
{
    NotifyNative *notify = m_shell.m_context.notify;
    // An empty token or a VoIP token ends here, with the registration flags left as they were.
    if (!live() || token.isEmpty() || voip || !notify || !m_shell.m_context.services.secureStorage)
        co_return;
    const RuvoApiPtr api = m_shell.api();
    const std::optional<QString> user = api->meId();
    const qint64 generation = m_shell.sessionGeneration();
    // The session generation is compared besides the user id, because the same user signing in
    // again would pass the id test alone while the work still belongs to the earlier session.
    const Guard current = Guard(this).also([this, api, user, generation] {
        return live() && m_shell.sessionGeneration() == generation && user && api->meId() == user;
    });
    try {
        const SessionStore sessions(*m_shell.m_context.services.secureStorage);
        QCoro::Task<QString> reading = sessions.installationId();
        const QString installation = co_await std::move(reading);
        if (installation.isEmpty() || !current)
            co_return;
        QCoro::Task<json::Object> asking = notify->notificationStatus();
        const json::Object status = co_await std::move(asking);
        if (!current)
            co_return;
        // registration_enabled decides whenever the host reports it, even when false: enabled true
        // with registration_enabled false leads to unregistering. Only a host that omits it is
        // judged by enabled.
        const bool enabled = status.if_contains("registration_enabled") ? json::flag(status, "registration_enabled")
                                                                        : json::flag(status, "enabled");
        // The device is registered under the platform its host reports; without one, not at all.
        const std::optional<QString> platform = json::textIf(status, "platform");
        if (enabled && platform && !platform->isEmpty()) {
            QCoro::Task<json::Object> registering = api->registerDevice(installation, token, *platform);
            co_await std::move(registering);
            if (!current)
                co_return;
            m_pushRegistered = true;
        } else {
            // Also taken when the host names no platform, so an entry made earlier for this
            // installation is withdrawn.
            QCoro::Task<json::Object> unregistering = api->unregisterDevice(installation);
            co_await std::move(unregistering);
            if (!current)
                co_return;
            m_pushRegistered = false;
        }
        // Must follow the update of m_pushRegistered, which refreshNotificationState reads to work
        // out the ready value.
        auto refreshNotificationStateTask = refreshNotificationState();
        co_await std::move(refreshNotificationStateTask);
    } catch (...) {
        // The guard keeps a late failure of an old session from clearing flags that a newer one
        // has set.
        if (current) {
            m_pushRegistered = false;
            m_backgroundDelivery = false;
            m_ready->set(false);
        }
    }
}

void ShellAlerts::sessionsChanged()
{
    if (m_disposed)
        return;
    // Cleared before binding again: until a new registration sets the flag, no refresh can report
    // ready on the strength of the old one.
    m_pushRegistered = false;
    m_ready->set(false);
    ruvo::detach(configurePush());
}

// ---- handlers ----

void ShellAlerts::installHandlers()
{
    NotifyNative *notify = m_shell.m_context.notify;
    // A second call changes nothing. The flag also tells dispose whether there are handlers of
    // this object to clear.
    if (!notify || m_handlersInstalled)
        return;
    m_handlersInstalled = true;
    // Plain pointers: every handler is cleared at disposal.
    notify->setMessageActionHandler([this](const json::Object &alert) { ruvo::detach(onMessageNotification(alert)); });
    // The calls object is looked up at each action instead of being captured, so an action
    // arriving when there is none is dropped.
    notify->setCallActionHandler([this](const QString &callId, const QString &action) {
        if (ShellCalls *calls = m_shell.calls())
            calls->onNotificationAction(callId, action);
    });
    notify->setPushTokenHandler([this](const QString &token) { ruvo::detach(registerPushToken(token)); });
    notify->setVoipPushTokenHandler([this](const QString &token) { ruvo::detach(registerPushToken(token, true)); });
}

void ShellAlerts::dispose()
{
    if (m_disposed)
        return;
    // Set before the handlers are cleared, so live() is already false for work that resumes later.
    // The destructor calls this again and then returns at the check above.
    m_disposed = true;
    if (NotifyNative *notify = m_shell.m_context.notify; notify && m_handlersInstalled) {
        notify->setMessageActionHandler({});
        notify->setCallActionHandler({});
        notify->setPushTokenHandler({});
        notify->setVoipPushTokenHandler({});
    }
    m_handlersInstalled = false;
}

} // namespace ruvo
