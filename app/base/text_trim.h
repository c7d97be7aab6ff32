#pragma once

#include <QString>

namespace ruvo {

// The text without leading and trailing white space in the wide sense of the messages' rules:
// ASCII spaces and controls \t \n \v \f \r, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF. (QString::trimmed differs: it keeps U+FEFF, drops U+0085.)
QString trimText(const QString &text);

} // namespace ruvo
