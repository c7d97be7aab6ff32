/*
 * Builds the indeterminate progress line and draws the turning ring. A looping animation supplies
 * the ring's angle and asks for a repaint at each step; the paint event reads the angle back and
 * takes the accent colour from the theme at that moment. Widget and icon share one static paint
 * function, so they look alike.
 */
#include "kit/ui/busy_ring.h"

#include "kit/theme/ui/theme_host.h"

#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include <QProgressBar>

namespace ruvo {

QProgressBar *progressLine(QWidget *parent, const QString &name, bool keepSpace)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    // An empty range is what makes a QProgressBar show a busy state instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    if (keepSpace) {
        QSizePolicy policy = bar->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        bar->setSizePolicy(policy);
    }
    return bar;
}

RuvoBusyRing::RuvoBusyRing(qreal size, QWidget *parent)
    : QWidget(parent), m_size(size), m_spin(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Loading"));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize RuvoBusyRing::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void RuvoBusyRing::paint(QPainter &p, const QRectF &box, qreal angle, const QColor &colour)
{
    // A box 24 wide gets a stroke of 2.4, one of 16 the minimum of 2. The arc is then inset by
    // half the stroke so its outer edge stays inside the box.
    const qreal stroke = std::max<qreal>(2.0, box.width() / 10.0);
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(colour, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the ring turn clockwise as the angle grows.
    p.drawArc(r, int(-angle * 16), 270 * 16);
    p.restore();
}

QIcon RuvoBusyRing::icon(qreal size, qreal angle, const QColor &colour)
{
    QIcon out;
    for (const qreal dpr : {1.0, 2.0}) {
        const int side = int(size);
        QPixmap pm(QSize(side, side) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(p, QRectF(1, 1, size - 2, size - 2), angle, colour);
        p.end();
        out.addPixmap(pm, QIcon::Normal);
        // The same pixmap serves the disabled state, or Qt would derive a greyed one for a
        // disabled button.
        out.addPixmap(pm, QIcon::Disabled);
    }
    return out;
}

void RuvoBusyRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal s = std::min<qreal>(m_size, std::min(width(), height()));
    const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
    paint(p, box, m_spin->currentValue().toReal(), RuvoContext::of(this).ruvo().accent);
}

void RuvoBusyRing::showEvent(QShowEvent *) { m_spin->start(); }
void RuvoBusyRing::hideEvent(QHideEvent *) { m_spin->stop(); }

} // namespace ruvo
