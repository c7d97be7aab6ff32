/*
 * Emits a beat aligned to the wall clock: a one-shot timer runs to the next mark, then starts the
 * periodic one. The parent's Show and Hide events drive start() and stop() through an event
 * filter.
 */
#include "meetings/meeting_clock.h"

#include <QEvent>
#include <utility>

namespace ruvo {

MeetingClock::MeetingClock(Clock &clock, Timers &timers, QObject *shownBy)
    : QObject(shownBy), m_clock(clock), m_timers(timers)
{
    if (shownBy)
        shownBy->installEventFilter(this);
}

qint64 MeetingClock::untilNextMark(qint64 nowMs)
{
    // The remainder of a negative time is negative: -1 becomes 14999, which leaves 1 ms. Exactly
    // on a mark, the wait is a full 15000.
    qint64 into = nowMs % kBeatMs;
    if (into < 0)
        into += kBeatMs;
    return kBeatMs - into;
}

void MeetingClock::start()
{
    if (m_running)
        return;
    m_running = true;
    m_timer = m_timers.start(Millis(untilNextMark(m_clock.now().ms())), [this] {
        if (!m_running)
            return;
        m_periodic = m_timers.startPeriodic(Millis(kBeatMs), [this] {
            if (m_running)
                emit beat();
        });
        emit beat();
    });
    if (std::exchange(m_stopped, false))
        emit beat();
}

void MeetingClock::stop()
{
    // Stays set through repeated stops, so the next start() beats at once.
    m_stopped = m_stopped || m_running;
    m_running = false;
    m_timer.cancel();
    m_periodic.cancel();
}

bool MeetingClock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Show)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ruvo
