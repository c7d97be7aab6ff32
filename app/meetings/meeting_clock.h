#pragma once
// The beat of every meeting view that shows a status, a Join or a countdown: the first beat when
// the wall clock reaches its next 15-second mark (:00, :15, :30, :45), then every 15 seconds, only
// while the view is shown; shown again after a hide, it beats at once, so the view does not show
// the time it was hidden at. Views rebuild on `beat` and read the time with now().

#include "base/clock.h"

#include <QObject>

namespace ruvo {

class MeetingClock : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kBeatMs = 15000;

    // Starts on the shown object's Show event and stops on its Hide (or call start/stop).
    MeetingClock(Clock &clock, Timers &timers, QObject *shownBy = nullptr);

    void start();
    void stop();
    bool running() const { return m_running; }
    Timestamp now() const { return m_clock.now(); }
    Clock &clock() const { return m_clock; }
    Timers &timers() const { return m_timers; }

    // Milliseconds from nowMs to the next 15-second mark: 1 … 15000.
    static qint64 untilNextMark(qint64 nowMs);

signals:
    void beat();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &m_clock;
    Timers &m_timers;
    Timer m_timer;
    Timer m_periodic;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace ruvo
