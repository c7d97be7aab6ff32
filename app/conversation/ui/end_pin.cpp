/*
 * Computes where the conversation's view should scroll when sizes change or an anchored group must
 * fit, and how strongly that group is highlighted. The functions keep no state: offsets come back
 * as values, with nullopt meaning no change of their own.
 */
#include "conversation/ui/end_pin.h"

#include <QEasingCurve>
#include <algorithm>
#include <limits>

namespace ruvo {

bool nearEnd(const VirtualColumn &column)
{
    if (!column.hasDimensions())
        return true;
    return distanceToEnd(column.metrics()) < kNearEndPx;
}

std::optional<double> adjustForNewDimensions(const ConversationEndPin *pin, const VirtualColumn::Metrics &before,
                                             const VirtualColumn::Metrics &after, bool scrolling)
{
    // Past either end by more than half a pixel, or while scrolling, the list's own adjustment
    // applies, even with a pin.
    const bool outOfRange = before.offset < before.minExtent - 0.5 || before.offset > before.maxExtent + 0.5;
    if (scrolling || outOfRange)
        return std::nullopt;
    if (pin && pin->pinned())
        return after.maxExtent;
    if (pin && pin->anchored())
        return after.offset;
    // Without a pin or anchor, only a resized viewport keeps the end in view; content growing
    // alone does not. A zero height before means there was no earlier layout to compare.
    if (before.viewport > 0 && before.viewport != after.viewport && distanceToEnd(before) < kNearEndPx)
        return after.maxExtent;
    return std::nullopt;
}

VirtualColumn::DimensionPolicy conversationPhysics(const ConversationEndPin *pin)
{
    // The pin is captured by pointer and read at each call, so it must outlive the policy.
    return [pin](const VirtualColumn::Metrics &before, const VirtualColumn::Metrics &after, bool scrolling) {
        return adjustForNewDimensions(pin, before, after, scrolling);
    };
}

std::optional<double> anchorFitTarget(const AnchorFit &fit)
{
    const bool keepsBottom =
        fit.itemKind == QLatin1String("approval_request") || fit.itemKind == QLatin1String("changes_requested");
    double limit = std::numeric_limits<double>::infinity();
    // With a viewport of 600, a group at 500 and 200 high moves by 108. One at 100 and 700 high
    // would move by 208, but is limited to 92 so its top stays visible.
    if (!keepsBottom && fit.height > fit.viewport - 16)
        limit = std::max(0.0, fit.top - 8);
    const double delta = std::clamp(fit.top + fit.height - fit.viewport + 8, 0.0, limit);
    const double target = std::clamp(fit.offset + delta, fit.minExtent, fit.maxExtent);
    if (target <= fit.offset)
        return std::nullopt;
    return target;
}

AnchorHighlightTiming anchorHighlightTiming(bool reducedMotion)
{
    return reducedMotion ? AnchorHighlightTiming{2000, 120} : AnchorHighlightTiming{400, 1600};
}

double anchorHighlightOpacity(double elapsedMs, bool reducedMotion)
{
    const AnchorHighlightTiming t = anchorHighlightTiming(reducedMotion);
    const double total = t.holdMs + t.fadeMs;
    const double v = std::clamp(elapsedMs / total, 0.0, 1.0);
    // Normally the hold ends at 400 of 2000 ms, so start is 0.2. The curve then drops quickly and
    // eases out, and any time past the total gives 0.
    const double start = double(t.holdMs) / total;
    if (v <= start)
        return 1.0;
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1), QPointF(0.36, 1), QPointF(1, 1));
    return 1.0 - curve.valueForProgress((v - start) / (1.0 - start));
}

} // namespace ruvo
