/*
 * Draws action icons as stroked outlines from path data on a 24 by 24 grid. paintActionGlyph()
 * fits a glyph into any box, ActionGlyphIcon shows one as a widget in a colour its owner sets, and
 * paintActionButtonBox() paints a button's hover, press and focus box from the theme.
 */
#include "kit/ui/action_glyph.h"

#include "kit/theme/path_parser.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"

#include <QAbstractButton>

#include <QPainter>
#include <QPainterPath>

namespace ruvo {

const QStringList &actionGlyphPaths(ActionGlyph glyph)
{
    // The lists are built once and live until the program ends, so the returned reference stays
    // valid.
    static const QStringList copy{
        QStringLiteral("M9 9h10a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H9a1 1 0 0 1-1-1V10a1 1 0 0 1 1-1z"),
        QStringLiteral("M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1")};
    static const QStringList bin{QStringLiteral("M4 7h16"), QStringLiteral("M10 11v6"), QStringLiteral("M14 11v6"),
                                 QStringLiteral("M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12"),
                                 QStringLiteral("M9 7V4h6v3")};
    static const QStringList download{QStringLiteral("M12 4v11"), QStringLiteral("M8 11l4 4 4-4"),
                                      QStringLiteral("M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2")};
    static const QStringList edit{QStringLiteral("M4 20h4L18.5 9.5a2.1 2.1 0 0 0-3-3L5 17v3z"),
                                  QStringLiteral("M13.5 6.5l3 3")};
    static const QStringList share{QStringLiteral("M12 15V4"), QStringLiteral("M8 8l4-4 4 4"),
                                   QStringLiteral("M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4")};
    switch (glyph) {
    case ActionGlyph::copy:
        return copy;
    case ActionGlyph::deleteItem:
        return bin;
    case ActionGlyph::download:
        return download;
    case ActionGlyph::edit:
        return edit;
    case ActionGlyph::share:
        return share;
    }
    return bin;
}

void paintActionGlyph(QPainter &painter, const QRectF &box, ActionGlyph glyph, const QColor &color)
{
    const double s = std::min(box.width(), box.height());
    if (s <= 0 || color.alpha() == 0)
        return;
    // Centres the largest square that fits: a 40 by 24 box gives s = 24, an origin 8 to the right
    // of its left edge and a scale of 1.
    const QPointF origin(box.left() + (box.width() - s) / 2, box.top() + (box.height() - s) / 2);
    QPainterPath path;
    // All strokes go into one path and are drawn together, so a translucent colour does not darken
    // where they cross.
    for (const QString &data : actionGlyphPaths(glyph)) {
        const RuvoPathCommands commands = RuvoPathParser::parse(data);
        RuvoPathParser::addTo(path, *commands, origin, s / 24.0);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The width handed over is the same for every box size; only the path is scaled by s / 24.
    painter.setPen(RuvoGlyphPainter::strokePen(color, RuvoGlyphPainter::strokeWidth));
    painter.drawPath(path);
    painter.restore();
}

ActionGlyphIcon::ActionGlyphIcon(ActionGlyph glyph, double size, QColor color, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_size(size), m_color(std::move(color))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ActionGlyphIcon::setGlyph(ActionGlyph glyph)
{
    if (glyph != m_glyph) {
        m_glyph = glyph;
        update();
    }
}

void ActionGlyphIcon::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

QSize ActionGlyphIcon::sizeHint() const
{
    // Rounds up so a fractional size is not cut: 17.5 asks for 18 pixels. Painting follows the
    // widget's actual rectangle, not m_size.
    const int px = int(std::ceil(m_size));
    return {px, px};
}

void ActionGlyphIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintActionGlyph(p, QRectF(rect()), m_glyph, m_color);
}

void paintActionButtonBox(QPainter &p, const QAbstractButton *button)
{
    const RuvoContext ctx = RuvoContext::of(button);
    // The inset leaves room for the focus ring, whose 2-pixel pen reaches 1 pixel beyond the box.
    // On a 30 by 30 button the box is 28 by 28 and the ring ends at the widget's edge.
    const QRectF box = QRectF(button->rect()).adjusted(1, 1, -1, -1);
    if (button->isDown() || button->underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ctx.ruvo().fillSubtle);
        p.drawRoundedRect(box, 6, 6);
    }
    // Drawn after the fill, so the ring stays whole on a hovered button.
    if (showsFocusRing(button)) {
        p.setPen(QPen(ctx.ruvo().emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 6, 6);
    }
}

} // namespace ruvo
