#include "kit/ui/message_text_layout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThreadPool>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace ruvo {

namespace {

constexpr double kLineGap = 4;
constexpr double kCodeMargin = 4;
constexpr double kCodeInset = 12 + 1; // padding inside the 1-pixel border
constexpr double kCodeRadius = 8;
constexpr double kChipPad = 2;
constexpr double kChipRadius = 4;

enum FontSlot { fBody, fBold, fItalic, fInlineCode, fSlotCount };

FontSlot fontFor(SpanStyle s)
{
    switch (s) {
    case SpanStyle::bold:
    case SpanStyle::mention:
    case SpanStyle::ownMention:
        return fBold;
    case SpanStyle::italic:
        return fItalic;
    case SpanStyle::code:
        return fInlineCode;
    default:
        return fBody;
    }
}

QColor colourFor(SpanStyle s, const MessageTextStyle &st)
{
    switch (s) {
    case SpanStyle::strike:
        return st.inkMuted;
    case SpanStyle::code:
    case SpanStyle::mention:
    case SpanStyle::ownMention:
        return st.ink;
    case SpanStyle::link:
        return st.accent;
    default:
        return st.text;
    }
}

// ---- Fonts and the word cache (UI thread only) ----

struct FontInfo {
    QFont font;
    QFontMetricsF metrics;
    double ascent = 0, descent = 0, underlinePos = 0, strikePos = 0, lineWidth = 0, pixelSize = 0;
};

struct WordEntry {
    QString text;
    int font = -1;
    double advance = 0;
    bool shaped = false;
    double ascent = 0;
    QList<QGlyphRun> runs;
};

// Entries live in generations with stable addresses; a layout keeps the generations its words
// come from alive, so clearing the cache never leaves a layout pointing at freed words.
struct WordGeneration {
    std::deque<WordEntry> entries;
};

struct WordCache {
    std::vector<std::unique_ptr<FontInfo>> fonts;
    QHash<QFont, int> fontIds;
    QHash<quint64, QVarLengthArray<WordEntry *, 1>> words;
    std::shared_ptr<WordGeneration> generation = std::make_shared<WordGeneration>();

    static constexpr size_t maxWords = 50000;

    int fontId(const QFont &f)
    {
        if (auto it = fontIds.constFind(f); it != fontIds.constEnd())
            return *it;
        auto info = std::make_unique<FontInfo>(FontInfo{f, QFontMetricsF(f)});
        info->ascent = info->metrics.ascent();
        info->descent = info->metrics.descent();
        info->underlinePos = info->metrics.underlinePos();
        info->strikePos = info->metrics.strikeOutPos();
        info->lineWidth = info->metrics.lineWidth();
        info->pixelSize = QFontInfo(f).pixelSize();
        fonts.push_back(std::move(info));
        const int id = int(fonts.size() - 1);
        fontIds.insert(f, id);
        return id;
    }

    WordEntry *word(int font, QStringView text)
    {
        const quint64 key = (quint64(qHash(text)) * 31u) ^ quint64(font);
        auto &bucket = words[key];
        for (WordEntry *e : bucket)
            if (e->font == font && e->text == text)
                return e;
        if (generation->entries.size() >= maxWords) {
            // Bounded: start a new generation rather than grow without end.
            words.clear();
            generation = std::make_shared<WordGeneration>();
            return word(font, text);
        }
        WordEntry &entry = generation->entries.emplace_back();
        entry.text = text.toString();
        entry.font = font;
        entry.advance = fonts[font]->metrics.horizontalAdvance(entry.text);
        bucket.append(&entry);
        return &entry;
    }

    void shape(WordEntry &e)
    {
        if (e.shaped)
            return;
        QTextLayout layout(e.text, fonts[e.font]->font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        e.ascent = line.isValid() ? line.ascent() : fonts[e.font]->ascent;
        e.runs = layout.glyphRuns();
        e.shaped = true;
    }

    void clear()
    {
        words.clear();
        generation = std::make_shared<WordGeneration>();
    }
};

WordCache &wordCache()
{
    static WordCache c;
    return c;
}

// C0 control characters (the tab aside) show nothing and measure unreliably (a NUL beside an
// emoji changed the first measure of a text); layout drops them.
bool isDroppedControl(char16_t u) { return u < 0x20 && u != u'\t' && u != u'\n'; }

// The text without dropped controls: the text itself when it has none, else a copy kept in `keep`.
QStringView withoutControls(QStringView text, std::deque<QString> &keep)
{
    const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return isDroppedControl(c.unicode()); });
    if (first == text.end())
        return text;
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text)
        if (!isDroppedControl(c.unicode()))
            clean += c;
    keep.push_back(std::move(clean));
    return keep.back();
}

// Characters whose words can be measured and shaped one at a time and laid left to right.
// Anything else (right-to-left and complex scripts, tabs, controls) takes the full text layout.
bool isSimpleCodePoint(char32_t c)
{
    if (c < 0x20)
        return false;
    if (c < 0x7F)
        return true;
    if (c < 0xA0)
        return false;
    if (c < 0x0590) // Latin, IPA, combining marks, Greek, Cyrillic, Armenian
        return true;
    if (c >= 0x1E00 && c < 0x2000)
        return true;
    if (c >= 0x2000 && c < 0x2070) {
        // General punctuation, without spaces of odd widths, separators and direction controls.
        return c == 0x200D || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E);
    }
    if (c >= 0x2070 && c < 0x2C00) // super/subscripts, currency, symbols, arrows, dingbats
        return true;
    if (c >= 0xFE00 && c <= 0xFE0F) // variation selectors
        return true;
    if (c >= 0x1F000 && c < 0x1FB00) // emoji and pictographs
        return true;
    if (c >= 0xE0020 && c <= 0xE007F) // emoji tag sequences
        return true;
    return false;
}

