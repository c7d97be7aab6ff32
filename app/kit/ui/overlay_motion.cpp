/*
 * Runs the entrance and exit of an overlay as one animated number that the caller's function turns
 * into positions and paint. The fade is an opacity effect put on the widget for the length of the
 * motion, and fadeOverlay only adjusts an effect that is already there. Both animations are
 * children of the route, so they end with it.
 */
#include "kit/ui/overlay_motion.h"

#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <algorithm>

namespace ruvo {

namespace {

void fadeFrom(QWidget *faded, double opacity)
{
    auto *fade = new QGraphicsOpacityEffect(faded);
    fade->setOpacity(opacity);
    faded->setGraphicsEffect(fade);
}

QVariantAnimation *animate(Route *route, double from, double to, const OverlayTiming &timing,
                           const std::function<void(double)> &shown)
{
    auto *anim = new QVariantAnimation(route);
    anim->setDuration(int(timing.duration.count()));
    anim->setEasingCurve(timing.curve);
    anim->setStartValue(from);
    anim->setEndValue(to);
    QObject::connect(anim, &QVariantAnimation::valueChanged, route,
                     [shown](const QVariant &v) { shown(v.toDouble()); });
    return anim;
}

} // namespace

void fadeOverlay(QWidget *faded, double shown)
{
    if (!faded)
        return;
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(faded->graphicsEffect()))
        fade->setOpacity(std::clamp(shown, 0.0, 1.0));
}

QVariantAnimation *enterOverlay(Route *route, QWidget *faded, const OverlayTiming &timing,
                                std::function<void(double)> shown)
{
    if (reducedMotionAt(route)) {
        shown(1);
        return nullptr;
    }
    if (faded)
        fadeFrom(faded, 0);
    QVariantAnimation *anim = animate(route, 0.0, 1.0, timing, shown);
    QObject::connect(anim, &QVariantAnimation::finished, route, [faded, shown] {
        if (faded)
            faded->setGraphicsEffect(nullptr); // drawn directly again once in place
        shown(1);
    });
    // The hidden state is applied before the animation starts, so the overlay is not laid out in
    // place first.
    shown(0);
    anim->start();
    return anim;
}

void leaveOverlay(Route *route, QWidget *faded, double from, const OverlayTiming &timing,
                  std::function<void(double)> shown)
{
    // Without motion the function is not called again: the route is hidden at once and deleted
    // when control is back in the event loop.
    if (reducedMotionAt(route) || !route->isVisible()) {
        route->hide();
        route->deleteLater();
        return;
    }
    // A route closed halfway through its entrance still has its effect and keeps that opacity. One
    // already in place lost it on arrival and gets a new one starting at `from`.
    if (faded && !faded->graphicsEffect())
        fadeFrom(faded, from);
    QVariantAnimation *anim = animate(route, from, 0.0, timing, shown);
    QObject::connect(anim, &QVariantAnimation::finished, route, [route] {
        route->hide();
        route->deleteLater();
    });
    anim->start();
}

} // namespace ruvo
