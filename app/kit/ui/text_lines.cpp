#include "kit/ui/text_lines.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

namespace ruvo {

QStringList wrapLines(const QFont &font, const QString &text, qreal width, int maxLines)
{
    QString plain = text;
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
        if (maxLines > 0 && out.size() == maxLines - 1) {
            const QString rest = plain.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            out << fm.elidedText(rest, Qt::ElideRight, w);
            break;
        }
        out << plain.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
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

} // namespace ruvo
