/*
 * Supplies wall-clock time and callback timers in two forms: one backed by the system clock and
 * QTimer, the other a virtual clock that moves only when told to. Both hand out a Timer handle
 * around a shared slot, and cancelling, reassigning or destroying the handle cancels that slot.
 * QTimer callbacks arrive through the event loop, while virtual ones run inside the call that
 * advances time.
 */
#include "base/clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace ruvo {

Timer &Timer::operator=(Timer &&other) noexcept
{
    // Without this check, self-assignment would cancel the very timer it is meant to keep.
    if (this != &other) {
        cancel();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel()
{
    if (m_slot) {
        m_slot->cancel();
        m_slot.reset();
    }
}

bool Timer::isActive() const { return m_slot && m_slot->active(); }

namespace {

class SystemClock final : public Clock {
public:
    qint64 nowUs() const override
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    }
};

struct QtTimerSlot final : detail::TimerSlot {
    std::unique_ptr<QTimer> timer;
    std::function<void()> fn;
    bool periodic = false;
    bool firing = false;

    void cancel() override
    {
        if (timer) {
            timer->stop();
            // Inside its own callback the timer is still emitting: it goes once that is over.
            // Otherwise at once, so a timer restarted for every message of a burst does not
            // leave a deletion per message for the event loop.
            if (firing)
                timer.release()->deleteLater();
            else
                timer.reset();
        }
        // Releases whatever the callback captured now, even if the handle's slot lives on.
        fn = nullptr;
    }
    bool active() const override { return timer && timer->isActive(); }
};

class SystemTimers final : public Timers {
public:
    Timer start(Millis delay, std::function<void()> fn) override { return make(delay, std::move(fn), false); }
    Timer startPeriodic(Millis period, std::function<void()> fn) override { return make(period, std::move(fn), true); }

private:
    static Timer make(Millis delay, std::function<void()> fn, bool periodic)
    {
        auto slot = std::make_shared<QtTimerSlot>();
        slot->timer = std::make_unique<QTimer>();
        slot->timer->setSingleShot(!periodic);
        slot->timer->setTimerType(Qt::PreciseTimer);
        slot->fn = std::move(fn);
        slot->periodic = periodic;
        // The slot owns the QTimer whose connection holds this lambda, so a strong capture would
        // form a cycle and keep both alive.
        std::weak_ptr<QtTimerSlot> weak = slot;
        QObject::connect(slot->timer.get(), &QTimer::timeout, [weak] {
            auto s = weak.lock();
            if (!s || !s->fn)
                return;
            auto fn = s->fn; // the callback may cancel or drop its own timer
            s->firing = true;
            fn();
            s->firing = false;
        });
        // QTimer takes an int of milliseconds: negative delays become 0, and anything beyond about
        // 24.8 days is cut to that.
        slot->timer->start(int(std::clamp<qint64>(delay.count(), 0, std::numeric_limits<int>::max())));
        return Timer(slot);
    }
};

} // namespace

QCoro::Task<> sleep(Timers &timers, Millis delay)
{
    SleepAwaiter awaiter(timers, delay);
    co_await awaiter;
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Timers &Timers::system()
{
    static SystemTimers timers;
    return timers;
}

// ---- virtual time ----

struct FakeTime::State {
    struct Slot final : detail::TimerSlot {
        std::weak_ptr<State> owner;
        qint64 dueUs = 0;
        qint64 periodUs = 0;
        quint64 seq = 0;
        bool cancelled = false;
        std::function<void()> fn;
        void cancel() override
        {
            cancelled = true;
            fn = nullptr;
        }
        bool active() const override { return !cancelled; }
    };
    qint64 nowUs = 0;
    quint64 nextSeq = 0;
    std::vector<std::shared_ptr<Slot>> entries;
};

FakeTime::FakeTime(qint64 startUs) : m_state(std::make_shared<State>()) { m_state->nowUs = startUs; }

// Handles may outlive the clock, so their slots are cancelled here and report inactive from then
// on.
FakeTime::~FakeTime()
{
    for (auto &s : m_state->entries)
        s->cancel();
}

qint64 FakeTime::nowUs() const { return m_state->nowUs; }

Timer FakeTime::start(Millis delay, std::function<void()> fn)
{
    auto slot = std::make_shared<State::Slot>();
    slot->owner = m_state;
    // A zero or negative delay is due now, yet it runs only at the next advance, never inside this
    // call.
    slot->dueUs = m_state->nowUs + std::max<qint64>(0, delay.count()) * 1000;
    slot->seq = m_state->nextSeq++;
    slot->fn = std::move(fn);
    m_state->entries.push_back(slot);
    return Timer(slot);
}

Timer FakeTime::startPeriodic(Millis period, std::function<void()> fn)
{
    Timer t = start(period, std::move(fn));
    auto &slot = m_state->entries.back();
    // At least 1 ms, because a period of 0 marks a one-shot slot in advanceUs.
    slot->periodUs = std::max<qint64>(1, period.count()) * 1000;
    return t;
}

void FakeTime::advance(Millis by) { advanceUs(by.count() * 1000); }

// Runs due callbacks one at a time in order of due time, then of scheduling, with the clock set to
// each one's moment. With a 10 ms period, advancing 25 ms from 0 fires at 10 and 20, ends at 25
// and leaves the next due at 30. The list is searched afresh each round, so timers started or
// cancelled by a callback count at once.
void FakeTime::advanceUs(qint64 us)
{
    const qint64 target = m_state->nowUs + us;
    auto state = m_state; // callbacks may destroy this FakeTime's owner
    for (;;) {
        auto &entries = state->entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto &s) { return s->cancelled; }),
                      entries.end());
        std::shared_ptr<State::Slot> next;
        for (const auto &s : entries) {
            if (s->dueUs <= target
                && (!next || s->dueUs < next->dueUs || (s->dueUs == next->dueUs && s->seq < next->seq)))
                next = s;
        }
        if (!next)
            break;
        // After setNowUs has jumped ahead, an overdue timer must not pull the clock back.
        state->nowUs = std::max(state->nowUs, next->dueUs);
        // A copy, since cancelling from within the callback clears the slot's own function.
        auto fn = next->fn;
        if (next->periodUs > 0) {
            next->dueUs += next->periodUs;
            // A fresh number puts the repeat behind timers already scheduled for the same instant.
            next->seq = state->nextSeq++;
        } else {
            next->cancelled = true;
        }
        if (fn)
            fn();
    }
    state->nowUs = std::max(state->nowUs, target);
}

// Moves the clock without running anything; timers keep their absolute due times, and those now
// overdue run at the next advance.
void FakeTime::setNowUs(qint64 us) { m_state->nowUs = us; }

int FakeTime::pendingCount() const
{
    // Cancelled slots stay listed until an advance sweeps them out, so they are skipped here.
    return int(
        std::count_if(m_state->entries.begin(), m_state->entries.end(), [](const auto &s) { return !s->cancelled; }));
}

} // namespace ruvo
