/*
 * Lays out text for code that paints it itself. wrapLines turns a text into strings that fit a
 * width, and drawLines paints them one line spacing apart, taking the height linesHeight gives.
 * ShapedLine instead keeps the glyphs of a single line: set lays them out when an input has
 * changed, and draw paints what the last set left.
 */
#include "kit/ui/text_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

namespace ruvo {

QStringList wrapLines(const QFont &font, const QString &text, qreal width, int maxLines)
{
    QString plain = text;
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
    // line positions still index plain.
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(plain, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    const QFontMetricsF fm(font);
    const qreal w = std::max<qreal>(1, width);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(w);
        // The last allowed line takes all the text left, and elidedText shortens it only if it is
        // too wide. With maxLines 1, "a\nb" gives "a b" when that fits.
        if (maxLines > 0 && out.size() == maxLines - 1) {
            const QString rest = plain.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            out << fm.elidedText(rest, Qt::ElideRight, w);
            break;
        }
        out << plain.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Callers get at least one line, even for an empty text.
    if (out.isEmpty())
        out << QString();
    return out;
}

qreal linesHeight(const QFont &font, int lines) { return std::ceil(QFontMetricsF(font).lineSpacing() * lines); }

qreal drawLines(QPainter &p, const QFont &font, const QColor &colour, const QStringList &lines, qreal x, qreal top)
{
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(colour);
    qreal y = top + fm.ascent();
    for (const QString &l : lines) {
        p.drawText(QPointF(x, y), l);
        y += fm.lineSpacing();
    }
    return linesHeight(font, int(lines.size()));
}

bool ShapedLine::set(const QString &text, const QFont &font, qreal maxWidth, Qt::TextElideMode elide)
{
    // m_valid makes the first set shape the line even when its arguments equal the defaults.
    if (m_valid && text == m_text && maxWidth == m_maxWidth && elide == m_elide && font == m_font)
        return false;
    m_valid = true;
    m_text = text;
    m_font = font;
    m_maxWidth = maxWidth;
    m_elide = elide;
    const QFontMetricsF fm(font);
    m_shown = std::isfinite(maxWidth) ? fm.elidedText(text, elide, std::max<qreal>(0, maxWidth)) : text;
    m_ascent = fm.ascent();
    m_descent = fm.descent();
    m_runs.clear();
    m_width = m_lineAscent = 0;
    // An empty line has no runs and no width, but keeps the font's ascent and descent, so height()
    // is still a line's.
    if (m_shown.isEmpty())
        return true;
    QTextLayout layout(m_shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7); // one line, never wrapped
        line.setPosition(QPointF(0, 0));
        m_width = line.naturalTextWidth();
        m_lineAscent = line.ascent();
    }
    layout.endLayout();
    m_runs = layout.glyphRuns();
    return true;
}

void ShapedLine::draw(QPainter &p, QPointF baseline, const QColor &colour) const
{
    if (m_runs.isEmpty())
        return;
    p.setPen(colour);
    // The runs stand on the line's own baseline; drawText stands on the font's.
    const QPointF origin(baseline.x(), baseline.y() - m_lineAscent);
    for (const QGlyphRun &run : m_runs)
        p.drawGlyphRun(origin, run);
}

void ShapedLine::draw(QPainter &p, const QRectF &box, Qt::Alignment align, const QColor &colour) const
{
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - m_width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - m_width) / 2;
    // Centred by the font's metrics, so a taller fallback font does not shift the baseline. Top 0,
    // height 40, ascent 12 and descent 4 give 12 + 12 = 24.
    const qreal baseline = box.top() + (box.height() - height()) / 2 + m_ascent;
    draw(p, QPointF(x, baseline), colour);
}

} // namespace ruvo
