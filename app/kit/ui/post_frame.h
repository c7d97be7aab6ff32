#pragma once
// Work for "after the next frame": it runs once the layout and painting already asked for have
// been done, so it sees laid-out geometry. Callbacks registered while the pending ones run wait
// for the frame after.

#include "base/clock.h"

#include <QObject>
#include <functional>
#include <limits>

class QWidget;

namespace ruvo {

// Runs fn after the next frame, unless context is gone by then.
void afterNextFrame(const QObject *context, std::function<void()> fn);

// Runs fn after the frame that next paints widget's window: work that must not hold up a change
// already on its way to the screen. When the widget is not on screen nothing of it will paint,
// so fn runs after the next frame.
void afterNextPaint(const QWidget *widget, std::function<void()> fn);

// Runs fn after the first frame a window not yet painted shows.
void afterFirstPaint(QWidget *window, std::function<void()> fn);

// How many callbacks wait for the next frame.
int pendingFrameCallbacks();

// Tests: lays out what waits for layout and runs the callbacks that wait now (not those they
// register). Answers how many ran.
int flushFrameCallbacks();

// Work that follows a stream of changes at most once a frame: asked after a quiet spell it runs
// at once; asked again within a frame of its last run it runs once, when that frame is over. On
// the given clock and timers, so tests drive it.
class FramePacer {
public:
    static constexpr Millis kFrame{16};

    FramePacer(Clock &clock, Timers &timers, std::function<void()> work, Millis frame = kFrame);

    void ask();
    // Runs it now, and what waited with it.
    void runNow();
    // A run waits for the end of the frame.
    bool waiting() const { return m_due.isActive(); }

private:
    Clock &m_clock;
    Timers &m_timers;
    std::function<void()> m_work;
    qint64 m_frameUs;
    qint64 m_lastUs = std::numeric_limits<qint64>::min() / 2;
    Timer m_due;
};

} // namespace ruvo
