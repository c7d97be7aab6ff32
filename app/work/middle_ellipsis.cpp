#include "work/middle_ellipsis.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ruvo {

namespace {

// The text's user-perceived characters as boundaries: character i is [at[i], at[i + 1]).
struct Graphemes {
    const QString &text;
    const std::vector<qsizetype> &at;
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

std::vector<qsizetype> graphemeBounds(const QString &text)
{
    std::vector<qsizetype> at{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        at.push_back(finder.position());
    if (at.back() != text.size())
        at.push_back(text.size());
    return at;
}

struct Choice {
    qsizetype head = 0;
    qsizetype tail = -1; // -1: "…" alone
};

// The search of the rule: the tail from its wanted length down, for each the longest head by
// halving, until the head shows four characters or all that remain.
template <typename Fits>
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

QString answer(const Graphemes &g, Choice c) { return c.tail < 0 ? QString(QChar(0x2026)) : g.cut(c.head, c.tail); }

bool hasRightToLeft(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI)
            return true;
    }
    return false;
}

// Colour emoji: Qt decodes such a glyph's bitmap on every measure, so their advances are kept.
bool mayHoldEmoji(QStringView s)
{
    return std::any_of(s.begin(), s.end(),
                       [](QChar c) { return c.isHighSurrogate() || c.unicode() == 0xFE0F || c.unicode() == 0x20E3; });
}

bool isEmoji(QStringView grapheme)
{
    for (qsizetype i = 0; i < grapheme.size(); ++i) {
        const char16_t u = grapheme[i].unicode();
        if (u == 0xFE0F || u == 0x20E3)
            return true;
        if (QChar::isHighSurrogate(u) && i + 1 < grapheme.size() && grapheme[i + 1].isLowSurrogate()
            && QChar::surrogateToUcs4(u, grapheme[i + 1].unicode()) >= 0x1F000)
            return true;
    }
    return false;
}

// Bounded: cleared when full, which only costs measuring again.
template <typename Key, typename Value, typename Make>
Value &remembered(QHash<Key, Value> &cache, const Key &key, qsizetype most, Make make)
{
    if (auto it = cache.find(key); it != cache.end())
        return *it;
    if (cache.size() >= most)
        cache.clear();
    return *cache.insert(key, make());
}

qreal emojiAdvance(QStringView grapheme, const QFont &font, const QFontMetricsF &fm)
{
    thread_local QHash<std::pair<QFont, QString>, qreal> advances;
    const QString g = grapheme.toString();
    return remembered(advances, std::pair(font, g), 256, [&] { return fm.horizontalAdvance(g); });
}

// Where a text splits into runs shaped apart: each colour emoji is a run of its own (it comes
// from another font, so nothing is kerned or shaped across it), [start, end) each.
template <typename Fn>
void forEachRun(const QString &text, Fn fn)
{
    if (!mayHoldEmoji(text)) {
        fn(0, text.size(), false);
        return;
    }
    qsizetype runStart = 0, prev = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype b = finder.toNextBoundary(); b != -1; b = finder.toNextBoundary()) {
        if (isEmoji(QStringView(text).mid(prev, b - prev))) {
            if (prev > runStart)
                fn(runStart, prev, false);
            fn(prev, b, true);
            runStart = b;
        }
        prev = b;
    }
    if (text.size() > runStart)
        fn(runStart, text.size(), false);
}

// The advance of one line of text, as QFontMetricsF gives it, with emoji advances remembered.
qreal advance(const QString &text, const QFont &font, const QFontMetricsF &fm)
{
    if (!mayHoldEmoji(text))
        return fm.horizontalAdvance(text);
    qreal w = 0;
    forEachRun(text, [&](qsizetype a, qsizetype b, bool emoji) {
        w += emoji ? emojiAdvance(QStringView(text).mid(a, b - a), font, fm) : fm.horizontalAdvance(text.mid(a, b - a));
    });
    return w;
}

// A name laid out once: its graphemes and the x of any position, for every width it is shortened to.
struct NameLayout {
    struct Run {
        qsizetype start = 0, end = 0;
        qreal x = 0, width = 0;
        std::unique_ptr<QTextLayout> layout; // none for an emoji
    };
    std::vector<qsizetype> at;
    std::vector<Run> runs;
    qreal whole = 0;
    std::vector<qreal> xs; // by position, NaN until asked

    qreal x(qsizetype pos)
    {
        qreal &known = xs[size_t(pos)];
        if (std::isnan(known)) {
            const auto run = std::find_if(runs.begin(), runs.end(), [pos](const Run &r) { return pos < r.end; });
            if (run == runs.end())
                known = whole;
            else if (pos <= run->start)
                known = run->x;
            else
                known = run->x + (run->layout ? run->layout->lineAt(0).cursorToX(int(pos - run->start)) : run->width);
        }
        return known;
    }
};

