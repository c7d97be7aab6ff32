#pragma once
// A count with its noun, in fixed English text: "1 reply", "3 replies".

#include <QString>

namespace ruvo {

inline QString plural(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

} // namespace ruvo