bool isSimpleText(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u >= 0x20 && u < 0x7F)
            continue;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return false;
            if (!isSimpleCodePoint(QChar::surrogateToUcs4(u, s[i + 1].unicode())))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(u) || !isSimpleCodePoint(u)) {
            return false;
        }
    }
    return true;
}

// One measured run of simple text on a line; its text and font are the word entry's.
struct Piece {
    WordEntry *entry = nullptr;
    float x = 0;
    float width = 0; // advance, chip padding included
    int line = 0;    // index into the layout's lines
    int link = -1;
    SpanStyle style = SpanStyle::plain;
    int textStart = 0; // where the piece's text starts in the layout's text
};
static_assert(sizeof(Piece) <= 32);

struct TextLine {
    double top = 0;
    double baseline = 0;
    double width = 0;
    int start = 0, end = 0; // the text the line shows, spaces dropped at a wrap aside
};

struct LinkInfo {
    QUrl url;
    QString text;
    QList<QRectF> rects;
};

struct CodeBlockData {
    QRectF box;
    std::shared_ptr<QTextLayout> layout;
    int textStart = 0;
};

struct ComplexText {
    std::shared_ptr<QTextLayout> layout;
    int textStart = 0;
};

double proportionalBaseline(double ascent, double descent, double lineHeight)
{
    const double sum = ascent + descent;
    return sum > 0 ? ascent * lineHeight / sum : lineHeight * 0.8;
}

// The background of an inline code run: the code font's own line box at the body's line-height
// ratio, on the shared baseline.
QRectF codeRunBox(const FontInfo &code, const FontInfo &body, double lineHeight, double x, double width,
                  double baseline)
{
    const double h = code.pixelSize * lineHeight / std::max(1.0, body.pixelSize);
    return QRectF(x, baseline - proportionalBaseline(code.ascent, code.descent, h), width, h);
}

// Layouts keep one shared copy of each style; almost every message uses the same one.
std::shared_ptr<const MessageTextStyle> internStyle(const MessageTextStyle &style)
{
    static std::shared_ptr<const MessageTextStyle> last;
    if (!last || !(*last == style))
        last = std::make_shared<const MessageTextStyle>(style);
    return last;
}

} // namespace

struct MessageTextLayout::Data {
    std::shared_ptr<const MessageTextStyle> style; // shared by the layouts of one style
    double width = 0;
    double height = 0;
    double naturalWidth = 0;
    int lineCount = 0;
    int fonts[fSlotCount] = {};
    // Simple text: measured pieces on lines.
    // (Vectors: a long text has hundreds of thousands of pieces, appended one at a time.)
    std::vector<Piece> pieces;
    std::vector<TextLine> lines;
    QVarLengthArray<std::shared_ptr<WordGeneration>, 1> generations;
    // Everything else: full text layouts.
    QList<ComplexText> complex;
    QList<QRectF> codeBackgrounds; // inline code inside complex text
    QList<CodeBlockData> codes;
    QList<QRectF> chips;
    QList<LinkInfo> links;
    // What the layout shows, for selection; code blocks keep their line separators and chips
    // their word joiners here (taken out again when copied).
    QString text;
    // What is still to be laid out (nothing once complete): the blocks from `next` on, or the
    // rest of a body read a block at a time (views into `body`).
    QList<MessageBlock> blocks;
    qsizetype next = 0;
    QString body;
    std::optional<QString> own;
    std::optional<MessageBodyReader> reader;
    // The block being laid out when a long line was laid out in part, and where the next slice
    // starts in it.
    bool inBlock = false;
    // The spans of the block being laid out; gone once the layout is complete (a finished layout
    // keeps only what it draws).
    std::unique_ptr<InlineSpanViews> views;
    qsizetype nextSpan = 0, nextOffset = 0;
    bool splittable = false;
    bool complete = false;
    double penX = 0; // where the last line of simple text ended, trailing spaces included
    qsizetype charsDone = 0, charsTotal = 0;
};

namespace {

QFont slotFont(const MessageTextStyle &st, FontSlot slot)
{
    switch (slot) {
    case fBold: {
        QFont f = st.body;
        f.setWeight(QFont::DemiBold);
        return f;
    }
    case fItalic: {
        QFont f = st.body;
        f.setItalic(true);
        return f;
    }
    case fInlineCode:
        return st.inlineCode;
    default:
        return st.body;
    }
}

// The word-cache font ids of a style; the last style's are kept, since one style lays out
// almost every message.
void resolveFonts(const MessageTextStyle &st, int (&ids)[fSlotCount])
{
    struct Last {
        QFont body, inlineCode;
        int ids[fSlotCount] = {};
        bool valid = false;
    };
    static Last last;
    if (!last.valid || !(last.body == st.body) || !(last.inlineCode == st.inlineCode)) {
        WordCache &cache = wordCache();
        for (int s = 0; s < fSlotCount; ++s)
            last.ids[s] = cache.fontId(slotFont(st, FontSlot(s)));
        last.body = st.body;
        last.inlineCode = st.inlineCode;
        last.valid = true;
    }
    std::copy(std::begin(last.ids), std::end(last.ids), std::begin(ids));
}

class Builder {
public:
    explicit Builder(MessageTextLayout::Data &d) : d(d), cache(wordCache())
    {
        resolveFonts(*d.style, d.fonts);
        const FontInfo &body = *cache.fonts[d.fonts[fBody]];
        baselineOffset = proportionalBaseline(body.ascent, body.descent, d.style->lineHeight);
        maxWidth = d.width > 0 && std::isfinite(d.width) ? d.width : std::numeric_limits<double>::infinity();
    }

