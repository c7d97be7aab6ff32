#include "kit/ui/message_text_layout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPromise>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThreadPool>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

namespace ruvo {

namespace {

constexpr double kLineGap = 4;
constexpr double kCodeMargin = 4;
constexpr double kCodeInset = 12 + 1; // padding inside the 1-pixel border
constexpr double kCodeRadius = 8;
constexpr double kChipPad = 2;
constexpr double kChipRadius = 4;
constexpr qsizetype kSpaceAhead = 64; // of the white space after a piece of a code block, what it is told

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
    double ascent = 0, descent = 0, underlinePos = 0, strikePos = 0, lineWidth = 0, pixelSize = 0, spaceAdvance = 0;
};

struct WordEntry {
    QString text;
    int font = -1;
    uint32_t index = 0; // in its generation
    double advance = 0;
    double spaceAdvance = 0; // of one space in its font
    bool shaped = false;
    uint32_t generation = 0; // its generation's serial
    double ascent = 0;
    QList<QGlyphRun> runs;
};

// Entries live in generations with stable addresses; a layout keeps the generations its words
// come from alive, so clearing the cache never leaves a layout pointing at freed words.
class WordGeneration {
public:
    WordGeneration()
    {
        static uint32_t serials = 0;
        serial = ++serials;
    }
    uint32_t size() const { return count; }
    WordEntry &operator[](uint32_t i) const { return chunks[i / kChunk][i % kChunk]; }
    WordEntry &append()
    {
        if (count % kChunk == 0)
            chunks.push_back(std::make_unique<WordEntry[]>(kChunk));
        WordEntry &e = (*this)[count];
        e.index = count++;
        e.generation = serial;
        return e;
    }

    uint32_t serial = 0;

private:
    static constexpr uint32_t kChunk = 64;
    std::vector<std::unique_ptr<WordEntry[]>> chunks;
    uint32_t count = 0;
};

struct WordCache {
    std::vector<std::unique_ptr<FontInfo>> fonts;
    QHash<QFont, int> fontIds;
    QHash<quint64, QVarLengthArray<WordEntry *, 1>> words;
    std::shared_ptr<WordGeneration> generation = std::make_shared<WordGeneration>();

    static constexpr size_t maxWords = 50000; // a piece keeps an entry's index in 16 bits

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
        info->spaceAdvance = info->metrics.horizontalAdvance(QStringLiteral(" ")); // as a word of one space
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
        if (generation->size() >= maxWords) {
            // Bounded: start a new generation rather than grow without end.
            words.clear();
            generation = std::make_shared<WordGeneration>();
            return word(font, text);
        }
        WordEntry &entry = generation->append();
        entry.text = text.toString();
        entry.font = font;
        entry.advance = fonts[font]->metrics.horizontalAdvance(entry.text);
        entry.spaceAdvance = fonts[font]->spaceAdvance;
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
QStringView withoutControls(QStringView text, std::vector<QString> &keep)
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

// Whether a line's text, once its dropped controls are gone, is all simple.
bool showsSimply(QStringView line)
{
    if (isSimpleText(line))
        return true;
    std::vector<QString> keep;
    const QStringView shown = withoutControls(line, keep);
    return shown.size() < line.size() && isSimpleText(shown);
}

// One measured run of simple text on a line: its word entry (text, font, advance) with the span's
// style and whether one space of that style follows in the pointer's spare low bits, so a body's
// pieces keep 8 bytes each and most spaces none. Where a piece stands (x, text position) follows
// from the pieces before it on its line: a line's pieces sit side by side and show its text
// without gaps.
class Piece {
public:
    // `generation`: which of its layout's word generations the entry is in.
    Piece(const WordEntry &entry, uint32_t generation, SpanStyle style)
        : bits(uint32_t(style) | entry.index << kIndexShift | generation << kGenerationShift)
    {}
    uint32_t index() const { return (bits >> kIndexShift) & 0xFFFF; }
    uint32_t generation() const { return bits >> kGenerationShift; }
    SpanStyle style() const { return SpanStyle(bits & kStyleBits); }
    bool spaceAfter() const { return bits & kSpaceBit; }
    void addSpace() { bits |= kSpaceBit; }
    int length(const WordEntry &e) const { return int(e.text.size()) + (spaceAfter() ? 1 : 0); }
    // The advance, a chip's padding and the space after included.
    double width(const WordEntry &e) const
    {
        return e.advance + (style() == SpanStyle::ownMention ? 2 * kChipPad : 0) + (spaceAfter() ? e.spaceAdvance : 0);
    }

    static constexpr uint32_t kStyleBits = 7, kSpaceBit = 8, kIndexShift = 4, kGenerationShift = 20;
    static constexpr uint32_t kMaxGenerations = 1u << (32 - kGenerationShift);

private:
    uint32_t bits;
};
static_assert(int(SpanStyle::ownMention) <= int(Piece::kStyleBits) && WordCache::maxWords <= 0x10000);

struct TextLine {
    double top = 0;
    int start = 0, end = 0; // the text the line shows, spaces dropped at a wrap aside
    int firstPiece = 0;     // its pieces run to the next line's first
};

struct LinkInfo {
    QUrl url;                          // empty when the link's text gives it
    int textStart = 0, textLength = 0; // in the layout's text
};

// A link's or chip's box in a full text layout.
struct LinkBox {
    int link = 0; // -1: a chip
    QRectF rect;
};

// A link's or chip's piece of simple text: its box is the piece's (x and width from the pieces
// before it on its line, top and height from the line).
struct PieceMark {
    int link = 0; // -1: a chip
    int piece = 0;
};

// Between blocks and a code block's pieces: where, which.
struct TextBreak {
    int at = 0;
    char16_t c = 0;
};

// One piece of a code block's text (a long block is laid out a piece at a time); the block's box
// is codeBoxes[box]. Its layout may hold lines before and after the piece that only give it the
// context the rest of the block gives: it shows lines [firstLine, endLine), the text [begin, end).
struct CodeBlockData {
    std::shared_ptr<QTextLayout> layout;
    int textStart = 0; // of what it shows
    int box = 0;
    int begin = 0, end = 0;
    int firstLine = 0, endLine = 0;
    // Its layout holds the line breaks before and after it, as the whole block does.
    bool breakBefore = false, breakAfter = false;
    int base() const { return textStart - begin; } // the position of the layout's text
    int lineStart() const { return begin - (breakBefore ? 1 : 0); }
    int lineEnd() const { return end + (breakAfter ? 1 : 0); }
    bool showsAll() const { return firstLine == 0 && endLine == layout->lineCount(); }
};

// Text in a full text layout. A long line's piece shows lines [firstLine, endLine) of its layout,
// the text [begin, end) of it: the line before them is the one the layout before showed last, laid
// out again so the lines after it break as they do in the whole line; the line after them goes on
// in the next piece.
struct ComplexText {
    std::shared_ptr<QTextLayout> layout;
    int base = 0; // the position of the layout's text in the layout's whole text
    int firstLine = 0, endLine = 0;
    int begin = 0, end = 0;
    int textStart() const { return base + begin; }
    bool showsAll() const { return firstLine == 0 && endLine == layout->lineCount(); }
};

// A run of a full text layout's text that a link, a chip or inline code takes.
struct ComplexRange {
    int start = 0, end = 0, link = -1;
    bool chip = false, code = false;
    bool continued = false; // it began in a layout before
};

// What of a long line's piece in the full text layout goes to the head of the next piece: its last
// line, since where that ends depends on what follows it, after the line before it (`context`
// characters, shown already), since Qt lays a line out differently after another (a tab after a
// word carried down from the line before is measured from where that word would start).
struct ComplexCarry {
    QString shown;
    QList<QTextLayout::FormatRange> formats;
    QList<ComplexRange> ranges;
    int context = 0;
};

// The code point at text[i], moving i onto its last code unit.
inline char32_t codePointAt(QStringView text, qsizetype &i)
{
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(u, text[++i].unicode());
    return u;
}

// The bidirectional types of ASCII (what code is mostly made of), looked up once.
const std::array<QChar::Direction, 128> kAsciiDirections = [] {
    std::array<QChar::Direction, 128> types{};
    for (char32_t c = 0; c < types.size(); ++c)
        types[c] = QChar::direction(c);
    return types;
}();

inline QChar::Direction directionOf(char32_t c)
{
    return c < kAsciiDirections.size() ? kAsciiDirections[c] : QChar::direction(c);
}

// Qt's text engine shapes a run of text of one script, direction and kind (text, tabs, line
// separators) in items of at most 4,096 characters counted from the run's start, and a line
// measures and breaks a little differently where an item ends. A piece of a long line laid out on
// its own counts from its own start instead, so it is told where the whole text's items end for
// length alone. Known while all the text is at a left-to-right paragraph's level, that is up to its
// first character that could raise one; past that, nothing is told.
class ItemEnds {
public:
    // Goes on along the text by `text` as laid out, appending where the whole text's items end
    // for length alone within it (positions along the whole text).
    void pass(QStringView text, std::vector<int> &ends)
    {
        for (qsizetype i = 0; i < text.size(); ++i, ++at) {
            if (!known)
                continue;
            const char16_t u = text[i].unicode();
            char32_t c = u;
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            else if (QChar::isLowSurrogate(u) && i > 0 && text[i - 1].isHighSurrogate())
                c = QChar::surrogateToUcs4(text[i - 1].unicode(), u); // its pair's, as Qt has it
            switch (directionOf(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
            case QChar::DirLRE:
            case QChar::DirRLE:
            case QChar::DirLRO:
            case QChar::DirRLO:
            case QChar::DirPDF:
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                known = false;
                continue;
            default:
                break;
            }
            const Kind kind = c == u'\t' ? Kind::tab : (c == 0x2028 || c == 0x2029 ? Kind::separator : Kind::text);
            // A script run takes in the common characters (and marks of any script) around it.
            bool newScript = false;
            if (!QChar::isLowSurrogate(u)) {
                const QChar::Script sc = QChar::script(c);
                if (sc > QChar::Script_Common && sc != script) {
                    newScript = script > QChar::Script_Common && !QChar::isMark(c);
                    if (newScript || script <= QChar::Script_Common)
                        script = sc;
                }
            }
            if (at == itemStart)
                itemKind = kind;
            else if (newScript || kind != itemKind || kind == Kind::tab) {
                itemStart = at;
                itemKind = kind;
            } else if (at - itemStart >= kItemLength) {
                ends.push_back(at);
                itemStart = at;
            }
        }
    }
    int position() const { return at; }

private:
    static constexpr int kItemLength = 4096;
    enum class Kind : uint8_t { text, separator, tab };
    int at = 0, itemStart = 0;
    QChar::Script script = QChar::Script_Common; // of the run, common until one is seen
    Kind itemKind = Kind::text;
    bool known = true;
};

// Splits the format ranges of a full text layout whose text starts `from` along the whole text
// where the whole text's items end (`ends`, ascending), so that its own items end there too.
void endItemsAt(QList<QTextLayout::FormatRange> &formats, std::span<const int> ends, int from, int length)
{
    for (const int end : ends) {
        const int at = end - from;
        if (at <= 0 || at >= length)
            continue;
        for (qsizetype f = 0; f < formats.size(); ++f) {
            QTextLayout::FormatRange &range = formats[f];
            if (range.start < at && at < range.start + range.length) {
                QTextLayout::FormatRange rest{at, range.start + range.length - at, range.format};
                range.length = at - range.start;
                formats.insert(f + 1, std::move(rest));
                break;
            }
        }
    }
}

// Whether a code point opens (1) or closes (-1) a pair of brackets, or neither (0), and the other
// bracket of its pair.
int bracketOf(char32_t c, char32_t &other)
{
    if (c < 0x80) {
        static constexpr std::string_view pairs = "()[]{}";
        const size_t at = pairs.find(char(c));
        if (at == std::string_view::npos)
            return 0;
        other = char32_t(pairs[at ^ 1]);
        return at % 2 == 0 ? 1 : -1;
    }
    other = QChar::mirroredChar(c);
    if (other == c || QChar::direction(c) != QChar::DirON)
        return 0;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Open ? 1 : category == QChar::Punctuation_Close ? -1 : 0;
}

// The bidirectional context at a place in a code block's text: what a piece of the block laid out
// on its own needs of the text around it to order its characters as the whole block does. The block
// is one paragraph, its direction set by its first strong character. At the place, explicit
// embeddings, overrides and isolates may be open; each level keeps the strong direction last seen
// at it, which orders the numbers and neutral characters after it, and the brackets opened at it
// that have not closed yet, since a pair of brackets takes a direction from what it holds and from
// what comes before it. Line breaks count as the line separators the layout shows; the control
// characters it drops have no direction to give.
class BidiContext {
public:
    explicit BidiContext(bool rightToLeft = false) { levels.append({uint8_t(rightToLeft ? 1 : 0)}); }
    bool rightToLeft() const { return levels.first().level & 1; }

