#pragma once
// Shortens a one-line name in the middle so its start and its extension stay readable. Lengths
// count user-perceived characters, so emoji and combined accents are never split.

#include <QFont>
#include <QString>
#include <functional>

namespace ruvo {

// The laid-out width of one line of text; a width that is not a number never fits.
using TextMeasure = std::function<qreal(const QString &)>;

// The text unchanged when it fits in maxWidth (or maxWidth is not finite); else its longest head
// with "…" and a tail (the extension and three more characters where there is one), the tail
// giving way until the head shows four characters; at worst "…".
QString middleEllipsis(const QString &text, qreal maxWidth, const TextMeasure &measure);
// The same in a font, for left-to-right names from one layout of the whole name, kept for the
// next call with that name (UI thread): the head is searched on its measured prefix and suffix
// widths and only the answer is measured again.
QString middleEllipsis(const QString &text, qreal maxWidth, const QFont &font);

} // namespace ruvo
