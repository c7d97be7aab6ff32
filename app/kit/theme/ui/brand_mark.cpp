/*
 * Draws the mark as vector paths and wraps it in two fixed-size widgets. paintRuvoBrand() does the
 * drawing for both: it fills the contour from a shared unit-square path, then adds the slot bar
 * when the state is lit or ember. RuvoBrandMark paints the bare contour in a colour its owner
 * sets, while RuvoMark takes its colours from the theme and puts a rounded tile behind. The
 * setters return early on an unchanged value and otherwise schedule a repaint, or an accessibility
 * notice for the label.
 */
#include "kit/theme/ui/brand_mark.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>

namespace ruvo {

namespace {

// A labelled mark is an image with that label; an unlabelled one adds nothing to accessibility.
class BrandMarkAccessible : public QAccessibleWidget {
public:
    // The role passed here is just the base's default; role() below decides anew at each query, so
    // a label set later takes effect.
    explicit BrandMarkAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::Role role() const override
    {
        return static_cast<RuvoBrandMark *>(widget())->label().isEmpty() ? QAccessible::NoRole : QAccessible::Graphic;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<RuvoBrandMark *>(widget())->label() : QString();
    }
};

// Qt asks installed factories by class name; returning null for other classes leaves them to the
// next factory.
QAccessibleInterface *brandMarkFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("ruvo::RuvoBrandMark"))
        if (auto *w = qobject_cast<RuvoBrandMark *>(object))
            return new BrandMarkAccessible(w);
    return nullptr;
}

} // namespace

const QPainterPath &ruvoBrandPath()
{
    // Built on first use and shared from then on. The contour leaves a notch at the left edge, x 0
    // to 0.264 and y 0.512 to 0.603, which is where the slot bar goes.
    static const QPainterPath path = [] {
        QPainterPath p;
        p.moveTo(0, 0);
        p.lineTo(0.68, 0);
        p.cubicTo(0.89, 0, 1, 0.13, 1, 0.35);
        p.lineTo(1, 0.4);
        p.cubicTo(1, 0.62, 0.89, 0.75, 0.67, 0.75);
        p.lineTo(0.264, 0.75);
        p.lineTo(0.264, 1);
        p.lineTo(0, 1);
        p.lineTo(0, 0.603);
        p.lineTo(0.336, 0.603);
        p.lineTo(0.336, 0.51);
        p.lineTo(0.636, 0.51);
        p.cubicTo(0.689, 0.51, 0.712, 0.474, 0.712, 0.434);
        p.lineTo(0.712, 0.348);
        p.cubicTo(0.712, 0.294, 0.686, 0.256, 0.636, 0.256);
        p.lineTo(0.313, 0.256);
        p.cubicTo(0.279, 0.256, 0.264, 0.271, 0.264, 0.3);
        p.lineTo(0.264, 0.512);
        p.lineTo(0, 0.512);
        p.closeSubpath();
        return p;
    }();
    return path;
}

// These corners repeat coordinates of the contour in ruvoBrandPath(); change both together or the
// bar no longer fits its notch.
QRectF ruvoBrandSlot() { return QRectF(QPointF(0, 0.512), QPointF(0.264, 0.603)); }

void paintRuvoBrand(QPainter &p, const QRectF &box, const QColor &mark, SlotState state, const QColor &signal,
                    const QColor &signalEdge)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.save();
    // The scaling is confined to the inner save and restore, so that the slot's pen width and
    // corner radius below stay at 1 unit instead of growing with the box.
    p.scale(box.width(), box.height());
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawPath(ruvoBrandPath());
    p.restore();
    if (state == SlotState::lit || state == SlotState::ember) {
        const QRectF unit = ruvoBrandSlot();
        // In a box of 100 by 100 the slot starts at (0, 51.2) and measures 26.4 by 9.1.
        const QRectF slot(unit.left() * box.width(), unit.top() * box.height(), unit.width() * box.width(),
                          unit.height() * box.height());
        // A 1-unit pen straddles its path, so insetting by half a unit keeps the whole stroke
        // within the slot.
        const QRectF inner = slot.adjusted(0.5, 0.5, -0.5, -0.5);
        if (state == SlotState::lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(signal);
            p.drawRoundedRect(slot, 1, 1);
            if (signalEdge.alpha() > 0) {
                p.setPen(QPen(signalEdge, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(inner, 1, 1);
            }
        } else {
            p.setPen(QPen(signal, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(inner, 1, 1);
        }
    }
    p.restore();
}

// ---- RuvoBrandMark ----------------------------------------------------------------------------

RuvoBrandMark::RuvoBrandMark(qreal size, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_size(size), m_colour(colour)
{
    // The static initialiser installs the factory with the first mark created, once per process.
    static const bool registered = (QAccessible::installFactory(brandMarkFactory), true);
    Q_UNUSED(registered);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void RuvoBrandMark::setMarkSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    // The size hint follows m_size and the size policy is fixed, so the layout has to ask again.
    updateGeometry();
    update();
}

void RuvoBrandMark::setColour(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void RuvoBrandMark::setSlotState(SlotState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void RuvoBrandMark::setLabel(const QString &label)
{
    // Only what is announced changes; the picture stays.
    if (label == m_label)
        return;
    m_label = label;
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

QSize RuvoBrandMark::sizeHint() const
{
    // Rounded up so that a fractional mark is not cut off: 20.5 asks for 21 pixels.
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

bool RuvoBrandMark::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType()) {
        // The contour colour belongs to the owner, so a theme change matters here only through the
        // two signal colours, compared with those last painted.
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        if (t.signal != m_signal || t.signalEdge != m_edge)
            update();
    }
    return QWidget::event(event);
}

void RuvoBrandMark::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    m_signal = ctx.ruvo().signal;
    m_edge = ctx.ruvo().signalEdge;
    QPainter p(this);
    QRectF box(0, 0, m_size, m_size);
    // Centred, so a widget larger than the mark leaves equal margins around it.
    box.moveCenter(QRectF(rect()).center());
    paintRuvoBrand(p, box, m_colour, m_state, m_signal, m_edge);
}

// ---- RuvoMark ---------------------------------------------------------------------------------

RuvoMark::RuvoMark(qreal size, SlotState state, QWidget *parent) : QWidget(parent), m_size(size), m_state(state)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void RuvoMark::setMarkSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

void RuvoMark::setSlotState(SlotState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

QSize RuvoMark::sizeHint() const
{
    const int s = int(std::ceil(m_size));
    return QSize(s, s);
}

bool RuvoMark::event(QEvent *event)
{
    // Unlike RuvoBrandMark, the tile and contour colours come from the theme too, so this repaints
    // without comparing.
    if (event->type() == RuvoThemeChangeEvent::eventType())
        update();
    return QWidget::event(event);
}

void RuvoMark::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF tile(0, 0, m_size, m_size);
    tile.moveCenter(QRectF(rect()).center());
    p.setPen(Qt::NoPen);
    p.setBrush(t.desk);
    // Radius and inner mark scale with the tile: a size of 50 gives a radius of 12 and a mark of
    // 28.5.
    p.drawRoundedRect(tile, cornerRadius(), cornerRadius());
    QRectF mark(0, 0, innerSize(), innerSize());
    mark.moveCenter(tile.center());
    paintRuvoBrand(p, mark, t.deskInk, m_state, t.signal, t.signalEdge);
}

} // namespace ruvo