    // Goes on past `text` as laid out; `after` is the block's text after it.
    void pass(QStringView text, QStringView after)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char32_t c = codePointAt(text, i);
            const QChar::Direction dir = directionOf(c);
            switch (dir) {
            case QChar::DirLRE:
            case QChar::DirRLE:
            case QChar::DirLRO:
            case QChar::DirRLO: {
                const bool rtl = dir == QChar::DirRLE || dir == QChar::DirRLO;
                const bool override = dir == QChar::DirLRO || dir == QChar::DirRLO;
                if (const int next = above(rtl); next <= kDeepest && !overflowIsolates && !overflowEmbeddings) {
                    Level &l = levels.emplace_back();
                    l.level = uint8_t(next);
                    l.opener = char16_t(c);
                    l.override = override;
                } else if (!overflowIsolates) {
                    ++overflowEmbeddings;
                }
                break;
            }
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI: {
                see(c, QChar::DirON); // at the level it opens from
                const bool rtl =
                    dir == QChar::DirRLI || (dir == QChar::DirFSI && firstStrongIsRtl(text.sliced(i + 1), after));
                if (const int next = above(rtl); next <= kDeepest && !overflowIsolates && !overflowEmbeddings) {
                    ++validIsolates;
                    Level &l = levels.emplace_back();
                    l.level = uint8_t(next);
                    l.opener = rtl ? kRli : kLri;
                    l.isolate = true;
                } else {
                    ++overflowIsolates;
                }
                break;
            }
            case QChar::DirPDI:
                if (overflowIsolates) {
                    --overflowIsolates;
                } else if (validIsolates) {
                    overflowEmbeddings = 0;
                    while (!levels.last().isolate)
                        levels.removeLast();
                    levels.removeLast();
                    --validIsolates;
                }
                see(c, QChar::DirON);
                break;
            case QChar::DirPDF:
                if (overflowIsolates) {
                } else if (overflowEmbeddings) {
                    --overflowEmbeddings;
                } else if (levels.size() > 1 && !levels.last().isolate) {
                    const bool held = levels.last().content;
                    const int closed = levels.last().level;
                    levels.removeLast();
                    // What follows starts a run of its own, as if after the higher level's
                    // direction, unless the embedding held nothing.
                    if (held) {
                        Level &l = levels.last();
                        l.strong = markOf(closed);
                        l.last = sideOf(closed);
                        l.brackets.clear();
                        l.bracketsFull = false;
                    }
                }
                break;
            case QChar::DirBN:
                break;
            default:
                see(c, dir);
            }
        }
    }

    // Invisible text that, laid out before a piece, gives it this context: the embeddings and
    // isolates open here, and at each level the piece goes on at, the brackets open there, each
    // after marks for the directions before it and holding marks for the directions it holds so
    // far, and a mark for the strong direction last seen. Empty when none is needed.
    QString opening() const
    {
        QString out;
        for (qsizetype i = 0; i < levels.size(); ++i) {
            const Level &l = levels[i];
            if (i > 0)
                out += QChar(l.opener);
            if (i + 1 < levels.size() && !levels[i + 1].isolate)
                continue; // what follows at this level starts a run of its own
            const auto put = [&out](Side s) { out += QChar(s == left ? kLrm : kRlm); };
            if (l.brackets.isEmpty()) {
                // The strong direction last seen orders the numbers that follow; the last direction
                // brackets see (a pair of brackets, a number) orders the neutral characters.
                const char16_t strong = l.strong ? l.strong : markOf(l.level);
                const Side e = sideOf(l.level), last = l.last ? l.last : e;
                if (last == e && sideOfMark(strong) != e) {
                    put(e); // a pair of brackets that takes the level's direction, around the strong one
                    out += u'(';
                    out += QChar(strong);
                    out += u')';
                } else if (last == right && strong == kLrm) {
                    out += QChar(strong);
                    out += QChar(kArabicZero); // a number, which orders as right to left
                } else if (strong != markOf(l.level)) {
                    out += QChar(strong);
                }
                continue;
            }
            if (l.brackets.first().before)
                put(l.brackets.first().before);
            for (qsizetype k = 0; k < l.brackets.size(); ++k) {
                const Bracket &b = l.brackets[k];
                out += QChar(b.opener);
                const bool lastOne = k + 1 == l.brackets.size();
                const uint8_t inner = lastOne ? 0 : l.brackets[k + 1].inside;
                // Last, what comes just before the next bracket or the piece.
                const Side next = lastOne ? (l.strong ? sideOfMark(l.strong) : none) : l.brackets[k + 1].before;
                for (const Side s : {left, right})
                    if ((b.inside & s) && !(inner & s) && s != next)
                        put(s);
                if (next && (b.inside & next)) {
                    if (lastOne)
                        out += QChar(l.strong);
                    else
                        put(next);
                }
            }
        }
        return out;
    }

    // Invisible text that, laid out after a piece that ends here, gives its end the context that
    // `after` (the block's text after it) gives: the directions and brackets that follow at the
    // levels the piece ends at, as far as the brackets open there close and each has a direction
    // to go by (an isolate closing first, and another run of text skipped). Empty when that is no
    // more than the end of the text gives: a direction equal to the paragraph's level where the
    // text ends there (at an embedding's end, Qt's differs from what a line break then the text after
    // it gives).
    QString closing(QStringView after) const
    {
        QString out;
        Side lastPut = none;
        const auto put = [&](Side s) {
            if (s != lastPut)
                out += QChar(s == left ? kLrm : kRlm);
            lastPut = s;
        };
        qsizetype at = levels.size() - 1;  // the level the text goes on at
        bool needs = true;                 // a direction for the neutral characters before
        QVarLengthArray<char16_t, 8> open; // the closers of the brackets open there, innermost last
        char16_t strong = 0;
        const auto goOnAt = [&](qsizetype index) {
            at = index;
            const Level &l = levels[at];
            needs = !l.override;
            open.clear();
            if (!l.bracketsFull && !l.override)
                for (const Bracket &b : l.brackets)
                    open.append(b.closer);
            strong = l.strong ? l.strong : markOf(l.level);
        };
        goOnAt(at);
        const auto isolateOpen = [&] {
            for (qsizetype j = at; j > 0; --j)
                if (levels[j].isolate)
                    return j;
            return qsizetype(0);
        };
        QVarLengthArray<bool, 8> skipped; // runs opened after the place, skipped (true: an isolate)
        for (qsizetype i = 0; i < after.size() && i < kLookAhead; ++i) {
            const bool settled = !needs && open.isEmpty();
            if (settled && isolateOpen() == 0)
                break;
            const char32_t c = codePointAt(after, i);
            if (c < 0x20)
                continue; // a line break (white space) or a control the layout drops
            const QChar::Direction dir = directionOf(c);
            switch (dir) {
            case QChar::DirLRI:
            case QChar::DirRLI:
            case QChar::DirFSI:
                skipped.append(true);
                continue;
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirRLE:
            case QChar::DirRLO:
                if (skipped.isEmpty() && needs) { // the run ends as if before the higher level
                    put(dir == QChar::DirRLE || dir == QChar::DirRLO ? right : left);
                    needs = false;
                }
                if (skipped.isEmpty())
                    open.clear(); // what follows at this level is another run
                skipped.append(false);
                continue;
            case QChar::DirPDF:
                if (!skipped.isEmpty()) {
                    if (!skipped.last())
                        skipped.removeLast();
                } else if (at > 0 && !levels[at].isolate) {
                    out += QChar(c);
                    goOnAt(at - 1);
                    needs = false; // another run starts there
                    open.clear();
                    lastPut = none;
                }
                continue;
            case QChar::DirPDI:
                if (skipped.contains(true)) {
                    while (!skipped.last())
                        skipped.removeLast();
                    skipped.removeLast();
                } else if (const qsizetype isolate = isolateOpen(); isolate > 0) {
                    skipped.clear(); // embeddings opened inside the isolate close with it
                    out += QChar(c);
                    goOnAt(isolate - 1); // where the isolate, a neutral character there, waits too
                    lastPut = none;
                }
                continue;
            default:
                break;
            }
            if (!skipped.isEmpty() || settled)
                continue;
            Side side = none;
            switch (dir) {
            case QChar::DirL:
                side = left;
                strong = kLrm;
                break;
            case QChar::DirR:
            case QChar::DirAL:
                side = right;
                strong = dir == QChar::DirAL ? kAlm : kRlm;
                break;
            case QChar::DirEN: // left to right only after left-to-right text
                side = strong == kLrm ? left : right;
                break;
            case QChar::DirAN:
                side = right;
                break;
            case QChar::DirON: {
                char32_t other = 0;
                const int bracket = bracketOf(c, other);
                if (bracket > 0 && !open.isEmpty() && open.size() < kBrackets) {
                    out += QChar(char16_t(c)); // inside an open one: it may hold what decides that
                    open.append(char16_t(other));
                    lastPut = none;
                } else if (bracket < 0) {
                    for (qsizetype k = open.size(); k-- > 0;) {
                        if (open[k] == c) {
                            out += QChar(char16_t(c));
                            open.resize(k);
                            needs = false;
                            lastPut = none;
                            break;
                        }
                    }
                }
                continue;
            }
            default:
                continue;
            }
            put(side);
            needs = false;
        }
        const Side atEnd = sideOf(levels.last().level);
        if (out.isEmpty() && levels.size() > 1)
            put(atEnd);
        if (levels.size() == 1 && out.size() == 1 && out.front() == QChar(atEnd == left ? kLrm : kRlm))
            out.clear();
        return out;
    }

private:
    static constexpr int kDeepest = 125;
    static constexpr qsizetype kBrackets = 63;
    static constexpr qsizetype kLookAhead = 4096;
    static constexpr char16_t kLrm = 0x200E, kRlm = 0x200F, kAlm = 0x061C, kLri = 0x2066, kRli = 0x2067;
    static constexpr char16_t kArabicZero = 0x0660;
    enum Side : uint8_t { none = 0, left = 1, right = 2 };
    struct Bracket {
        char16_t opener = 0, closer = 0;
        Side before = none; // the direction before it, or none: the run's start
        uint8_t inside = 0; // the directions it holds (Side bits)
    };
    struct Level {
        uint8_t level = 0;
        char16_t opener = 0; // what opened it (nothing for the paragraph's)
        char16_t strong = 0; // a mark for the strong direction last seen at it, or none yet
        Side last = none;    // the last direction brackets see there (numbers and bracket pairs too)
        bool isolate = false, override = false;
        bool content = false; // anything laid out at it
        bool bracketsFull = false;
        QVarLengthArray<Bracket, 2> brackets; // open, innermost last
    };