    // `resume` continues the last line of the text laid out before (the same line of the body,
    // cut where a slice ended) instead of starting a new one.
    double layoutInline(InlineSpanViews &spans, double top, bool resume = false)
    {
        for (InlineSpanView &s : spans)
            s.text = withoutControls(s.text, cleaned);
        QVarLengthArray<int, 16> linkIds;
        bool simple = true;
        for (const InlineSpanView &s : spans) {
            linkIds.append(s.style == SpanStyle::link ? addLink(s) : -1);
            if (simple && !isSimpleText(s.text))
                simple = false;
        }
        const int lines = simple ? layoutSimple(spans, linkIds, top, resume) : layoutComplex(spans, linkIds, top);
        d.lineCount += lines;
        return lines * d.style->lineHeight;
    }

    double layoutCode(const QString &code, double top)
    {
        CodeBlockData block;
        const double textWidth = std::max(1.0, (std::isfinite(maxWidth) ? maxWidth : 0) - 2 * kCodeInset);
        // The text layout breaks lines only at the Unicode line separator.
        QString text = withoutControls(code, cleaned).toString();
        text.replace(u'\n', QChar::LineSeparator);
        block.textStart = int(d.text.size());
        d.text += text;
        auto layout = std::make_shared<QTextLayout>(text, d.style->code);
        QTextOption opt;
        opt.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        opt.setTabStopDistance(4 * QFontMetricsF(d.style->code).horizontalAdvance(u' '));
        layout->setTextOption(opt);
        layout->setCacheEnabled(true);
        QTextCharFormat fmt;
        fmt.setForeground(d.style->ink);
        layout->setFormats({QTextLayout::FormatRange{0, int(text.size()), fmt}});
        const QFontMetricsF fm(d.style->code);
        const double base = proportionalBaseline(fm.ascent(), fm.descent(), d.style->codeLineHeight);
        const double textTop = top + kCodeMargin + kCodeInset;
        double y = textTop;
        double widest = 0;
        int lines = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            if (std::isfinite(maxWidth))
                line.setLineWidth(textWidth);
            line.setPosition(QPointF(kCodeInset, y + base - line.ascent()));
            widest = std::max(widest, line.naturalTextWidth());
            y += d.style->codeLineHeight;
            ++lines;
        }
        layout->endLayout();
        if (lines == 0)
            y += d.style->codeLineHeight;
        const double boxWidth = std::isfinite(maxWidth) ? maxWidth : widest + 2 * kCodeInset;
        block.box = QRectF(0, top + kCodeMargin, boxWidth, (y - textTop) + 2 * kCodeInset);
        block.layout = std::move(layout);
        d.naturalWidth = std::max(d.naturalWidth, boxWidth);
        d.lineCount += std::max(lines, 1);
        const double height = block.box.height() + 2 * kCodeMargin;
        d.codes.append(std::move(block));
        return height;
    }

private:
    int addLink(const InlineSpanView &s)
    {
        d.links.append({s.url, s.text.toString(), {}});
        return int(d.links.size() - 1);
    }

    WordEntry *measure(QStringView text, SpanStyle style)
    {
        WordEntry *e = cache.word(d.fonts[fontFor(style)], text);
        if (d.generations.isEmpty() || d.generations.last() != cache.generation)
            d.generations.append(cache.generation);
        return e;
    }

