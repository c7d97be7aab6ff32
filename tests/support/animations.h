#pragma once
// The eases a widget runs, for tests that move them by hand instead of waiting on the clock.

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QObject>
#include <QVariantAnimation>

namespace ruvo::test {

// Animations stand still while it lives: a test moves them itself, so a slow machine sees each
// one under way.
class HeldAnimations : public QAnimationDriver {
public:
    HeldAnimations() { install(); }
    ~HeldAnimations() override { uninstall(); }
    qint64 elapsed() const override { return 0; }
};

// The last animation under owner that is under way, or none.
inline QVariantAnimation *animationUnderWay(QObject *owner)
{
    QVariantAnimation *found = nullptr;
    for (auto *a : owner->findChildren<QVariantAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            found = a;
    return found;
}

// Brings every animation under way under owner to its end; false when none was.
inline bool finishAnimations(QObject *owner)
{
    bool any = false;
    for (auto *a : owner->findChildren<QVariantAnimation *>())
        if (a->state() == QAbstractAnimation::Running) {
            a->setCurrentTime(a->duration());
            any = true;
        }
    return any;
}

} // namespace ruvo::test
