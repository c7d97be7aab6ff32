#include "base/visible_name.h"

namespace ruvo {

bool isInvisibleFormatCharacter(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

QString visibleName(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        // Every character of the set lies in the basic plane: one unit each.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || isInvisibleFormatCharacter(u))
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace ruvo