    static char16_t markOf(int level) { return level & 1 ? kRlm : kLrm; }
    static Side sideOf(int level) { return level & 1 ? right : left; }
    static Side sideOfMark(char16_t mark) { return mark == kLrm ? left : right; }
    int above(bool rtl) const
    {
        const int level = levels.last().level;
        return rtl ? (level + 1) | 1 : (level + 2) & ~1;
    }
    // A character at the innermost level.
    void see(char32_t c, QChar::Direction dir)
    {
        Level &l = levels.last();
        l.content = true;
        Side side = none;
        if (l.override) {
            l.strong = markOf(l.level);
            side = sideOf(l.level);
        } else if (dir == QChar::DirL) {
            l.strong = kLrm;
            side = left;
        } else if (dir == QChar::DirR || dir == QChar::DirAL) {
            l.strong = dir == QChar::DirAL ? kAlm : kRlm;
            side = right;
        } else if (dir == QChar::DirEN) {
            side = (l.strong ? l.strong : markOf(l.level)) == kLrm ? left : right;
        } else if (dir == QChar::DirAN) {
            side = right;
        } else if (dir == QChar::DirON && !l.bracketsFull) {
            bracket(l, c);
        }
        if (side) {
            l.last = side;
            // An outer bracket holds all an inner one does: the first holding it ends the round.
            for (qsizetype k = l.brackets.size(); k-- > 0 && !(l.brackets[k].inside & side);)
                l.brackets[k].inside |= side;
        }
    }
    // A bracket opens, or closes the pair of one open, taking the direction the pair resolves to.
    static void bracket(Level &l, char32_t c)
    {
        char32_t m = 0;
        const int kind = bracketOf(c, m);
        if (kind > 0) {
            if (l.brackets.size() == kBrackets) { // too deep: no more pairs in this run
                l.bracketsFull = true;
                l.brackets.clear();
                return;
            }
            l.brackets.append({char16_t(c), char16_t(m), l.last, 0});
        } else if (kind < 0) {
            for (qsizetype k = l.brackets.size(); k-- > 0;) {
                if (l.brackets[k].closer != c)
                    continue;
                const Bracket b = l.brackets[k];
                l.brackets.resize(k);
                const Side e = sideOf(l.level), before = b.before ? b.before : e;
                if (b.inside & e)
                    l.last = e;
                else if (b.inside)
                    l.last = before == e ? e : Side(b.inside);
                return;
            }
        }
    }
    // Whether an isolate that sets its direction by its text is right to left: its first strong
    // character before its end (or the block's) is, looking not far.
    static bool firstStrongIsRtl(QStringView text, QStringView after)
    {
        int nested = 0;
        qsizetype looked = 0;
        for (const QStringView part : {text, after}) {
            for (qsizetype i = 0; i < part.size() && looked < kLookAhead; ++i, ++looked) {
                switch (directionOf(codePointAt(part, i))) {
                case QChar::DirLRI:
                case QChar::DirRLI:
                case QChar::DirFSI:
                    ++nested;
                    break;
                case QChar::DirPDI:
                    if (nested-- == 0)
                        return false;
                    break;
                case QChar::DirL:
                    if (nested == 0)
                        return false;
                    break;
                case QChar::DirR:
                case QChar::DirAL:
                    if (nested == 0)
                        return true;
                    break;
                default:
                    break;
                }
            }
        }
        return false;
    }

    QVarLengthArray<Level, 4> levels; // the paragraph's first
    int overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;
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

// Layouts keep one copy of each style, kept for the process: almost every message uses the same
// one, and a process sees a few (its themes and type sets).
const MessageTextStyle *internStyle(const MessageTextStyle &style)
{
    static std::vector<std::unique_ptr<const MessageTextStyle>> styles;
    static const MessageTextStyle *last = nullptr;
    if (last && *last == style)
        return last;
    const auto known = std::find_if(styles.cbegin(), styles.cend(), [&](const auto &s) { return *s == style; });
    last = known != styles.cend() ? known->get()
                                  : styles.emplace_back(std::make_unique<const MessageTextStyle>(style)).get();
    return last;
}

// What few bodies have: code and text that takes the full text layout.
struct LayoutExtras {
    QList<ComplexText> complex;
    QList<LinkBox> boxes;          // of links and chips in complex text
    QList<QRectF> codeBackgrounds; // inline code inside complex text
    QList<CodeBlockData> codes;
    QList<QRectF> codeBoxes;
    // Where its words live after the first generation (when the word cache started anew).
    QList<std::shared_ptr<WordGeneration>> laterGenerations;
};

// One run of a line of simple text between spaces, or of spaces, as the builder splits it.
struct Seg {
    QStringView text;
    int span;
    bool space;
    int start; // in the layout's text
};

// What a layout of simple text builds before it keeps it. Reused from one layout to the next, so
// the builder seldom allocates and a finished layout keeps one block of exactly its size.
struct LayoutScratch {
    std::vector<Piece> pieces;
    std::vector<TextLine> lines;
    std::vector<LinkInfo> links;
    std::vector<PieceMark> marks; // in the order of their pieces
    std::vector<TextBreak> breaks;
    std::vector<Seg> segs; // of the line being laid out

    static std::unique_ptr<LayoutScratch> take()
    {
        std::unique_ptr<LayoutScratch> s = std::move(spare());
        return s ? std::move(s) : std::make_unique<LayoutScratch>();
    }
    // Layout runs on the UI thread only: one spare is enough, unless a very long text grew it.
    static void giveBack(std::unique_ptr<LayoutScratch> s)
    {
        if (s->pieces.capacity() > 4096 || s->segs.capacity() > 8192)
            return;
        s->pieces.clear();
        s->lines.clear();
        s->links.clear();
        s->marks.clear();
        s->breaks.clear();
        spare() = std::move(s);
    }

private:
    static std::unique_ptr<LayoutScratch> &spare()
    {
        static std::unique_ptr<LayoutScratch> s;
        return s;
    }
};

// What a finished layout keeps of its simple text, links and breaks: a block of exactly their
// size, right after the layout's own data when it was laid out in one go (a conversation keeps
// thousands of layouts).
class KeptText {
public:
    KeptText() = default;
    // Into `into` (bytesFor() of them), else a block of its own.
    KeptText(const LayoutScratch &from, std::byte *into)
    {
        const Header h = headerFor(from);
        if (h.offset(kParts) == sizeof(Header))
            return;
        block = into ? into : static_cast<std::byte *>(::operator new(h.offset(kParts)));
        new (block) Header(h);
        header().owned = !into;
        std::uninitialized_copy(from.lines.begin(), from.lines.end(), at<0>());
        std::uninitialized_copy(from.links.begin(), from.links.end(), at<1>());
        std::uninitialized_copy(from.marks.begin(), from.marks.end(), at<2>());
        std::uninitialized_copy(from.breaks.begin(), from.breaks.end(), at<3>());
        std::uninitialized_copy(from.pieces.begin(), from.pieces.end(), at<4>());
    }
    // 0 when there is nothing to keep.
    static size_t bytesFor(const LayoutScratch &from)
    {
        const size_t bytes = headerFor(from).offset(kParts);
        return bytes == sizeof(Header) ? 0 : bytes;
    }
    KeptText(const KeptText &) = delete;
    KeptText &operator=(const KeptText &) = delete;
    KeptText(KeptText &&other) noexcept : block(std::exchange(other.block, nullptr)) {}
    KeptText &operator=(KeptText &&other) noexcept
    {
        std::swap(block, other.block);
        return *this;
    }
    ~KeptText()
    {
        if (!block)
            return;
        std::destroy_n(at<1>(), header().count[1]);
        if (header().owned)
            ::operator delete(block);
    }

    std::span<const TextLine> lines() const { return part<0>(); }
    std::span<const LinkInfo> links() const { return part<1>(); }
    std::span<const PieceMark> marks() const { return part<2>(); }
    std::span<const TextBreak> breaks() const { return part<3>(); }
    std::span<const Piece> pieces() const { return part<4>(); }

private:
    using Parts = std::tuple<TextLine, LinkInfo, PieceMark, TextBreak, Piece>;
    static constexpr size_t kParts = std::tuple_size_v<Parts>;
    template <size_t I>
    using Part = std::tuple_element_t<I, Parts>;
    static constexpr size_t kSizes[kParts] = {sizeof(TextLine), sizeof(LinkInfo), sizeof(PieceMark), sizeof(TextBreak),
                                              sizeof(Piece)};
    // The parts follow the header one after another; sizes that are multiples of 8 before the
    // last keep each aligned.
    struct alignas(8) Header {
        uint32_t count[kParts] = {};
        bool owned = false; // a block of its own
        size_t offset(size_t part) const
        {
            size_t at = sizeof(Header);
            for (size_t i = 0; i < part; ++i)
                at += count[i] * kSizes[i];
            return at;
        }
    };
    static_assert(std::all_of(std::begin(kSizes), std::end(kSizes) - 1, [](size_t s) { return s % 8 == 0; }));
    static_assert(alignof(Piece) <= 8 && alignof(TextLine) <= 8 && alignof(LinkInfo) <= 8);

    static Header headerFor(const LayoutScratch &from)
    {
        Header h;
        h.count[0] = uint32_t(from.lines.size());
        h.count[1] = uint32_t(from.links.size());
        h.count[2] = uint32_t(from.marks.size());
        h.count[3] = uint32_t(from.breaks.size());
        h.count[4] = uint32_t(from.pieces.size());
        return h;
    }
    Header &header() const { return *std::launder(reinterpret_cast<Header *>(block)); }
    template <size_t I>
    Part<I> *at() const
    {
        return reinterpret_cast<Part<I> *>(block + header().offset(I));
    }
    template <size_t I>
    std::span<const Part<I>> part() const
    {
        if (!block)
            return {};
        return {std::launder(at<I>()), header().count[I]};
    }

    std::byte *block = nullptr;
};

// What is still to be laid out; gone once the layout is complete (a finished layout keeps only
// what it draws).
struct LayoutProgress {
    std::unique_ptr<LayoutScratch> text = LayoutScratch::take();
    // The blocks from `next` on, or the rest of a body read a block at a time (views into `body`).
    QList<MessageBlock> blocks;
    qsizetype next = 0;
    QString body;
    std::optional<QString> own;
    std::optional<MessageBodyReader> reader;
    // The block being laid out when a long line was laid out in part, and where the next slice
    // starts in it.
    bool inBlock = false;
    InlineSpanViews views; // the spans of the block being laid out
    qsizetype nextSpan = 0, nextOffset = 0;
    bool splittable = false;
    // A line too long to read whole is read a piece at a time from linePos, each piece going on
    // where the last one ended. One scan of the line's markup serves all its pieces: `tokens` are
    // those it found that no piece has read yet. A long code block goes on from codeAt in code.
    QStringView longLine;
    qsizetype linePos = 0;
    std::optional<MarkdownTokenScan> lineScan; // none once the line is read to its end
    std::vector<TokenMatch> tokens;
    char16_t lastChar = 0; // the last one of the text shown so far
    bool continuesLine = false;
    // The long line takes the full text layout in every piece when any of its text needs it, so
    // its pieces break as the whole line does.
    bool lineComplex = false;
    ComplexCarry carry;
    // Where the long line's items end laid out whole, from its carried text on.
    ItemEnds itemEnds;
    std::vector<int> lineItemEnds;
    bool lastLineSimple = true; // whether the last line laid out is simple text (resumable)
    QString code;
    qsizetype codeAt = -1; // -1: no code block in progress
    BidiContext codeBidi;  // at codeAt
    double codeY = 0;      // where its next line goes
    double codeX = 0;      // unwrapped, where a line cut by a slice goes on along its line
    double penX = 0;       // where the last line of simple text ended, trailing spaces included
    // The slice before ended inside a word broken between grapheme clusters, cut inside a run by
    // breakCarry more measured grapheme by grapheme than as laid out.
    bool breakingWord = false;
    double breakCarry = 0;
    double lastLineWidth = 0; // that line up to the end of its last word
    qsizetype charsDone = 0, charsTotal = 0;
};

// A block made when first filled; an empty one stands in for it when read.
template <typename T>
T &filled(std::unique_ptr<T> &block)
{
    if (!block)
        block = std::make_unique<T>();
    return *block;
}
template <typename T>
const T &orNone(const std::unique_ptr<T> &block)
{
    static const T none;
    return block ? *block : none;
}

// Sized for a conversation of thousands of bodies: what every body has inline, the rest out of line.
struct LayoutFields {
    const MessageTextStyle *style = nullptr; // interned: shared by the layouts of one style
    double width = 0;
    double height = 0;
    double naturalWidth = 0;
    std::shared_ptr<WordGeneration> generation; // where its words live (the first of them)
    // Simple text (measured pieces on lines), links and breaks: built in the progress's scratch,
    // kept here once complete.
    KeptText kept;
    std::unique_ptr<LayoutExtras> extras;
    std::unique_ptr<LayoutProgress> progress; // null once complete
    int lineCount = 0;
    int bodyFont = 0;
    // The length of what the layout shows: its pieces' words, spaces dropped at a wrap, the text
    // of its full text layouts and the breaks between blocks (code blocks keep their line
    // separators and chips their word joiners, taken out again when copied). Not kept as text:
    // shownText() puts it together when asked.
    int textLength = 0;
};

} // namespace

// Counted by hand rather than by a shared pointer, so that a layout laid out in one go is one
// allocation with its kept text.
struct MessageTextLayout::Data : LayoutFields {
    std::atomic<int> refs{1};

