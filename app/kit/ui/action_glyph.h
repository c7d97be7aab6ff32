#pragma once
// The small stroked icons of message and attachment actions, drawn on the 24-unit grid.

#include <QColor>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QPainter;

namespace ruvo {

enum class ActionGlyph { copy, deleteItem, download, edit, share };

// The glyph's strokes in path syntax on a 24-unit square.
const QStringList &actionGlyphPaths(ActionGlyph glyph);

// The glyph's square (the shorter side of box, centred) scaled from 24 units; strokes 1.5 px wide
// at every size, round caps and joins.
void paintActionGlyph(QPainter &painter, const QRectF &box, ActionGlyph glyph, const QColor &color);

// The box behind a small action button: filled while pressed or pointed at, ringed while it has
// keyboard focus.
void paintActionButtonBox(QPainter &painter, const QAbstractButton *button);

class ActionGlyphIcon : public QWidget {
    Q_OBJECT
public:
    ActionGlyphIcon(ActionGlyph glyph, double size, QColor color, QWidget *parent = nullptr);
    void setGlyph(ActionGlyph glyph);
    void setColor(const QColor &color);
    ActionGlyph glyph() const { return m_glyph; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ActionGlyph m_glyph;
    double m_size;
    QColor m_color;
};

} // namespace ruvo
