/*
 * Gives the durations and the easing curve for motion and keeps a short list of newly arrived ids.
 * Each duration asks RuvoMotion::reduced() first. In the queue, mark() drops stale entries and
 * claim() removes the one it finds, so a second claim of the same mark fails.
 */
#include "kit/theme/workspace_motion.h"

#include <QPointF>

#include <algorithm>

namespace ruvo {

const QEasingCurve &ruvoCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

qreal ruvoCurveAt(qreal t) { return ruvoCurve().valueForProgress(std::clamp<qreal>(t, 0, 1)); }

bool RuvoMotion::reduced(const platform::PlatformSettings *settings) { return settings && settings->reducedMotion(); }

Millis RuvoMotion::fade(const platform::PlatformSettings *settings, Millis duration)
{
    return reduced(settings) ? kReducedFade : duration;
}

Millis RuvoMotion::move(const platform::PlatformSettings *settings)
{
    return reduced(settings) ? Millis(0) : kMotionStandard;
}

Millis workspaceMotionDuration(const platform::PlatformSettings *settings, Millis ms)
{
    return RuvoMotion::reduced(settings) ? Millis(0) : ms;
}

void WorkspaceArrivalQueue::mark(const QString &id)
{
    const qint64 now = m_clock.nowUs();
    // A mark exactly 600,000 µs old stays, matching the limit in claim().
    std::erase_if(m_marks, [&](const auto &m) { return now - m.second > kWindowUs; });
    auto it = std::find_if(m_marks.begin(), m_marks.end(), [&](const auto &m) { return m.first == id; });
    // A repeated id gets a new time but keeps its place in the list.
    if (it != m_marks.end())
        it->second = now;
    else
        m_marks.emplace_back(id, now);
    // The front was inserted first, so a 33rd id pushes it out.
    while (m_marks.size() > size_t(kMaxMarks))
        m_marks.erase(m_marks.begin());
}

bool WorkspaceArrivalQueue::claim(const QString &id, std::optional<qint64> nowUs)
{
    auto it = std::find_if(m_marks.begin(), m_marks.end(), [&](const auto &m) { return m.first == id; });
    if (it == m_marks.end())
        return false;
    const qint64 marked = it->second;
    m_marks.erase(it);
    const qint64 age = nowUs.value_or(m_clock.nowUs()) - marked;
    // The age is negative when the caller's nowUs lies before the mark.
    return age >= 0 && age <= kWindowUs;
}

} // namespace ruvo
