#pragma once
// Accent folding for searches and name order: Zoë matches Zoe. Callers fold first and then
// lower-case; folding itself never changes case or length.

#include <QString>

namespace ruvo {

// The text with each accented Latin letter of the fold table replaced by its plain letter.
// Everything else (ß, æ, Ÿ, emoji, lone surrogates) passes unchanged; the result has the same
// length in UTF-16 units.
QString foldDiacritics(const QString &text);

} // namespace ruvo
