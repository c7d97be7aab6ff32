/*
 * Turns a glyph's list of path parts into an image and puts that image on screen, either through
 * an icon widget or through a QIcon engine. Both routes end in RuvoGlyphPainter::paint, which
 * works out the effective pixel ratio, looks in one shared image cache and calls renderRuvoGlyph
 * on a miss. Rendering goes to a transparent layer of its own, because some parts erase what
 * earlier parts drew. The widget looks up its colour and size again at each paint, from its own
 * values, then the nearest icon scope, then the theme, while its fixed box is only recomputed by
 * resolve().
 */
#include "kit/theme/ui/glyph.h"

#include "kit/theme/path_parser.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/scope.h"

#include <QAccessible>
#include <QCache>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace ruvo {

namespace {

// Room around the box for strokes that run along its edge. The widest pen reaches 1.75 px past its
// path, so 2.5 leaves space for antialiasing too. renderRuvoGlyph adds this margin and paint
// subtracts it, so both must use the same value.
constexpr double layerMargin = 2.5;
// Pen width of a gap part. It erases 1 px more on each side than a 1.5 px stroke along the same
// path, since (3.5 - 1.5) / 2 = 1.
constexpr double gapWidth = 3.5;

// Whatever changes the rendered pixels has to be part of this key, or one icon would be served the
// picture of another.
struct CacheKey {
    int glyph;
    bool alternate;
    QRgb rgba;
    qint64 w, h, dpr; // in 1/64 units, so fractional sizes stay distinct
    friend bool operator==(const CacheKey &, const CacheKey &) = default;
};

size_t qHash(const CacheKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.glyph, k.alternate, k.rgba, k.w, k.h, k.dpr);
}

QCache<CacheKey, QImage> &cache()
{
    // Cost in bytes; a few hundred typical icons fit easily.
    static QCache<CacheKey, QImage> c(16 * 1024 * 1024);
    return c;
}

// Rounds to the nearest 1/64: 18.0 gives 1152 and 18.01 gives 1153, while 18.005 still shares
// 1152.
qint64 q64(double v) { return qint64(std::llround(v * 64)); }

// Draws the parts in list order, which matters because cut and gap parts erase only what is
// already in the layer. The painter must therefore work on a separate transparent image, never
// directly on a widget. Path coordinates are multiplied by scale and then shifted by offset, but
// pen widths are not scaled.
void drawParts(QPainter &p, const QList<RuvoGlyphPart> &parts, const QColor &solid, QPointF offset, double scale)
{
    const QPen stroke = RuvoGlyphPainter::strokePen(solid, RuvoGlyphPainter::strokeWidth);
    for (const RuvoGlyphPart &part : parts) {
        if (part.partInk == RuvoGlyphInk::dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(solid);
            // The dot grows with the glyph, while the added 0.75, half a stroke width, stays
            // fixed. A dotSize of 1 at scale 2 gives a radius of 2.75.
            const double r = part.dotSize * scale + 0.75;
            for (const RuvoPathCommand &c : *RuvoPathParser::parse(part.pathData)) {
                // Each move command marks the centre of one dot, so a single part can hold
                // several.
                if (c.verb() != RuvoPathVerb::move)
                    continue;
                const QPointF centre(c.coords()[0] * scale + offset.x(), c.coords()[1] * scale + offset.y());
                p.drawEllipse(centre, r, r);
            }
            continue;
        }
        QPainterPath path = RuvoPathParser::toPath(part.pathData, offset, scale);
        // With the winding rule, overlapping subpaths that run the same way stay filled, where
        // Qt's default odd-even rule would leave holes.
        path.setFillRule(Qt::WindingFill);
        switch (part.partInk) {
        case RuvoGlyphInk::stroke:
            p.strokePath(path, stroke);
            break;
        case RuvoGlyphInk::fill:
            // The fill is also outlined, so the shape gains half a stroke width all round and gets
            // rounded corners.
            p.fillPath(path, solid);
            p.strokePath(path, stroke);
            break;
        case RuvoGlyphInk::cut:
        case RuvoGlyphInk::gap: {
            const double width = part.partInk == RuvoGlyphInk::cut ? RuvoGlyphPainter::strokeWidth : gapWidth;
            p.save();
            // DestinationOut removes pixels according to the pen's alpha, so black matters only
            // for being opaque. The save and restore pair keeps this mode from leaking into the
            // next part.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.strokePath(path, RuvoGlyphPainter::strokePen(Qt::black, width));
            p.restore();
            break;
        }
        case RuvoGlyphInk::dot:
            break;
        }
    }
}

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(RuvoGlyph glyph, QColor color, bool alternate, std::optional<QColor> disabled = std::nullopt)
        : m_glyph(glyph), m_color(color), m_disabled(disabled), m_alternate(alternate)
    {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        RuvoGlyphPainter(m_glyph, colourFor(mode), m_alternate).paint(*painter, rect);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // QIcon asks in device pixels; the glyph is drawn at the logical size so strokes stay 1.5 px.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (size.isEmpty() || scale <= 0)
            return {};
        QPixmap pm(size);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // A request for 36 by 36 at scale 2 is painted as an 18 by 18 box, and paint reads the
        // ratio of 2 back from the pixmap. That is why the ratio is set before the painter opens.
        RuvoGlyphPainter(m_glyph, colourFor(mode), m_alternate).paint(p, QRectF(QPointF(), QSizeF(size) / scale));
        return pm;
    }
    QIconEngine *clone() const override { return new GlyphIconEngine(m_glyph, m_color, m_alternate, m_disabled); }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        // Active and Selected look the same as Normal.
        if (mode != QIcon::Disabled)
            return m_color;
        if (m_disabled)
            return *m_disabled;
        QColor c = m_color;
        // The factor multiplies the alpha the colour already has, so a colour at 0.5 drops to
        // 0.19.
        c.setAlphaF(c.alphaF() * 0.38f);
        return c;
    }

    RuvoGlyph m_glyph;
    QColor m_color;
    std::optional<QColor> m_disabled;
    bool m_alternate;
};

} // namespace

