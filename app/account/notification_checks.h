#pragma once
// The notification status behind the account page's "Notifications" panel: reading it from the
// host (at most 5 s; a late answer is dropped) and the panel's three operations (set up, open the
// system settings, check again), each followed by a fresh read. Refreshing and acting are
// independent flags; each is the only guard against running its work twice.

#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace ruvo {

class NotifyNative;

class NotificationChecks : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr Millis kStatusLimit{5000};

    struct Ops {
        std::function<QCoro::Task<>()> setup;         // the shell's notification set-up
        std::function<QCoro::Task<>()> configurePush; // the shell's push configuration
        std::function<void(QString)> notice;          // a short notice on the page
    };

    // notify: null behaves as a host without the channel.
    NotificationChecks(NotifyNative *notify, Timers &timers, Ops ops, QObject *parent = nullptr);

    const std::optional<json::Object> &status() const { return m_status; }
    bool refreshing() const { return m_refreshing; }
    bool acting() const { return m_acting; }
    bool busy() const { return m_refreshing || m_acting; }

    QCoro::Task<> refresh();
    QCoro::Task<> setUp();
    QCoro::Task<> openSettings();
    QCoro::Task<> checkAgain();

private:
    enum class Operation { setUp, openSettings, checkAgain };
    QCoro::Task<> act(Operation operation);

    NotifyNative *m_notify;
    Timers &m_timers;
    Ops m_ops;
    std::optional<json::Object> m_status;
    bool m_refreshing = false;
    bool m_acting = false;
};

} // namespace ruvo