    Data() = default;
    Data(Data &&built) noexcept : LayoutFields(std::move(built)) {}
    // A layout laid out so far, in an allocation of its own with room for `extra` bytes after it.
    static Data *place(Data &&built, size_t extra)
    {
        return new (::operator new(sizeof(Data) + extra)) Data(std::move(built));
    }
    static void release(Data *d)
    {
        if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            d->~Data();
            ::operator delete(d);
        }
    }
    // Keeps what is drawn, in a block of its exact size (after this one when `inPlace`).
    void finish(bool inPlace)
    {
        const size_t bytes = KeptText::bytesFor(*progress->text);
        kept = KeptText(*progress->text, inPlace && bytes > 0 ? reinterpret_cast<std::byte *>(this + 1) : nullptr);
        LayoutScratch::giveBack(std::move(progress->text));
        progress.reset();
    }

    std::span<const Piece> pieces() const
    {
        return progress ? std::span<const Piece>(progress->text->pieces) : kept.pieces();
    }
    std::span<const TextLine> lines() const
    {
        return progress ? std::span<const TextLine>(progress->text->lines) : kept.lines();
    }
    std::span<const LinkInfo> links() const
    {
        return progress ? std::span<const LinkInfo>(progress->text->links) : kept.links();
    }
    std::span<const PieceMark> marks() const
    {
        return progress ? std::span<const PieceMark>(progress->text->marks) : kept.marks();
    }
    std::span<const TextBreak> breaks() const
    {
        return progress ? std::span<const TextBreak>(progress->text->breaks) : kept.breaks();
    }

    void appendText(QStringView t)
    {
        textLength += int(t.size());
        if (!t.isEmpty())
            progress->lastChar = t.back().unicode();
    }
    void appendBreak(QChar c)
    {
        progress->text->breaks.push_back({textLength, c.unicode()});
        ++textLength;
        progress->lastChar = c.unicode();
    }
    QString shownText(int from, int to) const;

    LayoutExtras &extrasToFill() { return filled(extras); }
    const LayoutExtras &extrasShown() const { return orNone(extras); }
    // The word a piece shows.
    WordEntry &entryOf(Piece p) const
    {
        const uint32_t g = p.generation();
        return (*(g == 0 ? generation : extras->laterGenerations[g - 1]))[p.index()];
    }
    double widthOf(Piece p) const { return p.width(entryOf(p)); }
    // Calls fn(piece, entry, x, textStart) for the pieces of line l, left to right.
    template <typename Fn>
    void forEachPiece(size_t l, Fn fn) const
    {
        const std::span<const Piece> all = pieces();
        const std::span<const TextLine> ls = lines();
        const size_t end = l + 1 < ls.size() ? size_t(ls[l + 1].firstPiece) : all.size();
        double x = 0;
        int at = ls[l].start;
        for (size_t k = size_t(ls[l].firstPiece); k < end; ++k) {
            const Piece p = all[k];
            WordEntry &e = entryOf(p);
            fn(p, e, x, at);
            x += p.width(e);
            at += p.length(e);
        }
    }
    // Calls fn(link, box) for the boxes of links (one per piece) and chips (link -1), those of
    // simple text first, until fn answers true.
    template <typename Fn>
    void forEachBox(Fn fn) const
    {
        const std::span<const Piece> all = pieces();
        const std::span<const TextLine> ls = lines();
        size_t line = 0, k = ls.empty() ? 0 : size_t(ls[0].firstPiece);
        double x = 0;
        for (const PieceMark &m : marks()) {
            const size_t p = size_t(m.piece);
            bool moved = false;
            while (line + 1 < ls.size() && size_t(ls[line + 1].firstPiece) <= p) {
                ++line;
                moved = true;
            }
            if (moved) {
                k = size_t(ls[line].firstPiece);
                x = 0;
            }
            for (; k < p; ++k)
                x += widthOf(all[k]);
            if (fn(m.link, QRectF(x, ls[line].top, widthOf(all[p]), style->lineHeight)))
                return;
        }
        if (extras)
            for (const LinkBox &box : extras->boxes)
                if (fn(box.link, box.rect))
                    return;
    }
};

QString MessageTextLayout::Data::shownText(int from, int to) const
{
    QString out(std::max(0, to - from), u' '); // spaces dropped at a wrap stay spaces
    const auto put = [&](QStringView text, int at) {
        const int a = std::max(from, at), b = std::min(to, at + int(text.size()));
        if (a < b)
            std::copy_n(text.data() + (a - at), b - a, out.data() + (a - from));
    };
    const std::span<const TextLine> ls = lines();
    const auto firstLine = std::partition_point(ls.begin(), ls.end(), [&](const TextLine &l) { return l.end <= from; });
    for (auto l = firstLine; l != ls.end() && l->start < to; ++l)
        forEachPiece(size_t(l - ls.begin()), [&](Piece, const WordEntry &e, double, int at) { put(e.text, at); });
    const LayoutExtras &extras = extrasShown();
    for (const ComplexText &c : extras.complex)
        put(QStringView(c.layout->text()).sliced(c.begin, c.end - c.begin), c.textStart());
    for (const CodeBlockData &c : extras.codes)
        put(QStringView(c.layout->text()).sliced(c.begin, c.end - c.begin), c.textStart);
    for (const TextBreak &b : breaks())
        if (b.at >= from && b.at < to)
            out[b.at - from] = QChar(b.c);
    return out;
}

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
    explicit Builder(MessageTextLayout::Data &d) : d(d), progress(*d.progress), text(*progress.text), cache(wordCache())
    {
        resolveFonts(*d.style, fonts);
        d.bodyFont = fonts[fBody];
        const FontInfo &body = *cache.fonts[fonts[fBody]];
        baselineOffset = proportionalBaseline(body.ascent, body.descent, d.style->lineHeight);
        maxWidth = d.width > 0 && std::isfinite(d.width) ? d.width : std::numeric_limits<double>::infinity();
    }

    // `resume` continues the last line of the text laid out before (the same line of the body,
    // cut where a slice ended) instead of starting a new one. `wordRest`: how wide the rest of a
    // word the slice ends inside is (0 when it ends between words); `cutInRun`: the slice ends
    // inside a run of its text rather than where one span ends. `more`: the line goes on in a
    // piece after this one.
    double layoutInline(InlineSpanViews &spans, double top, bool resume = false, double wordRest = 0,
                        bool cutInRun = false, bool more = false)
    {
        QVarLengthArray<int, 16> linkIds;
        bool simple = !progress.lineComplex;
        for (InlineSpanView &s : spans) {
            const QStringView read = s.text;
            s.text = withoutControls(s.text, cleaned);
            // A body's link is its text read as an address: kept as text, it is read again when
            // asked for rather than kept whole by every body with a link.
            const bool addressFromText = progress.reader && s.text.data() == read.data();
            linkIds.append(s.style == SpanStyle::link ? addLink(s, addressFromText) : -1);
            if (simple && !isSimpleText(s.text))
                simple = false;
        }
        // A line goes on only from a line of its own kind.
        const bool goesOn = resume && simple == progress.lastLineSimple;
        const int lines = simple ? layoutSimple(spans, linkIds, top, goesOn, wordRest, cutInRun)
                                 : layoutComplex(spans, linkIds, top, goesOn, more);
        if (!simple)
            progress.breakingWord = false;
        progress.lastLineSimple = simple;
        d.lineCount += lines;
        return lines * d.style->lineHeight;
    }

    // How wide the rest of a word that a slice ends inside is: from spans[span] at offset up to
    // the next space, or, when the spans end first and `goesOn` (the line goes on in its next
    // piece), wider than any line. Measured only until it is wider than the line: past that, the
    // word breaks between grapheme clusters wherever it started.
    double wordRest(const InlineSpanViews &spans, qsizetype span, qsizetype offset, bool goesOn) const
    {
        constexpr qsizetype kChunk = 256, kMostChars = 4096;
        double width = 0;
        qsizetype looked = 0;
        for (; span < spans.size(); ++span, offset = 0) {
            const InlineSpanView &s = spans[span];
            QStringView t = s.text.mid(offset);
            const qsizetype space = t.indexOf(u' ');
            if (space >= 0)
                t = t.left(space);
            const QFontMetricsF &metrics = cache.fonts[size_t(fonts[fontFor(s.style)])]->metrics;
            if (s.style == SpanStyle::ownMention)
                width += 2 * kChipPad;
            for (qsizetype at = 0; at < t.size();) {
                qsizetype n = std::min(kChunk, t.size() - at);
                if (at + n < t.size() && t[at + n].isLowSurrogate())
                    ++n;
                width += metrics.horizontalAdvance(t.mid(at, n).toString());
                at += n;
                looked += n;
                if (width > maxWidth)
                    return width;
                if (looked > kMostChars) // thousands of characters narrower than a line: none are
                    return std::numeric_limits<double>::infinity();
            }
            if (space >= 0)
                return width;
        }
        return goesOn ? std::numeric_limits<double>::infinity() : width;
    }

    // A code block (progress.code) starts at top: its box, empty until its pieces are laid out.
    void beginCode(double top)
    {
        d.extrasToFill().codeBoxes.append(
            QRectF(0, top + kCodeMargin, std::isfinite(maxWidth) ? maxWidth : 0, 2 * kCodeInset));
        progress.codeY = top + kCodeMargin + kCodeInset;
        progress.codeX = 0;
        const bool rtl = QStringView(progress.code).isRightToLeft();
        progress.codeBidi = BidiContext(rtl);
    }

    // The line break after a piece of the code block that ends a line.
    void codeLineBreak()
    {
        static constexpr char16_t separator[] = {QChar::LineSeparator};
        d.appendBreak(QChar::LineSeparator);
        progress.codeBidi.pass(separator, QStringView(progress.code).sliced(progress.codeAt));
    }

    // The next piece of the code block, from progress.codeAt: whole lines (a line break ends it,
    // not part of it), or, when `cut`, lines the last of which a slice cut. A cut line wraps as it
    // does whole: its last visual line goes on in the next piece, or, unwrapped, the next piece
    // goes on along it. Answers how much of the piece it laid out; -1, nothing, when the cut falls
    // in the piece's first visual line.
    qsizetype layoutCodePiece(QStringView piece, bool cut)
    {
        const bool wraps = std::isfinite(maxWidth);
        const double textWidth = std::max(1.0, (wraps ? maxWidth : 0) - 2 * kCodeInset);
        const QStringView code = progress.code;
        const qsizetype pieceAt = progress.codeAt;
        // The text layout breaks lines only at the Unicode line separator.
        QString shown = withoutControls(piece, cleaned).toString();
        shown.replace(u'\n', QChar::LineSeparator);
        QTextOption opt;
        opt.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        opt.setTabStopDistance(4 * QFontMetricsF(d.style->code).horizontalAdvance(u' '));
        opt.setTextDirection(progress.codeBidi.rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        const QFontMetricsF fm(d.style->code); // drawn in the pen's colour: no formats to keep
        const double base = proportionalBaseline(fm.ascent(), fm.descent(), d.style->codeLineHeight);
        // Unwrapped, a piece after a cut goes on along the line the last one ended on.
        const double startX = wraps ? 0 : progress.codeX;
        const double top = progress.codeY - (startX > 0 ? d.style->codeLineHeight : 0);
        // Laid out on its own, the piece orders its text as the whole block does when told the
        // context the text before and after it gives, on lines of their own that are not shown; a
        // line break before or after it stays a line separator there, as in the whole block (Qt
        // places a cursor at a line's ends by what is beyond them).
        QString head = progress.codeBidi.opening();
        const bool breakBefore = pieceAt > 0 && code[pieceAt - 1] == u'\n';
        if (!head.isEmpty() || breakBefore)
            head += QChar::LineSeparator;
        const int begin = int(head.size());
        const QStringView after = code.sliced(pieceAt + piece.size());
        BidiContext bidiAfter = progress.codeBidi;
        bidiAfter.pass(shown, after);
        QString laid = head;
        laid += shown;
        // The white space after it (tabs too) sets the level of white space at its end.
        const bool breakAfter = after.startsWith(u'\n');
        const int spaceFrom = int(laid.size());
        for (qsizetype i = 0; i < after.size() && i < kSpaceAhead; ++i) {
            const char16_t u = after[i].unicode();
            if (isDroppedControl(u))
                continue;
            const QChar::Direction dir = directionOf(u);
            if (u != u'\n' && dir != QChar::DirWS && dir != QChar::DirS && dir != QChar::DirBN)
                break;
            laid += u == u'\n' ? QChar(QChar::LineSeparator) : QChar(u);
        }
        if (const QString context = bidiAfter.closing(after); !context.isEmpty()) {
            if (laid.size() == spaceFrom)
                laid += QChar::LineSeparator; // on a line of its own
            laid += context;
        }
        auto layout = std::make_shared<QTextLayout>(laid, d.style->code);
        layout->setTextOption(opt);
        layout->setCacheEnabled(true);
        QVarLengthArray<int, 64> starts; // of the lines shown, in what the piece shows
        int firstLine = -1, endLine = 0, index = 0;
        double y = top;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine(), ++index) {
            if (wraps)
                line.setLineWidth(textWidth);
            const int at = line.textStart() - begin;
            // What the piece shows ends on an empty line when it ends with a line separator.
            const bool shows =
                at >= 0
                && (at < shown.size() || (at == shown.size() && (at == 0 || shown[at - 1] == QChar::LineSeparator)));
            if (!shows) { // context: above the first line or below the last
                line.setPosition(QPointF(kCodeInset, (at < 0 ? top - d.style->codeLineHeight : y) + base));
                continue;
            }
            if (firstLine < 0)
                firstLine = index;
            endLine = index + 1;
            line.setPosition(QPointF(kCodeInset + (starts.isEmpty() ? startX : 0), y + base - line.ascent()));
            starts.append(at);
            y += d.style->codeLineHeight;
        }
        layout->endLayout();
        if (firstLine < 0)
            firstLine = endLine = index;
        if (cut && wraps) {
            // Its last visual line goes on in the next piece: the lines before it show, with the
            // text after them still there, so they break and end as in the whole line.
            const qsizetype keep = starts.size() - 1;
            if (keep <= 0)
                return -1;
            const int length = starts[keep];
            endLine = firstLine + int(keep);
            starts.resize(keep);
            // The same place in the piece, dropped controls counted.
            qsizetype stored = 0;
            for (int counted = 0; counted < length; ++stored)
                if (!isDroppedControl(piece[stored].unicode()))
                    ++counted;
            piece = piece.left(stored);
            shown.truncate(length);
            progress.codeBidi.pass(shown, code.sliced(pieceAt + piece.size()));
        } else {
            progress.codeBidi = std::move(bidiAfter);
        }
        CodeBlockData block;
        LayoutExtras &extras = d.extrasToFill();
        block.box = int(extras.codeBoxes.size() - 1);
        block.textStart = d.textLength;
        block.begin = begin;
        block.end = begin + int(shown.size());
        block.firstLine = firstLine;
        block.endLine = endLine;
        block.breakBefore = breakBefore;
        block.breakAfter = breakAfter;
        d.appendText(shown);
        const int lines = int(starts.size());
        y = top + std::max(lines, 1) * d.style->codeLineHeight;
        progress.codeY = y;
        const QTextLine last = lines > 0 ? layout->lineAt(endLine - 1) : QTextLine();
        progress.codeX = cut && !wraps && last.isValid()
                             ? last.cursorToX(std::min(last.textStart() + last.textLength(), block.end)) - kCodeInset
                             : 0;
        QRectF &box = extras.codeBoxes.last();
        if (!wraps)
            box.setWidth(std::max(box.width(), 2 * kCodeInset));
        box.setBottom(y + kCodeInset);
        d.naturalWidth = std::max(d.naturalWidth, box.width());
        d.lineCount += std::max(lines, 1) - (startX > 0 ? 1 : 0);
        block.layout = std::move(layout);
        extras.codes.append(std::move(block));
        return piece.size();
    }

    // The bottom of the finished code block, its margin included.
    double endCode() const { return d.extras->codeBoxes.last().bottom() + kCodeMargin; }

