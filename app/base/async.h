#pragma once
// Coroutine helpers over QCoro: abortable work (a time limit or the owner's end ends the request
// or socket itself, never only the wait), one pending result shared by several awaiters, and
// waits for signals and futures in the forms this compiler handles.

#include "base/clock.h"
#include "base/errors.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ruvo {

// A wait that ended because its work was aborted (its owner ended) before the work finished.
class AbortedError : public RuvoError {
public:
    AbortedError() : RuvoError(QStringLiteral("The work was stopped.")) {}
};

// A switch that work in flight watches: aborting it runs every action the work registered (abort
// the reply, the socket handshake) once, at once. Copies share one switch. Work takes it when it
// starts; a time limit (withTimeout) or the owner's end throws it.
class AbortSignal {
    struct State {
        bool aborted = false;
        quint64 nextId = 0;
        std::vector<std::pair<quint64, std::function<void()>>> actions;
        QMetaObject::Connection ownerEnd;

        ~State() { QObject::disconnect(ownerEnd); }
        void fire()
        {
            if (aborted)
                return;
            aborted = true;
            QObject::disconnect(ownerEnd);
            // Actions may end the work, which unregisters its hooks: run a detached list.
            auto run = std::exchange(actions, {});
            for (auto &action : run)
                action.second();
        }
    };

public:
    // A fresh switch that only abort() throws.
    AbortSignal() : m_state(std::make_shared<State>()) {}
    // Also thrown when owner is destroyed.
    explicit AbortSignal(const QObject *owner) : AbortSignal()
    {
        if (!owner) {
            m_state->aborted = true;
            return;
        }
        std::weak_ptr<State> weak = m_state;
        m_state->ownerEnd = QObject::connect(owner, &QObject::destroyed, [weak] {
            if (auto s = weak.lock())
                s->fire();
        });
    }

    // A registered action; ending the hook (the work is over) unregisters it.
    class Hook {
    public:
        Hook() = default;
        Hook(Hook &&o) noexcept : m_state(std::move(o.m_state)), m_id(o.m_id) {}
        Hook &operator=(Hook &&o) noexcept
        {
            if (this != &o) {
                reset();
                m_state = std::move(o.m_state);
                m_id = o.m_id;
            }
            return *this;
        }
        Hook(const Hook &) = delete;
        Hook &operator=(const Hook &) = delete;
        ~Hook() { reset(); }
        void reset()
        {
            if (auto s = std::exchange(m_state, {}).lock())
                std::erase_if(s->actions, [id = m_id](const auto &a) { return a.first == id; });
        }

    private:
        friend class AbortSignal;
        Hook(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    // Throws the switch: runs every registered action. Later calls do nothing.
    void abort() const
    {
        const auto keep = m_state; // an action may drop the last other copy
        keep->fire();
    }
    bool isAborted() const { return m_state->aborted; }
    // Runs action when the switch is thrown, or at once when it already was.
    [[nodiscard]] Hook onAbort(std::function<void()> action) const
    {
        if (m_state->aborted) {
            action();
            return {};
        }
        const quint64 id = ++m_state->nextId;
        m_state->actions.emplace_back(id, std::move(action));
        return Hook(m_state, id);
    }

private:
    std::shared_ptr<State> m_state;
};

namespace detail {

template <typename T>
struct RaceState {
    enum class End { running, done, timedOut, aborted };
    explicit RaceState(AbortSignal a) : abort(std::move(a)) {}
    AbortSignal abort;
    End end = End::running;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    Timer timer;
    AbortSignal::Hook hook;

