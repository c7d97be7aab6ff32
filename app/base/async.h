#pragma once
// Coroutine helpers over QCoro: a bounded wait that still hears the late answer, and one pending
// result shared by several awaiters.

#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ruvo {

namespace detail {

template<typename T>
struct RaceState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    Timer timer;
    std::function<void(T)> onLate;

    void wake()
    {
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

template<typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> st;
    bool await_ready() const noexcept { return st->done || st->timedOut; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

template<typename T>
QCoro::Task<> driveRace(std::shared_ptr<RaceState<T>> st, QCoro::Task<T> task)
{
    try {
        T v = co_await std::move(task);
        if (st->timedOut) {
            if (st->onLate)
                st->onLate(std::move(v));
            co_return;
        }
        st->value = std::move(v);
    } catch (...) {
        if (st->timedOut)
            co_return; // a late failure has no one left to tell
        st->error = std::current_exception();
    }
    st->done = true;
    st->timer.cancel();
    st->wake();
}

} // namespace detail

// Waits at most `limit` for the task. nullopt means the limit passed first; the task keeps
// running and, if it still succeeds, its value goes to onLate (so a late transport can be closed,
// for instance). An error before the limit is rethrown; one after it is dropped.
template<typename T>
QCoro::Task<std::optional<T>> withTimeout(Timers &timers, Millis limit, QCoro::Task<T> task,
                                          std::function<void(T)> onLate = {})
{
    auto st = std::make_shared<detail::RaceState<T>>();
    st->onLate = std::move(onLate);
    std::weak_ptr<detail::RaceState<T>> weak = st;
    st->timer = timers.start(limit, [weak] {
        if (auto s = weak.lock(); s && !s->done) {
            s->timedOut = true;
            s->wake();
        }
    });
    detail::driveRace<T>(st, std::move(task));
    // A named awaiter: GCC 12 ends a temporary awaiter's life too early inside co_await.
    detail::RaceAwaiter<T> raced{st};
    co_await raced;
    if (st->error)
        std::rethrow_exception(st->error);
    if (st->timedOut && !st->done)
        co_return std::nullopt;
    co_return std::move(st->value);
}

// One pending result that any number of coroutines may await; the work runs once.
template<typename T>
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
// Name the awaiter or the lambda in a local first. Awaiting a call that returns QCoro::Task is fine.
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
template<typename Sender, typename Signal>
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

// Waits for a future on the UI thread and answers its result.
template<typename T>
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
        co_return future.result();
    }
}

// Runs a task without waiting for it; an escaping exception is swallowed so it can never leave
// a slot or the event loop. Use for work whose result the task applies itself.
template<typename T>
void detach(QCoro::Task<T> task)
{
    [](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }(std::move(task));
}

} // namespace ruvo
