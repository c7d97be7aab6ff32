/*
 * Splits a message body at newlines into inline lines and fenced code blocks, and cuts each inline
 * line into styled spans. For a line, the scan asks matchAt for a candidate by its characters
 * alone, then isTokenMatch accepts or refuses it by its neighbours, and appendTokenSpans turns
 * accepted tokens into spans. Up to that point the spans are views, so the line has to outlive
 * them; inlineSpans and parseMessageBody copy them into strings of their own. Emoji views point
 * into a table built on first use and never changed afterwards.
 */
#include "kit/text/markdown.h"
#include "kit/text/link_spans.h"

#include <QStringList>
#include <algorithm>
#include <string_view>
#include <vector>

namespace ruvo {

namespace {

bool isAsciiWordOrLinkGlue(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
           || u == '@' || u == '/' || u == '-';
}

// Lower case only, so ":Smile:" is no token. "+" and "-" are needed for the names "+1" and "-1".
bool isShortcodeChar(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '+' || u == '-';
}

bool isMentionChar(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-';
}

// "[\p{L}\p{N}_]" in Unicode mode: letters and numbers of any script, and "_".
bool isUnicodeWordChar(char32_t cp) { return cp == '_' || QChar::isLetterOrNumber(cp); }

// Needs i >= 1. A lone surrogate comes back as its own value, which counts as neither letter nor
// number.
char32_t codePointBefore(QStringView s, qsizetype i)
{
    const QChar lo = s[i - 1];
    if (lo.isLowSurrogate() && i >= 2 && s[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[i - 2], lo);
    return lo.unicode();
}

char32_t codePointAt(QStringView s, qsizetype i)
{
    const QChar hi = s[i];
    if (hi.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(hi, s[i + 1]);
    return hi.unicode();
}

// "x" then one or more characters other than x, then "x" (or "**" pairs for bold).
qsizetype matchDelimited(QStringView s, qsizetype p, char16_t marker, int width, qsizetype &steps)
{
    // "_hi_" at 0 has its content from 1, stops at 3 and returns 4. Nothing is read past the end
    // of the view.
    const qsizetype n = s.size();
    for (int k = 0; k < width; ++k)
        if (p + k >= n || s[p + k] != marker)
            return -1;
    qsizetype q = p + width;
    const qsizetype contentStart = q;
    // Stops at a single marker even when width is 2, so "**a*b**" fails at the inner "*" instead
    // of becoming bold.
    while (q < n && s[q] != marker)
        ++q, ++steps;
    // Empty content is no match: "__" and "****" stay as written.
    if (q == contentStart)
        return -1;
    for (int k = 0; k < width; ++k)
        if (q + k >= n || s[q + k] != marker)
            return -1;
    return q + width;
}

qsizetype matchLinkPrefix(QStringView s, qsizetype p)
{
    const QStringView rest = s.mid(p);
    for (QLatin1StringView prefix : {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                     QLatin1StringView("www."), QLatin1StringView("mailto:")}) {
        if (rest.startsWith(prefix, Qt::CaseInsensitive))
            return p + prefix.size();
    }
    return -1;
}

using ScanState = MarkdownTokenScan::State;

// The pattern's alternatives, tried in order at one position; the end of the match or -1.
qsizetype matchAt(QStringView s, qsizetype p, ScanState &st)
{
    qsizetype &steps = st.steps;
    const qsizetype n = s.size();
    // The first character settles which alternative can match, so at most one is tried. p has to
    // be below n.
    switch (s[p].unicode()) {
    case '*':
        return matchDelimited(s, p, '*', 2, steps);
    case '_':
        return matchDelimited(s, p, '_', 1, steps);
    case '~':
        return matchDelimited(s, p, '~', 1, steps);
    case '`':
        return matchDelimited(s, p, '`', 1, steps);
    case ':': {
        qsizetype q = p + 1;
        while (q < n && isShortcodeChar(s[q].unicode()))
            ++q, ++steps;
        // The closing colon belongs to the token and cannot open the next one: in ":30:smile:" the
        // match is ":30:", and "smile:" is left over.
        return (q > p + 1 && q < n && s[q] == u':') ? q + 1 : -1;
    }
    case '@': {
        qsizetype q = p + 1;
        while (q < n && isMentionChar(s[q].unicode()))
            ++q, ++steps;
        return q > p + 1 ? q : -1;
    }
    case 'h':
    case 'H':
    case 'w':
    case 'W':
    case 'm':
    case 'M': {
        const qsizetype body = matchLinkPrefix(s, p);
        if (body < 0)
            return -1;
        if (st.spaceFrom < 0 || body < st.spaceFrom || body > st.spaceAt) {
            qsizetype q = body;
            while (q < n && !isScriptSpace(s[q].unicode()))
                ++q, ++steps;
            st.spaceFrom = body;
            st.spaceAt = q;
        }
        return st.spaceAt > body ? st.spaceAt : -1;
    }
    default:
        return -1;
    }
}

// Spans may view the emoji text directly, so an entry must not be changed or moved once the table
// is built.
struct Shortcode {
    QString name;
    QString emoji;
};

// Sorted by name, so a name is found without building a string.
const std::vector<Shortcode> &shortcodes()
{
    // A local static is built once, on the first call, even when several threads arrive together.
    static const std::vector<Shortcode> table = [] {
        const std::pair<const char *, std::u32string_view> entries[] = {
            {"smile", U"\U0001F604"},
            {"smiley", U"\U0001F603"},
            {"grinning", U"\U0001F600"},
            {"wink", U"\U0001F609"},
            {"blush", U"\U0001F60A"},
            {"heart", U"\u2764\uFE0F"},
            {"heart_eyes", U"\U0001F60D"},
            {"joy", U"\U0001F602"},
            {"sob", U"\U0001F62D"},
            {"cry", U"\U0001F622"},
            {"sweat_smile", U"\U0001F605"},
            {"laughing", U"\U0001F606"},
            {"+1", U"\U0001F44D"},
            {"thumbsup", U"\U0001F44D"},
            {"-1", U"\U0001F44E"},
            {"ok_hand", U"\U0001F44C"},
            {"wave", U"\U0001F44B"},
            {"clap", U"\U0001F44F"},
            {"pray", U"\U0001F64F"},
            {"muscle", U"\U0001F4AA"},
            {"fire", U"\U0001F525"},
            {"tada", U"\U0001F389"},
            {"rocket", U"\U0001F680"},
            {"eyes", U"\U0001F440"},
            {"100", U"\U0001F4AF"},
            {"check", U"\u2714\uFE0F"},
            {"white_check_mark", U"\u2705"},
            {"x", U"\u274C"},
            {"warning", U"\u26A0\uFE0F"},
            {"thinking_face", U"\U0001F914"},
            {"shrug", U"\U0001F937"},
            {"facepalm", U"\U0001F926"},
            {"skull", U"\U0001F480"},
            {"party_parrot", U"\U0001F99C"},
            {"coffee", U"\u2615"},
            {"pizza", U"\U0001F355"},
            {"beer", U"\U0001F37A"},
            {"calendar", U"\U0001F4C5"},
            {"memo", U"\U0001F4DD"},
            {"bulb", U"\U0001F4A1"},
            {"lock", U"\U0001F512"},
            {"key", U"\U0001F511"},
            {"star", U"\u2B50"},
            {"sparkles", U"\u2728"},
            {"zap", U"\u26A1"},
            {"boom", U"\U0001F4A5"},
            {"cool", U"\U0001F192"},
        };
        std::vector<Shortcode> t;
        for (const auto &[name, emoji] : entries)
            t.push_back({QString::fromLatin1(name), QString::fromUcs4(emoji.data(), emoji.size())});
        // The order has to agree with the comparison in findShortcode, or the binary search misses
        // names. Names need to be unique, since only one of two equal entries could be found.
        std::sort(t.begin(), t.end(), [](const Shortcode &a, const Shortcode &b) { return a.name < b.name; });
        return t;
    }();
    return table;
}

// The table's emoji for a name, or null; the string lives as long as the process.
const QString *findShortcode(QStringView name)
{
    const auto &t = shortcodes();
    const auto it = std::lower_bound(t.begin(), t.end(), name,
                                     [](const Shortcode &e, QStringView n) { return QStringView(e.name) < n; });
    // lower_bound gives the first name not less than the one asked for, so equality still has to
    // be checked. The comparison is case-sensitive.
    return it != t.end() && it->name == name ? &it->emoji : nullptr;
}

} // namespace

QString shortcodeEmoji(QStringView name)
{
    const QString *emoji = findShortcode(name);
    return emoji ? *emoji : QString();
}

bool isTokenMatch(QStringView line, qsizetype start, qsizetype end)
{
    const QStringView token = line.mid(start, end - start);
    // Only the left side is checked, because a link already runs up to white space or the end of
    // the line.
    if (isLinkToken(token))
        return start == 0 || !isAsciiWordOrLinkGlue(line[start - 1].unicode());
    // Keeps names such as "snake_case_name" whole: "_case_" is found at [5, 11), but the "e"
    // before it refuses it. Bold and code have no such check, so "a**b**c" does contain bold.
    if (token.startsWith(u'_') || token.startsWith(u'~')) {
        if (start > 0 && isUnicodeWordChar(codePointBefore(line, start)))
            return false;
        if (end < line.size() && isUnicodeWordChar(codePointAt(line, end)))
            return false;
    }
    return true;
}

std::optional<TokenMatch> MarkdownTokenScan::next(qsizetype before)
{
    // Limits only where a token may start. Matching still sees the whole line, so a token may end
    // past this point.
    const qsizetype n = std::min(m_line.size(), before);
    while (m_pos < n) {
        qsizetype start = m_pos, end = -1;
        for (; start < n; ++start, ++m_state.steps)
            if ((end = matchAt(m_line, start, m_state)) >= 0)
                break;
        if (end < 0) {
            // No token starts before n, so a later call with a larger limit goes on from here
            // without looking again.
            m_pos = n;
            break;
        }
        if (isTokenMatch(m_line, start, end)) {
            // Going on at the end keeps tokens from overlapping; the extra step would keep an
            // empty match from being returned for ever.
            m_pos = end > start ? end : end + 1;
            return TokenMatch{start, end};
        }
        // One character on, not past the refused candidate, so tokens inside it are still found:
        // in "a_b `c` d_" the underscores are refused, but the code span is kept.
        m_pos = start + 1;
    }
    return std::nullopt;
}

QList<TokenMatch> markdownTokens(QStringView line, qsizetype *examined)
{
    MarkdownTokenScan scan(line);
    QList<TokenMatch> out;
    while (const std::optional<TokenMatch> token = scan.next())
        out.append(*token);
    if (examined)
        *examined = scan.examined();
    return out;
}

namespace {

// Expects a token accepted by the scan: the cuts rely on both delimiters being there, as when
// "**hi**" of size 6 gives mid(2, 2). The content is not parsed again, so "**_a_**" is bold text
// reading "_a_".
void appendTokenSpans(QStringView token, const std::optional<QString> &ownUsername, InlineSpanViews &out)
{
    auto plain = [&](QStringView text) { out.append({SpanStyle::plain, text, {}}); };
    if (token.startsWith(u"**"))
        out.append({SpanStyle::bold, token.mid(2, token.size() - 4), {}});
    else if (token.startsWith(u'_'))
        out.append({SpanStyle::italic, token.mid(1, token.size() - 2), {}});
    else if (token.startsWith(u'~'))
        out.append({SpanStyle::strike, token.mid(1, token.size() - 2), {}});
    else if (token.startsWith(u'`'))
        out.append({SpanStyle::code, token.mid(1, token.size() - 2), {}});
    else if (isLinkToken(token)) {
        const qsizetype n = linkPartLength(token);
        const std::optional<QUrl> url = safeLinkUri(token.left(n).toString());
        if (!url) {
            plain(token);
        } else {
            // The text stays as written while the address is the sanitised one, so the two can
            // differ.
            out.append({SpanStyle::link, token.left(n), *url});
            if (n < token.size())
                plain(token.mid(n));
        }
    } else if (token.startsWith(u':')) {
        const QString *emoji = findShortcode(token.mid(1, token.size() - 2));
        // A known name becomes a view into the table; an unknown one keeps its colons.
        plain(emoji ? QStringView(*emoji) : token);
    } else if (token.startsWith(u'@')) {
        const bool own = ownUsername && QStringView(*ownUsername) == token.mid(1);
        out.append({own ? SpanStyle::ownMention : SpanStyle::mention, token, {}});
    } else
        plain(token);
}

} // namespace

void inlineSpanViews(QStringView line, qsizetype from, qsizetype to, std::span<const TokenMatch> tokens,
                     const std::optional<QString> &ownUsername, InlineSpanViews &out)
{
    // Tokens have to be in order, without overlap and inside [from, to). "say _hi_ now" with the
    // token [4, 8) gives plain "say ", italic "hi" and plain " now". Spans are added to what out
    // already holds.
    qsizetype at = from;
    for (const TokenMatch &m : tokens) {
        if (m.start > at)
            out.append({SpanStyle::plain, line.mid(at, m.start - at), {}});
        appendTokenSpans(line.mid(m.start, m.end - m.start), ownUsername, out);
        at = m.end;
    }
    if (at < to)
        out.append({SpanStyle::plain, line.mid(at, to - at), {}});
}

void inlineSpanViews(QStringView line, const std::optional<QString> &ownUsername, InlineSpanViews &out)
{
    const QList<TokenMatch> tokens = markdownTokens(line);
    inlineSpanViews(line, 0, line.size(), std::span<const TokenMatch>(tokens.constData(), tokens.size()), ownUsername,
                    out);
}

QList<InlineSpan> inlineSpans(const QString &line, const std::optional<QString> &ownUsername)
{
    InlineSpanViews views;
    inlineSpanViews(line, ownUsername, views);
    QList<InlineSpan> spans;
    spans.reserve(views.size());
    for (const InlineSpanView &v : views)
        spans.append({v.style, v.text.toString(), v.url});
    return spans;
}

// Keeps only a view, so the body's text has to outlive the reader and the lines it hands out.
MessageBodyReader::MessageBodyReader(QStringView body) : m_body(body) {}

QStringView MessageBodyReader::nextLine()
{
    const qsizetype nl = m_body.indexOf(u'\n', m_pos);
    const qsizetype end = nl < 0 ? m_body.size() : nl;
    const QStringView line = m_body.mid(m_pos, end - m_pos);
    m_pos = end + 1; // past the end after the last line
    return line;
}

bool MessageBodyReader::next(Block &out)
{
    // A position equal to the size still stands for one last empty line: "a\n" gives "a", then "",
    // and only then false.
    if (m_pos > m_body.size())
        return false;
    const QStringView line = nextLine();
    // The rest of the opening fence line is dropped, so "```cpp" leaves no "cpp" in the code.
    if (!line.startsWith(u"```")) {
        out = {MessageBlock::inlineLine, line, {}};
        return true;
    }
    // The block runs to the next line that begins with a fence (consumed whatever follows it), or
    // to the end of the body.
    QString code;
    // Tells the first line from later ones. Testing whether code is empty instead would lose a
    // leading blank line: "" followed by "a" has to give "\na".
    bool any = false;
    while (m_pos <= m_body.size()) {
        const QStringView inner = nextLine();
        if (inner.startsWith(u"```"))
            break;
        if (any)
            code += u'\n';
        code += inner;
        any = true;
    }
    out = {MessageBlock::codeBlock, {}, std::move(code)};
    return true;
}

QList<MessageBlock> parseMessageBody(const QString &body, const std::optional<QString> &ownUsername)
{
    QList<MessageBlock> blocks;
    MessageBodyReader reader(body);
    MessageBodyReader::Block block;
    while (reader.next(block)) {
        // Moving the code out is fine because next() assigns the whole block again before it is
        // read.
        if (block.kind == MessageBlock::codeBlock)
            blocks.append({MessageBlock::codeBlock, {}, std::move(block.code)});
        else
            blocks.append({MessageBlock::inlineLine, inlineSpans(block.line.toString(), ownUsername), {}});
    }
    return blocks;
}

} // namespace ruvo
