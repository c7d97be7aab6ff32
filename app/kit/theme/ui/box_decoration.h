#pragma once
// Rounded boxes with fill, border and blurred shadows: cards, panels, menus, tooltips and the
// soft surface many screens sit on.

#include "kit/theme/tokens.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <optional>

class QPainter;

namespace ruvo {

// A filled, bordered, rounded box with optional shadows.
struct BoxDecoration {
    QColor fill;
    QColor border;
    qreal borderWidth = 1;
    qreal radius = 12;
    QList<BoxShadow> shadows;
    // Paints shadows, fill and border for the box `rect` (the shadows fall outside it).
    void paint(QPainter &p, const QRectF &rect) const;
};

// The shared rounded card surface: fill `color` (surface when none), 1-pixel surfaceLine, radius 12.
BoxDecoration softSurfaceDecoration(const RuvoTokens &tokens, std::optional<QColor> color = {});

// Box shadows around a rounded box, blurred as the tokens describe them (renderings are cached).
void paintBoxShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows);
// The shadows of an element raised by `elevation`, in a shadow colour.
QList<BoxShadow> elevationShadows(qreal elevation, const QColor &shadowColour);

// A rectangle with its own radius at each corner (top left, top right, bottom right, bottom left);
// radii larger than half the shorter side are reduced to it.
QPainterPath roundedRectPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl);

// A box outlined by a 1-pixel line on the pixel grid, filled with `fill` (none when invalid), corners
// of `radius`. Leaves that pen and brush on the painter.
void paintOutlinedBox(QPainter &p, const QRectF &box, const QColor &border, const QColor &fill, qreal radius);

// The 2 px focus ring inside box, its corners following a box of the given radius.
void paintFocusRing(QPainter &p, const QRectF &box, const QColor &colour, qreal radius);

} // namespace ruvo
