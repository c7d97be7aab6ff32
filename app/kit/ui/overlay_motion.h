#pragma once
// How an overlay route (a dialog, a sheet, a pop-up menu) comes in and goes out: a value from 0
// (hidden) to 1 (in place) that the route places and paints from, with a widget that fades along
// (none for a sheet, which slides). Under reduced motion it is in place, and gone, at once.

#include "base/clock.h"

#include <QEasingCurve>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace ruvo {

class Route;

struct OverlayTiming {
    Millis duration;
    QEasingCurve curve;
};

// Brings route in: shown(0) now, then up to shown(1). The running animation, or null when it is
// already in place.
QVariantAnimation *enterOverlay(Route *route, QWidget *faded, const OverlayTiming &timing,
                                std::function<void(double)> shown);
// Takes route out from `from` down to 0, then hides and deletes it (at once when it is hidden).
void leaveOverlay(Route *route, QWidget *faded, double from, const OverlayTiming &timing,
                  std::function<void(double)> shown);
// The faded widget's opacity while it fades; nothing once it is drawn directly again.
void fadeOverlay(QWidget *faded, double shown);

} // namespace ruvo
