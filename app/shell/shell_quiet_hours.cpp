/*
 * Keeps the shell in step with the user's quiet hours and handles the alerts that depend on them.
 * applyQuietState is the centre: it passes on the current state and sets one timer for the next
 * start or end, and that timer runs it again. The chain stops when no boundary lies ahead, when
 * the shell is no longer live, or after dispose. The same object also drives the app badge and the
 * alerts for meetings in the background.
 */
#include "shell/shell_quiet_hours.h"

#include "account/quiet_hours.h"
#include "base/async.h"
#include "base/guard.h"
#include "base/saturating.h"
#include "notify/app_badge.h"
#include "notify/ruvo_notify_native.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "server/meeting.h"
#include "shell/home_shell_state.h"
#include "shell/shell_calls.h"

#include <algorithm>

namespace ruvo {

namespace {

// Rounded down, also before the epoch and at the smallest time.
qint64 floorMs(const Timestamp &t) { return floorDivide(t.us, 1000); }

} // namespace

ShellQuietHours::ShellQuietHours(HomeShellState &shell) : QObject(&shell), m_shell(shell)
{
    // Without host channels no badge is made, which is why the badge methods test m_badge first.
    if (platform::MethodChannels *channels = shell.m_context.services.channels)
        m_badge = new AppBadge(AppBadge::hostWriter(channels->channel(QStringLiteral("ruvo/notifications"))), this);
}

ShellQuietHours::~ShellQuietHours() = default;

// A pause becomes one more interval, from the epoch to its end, so the host gets a single kind of
// entry. Times are whole milliseconds rounded down: 1999 us gives 1, and -1 us gives -1.
json::Array ShellQuietHours::hostIntervals(const QuietHoursPreferences &preferences)
{
    json::Array list;
    for (const QuietInterval &interval : preferences.intervals()) {
        json::Object o;
        o["start"] = floorMs(interval.start);
        o["end"] = floorMs(interval.end);
        list.push_back(std::move(o));
    }
    if (const auto &paused = preferences.pausedUntil()) {
        json::Object o;
        o["start"] = qint64(0);
        o["end"] = floorMs(*paused);
        list.push_back(std::move(o));
    }
    return list;
}

void ShellQuietHours::applyQuietState()
{
    if (m_disposed)
        return;
    // The old timer goes first, since this also runs when the preferences change; two timers could
    // otherwise be pending, or one for a boundary that is gone.
    m_timer.cancel();
    m_nextBoundary.reset();
    const Services &services = m_shell.m_context.services;
    const Timestamp now = services.clock->now();
    cacheNotificationQuietHours();
    m_shell.syncSnapshot();
    if (m_shell.isMounted())
        m_shell.tell(ShellChange::quietHours);

    const QuietHoursPreferences &preferences = m_shell.quietHours();
    QList<Timestamp> boundaries;
    for (const QuietInterval &interval : preferences.intervals())
        boundaries << interval.start << interval.end;
    if (preferences.pausedUntil())
        boundaries << *preferences.pausedUntil();
    std::optional<Timestamp> next;
    // Finds the earliest boundary strictly after now. One equal to now has already taken effect,
    // and choosing it would start a timer of 0 ms.
    for (const Timestamp &b : boundaries)
        if (b > now && (!next || b < *next))
            next = b;
    if (next) {
        m_nextBoundary = next;
        // Rounded up, so the timer never fires before the boundary it waits for.
        const qint64 delayMs = saturatingAdd(saturatingSub(next->us, now.us), 999) / 1000;
        // A boundary 1500 us away gives (1500 + 999) / 1000 = 2 ms.
        m_timer = services.timers->start(Millis(delayMs), [this] {
            if (m_shell.isLive())
                applyQuietState();
        });
    }
    if (ShellCalls *calls = m_shell.calls())
        calls->receiveRecordedCalls();
}

// Sends nothing until the user is known and the quiet hours are ready, so that hours not yet
// loaded are not passed on as the user's own.
void ShellQuietHours::cacheNotificationQuietHours()
{
    NotifyNative *notify = m_shell.m_context.notify;
    const std::optional<QString> me = m_shell.api()->meId();
    if (!notify || !me || !m_shell.quietHoursReady() || m_shell.isLeaving())
        return;
    ruvo::detach(notify->setQuietHours(*me, m_shell.api()->origin(), hostIntervals(m_shell.quietHours())));
}

// Answers no until the quiet hours are ready.
bool ShellQuietHours::notificationsAllowed() const
{
    return m_shell.quietHoursReady() && !m_shell.quietHours().isQuietAt(m_shell.m_context.services.clock->now());
}

QCoro::Task<> ShellQuietHours::pauseAlerts()
{
    if (!m_pauseMenu)
        co_return;
    // The shell may go away while the menu is open. The menu returns no result, so the quiet hours
    // are refreshed whatever was chosen.
    const Guard alive(this);
    QCoro::Task<> menu = m_pauseMenu();
    co_await std::move(menu);
    if (alive && m_shell.isLive()) {
        auto refreshQuietHoursTask = m_shell.refreshQuietHours();
        co_await std::move(refreshQuietHoursTask);
    }
}

void ShellQuietHours::syncAppBadge()
{
    if (m_disposed || !m_badge || !m_shell.isMounted() || m_shell.isLeaving())
        return;
    // Outside the clear desk the inbox signal counts as off. unreadDirect counts conversations,
    // not messages: two direct conversations with 5 and 1 unread give 2.
    const InboxSignal signal = m_shell.isClearDesk() ? m_shell.inboxSignal() : InboxSignal::off;
    qint64 unreadDirect = 0;
    for (const Channel &c : m_shell.channels())
        if (c.isDm() && c.unread() > 0)
            ++unreadDirect;
    m_badge->show(signal.appBadge(unreadDirect), signal.slot != SlotState::off);
}

void ShellQuietHours::clearBadge()
{
    if (m_badge)
        m_badge->clear();
}

void ShellQuietHours::meetingBackgroundAlert(const MeetingPtr &meeting)
{
    if (m_disposed || !meeting || !m_shell.isLive())
        return;
    const Services &services = m_shell.m_context.services;
    const Timestamp now = services.clock->now();
    if (m_shell.quietHoursReady() && m_shell.quietHours().isQuietAt(now))
        return;
    const std::optional<QString> me = m_shell.api()->meId();
    NotifyNative *notify = m_shell.m_context.notify;
    if (!me || meeting->messageId().isEmpty() || !notify)
        return;
    // No alert while the app is in front. Without a settings object the lifecycle is unknown and
    // the alert goes out.
    if (services.settings && services.settings->lifecycle() == platform::LifecycleState::resumed)
        return;
    json::Object alert;
    alert["recipient_id"] = json::value(*me);
    alert["server_url"] = json::value(m_shell.api()->origin());
    alert["channel_id"] = json::value(meeting->channelId());
    alert["message_id"] = json::value(meeting->messageId());
    alert["expires_at_ms"] = floorMs(meeting->end());
    // The meeting travels as a message alert, with its title in the sender's place; a direct
    // conversation leaves the channel name empty.
    alert["sender_name"] = json::value(meeting->title());
    alert["channel_name"] = json::value(meeting->isDm() ? QString() : meeting->channelName());
    alert["is_dm"] = meeting->isDm();
    ruvo::detach(notify->showMessageAlert(std::move(alert)));
}

void ShellQuietHours::dispose()
{
    // Makes later calls to applyQuietState return before they can start a timer again. clearBadge
    // does not test it and still works afterwards.
    m_disposed = true;
    m_timer.cancel();
    m_nextBoundary.reset();
}

} // namespace ruvo
