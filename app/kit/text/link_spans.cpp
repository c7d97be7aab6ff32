/*
 * Turns a token of typed text into link and plain spans. linkSpans() splits off trailing
 * punctuation, then safeLinkUri() checks the raw text, parses it and passes the URL to
 * sanitizeLinkUri(), which applies isAllowedLinkUri() and trims mail links. A refusal at any step
 * comes back as nullopt, and the whole token stays plain text. isLinkToken() is a separate prefix
 * test that none of these steps call.
 */
#include "kit/text/link_spans.h"

#include "base/visible_name.h"

#include <QUrlQuery>

namespace ruvo {

namespace {

bool startsWithAscii(QStringView text, QLatin1StringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '\'':
    case '"':
    case '*':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

QChar openerOf(QChar close)
{
    switch (close.unicode()) {
    case ')':
        return u'(';
    case ']':
        return u'[';
    case '}':
        return u'{';
    case '>':
        return u'<';
    default:
        return {};
    }
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// "%41" passes; "%zz" and a "%4" at the end of the text do not. The two digits are skipped after a
// match.
bool hasOnlyValidEscapes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

} // namespace

bool isLinkToken(QStringView text)
{
    return startsWithAscii(text, QLatin1StringView("http://")) || startsWithAscii(text, QLatin1StringView("https://"))
           || startsWithAscii(text, QLatin1StringView("www.")) || startsWithAscii(text, QLatin1StringView("mailto:"));
}

// Walks back from the end, dropping punctuation and unmatched closing brackets. "a_(b)." gives 5:
// the dot goes, but the bracket has its opener and stays. "a)." gives 1.
qsizetype linkPartLength(QStringView token)
{
    // Occurrences of ( ) [ ] { } < > over the whole token.
    int counts[8] = {};
    auto slot = [](char16_t c) {
        switch (c) {
        case '(':
            return 0;
        case ')':
            return 1;
        case '[':
            return 2;
        case ']':
            return 3;
        case '{':
            return 4;
        case '}':
            return 5;
        case '<':
            return 6;
        case '>':
            return 7;
        default:
            return -1;
        }
    };
    for (QChar c : token)
        if (const int i = slot(c.unicode()); i >= 0)
            ++counts[i];
    qsizetype end = token.size();
    while (end > 0) {
        const QChar last = token[end - 1];
        if (isTrailingPunctuation(last)) {
            --end;
            continue;
        }
        const QChar opener = openerOf(last);
        if (opener.isNull())
            break;
        const int close = slot(last.unicode()), open = slot(opener.unicode());
        // A closing bracket is kept when there are at least as many openers. Otherwise it is
        // dropped and its count lowered, so "a_(b))" loses just one bracket.
        if (counts[open] >= counts[close])
            break;
        --counts[close];
        --end;
    }
    return end;
}

SplitLink splitLinkToken(const QString &token)
{
    const qsizetype n = linkPartLength(token);
    return {token.left(n), token.mid(n)};
}

bool hasUnsafeLinkCharacters(QStringView text)
{
    for (QChar c : text)
        if (isScriptSpace(c.unicode()))
            return true;
    return hasHiddenCharacters(text);
}

bool isMailtoLink(const QUrl &uri) { return uri.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0; }

bool isAllowedLinkUri(const QUrl &uri)
{
    // Mail links need an "@" with something on both sides of it. Web links need http or https, no
    // user info and a plain host; other schemes are refused.
    if (!uri.isValid())
        return false;
    const QString scheme = uri.scheme().toLower();
    if (scheme == u"mailto") {
        const QString path = uri.path(QUrl::FullyEncoded);
        return path.contains(u'@') && !path.startsWith(u'@') && !path.endsWith(u'@');
    }
    if (scheme != u"http" && scheme != u"https")
        return false;
    // With user info, the text before the "@" could be mistaken for the host.
    if (!uri.userInfo().isEmpty())
        return false;
    // Decoded, so the checks below see the characters themselves rather than their percent
    // escapes.
    const QString host = uri.host(QUrl::FullyDecoded);
    // A single trailing dot is accepted, two are not.
    if (host.isEmpty() || host.startsWith(u'.') || host.endsWith(u".."))
        return false;
    for (QChar c : host) {
        switch (c.unicode()) {
        case '<':
        case '>':
        case '"':
        case '`':
        case '{':
        case '}':
        case '|':
        case '\\':
        case '^':
            return false;
        default:
            break;
        }
    }
    // The host is shown to the user as the place a link goes; nothing in it may hide.
    return !hasUnsafeLinkCharacters(host);
}

std::optional<QUrl> sanitizeLinkUri(const QUrl &uri)
{
    if (!isAllowedLinkUri(uri))
        return std::nullopt;
    // Web links pass through unchanged; only mail links are rebuilt.
    if (!isMailtoLink(uri))
        return uri;
    QStringList kept;
    bool subject = false, body = false;
    const QString query = uri.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        for (const QString &part : query.split(u'&')) {
            const qsizetype eq = part.indexOf(u'=');
            const QString name = (eq < 0 ? part : part.left(eq)).toLower();
            bool *seen = name == u"subject" ? &subject : name == u"body" ? &body : nullptr;
            // Keeps the first subject and the first body and drops other fields and repeats.
            // "subject=Hi&cc=x&subject=B&Body=y" becomes "subject=Hi&body=y".
            if (!seen || *seen)
                continue;
            *seen = true;
            kept << (eq < 0 ? name : name + part.mid(eq));
        }
    }
    QUrl out;
    out.setScheme(QStringLiteral("mailto"));
    out.setPath(uri.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (!kept.isEmpty())
        out.setQuery(kept.join(u'&'), QUrl::TolerantMode);
    // The rebuilt URL was parsed anew from its parts, so it is checked again.
    if (!isAllowedLinkUri(out))
        return std::nullopt;
    return out;
}

std::optional<QUrl> safeLinkUri(const QString &text)
{
    // Runs on the raw text, before tolerant parsing can encode or drop anything.
    if (text.isEmpty() || text.size() > maxLinkLength || hasUnsafeLinkCharacters(text))
        return std::nullopt;
    QString full = text;
    if (startsWithAscii(text, QLatin1StringView("www.")))
        full.prepend(QStringLiteral("https://"));
    // Tolerant parsing encodes stray characters such as "|" or "{"; a broken escape is refused.
    if (!hasOnlyValidEscapes(full))
        return std::nullopt;
    const QUrl url(full, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return sanitizeLinkUri(url);
}

QList<InlineSpan> linkSpans(const QString &token)
{
    const SplitLink split = splitLinkToken(token);
    const std::optional<QUrl> url = safeLinkUri(split.link);
    // The trailing part is not split off here, so the text comes back whole in one span.
    if (!url)
        return {InlineSpan{SpanStyle::plain, token, {}}};
    QList<InlineSpan> spans{InlineSpan{SpanStyle::link, split.link, *url}};
    if (!split.trailing.isEmpty())
        spans.append(InlineSpan{SpanStyle::plain, split.trailing, {}});
    return spans;
}

QString linkDisplayText(const QUrl &uri) { return uri.toString(QUrl::FullyEncoded); }

QString linkCopyText(const QUrl &uri)
{
    // Copies just the address, without the scheme, subject or body.
    if (isMailtoLink(uri))
        return uri.path(QUrl::FullyEncoded);
    return uri.toString(QUrl::FullyEncoded);
}

} // namespace ruvo
