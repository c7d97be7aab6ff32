#pragma once
// The clock and timers every time-dependent part takes, so tests can run in virtual time.

#include "base/time.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace ruvo {

using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowUs() const = 0;
    Timestamp now() const { return Timestamp::fromUs(nowUs(), true); }
    QDateTime nowLocal() const { return now().toLocal(); }

    static Clock &system();
};

namespace detail {
struct TimerSlot;
}

// A started timer. Destroying or cancelling the handle stops it; a one-shot timer that fired is
// inactive. Handles are move-only so one owner decides its timer's life.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerSlot> slot) : m_slot(std::move(slot)) {}
    Timer(Timer &&) noexcept = default;
    Timer &operator=(Timer &&other) noexcept;
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    ~Timer();

    void cancel();
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerSlot> m_slot;
};

class Timers {
public:
    virtual ~Timers() = default;
    // Calls fn once after delay (a negative delay counts as 0).
    virtual Timer start(Millis delay, std::function<void()> fn) = 0;
    // Calls fn every period until cancelled.
    virtual Timer startPeriodic(Millis period, std::function<void()> fn) = 0;

    static Timers &system();
};

namespace detail {
struct TimerSlot {
    virtual ~TimerSlot() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};
} // namespace detail

// Waits for a delay on the given timers; keep it a named local when awaiting it directly.
class SleepAwaiter {
public:
    SleepAwaiter(Timers &timers, Millis delay) : m_timers(timers), m_delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        *m_timer = m_timers.start(m_delay, [h] { h.resume(); });
    }
    void await_resume() noexcept {}

private:
    Timers &m_timers;
    Millis m_delay;
    std::shared_ptr<Timer> m_timer = std::make_shared<Timer>();
};

// A task, not a bare awaiter: GCC 12 ends a temporary awaiter's life too early inside co_await.
QCoro::Task<> sleep(Timers &timers, Millis delay);

// Virtual time for tests: nothing fires until advance() moves the clock past a timer's due time.
// Timers due at the same moment fire in the order they were started.
class FakeTime : public Clock, public Timers {
public:
    explicit FakeTime(qint64 startUs = 1'735'689'600'000'000); // 2025-01-01T00:00:00Z
    ~FakeTime() override;

    qint64 nowUs() const override;
    Timer start(Millis delay, std::function<void()> fn) override;
    Timer startPeriodic(Millis period, std::function<void()> fn) override;

    // Moves time forward, firing every timer that falls due on the way, each at its own time.
    void advance(Millis by);
    void advanceUs(qint64 us);
    void setNowUs(qint64 us); // jumps without firing anything (a wall-clock change)
    int pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ruvo
