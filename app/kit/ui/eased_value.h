#pragma once
// A number that eases to each new target and repaints its widget on every step; painters blend
// their colours with it (`lerpColor`, kit/theme/tokens.h), so a theme change mid-way still paints the new theme's
// colours. It jumps at once on the first target, while the widget is hidden, and when the duration
// is zero (reduced motion), so hidden and freshly built widgets never animate.

#include "base/clock.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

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

private:
    QPointer<QWidget> m_owner;
    QVariantAnimation *m_anim;
    qreal m_value = 0;
    qreal m_target = 0;
    bool m_set = false;
};

} // namespace ruvo
