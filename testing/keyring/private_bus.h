#pragma once
// A dbus-daemon of our own, with no activatable services: what runs on it is what a test or a
// benchmark registers. It ends with the object.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ruvo::testing {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool started() const { return !m_address.isEmpty(); }
    // The address clients give as DBUS_SESSION_BUS_ADDRESS.
    const QString &address() const { return m_address; }
    // A connection of this process under the name, closed with the bus.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace ruvo::testing
