#include "session_bus.h"

#include <QThread>

namespace ruvo::runner {

SessionBusConnecting::SessionBusConnecting()
{
    // The toolkit takes the first thread that uses it as its main thread; the bus's own thread is
    // an object of the toolkit, so this one is named first.
    QThread::currentThread();
    m_connecting = std::thread([] { QDBusConnection::sessionBus(); });
}

SessionBusConnecting::~SessionBusConnecting()
{
    if (m_connecting.joinable())
        m_connecting.join();
}

QDBusConnection SessionBusConnecting::bus()
{
    if (m_connecting.joinable())
        m_connecting.join();
    return QDBusConnection::sessionBus();
}

} // namespace ruvo::runner
