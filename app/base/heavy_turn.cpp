#include "base/heavy_turn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <utility>

namespace ruvo::heavyTurn {

namespace {

// One per application, on its thread. A turn ends where what was posted during it runs. The turn
// after one that did heavy work does none: the timers and input the window checks for before a
// turn wait for that turn and the next, when they were not due as the first began.
class Turns : public QObject {
public:
    // None without an application or off its thread: work there is not paced.
    static Turns *instance()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        static QPointer<Turns> turns;
        if (!turns)
            turns = new Turns(app);
        return turns;
    }

    bool take(bool inLine)
    {
        if (m_busyTurns > 0 || (inLine && !m_serving && !m_waiting.empty()))
            return false;
        m_busyTurns = 2;
        endTurn();
        return true;
    }

    void wait(QObject *context, std::function<void()> fn)
    {
        m_waiting.push_back({context, std::move(fn)});
        postServe();
    }

private:
    explicit Turns(QObject *parent) : QObject(parent) {}

    void endTurn()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (--m_busyTurns > 0)
                    endTurn();
            },
            Qt::QueuedConnection);
    }

    void postServe()
    {
        if (m_servePosted)
            return;
        m_servePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_servePosted = false;
                serve();
            },
            Qt::QueuedConnection);
    }

    // Hands a free piece to the waiters in order; while heavy work of this turn or the last one
    // holds it (a layout that could not wait, a waiter served), they wait for a later turn.
    void serve()
    {
        while (m_busyTurns == 0 && !m_waiting.empty()) {
            Waiter w = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (!w.context)
                continue;
            m_serving = true;
            w.fn();
            m_serving = false;
        }
        if (!m_waiting.empty())
            postServe();
    }

    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    int m_busyTurns = 0;    // until the piece is free: 2 from a take, this turn and the next
    bool m_serving = false; // a waiter's turn: it goes before those behind it
    bool m_servePosted = false;
    std::deque<Waiter> m_waiting;
};

} // namespace

bool take()
{
    Turns *turns = Turns::instance();
    return !turns || turns->take(false);
}

bool takeInLine()
{
    Turns *turns = Turns::instance();
    return !turns || turns->take(true);
}

void wait(QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    if (Turns *turns = Turns::instance())
        turns->wait(context, std::move(fn));
    else
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace ruvo::heavyTurn
