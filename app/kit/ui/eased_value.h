#pragma once
// A number that eases to each new target and repaints its widget on every step; painters blend
// their colours with it (`lerpColor`, kit/theme/tokens.h), so a theme change mid-way still paints the new theme's
// colours. It jumps at once on the first target, while the widget is hidden, and when the duration
// is zero (reduced motion), so hidden and freshly built widgets never animate.

#include "base/clock.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <utility>

class QVariantAnimation;
class QWidget;

namespace ruvo {

class EasedValue : public QObject {
    Q_OBJECT
public:
    explicit EasedValue(QWidget *owner);

    void setTarget(qreal target, Millis duration, const QEasingCurve &curve = QEasingCurve::Linear);
    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isRunning() const;

signals:
    // The value moved (a step, or a jump), after the owner was asked to repaint.
    void stepped();

private:
    QPointer<QWidget> m_owner;
    QVariantAnimation *m_anim;
    qreal m_value = 0;
    qreal m_target = 0;
    bool m_set = false;
};

// A surface's fill and border: what most eased surfaces draw.
struct SurfaceColours {
    QColor fill, border;
    friend bool operator==(const SurfaceColours &, const SurfaceColours &) = default;
    static SurfaceColours mix(const SurfaceColours &a, const SurfaceColours &b, qreal t);
};

// What a surface draws (its fill and border, say) easing from what is drawn now to each new
// target: a change of selection, hover, focus or theme. `Look` compares with == and mixes with a
// static `Look::mix(from, to, t)`. Like EasedValue it repaints the owner on every step, and takes
// a target at once when it is the first, while the owner is hidden, or with no duration.
template <class Look>
class EasedLook {
public:
    explicit EasedLook(QWidget *owner) : m_mix(new EasedValue(owner)) {}

    // Aims at the target; false when it is aimed there already.
    bool setTarget(const Look &target, Millis duration, const QEasingCurve &curve = QEasingCurve::Linear)
    {
        if (m_set && target == m_to)
            return false;
        m_from = m_set ? current() : target;
        m_to = target;
        const bool first = !std::exchange(m_set, true);
        m_mix->setTarget(0, Millis(0));
        m_mix->setTarget(1, first ? Millis(0) : duration, curve);
        return true;
    }
    // The next target is taken at once (a new theme's colours show as they are).
    void takeNextAtOnce() { m_set = false; }
    bool isSet() const { return m_set; }
    // What is drawn now; the target once the change is done.
    Look current() const { return Look::mix(m_from, m_to, m_mix->value()); }
    // Steps as the look changes.
    EasedValue *ease() const { return m_mix; }

private:
    EasedValue *m_mix;
    Look m_from{}, m_to{};
    bool m_set = false;
};

} // namespace ruvo
