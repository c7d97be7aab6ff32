/*
 * Drives a number towards its target with one reusable animation and blends surface colours by
 * such a number. Each step or jump stores the value first, then asks the owner to repaint, then
 * emits stepped(), so listeners read the new value.
 */
#include "kit/ui/eased_value.h"

#include "kit/theme/tokens.h"

#include <QVariantAnimation>
#include <QWidget>

namespace ruvo {

EasedValue::EasedValue(QWidget *owner) : QObject(owner), m_owner(owner), m_anim(new QVariantAnimation(this))
{
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        if (m_owner)
            m_owner->update();
        emit stepped();
    });
}

void EasedValue::setTarget(qreal target, Millis duration, const QEasingCurve &curve)
{
    if (m_set && target == m_target)
        return;
    m_anim->stop();
    m_target = target;
    const bool jump = !m_set || duration.count() <= 0 || !m_owner || !m_owner->isVisible();
    m_set = true;
    if (jump) {
        m_value = target;
        if (m_owner)
            m_owner->update();
        emit stepped();
        return;
    }
    // A change of target midway continues from the value now shown: at 0.4 on the way to 1, a new
    // target of 0 runs from 0.4 down.
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->setDuration(int(duration.count()));
    m_anim->setEasingCurve(curve);
    m_anim->start();
}

SurfaceColours SurfaceColours::mix(const SurfaceColours &a, const SurfaceColours &b, qreal t)
{
    return {lerpColor(a.fill, b.fill, t), lerpColor(a.border, b.border, t)};
}

bool EasedValue::isRunning() const { return m_anim->state() == QAbstractAnimation::Running; }

} // namespace ruvo
