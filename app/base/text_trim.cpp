/*
 * Trims by moving two indexes inwards and copying out what lies between them.
 */
#include "base/text_trim.h"

namespace ruvo {

namespace {

bool isWhite(char16_t u)
{
    return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
           || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

} // namespace

QString trimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhite(text.at(begin).unicode()))
        ++begin;
    // Stopping at begin gives an empty or all-white text a length of zero, so the result is empty.
    while (end > begin && isWhite(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace ruvo