private:
    // A link's text is placed when its span's text is.
    int addLink(const InlineSpanView &s, bool addressFromText)
    {
        text.links.push_back({addressFromText ? QUrl() : s.url, 0, int(s.text.size())});
        return int(text.links.size() - 1);
    }

    WordEntry *measure(QStringView text, SpanStyle style)
    {
        WordEntry *e = cache.word(fonts[fontFor(style)], text);
        if (!d.generation) {
            d.generation = cache.generation;
        } else if (lastGeneration() != cache.generation) {
            // A layout of more than a few thousand generations would need hundreds of millions
            // of distinct words.
            Q_ASSERT(size_t(d.extras ? d.extras->laterGenerations.size() + 1 : 1) < Piece::kMaxGenerations);
            d.extrasToFill().laterGenerations.append(cache.generation);
        }
        return e;
    }
    const std::shared_ptr<WordGeneration> &lastGeneration() const
    {
        return d.extras && !d.extras->laterGenerations.isEmpty() ? d.extras->laterGenerations.last() : d.generation;
    }
    // Which of the layout's generations holds an entry: almost always the last.
    uint32_t generationOf(const WordEntry &e) const
    {
        if (d.extras)
            for (qsizetype g = d.extras->laterGenerations.size(); g > 0; --g)
                if (d.extras->laterGenerations[g - 1]->serial == e.generation)
                    return uint32_t(g);
        return 0;
    }

    // Words are runs between spaces; a word may cross spans. Lines break at spaces, and a word
    // longer than a whole line breaks between grapheme clusters.
    int layoutSimple(const InlineSpanViews &spans, const QVarLengthArray<int, 16> &linkIds, double top, bool resume,
                     double wordRest, bool cutInRun)
    {
        // A word broken between grapheme clusters up to the slice before goes on being so.
        const bool wasBreaking = std::exchange(progress.breakingWord, false) && resume;
        std::vector<Piece> &pieces = text.pieces;
        std::vector<TextLine> &lines = text.lines;
        resume = resume && !lines.empty();
        // A word cut by the slice goes on where it stopped rather than on a line of its own.
        const bool joinsWord = resume && progress.lastChar != u' ' && progress.lastChar != 0 && !spans.isEmpty()
                               && !spans.first().text.isEmpty() && spans.first().text.front() != u' ';
        std::vector<Seg> &segs = text.segs;
        segs.clear();
        const int blockStart = d.textLength;
        for (int i = 0; i < spans.size(); ++i) {
            const QStringView t = spans[i].text;
            const int spanStart = d.textLength;
            d.appendText(t);
            if (linkIds[i] >= 0)
                text.links[size_t(linkIds[i])].textStart = spanStart;
            if (spans[i].style == SpanStyle::ownMention) {
                segs.push_back({t, i, false, spanStart}); // a chip never breaks
                continue;
            }
            qsizetype a = 0;
            while (a < t.size()) {
                const bool sp = t[a] == u' ';
                qsizetype b = a + 1;
                while (b < t.size() && (t[b] == u' ') == sp)
                    ++b;
                segs.push_back({t.mid(a, b - a), i, sp, spanStart + int(a)});
                a = b;
            }
        }

        double x = 0;
        double lineWidth = 0; // up to the end of the last word on the line
        if (resume) {
            lineWidth = progress.lastLineWidth;
            x = progress.penX;
        } else {
            lines.push_back({top, blockStart, blockStart, int(pieces.size())});
        }
        const int firstLine = int(lines.size()) - 1;
        // A line's pieces sit side by side from its start, in the text and across the line.
        auto place = [&](int span, WordEntry *entry, int textStart) {
            TextLine &tl = lines.back();
            if (pieces.size() == size_t(tl.firstPiece))
                tl.start = textStart;
            tl.end = textStart + int(entry->text.size());
            const Piece &piece = pieces.emplace_back(*entry, generationOf(*entry), spans[span].style);
            if (linkIds[span] >= 0 || piece.style() == SpanStyle::ownMention)
                text.marks.push_back({linkIds[span], int(pieces.size() - 1)});
            x += piece.width(*entry);
        };
        auto newLine = [&] {
            d.naturalWidth = std::max(d.naturalWidth, lineWidth);
            const TextLine &last = lines.back();
            lines.push_back({last.top + d.style->lineHeight, last.end, last.end, int(pieces.size())});
            x = 0;
            lineWidth = 0;
        };
        auto lineHasPieces = [&] { return pieces.size() > size_t(lines.back().firstPiece); };
        auto chipPad = [&](int span) { return spans[span].style == SpanStyle::ownMention ? 2 * kChipPad : 0.0; };

        qsizetype i = 0;
        while (i < qsizetype(segs.size())) {
            if (segs[i].space) {
                // Spaces at the start of a wrapped line are dropped; one space goes with the word
                // before it when it looks the same.
                const int span = segs[i].span;
                if (lineHasPieces()) {
                    Piece &last = pieces.back();
                    if (segs[i].text.size() == 1 && !last.spaceAfter() && last.style() == spans[span].style
                        && last.style() != SpanStyle::ownMention && linkIds[span] < 0) {
                        last.addSpace();
                        x += d.entryOf(last).spaceAdvance;
                        lines.back().end += 1;
                    } else {
                        place(span, measure(segs[i].text, spans[span].style), segs[i].start);
                    }
                }
                ++i;
                continue;
            }
            // One word: segments up to the next space.
            qsizetype j = i;
            double wordWidth = 0;
            QVarLengthArray<WordEntry *, 8> entries;
            for (; j < qsizetype(segs.size()) && !segs[j].space; ++j) {
                WordEntry *e = measure(segs[j].text, spans[segs[j].span].style);
                entries.append(e);
                wordWidth += e->advance + chipPad(segs[j].span);
            }
            const bool joins = joinsWord && i == 0;
            const bool goesOnBreaking = joins && wasBreaking;
            // A word the slice cuts wraps as the whole word does.
            const bool lastWord = j == qsizetype(segs.size());
            const double wholeWidth = wordWidth + (lastWord ? wordRest : 0);
            if (x > 0 && x + wholeWidth > maxWidth && !joins)
                newLine();
            if (!goesOnBreaking && wholeWidth <= maxWidth && !(joins && x + wholeWidth > maxWidth)) {
                for (qsizetype k = i; k < j; ++k)
                    place(segs[k].span, entries[k - i], segs[k].start);
            } else {
                // What the graphemes of the last piece measure one by one beyond what the piece
                // measures whole: the whole run's breaks are decided by the former.
                double carry = 0;
                // Longer than a whole line: break between grapheme clusters.
                for (qsizetype k = i; k < j; ++k) {
                    const QStringView word = segs[k].text;
                    const int span = segs[k].span;
                    const SpanStyle style = spans[span].style;
                    if (style == SpanStyle::ownMention) {
                        if (x > 0 && x + entries[k - i]->advance + 2 * kChipPad > maxWidth)
                            newLine();
                        place(span, entries[k - i], segs[k].start);
                        continue;
                    }
                    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word.data(), int(word.size()));
                    qsizetype pieceStart = 0, prev = 0;
                    double pieceWidth = k == i && goesOnBreaking ? progress.breakCarry : 0;
                    auto flush = [&](qsizetype end) {
                        if (end > pieceStart)
                            place(span, measure(word.mid(pieceStart, end - pieceStart), style),
                                  segs[k].start + int(pieceStart));
                    };
                    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
                        const double gw = measure(word.mid(prev, b - prev), style)->advance;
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
                    const double before = x;
                    flush(prev);
                    carry = pieceWidth - (x - before);
                }
                if (lastWord && wordRest > 0) {
                    progress.breakingWord = true;
                    progress.breakCarry = cutInRun ? carry : 0;
                }
            }
            lineWidth = x;
            i = j;
        }
        d.naturalWidth = std::max(d.naturalWidth, lineWidth);
        progress.penX = x;
        progress.lastLineWidth = lineWidth;
        return int(lines.size()) - firstLine - (resume ? 1 : 0);
    }

    // `resume` continues the line of the full layout before: wrapped, this piece begins with what
    // the piece before carried; unwrapped, it goes on along that line (the top argument is below
    // it). `more`: a piece of the same line follows, to which this one carries its last line.
    int layoutComplex(const InlineSpanViews &spans, const QVarLengthArray<int, 16> &linkIds, double top,
                      bool resume = false, bool more = false)
    {
        const bool wraps = std::isfinite(maxWidth);
        // Unwrapped, where the last line ended.
        double startX = 0;
        if (resume && !wraps && d.extras && !d.extras->complex.isEmpty()) {
            const ComplexText &before = d.extras->complex.last();
            if (before.endLine > 0) {
                const QTextLine last = before.layout->lineAt(before.endLine - 1);
                startX = last.x() + last.naturalTextWidth(); // a piece ends before white space
            }
        }
        const bool goesOnAlong = resume && !wraps;
        if (goesOnAlong)
            top -= d.style->lineHeight;
        // Chips get their side padding from a word joiner with letter spacing on each side.
        static const QString joiner(QChar(0x2060));
        ComplexCarry carried = std::exchange(progress.carry, {});
        QString shown = std::move(carried.shown);
        QList<QTextLayout::FormatRange> formats = std::move(carried.formats);
        QList<ComplexRange> ranges = std::move(carried.ranges);
        const qsizetype carriedLength = shown.size();
        for (int i = 0; i < spans.size(); ++i) {
            const InlineSpanView &s = spans[i];
            const bool chip = s.style == SpanStyle::ownMention;
            const int start = int(shown.size());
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
                shown += joiner;
                formats.append({start, 1, pad});
                formats.append({start + 1, int(s.text.size()), fmt});
                shown += s.text;
                shown += joiner;
                formats.append({int(shown.size()) - 1, 1, pad});
            } else {
                shown += s.text;
                formats.append({start, int(s.text.size()), fmt});
            }
            ranges.append({start, int(shown.size()), linkIds[i], chip, s.style == SpanStyle::code});
        }
        if (!resume) {
            progress.itemEnds = {};
            progress.lineItemEnds.clear();
        }
        progress.itemEnds.pass(QStringView(shown).sliced(carriedLength), progress.lineItemEnds);
        // A layout from the line's start ends its items where the whole line does by itself.
        const int along = progress.itemEnds.position() - int(shown.size());
        std::vector<int> &itemEnds = progress.lineItemEnds;
        itemEnds.erase(itemEnds.begin(), std::lower_bound(itemEnds.begin(), itemEnds.end(), along));
        if (along > 0)
            endItemsAt(formats, itemEnds, along, int(shown.size()));
        int context = carried.context;
        std::shared_ptr<QTextLayout> layout;
        // Lays the text out, the line after the context first below `top`; answers how many lines.
        const auto make = [&] {
            layout = std::make_shared<QTextLayout>(shown, d.style->body);
            QTextOption opt;
            opt.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
            opt.setTextDirection(Qt::LeftToRight);
            layout->setTextOption(opt);
            layout->setFormats(formats);
            layout->setCacheEnabled(true);
            const int firstLine = context > 0 ? 1 : 0;
            int lines = 0;
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine(), ++lines) {
                if (wraps)
                    line.setLineWidth(maxWidth);
                const double y = top + (lines - firstLine) * d.style->lineHeight;
                line.setPosition(QPointF(lines == 0 ? startX : 0, y + baselineOffset - line.ascent()));
            }
            layout->endLayout();
            return lines;
        };
        int lines = make();
        if (context > 0 && (lines < 2 || layout->lineAt(1).textStart() != context)) {
            // The line shown before did not end where it did: lay out what follows it alone rather
            // than lose or repeat text.
            const ComplexCarry rest = carryFrom(context, context, shown, formats, ranges);
            shown = rest.shown;
            formats = rest.formats;
            ranges = rest.ranges;
            context = 0;
            lines = make();
        }
        const int firstLine = context > 0 ? 1 : 0;
        int keep = int(shown.size());
        if (more && wraps) {
            if (lines - 1 <= firstLine) { // no line ends in this piece: all of it goes on
                progress.carry = {std::move(shown), std::move(formats), std::move(ranges), context};
                return 0;
            }
            keep = layout->lineAt(lines - 1).textStart();
            progress.carry = carryFrom(layout->lineAt(lines - 2).textStart(), keep, shown, formats, ranges);
            --lines; // laid out, not shown
        }
        const int base = d.textLength - context;
        d.appendText(QStringView(shown).sliced(context, keep - context));
        for (const ComplexRange &r : ranges)
            if (r.link >= 0 && !r.continued && r.start >= context && r.start < keep)
                text.links[size_t(r.link)].textStart = base + r.start;
        LayoutExtras &extras = d.extrasToFill();
        for (int l = firstLine; l < lines; ++l) {
            const QTextLine line = layout->lineAt(l);
            d.naturalWidth = std::max(d.naturalWidth, line.x() + line.naturalTextWidth());
        }
        const FontInfo &codeFont = *cache.fonts[fonts[fInlineCode]];
        const FontInfo &bodyFont = *cache.fonts[fonts[fBody]];
        for (const ComplexRange &r : ranges) {
            if (r.link < 0 && !r.chip && !r.code)
                continue;
            for (int l = firstLine; l < lines; ++l) {
                const QTextLine line = layout->lineAt(l);
                const int ls = line.textStart(), le = ls + line.textLength();
                const int a = std::max(r.start, ls), b = std::min(r.end, le);
                if (a >= b)
                    continue;
                const double x1 = line.cursorToX(a), x2 = line.cursorToX(b);
                const double lineTop = top + (l - firstLine) * d.style->lineHeight;
                const QRectF box(std::min(x1, x2), lineTop, std::abs(x2 - x1), d.style->lineHeight);
                if (r.link >= 0 || r.chip)
                    extras.boxes.append({r.chip ? -1 : r.link, box});
                if (r.code)
                    extras.codeBackgrounds.append(codeRunBox(codeFont, bodyFont, d.style->lineHeight, box.x(),
                                                             box.width(), lineTop + baselineOffset));
            }
        }
        extras.complex.append({std::move(layout), base, firstLine, lines, context, keep});
        return std::max(lines - firstLine, 1) - (goesOnAlong ? 1 : 0);
    }

    // The text of a full text layout from `from` on, the part before `shownTo` already shown.
    static ComplexCarry carryFrom(int from, int shownTo, const QString &shown,
                                  const QList<QTextLayout::FormatRange> &formats, const QList<ComplexRange> &ranges)
    {
        ComplexCarry carry;
        carry.shown = shown.mid(from);
        carry.context = shownTo - from;
        for (const QTextLayout::FormatRange &f : formats) {
            const int a = std::max(f.start, from), b = f.start + f.length;
            if (a < b)
                carry.formats.append({a - from, b - a, f.format});
        }
        for (const ComplexRange &r : ranges) {
            const int a = std::max(r.start, from);
            if (a < r.end)
                carry.ranges.append({a - from, r.end - from, r.link, r.chip, r.code, r.continued || r.start < shownTo});
        }
        return carry;
    }

    MessageTextLayout::Data &d;
    LayoutProgress &progress;
    LayoutScratch &text;
    WordCache &cache;
    int fonts[fSlotCount] = {};
    std::vector<QString> cleaned; // span texts without their control characters (moves keep their text)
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

