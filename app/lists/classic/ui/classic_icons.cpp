/*
 * Draws the classic layout's icons as line art in a given box and colour. The painter is first
 * moved and scaled so that a 24 by 24 grid sits centred in the box; the chosen icon then adds its
 * strokes to one path in grid coordinates, and a single call draws that path unfilled. The
 * painter's state is saved before and restored after, so the caller's pen, brush and transform
 * survive.
 */
#include "lists/classic/ui/classic_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace ruvo {

void paintClassicIcon(QPainter &p, const QRectF &box, ClassicIcon icon, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid like the glyph set.
    const qreal s = std::min(box.width(), box.height()) / 24.0;
    // The move comes before the scaling, so its offsets are in the caller's units. A 48 by 24 box
    // at the origin gives s = 1 and a shift of 12 across and 0 down, centring the square grid.
    p.translate(box.center().x() - 12 * s, box.center().y() - 12 * s);
    p.scale(s, s);
    // Dividing by s cancels the scaling, so the stroke is 1.5 caller units at any icon size: at s
    // = 2 the pen is 0.75 grid units. The box needs a positive width and height for this.
    p.setPen(QPen(colour, 1.5 / s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (icon) {
    case ClassicIcon::home:
        path.moveTo(4, 11);
        path.lineTo(12, 4);
        path.lineTo(20, 11);
        path.moveTo(6, 9.5);
        path.lineTo(6, 20);
        path.lineTo(18, 20);
        path.lineTo(18, 9.5);
        path.moveTo(10, 20);
        path.lineTo(10, 14);
        path.lineTo(14, 14);
        path.lineTo(14, 20);
        break;
    case ClassicIcon::settings:
        path.addEllipse(QPointF(12, 12), 3, 3);
        // Eight spokes, 45 degrees apart, run from the ring of radius 6 out to 8.5. For i = 1 that
        // is from about (16.2, 16.2) to (18.0, 18.0).
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            path.moveTo(12 + 6 * std::cos(a), 12 + 6 * std::sin(a));
            path.lineTo(12 + 8.5 * std::cos(a), 12 + 8.5 * std::sin(a));
        }
        path.addEllipse(QPointF(12, 12), 6, 6);
        break;
    case ClassicIcon::tag:
        path.moveTo(9, 4);
        path.lineTo(7, 20);
        path.moveTo(17, 4);
        path.lineTo(15, 20);
        path.moveTo(4.5, 9);
        path.lineTo(20, 9);
        path.moveTo(4, 15);
        path.lineTo(19.5, 15);
        break;
    case ClassicIcon::compass:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        path.moveTo(15.5, 8.5);
        path.lineTo(13.5, 13.5);
        path.lineTo(8.5, 15.5);
        path.lineTo(10.5, 10.5);
        path.closeSubpath();
        break;
    case ClassicIcon::doneAll:
        path.moveTo(2.5, 12.5);
        path.lineTo(7, 17);
        path.lineTo(15, 8);
        // The second tick's short arm is only a stub, 1 unit against 4.5 for the first, so the two
        // read as overlapping.
        path.moveTo(11, 16);
        path.lineTo(12, 17);
        path.lineTo(21, 7);
        break;
    case ClassicIcon::refresh:
        // Moving to the arc's own start keeps arcTo() from drawing a line to it from the path's
        // origin. The arc runs 300 degrees anticlockwise from 60, leaving the upper right open
        // between 0 and 60, and the arrowhead sits by its start.
        path.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 60);
        path.arcTo(QRectF(4.5, 4.5, 15, 15), 60, 300);
        path.moveTo(15.5, 3.5);
        path.lineTo(16, 6.5);
        path.lineTo(13, 7.5);
        break;
    case ClassicIcon::wave:
        path.moveTo(7, 13);
        path.lineTo(7, 8);
        path.moveTo(10, 12);
        path.lineTo(10, 5.5);
        path.moveTo(13, 12);
        path.lineTo(13, 6);
        path.moveTo(16, 13);
        path.lineTo(16, 8.5);
        path.moveTo(7, 13);
        // Each curve starts where the last one ended: from (7, 13) down to the bottom at (12,
        // 20.5), then up to (19.5, 12).
        path.cubicTo(7, 18, 9, 20.5, 12, 20.5);
        path.cubicTo(16, 20.5, 18, 17, 19.5, 12);
        path.moveTo(16, 13);
        path.lineTo(19.5, 12);
        break;
    case ClassicIcon::edit:
        path.moveTo(5, 19);
        path.lineTo(6, 15);
        path.lineTo(16, 5);
        path.lineTo(19, 8);
        path.lineTo(9, 18);
        path.closeSubpath();
        break;
    case ClassicIcon::searchOff:
        path.addEllipse(QPointF(10.5, 10.5), 6, 6);
        path.moveTo(15, 15);
        path.lineTo(20, 20);
        path.moveTo(8, 8);
        path.lineTo(13, 13);
        path.moveTo(13, 8);
        path.lineTo(8, 13);
        break;
    }
    p.drawPath(path);
    p.restore();
}

} // namespace ruvo
