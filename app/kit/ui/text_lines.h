#pragma once
// Wrapped text for painted rows and labels: the lines a text takes at a width, at word boundaries
// or, for a word longer than the width, anywhere; at most maxLines (0: no limit), the last one
// ending in an ellipsis when text is left over.

#include <QFont>
#include <QPainter>
#include <QStringList>

namespace ruvo {

QStringList wrapLines(const QFont &font, const QString &text, qreal width, int maxLines);
// Draws the lines from top; answers the height taken.
qreal drawLines(QPainter &p, const QFont &font, const QColor &colour, const QStringList &lines, qreal x, qreal top);
qreal linesHeight(const QFont &font, int lines);

} // namespace ruvo