// The grapheme boundary at or after `at` (the text's end when none is near).
qsizetype graphemeAtOrAfter(QStringView text, qsizetype at)
{
    // Only the neighbourhood: the finder reads all the text it is given.
    const qsizetype from = std::max<qsizetype>(0, at - 32);
    const QStringView near = text.mid(from, at - from + 64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, near.data(), near.size());
    finder.setPosition(at - from);
    if (finder.isAtBoundary())
        return at;
    const qsizetype after = finder.toNextBoundary();
    return from + (after > 0 ? after : near.size());
}

// Where to cut a long line's span for a slice of about `room` characters: where a run of spaces
// near there starts, so the line wraps as it would whole, else between grapheme clusters (inside
// a word longer than any line, which breaks between them anyway). When `mayTakeNone` (the slice
// has made progress already), at 0 rather than inside a word; never otherwise, so each slice
// makes progress.
qsizetype cutAt(QStringView text, qsizetype room, bool mayTakeNone = false)
{
    room = std::clamp<qsizetype>(room, 1, text.size() - 1); // called with more text than room
    const qsizetype least = mayTakeNone ? 0 : 1;
    const auto runStart = [text, least](qsizetype i) {
        while (i > least && text[i - 1] == u' ')
            --i;
        return i;
    };
    for (qsizetype i = room; i >= least && i > room - 256; --i)
        if (text[i] == u' ')
            return runStart(i);
    for (qsizetype i = room + 1; i < text.size() && i < room + 256; ++i)
        if (text[i] == u' ')
            return i;
    return mayTakeNone ? 0 : graphemeAtOrAfter(text, room);
}

// A line longer than this is read a piece at a time, each piece going on where the last one
// ended.
constexpr qsizetype kLinePiece = 1'024;

// Finds the long line's tokens up to `pos` (every one that starts before it), reading no further
// than it needs.
void scanLineTo(LayoutProgress &data, qsizetype pos)
{
    while (data.lineScan && data.lineScan->position() < pos) {
        if (const std::optional<TokenMatch> token = data.lineScan->next(pos))
            data.tokens.push_back(*token);
        else if (data.lineScan->position() >= data.longLine.size())
            data.lineScan.reset();
    }
}

// Where the piece of the long line from linePos ends: about kLinePiece on, where a run of spaces
// starts outside every token, so that no token is cut (its markup would show, or a link lose its
// start) and the piece ends between words. A line with no such place for long is cut between
// grapheme clusters outside tokens.
qsizetype linePieceEnd(LayoutProgress &data)
{
    const QStringView line = data.longLine;
    const qsizetype from = data.linePos;
    if (line.size() - from <= kLinePiece)
        return line.size();
    // The token that q falls strictly inside, or none.
    const auto around = [&data](qsizetype q) -> const TokenMatch * {
        scanLineTo(data, q + 1);
        const auto after = std::partition_point(data.tokens.begin(), data.tokens.end(),
                                                [q](const TokenMatch &t) { return t.start < q; });
        return after != data.tokens.begin() && std::prev(after)->end > q ? &*std::prev(after) : nullptr;
    };
    const auto blank = [line](qsizetype q) { return line[q] == u' ' || line[q] == u'\t'; };
    const auto spacesStart = [&](qsizetype q) { return blank(q) && !blank(q - 1); };
    const qsizetype target = from + kLinePiece;
    for (qsizetype q = target; q > from + kLinePiece / 2; --q) {
        if (const TokenMatch *t = around(q))
            q = t->start; // no token starts with a space
        else if (spacesStart(q))
            return q;
    }
    qsizetype q = target + 1;
    for (qsizetype looked = 0; q < line.size() && looked < 4 * kLinePiece; ++looked) {
        if (const TokenMatch *t = around(q)) {
            q = t->end;
            continue;
        }
        if (spacesStart(q))
            return q;
        ++q;
    }
    if (q >= line.size())
        return line.size();
    q = graphemeAtOrAfter(line, q);
    if (const TokenMatch *t = q < line.size() ? around(q) : nullptr)
        q = t->end;
    return q;
}

