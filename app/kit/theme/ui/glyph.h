#pragma once
// Painting the icon set: the 24-unit grid scaled to the shorter side of the box, strokes a fixed
// 1.5 px at every size, cut-outs composited in an offscreen layer, the whole icon taking the
// colour's opacity once. Rendered glyphs are cached by (glyph, form, colour, size, device ratio).

#include "kit/theme/icons.h"
#include "kit/theme/tokens.h"

#include <QColor>
#include <QIcon>
#include <QPen>
#include <QWidget>
#include <optional>

class QPainter;

namespace ruvo {

class RuvoGlyphPainter {
public:
    static constexpr double strokeWidth = 1.5;

    RuvoGlyphPainter(RuvoGlyph glyph, QColor color, bool alternate = false)
        : m_glyph(glyph), m_color(color), m_alternate(alternate)
    {}

    // Paints into box (logical pixels). An empty box or a transparent colour paints nothing.
    void paint(QPainter &painter, const QRectF &box) const;
    bool shouldRepaint(const RuvoGlyphPainter &old) const
    {
        return old.m_glyph != m_glyph || old.m_color != m_color || old.m_alternate != m_alternate;
    }

    // A stroking pen with round caps and joins.
    static QPen strokePen(const QColor &color, double width);

    RuvoGlyph glyph() const { return m_glyph; }
    QColor color() const { return m_color; }
    bool alternate() const { return m_alternate; }

private:
    RuvoGlyph m_glyph;
    QColor m_color;
    bool m_alternate;
};

// Renders the glyph for a box of size (logical) at the device ratio: an image of the box grown by
// 2.5 px on every side, so its logical origin is (-2.5, -2.5) relative to the box.
QImage renderRuvoGlyph(RuvoGlyph glyph, const QColor &color, QSizeF size, double dpr, bool alternate = false);

// A QIcon of the glyph for actions and buttons; sharp at every device ratio. The disabled mode
// takes the colour at 38% opacity.
QIcon ruvoGlyphIcon(RuvoGlyph glyph, const QColor &color, bool alternate = false);
// The same with a colour of its own for the disabled mode.
QIcon ruvoGlyphIcon(RuvoGlyph glyph, const QColor &normal, const QColor &disabled);

// Number of cached renderings (for tests).
int ruvoGlyphCacheCount();
void clearRuvoGlyphCache();

// Ambient icon settings a subtree can set; RuvoIcon falls back to them for what it is not given,
// and to the theme's icon size and colour where no subtree set any.
struct RuvoIconTheme {
    std::optional<double> size;
    std::optional<QColor> color;
    double opacity = 1.0;
};

// The icon settings a widget provides to its subtree (found with scopeOf).
class RuvoIconThemeScope : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    RuvoIconTheme theme;
};

// Sets (or changes) the icon settings of widget's subtree.
void setRuvoIconTheme(QWidget *widget, const RuvoIconTheme &theme);
// The nearest settings on the widget or its ancestors, over the theme's icon size and colour.
RuvoIconTheme ruvoIconThemeOf(const QWidget *widget);

// A square box of the resolved size painting one glyph.
class RuvoIcon : public QWidget {
    Q_OBJECT
public:
    explicit RuvoIcon(RuvoGlyph glyph, QWidget *parent = nullptr);
    RuvoIcon(RuvoGlyph glyph, std::optional<double> size, std::optional<QColor> color, QString semanticLabel = {},
             bool alternate = false, QWidget *parent = nullptr);
    // An icon in a token colour of the nearest theme, following theme changes.
    RuvoIcon(RuvoGlyph glyph, double size, Token color, QWidget *parent = nullptr);

    void setGlyph(RuvoGlyph glyph);
    void setColor(std::optional<QColor> color);
    // A token colour (an explicit colour, when set, wins).
    void setColorToken(std::optional<Token> token);
    void setIconSize(std::optional<double> size);
    void setAlternate(bool alternate);
    void setSemanticLabel(const QString &label);

    RuvoGlyph glyph() const { return m_glyph; }
    double resolvedSize() const;
    QColor resolvedColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void resolve();

    RuvoGlyph m_glyph;
    std::optional<double> m_size;
    std::optional<QColor> m_color;
    std::optional<Token> m_token;
    QString m_label;
    bool m_alternate = false;
};

} // namespace ruvo
