/*
 * Runs a callback at most once per arming, on input or when a timer ends; both ways meet in fire.
 */
#include "conversation/read_gate.h"

namespace ruvo {

ReadGate::ReadGate(Timers &timers, std::function<void()> onFire, Millis delay)
    : m_timers(timers), m_onFire(std::move(onFire)), m_delay(delay)
{}

ReadGate::~ReadGate() { dispose(); }

bool ReadGate::arm()
{
    m_armed = true;
    return true;
}

void ReadGate::input()
{
    if (m_armed)
        fire();
}

void ReadGate::visibility(bool visible, bool resumed)
{
    if (!m_armed)
        return;
    if (visible && resumed) {
        // A running timer is left alone, or calls repeated every 300 ms would put off a 1000 ms
        // delay for good.
        if (!m_timer.isActive())
            m_timer = m_timers.start(m_delay, [this] { fire(); });
    } else {
        m_timer.cancel();
    }
}

void ReadGate::dispose()
{
    m_timer.cancel();
    m_armed = false;
}

void ReadGate::fire()
{
    m_timer.cancel();
    if (!m_armed)
        return;
    // Disarmed before the action runs, so an action that leads back to input() does not fire
    // again.
    m_armed = false;
    // The action may end the gate's owner: nothing of this object is touched after it.
    const auto action = m_onFire;
    action();
}

} // namespace ruvo