    // Words are runs between spaces; a word may cross spans. Lines break at spaces, and a word
    // longer than a whole line breaks between grapheme clusters.
    int layoutSimple(const InlineSpanViews &spans, const QVarLengthArray<int, 16> &linkIds, double top, bool resume)
    {
        resume = resume && !d.lines.empty();
        // A word cut by the slice goes on where it stopped rather than on a line of its own.
        const bool joinsWord = resume && !d.text.isEmpty() && d.text.back() != u' ' && !spans.isEmpty()
                               && !spans.first().text.isEmpty() && spans.first().text.front() != u' ';
        struct Seg {
            QStringView text;
            int span;
            bool space;
            int start; // in the layout's text
        };
        QVarLengthArray<Seg, 32> segs;
        const int blockStart = resume ? d.lines.back().start : int(d.text.size());
        for (int i = 0; i < spans.size(); ++i) {
            const QStringView t = spans[i].text;
            const int spanStart = int(d.text.size());
            d.text += t;
            if (spans[i].style == SpanStyle::ownMention) {
                segs.append({t, i, false, spanStart}); // a chip never breaks
                continue;
            }
            qsizetype a = 0;
            while (a < t.size()) {
                const bool sp = t[a] == u' ';
                qsizetype b = a + 1;
                while (b < t.size() && (t[b] == u' ') == sp)
                    ++b;
                segs.append({t.mid(a, b - a), i, sp, spanStart + int(a)});
                a = b;
            }
        }

        // Most bodies are one line: their pieces (one a word or run of spaces) are known here, and
        // a layout keeps exactly what it needs rather than the vector's doubling.
        if (d.pieces.empty())
            d.pieces.reserve(size_t(segs.size()));
        const qsizetype firstPiece = qsizetype(d.pieces.size());
        double x = 0;
        double lineWidth = 0; // up to the end of the last word on the line
        if (resume) {
            top = d.lines.back().top;
            lineWidth = d.lines.back().width;
            x = d.penX;
            d.lines.pop_back();
        }
        const int firstLine = int(d.lines.size());
        int line = firstLine;
        auto place = [&](int span, double advance, WordEntry *entry, int textStart) {
            d.pieces.push_back(
                Piece{entry, float(x), float(advance), line, linkIds[span], spans[span].style, textStart});
            x += advance;
        };
        auto newLine = [&] {
            d.lines.push_back({0, 0, lineWidth});
            ++line;
            x = 0;
            lineWidth = 0;
        };
        auto chipPad = [&](int span) { return spans[span].style == SpanStyle::ownMention ? 2 * kChipPad : 0.0; };

        qsizetype i = 0;
        while (i < segs.size()) {
            if (segs[i].space) {
                if (x > 0) // spaces at the start of a wrapped line are dropped
                    place(segs[i].span, measure(segs[i].text, spans[segs[i].span].style)->advance,
                          measure(segs[i].text, spans[segs[i].span].style), segs[i].start);
                ++i;
                continue;
            }
            // One word: segments up to the next space.
            qsizetype j = i;
            double wordWidth = 0;
            QVarLengthArray<WordEntry *, 8> entries;
            for (; j < segs.size() && !segs[j].space; ++j) {
                WordEntry *e = measure(segs[j].text, spans[segs[j].span].style);
                entries.append(e);
                wordWidth += e->advance + chipPad(segs[j].span);
            }
            const bool joins = joinsWord && i == 0;
            if (x > 0 && x + wordWidth > maxWidth && !joins)
                newLine();
            if (wordWidth <= maxWidth && !(joins && x + wordWidth > maxWidth)) {
                for (qsizetype k = i; k < j; ++k)
                    place(segs[k].span, entries[k - i]->advance + chipPad(segs[k].span), entries[k - i], segs[k].start);
            } else {
                // Longer than a whole line: break between grapheme clusters.
                for (qsizetype k = i; k < j; ++k) {
                    const QStringView text = segs[k].text;
                    const int span = segs[k].span;
                    const SpanStyle style = spans[span].style;
                    if (style == SpanStyle::ownMention) {
                        if (x > 0 && x + entries[k - i]->advance + 2 * kChipPad > maxWidth)
                            newLine();
                        place(span, entries[k - i]->advance + 2 * kChipPad, entries[k - i], segs[k].start);
                        continue;
                    }
                    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
                    qsizetype pieceStart = 0, prev = 0;
                    double pieceWidth = 0;
                    auto flush = [&](qsizetype end) {
                        if (end > pieceStart) {
                            WordEntry *e = measure(text.mid(pieceStart, end - pieceStart), style);
                            place(span, e->advance, e, segs[k].start + int(pieceStart));
                        }
                    };
                    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
                        const double gw = measure(text.mid(prev, b - prev), style)->advance;
                        if (x + pieceWidth + gw > maxWidth && (x > 0 || pieceWidth > 0)) {
                            flush(prev);
                            lineWidth = x;
                            newLine();
                            pieceStart = prev;
                            pieceWidth = 0;
                        }
                        pieceWidth += gw;
                        prev = b;
                    }
                    flush(prev);
                }
            }
            lineWidth = x;
            i = j;
        }
        d.lines.push_back({0, 0, lineWidth});

        for (int l = firstLine; l < int(d.lines.size()); ++l)
            d.lines[l].start = d.lines[l].end = -1;
        for (qsizetype k = qsizetype(d.pieces.size()) - 1; k >= 0 && d.pieces[k].line >= firstLine; --k) {
            const Piece &p = d.pieces[k];
            TextLine &tl = d.lines[p.line];
            const int end = p.textStart + int(p.entry->text.size());
            tl.start = tl.start < 0 ? p.textStart : std::min(tl.start, p.textStart);
            tl.end = std::max(tl.end, end);
        }
        int lineEnd = blockStart; // a line with nothing on it sits where the last one ended
        for (int l = firstLine; l < int(d.lines.size()); ++l) {
            TextLine &tl = d.lines[l];
            if (tl.start < 0)
                tl.start = tl.end = lineEnd;
            lineEnd = tl.end;
            tl.top = top + (l - firstLine) * d.style->lineHeight;
            tl.baseline = tl.top + baselineOffset;
            d.naturalWidth = std::max(d.naturalWidth, tl.width);
        }
        for (qsizetype k = firstPiece; k < qsizetype(d.pieces.size()); ++k) {
            const Piece &p = d.pieces[k];
            if (p.link < 0 && p.style != SpanStyle::ownMention)
                continue;
            const QRectF box(p.x, d.lines[p.line].top, p.width, d.style->lineHeight);
            if (p.link >= 0)
                d.links[p.link].rects.append(box);
            else
                d.chips.append(box);
        }
        d.penX = x;
        return int(d.lines.size()) - firstLine - (resume ? 1 : 0);
    }

    int layoutComplex(const InlineSpanViews &spans, const QVarLengthArray<int, 16> &linkIds, double top)
    {
        // Chips get their side padding from a word joiner with letter spacing on each side.
        static const QString joiner(QChar(0x2060));
        QString text;
        QList<QTextLayout::FormatRange> formats;
        struct Range {
            int start, end, link;
            bool chip, code;
        };
        QList<Range> ranges;
        for (int i = 0; i < spans.size(); ++i) {
            const InlineSpanView &s = spans[i];
            const bool chip = s.style == SpanStyle::ownMention;
            const int start = int(text.size());
            QTextCharFormat fmt;
            fmt.setFont(slotFont(*d.style, fontFor(s.style)));
            fmt.setForeground(colourFor(s.style, *d.style));
            if (s.style == SpanStyle::strike)
                fmt.setFontStrikeOut(true);
            if (s.style == SpanStyle::link) {
                fmt.setFontUnderline(true);
                fmt.setUnderlineColor(d.style->inkFaint);
            }
            if (chip) {
                QTextCharFormat pad = fmt;
                QFont pf = pad.font();
                pf.setLetterSpacing(QFont::AbsoluteSpacing, kChipPad);
                pad.setFont(pf);
                text += joiner;
                formats.append({start, 1, pad});
                formats.append({start + 1, int(s.text.size()), fmt});
                text += s.text;
                text += joiner;
                formats.append({int(text.size()) - 1, 1, pad});
            } else {
                text += s.text;
                formats.append({start, int(s.text.size()), fmt});
            }
            ranges.append({start, int(text.size()), linkIds[i], chip, s.style == SpanStyle::code});
        }
        const int textStart = int(d.text.size());
        d.text += text;
        auto layout = std::make_shared<QTextLayout>(text, d.style->body);
        QTextOption opt;
        opt.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        opt.setTextDirection(Qt::LeftToRight);
        layout->setTextOption(opt);
        layout->setFormats(formats);
        layout->setCacheEnabled(true);
        int lines = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            if (std::isfinite(maxWidth))
                line.setLineWidth(maxWidth);
            line.setPosition(QPointF(0, top + lines * d.style->lineHeight + baselineOffset - line.ascent()));
            d.naturalWidth = std::max(d.naturalWidth, line.naturalTextWidth());
            ++lines;
        }
        layout->endLayout();
        const FontInfo &codeFont = *cache.fonts[d.fonts[fInlineCode]];
        const FontInfo &bodyFont = *cache.fonts[d.fonts[fBody]];
        for (const Range &r : ranges) {
            if (r.link < 0 && !r.chip && !r.code)
                continue;
            for (int l = 0; l < layout->lineCount(); ++l) {
                const QTextLine line = layout->lineAt(l);
                const int ls = line.textStart(), le = ls + line.textLength();
                const int a = std::max(r.start, ls), b = std::min(r.end, le);
                if (a >= b)
                    continue;
                const double x1 = line.cursorToX(a), x2 = line.cursorToX(b);
                const double lineTop = top + l * d.style->lineHeight;
                const QRectF box(std::min(x1, x2), lineTop, std::abs(x2 - x1), d.style->lineHeight);
                if (r.link >= 0)
                    d.links[r.link].rects.append(box);
                if (r.chip)
                    d.chips.append(box);
                if (r.code)
                    d.codeBackgrounds.append(codeRunBox(codeFont, bodyFont, d.style->lineHeight, box.x(), box.width(),
                                                        lineTop + baselineOffset));
            }
        }
        d.complex.append({std::move(layout), textStart});
        return std::max(lines, 1);
    }

    MessageTextLayout::Data &d;
    WordCache &cache;
    std::deque<QString> cleaned; // span texts without their control characters
    double baselineOffset = 0;
    double maxWidth = 0;
};

} // namespace

