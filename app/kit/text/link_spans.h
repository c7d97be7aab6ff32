#pragma once
// Which link tokens of a message become clickable, and the address they open. Only http, https
// and mailto addresses are ever opened; a token that fails a check stays plain text.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace ruvo {

// How an inline span of message text is drawn. The layout resolves each to fonts and colours.
enum class SpanStyle : quint8 { plain, bold, italic, strike, code, link, mention, ownMention };

struct InlineSpan {
    SpanStyle style = SpanStyle::plain;
    QString text;
    QUrl url; // link spans only: the sanitised address

    friend bool operator==(const InlineSpan &, const InlineSpan &) = default;
};

inline constexpr qsizetype maxLinkLength = 2048;

// True when the text starts with "http://", "https://", "www." or "mailto:" in any letter case.
bool isLinkToken(QStringView text);

struct SplitLink {
    QString link;
    QString trailing; // trailing punctuation and unbalanced closing brackets, as written
};
SplitLink splitLinkToken(const QString &token);
// The length of the link part of splitLinkToken, without copying.
qsizetype linkPartLength(QStringView token);

// ECMAScript white space: what "\s" means in the patterns the text rules come from.
constexpr bool isScriptSpace(char16_t u)
{
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
           || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// White space and the hidden characters names refuse too (isHiddenCharacter): never in a live link.
bool hasUnsafeLinkCharacters(QStringView text);

// The address a piece of message text may open ("www." gets "https://"), or none.
std::optional<QUrl> safeLinkUri(const QString &text);
// The address as it may be opened (mailto keeps only its subject and body), or none.
std::optional<QUrl> sanitizeLinkUri(const QUrl &uri);
bool isAllowedLinkUri(const QUrl &uri);
bool isMailtoLink(const QUrl &uri);

// The spans for one link token: the link and any trailing part, or one plain span when unsafe.
QList<InlineSpan> linkSpans(const QString &token);

// The address written out in full, every unusual character percent-encoded, so nothing hidden
// (a direction override, say) changes how it reads. Used by the tip, the sheet and copying.
QString linkDisplayText(const QUrl &uri);
// What "Copy link" copies: the address list of a mailto link, else the whole address.
QString linkCopyText(const QUrl &uri);

} // namespace ruvo
