/*
 * Draws two flat controls: a single line of text that elides to its width, and a button that may
 * carry a dot, a glyph and a label. Fonts and colours are looked up in RuvoContext at each
 * measuring and painting instead of being stored. The button's sizeHint() and paintEvent() use the
 * same spacings, so a change to one needs the same change in the other.
 */
#include "conversation/ui/flat_controls.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace ruvo {

ElidedText::ElidedText(QString text, TextRole role, Token colour, QWidget *parent, std::optional<int> weight)
    : QWidget(parent), m_text(std::move(text)), m_role(role), m_colour(colour), m_weight(weight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void ElidedText::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void ElidedText::setColour(Token colour)
{
    // Colour does not affect the size, so a repaint is enough.
    m_colour = colour;
    update();
}

// Hides QWidget::font(), which is not virtual: a call through a QWidget pointer gets the widget's
// own font, not the role's.
QFont ElidedText::font() const
{
    QFont f = RuvoContext::of(this).type().role(m_role).font();
    if (m_weight)
        f.setWeight(QFont::Weight(*m_weight));
    return f;
}

QSize ElidedText::sizeHint() const
{
    const QFontMetrics fm(font());
    const RuvoTextStyle &style = RuvoContext::of(this).type().role(m_role);
    // The taller of the font's own height and the role's line height, rounded up, so neither
    // glyphs nor line spacing are cut.
    const int h = std::max(fm.height(), int(std::ceil(style.lineHeight())));
    return {fm.horizontalAdvance(m_text) + 1, h};
}

// A zero minimum width lets a layout squeeze the text, which paintEvent() then elides; the
// accessible name keeps it whole.
QSize ElidedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(RuvoContext::of(this).ruvo().colour(m_colour));
    const QString shown = p.fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void ElidedText::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        updateGeometry();
}

FlatButton::FlatButton(QString label, Look look, QWidget *parent) : QAbstractButton(parent), m_look(look)
{
    setText(label);
    // The full label stays reachable here when the button shows only a glyph or an elided label.
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the hover fill in paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont FlatButton::labelFont() const
{
    QFont f = RuvoContext::of(this).type().role(m_look.role).font();
    f.setWeight(QFont::Weight(m_look.weight));
    return f;
}

QSize FlatButton::sizeHint() const
{
    if (m_look.iconOnly)
        return {m_look.square, std::max(m_look.minHeight, m_look.square)};
    const QFontMetrics fm(labelFont());
    int w = 2 * m_look.side + fm.horizontalAdvance(text());
    // A cap of 0 means none. With a side of 8, a 200 px label capped at 120 takes 136 px before
    // dot and glyph.
    if (m_look.maxLabelWidth > 0)
        w = 2 * m_look.side + std::min(fm.horizontalAdvance(text()), m_look.maxLabelWidth);
    if (m_look.glyph)
        w += m_look.glyphSize + m_look.gap;
    // Room for the 6 px dot and a 6 px gap, matching the step in paintEvent().
    if (m_look.dot)
        w += 12;
    return {w + 1, std::max(m_look.minHeight, fm.height() + 8)};
}

void FlatButton::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, m_look.radius, m_look.radius);
    // Pressed wins over hovered, and a disabled button gets no fill.
    if (isEnabled() && (isDown() || underMouse()))
        p.fillPath(shape, isDown() ? t.fillStrong : t.fillSubtle);
    if (hasFocus()) {
        p.setPen(QPen(t.emphasis, 2));
        // The 2 px pen straddles its path, so an inset of 1 keeps the whole ring inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_look.radius, m_look.radius);
    }
    QColor ink = t.colour(isEnabled() ? m_look.colour : m_look.disabledColour);
    QColor glyphInk = ink;
    // The glyph fades to 40% on top of the disabled colour, while the label takes that colour
    // alone.
    if (!isEnabled())
        glyphInk.setAlphaF(glyphInk.alphaF() * 0.4);
    const int g = m_look.glyphSize;
    if (m_look.iconOnly) {
        if (m_look.glyph)
            RuvoGlyphPainter(*m_look.glyph, glyphInk).paint(p, QRectF((width() - g) / 2.0, (height() - g) / 2.0, g, g));
        // An icon-only button ends here, so its dot and label are not drawn.
        return;
    }
    // x runs from left to right past each part drawn, and the label takes what is left.
    double x = m_look.side;
    if (m_look.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.colour(*m_look.dot));
        p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
        x += 12;
    }
    if (m_look.glyph) {
        RuvoGlyphPainter(*m_look.glyph, glyphInk).paint(p, QRectF(x, (height() - g) / 2.0, g, g));
        x += g + m_look.gap;
    }
    p.setFont(labelFont());
    p.setPen(ink);
    // Clamped at zero for a button narrower than its dot, glyph and sides.
    const QRectF textBox(x, 0, std::max(0.0, width() - x - m_look.side), height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

} // namespace ruvo