// The next piece of the long line into data.views, its spans those of the whole line there.
void readLinePiece(LayoutProgress &data)
{
    const qsizetype from = data.linePos;
    const qsizetype end = linePieceEnd(data);
    scanLineTo(data, end);
    std::vector<TokenMatch> &tokens = data.tokens;
    const auto past = std::find_if(tokens.begin(), tokens.end(), [end](const TokenMatch &t) { return t.start >= end; });
    inlineSpanViews(data.longLine, from, end, std::span<const TokenMatch>(tokens.data(), size_t(past - tokens.begin())),
                    data.own, data.views);
    tokens.erase(tokens.begin(), past);
    data.linePos = end;
    if (end == data.longLine.size()) {
        data.longLine = {};
        data.lineScan.reset();
        tokens.clear();
    }
}

// The next block to lay out into data.views (or `code`), from the blocks or the body; false at
// the end. A long line's pieces come one at a time.
bool nextBlock(LayoutProgress &data, MessageBlock::Kind &kind, QString &code)
{
    InlineSpanViews &views = data.views;
    views.clear();
    if (data.reader) {
        data.continuesLine = !data.longLine.isEmpty();
        if (!data.continuesLine) {
            data.lineComplex = false;
            MessageBodyReader::Block block;
            if (!data.reader->next(block))
                return false;
            kind = block.kind;
            if (kind == MessageBlock::codeBlock) {
                code = std::move(block.code);
                return true;
            }
            if (block.line.size() <= kLinePiece) {
                inlineSpanViews(block.line, data.own, views);
                return true;
            }
            data.longLine = block.line;
            data.lineComplex = !showsSimply(block.line);
            data.linePos = 0;
            data.lineScan.emplace(block.line);
            data.tokens.clear();
        }
        kind = MessageBlock::inlineLine;
        readLinePiece(data);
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

// The end of the next piece of a long code block, about `room` characters on: after a line break
// near there, else where cutAt() cuts.
qsizetype codePieceEnd(QStringView code, qsizetype room)
{
    if (code.size() - room <= kLinePiece / 4) // room may be any size
        return code.size();
    const qsizetype before = code.lastIndexOf(u'\n', room);
    if (before > 0)
        return before + 1;
    const qsizetype after = code.indexOf(u'\n', room);
    if (after >= 0 && after < room + kLinePiece)
        return after + 1;
    return cutAt(code, room);
}

// Lays out blocks until about `budget` characters are done. A line of simple text longer than
// that is laid out a slice at a time, cut inside its plain spans (links, mentions and code spans
// stay whole); a longer line is read a piece at a time, and a long code block is laid out a few
// lines at a time.
// Answers whether the layout is complete (its progress still there to finish with).
bool layBlocks(MessageTextLayout::Data &data, qsizetype budget)
{
    LayoutProgress &pr = *data.progress;
    Builder b(data);
    double y = data.height;
    InlineSpanViews views;
    qsizetype done = 0;
    bool finished = false;
    while (done == 0 || done < budget) {
        if (pr.codeAt >= 0) {
            const QStringView rest = QStringView(pr.code).mid(pr.codeAt);
            qsizetype room = std::max<qsizetype>(1, budget - done);
            qsizetype end = codePieceEnd(rest, room);
            bool last = end == rest.size(), cut = !last && rest[end - 1] != u'\n';
            qsizetype laid = -1;
            // A line cut inside its first visual line: take more of it.
            while ((laid = b.layoutCodePiece(rest.left(last || cut ? end : end - 1), cut)) < 0) {
                room = 2 * room + kLinePiece;
                end = codePieceEnd(rest, room);
                last = end == rest.size();
                cut = !last && rest[end - 1] != u'\n';
            }
            if (cut) { // the next piece goes on with the same line
                pr.codeAt += laid;
                done += laid;
                y = b.endCode();
                continue;
            }
            pr.codeAt += end;
            done += end;
            if (last) {
                pr.codeAt = -1;
                pr.code = QString();
                y = b.endCode();
                done += 1;
            } else {
                b.codeLineBreak();
                y = b.endCode();
            }
            continue;
        }
        const bool resume = pr.inBlock;
        bool continues = false;
        if (!resume) {
            const bool first = pr.charsDone + done == 0;
            MessageBlock::Kind kind = MessageBlock::inlineLine;
            QString code;
            if (!nextBlock(pr, kind, code)) {
                finished = true;
                break;
            }
            continues = pr.continuesLine;
            if (!first && !continues)
                data.appendBreak(u'\n');
            if (kind == MessageBlock::codeBlock) {
                pr.code = std::move(code);
                pr.codeAt = 0;
                b.beginCode(y);
                continue;
            }
            if (!first && !continues)
                y += kLineGap;
            qsizetype chars = 0;
            for (const InlineSpanView &s : pr.views)
                chars += s.text.size();
            pr.splittable = chars > budget - done && !pr.lineComplex
                            && std::all_of(pr.views.begin(), pr.views.end(),
                                           [](const InlineSpanView &s) { return isSimpleText(s.text); });
            pr.nextSpan = pr.nextOffset = 0;
            pr.inBlock = true;
        }
        const qsizetype room = budget - done;
        views.clear();
        qsizetype span = pr.nextSpan, offset = pr.nextOffset, taken = 0;
        while (span < pr.views.size()) {
            const InlineSpanView &s = pr.views[span];
            const QStringView text = s.text.mid(offset);
            const bool plain = s.style != SpanStyle::link && s.style != SpanStyle::ownMention
                               && s.style != SpanStyle::mention && s.style != SpanStyle::code;
            if (pr.splittable && plain && taken + text.size() > room) {
                // Rather than cut a word that fits a line (its parts measure apart), a slice that
                // has made progress ends before it (a line not begun yet begins in this one).
                const qsizetype cut = cutAt(text, room - taken, taken > 0 || (done > 0 && (resume || continues)));
                if (cut == 0)
                    break;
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
            if (pr.splittable && taken >= room)
                break;
        }
        if (views.isEmpty() && span < pr.views.size()) // the next word starts the next slice
            break;
        // A slice that ends inside a word wraps it as the whole word wraps; a long line's next piece
        // starts inside the word only where the line has no place to cut for long.
        double wordRest = 0;
        const bool pieceFollows = !pr.longLine.isEmpty();
        const bool pieceGoesOnInWord = pieceFollows && pr.longLine[pr.linePos] != u' ';
        if (!views.isEmpty() && !views.back().text.isEmpty() && views.back().text.back() != u' ') {
            bool inWord = pieceGoesOnInWord;
            for (qsizetype k = span, o = offset; k < pr.views.size(); ++k, o = 0)
                if (o < pr.views[k].text.size()) {
                    inWord = pr.views[k].text[o] != u' ';
                    break;
                }
            if (inWord)
                wordRest = b.wordRest(pr.views, span, offset, pieceGoesOnInWord);
        }
        // The next slice goes on inside the same run of text (a piece of a long line cut inside a
        // word goes on inside it too).
        const bool cutInRun = span < pr.views.size() ? offset > 0 : pieceGoesOnInWord;
        y += b.layoutInline(views, y, resume || continues, wordRest, cutInRun, pieceFollows);
        done += taken;
        if (span < pr.views.size()) {
            pr.nextSpan = span;
            pr.nextOffset = offset;
        } else {
            if (!pieceFollows)
                done += 1; // the line break
            pr.inBlock = false;
        }
    }
    data.height = y;
    if (!finished)
        pr.charsDone += done;
    return finished;
}

// The first slice, laid out before the layout is shared: done in one go, it becomes one
// allocation with what it keeps.
MessageTextLayout::Data *layFirst(MessageTextLayout::Data &&built, qsizetype budget)
{
    if (!layBlocks(built, budget))
        return MessageTextLayout::Data::place(std::move(built), 0);
    const size_t bytes = KeptText::bytesFor(*built.progress->text);
    MessageTextLayout::Data *d = MessageTextLayout::Data::place(std::move(built), bytes);
    d->finish(true);
    return d;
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
    Data data;
    data.style = internStyle(style);
    data.width = width;
    data.progress = std::make_unique<LayoutProgress>();
    data.progress->blocks = blocks;
    for (const MessageBlock &block : blocks)
        data.progress->charsTotal += blockChars(block);
    out.d = layFirst(std::move(data), sliceChars);
    return out;
}

MessageTextLayout MessageTextLayout::beginBody(const QString &body, const std::optional<QString> &ownUsername,
                                               const MessageTextStyle &style, double width, qsizetype sliceChars)
{
    MessageTextLayout out;
    Data data;
    data.style = internStyle(style);
    data.width = width;
    data.progress = std::make_unique<LayoutProgress>();
    LayoutProgress &progress = *data.progress;
    progress.body = body;
    progress.own = ownUsername;
    progress.reader.emplace(QStringView(progress.body));
    progress.charsTotal = body.size() + 1;
    out.d = layFirst(std::move(data), sliceChars);
    return out;
}

MessageTextLayout::MessageTextLayout(const MessageTextLayout &other) : d(other.d)
{
    if (d)
        d->refs.fetch_add(1, std::memory_order_relaxed);
}

MessageTextLayout &MessageTextLayout::operator=(const MessageTextLayout &other)
{
    MessageTextLayout copy(other);
    std::swap(d, copy.d);
    return *this;
}

MessageTextLayout &MessageTextLayout::operator=(MessageTextLayout &&other) noexcept
{
    std::swap(d, other.d);
    return *this;
}

MessageTextLayout::~MessageTextLayout() { Data::release(d); }

bool MessageTextLayout::isComplete() const { return !d || !d->progress; }

bool MessageTextLayout::advance(qsizetype sliceChars)
{
    if (isComplete())
        return true;
    if (layBlocks(*d, sliceChars))
        d->finish(false); // shared by now: its kept text goes in a block of its own
    return isComplete();
}

double MessageTextLayout::pendingHeight() const
{
    if (isComplete() || d->progress->charsDone <= 0)
        return 0;
    const LayoutProgress &progress = *d->progress;
    return d->height * double(progress.charsTotal - progress.charsDone) / double(progress.charsDone);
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
int MessageTextLayout::linkCount() const { return d ? int(d->links().size()) : 0; }
QUrl MessageTextLayout::linkUrl(int link) const
{
    if (link < 0 || link >= linkCount())
        return {};
    const QUrl &url = d->links()[size_t(link)].url;
    return url.isEmpty() ? safeLinkUri(linkText(link)).value_or(QUrl()) : url;
}
QString MessageTextLayout::linkText(int link) const
{
    if (link < 0 || link >= linkCount())
        return {};
    const LinkInfo &info = d->links()[size_t(link)];
    return d->shownText(info.textStart, info.textStart + info.textLength);
}
QList<QRectF> MessageTextLayout::linkRects(int link) const
{
    QList<QRectF> out;
    if (d && link >= 0)
        d->forEachBox([&](int l, const QRectF &rect) {
            if (l == link)
                out.append(rect);
            return false;
        });
    return out;
}

int MessageTextLayout::linkAt(QPointF point) const
{
    int found = -1;
    if (d)
        d->forEachBox([&](int link, const QRectF &rect) {
            if (link >= 0 && rect.contains(point))
                found = link;
            return found >= 0;
        });
    return found;
}

QList<QRectF> MessageTextLayout::chipRects() const
{
    QList<QRectF> out;
    if (d)
        d->forEachBox([&](int link, const QRectF &rect) {
            if (link < 0)
                out.append(rect);
            return false;
        });
    return out;
}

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

// Offsets past the word count the space after it.
double advanceTo(const WordEntry &e, int offset)
{
    if (offset <= 0)
        return 0;
    if (offset > e.text.size())
        return e.advance + e.spaceAdvance;
    if (offset == e.text.size())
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

int MessageTextLayout::textLength() const { return d ? d->textLength : 0; }

int MessageTextLayout::positionAt(QPointF point) const
{
    if (!d)
        return 0;
    // The line nearest the point vertically: lines of simple text, then the lines of full layouts.
    double best = std::numeric_limits<double>::infinity();
    int simpleLine = -1;
    const QTextLayout *layout = nullptr;
    int layoutLine = -1, layoutStart = 0, layoutBegin = 0, layoutEnd = 0;
    const std::span<const TextLine> lines = d->lines();
    for (int l = 0; l < int(lines.size()); ++l) {
        const double top = lines[size_t(l)].top;
        const double dist = verticalDistance(point.y(), top, top + d->style->lineHeight);
        if (dist < best) {
            best = dist;
            simpleLine = l;
        }
    }
    auto consider = [&](const QTextLayout &tl, int start, int firstLine, int endLine, int begin, int end) {
        for (int l = firstLine; l < endLine; ++l) {
            const QTextLine line = tl.lineAt(l);
            const double dist = verticalDistance(point.y(), line.y(), line.y() + line.height());
            if (dist < best) {
                best = dist;
                simpleLine = -1;
                layout = &tl;
                layoutLine = l;
                layoutStart = start;
                layoutBegin = begin;
                layoutEnd = end;
            }
        }
    };
    for (const ComplexText &c : d->extrasShown().complex)
        consider(*c.layout, c.base, c.firstLine, c.endLine, c.begin, c.end);
    for (const CodeBlockData &c : d->extrasShown().codes)
        consider(*c.layout, c.base(), c.firstLine, c.endLine, c.lineStart(), c.lineEnd());

    if (layout)
        return layoutStart + std::clamp(cursorOnLine(layout->lineAt(layoutLine), point.x()), layoutBegin, layoutEnd);
    if (simpleLine < 0)
        return 0;
    std::optional<int> found;
    d->forEachPiece(size_t(simpleLine), [&](Piece p, const WordEntry &e, double x, int textStart) {
        const double width = p.width(e);
        if (found || point.x() >= x + width)
            return;
        if (point.x() < x) {
            found = textStart;
        } else if (p.style() == SpanStyle::ownMention) { // a chip is one thing
            found = point.x() < x + width / 2 ? textStart : textStart + int(e.text.size());
        } else {
            int nearest = 0;
            double nearestDist = std::numeric_limits<double>::infinity();
            const auto consider = [&](int offset, double bx) {
                const double dist = std::abs(x + bx - point.x());
                if (dist < nearestDist) {
                    nearestDist = dist;
                    nearest = offset;
                }
            };
            forEachBoundary(e, consider);
            if (p.spaceAfter())
                consider(p.length(e), width);
            found = textStart + nearest;
        }
    });
    return found.value_or(lines[size_t(simpleLine)].end);
}

std::pair<int, int> MessageTextLayout::wordAt(int position) const
{
    if (!d || d->textLength == 0)
        return {0, 0};
    const int at = std::clamp(position, 0, d->textLength);
    const QString text = d->shownText(0, d->textLength);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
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
        end = next < 0 ? d->textLength : int(next);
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
    const std::span<const TextLine> lines = d->lines();
    int line = -1;
    double left = 0, right = 0;
    auto flush = [&] {
        if (line >= 0 && right > left)
            out.append(QRectF(left, lines[size_t(line)].top, right - left, d->style->lineHeight));
        line = -1;
    };
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].end <= from || lines[l].start >= to)
            continue;
        d->forEachPiece(l, [&](Piece p, const WordEntry &e, double x, int start) {
            const int end = start + p.length(e);
            const int a = std::max(from, start), b = std::min(to, end);
            if (a >= b)
                return;
            double x1 = x, x2 = x + p.width(e);
            if (p.style() != SpanStyle::ownMention) {
                x1 = x + advanceTo(e, a - start);
                x2 = x + advanceTo(e, b - start);
            }
            if (int(l) != line) {
                flush();
                line = int(l);
                left = x1;
                right = x2;
            } else {
                left = std::min(left, x1);
                right = std::max(right, x2);
            }
        });
    }
    flush();
    auto fromLayout = [&](const QTextLayout &tl, int textStart, int firstLine, int endLine, int end) {
        for (int l = firstLine; l < endLine; ++l) {
            const QTextLine ln = tl.lineAt(l);
            const int ls = textStart + ln.textStart(), le = textStart + std::min(end, ln.textStart() + ln.textLength());
            const int a = std::max(from, ls), b = std::min(to, le);
            if (a >= b)
                continue;
            const double x1 = ln.cursorToX(a - textStart), x2 = ln.cursorToX(b - textStart);
            out.append(QRectF(std::min(x1, x2), ln.y(), std::abs(x2 - x1), ln.height()));
        }
    };
    for (const ComplexText &c : d->extrasShown().complex)
        fromLayout(*c.layout, c.base, c.firstLine, c.endLine, c.end);
    for (const CodeBlockData &c : d->extrasShown().codes)
        fromLayout(*c.layout, c.base(), c.firstLine, c.endLine, c.lineEnd());
    return out;
}

QString MessageTextLayout::textBetween(int from, int to) const
{
    if (!d)
        return {};
    if (from > to)
        std::swap(from, to);
    from = std::clamp(from, 0, d->textLength);
    to = std::clamp(to, 0, d->textLength);
    QString out = d->shownText(from, to);
    out.replace(QChar::LineSeparator, u'\n');
    out.remove(QChar(0x2060)); // the chips' padding
    return out;
}

// Everything: as far as a full text layout's clip reaches (it keeps it in 26.6 fixed point, and one
// of a billion pixels drew nothing of code blocks and right-to-left lines).
void MessageTextLayout::paint(QPainter &p, QPointF origin) const { paint(p, origin, QRectF(-1e7, -1e7, 2e7, 2e7)); }

void MessageTextLayout::paint(QPainter &p, QPointF origin, const QRectF &clip) const
{
    if (!d)
        return;
    WordCache &cache = wordCache();
    const MessageTextStyle &st = *d->style;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);

    const LayoutExtras &extras = d->extrasShown();
    p.setPen(QPen(st.line, 1));
    p.setBrush(st.canvas);
    for (const QRectF &box : extras.codeBoxes)
        if (box.intersects(clip))
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCodeRadius - 0.5, kCodeRadius - 0.5);
    p.setPen(st.ink);
    for (const CodeBlockData &c : extras.codes) {
        if (!extras.codeBoxes[c.box].intersects(clip) || !c.layout->boundingRect().intersects(clip))
            continue;
        if (c.showsAll()) {
            c.layout->draw(&p, QPointF(0, 0), {}, clip);
            continue;
        }
        for (int l = c.firstLine; l < c.endLine; ++l) { // the lines around them only give context
            const QTextLine line = c.layout->lineAt(l);
            if (line.rect().intersects(clip))
                line.draw(&p, QPointF(0, 0));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(st.highlight);
    d->forEachBox([&](int link, const QRectF &rect) {
        if (link < 0 && rect.intersects(clip))
            p.drawRoundedRect(rect, kChipRadius, kChipRadius);
        return false;
    });
    for (const QRectF &bg : extras.codeBackgrounds)
        if (bg.intersects(clip))
            p.fillRect(bg, st.fillSubtle);
    for (const ComplexText &c : extras.complex) {
        if (!c.layout->boundingRect().intersects(clip))
            continue;
        if (c.showsAll()) {
            c.layout->draw(&p, QPointF(0, 0), {}, clip);
            continue;
        }
        for (int l = c.firstLine; l < c.endLine; ++l) { // the lines around them are other pieces'
            const QTextLine line = c.layout->lineAt(l);
            if (line.rect().intersects(clip))
                line.draw(&p, QPointF(0, 0));
        }
    }

    // Only the lines the clip reaches: a long text has thousands off screen.
    const std::span<const TextLine> lines = d->lines();
    const auto firstLine = std::partition_point(lines.begin(), lines.end(),
                                                [&](const TextLine &l) { return l.top + st.lineHeight <= clip.top(); });
    const FontInfo &body = *cache.fonts[d->bodyFont];
    const double baselineOffset = proportionalBaseline(body.ascent, body.descent, st.lineHeight);
    for (auto line = firstLine; line != lines.end() && line->top < clip.bottom(); ++line) {
        const double baseline = line->top + baselineOffset;
        d->forEachPiece(size_t(line - lines.begin()), [&](Piece piece, WordEntry &e, double x, int) {
            const FontInfo &f = *cache.fonts[e.font];
            const SpanStyle style = piece.style();
            const bool chip = style == SpanStyle::ownMention;
            const double width = piece.width(e);
            const double textX = x + (chip ? kChipPad : 0);
            const double textWidth = width - (chip ? 2 * kChipPad : 0);
            if (style == SpanStyle::code)
                p.fillRect(codeRunBox(f, body, st.lineHeight, x, width, baseline), st.fillSubtle);
            cache.shape(e);
            p.setPen(colourFor(style, st));
            const QPointF at(textX, baseline - e.ascent);
            for (const QGlyphRun &run : e.runs)
                p.drawGlyphRun(at, run);
            if (style == SpanStyle::link) {
                const double y = baseline + std::max(1.0, f.underlinePos);
                p.fillRect(QRectF(textX, y - 0.5, textWidth, 1.0), st.inkFaint);
            } else if (style == SpanStyle::strike) {
                const double y = baseline - f.strikePos;
                p.fillRect(QRectF(textX, y - f.lineWidth / 2, textWidth, std::max(1.0, f.lineWidth)), st.inkMuted);
            }
        });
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

namespace {

// What most messages hold: letters with accents, typographic punctuation, symbols and emoji.
const char kCommonText[] = "Aa café naïve “quoted” — → ✓ 👍 🎉 😀";

} // namespace

QFuture<void> warmMessageFonts(const MessageTextStyle &style)
{
    static std::optional<QFuture<void>> found; // once per process: later calls find the fonts known
    if (found)
        return *found;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    found = promise->future();
    QList<QFont> fonts{style.code};
    for (int s = 0; s < fSlotCount; ++s)
        fonts.append(slotFont(style, FontSlot(s)));
    // Fonts may be measured off the UI thread; the database and the fallback lists it fills are
    // shared, so the UI thread finds them ready. Whoever starts it waits for it before the
    // application (and its font database) goes.
    QThreadPool::globalInstance()->start([fonts, promise] {
        QFontDatabase::families();
        // Scripts whose fallback fonts are found only when first drawn (a first right-to-left
        // message waited hundreds of milliseconds for them).
        const QString sample =
            QString::fromUtf8(kCommonText) + QString::fromUtf8(" Привет Γειά שלום مرحبا 你好 こんにちは 안녕");
        for (const QFont &f : fonts)
            QFontMetricsF(f).horizontalAdvance(sample);
        promise->finish();
    });
    return *found;
}

bool warmMessageFontEngine(const MessageTextStyle &style, int index)
{
    const QString common = QString::fromUtf8(kCommonText);
    if (index == fSlotCount) { // code blocks take the code font in a text layout of their own
        QFontMetricsF(style.code).horizontalAdvance(common);
        return true;
    }
    if (index < 0 || index > fSlotCount)
        return false;
    // Through the word cache's own fonts, which keep their engines for the layouts to come.
    int ids[fSlotCount];
    resolveFonts(style, ids);
    wordCache().fonts[size_t(ids[index])]->metrics.horizontalAdvance(common);
    return true;
}

} // namespace ruvo
