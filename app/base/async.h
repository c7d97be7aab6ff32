#pragma once
// Coroutine helpers over QCoro: a bounded wait that still hears the late answer, and one pending
// result shared by several awaiters.

#include "base/clock.h"

#include <QCoro/QCoroTask>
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
    co_await detail::RaceAwaiter<T>{st};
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
