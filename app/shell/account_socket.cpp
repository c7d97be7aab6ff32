/*
 * Keeps one account connection at a time and retries failed attempts. open() numbers the attempt,
 * closes the previous connection and waits for the new one; a failure starts a timer that calls
 * open() again. An attempt whose number is no longer current ends without storing its socket or
 * calling opened or failed.
 */
#include "shell/account_socket.h"

#include "base/async.h"
#include "base/guard.h"
#include "server/ruvo_ws_io.h"

namespace ruvo {

AccountSocket::AccountSocket(RuvoApiPtr api, Timers &timers, Hooks hooks, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_timers(timers), m_hooks(std::move(hooks))
{}

QCoro::Task<> AccountSocket::open()
{
    const quint64 attempt = ++m_generation;
    const RuvoApiPtr api = m_api;
    const Guard current = Guard(this).also([this, attempt] { return m_hooks.wanted() && m_generation == attempt; });
    // close() leaves m_generation alone, so it ends the old connection and the pending retry but
    // not the attempt just numbered. Dropping an attempt under way takes dropAttempt() or another
    // open().
    close();

    bool failed = false;
    bool refused = false;
    try {
        QCoro::Task<SocketPtr> connecting = api->connectAccount();
        SocketPtr socket = co_await std::move(connecting);
        if (!current)
            co_return; // dropping the socket closes it
        m_socket = socket;
        m_events = connect(socket.get(), &RuvoSocket::eventReceived, this,
                           [this](const json::Object &event) { m_hooks.event(event); });
        m_status = connect(socket.get(), &RuvoSocket::statusChanged, this,
                           [this](const QString &status) { m_hooks.status(status); });
        m_hooks.opened();
    } catch (...) {
        failed = true;
        refused = refusesSession(std::current_exception());
    }
    if (!failed || !current)
        co_return;
    m_hooks.failed();
    // A refused token is not offered again every 3 s.
    if (refused)
        co_return;
    m_retry = m_timers.start(*m_backoff.next(), [this] { ruvo::detach(open()); });
}

void AccountSocket::close()
{
    m_retry.cancel();
    QObject::disconnect(m_events);
    QObject::disconnect(m_status);
    m_socket.reset();
}

} // namespace ruvo
