/*
 * Compares conversation names the way a reader expects and orders conversations by name or by last
 * message. Names are folded first, then compared unit by unit with digit runs taken as numbers.
 * Each further comparison only breaks the ties of the one before: folded name, plain name, id.
 * This gives lists a fixed order even for names that look alike.
 */
#include "lists/natural_order.h"

namespace ruvo {

namespace {

// Expects lower-case input, as foldName gives it; capitals are not in the table. Null means that
// the character stays as it is.
const char *latinFold(char32_t c)
{
    switch (c) {
    case 0x00E0:
    case 0x00E1:
    case 0x00E2:
    case 0x00E3:
    case 0x00E4:
    case 0x00E5:
    case 0x0101:
    case 0x0103:
    case 0x0105:
        return "a";
    case 0x00E6:
        return "ae";
    case 0x00E7:
    case 0x0107:
    case 0x010D:
        return "c";
    case 0x010F:
    case 0x0111:
        return "d";
    case 0x00E8:
    case 0x00E9:
    case 0x00EA:
    case 0x00EB:
    case 0x0113:
    case 0x0119:
    case 0x011B:
        return "e";
    case 0x00EC:
    case 0x00ED:
    case 0x00EE:
    case 0x00EF:
    case 0x012B:
    case 0x0131:
        return "i";
    case 0x0142:
        return "l";
    case 0x00F1:
    case 0x0144:
    case 0x0148:
        return "n";
    case 0x00F2:
    case 0x00F3:
    case 0x00F4:
    case 0x00F5:
    case 0x00F6:
    case 0x00F8:
    case 0x014D:
    case 0x0151:
        return "o";
    case 0x0153:
        return "oe";
    case 0x0159:
        return "r";
    case 0x015B:
    case 0x015F:
    case 0x0161:
    case 0x0219:
        return "s";
    case 0x00DF:
        return "ss";
    case 0x0163:
    case 0x0165:
    case 0x021B:
        return "t";
    case 0x00F9:
    case 0x00FA:
    case 0x00FB:
    case 0x00FC:
    case 0x016B:
    case 0x016F:
    case 0x0171:
        return "u";
    case 0x00FD:
    case 0x00FF:
        return "y";
    case 0x017A:
    case 0x017C:
    case 0x017E:
        return "z";
    default:
        return nullptr;
    }
}

// ASCII digits only: digits of other scripts are compared as ordinary units.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

int plainCompare(const QString &a, const QString &b)
{
    // Code-unit order, whatever the locale.
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

QString foldName(const QString &name)
{
    const QString lower = name.toLower();
    // Plain ASCII without digits to drop keeps the common case cheap.
    bool plain = true;
    for (QChar c : lower) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return lower;
    QString out;
    out.reserve(lower.size());
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = lower.at(i);
        char32_t cp = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < n && lower.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, lower.at(i + 1));
            units = 2;
        }
        if (cp >= 0x0300 && cp <= 0x036F) {
            // dropped
        } else if (const char *replacement = latinFold(cp)) {
            out.append(QLatin1String(replacement));
        } else {
            // Appends the original units, so a surrogate pair is kept whole.
            out.append(lower.constData() + i, units);
        }
        i += units - 1;
    }
    return out;
}

// Walks both strings with an index each, since equal numbers can differ in length: after "room
// 007" and "room 7" the indexes stand at 8 and 6.
int compareFoldedNames(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    const qsizetype na = a.size(), nb = b.size();
    while (i < na && j < nb) {
        const QChar x = a.at(i), y = b.at(j);
        // A digit facing a non-digit is compared by unit; numbers count only where both sides have
        // one.
        if (!isDigit(x) || !isDigit(y)) {
            if (x != y)
                return int(x.unicode()) - int(y.unicode());
            ++i;
            ++j;
            continue;
        }
        qsizetype ei = i, ej = j;
        while (ei < na && isDigit(a.at(ei)))
            ++ei;
        while (ej < nb && isDigit(b.at(ej)))
            ++ej;
        // Leading zeros go, one digit always stays: "000" is "0", "007" is "7".
        qsizetype sa = i, sb = j;
        while (sa + 1 < ei && a.at(sa) == u'0')
            ++sa;
        while (sb + 1 < ej && b.at(sb) == u'0')
            ++sb;
        const qsizetype la = ei - sa, lb = ej - sb;
        // Without leading zeros the longer run is the larger number: 10 beats 2 on length alone.
        // No run is converted to an integer, so long ones cannot overflow.
        if (la != lb)
            return int(la - lb);
        // Equal lengths: the first differing digit decides, which is numeric order.
        for (qsizetype k = 0; k < la; ++k) {
            const QChar x = a.at(sa + k), y = b.at(sb + k);
            if (x != y)
                return int(x.unicode()) - int(y.unicode());
        }
        i = ei;
        j = ej;
    }
    // One string has ended, so the one with text left sorts after. If both have ended the result
    // is 0, as for "a0" and "a00".
    return int((na - i) - (nb - j));
}

int compareNaturalKeys(const QString &a, const QString &b) { return compareFoldedNames(foldName(a), foldName(b)); }

int compareNatural(const QString &a, const QString &b)
{
    const int k = compareNaturalKeys(a, b);
    return k != 0 ? k : plainCompare(a, b);
}

int compareChannelNames(const Channel &a, const Channel &b)
{
    const int byName = compareNatural(a.label(), b.label());
    return byName != 0 ? byName : plainCompare(a.id(), b.id());
}

int compareByActivity(const Channel &a, const Channel &b)
{
    const auto &ta = a.lastMessageAt();
    const auto &tb = b.lastMessageAt();
    if (ta && tb) {
        // The larger time stamp is the later message and gives -1, which puts it first.
        if (ta->us != tb->us)
            return ta->us > tb->us ? -1 : 1;
        return compareChannelNames(a, b);
    }
    if (ta)
        return -1;
    if (tb)
        return 1;
    return compareChannelNames(a, b);
}

QStringList FrozenOrder::freeze(const QStringList &keys)
{
    // Only the first freeze counts. A repeated press would otherwise replace the order the user is
    // holding.
    if (!m_keys)
        m_keys = keys;
    return *m_keys;
}

} // namespace ruvo
