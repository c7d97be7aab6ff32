/*
 * Reads the host's notification status and runs the panel's operations as coroutines on one
 * object. refresh() stores the answer in m_status, which stays none until the first read ends;
 * act() runs one operation, reports a failure through the notice callback and then calls
 * refresh(). Listeners are told whenever a flag changes, so they can redraw from status() and
 * busy(). Both coroutines check a guard after waiting, before they touch members again.
 */
#include "account/notification_checks.h"

#include "account/account_rules.h"
#include "base/async.h"
#include "base/guard.h"
#include "notify/ruvo_notify_native.h"

namespace ruvo {

namespace {

json::Object noHostStatus()
{
    json::Object o;
    o["supported"] = false;
    o["enabled"] = false;
    o["push_configured"] = false;
    o["reason"] = "unavailable";
    return o;
}

QCoro::Task<json::Object> readStatus(NotifyNative *notify)
{
    if (!notify)
        co_return noHostStatus();
    QCoro::Task<json::Object> reading = notify->notificationStatus();
    co_return co_await std::move(reading);
}

QCoro::Task<bool> openHostSettings(NotifyNative *notify)
{
    if (!notify)
        co_return false;
    QCoro::Task<bool> opening = notify->openNotificationSettings();
    co_return co_await std::move(opening);
}

} // namespace

NotificationChecks::NotificationChecks(NotifyNative *notify, Timers &timers, Ops ops, QObject *parent)
    : ChangeNotifier(parent), m_notify(notify), m_timers(timers), m_ops(std::move(ops))
{}

QCoro::Task<> NotificationChecks::refresh()
{
    // A second call returns at once and does not wait for the read already running.
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    notifyListeners();
    // The object can be destroyed while the coroutine is suspended; after the wait, no member may
    // be used until this guard has been tested.
    const Guard live(this);
    std::optional<json::Object> answer;
    try {
        QCoro::Task<json::Object> reading = readStatus(m_notify);
        QCoro::Task<std::optional<json::Object>> bounded =
            withTimeout<json::Object>(m_timers, kStatusLimit, std::move(reading));
        // A read that exceeds the limit gives none, and one that throws is turned into none below,
        // so both end in the same "unavailable" status.
        answer = co_await std::move(bounded);
    } catch (...) {
        answer.reset();
    }
    if (!live)
        co_return;
    if (!answer) {
        answer = json::Object();
        (*answer)["reason"] = "unavailable";
    }
    // The status is replaced and the flag cleared before listeners are told, so they see the new
    // status with refreshing() already false.
    m_status = std::move(answer);
    m_refreshing = false;
    notifyListeners();
}

QCoro::Task<> NotificationChecks::setUp() { return act(Operation::setUp); }
QCoro::Task<> NotificationChecks::openSettings() { return act(Operation::openSettings); }
QCoro::Task<> NotificationChecks::checkAgain() { return act(Operation::checkAgain); }

QCoro::Task<> NotificationChecks::act(Operation operation)
{
    if (m_acting)
        co_return;
    m_acting = true;
    notifyListeners();
    const Guard live(this);
    std::optional<QString> notice;
    switch (operation) {
    case Operation::setUp:
        try {
            // An empty callback counts as success: no notice is given and the fresh read still
            // follows.
            if (m_ops.setup) {
                QCoro::Task<> running = m_ops.setup();
                co_await std::move(running);
            }
        } catch (...) {
            notice = notification_text::kSetupFailed;
        }
        break;
    case Operation::openSettings:
        try {
            QCoro::Task<bool> opening = openHostSettings(m_notify);
            const bool opened = co_await std::move(opening);
            // False, which is also the answer without a host, gets a different sentence from an
            // exception.
            if (!opened)
                notice = notification_text::kSettingsNotOpened;
        } catch (...) {
            notice = notification_text::kSettingsFailed;
        }
        break;
    case Operation::checkAgain:
        try {
            if (m_ops.configurePush) {
                QCoro::Task<> running = m_ops.configurePush();
                co_await std::move(running);
            }
        } catch (...) {
            notice = notification_text::kRegistrationFailed;
        }
        break;
    }
    if (!live)
        co_return;
    // The text is held until here so that the callback runs only after the guard has been checked.
    if (notice && m_ops.notice)
        m_ops.notice(*notice);
    // Acting ends before the read begins, so another operation may start while the status is still
    // being read.
    m_acting = false;
    notifyListeners();
    QCoro::Task<> reading = refresh();
    co_await std::move(reading);
}

} // namespace ruvo
