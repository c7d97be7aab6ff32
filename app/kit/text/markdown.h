#pragma once
// Message bodies parsed into styled spans: fenced code blocks, a small inline subset (bold,
// italic, strike-through, inline code), safe links, emoji shortcodes and mentions, with the
// viewer's own mention marked. Laying the spans out is kit/ui/message_text_layout.h.

#include "kit/text/link_spans.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVarLengthArray>
#include <limits>
#include <optional>
#include <span>

namespace ruvo {

struct TokenMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const TokenMatch &, const TokenMatch &) = default;
};

// The accepted tokens of one line, in order. `examined`, when given, receives how many characters
// the scan looked at: never more than a few per character of the line.
QList<TokenMatch> markdownTokens(QStringView line, qsizetype *examined = nullptr);

// The same tokens one at a time, for a line read a piece at a time: one scan of the whole line
// keeps each piece's markup as it is inside the line.
class MarkdownTokenScan {
public:
    explicit MarkdownTokenScan(QStringView line) : m_line(line) {}
    // The next accepted token that starts before `before`, or nullopt when there is none.
    std::optional<TokenMatch> next(qsizetype before = std::numeric_limits<qsizetype>::max());
    // Where the scan goes on: every token that starts before it has been handed out.
    qsizetype position() const { return m_pos; }
    qsizetype examined() const { return m_state.steps; }

    struct State {
        // The first white space at or after spaceFrom: every link body starting in
        // [spaceFrom, spaceAt] runs to it, so refused link starts never rescan the same run.
        qsizetype spaceFrom = -1;
        qsizetype spaceAt = -1;
        qsizetype steps = 0; // characters looked at
    };

private:
    QStringView m_line;
    qsizetype m_pos = 0;
    State m_state;
};

// Whether a token the pattern found at [start, end) counts where it stands.
bool isTokenMatch(QStringView line, qsizetype start, qsizetype end);
// The emoji for a shortcode name ("smile"), or an empty string.
QString shortcodeEmoji(QStringView name);

// The spans of one line (no "\n" in it). An empty line gives no spans.
QList<InlineSpan> inlineSpans(const QString &line, const std::optional<QString> &ownUsername);

// The same spans as views into the line (and into the shortcode table), for callers that lay
// text out without keeping it.
struct InlineSpanView {
    SpanStyle style = SpanStyle::plain;
    QStringView text;
    QUrl url;
};
using InlineSpanViews = QVarLengthArray<InlineSpanView, 24>;
void inlineSpanViews(QStringView line, const std::optional<QString> &ownUsername, InlineSpanViews &out);
// The spans of line[from, to), given the line's accepted tokens that start there (none of which
// runs past `to`): those of the whole line's spans that fall there.
void inlineSpanViews(QStringView line, qsizetype from, qsizetype to, std::span<const TokenMatch> tokens,
                     const std::optional<QString> &ownUsername, InlineSpanViews &out);

struct MessageBlock {
    enum Kind { inlineLine, codeBlock };
    Kind kind = inlineLine;
    QList<InlineSpan> spans; // inline lines
    QString code;            // code blocks

    friend bool operator==(const MessageBlock &, const MessageBlock &) = default;
};

// Walks a body's blocks in order: each inline line as a view into the body, each fenced code
// block as its joined text. Lines end only at "\n"; an empty body is one empty line.
class MessageBodyReader {
public:
    struct Block {
        MessageBlock::Kind kind = MessageBlock::inlineLine;
        QStringView line; // inline lines
        QString code;     // code blocks
    };

    explicit MessageBodyReader(QStringView body);
    // The next block, or false after the last.
    bool next(Block &out);

private:
    QStringView nextLine();

    QStringView m_body;
    qsizetype m_pos = 0;
};

QList<MessageBlock> parseMessageBody(const QString &body, const std::optional<QString> &ownUsername);

} // namespace ruvo