std::shared_ptr<NameLayout> layOut(const QString &text, const QFont &font, const QFontMetricsF &fm)
{
    auto name = std::make_shared<NameLayout>();
    name->at.push_back(0);
    bool laidOut = true;
    forEachRun(text, [&](qsizetype a, qsizetype b, bool emoji) {
        NameLayout::Run run{a, b, name->whole, 0, nullptr};
        if (emoji) {
            run.width = emojiAdvance(QStringView(text).mid(a, b - a), font, fm);
            name->at.push_back(b);
        } else {
            run.layout = std::make_unique<QTextLayout>(text.mid(a, b - a), font);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            run.layout->setTextOption(option);
            run.layout->setCacheEnabled(true);
            run.layout->beginLayout();
            const QTextLine line = run.layout->createLine();
            run.layout->endLayout();
            if (!line.isValid()) {
                laidOut = false;
                return;
            }
            run.width = line.naturalTextWidth();
            for (qsizetype pos = 0; pos < b - a;) {
                const qsizetype next = run.layout->nextCursorPosition(int(pos), QTextLayout::SkipCharacters);
                if (next <= pos)
                    break;
                name->at.push_back(a + next);
                pos = next;
            }
        }
        name->whole += run.width;
        name->runs.push_back(std::move(run));
    });
    if (!laidOut)
        return nullptr;
    if (name->at.back() != text.size())
        name->at.push_back(text.size());
    name->xs.assign(size_t(text.size()) + 1, std::numeric_limits<qreal>::quiet_NaN());
    return name;
}

// File chips shorten the same names on every layout: the last 256 are kept (a few kB each).
std::shared_ptr<NameLayout> nameLayout(const QString &text, const QFont &font, const QFontMetricsF &fm)
{
    thread_local QHash<std::pair<QFont, QString>, std::shared_ptr<NameLayout>> names;
    return remembered(names, std::pair(font, text), 256, [&] { return layOut(text, font, fm); });
}

// Characters that shaping in a font only kerns in pairs: no marks, joiners, invisible formats or
// scripts that reorder or join. A name of these (and colour emoji) is measured from the advances
// of its characters and the kerning of its neighbours, without laying the name out.
bool isPairShaped(char16_t u)
{
    return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x250 && u != 0xAD) || (u >= 0x2010 && u <= 0x2027)
           || (u >= 0x2030 && u <= 0x205E);
}

// One font's advances of single characters and the kerning of pairs, kept for every later name.
class PairWidths {
public:
    explicit PairWidths(const QFont &font) : m_fm(font) {}

    const QFontMetricsF &metrics() const { return m_fm; }
    qreal advance(char16_t c)
    {
        return remembered(m_advances, c, 4096, [&] { return m_fm.horizontalAdvance(QString(QChar(c))); });
    }
    // How much a pair's width differs from its two characters' (negative when they tuck in).
    qreal kern(char16_t a, char16_t b)
    {
        const quint32 key = (quint32(a) << 16) | b;
        return remembered(m_kerns, key, 65536, [&] {
            const QChar pair[2] = {QChar(a), QChar(b)};
            return m_fm.horizontalAdvance(QString(pair, 2)) - advance(a) - advance(b);
        });
    }

private:
    QFontMetricsF m_fm;
    QHash<char16_t, qreal> m_advances;
    QHash<quint32, qreal> m_kerns;
};

PairWidths &pairWidths(const QFont &font)
{
    thread_local QHash<QFont, std::shared_ptr<PairWidths>> fonts;
    return *remembered(fonts, font, 16, [&] { return std::make_shared<PairWidths>(font); });
}

