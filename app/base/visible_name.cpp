#include "base/visible_name.h"

#include <utility>

namespace ruvo {

namespace {

// The code point at i and how many UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace

bool isHiddenCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    if (c < 0xAD)
        return false;
    // Characters that draw nothing by default (Unicode's default-ignorable code points), the two
    // separators that break a line, and the interlinear annotation marks.
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
           || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029
           || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164
           || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB)
           || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool hasHiddenCharacters(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (isHiddenCharacter(c))
            return true;
        i += units;
    }
    return false;
}

QString visibleName(const QString &name)
{
    if (!hasHiddenCharacters(name))
        return name;
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        const auto [c, units] = codePointAt(name, i);
        if (isHiddenCharacter(c))
            out.append(QLatin1Char('_'));
        else
            out.append(QStringView(name).mid(i, units));
        i += units;
    }
    return out;
}

} // namespace ruvo
