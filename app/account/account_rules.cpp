/*
 * These functions turn form input, invite objects and a notification status map into sentences and
 * flags a page can show. A form check that finds nothing wrong answers an empty string, so callers
 * test for emptiness rather than for a separate result. An invite object goes through inviteViewOf
 * first, and the view then works out its status and usage line from its own fields, with the
 * current time passed in. NotificationSummary::of picks one headline and detail for the status,
 * and each of its lines words itself through NotificationLine::text. No state is kept between
 * calls.
 */
#include "account/account_rules.h"

#include <QUrl>

namespace ruvo {

// Each turn of the loop counts one code point, and a valid surrogate pair moves the index one unit
// further. A letter followed by an emoji outside the basic plane has size 3 and counts as 2. An
// unpaired surrogate counts as one.
qsizetype codePointCount(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bound is tested before text[i + 1] is read, so a high surrogate at the very end is
        // counted alone instead of reading past the text.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// Only a copy is trimmed for the test: a name of nothing but spaces fails, while spaces around a
// real name stay in the caller's text.
QString displayNameProblem(const QString &name)
{
    return name.trimmed().isEmpty() ? account_text::kEnterDisplayName : QString();
}

// Unlike the display name, this is not trimmed, because spaces can be part of a password.
QString currentPasswordProblem(const QString &current)
{
    return current.isEmpty() ? account_text::kEnterCurrentPassword : QString();
}

QString newPasswordProblem(const QString &password, const QString &current)
{
    // Twelve emoji of two UTF-16 units each pass here as 12, and six of them fail although size()
    // would say 12.
    if (codePointCount(password) < 12)
        return account_text::kPasswordShort;
    // The upper limit is in bytes, so it can be hit by far fewer than 72 characters: 19 emoji of
    // four bytes each make 76 and are refused.
    if (password.toUtf8().size() > 72)
        return account_text::kPasswordLong;
    if (password == current)
        return account_text::kPasswordSame;
    return {};
}

// The explicit empty test matters when both fields are empty: they are equal, yet the confirmation
// still fails.
QString confirmationMatchProblem(const QString &confirmation, const QString &password)
{
    return confirmation.isEmpty() || confirmation != password ? account_text::kPasswordsMatch : QString();
}

// ---- invites ----

InviteStatus InviteView::status(Timestamp now) const
{
    // The order decides which word wins when several apply: a revoked invite that has also expired
    // reads as revoked, and an expired one with no uses left reads as expired.
    if (revoked)
        return InviteStatus::revoked;
    // The comparison is strict, so an invite is not yet expired at the exact instant of its
    // expiry. Without an expiry this test is skipped.
    if (expiresAt && *expiresAt < now)
        return InviteStatus::expired;
    // With maxUses 1, the first use already makes it used up, since 1 < 1 is false.
    return uses < maxUses ? InviteStatus::active : InviteStatus::usedUp;
}

QString InviteView::usageLine() const
{
    QString line = QString::number(uses) + QStringLiteral(" of ") + QString::number(maxUses) + QStringLiteral(" used");
    if (expiresAt) {
        // The date is taken after converting to local time, so an expiry at 22:30 UTC on 2 July
        // shows as 3/7 in a zone two hours ahead.
        const QDate day = expiresAt->toLocal().date();
        line += QStringLiteral(" · expires %1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
    }
    return line;
}

std::optional<InviteView> inviteViewOf(const json::Object &invite)
{
    const json::Value *id = json::find(invite, "id");
    if (!id || !id->is_string())
        return std::nullopt;
    InviteView view;
    view.id = json::str(id->as_string());
    // Numbers of any form are taken as whole numbers; other values and numbers no integer holds
    // keep the defaults.
    const auto whole = [&invite](std::string_view key, qint64 fallback) {
        const json::Value *v = json::find(invite, key);
        return json::wholeNumber(v, json::Fractions::truncated).value_or(fallback);
    };
    view.uses = whole("uses", 0);
    view.maxUses = whole("max_uses", 1);
    // A value that is not text leaves expiresAt empty, and status() then treats the invite as one
    // that does not expire.
    if (const json::Value *at = json::find(invite, "expires_at"); at && at->is_string())
        view.expiresAt = parseIso8601(json::str(at->as_string()));
    const json::Value *revoked = json::find(invite, "revoked");
    // Only a real boolean true revokes; the text "true" or the number 1 leaves the invite
    // unrevoked.
    view.revoked = revoked && revoked->is_bool() && revoked->as_bool();
    return view;
}

QString inviteStatusWord(InviteStatus status)
{
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later. The empty text after the switch covers values outside the enum.
    switch (status) {
    case InviteStatus::active:
        return QStringLiteral("Active");
    case InviteStatus::usedUp:
        return QStringLiteral("Used up");
    case InviteStatus::expired:
        return QStringLiteral("Expired");
    case InviteStatus::revoked:
        return QStringLiteral("Revoked");
    }
    return {};
}

// All trailing slashes are removed before the path is added, so an origin ending in "//" does not
// produce extra ones. A code "a+b" becomes "a%2Bb"; the encoded form is plain ASCII, which makes
// fromLatin1 lossless.
QString inviteLink(const QString &origin, const QString &code)
{
    QString base = origin;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/?invite=") + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

QString workspaceHostOf(const QString &url)
{
    // Text without a scheme, such as a bare name, parses as a path with an empty host and
    // therefore comes back unchanged. For a full address the scheme, port and path are dropped.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    return parsed.host();
}

// ---- notification status ----

QString NotificationLine::text() const
{
    // The first test asks whether there is a value at all, the second reads the boolean itself.
    // Testing only the optional would word a stored false as whenTrue.
    const QString word = !value ? QStringLiteral("Not checked") : *value ? whenTrue : whenFalse;
    return label + QStringLiteral(": ") + word;
}

namespace {

// Keeps three states apart: true, false, and none for a missing key or a value of another type.
// The summary relies on none being different from false.
std::optional<bool> boolOf(const json::Object &o, std::string_view key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->value().is_bool())
        return std::nullopt;
    return it->value().as_bool();
}

} // namespace

// The branches run from the most general obstacle to the working state, and the first match wins,
// so moving one changes the message shown.
NotificationSummary NotificationSummary::of(const std::optional<json::Object> &status)
{
    NotificationSummary s;
    if (!status) {
        s.headline = notification_text::kCheckingHeadline;
        s.detail = QStringLiteral("Reading notification permissions and call settings.");
        return s;
    }
    const json::Object &map = *status;
    const bool windows = json::textOrEmpty(map, "platform") == QLatin1String("windows");
    const bool desktop = json::textOrEmpty(map, "platform") == QLatin1String("linux");
    // Comparing these optionals with a boolean treats none as neither: none != true holds, while
    // none == true and none == false do not.
    const std::optional<bool> supported = boolOf(map, "supported");
    const std::optional<bool> permission = boolOf(map, "permission_granted");
    const std::optional<bool> linked = boolOf(map, "account_linked");
    // This must precede the supported test: noHostStatus() sets supported to false together with
    // this reason, and would otherwise get the headline for missing system alerts.
    if (json::textOrEmpty(map, "reason") == QLatin1String("unavailable")) {
        s.headline = notification_text::kUnavailableHeadline;
        s.detail = QStringLiteral(
            "The device did not return its notification status. Try checking again. Keep Ruvo open for now.");
    } else if (supported != true) {
        s.headline = QStringLiteral("Keep Ruvo open for incoming calls");
        s.detail =
            QStringLiteral("System alerts are not available here. Incoming calls still appear while Ruvo is open.");
    } else if (windows && permission != true) {
        // An unknown permission lands here too, not just a refused one.
        s.headline = QStringLiteral("Allow Windows notifications");
        s.detail = QStringLiteral(
            "Open Windows Settings → System → Notifications → Ruvo and turn notifications on. Then choose Check again.");
    } else if (windows && linked == true) {
        s.headline = QStringLiteral("Windows alerts are enabled");
        s.detail = QStringLiteral(
            "Call and message alerts work while Ruvo is running and connected. Closing the window keeps Ruvo in the "
            "notification area. Choose Quit Ruvo there to stop it. Windows Do not disturb and sound settings still "
            "apply.");
    } else if (windows) {
        s.headline = QStringLiteral("Connect this PC for alerts");
        s.detail = QStringLiteral(
            "Choose Set up notifications while signed in to connect call and message alerts to this account.");
    } else if (desktop && linked == true) {
        // A Linux desktop has no permission of its own: a notification service that answers is
        // the permission. What closing does depends on whether a tray shows the icon.
        s.headline = QStringLiteral("Desktop alerts are enabled");
        s.detail =
            boolOf(map, "tray_available") == true
                ? QStringLiteral(
                    "Call and message alerts work while Ruvo is running and connected. Closing the window "
                    "keeps Ruvo in the tray. Choose Quit Ruvo there to stop it. Your desktop’s Do not disturb "
                    "and sound settings still apply.")
                : QStringLiteral("Call and message alerts work while Ruvo is running and connected. Closing the window "
                                 "quits Ruvo. Your desktop’s Do not disturb and sound settings still apply.");
    } else if (desktop) {
        s.headline = QStringLiteral("Connect this computer for alerts");
        s.detail = QStringLiteral(
            "Choose Set up notifications while signed in to connect call and message alerts to this account.");
    } else {
        // Another platform that reports itself supported: nothing to fix here.
        s.headline = QStringLiteral("Keep Ruvo open for incoming calls");
        s.detail =
            QStringLiteral("System alerts are not available here. Incoming calls still appear while Ruvo is open.");
    }
    // The lines depend on the platform alone, so they are filled even when the headline says the
    // status is unavailable. Entries with only a label and a value keep the default words
    // "Allowed" and "Blocked".
    if (windows) {
        s.lines = {
            {QStringLiteral("Notification permission"), permission},
            {QStringLiteral("Message alerts"), boolOf(map, "messages_enabled")},
            {QStringLiteral("Account on this PC"), linked, QStringLiteral("Connected"), QStringLiteral("Not linked")}};
    } else if (desktop) {
        s.lines = {
            {QStringLiteral("Notification service"), supported, QStringLiteral("Found"), QStringLiteral("Not found")},
            {QStringLiteral("Notification permission"), permission},
            {QStringLiteral("Account on this computer"), linked, QStringLiteral("Connected"),
             QStringLiteral("Not linked")},
            {QStringLiteral("Tray icon"), boolOf(map, "tray_available"), QStringLiteral("Shown"),
             QStringLiteral("Not available")}};
    }
    // An unknown value still offers the set-up, although the headline treats it like false. The
    // map that refresh() builds after a timeout has no "supported" key and so offers it; the one
    // from noHostStatus() does not.
    s.offerSetup = supported != false;
    s.offerSettings = windows;
    s.guidance = windows;
    return s;
}

} // namespace ruvo
