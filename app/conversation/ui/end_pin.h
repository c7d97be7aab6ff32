#pragma once
// Where the conversation's view stays while its content changes: the end pin (follow the end, or
// hold an inbox anchor), the offset to take after a size change, and the arithmetic of fitting
// the anchored group into view.

#include "kit/ui/virtual_column.h"

#include <QString>
#include <algorithm>
#include <optional>

namespace ruvo {

class ConversationEndPin {
public:
    bool pinned() const { return m_pinned; }
    bool anchored() const { return m_anchored; }

    void hold()
    {
        m_pinned = true;
        m_anchored = false;
    }
    void anchor()
    {
        m_pinned = false;
        m_anchored = true;
    }
    void letGo() { m_anchored = false; }
    // The list ends before the newest messages: no end to follow (what is read on below the view
    // must not carry the view along).
    void unpin() { m_pinned = false; }

    // The user moved the list (wheel, drag, keys): neither follow the end nor hold the anchor.
    void userScrolled()
    {
        m_pinned = false;
        m_anchored = false;
    }
    // A scroll came to rest: follow the end again when it ended there (unless an anchor holds).
    void scrollEnded(double distanceToEnd)
    {
        if (!m_anchored)
            m_pinned = distanceToEnd < 1.0;
    }

private:
    bool m_pinned = true;
    bool m_anchored = false;
};

// Below this distance from the end the view counts as near it (unseen arrivals clear, resizes
// keep the end in view).
inline constexpr double kNearEndPx = 100;

// max(0, end - offset).
inline double distanceToEnd(const VirtualColumn::Metrics &m) { return std::max(0.0, m.maxExtent - m.offset); }
// True without dimensions yet; else fewer than 100 px from the end.
bool nearEnd(const VirtualColumn &column);

// The offset after the content's or the viewport's size changed; nullopt keeps what is shown in
// place (the list's standard adjustment).
std::optional<double> adjustForNewDimensions(const ConversationEndPin *pin, const VirtualColumn::Metrics &before,
                                             const VirtualColumn::Metrics &after, bool scrolling);

// The policy a VirtualColumn applies; pin may be null (a list without an end pin).
VirtualColumn::DimensionPolicy conversationPhysics(const ConversationEndPin *pin);

struct AnchorFit {
    double top = 0;      // the group's top from the viewport's top
    double height = 0;   // the group's height
    double viewport = 0; // the viewport's height
    double offset = 0, minExtent = 0, maxExtent = 0;
    // The inbox item's kind: approval and change requests keep their bottom (their actions) in view.
    QString itemKind{};
};

// Where to jump so the group's bottom stands 8 px above the viewport's bottom (a group taller
// than the viewport less 16 px: its top 8 px below the viewport's top); nullopt when that is not
// forward of the current offset. The fit never scrolls back.
std::optional<double> anchorFitTarget(const AnchorFit &fit);

// The anchored group's highlight: fully shown for the hold, then fading out.
struct AnchorHighlightTiming {
    int holdMs;
    int fadeMs;
};
AnchorHighlightTiming anchorHighlightTiming(bool reducedMotion);
// The highlight's opacity elapsedMs after it started (1 through the hold, 0 at the end).
double anchorHighlightOpacity(double elapsedMs, bool reducedMotion);

} // namespace ruvo
