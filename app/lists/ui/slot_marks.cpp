/*
 * Paints the slot signal in its three forms (tray, brand mark and count badge) and times the two
 * animations that go with them. The paint functions hold no state: they take a painter, a state or
 * count and the colours, and what they change on the painter they restore before returning.
 * SlotFade and SlotBadgePop hold the state. Their setters record the new value and may start an
 * animation, whose ticks only call update() on the target widget. The target's own painting then
 * has to read the progress back, through SlotFade::paint or through the pop's opacity() and
 * scale().
 */
#include "lists/ui/slot_marks.h"

#include "kit/theme/path_parser.h"
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/platform_scope.h"
#include "lists/ui/spine.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

namespace ruvo {

namespace {

// The three paths share a 24-unit square, which paintSlotTray scales to the area. The open tray's
// outline starts at (4, 10) and ends at (4, 14), which leaves the gap in its left side; the
// opening is a line at y = 12 from x = 4 to x = 11.
const QString kFilledTray = QStringLiteral("M7 5h10a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V8a3 3 0 0 1 3-3z");
const QString kSlotOpening = QStringLiteral("M4 12h7");
const QString kOpenTray = QStringLiteral("M4 10V8a3 3 0 0 1 3-3h10a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3v-2");

QPen trayPen(const QColor &colour)
{
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

Millis slotFadeDuration(SlotState next, bool reducedMotion)
{
    // Reduced motion is settled first, so the state has no say in the length then.
    if (reducedMotion)
        return kReducedFade;
    switch (next) {
    case SlotState::lit:
        return Millis{160};
    case SlotState::ember:
        return Millis{240};
    case SlotState::dark:
    case SlotState::off:
        break;
    }
    return Millis{400};
}

namespace {

// Settings that are given decide alone, and the target is asked only without them. With neither,
// motion counts as not reduced.
bool reducedFor(const platform::PlatformSettings *settings, const QWidget *target)
{
    if (settings)
        return RuvoMotion::reduced(settings);
    return target && reducedMotionAt(target);
}

} // namespace

QString slotBadgeText(qint64 count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

void paintSlotTray(QPainter &p, const QRectF &area, SlotState state, const QColor &color, bool selected,
                   const QColor &signal, const QColor &cut)
{
    const qreal a = std::min(area.width(), area.height());
    if (a <= 0)
        return;
    const QRectF square(area.center().x() - a / 2, area.center().y() - a / 2, a, a);
    const qreal s = a / 24;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A layer of its own, so erasing the slot opening erases only the tray.
    const QRectF layerBox = area.adjusted(-2.5, -2.5, 2.5, 2.5);
    // The layer is sized in device pixels and then told the ratio, so it stays sharp on a dense
    // screen while the drawing below keeps using logical coordinates.
    QImage layer(layerBox.size().toSize() * p.device()->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(p.device()->devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(-layerBox.topLeft());
        const QPointF origin = square.topLeft();
        if (selected) {
            const QPainterPath tray = RuvoPathParser::toPath(kFilledTray, origin, s);
            lp.fillPath(tray, color);
            lp.strokePath(tray, trayPen(color));
            // Clear mode ignores the pen's colour and wipes whatever the stroke covers, so black
            // here is never seen. Done straight on p, it would also erase the background behind
            // the tray.
            lp.setCompositionMode(QPainter::CompositionMode_Clear);
            lp.strokePath(RuvoPathParser::toPath(kSlotOpening, origin, s), trayPen(Qt::black));
        } else {
            lp.strokePath(RuvoPathParser::toPath(kOpenTray, origin, s), trayPen(color));
        }
    }
    p.drawImage(layerBox.topLeft(), layer);

    // The slot is centred on y = 12 of the 24-unit square, the line of the opening. In a 48-pixel
    // square s is 2, so it starts 6 from the left and 21.5 from the top and measures 18 by 5.
    const QRectF slot(square.left() + 3 * s, square.top() + 10.75 * s, 9 * s, 2.5 * s);
    const qreal radius = 0.5 * s;
    if (state == SlotState::lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(signal);
        p.drawRoundedRect(slot, radius, radius);
        if (cut.alpha() > 0) {
            paintOutlinedBox(p, slot, cut, QColor(), radius);
        }
    } else if (state == SlotState::ember) {
        p.setPen(QPen(signal, 1.5 * s));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(slot, radius, radius);
    }
    p.restore();
}

void paintSlotTrayGlyph(QPainter &p, const QRectF &area, SlotState state, const QColor &color, bool selected,
                        const QColor &signal, const QColor &cut)
{
    if (state == SlotState::off || state == SlotState::dark) {
        const qreal a = std::min(area.width(), area.height());
        RuvoGlyphPainter(RuvoGlyph::inbox, color, selected)
            .paint(p, QRectF(area.center().x() - a / 2, area.center().y() - a / 2, a, a));
        return;
    }
    paintSlotTray(p, area, state, color, selected, signal, cut);
}

void paintSlotRMark(QPainter &p, const QRectF &box, SlotState state, const QColor &color, const QColor &signal,
                    const QColor &signalEdge)
{
    // Ember is passed on as off, so the plain mark is drawn first and the rim goes on top of it.
    paintRuvoBrand(p, box, color, state == SlotState::lit ? SlotState::lit : SlotState::off, signal, signalEdge);
    if (state != SlotState::ember)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The rim's place is a fraction of the box, grown by half a pixel on each side. A 100 by 100
    // box at the origin gives y from 51.2 to 60.3 and a width of 26.4, then 50.7 to 60.8 and 27.4
    // after growing.
    const QRectF rim =
        QRectF(box.left(), box.top() + 0.512 * box.height(), 0.264 * box.width(), (0.603 - 0.512) * box.height())
            .adjusted(-0.5, -0.5, 0.5, 0.5);
    p.setPen(QPen(signal, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rim, 1, 1);
    p.restore();
}

namespace {

// Measuring and painting both take their style from here; if they differed, the text would no
// longer fit the box worked out for it.
RuvoTextStyle badgeStyle(bool large, const RuvoType &type)
{
    RuvoTextStyle style = large ? type.badge.withSize(12).withWeight(600).tabular() : type.badge;
    style.height = 1.2;
    return style;
}

} // namespace

QSizeF slotBadgeSize(qint64 count, bool large, const RuvoType &type)
{
    const qreal h = large ? 18 : 16;
    // Text 20 wide gives a box of 30, while a digit 5 wide would give 15 and is raised to the
    // height, 16.
    const qreal w = std::max(h, textWidth(slotBadgeText(count), badgeStyle(large, type)) + 10);
    return {w, h};
}

qreal paintSlotBadge(QPainter &p, qreal left, qreal centreY, qint64 count, bool large, const RuvoTokens &t,
                     const RuvoType &type, qreal opacity, qreal scale, std::optional<QColor> halo)
{
    const QSizeF size = slotBadgeSize(count, large, type);
    const QRectF box(left, centreY - size.height() / 2, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(p.opacity() * opacity);
    // Moving the centre to the origin before scaling makes the badge grow from its middle instead
    // of from the painter's origin.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-box.center());
    if (halo) {
        p.setPen(Qt::NoPen);
        p.setBrush(*halo);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 6, 6);
    }
    p.setBrush(t.signal);
    if (t.signalEdge.alpha() > 0)
        p.setPen(QPen(t.signalEdge, 1));
    else
        p.setPen(Qt::NoPen);
    // The half-pixel inset keeps a 1-pixel edge, which straddles its outline, inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    paintLine(p, box, slotBadgeText(count), badgeStyle(large, type), t.onSignal, Qt::AlignHCenter);
    p.restore();
    // The width is the unscaled one, so whatever is laid out after the badge does not shift during
    // a pop.
    return size.width();
}

// The settings pointer is kept as it is and read at each later change of state, so the settings
// must outlive this object.
SlotFade::SlotFade(QWidget *target, const platform::PlatformSettings *settings)
    : QObject(target), m_target(target), m_settings(settings)
{
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(ruvoCurve());
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] {
        if (m_target)
            m_target->update();
    });
}

void SlotFade::setState(SlotState state)
{
    // m_shown only tells whether a state has been set before; the state to draw is in m_state.
    if (!m_shown) {
        m_shown = state;
        m_state = state;
        return;
    }
    if (state == m_state)
        return;
    // A change in the middle of a fade starts over: the state that was fading in becomes the one
    // fading out, and the older one is dropped.
    m_previous = m_state;
    m_state = state;
    m_duration = slotFadeDuration(state, reducedFor(m_settings, m_target));
    // start() does nothing on a running animation, so without the stop a second change would not
    // restart the fade.
    m_anim->stop();
    m_anim->setDuration(int(m_duration.count()));
    m_anim->start();
}

bool SlotFade::isFading() const { return m_anim->state() == QAbstractAnimation::Running; }

// The callback runs twice during a fade, so it must leave the painter as it found it and multiply
// its own opacity into the painter's instead of replacing it. A quarter of the way through, the
// old state is drawn at 0.75 and the new one at 0.25 of the opacity the painter came with.
void SlotFade::paint(QPainter &p, const std::function<void(QPainter &, SlotState)> &draw) const
{
    if (!isFading()) {
        draw(p, m_state);
        return;
    }
    const qreal t = m_anim->currentValue().toReal();
    const qreal base = p.opacity();
    p.setOpacity(base * (1 - t));
    draw(p, m_previous);
    p.setOpacity(base * t);
    draw(p, m_state);
    p.setOpacity(base);
}

SlotBadgePop::SlotBadgePop(QWidget *target, const platform::PlatformSettings *settings)
    : QObject(target), m_target(target), m_settings(settings)
{}

void SlotBadgePop::setCount(qint64 count)
{
    // The first count has nothing to compare with and so does not pop. Going from 3 to 5 pops; 5
    // to 5 or 5 to 2 does not, though a pop already running carries on.
    const bool grew = m_count && count > *m_count;
    m_count = count;
    if (!grew || reducedFor(m_settings, m_target))
        return;
    // The animation is made at the first pop, so a badge that never grows has none; isPopping()
    // allows for that.
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->setDuration(int(kDuration.count()));
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this] {
            if (m_target)
                m_target->update();
        });
    }
    m_anim->stop();
    m_anim->start();
}

bool SlotBadgePop::isPopping() const { return m_anim && m_anim->state() == QAbstractAnimation::Running; }

qreal SlotBadgePop::opacity() const
{
    if (!isPopping())
        return 1;
    // The animation itself runs linearly and the curve is applied here, so scale(), which builds
    // on this value, follows the same curve.
    return ruvoCurveAt(m_anim->currentValue().toReal());
}

// At opacity 0.5 the scale is 0.96; at rest the opacity is 1 and the scale is exactly full size.
qreal SlotBadgePop::scale() const { return 0.92 + 0.08 * opacity(); }

} // namespace ruvo
