#pragma once
// The workspace's motion: one standard duration (180 ms) and one curve, and every effect shortened
// or dropped when the platform asks for reduced motion. WorkspaceArrivalQueue remembers which
// message ids have just arrived, so that only those rows animate in.

#include "base/clock.h"
#include "platform/platform_settings.h"

#include <QEasingCurve>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace ruvo {

inline constexpr Millis kMotionStandard{180};
inline constexpr Millis kReducedFade{120};
inline constexpr Millis kThemeChangeDuration{160};

// Cubic (0.22, 1, 0.36, 1): a fast start and a long, soft end.
const QEasingCurve &ruvoCurve();
qreal ruvoCurveAt(qreal t);

// Each takes the platform settings in force (kit/ui/platform_scope.h finds them for a widget);
// without any, motion is not reduced.
struct RuvoMotion {
    // The platform asks applications to disable animations.
    static bool reduced(const platform::PlatformSettings *settings);
    // Fades are shortened to 120 ms under reduced motion, never removed.
    static Millis fade(const platform::PlatformSettings *settings, Millis duration);
    // Movement is removed entirely under reduced motion.
    static Millis move(const platform::PlatformSettings *settings);
};

// `ms` (180 when not given), or zero under reduced motion.
Millis workspaceMotionDuration(const platform::PlatformSettings *settings, Millis ms = kMotionStandard);

// Message ids marked on arrival, each claimable once within 600 ms; at most 32 are kept.
class WorkspaceArrivalQueue {
public:
    static constexpr int kMaxMarks = 32;
    static constexpr qint64 kWindowUs = 600'000;

    explicit WorkspaceArrivalQueue(const Clock &clock) : m_clock(clock) {}

    void mark(const QString &id);
    // Forgets the id's mark and answers whether it was made 0..600 ms before now.
    bool claim(const QString &id, std::optional<qint64> nowUs = std::nullopt);
    void clear() { m_marks.clear(); }
    int size() const { return int(m_marks.size()); }

private:
    const Clock &m_clock;
    std::vector<std::pair<QString, qint64>> m_marks; // in insertion order
};

} // namespace ruvo