QPen RuvoGlyphPainter::strokePen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Returns a null image for an empty size, a fully transparent colour or a ratio that is not
// positive. An 18 by 18 box at ratio 2 gives (18 + 5) * 2 = 46 pixels a side.
QImage renderRuvoGlyph(RuvoGlyph glyph, const QColor &color, QSizeF size, double dpr, bool alternate)
{
    const double w = size.width(), h = size.height();
    const double s = std::min(w, h);
    if (s <= 0 || color.alpha() == 0 || dpr <= 0)
        return {};
    QImage image(int(std::ceil((w + 2 * layerMargin) * dpr)), int(std::ceil((h + 2 * layerMargin) * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QColor solid = color;
    // Shapes are drawn opaque here, and the colour's own alpha is applied to the finished layer
    // below.
    solid.setAlpha(255);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(layerMargin, layerMargin);
        // Centres the square grid in the box: for 30 by 18, s is 18, the offset is (6, 0) and the
        // scale is 18 / 24 = 0.75.
        const QPointF offset((w - s) / 2, (h - s) / 2);
        drawParts(p, ruvoGlyphPartsFor(glyph, alternate), solid, offset, s / 24.0);
        if (color.alpha() < 255) {
            // The layer takes the colour's opacity once, so overlaps never darken.
            p.resetTransform();
            // DestinationIn multiplies the alpha already in the layer by that of the fill, so an
            // alpha of 128 leaves about half everywhere. The translation is reset first so that
            // the fill starts at the image's corner and includes the margin.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(QRect(QPoint(), image.size()), QColor(0, 0, 0, color.alpha()));
        }
    }
    return image;
}

void RuvoGlyphPainter::paint(QPainter &painter, const QRectF &box) const
{
    if (box.width() <= 0 || box.height() <= 0 || m_color.alpha() == 0)
        return;
    const QTransform t = painter.worldTransform();
    double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A translation or an equal positive scale on both axes can be folded into the pixel ratio. A
    // painter zoomed by 2 then gets an image with twice the pixels, drawn without resampling blur.
    // Rotation, shear, mirroring and uneven scaling use the square root of the area factor
    // instead, and never less than the device's own ratio.
    const bool plain = t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), t.m22()) && t.m11() > 0;
    if (plain)
        dpr *= t.m11();
    else
        dpr *= std::max(1.0, std::sqrt(std::abs(t.determinant())));
    // The alternate flag counts only for glyphs that have such a form, so both requests for the
    // others share one entry.
    const CacheKey key{int(m_glyph),      m_alternate && ruvoGlyphHasAlternate(m_glyph),
                       m_color.rgba(),    q64(box.width()),
                       q64(box.height()), q64(dpr)};
    QImage image;
    if (const QImage *hit = cache().object(key)) {
        // The cached pointer belongs to the cache. Copying the QImage shares its pixels and keeps
        // them alive even if the entry is evicted.
        image = *hit;
    } else {
        image = renderRuvoGlyph(m_glyph, m_color, box.size(), dpr, m_alternate);
        const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
        // The limit is 4 MiB, or 1024 by 1024 pixels at four bytes each, so one large picture
        // can't push out most of the small ones.
        if (cost <= cache().maxCost() / 4) // huge renderings are drawn but not kept
            cache().insert(key, new QImage(image), int(cost));
    }
    painter.save();
    if (!plain)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box.topLeft() - QPointF(layerMargin, layerMargin), image);
    painter.restore();
}

QIcon ruvoGlyphIcon(RuvoGlyph glyph, const QColor &color, bool alternate)
{
    return QIcon(new GlyphIconEngine(glyph, color, alternate));
}

QIcon ruvoGlyphIcon(RuvoGlyph glyph, const QColor &normal, const QColor &disabled)
{
    return QIcon(new GlyphIconEngine(glyph, normal, false, disabled));
}

int ruvoGlyphCacheCount() { return int(cache().count()); }
void clearRuvoGlyphCache() { cache().clear(); }