    // Marks the end first, so that work ending inside an abort action is seen as late.
    void settle(End how)
    {
        end = how;
        timer.cancel();
        hook.reset();
    }
    void wake()
    {
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

template <typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> st;
    bool await_ready() const noexcept { return st->end != RaceState<T>::End::running; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<> driveRace(std::shared_ptr<RaceState<T>> st, QCoro::Task<T> task)
{
    using End = typename RaceState<T>::End;
    try {
        T v = co_await std::move(task);
        if (st->end != End::running)
            co_return; // late: the value is dropped here (a late socket closes with it)
        st->value = std::move(v);
    } catch (...) {
        if (st->end != End::running)
            co_return;
        st->error = std::current_exception();
    }
    // Work that ended because its switch was thrown (inside the abort) counts as aborted.
    st->settle(st->abort.isAborted() ? End::aborted : End::done);
    st->wake();
}

} // namespace detail

// Waits at most `limit` for `task`, work that watches `abort` (it was handed the same switch when
// it started). When the limit passes first the switch is thrown, so the work's request or socket
// ends, and the answer is nullopt. When the switch is thrown otherwise before the work ended (the
// owner ended), the wait throws AbortedError. An error of the work before either is rethrown. What
// the work still yields afterwards is dropped (a late socket closes as it is destroyed).
//
//     const AbortSignal abort(this);                  // the owner's end aborts too
//     QCoro::Task<QByteArray> reading = readAll(reply, abort);   // registers reply->abort()
//     QCoro::Task<std::optional<QByteArray>> bounded =
//         withTimeout<QByteArray>(timers, 20s, abort, std::move(reading));
//     std::optional<QByteArray> bytes = co_await std::move(bounded);
//     if (!bytes)
//         throw TooSlow();                            // the reply is already aborted
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(Timers &timers, Millis limit, AbortSignal abort, QCoro::Task<T> task)
{
    using End = typename detail::RaceState<T>::End;
    auto st = std::make_shared<detail::RaceState<T>>(abort);
    detail::driveRace<T>(st, std::move(task));
    if (st->end == End::running) {
        std::weak_ptr<detail::RaceState<T>> weak = st;
        st->timer = timers.start(limit, [weak, abort] {
            const auto s = weak.lock();
            if (!s || s->end != End::running)
                return;
            s->settle(End::timedOut);
            abort.abort();
            s->wake();
        });
        st->hook = abort.onAbort([weak] {
            const auto s = weak.lock();
            if (!s || s->end != End::running)
                return;
            s->settle(End::aborted);
            s->wake();
        });
    }
    // A named awaiter: GCC 12 ends a temporary awaiter's life too early inside co_await.
    detail::RaceAwaiter<T> raced{st};
    co_await raced;
    switch (st->end) {
    case End::timedOut:
        co_return std::nullopt;
    case End::aborted:
        throw AbortedError();
    default:
        break;
    }
    if (st->error)
        std::rethrow_exception(st->error);
    co_return std::move(st->value);
}

// For work that holds nothing of ours to end (a host's answer, a store read): the limit ends the
// wait and a late value is dropped.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(Timers &timers, Millis limit, QCoro::Task<T> task)
{
    const AbortSignal nothingToEnd;
    QCoro::Task<std::optional<T>> waiting = withTimeout<T>(timers, limit, nothingToEnd, std::move(task));
    co_return co_await std::move(waiting);
}

// One pending result that any number of coroutines may await; the work runs once.
template <typename T>
class SharedTask {
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    static QCoro::Task<> drive(std::shared_ptr<State> st, QCoro::Task<T> task)
    {
        try {
            st->value = co_await std::move(task);
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
        auto waiters = std::move(st->waiters);
        for (auto h : waiters)
            h.resume();
    }

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(m_state, std::move(task)); }

    bool isValid() const { return bool(m_state); }
    bool isDone() const { return m_state && m_state->done; }

    struct Awaiter {
        std::shared_ptr<State> st;
        bool await_ready() const noexcept { return st->done; }
        void await_suspend(std::coroutine_handle<> h) { st->waiters.push_back(h); }
        T await_resume() const
        {
            if (st->error)
                std::rethrow_exception(st->error);
            return *st->value;
        }
    };
    // Each call gives a fresh awaiter on the same result.
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

// GCC 12 miscompiles two coroutine patterns, both of which corrupt memory:
//  - a temporary awaiter object as the operand: `co_await Awaiter{...}` (destroyed twice);
//  - a lambda expression anywhere in a co_await full-expression: `co_await run([x] {...})`
//    (its captures are destroyed twice).
// Name the awaiter, the lambda and the task in a local first, and await only the local:
// `QCoro::Task<T> fetch = load(); T v = co_await std::move(fetch);`.
// Also: GCC 12 ends the life of a temporary awaiter too early, which
// corrupts memory on resumption. QCoro's own awaiters for futures, signals and replies are built
// that way, so this project awaits only QCoro::Task and the helpers below, whose awaiters are
// named locals with shared, copyable state.

namespace detail {
struct SignalState {
    bool fired = false;
    bool gone = false;
    std::coroutine_handle<> waiter;
    QMetaObject::Connection fireConn, goneConn;
    void finish(bool destroyed)
    {
        if (fired || gone)
            return;
        (destroyed ? gone : fired) = true;
        QObject::disconnect(fireConn);
        QObject::disconnect(goneConn);
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};
struct SignalAwaiter {
    std::shared_ptr<SignalState> st;
    bool await_ready() const noexcept { return st->fired || st->gone; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};
} // namespace detail

// Waits for the next emission of `signal` by `sender`. Answers false when the sender was
// destroyed first. Connect-then-wait: check the state the signal reports before calling this.
template <typename Sender, typename Signal>
QCoro::Task<bool> awaitSignal(Sender *sender, Signal signal)
{
    auto st = std::make_shared<detail::SignalState>();
    if (!sender)
        co_return false;
    std::weak_ptr<detail::SignalState> weak = st;
    st->fireConn = QObject::connect(sender, signal, sender, [weak](auto &&...) {
        if (auto s = weak.lock())
            s->finish(false);
    });
    st->goneConn = QObject::connect(sender, &QObject::destroyed, [weak] {
        if (auto s = weak.lock())
            s->finish(true);
    });
    detail::SignalAwaiter awaiter{st};
    co_await awaiter;
    co_return st->fired;
}

// Waits for the next turn of the event loop, so work cut into slices lets the window paint and
// answer between them. Answers false when the context was destroyed first.
inline QCoro::Task<bool> nextTurn(QObject *context)
{
    auto st = std::make_shared<detail::SignalState>();
    if (!context)
        co_return false;
    std::weak_ptr<detail::SignalState> weak = st;
    st->goneConn = QObject::connect(context, &QObject::destroyed, [weak] {
        if (auto s = weak.lock())
            s->finish(true);
    });
    QMetaObject::invokeMethod(
        context,
        [weak] {
            if (auto s = weak.lock())
                s->finish(false);
        },
        Qt::QueuedConnection);
    detail::SignalAwaiter awaiter{st};
    co_await awaiter;
    co_return st->fired;
}

// Waits for a future on the UI thread and answers its result. A future cancelled without a result
// fails with AbortedError.
template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        auto st = std::make_shared<detail::SignalState>();
        std::weak_ptr<detail::SignalState> weak = st;
        st->fireConn = QObject::connect(&watcher, &QFutureWatcherBase::finished, [weak] {
            if (auto s = weak.lock())
                s->finish(false);
        });
        watcher.setFuture(future);
        detail::SignalAwaiter awaiter{st};
        co_await awaiter;
    }
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
        co_return;
    } else {
        if (future.resultCount() < 1) {
            future.waitForFinished(); // rethrows the work's own exception, if it raised one
            throw AbortedError();
        }
        co_return future.result();
    }
}

// Awaits a task and drops its failure: for a step whose failure changes nothing that follows.
template <typename T>
QCoro::Task<> quietly(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Runs a task without waiting for it; an escaping exception is swallowed so it can never leave
// a slot or the event loop. Use for work whose result the task applies itself.
template <typename T>
void detach(QCoro::Task<T> task)
{
    quietly(std::move(task));
}

// A task's value or its failure. `settle` never throws, so two settled tasks can run side by side
// and be awaited one after the other.
template <typename T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    Settled<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

} // namespace ruvo
