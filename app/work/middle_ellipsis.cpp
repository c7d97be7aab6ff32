#include "work/middle_ellipsis.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <cmath>

namespace ruvo {

namespace {

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

QString joined(const QStringList &parts, qsizetype from, qsizetype count)
{
    QString out;
    for (qsizetype i = from; i < from + count; ++i)
        out += parts[i];
    return out;
}

QString trimmedEnd(QString s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    s.truncate(n);
    return s;
}

QString trimmedStart(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

} // namespace

QString middleEllipsis(const QString &text, qreal maxWidth, const TextMeasure &measure)
{
    if (!std::isfinite(maxWidth))
        return text;
    auto fits = [&](const QString &candidate) {
        const qreal w = measure(candidate);
        return !std::isnan(w) && w <= maxWidth;
    };
    if (fits(text))
        return text;

    const QStringList c = graphemes(text);
    const qsizetype L = c.size();
    qsizetype E = 0;
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot >= 1 && text.size() - dot <= 8) {
        // Characters from the dot to the end.
        qsizetype at = 0;
        for (qsizetype i = 0; i < L; ++i) {
            if (at >= dot)
                ++E;
            at += c[i].size();
        }
    }
    const qsizetype T = E >= 1 ? E + 3 : 4;
    auto cut = [&](qsizetype h, qsizetype n) {
        return trimmedEnd(joined(c, 0, h)) + QChar(0x2026) + trimmedStart(joined(c, L - n, n));
    };

    qsizetype n = std::min(L - 1, T);
    qsizetype lo = 0;
    for (;;) {
        if (n < 0)
            return QString(QChar(0x2026));
        if (!fits(cut(0, n))) {
            --n;
            continue;
        }
        lo = 0;
        qsizetype hi = L - n - 1;
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fits(cut(mid, n)))
                lo = mid;
            else
                hi = mid - 1;
        }
        if (n == 0 || lo >= std::min<qsizetype>(4, L - n - 1))
            break;
        --n;
    }
    return cut(lo, n);
}

} // namespace ruvo
