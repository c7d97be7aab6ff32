#pragma once
// What a benchmark prints for a measure taken several times (the median with the range it came
// from), and how it stops when the path a figure names was not taken: a clear line and a failing
// exit, so a figure of something that never ran is never read as a result.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

class Samples {
public:
    void add(double value) { m_values.append(value); }
    qsizetype count() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const QList<double> &values() const { return m_values; }

    double median() const
    {
        const QList<double> v = sorted();
        if (v.isEmpty())
            return 0;
        const qsizetype n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return m_values.isEmpty() ? 0 : *std::min_element(m_values.begin(), m_values.end()); }
    double max() const { return m_values.isEmpty() ? 0 : *std::max_element(m_values.begin(), m_values.end()); }
    // The nearest-rank percentile, p from 0 to 1.
    double percentile(double p) const
    {
        const QList<double> v = sorted();
        return v.isEmpty() ? 0
                           : v[std::clamp<qsizetype>(qsizetype(p * double(v.size()) + 0.999999) - 1, 0, v.size() - 1)];
    }

    // "12.34 (11.20–15.01)": the median, then the least and the most.
    QByteArray text(int decimals = 2) const
    {
        return QByteArray::number(median(), 'f', decimals) + " (" + QByteArray::number(min(), 'f', decimals) + "\u2013"
               + QByteArray::number(max(), 'f', decimals) + ")";
    }

private:
    QList<double> sorted() const
    {
        QList<double> v = m_values;
        std::sort(v.begin(), v.end());
        return v;
    }

    QList<double> m_values;
};

// Runs fn `rounds` times and gathers what each run answers.
template <typename Fn>
Samples sampled(int rounds, Fn fn)
{
    Samples s;
    for (int i = 0; i < rounds; ++i)
        s.add(fn());
    return s;
}

// Stops the benchmark: the path it measures was not taken.
[[noreturn]] inline void benchFailed(const QByteArray &why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "BENCHMARK FAILED: %s\n", why.constData());
    std::exit(2);
}

inline void require(bool taken, const QByteArray &why)
{
    if (!taken)
        benchFailed(why);
}

// Runs the event loop until done() holds or the time is up; answers whether it held. A 1 ms tick
// wakes the loop, so the check is fine-grained without spinning the CPU being measured.
inline bool until(const std::function<bool()> &done, int ms = 10'000)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