namespace {

qsizetype blockChars(const MessageBlock &block)
{
    if (block.kind == MessageBlock::codeBlock)
        return block.code.size() + 1;
    qsizetype n = 1;
    for (const InlineSpan &s : block.spans)
        n += s.text.size();
    return n;
}

// Where to cut a long line's span for a slice of about `room` characters: at a space near there,
// so the line wraps as it would whole, else between grapheme clusters (inside a word longer than
// any line, which breaks between them anyway). Never at 0, so each slice makes progress.
qsizetype cutAt(QStringView text, qsizetype room)
{
    room = std::clamp<qsizetype>(room, 1, text.size() - 1); // called with more text than room
    for (qsizetype i = room; i > 0 && i > room - 256; --i)
        if (text[i] == u' ')
            return i;
    for (qsizetype i = room + 1; i < text.size() && i < room + 256; ++i)
        if (text[i] == u' ')
            return i;
    // Only the neighbourhood: the finder reads all the text it is given.
    const QStringView near = text.left(room + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, near.data(), near.size());
    finder.setPosition(room);
    if (finder.isAtBoundary())
        return room;
    const qsizetype after = finder.toNextBoundary();
    return after > 0 ? after : near.size();
}

// The next block to lay out into data.views (or `code`), from the blocks or the body; false at
// the end.
bool nextBlock(MessageTextLayout::Data &data, MessageBlock::Kind &kind, QString &code)
{
    if (!data.views)
        data.views = std::make_unique<InlineSpanViews>();
    InlineSpanViews &views = *data.views;
    views.clear();
    if (data.reader) {
        MessageBodyReader::Block block;
        if (!data.reader->next(block))
            return false;
        kind = block.kind;
        if (kind == MessageBlock::codeBlock)
            code = std::move(block.code);
        else
            inlineSpanViews(block.line, data.own, views);
        return true;
    }
    if (data.next >= data.blocks.size())
        return false;
    const MessageBlock &block = data.blocks[data.next++];
    kind = block.kind;
    if (kind == MessageBlock::codeBlock)
        code = block.code;
    for (const InlineSpan &s : block.spans)
        views.append({s.style, s.text, s.url});
    return true;
}

// Lays out blocks until about `budget` characters are done. A line of simple text longer than
// that is laid out a slice at a time, cut inside its plain spans (links, mentions and code spans
// stay whole).
void layBlocks(MessageTextLayout::Data &data, qsizetype budget)
{
    Builder b(data);
    double y = data.height;
    InlineSpanViews views;
    qsizetype done = 0;
    while (done == 0 || done < budget) {
        const bool resume = data.inBlock;
        if (!resume) {
            const bool first = data.charsDone + done == 0;
            MessageBlock::Kind kind = MessageBlock::inlineLine;
            QString code;
            if (!nextBlock(data, kind, code)) {
                data.complete = true;
                data.views.reset();
                data.reader.reset();
                data.blocks = {};
                data.body = QString();
                break;
            }
            if (!first)
                data.text += u'\n';
            if (kind == MessageBlock::codeBlock) {
                y += b.layoutCode(code, y);
                done += code.size() + 1;
                continue;
            }
            if (!first)
                y += kLineGap;
            qsizetype chars = 0;
            for (const InlineSpanView &s : *data.views)
                chars += s.text.size();
            data.splittable = chars > budget - done
                              && std::all_of(data.views->begin(), data.views->end(),
                                             [](const InlineSpanView &s) { return isSimpleText(s.text); });
            data.nextSpan = data.nextOffset = 0;
            data.inBlock = true;
        }
        const qsizetype room = budget - done;
        views.clear();
        qsizetype span = data.nextSpan, offset = data.nextOffset, taken = 0;
        while (span < data.views->size()) {
            const InlineSpanView &s = (*data.views)[span];
            const QStringView text = s.text.mid(offset);
            const bool plain = s.style != SpanStyle::link && s.style != SpanStyle::ownMention
                               && s.style != SpanStyle::mention && s.style != SpanStyle::code;
            if (data.splittable && plain && taken + text.size() > room) {
                const qsizetype cut = cutAt(text, room - taken);
                if (cut < text.size()) {
                    views.append({s.style, text.left(cut), s.url});
                    offset += cut;
                    taken += cut;
                    break;
                }
            }
            views.append({s.style, text, s.url});
            taken += text.size();
            ++span;
            offset = 0;
            if (data.splittable && taken >= room)
                break;
        }
        y += b.layoutInline(views, y, resume);
        done += taken;
        if (span < data.views->size()) {
            data.nextSpan = span;
            data.nextOffset = offset;
        } else {
            done += 1; // the line break
            data.inBlock = false;
        }
    }
    data.charsDone += done;
    data.height = y;
}

} // namespace

