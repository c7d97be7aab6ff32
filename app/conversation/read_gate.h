#pragma once
// A one-shot gate in front of the read mark: once armed it fires on the first user input, or
// after the view has rested at the end of the history for the whole delay while the application
// is in front. It fires at most once per arming.

#include "base/clock.h"

#include <functional>

namespace ruvo {

class ReadGate {
public:
    static constexpr Millis kDefaultDelay{1000};

    ReadGate(Timers &timers, std::function<void()> onFire, Millis delay = kDefaultDelay);
    ~ReadGate();
    ReadGate(const ReadGate &) = delete;
    ReadGate &operator=(const ReadGate &) = delete;

    bool arm();
    // A key or pointer press: fires at once while armed.
    void input();
    // Presence: the timer runs only while both hold (a running timer is not restarted).
    void visibility(bool visible, bool resumed);
    // Cancels the timer and disarms.
    void dispose();

    bool isArmed() const { return m_armed; }
    bool isTiming() const { return m_timer.isActive(); }

private:
    void fire();

    Timers &m_timers;
    std::function<void()> m_onFire;
    Millis m_delay;
    bool m_armed = false;
    Timer m_timer;
};

} // namespace ruvo
