#pragma once
// The desktop's secret service (org.freedesktop.secrets) as a keyring daemon serves it, in
// memory: one default collection that can be locked, and a person who either unlocks it or
// dismisses the unlock prompt. Only the plain session is offered, as a daemon may.
//
//   DesktopKeyring desktop;        // this process's session bus is now ours
//   desktop.service().locked = true;
//   ... platform::systemKeyring() talks to it ...

#include "keyring/private_bus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo::testing {

class FakeSecretService : public QObject {
    Q_OBJECT
public:
    struct Item {
        QMap<QString, QString> attributes;
        QString label;
        QByteArray secret;
    };

    explicit FakeSecretService(QObject *parent = nullptr);
    ~FakeSecretService() override;

    bool registerOn(QDBusConnection bus);

    // No default collection yet (a keyring never set up): storing asks to make one, through a
    // prompt the person accepts (creationAccepted) or dismisses.
    bool noDefaultCollection = false;
    bool creationAccepted = false;
    // The default collection is locked; what its unlock prompt gets from the person.
    bool locked = false;
    bool unlockAccepted = false;
    // While locked, a search finds nothing at all, as some daemons answer.
    bool hidesLockedItems = false;
    // Prompts stay up until the person answers (dismissWaitingPrompts) or the caller withdraws them.
    bool promptsWait = false;
    // Prompts shown so far (unlock or creation), and those withdrawn by their caller.
    int prompts = 0;
    int withdrawals = 0;
    // Sessions opened so far: a client opens one per connection to the service.
    int sessions = 0;
    // Searches answered so far.
    int searches = 0;
    // Every item, by object path.
    QMap<QString, Item> items;

    // The prompts left up end as dismissed.
    void dismissWaitingPrompts();

    // The secrets of the items whose attributes include all of these.
    QList<QByteArray> secretsWhere(const QMap<QString, QString> &attributes) const;

private:
    class Dispatcher;
    std::unique_ptr<Dispatcher> m_dispatcher;
    std::optional<QDBusConnection> m_bus;
    int m_next = 0;

    friend class Dispatcher;
};

// The service on a bus of our own, made the session bus of this process. One per process: the
// keyring client keeps the first session bus it finds.
class DesktopKeyring {
public:
    DesktopKeyring();
    // Whether the bus runs and the service answers on it.
    bool ready() const { return m_ready; }
    const QString &address() const { return m_bus.address(); }
    FakeSecretService &service() { return m_service; }

private:
    PrivateBus m_bus;
    FakeSecretService m_service;
    bool m_ready = false;
};

// The service of the keyring the holder keeps, made at the first call (a test object holds it,
// so it ends before the application object); without a dbus-daemon the program stops.
FakeSecretService &desktopKeyringIn(std::unique_ptr<DesktopKeyring> &holder);

} // namespace ruvo::testing