MessageTextLayout::MessageTextLayout(const QList<MessageBlock> &blocks, const MessageTextStyle &style, double width)
{
    *this = begin(blocks, style, width, std::numeric_limits<qsizetype>::max());
}

MessageTextLayout MessageTextLayout::begin(const QList<MessageBlock> &blocks, const MessageTextStyle &style,
                                           double width, qsizetype sliceChars)
{
    MessageTextLayout out;
    auto data = std::make_shared<Data>();
    data->style = internStyle(style);
    data->width = width;
    data->blocks = blocks;
    for (const MessageBlock &block : blocks)
        data->charsTotal += blockChars(block);
    layBlocks(*data, sliceChars);
    out.d = std::move(data);
    return out;
}

MessageTextLayout MessageTextLayout::beginBody(const QString &body, const std::optional<QString> &ownUsername,
                                               const MessageTextStyle &style, double width, qsizetype sliceChars)
{
    MessageTextLayout out;
    auto data = std::make_shared<Data>();
    data->style = internStyle(style);
    data->width = width;
    data->body = body;
    data->own = ownUsername;
    data->reader.emplace(QStringView(data->body));
    // What the layout shows is about the body without its markup.
    data->text.reserve(body.size());
    data->charsTotal = body.size() + 1;
    layBlocks(*data, sliceChars);
    out.d = std::move(data);
    return out;
}

bool MessageTextLayout::isComplete() const { return !d || d->complete; }

bool MessageTextLayout::advance(qsizetype sliceChars)
{
    if (isComplete())
        return true;
    layBlocks(*d, sliceChars);
    return isComplete();
}

double MessageTextLayout::pendingHeight() const
{
    if (isComplete() || d->charsDone <= 0)
        return 0;
    return d->height * double(d->charsTotal - d->charsDone) / double(d->charsDone);
}

// The same result as parsing into blocks first, without building a string per span.
MessageTextLayout MessageTextLayout::forBody(const QString &body, const std::optional<QString> &ownUsername,
                                             const MessageTextStyle &style, double width)
{
    return beginBody(body, ownUsername, style, width, std::numeric_limits<qsizetype>::max());
}

double MessageTextLayout::width() const { return d ? d->width : 0; }
double MessageTextLayout::height() const { return d ? d->height : 0; }
double MessageTextLayout::naturalWidth() const { return d ? d->naturalWidth : 0; }
int MessageTextLayout::lineCount() const { return d ? d->lineCount : 0; }
int MessageTextLayout::linkCount() const { return d ? int(d->links.size()) : 0; }
QUrl MessageTextLayout::linkUrl(int link) const
{
    return d && link >= 0 && link < d->links.size() ? d->links[link].url : QUrl();
}
QString MessageTextLayout::linkText(int link) const
{
    return d && link >= 0 && link < d->links.size() ? d->links[link].text : QString();
}
QList<QRectF> MessageTextLayout::linkRects(int link) const
{
    return d && link >= 0 && link < d->links.size() ? d->links[link].rects : QList<QRectF>();
}

int MessageTextLayout::linkAt(QPointF point) const
{
    if (!d)
        return -1;
    for (int i = 0; i < d->links.size(); ++i)
        for (const QRectF &r : d->links[i].rects)
            if (r.contains(point))
                return i;
    return -1;
}

QList<QRectF> MessageTextLayout::chipRects() const { return d ? d->chips : QList<QRectF>(); }

// ---- Selection ----

namespace {

// Grapheme boundaries of a word with the x each stands at, measured from the word's start.
template <typename Fn>
void forEachBoundary(const WordEntry &e, Fn fn)
{
    const QFontMetricsF &fm = wordCache().fonts[e.font]->metrics;
    fn(0, 0.0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, e.text);
    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
        fn(int(b), b == e.text.size() ? e.advance : fm.horizontalAdvance(e.text.left(b)));
}

double advanceTo(const WordEntry &e, int offset)
{
    if (offset <= 0)
        return 0;
    if (offset >= e.text.size())
        return e.advance;
    return wordCache().fonts[e.font]->metrics.horizontalAdvance(e.text.left(offset));
}

// The position of a full text layout's line nearest x, in the layout's own text.
int cursorOnLine(const QTextLine &line, double x) { return line.xToCursor(x, QTextLine::CursorBetweenCharacters); }

double verticalDistance(double y, double top, double bottom)
{
    return y < top ? top - y : (y > bottom ? y - bottom : 0);
}

} // namespace

