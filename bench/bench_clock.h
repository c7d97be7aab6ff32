#pragma once
// The clocks benchmarks read: this thread's CPU time, and a stopwatch of wall and CPU time (on a
// busy machine the CPU time is the steadier figure).

#include <QElapsedTimer>
#include <QtGlobal>
#include <ctime>

inline qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart()
    {
        m_wall.start();
        m_cpu = cpuNs();
    }
    double wallMs() const { return m_wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return (cpuNs() - m_cpu) / 1e6; }

private:
    QElapsedTimer m_wall;
    qint64 m_cpu = 0;
};
