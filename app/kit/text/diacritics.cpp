#include "kit/text/diacritics.h"

#include <QHash>

namespace ruvo {

namespace {

struct FoldRow {
    char16_t plain;
    const char16_t *accented;
};

// Plain letter, then its accented forms. Only these fold: Ÿ, ß, æ, œ, đ, ğ, ı and İ stay.
constexpr FoldRow kFoldRows[] = {
    {u'a', u"\u0103\u00E2\u00E0\u00E1\u00E4\u00E3\u00E5"},
    {u'A', u"\u0102\u00C2\u00C0\u00C1\u00C4\u00C3\u00C5"},
    {u'c', u"\u00E7\u0107\u010D"},
    {u'C', u"\u00C7\u0106\u010C"},
    {u'e', u"\u00E8\u00E9\u00EA\u00EB\u011B\u0119"},
    {u'E', u"\u00C8\u00C9\u00CA\u00CB\u011A\u0118"},
    {u'i', u"\u00EE\u00EC\u00ED\u00EF"},
    {u'I', u"\u00CE\u00CC\u00CD\u00CF"},
    {u'l', u"\u0142"},
    {u'L', u"\u0141"},
    {u'n', u"\u00F1\u0144\u0148"},
    {u'N', u"\u00D1\u0143\u0147"},
    {u'o', u"\u00F2\u00F3\u00F4\u00F6\u00F5\u0151\u00F8"},
    {u'O', u"\u00D2\u00D3\u00D4\u00D6\u00D5\u0150\u00D8"},
    {u's', u"\u0219\u015F\u0161\u015B"},
    {u'S', u"\u0218\u015E\u0160\u015A"},
    {u't', u"\u021B\u0163\u0165"},
    {u'T', u"\u021A\u0162\u0164"},
    {u'u', u"\u00F9\u00FA\u00FB\u00FC\u016F\u0171"},
    {u'U', u"\u00D9\u00DA\u00DB\u00DC\u016E\u0170"},
    {u'y', u"\u00FD\u00FF"},
    {u'Y', u"\u00DD"},
    {u'z', u"\u017E\u017A\u017C"},
    {u'Z', u"\u017D\u0179\u017B"},
};

const QHash<char32_t, char16_t> &foldTable()
{
    static const QHash<char32_t, char16_t> table = [] {
        QHash<char32_t, char16_t> t;
        for (const FoldRow &row : kFoldRows)
            for (const char16_t *c = row.accented; *c; ++c)
                t.insert(*c, row.plain);
        return t;
    }();
    return table;
}

} // namespace

QString foldDiacritics(const QString &text)
{
    const auto &table = foldTable();
    QString out = text;
    // Every accented letter of the table is at U+00C0 or above, and in the BMP: a surrogate
    // (half of a supplementary character) is never one of them.
    for (QChar &c : out) {
        if (c.unicode() < 0xC0 || c.isSurrogate())
            continue;
        if (const auto it = table.constFind(c.unicode()); it != table.constEnd())
            c = QChar(*it);
    }
    return out;
}

} // namespace ruvo
