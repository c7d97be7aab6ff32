#pragma once
// Wrapped text for painted rows and labels: the lines a text takes at a width, at word boundaries
// or, for a word longer than the width, anywhere; at most maxLines (0: no limit), the last one
// ending in an ellipsis when text is left over.

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QStringList>
#include <limits>

namespace ruvo {

QStringList wrapLines(const QFont &font, const QString &text, qreal width, int maxLines);
// Draws the lines from top; answers the height taken.
qreal drawLines(QPainter &p, const QFont &font, const QColor &colour, const QStringList &lines, qreal x, qreal top);
qreal linesHeight(const QFont &font, int lines);

// One line of text shaped once: what a painted row draws on every paint (a name, a time) is laid
// out again only when its text, its font or the width it is elided to changes, and is drawn from
// its glyphs after that.
class ShapedLine {
public:
    static constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

    // Elided at `elide` to maxWidth; answers whether the line had to be shaped again.
    bool set(const QString &text, const QFont &font, qreal maxWidth = kUnbounded,
             Qt::TextElideMode elide = Qt::ElideRight);
    // Shaped again at the next set, whatever it is given (the system's fonts changed).
    void invalidate() { m_valid = false; }

    const QString &text() const { return m_text; }
    // What is drawn: the text, elided to the width.
    const QString &shown() const { return m_shown; }
    qreal width() const { return m_width; }
    qreal ascent() const { return m_ascent; }
    qreal height() const { return m_ascent + m_descent; }
    bool isEmpty() const { return m_shown.isEmpty(); }

    // The baseline's left end at `baseline`.
    void draw(QPainter &p, QPointF baseline, const QColor &colour) const;
    // In a box: left, right or centred, and centred in its height.
    void draw(QPainter &p, const QRectF &box, Qt::Alignment align, const QColor &colour) const;

private:
    QString m_text, m_shown;
    QFont m_font;
    qreal m_maxWidth = kUnbounded;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    bool m_valid = false;
    QList<QGlyphRun> m_runs; // placed with the line's top left at 0, 0
    qreal m_width = 0, m_ascent = 0, m_descent = 0;
    qreal m_lineAscent = 0; // the laid-out line's, which a fallback font may raise
};

} // namespace ruvo
