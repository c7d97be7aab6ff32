// Toasts as desktop notifications: the org.freedesktop.Notifications service on the session bus.
// Nothing here blocks on the service, and nothing outruns it: a few calls are out at a time, what
// waits goes out as answers come back (closes first), and the service never holds more of ours
// than the host keeps active. Actions come back as activations through the core's queue, as
// Windows' toast events do.
#pragma once

#include "ports.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QImage>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace ruvo::runner {

struct SentNotification;

class DesktopAlerts : public QObject, public host::ToastBackend {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";

    explicit DesktopAlerts(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopAlerts() override;

    // The brand mark every notification carries, so no desktop entry or icon file is needed.
    void setBrandMark(const QImage &mark);

    // The session bus is there; the service itself may start later or on demand.
    bool createNotifier() override;
    // A notification service owns its name now, or the bus can start one.
    bool notifierEnabled() override;
    // The service keeps no history of ours beyond what is withdrawn one by one.
    void clearHistory() override {}
    std::unique_ptr<host::Toast> createToast(const host::ToastContent &content, int64_t expiresInMs) override;

    // Calls to the service awaited at once; the rest wait their turn.
    static constexpr int kMaxCallsInFlight = 4;
    // Notifications of ours the service may hold at once: as many as the host keeps active.
    static constexpr size_t kMaxHeld = 256;
    // How long a call to the service is waited for before it is given up: D-Bus's own default.
    static constexpr std::chrono::milliseconds kCallTimeout{25'000};
    // For calls made from now on.
    void setCallTimeout(std::chrono::milliseconds timeout) { m_callTimeout = timeout; }

    // Notifications of ours the service still shows, as far as it told us.
    int shownCount() const { return int(m_shown.size()); }

    // What a toast needs of its back-end.
    void send(const std::shared_ptr<SentNotification> &sent);
    void withdraw(const std::shared_ptr<SentNotification> &sent);

private slots:
    void onActionInvoked(uint id, const QString &action, const QDBusMessage &signal);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &signal);

private:
    bool fromService(const QDBusMessage &signal) const;
    void takeSetUpAnswers();
    void ownerChanged(const QString &owner);
    // Sends what waits while calls are free: closes first, then notifications while the service
    // holds fewer than kMaxHeld of ours.
    void pump();
    void notify(const std::shared_ptr<SentNotification> &sent);
    void notified(const std::shared_ptr<SentNotification> &sent, const QDBusMessage &reply);
    void givenUp(const std::shared_ptr<SentNotification> &sent);
    void answeredLate(const std::shared_ptr<SentNotification> &sent, const QDBusMessage &reply);
    void close(uint32_t id);
    void closeLater(uint32_t id);
    QDBusMessage closeMessage(uint32_t id) const;

    QDBusConnection m_bus;
    // The unique name that owns the service now; empty while none does.
    QString m_owner;
    // What set-up asked the bus: who owns the service, and whether the bus can start it.
    QDBusPendingCall m_ownerAsked{QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, QString()))};
    QDBusPendingCall m_namesAsked{QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, QString()))};
    bool m_ownerTaken = false;
    bool m_namesTaken = false;
    bool m_activatable = false;
    bool m_closedAny = false;
    // The image hint of the mark, made once.
    QVariant m_markHint;
    // Ids the service gave to notifications of ours still on screen.
    std::map<uint32_t, std::shared_ptr<SentNotification>> m_shown;
    // Notifications waiting to be sent, oldest first; each knows its place for a withdrawal.
    std::list<std::shared_ptr<SentNotification>> m_waiting;
    // Ids waiting to be closed, oldest first.
    std::deque<uint32_t> m_closing;
    // Notify calls given up on whose answer may still come: the service may hold each of them.
    std::set<std::shared_ptr<SentNotification>> m_late;
    int m_callsInFlight = 0;
    int m_notifiesInFlight = 0;
    // Raised when another owner takes the service: a call made before names nothing there.
    int m_owners = 0;
    std::chrono::milliseconds m_callTimeout = kCallTimeout;
};

} // namespace ruvo::runner
