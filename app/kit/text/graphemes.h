#pragma once
// User-perceived characters (grapheme clusters): what input limits count, so an emoji or an
// accented letter made of several code points counts once.

#include <QString>

namespace ruvo {

qint64 graphemeCount(const QString &text);
// The text cut after `limit` user-perceived characters.
QString graphemeLeft(const QString &text, qint64 limit);

} // namespace ruvo
