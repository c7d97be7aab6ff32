#pragma once

#include <QDBusConnection>
#include <thread>

namespace ruvo::runner {

// Connects the session bus on a thread of its own while the engine starts the toolkit: the desktop
// host needs the bus before the engine runs, and connecting takes round trips the first frame
// would otherwise wait for. Made first thing in main(), before any other thread touches the toolkit.
class SessionBusConnecting {
public:
    SessionBusConnecting();
    ~SessionBusConnecting();
    SessionBusConnecting(const SessionBusConnecting &) = delete;
    SessionBusConnecting &operator=(const SessionBusConnecting &) = delete;

    // The connection, once made (waits for it).
    QDBusConnection bus();

private:
    std::thread m_connecting;
};

} // namespace ruvo::runner