int MessageTextLayout::textLength() const { return d ? int(d->text.size()) : 0; }

int MessageTextLayout::positionAt(QPointF point) const
{
    if (!d)
        return 0;
    // The line nearest the point vertically: lines of simple text, then the lines of full layouts.
    double best = std::numeric_limits<double>::infinity();
    int simpleLine = -1;
    const QTextLayout *layout = nullptr;
    int layoutLine = -1, layoutStart = 0;
    for (int l = 0; l < int(d->lines.size()); ++l) {
        const double top = d->lines[l].top;
        const double dist = verticalDistance(point.y(), top, top + d->style->lineHeight);
        if (dist < best) {
            best = dist;
            simpleLine = l;
        }
    }
    auto consider = [&](const QTextLayout &tl, int start) {
        for (int l = 0; l < tl.lineCount(); ++l) {
            const QTextLine line = tl.lineAt(l);
            const double dist = verticalDistance(point.y(), line.y(), line.y() + line.height());
            if (dist < best) {
                best = dist;
                simpleLine = -1;
                layout = &tl;
                layoutLine = l;
                layoutStart = start;
            }
        }
    };
    for (const ComplexText &c : d->complex)
        consider(*c.layout, c.textStart);
    for (const CodeBlockData &c : d->codes)
        consider(*c.layout, c.textStart);

    if (layout)
        return layoutStart + cursorOnLine(layout->lineAt(layoutLine), point.x());
    if (simpleLine < 0)
        return 0;
    const TextLine &line = d->lines[simpleLine];
    for (const Piece &p : d->pieces) {
        if (p.line != simpleLine)
            continue;
        if (point.x() < p.x)
            return p.textStart;
        if (point.x() >= p.x + p.width)
            continue;
        if (p.style == SpanStyle::ownMention) // a chip is one thing
            return point.x() < p.x + p.width / 2 ? p.textStart : p.textStart + int(p.entry->text.size());
        int nearest = 0;
        double nearestDist = std::numeric_limits<double>::infinity();
        forEachBoundary(*p.entry, [&](int offset, double x) {
            const double dist = std::abs(p.x + x - point.x());
            if (dist < nearestDist) {
                nearestDist = dist;
                nearest = offset;
            }
        });
        return p.textStart + nearest;
    }
    return line.end;
}

std::pair<int, int> MessageTextLayout::wordAt(int position) const
{
    if (!d || d->text.isEmpty())
        return {0, 0};
    const int at = std::clamp(position, 0, int(d->text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, d->text);
    finder.setPosition(at);
    int start = at;
    if (!(finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))) {
        const qsizetype previous = finder.toPreviousBoundary();
        start = previous < 0 ? 0 : int(previous);
    }
    finder.setPosition(at);
    int end = at;
    if (!(finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)) || end == start) {
        const qsizetype next = finder.toNextBoundary();
        end = next < 0 ? int(d->text.size()) : int(next);
    }
    return {start, std::max(start, end)};
}

QList<QRectF> MessageTextLayout::selectionRects(int from, int to) const
{
    QList<QRectF> out;
    if (!d)
        return out;
    if (from > to)
        std::swap(from, to);
    if (from == to)
        return out;
    // Simple lines: one box per line from the first selected piece to the last.
    int line = -1;
    double left = 0, right = 0;
    auto flush = [&] {
        if (line >= 0 && right > left)
            out.append(QRectF(left, d->lines[line].top, right - left, d->style->lineHeight));
        line = -1;
    };
    for (const Piece &p : d->pieces) {
        const int start = p.textStart, end = p.textStart + int(p.entry->text.size());
        const int a = std::max(from, start), b = std::min(to, end);
        if (a >= b)
            continue;
        double x1 = p.x, x2 = p.x + p.width;
        if (p.style != SpanStyle::ownMention) {
            x1 = p.x + advanceTo(*p.entry, a - start);
            x2 = p.x + advanceTo(*p.entry, b - start);
        }
        if (p.line != line) {
            flush();
            line = p.line;
            left = x1;
            right = x2;
        } else {
            left = std::min(left, x1);
            right = std::max(right, x2);
        }
    }
    flush();
    auto fromLayout = [&](const QTextLayout &tl, int textStart) {
        for (int l = 0; l < tl.lineCount(); ++l) {
            const QTextLine ln = tl.lineAt(l);
            const int ls = textStart + ln.textStart(), le = ls + ln.textLength();
            const int a = std::max(from, ls), b = std::min(to, le);
            if (a >= b)
                continue;
            const double x1 = ln.cursorToX(a - textStart), x2 = ln.cursorToX(b - textStart);
            out.append(QRectF(std::min(x1, x2), ln.y(), std::abs(x2 - x1), ln.height()));
        }
    };
    for (const ComplexText &c : d->complex)
        fromLayout(*c.layout, c.textStart);
    for (const CodeBlockData &c : d->codes)
        fromLayout(*c.layout, c.textStart);
    return out;
}

QString MessageTextLayout::textBetween(int from, int to) const
{
    if (!d)
        return {};
    if (from > to)
        std::swap(from, to);
    from = std::clamp(from, 0, int(d->text.size()));
    to = std::clamp(to, 0, int(d->text.size()));
    QString out = d->text.mid(from, to - from);
    out.replace(QChar::LineSeparator, u'\n');
    out.remove(QChar(0x2060)); // the chips' padding
    return out;
}

