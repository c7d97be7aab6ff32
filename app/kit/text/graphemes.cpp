/*
 * Counts and cuts text by stepping a QTextBoundaryFinder from one grapheme boundary to the next.
 */
#include "kit/text/graphemes.h"

#include <QTextBoundaryFinder>

namespace ruvo {

qint64 graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString graphemeLeft(const QString &text, qint64 limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 n = 0;
    qsizetype at = 0;
    while (n < limit) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so the text is within the limit; a limit of 0 or less skips the
        // loop and gives an empty string.
        if (next <= 0)
            return text;
        at = next;
        ++n;
    }
    return text.left(at);
}

} // namespace ruvo
