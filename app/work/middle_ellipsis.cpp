#include "work/middle_ellipsis.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace ruvo {

namespace {

// The text's user-perceived characters as boundaries: character i is [at[i], at[i + 1]).
struct Graphemes {
    const QString &text;
    std::vector<qsizetype> at;
    qsizetype count() const { return qsizetype(at.size()) - 1; }

    // The extension's characters (a dot not first, at most 8 code units from the end), else 0.
    qsizetype extension() const
    {
        const qsizetype dot = text.lastIndexOf(u'.');
        if (dot < 1 || text.size() - dot > 8)
            return 0;
        qsizetype e = 0;
        for (qsizetype i = 0; i < count(); ++i)
            if (at[i] >= dot)
                ++e;
        return e;
    }
    // Where the first h characters end, trailing white space left out.
    qsizetype headEnd(qsizetype h) const
    {
        qsizetype end = at[h];
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        return end;
    }
    // Where the last n characters start, leading white space left out.
    qsizetype tailStart(qsizetype n) const
    {
        qsizetype start = at[count() - n];
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        return start;
    }
    QString cut(qsizetype h, qsizetype n) const
    {
        const qsizetype tail = tailStart(n);
        return text.left(headEnd(h)) + QChar(0x2026) + text.mid(tail);
    }
};

Graphemes splitGraphemes(const QString &text)
{
    Graphemes g{text, {0}};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        g.at.push_back(finder.position());
    if (g.at.back() != text.size())
        g.at.push_back(text.size());
    return g;
}

struct Choice {
    qsizetype head = 0;
    qsizetype tail = -1; // -1: "…" alone
};

// The search of the rule: the tail from its wanted length down, for each the longest head by
// halving, until the head shows four characters or all that remain.
template<typename Fits>
Choice search(qsizetype count, qsizetype wantedTail, Fits fits)
{
    qsizetype n = std::min(count - 1, wantedTail);
    qsizetype lo = 0;
    for (;;) {
        if (n < 0)
            return {};
        if (!fits(0, n)) {
            --n;
            continue;
        }
        lo = 0;
        qsizetype hi = count - n - 1;
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fits(mid, n))
                lo = mid;
            else
                hi = mid - 1;
        }
        if (n == 0 || lo >= std::min<qsizetype>(4, count - n - 1))
            break;
        --n;
    }
    return {lo, n};
}

QString answer(const Graphemes &g, Choice c)
{
    return c.tail < 0 ? QString(QChar(0x2026)) : g.cut(c.head, c.tail);
}

bool hasRightToLeft(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI)
            return true;
    }
    return false;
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
    const Graphemes g = splitGraphemes(text);
    const qsizetype e = g.extension();
    return answer(g, search(g.count(), e >= 1 ? e + 3 : 4, [&](qsizetype h, qsizetype n) { return fits(g.cut(h, n)); }));
}

QString middleEllipsis(const QString &text, qreal maxWidth, const QFont &font)
{
    if (!std::isfinite(maxWidth))
        return text;
    const QFontMetricsF fm(font);
    const TextMeasure measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    const auto fits = [&](const QString &candidate) { return fm.horizontalAdvance(candidate) <= maxWidth; };
    // Right-to-left runs do not lay out as prefixes: measure every candidate then.
    if (hasRightToLeft(text))
        return middleEllipsis(text, maxWidth, measure);

    // One layout of the whole name gives the width of every head and tail; the search runs on
    // those sums, and only its answer is measured (kerning across the cut may differ a little).
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return middleEllipsis(text, maxWidth, measure);

    Graphemes g{text, {0}};
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype next = layout.nextCursorPosition(int(pos), QTextLayout::SkipCharacters);
        if (next <= pos)
            break;
        g.at.push_back(next);
        pos = next;
    }
    if (g.at.back() != text.size())
        g.at.push_back(text.size());
    const qreal whole = line.naturalTextWidth();
    if (whole <= maxWidth)
        return text;
    const qreal dots = fm.horizontalAdvance(QChar(0x2026));
    const auto widthOf = [&](qsizetype h, qsizetype n) {
        const qreal head = line.cursorToX(int(g.headEnd(h)));
        const qreal tail = whole - line.cursorToX(int(g.tailStart(n)));
        return head + dots + tail;
    };
    const auto estimate = [&](qsizetype h, qsizetype n) { return widthOf(h, n) <= maxWidth; };
    const qsizetype e = g.extension();
    Choice c = search(g.count(), e >= 1 ? e + 3 : 4, estimate);
    if (c.tail < 0)
        return answer(g, c);
    const qsizetype most = g.count() - c.tail - 1;
    // Kerning across the cut moves a width by well under a pixel: an answer clear of the limit by
    // that much, whose next longer head is over it by as much, stands without measuring (which
    // shapes the text again, and decodes colour emoji again).
    constexpr qreal kSlack = 1.0;
    if (widthOf(c.head, c.tail) <= maxWidth - kSlack && (c.head >= most || widthOf(c.head + 1, c.tail) > maxWidth + kSlack))
        return answer(g, c);
    // Near the limit the measured answer decides: the head shrinks until it fits, and grows while it still does.
    while (c.head > 0 && !fits(g.cut(c.head, c.tail)))
        --c.head;
    if (!fits(g.cut(c.head, c.tail)))
        return middleEllipsis(text, maxWidth, measure);
    while (c.head < most && fits(g.cut(c.head + 1, c.tail)))
        ++c.head;
    return answer(g, c);
}

} // namespace ruvo