void setRuvoIconTheme(QWidget *widget, const RuvoIconTheme &theme)
{
    // Only direct children count, since a scope found deeper belongs to another widget. Reusing
    // the one found keeps a single scope per widget.
    auto *scope = widget->findChild<RuvoIconThemeScope *>(QString(), Qt::FindDirectChildrenOnly);
    if (!scope)
        scope = new RuvoIconThemeScope(widget);
    scope->theme = theme;
    provideScope<RuvoIconThemeScope>(widget, scope);
    // Icons that already resolved against the earlier settings take the new ones.
    for (RuvoIcon *icon : widget->findChildren<RuvoIcon *>())
        icon->updateGeometry(), icon->update();
    // findChildren() leaves out the widget itself, so an icon that carries its own settings is
    // refreshed here.
    if (auto *icon = qobject_cast<RuvoIcon *>(widget))
        icon->updateGeometry(), icon->update();
}

RuvoIconTheme ruvoIconThemeOf(const QWidget *widget)
{
    const RuvoTheme &theme = RuvoContext::of(widget).theme();
    RuvoIconTheme out{theme.icons.size, theme.icons.colour, 1.0};
    // Only one scope is consulted, so a size or colour it leaves unset comes from the theme and
    // not from a scope further out. Opacity is not optional and is always taken from the scope.
    if (const RuvoIconThemeScope *scope = scopeOf<RuvoIconThemeScope>(widget)) {
        if (scope->theme.size)
            out.size = scope->theme.size;
        if (scope->theme.color)
            out.color = scope->theme.color;
        out.opacity = scope->theme.opacity;
    }
    return out;
}

RuvoIcon::RuvoIcon(RuvoGlyph glyph, QWidget *parent) : RuvoIcon(glyph, std::nullopt, std::nullopt, {}, false, parent) {}

RuvoIcon::RuvoIcon(RuvoGlyph glyph, std::optional<double> size, std::optional<QColor> color, QString semanticLabel,
                   bool alternate, QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_size(size), m_color(color), m_label(std::move(semanticLabel)),
      m_alternate(alternate)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resolve();
}

RuvoIcon::RuvoIcon(RuvoGlyph glyph, double size, Token color, QWidget *parent)
    : RuvoIcon(glyph, size, std::nullopt, {}, false, parent)
{
    // The delegated constructor has already fixed the box. The token affects only the colour,
    // which is looked up at paint time, so no second resolve() is needed.
    m_token = color;
}

void RuvoIcon::setColorToken(std::optional<Token> token)
{
    m_token = token;
    update();
}

void RuvoIcon::setGlyph(RuvoGlyph glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    update();
}

void RuvoIcon::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

// Unlike a colour change, a new size alters the widget's fixed box, so a repaint alone would not
// do.
void RuvoIcon::setIconSize(std::optional<double> size)
{
    m_size = size;
    resolve();
}

void RuvoIcon::setAlternate(bool alternate)
{
    if (alternate == m_alternate)
        return;
    m_alternate = alternate;
    update();
}

void RuvoIcon::setSemanticLabel(const QString &label)
{
    m_label = label;
    resolve();
}

double RuvoIcon::resolvedSize() const
{
    if (m_size)
        return *m_size;
    return ruvoIconThemeOf(this).size.value_or(18.0);
}

QColor RuvoIcon::resolvedColor() const
{
    const RuvoIconTheme theme = ruvoIconThemeOf(this);
    // The order is explicit colour, token, ambient colour, palette text colour. The ambient
    // opacity then applies to whichever was chosen, explicit colours included: alpha 0.8 under
    // opacity 0.5 becomes 0.4.
    QColor c = m_color   ? *m_color
               : m_token ? RuvoContext::of(this).ruvo().colour(*m_token)
                         : theme.color.value_or(palette().color(QPalette::WindowText));
    if (theme.opacity != 1.0)
        c.setAlphaF(float(std::clamp(c.alphaF() * theme.opacity, 0.0, 1.0)));
    return c;
}

QSize RuvoIcon::sizeHint() const
{
    const int s = int(std::ceil(resolvedSize()));
    return {s, s};
}

void RuvoIcon::resolve()
{
    // Only a labelled icon speaks; an unlabelled one is decoration.
    setAccessibleName(m_label);
    setFixedSize(sizeHint());
    update();
}

bool RuvoIcon::event(QEvent *e)
{
    // The size may come from the theme or a scope, so the box is computed again and not just
    // repainted.
    if (e->type() == RuvoThemeChangeEvent::eventType() || e->type() == ScopeChangeEvent::eventType())
        resolve();
    return QWidget::event(e);
}

void RuvoIcon::changeEvent(QEvent *e)
{
    // A new parent can bring another theme or scope, and the palette supplies the last fallback
    // colour.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange)
        resolve();
    QWidget::changeEvent(e);
}

void RuvoIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double s = resolvedSize();
    // The glyph gets the unrounded size, so at 18.5 it is drawn in an 18.5 box inside a 19 px
    // widget.
    RuvoGlyphPainter(m_glyph, resolvedColor(), m_alternate).paint(p, QRectF(0, 0, s, s));
}

} // namespace ruvo
