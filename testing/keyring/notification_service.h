#pragma once
// The desktop's notification service (org.freedesktop.Notifications) as a desktop serves it,
// recording what it is asked: it can hold its answers, answer at a set pace (as a busy desktop
// does), fail the next call, and click or dismiss what it shows.
//
//   PrivateBus bus;
//   FakeNotificationService service;
//   service.registerOn(bus.connect("service"));
//   service.answerEveryMs = 2;

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <set>
#include <vector>

namespace ruvo::testing {

class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        QImage image; // the "image-data" hint
    };

    explicit FakeNotificationService(QObject *parent = nullptr);
    ~FakeNotificationService() override;

    bool registerOn(QDBusConnection bus);

    // Every notification asked for, in order; kept only while keepsShown (a long flood keeps none).
    std::vector<Notification> shown;
    bool keepsShown = true;
    std::vector<uint> closedByClient;
    // The next Notify answers an error.
    bool failNext = false;
    // Notify answers only when release() is called.
    bool holdAnswers = false;
    // Otherwise, above 0, one Notify is answered every so many milliseconds, in order.
    int answerEveryMs = 0;

    // Calls taken so far, and the notifications open now (asked for, not closed yet); the most
    // that were ever open at once.
    int notifies = 0;
    int closes = 0;
    const std::set<uint> &open() const { return m_open; }
    size_t mostOpen = 0;

    const Notification *last() const { return shown.empty() ? nullptr : &shown.back(); }
    // Sends the answers held so far.
    void release();
    // What the desktop does when its user clicks: the action, then the notification goes.
    void click(uint id, const QString &action = QStringLiteral("default"));
    void dismiss(uint id);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    void answerNext();

    QDBusConnection m_bus{QString()};
    uint m_lastId = 0;
    std::set<uint> m_open;
    std::deque<QDBusMessage> m_held;
    QTimer m_pace;
};

} // namespace ruvo::testing