void MessageTextLayout::paint(QPainter &p, QPointF origin) const { paint(p, origin, QRectF(-1e9, -1e9, 2e9, 2e9)); }

void MessageTextLayout::paint(QPainter &p, QPointF origin, const QRectF &clip) const
{
    if (!d)
        return;
    WordCache &cache = wordCache();
    const MessageTextStyle &st = *d->style;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);

    for (const CodeBlockData &c : d->codes) {
        if (!c.box.intersects(clip))
            continue;
        p.setPen(QPen(st.line, 1));
        p.setBrush(st.canvas);
        p.drawRoundedRect(c.box.adjusted(0.5, 0.5, -0.5, -0.5), kCodeRadius - 0.5, kCodeRadius - 0.5);
        c.layout->draw(&p, QPointF(0, 0), {}, clip);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(st.highlight);
    for (const QRectF &chip : d->chips)
        if (chip.intersects(clip))
            p.drawRoundedRect(chip, kChipRadius, kChipRadius);
    for (const QRectF &bg : d->codeBackgrounds)
        if (bg.intersects(clip))
            p.fillRect(bg, st.fillSubtle);
    for (const ComplexText &c : d->complex)
        if (c.layout->boundingRect().intersects(clip))
            c.layout->draw(&p, QPointF(0, 0), {}, clip);

    // Only the lines the clip reaches: a long text has thousands off screen.
    const auto firstLine = std::partition_point(d->lines.cbegin(), d->lines.cend(),
                                                [&](const TextLine &l) { return l.top + st.lineHeight <= clip.top(); });
    const int from = int(firstLine - d->lines.cbegin());
    const auto firstPiece = std::partition_point(d->pieces.cbegin(), d->pieces.cend(),
                                                 [from](const Piece &piece) { return piece.line < from; });
    const FontInfo &body = *cache.fonts[d->fonts[fBody]];
    for (auto it = firstPiece; it != d->pieces.cend(); ++it) {
        const Piece &piece = *it;
        const TextLine &line = d->lines[piece.line];
        if (line.top >= clip.bottom())
            break;
        WordEntry &e = *piece.entry;
        const FontInfo &f = *cache.fonts[e.font];
        const bool chip = piece.style == SpanStyle::ownMention;
        const double textX = piece.x + (chip ? kChipPad : 0);
        const double textWidth = piece.width - (chip ? 2 * kChipPad : 0);
        if (piece.style == SpanStyle::code)
            p.fillRect(codeRunBox(f, body, st.lineHeight, piece.x, piece.width, line.baseline), st.fillSubtle);
        cache.shape(e);
        p.setPen(colourFor(piece.style, st));
        const QPointF at(textX, line.baseline - e.ascent);
        for (const QGlyphRun &run : e.runs)
            p.drawGlyphRun(at, run);
        if (piece.style == SpanStyle::link) {
            const double y = line.baseline + std::max(1.0, f.underlinePos);
            p.fillRect(QRectF(textX, y - 0.5, textWidth, 1.0), st.inkFaint);
        } else if (piece.style == SpanStyle::strike) {
            const double y = line.baseline - f.strikePos;
            p.fillRect(QRectF(textX, y - f.lineWidth / 2, textWidth, std::max(1.0, f.lineWidth)), st.inkMuted);
        }
    }
    p.restore();
}

// ---- Style ----

MessageTextStyle MessageTextStyle::fromTheme(const RuvoTokens &tokens, const RuvoType &type)
{
    MessageTextStyle s;
    s.body = type.body.font();
    s.lineHeight = type.body.lineHeight();
    s.code = type.code.font();
    s.codeLineHeight = type.code.lineHeight();
    // Inline code: the mono family at 13 px whatever the set; its line follows the body's.
    s.inlineCode = type.code.withSize(13).font();
    s.ink = tokens.ink;
    s.text = tokens.ink;
    s.inkMuted = tokens.inkMuted;
    s.inkFaint = tokens.inkFaint;
    s.accent = tokens.accent;
    s.fillSubtle = tokens.fillSubtle;
    s.highlight = tokens.highlight;
    s.canvas = tokens.canvas;
    s.line = tokens.line;
    return s;
}

MessageTextStyle MessageTextStyle::standard()
{
    return fromTheme(RuvoTokens::clearDeskLight(), RuvoType::desktopSet());
}

size_t MessageTextStyle::key() const
{
    return qHashMulti(0, body, lineHeight, code, codeLineHeight, inlineCode, text.rgba(), ink.rgba(), inkMuted.rgba(),
                      inkFaint.rgba(), accent.rgba(), fillSubtle.rgba(), highlight.rgba(), canvas.rgba(), line.rgba());
}

void clearMessageTextCaches() { wordCache().clear(); }

std::shared_future<void> warmMessageFonts(const MessageTextStyle &style)
{
    static std::shared_future<void> found; // once per process: later calls find the fonts known
    if (found.valid())
        return found;
    auto promise = std::make_shared<std::promise<void>>();
    found = promise->get_future().share();
    QList<QFont> fonts{style.code};
    for (int s = 0; s < fSlotCount; ++s)
        fonts.append(slotFont(style, FontSlot(s)));
    // Fonts may be measured off the UI thread; the database and the fallback lists it fills are
    // shared, so the UI thread finds them ready. Whoever starts it waits for it before the
    // application (and its font database) goes.
    QThreadPool::globalInstance()->start([fonts, promise] {
        QFontDatabase::families();
        const QString sample = QString::fromUtf8("Aa café naïve “quoted” — → ✓ 👍 🎉 😀");
        for (const QFont &f : fonts)
            QFontMetricsF(f).horizontalAdvance(sample);
        promise->set_value();
    });
    return found;
}

} // namespace ruvo
