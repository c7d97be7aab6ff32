/*
 * Paints rounded boxes in layers: shadows first, then the fill, then a border kept inside the
 * edge. Each shadow is drawn either as a hard-edged path or, from a blur radius of 0.5 up, as an
 * image blurred in software. Those images are kept in a static cache shared by all callers, which
 * has no lock, so painting has to stay on one thread. Separate helpers build a path with four
 * different corner radii, derive shadows from an elevation, and draw outlines and focus rings.
 */
#include "kit/theme/ui/box_decoration.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ruvo {

namespace {

// Three box blurs approximate a Gaussian.
void boxBlur(QImage &img, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    std::vector<quint32> buf(len);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 & {
            return horizontal ? reinterpret_cast<quint32 *>(img.scanLine(l))[i]
                              : reinterpret_cast<quint32 *>(img.scanLine(i))[l];
        };
        // The results overwrite the line, while later windows still need the original pixels, so
        // the sums read from this copy.
        for (int i = 0; i < len; ++i)
            buf[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            // Pixels beyond the ends count as transparent while the divisor stays the full window,
            // so the blur fades out towards the image edges.
            if (i < 0 || i >= len)
                return;
            const quint32 px = buf[i];
            sum[0] += sign * int(px >> 24);
            sum[1] += sign * int((px >> 16) & 0xff);
            sum[2] += sign * int((px >> 8) & 0xff);
            sum[3] += sign * int(px & 0xff);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < len; ++i) {
            // The pixels are premultiplied, so the channels can be averaged separately, and no
            // colour channel ends up above its alpha.
            at(i) = (quint32(sum[0] / window) << 24) | (quint32(sum[1] / window) << 16)
                    | (quint32(sum[2] / window) << 8) | quint32(sum[3] / window);
            add(i + radius + 1, 1);
            add(i - radius, -1);
        }
    }
}

QImage blurredBox(QSizeF size, qreal radius, qreal blur, const QColor &colour, qreal dpr, int &margin)
{
    const qreal sigma = blur * 0.57735 + 0.5;
    // The logical space left on each side for the blur to spread into: blur 12 gives sigma 7.43
    // and margin 19. It is set before the cache lookup because the caller needs it on a hit too.
    margin = int(std::ceil(sigma * 2.5));
    // Adding 0.5 before the conversion to int rounds to the nearest pixel.
    const QSize px((size.width() + 2 * margin) * dpr + 0.5, (size.height() + 2 * margin) * dpr + 0.5);
    // The key must name every input that shapes the pixels, the colour included, since it is baked
    // into the image.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(px.width())
                            .arg(px.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(colour.rgba())
                            .arg(dpr);
    static QCache<QString, QImage> cache(8 * 1024 * 1024);
    if (QImage *hit = cache.object(key))
        return *hit;
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before boxBlur writes to the pixels directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), size), radius, radius);
    }
    // Box sizes for three passes that together match sigma.
    const qreal s = sigma * dpr;
    // The square root is the box width whose three passes add up to the variance of sigma; half of
    // it, less the centre pixel, is the radius. Sigma 7.43 at ratio 1 gives width 14.89 and radius
    // 7.
    const int r = std::max(1, int(std::lround((std::sqrt(12.0 * s * s / 3.0 + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(img, r, true);
        boxBlur(img, r, false);
    }
    // Set only after painting; set earlier, QPainter would apply the ratio on top of the explicit
    // scale.
    img.setDevicePixelRatio(dpr);
    // The cost is in bytes against the 8 MiB limit. QCache owns the new object and deletes it at
    // once if it is too large, so the local handle is returned instead.
    cache.insert(key, new QImage(img), int(img.sizeInBytes()));
    return img;
}

} // namespace

QPainterPath roundedRectPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl)
{
    // Half the shorter side is the limit, so neighbouring corners cannot overlap: radius 15 in a
    // 40 by 20 box becomes 10. The rectangle must not have a negative width or height, as
    // std::clamp needs ordered bounds.
    auto clampR = [&](qreal v) { return std::clamp<qreal>(v, 0, std::min(r.width(), r.height()) / 2); };
    tl = clampR(tl), tr = clampR(tr), br = clampR(br), bl = clampR(bl);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt measures angles counter-clockwise from three o'clock, so the sweep of -90 keeps the
    // outline running clockwise.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QList<BoxShadow> elevationShadows(qreal elevation, const QColor &shadowColour)
{
    if (elevation <= 0)
        return {};
    auto tinted = [&](qreal alpha) {
        QColor c = shadowColour;
        // Scales the colour's own alpha: a shadow colour at 0.5 gives 0.08 and 0.04 for the two
        // layers.
        c.setAlphaF(shadowColour.alphaF() * alpha);
        return c;
    };
    return {BoxShadow{tinted(0.16), 0, elevation / 2, elevation * 1.5, 0},
            BoxShadow{tinted(0.08), 0, 1, elevation / 2, 0}};
}

void paintBoxShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    for (const BoxShadow &s : shadows) {
        if (s.color.alpha() == 0)
            continue;
        const QRectF r =
            box.translated(s.dx, s.dy).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
        // A negative spread can shrink the box to nothing.
        if (r.isEmpty())
            continue;
        // The corner grows with the spread, so the shadow's outline stays parallel to the box.
        const qreal rr = std::max<qreal>(0, radius + s.spreadRadius);
        if (s.blurRadius < 0.5) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(s.color);
            // Only the part outside the box shows: the box itself is painted over it.
            QPainterPath outer;
            outer.addRoundedRect(r, rr, rr);
            QPainterPath inner;
            inner.addRoundedRect(box, radius, radius);
            p.drawPath(outer.subtracted(inner));
            p.restore();
            continue;
        }
        int margin = 0;
        const QImage img = blurredBox(r.size(), rr, s.blurRadius, s.color, dpr, margin);
        // Moves the image back by its margin so that the box inside it lands on r. Unlike the
        // hard-edged case, it also covers the area under the box and shows through a translucent
        // fill.
        p.drawImage(r.topLeft() - QPointF(margin, margin), img);
    }
}

void BoxDecoration::paint(QPainter &p, const QRectF &rect) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintBoxShadows(p, rect, radius, shadows);
    p.setPen(Qt::NoPen);
    if (fill.isValid() && fill.alpha() > 0) {
        p.setBrush(fill);
        p.drawRoundedRect(rect, radius, radius);
    }
    if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
        // The stroke is centred on its path, so insetting by half its width keeps it inside rect:
        // width 2 and radius 12 draw a path inset by 1 with radius 11.
        const qreal half = borderWidth / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, borderWidth));
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half),
                          std::max<qreal>(0, radius - half));
    }
    p.restore();
}

BoxDecoration softSurfaceDecoration(const RuvoTokens &tokens, std::optional<QColor> color)
{
    return BoxDecoration{color.value_or(tokens.surface), tokens.surfaceLine, 1, 12, {}};
}

void paintOutlinedBox(QPainter &p, const QRectF &box, const QColor &border, const QColor &fill, qreal radius)
{
    // The painter's state is not saved here: the pen and brush stay changed for the caller, and
    // antialiasing is whatever the caller has set.
    p.setPen(QPen(border, 1));
    if (fill.isValid())
        p.setBrush(fill);
    else
        p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the line on whole pixels: a left edge at 10 is stroked from 10 to
    // 11.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void paintFocusRing(QPainter &p, const QRectF &box, const QColor &colour, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2));
    // The 2 px ring lies wholly inside the box, and its outer edge follows the box's corner:
    // radius 8 is drawn as 7 plus half the pen.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    p.restore();
}

} // namespace ruvo