// The middle ellipsis of a name of pair-shaped characters and emoji, from sums: the width of any
// head, "…" and tail is the advances in it and the kerning of its neighbours, the pairs across the
// cut included. Empty when the name holds another character.
std::optional<QString> shortenPairShaped(const QString &text, qreal maxWidth, const QFont &font)
{
    PairWidths &widths = pairWidths(font);
    std::vector<qsizetype> at{0};
    std::vector<char> emoji; // by grapheme
    bool simple = true;
    forEachRun(text, [&](qsizetype a, qsizetype b, bool isEmoji) {
        if (!simple)
            return;
        if (isEmoji) {
            at.push_back(b);
            emoji.push_back(1);
            return;
        }
        for (qsizetype i = a; i < b; ++i) {
            if (!isPairShaped(text.at(i).unicode())) {
                simple = false;
                return;
            }
            at.push_back(i + 1);
            emoji.push_back(0);
        }
    });
    if (!simple)
        return std::nullopt;
    const qsizetype count = qsizetype(emoji.size());
    const QFontMetricsF &fm = widths.metrics();
    const auto charAt = [&](qsizetype k) { return text.at(at[size_t(k)]).unicode(); };
    // The kerning between graphemes k - 1 and k: none beside an emoji, which comes from another font.
    const auto kernBefore = [&](qsizetype k) {
        return k > 0 && k < count && !emoji[size_t(k - 1)] && !emoji[size_t(k)] ? widths.kern(charAt(k - 1), charAt(k))
                                                                                : 0.0;
    };
    // pre[k]: the width of the first k graphemes alone.
    std::vector<qreal> pre(size_t(count) + 1, 0.0);
    std::vector<qsizetype> index(size_t(text.size()) + 1, -1);
    index[0] = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const qreal own =
            emoji[size_t(k)]
                ? emojiAdvance(QStringView(text).mid(at[size_t(k)], at[size_t(k + 1)] - at[size_t(k)]), font, fm)
                : widths.advance(charAt(k));
        pre[size_t(k + 1)] = pre[size_t(k)] + kernBefore(k) + own;
        index[size_t(at[size_t(k + 1)])] = k + 1;
    }
    const qreal whole = pre[size_t(count)];
    if (whole <= maxWidth)
        return text;
    constexpr char16_t dots = 0x2026;
    const qreal dotsWidth = widths.advance(dots);
    const Graphemes g{text, at};
    const auto widthOf = [&](qsizetype h, qsizetype n) {
        const qsizetype head = index[size_t(g.headEnd(h))];
        const qsizetype tail = index[size_t(g.tailStart(n))];
        qreal w = pre[size_t(head)] + dotsWidth + whole - pre[size_t(tail)] - kernBefore(tail);
        if (head > 0 && !emoji[size_t(head - 1)])
            w += widths.kern(charAt(head - 1), dots);
        if (tail < count && !emoji[size_t(tail)])
            w += widths.kern(dots, charAt(tail));
        return w;
    };
    const qsizetype e = g.extension();
    return answer(
        g, search(count, e >= 1 ? e + 3 : 4, [&](qsizetype h, qsizetype n) { return widthOf(h, n) <= maxWidth; }));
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
    const std::vector<qsizetype> bounds = graphemeBounds(text);
    const Graphemes g{text, bounds};
    const qsizetype e = g.extension();
    return answer(g,
                  search(g.count(), e >= 1 ? e + 3 : 4, [&](qsizetype h, qsizetype n) { return fits(g.cut(h, n)); }));
}

QString middleEllipsis(const QString &text, qreal maxWidth, const QFont &font)
{
    if (!std::isfinite(maxWidth))
        return text;
    const QFontMetricsF fm(font);
    const TextMeasure measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    // Right-to-left runs do not lay out as prefixes: measure every candidate then.
    if (hasRightToLeft(text))
        return middleEllipsis(text, maxWidth, measure);
    if (std::optional<QString> shortened = shortenPairShaped(text, maxWidth, font))
        return *shortened;

    // One layout of the whole name (kept for the next layout of the same name) gives the width
    // of every head and tail; the search runs on those sums, and only its answer is measured
    // (kerning across the cut may differ a little).
    const std::shared_ptr<NameLayout> name = nameLayout(text, font, fm);
    if (!name)
        return middleEllipsis(text, maxWidth, measure);
    if (name->whole <= maxWidth)
        return text;
    const Graphemes g{text, name->at};
    const qreal dots = fm.horizontalAdvance(QChar(0x2026));
    const auto widthOf = [&](qsizetype h, qsizetype n) {
        return name->x(g.headEnd(h)) + dots + name->whole - name->x(g.tailStart(n));
    };
    const auto estimate = [&](qsizetype h, qsizetype n) { return widthOf(h, n) <= maxWidth; };
    const qsizetype e = g.extension();
    Choice c = search(g.count(), e >= 1 ? e + 3 : 4, estimate);
    if (c.tail < 0)
        return answer(g, c);
    const qsizetype most = g.count() - c.tail - 1;
    // Kerning across the cut moves a width by well under a pixel: an answer clear of the limit by
    // that much, whose next longer head is over it by as much, stands without measuring.
    constexpr qreal kSlack = 1.0;
    if (widthOf(c.head, c.tail) <= maxWidth - kSlack
        && (c.head >= most || widthOf(c.head + 1, c.tail) > maxWidth + kSlack))
        return answer(g, c);
    // Near the limit the measured answer decides: the head shrinks until it fits, and grows while it still does.
    const auto fits = [&](const QString &candidate) { return advance(candidate, font, fm) <= maxWidth; };
    bool fitting = fits(g.cut(c.head, c.tail));
    const bool shrinking = !fitting;
    while (!fitting && c.head > 0)
        fitting = fits(g.cut(--c.head, c.tail));
    if (!fitting)
        return middleEllipsis(text, maxWidth, measure);
    while (!shrinking && c.head < most && fits(g.cut(c.head + 1, c.tail)))
        ++c.head;
    return answer(g, c);
}

} // namespace ruvo
