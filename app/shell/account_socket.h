#pragma once
// The account's realtime connection: opening it, handing its events and status on, and opening
// it again 3 s after a failed attempt, unless the server refused the session (the next JSON call
// hears the same refusal and ends it). Runs on the UI thread.

#include "base/backoff.h"
#include "base/clock.h"
#include "base/json.h"
#include "server/api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace ruvo {

class AccountSocket : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kReconnectDelay{3000};

    struct Hooks {
        // Whether a connection is still wanted; an attempt that completes after it is not, is dropped.
        std::function<bool()> wanted;
        // A connection is up (its events and status already follow).
        std::function<void()> opened;
        // An attempt failed while still wanted; a retry follows unless the session was refused.
        std::function<void()> failed;
        std::function<void(const json::Object &event)> event;
        std::function<void(const QString &status)> status;
    };

    AccountSocket(RuvoApiPtr api, Timers &timers, Hooks hooks, QObject *parent = nullptr);

    // Replaces the connection and any pending retry with a new attempt.
    QCoro::Task<> open();
    // Closes the connection and cancels the retry.
    void close();
    // An attempt still under way closes its connection when it arrives.
    void dropAttempt() { ++m_generation; }

    bool hasSocket() const { return bool(m_socket); }
    bool isReconnectScheduled() const { return m_retry.isActive(); }

private:
    RuvoApiPtr m_api;
    Timers &m_timers;
    Hooks m_hooks;
    SocketPtr m_socket;
    QMetaObject::Connection m_events;
    QMetaObject::Connection m_status;
    Timer m_retry;
    // A fixed 3 s between tries, without end.
    Backoff m_backoff{{.first = kReconnectDelay, .factor = 1}};
    quint64 m_generation = 0;
};

} // namespace ruvo
