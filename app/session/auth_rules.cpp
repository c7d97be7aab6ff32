#include "session/auth_rules.h"

#include "server/plain_http.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <limits>

namespace ruvo {

namespace auth_text {

QString passwordShort(int minimum) { return QStringLiteral("Use at least %1 characters.").arg(minimum); }

QString passwordHelp(int minimum)
{
    return QStringLiteral("At least %1 characters. A passphrase works well.").arg(minimum);
}

} // namespace auth_text

namespace {

// The classes are spelled out: \d and \w would reach beyond ASCII here. The host of an entry
// without a scheme, with an optional port (empty, as a URL allows), up to the end or "/", "?",
// "#".
const QRegularExpression &bareHostPattern()
{
    static const QRegularExpression re(QStringLiteral("^([^/?#:\\[]+|\\[[^\\]]*\\])(:[0-9]*)?([/?#]|$)"));
    return re;
}

// localhost and every loopback address are this machine: such an entry gets http.
bool isLocalEntry(const QString &entry)
{
    const QRegularExpressionMatch m = bareHostPattern().match(entry);
    return m.hasMatch() && mayUsePlainHttp(m.captured(1));
}

const QRegularExpression &hostPattern()
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &usernamePattern()
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9_.-]{2,31}$"));
    return re;
}

const QRegularExpression &sixDigits()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{6}$"));
    return re;
}

// The last "invite" value of the query, form-decoded ("+" is a space) and trimmed.
std::optional<QString> inviteOf(const QUrl &url)
{
    QString query = url.query(QUrl::FullyEncoded);
    query.replace(u'+', QStringLiteral("%20"));
    const QStringList values = QUrlQuery(query).allQueryItemValues(QStringLiteral("invite"), QUrl::FullyDecoded);
    if (values.isEmpty())
        return std::nullopt;
    const QString code = values.last().trimmed();
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

} // namespace

WorkspaceEntry parseWorkspaceEntry(const QString &text)
{
    QString entry = text.trimmed();
    if (entry.isEmpty())
        throw WorkspaceEntryError(auth_text::kEntryEmpty);
    const bool local = isLocalEntry(entry);
    if (!entry.contains(QLatin1String("://")))
        entry.prepend(local ? QStringLiteral("http://") : QStringLiteral("https://"));

    // QUrl would turn a non-ASCII host into its ASCII form, also one spelled with percent escapes;
    // such a host is refused as it reads once decoded.
    const qsizetype hostStart = entry.indexOf(QLatin1String("://")) + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < entry.size() && !QStringView(u"/?#").contains(entry[hostEnd]))
        ++hostEnd;
    const QByteArray authority = QByteArray::fromPercentEncoding(entry.mid(hostStart, hostEnd - hostStart).toUtf8());
    if (std::any_of(authority.cbegin(), authority.cend(), [](char c) { return uchar(c) > 0x7F; }))
        throw WorkspaceEntryError(auth_text::kEntryFormat);
    const QUrl url(entry, QUrl::TolerantMode);
    if (!url.isValid())
        throw WorkspaceEntryError(auth_text::kEntryFormat);
    // The decoded host, so IPv6 literals (but the loopback one), underscores and non-ASCII names
    // fail the pattern.
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const bool ipv6Loopback = host.contains(u':') && mayUsePlainHttp(host);
    if ((!ipv6Loopback && !hostPattern().match(host).hasMatch()) || !url.userInfo().isEmpty()
        || url.authority().contains(u'@'))
        throw WorkspaceEntryError(auth_text::kEntryFormat);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        throw WorkspaceEntryError(auth_text::kEntryFormat);
    if (scheme == QLatin1String("http") && !mayUsePlainHttp(host))
        throw WorkspaceEntryError(auth_text::kEntryHttps);

    QString origin = scheme + QStringLiteral("://") + (ipv6Loopback ? u'[' + host + u']' : host);
    const int port = url.port();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (port != -1 && port != defaultPort)
        origin += u':' + QString::number(port);
    return WorkspaceEntry{origin, inviteOf(url)};
}

QString workspaceTileHost(const QString &address)
{
    const QString trimmed = address.trimmed();
    QString withScheme = trimmed;
    if (!withScheme.contains(QLatin1String("://")))
        withScheme.prepend(QStringLiteral("https://"));
    const QUrl url(withScheme, QUrl::TolerantMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return trimmed;
}

QString usernameProblem(const QString &text, bool joining)
{
    const QString name = text.trimmed();
    if (name.size() < 3)
        return auth_text::kUsernameShort;
    if (joining && !usernamePattern().match(name).hasMatch())
        return auth_text::kUsernameFormat;
    return {};
}

QString passwordProblem(const QString &text, bool joining, int minimum)
{
    if (text.isEmpty())
        return auth_text::kPasswordEmpty;
    if (joining && text.toUcs4().size() < minimum)
        return auth_text::passwordShort(minimum);
    if (text.toUtf8().size() > 72)
        return auth_text::kPasswordLong;
    return {};
}

QString confirmationProblem(const QString &confirmation, const QString &password)
{
    return confirmation == password ? QString() : auth_text::kPasswordMismatch;
}

QString inviteCodeProblem(const QString &text)
{
    return text.trimmed().isEmpty() ? auth_text::kInviteEmpty : QString();
}

QString secondStepCodeProblem(const QString &text, bool recovery)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return auth_text::kCodeEmpty;
    if (!recovery && !sixDigits().match(code).hasMatch())
        return auth_text::kCodeSixDigits;
    return {};
}

void applyAuthConfig(const json::Object &config, AuthConfig &into)
{
    const json::Value *mode = json::find(config, "registration_mode");
    into.inviteOnly = mode && mode->is_string() && mode->get_string() == "invite";
    // Missing, null or too large for its integer gives 12; a fraction is cut to a whole number;
    // anything else throws.
    into.passwordMinimum = int(json::numberAsInt(config, "password_min_length", AuthConfig::kDefaultPasswordMinimum,
                                                 std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace ruvo
