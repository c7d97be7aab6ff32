#pragma once
// The account pages' rules that need no widgets: the form checks of the profile and password
// forms, the invite link and an invite's status, and what the notification panel shows for a
// status map read from the host.

#include "base/json.h"
#include "base/time.h"

#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

namespace account_text {
inline const QString kEnterDisplayName = QStringLiteral("Enter a display name.");
inline const QString kEnterCurrentPassword = QStringLiteral("Enter your current password.");
inline const QString kPasswordShort = QStringLiteral("Use at least 12 characters.");
inline const QString kPasswordLong = QStringLiteral("Use a password of at most 72 UTF-8 bytes.");
inline const QString kPasswordSame = QStringLiteral("Choose a different password.");
inline const QString kPasswordsMatch = QStringLiteral("Passwords must match.");
inline const QString kChangeFailed =
    QStringLiteral("Could not complete this change. Check your connection and try again.");
} // namespace account_text

// Each answers the message of the first rule that fails, or an empty text. Lengths count Unicode
// code points and UTF-8 bytes, never UTF-16 units.
QString displayNameProblem(const QString &name);
QString currentPasswordProblem(const QString &current);
QString newPasswordProblem(const QString &password, const QString &current);
QString confirmationMatchProblem(const QString &confirmation, const QString &password);
qsizetype codePointCount(const QString &text);

// ---- invites ----

enum class InviteStatus { active, usedUp, expired, revoked };

struct InviteView {
    QString id;
    qint64 uses = 0;
    qint64 maxUses = 1;
    std::optional<Timestamp> expiresAt; // none when missing or unparsable
    bool revoked = false;

    InviteStatus status(Timestamp now) const;
    // "0 of 1 used", with " · expires 3/7/2026" (local day) when the expiry parsed.
    QString usageLine() const;
};

// Reads one element of the server's "invites" list; missing keys take their defaults. An element
// without a text "id" gives none.
std::optional<InviteView> inviteViewOf(const json::Object &invite);
QString inviteStatusWord(InviteStatus status);

// The workspace origin, the path "/" and the one query value "invite" carrying the code encoded as
// a URI component, so that "+", "&", "#" and "=" come back unchanged from the sign-in parser.
QString inviteLink(const QString &origin, const QString &code);

// The host of a workspace address, or the whole text when it does not read as an address.
QString workspaceHostOf(const QString &url);

// ---- notification status ----

struct NotificationLine {
    QString label;
    std::optional<bool> value; // none: "Not checked"
    QString whenTrue = QStringLiteral("Allowed");
    QString whenFalse = QStringLiteral("Blocked");
    QString text() const;
};

// What the notification panel shows for a status map (none: not read yet).
struct NotificationSummary {
    QString headline;
    QString detail;
    QList<NotificationLine> lines; // empty unless the status names Windows or Linux
    bool offerSetup = true;
    bool offerSettings = false;
    bool guidance = false;

    static NotificationSummary of(const std::optional<json::Object> &status);
};

namespace notification_text {
inline const QString kCheckingHeadline = QStringLiteral("Checking this device…");
inline const QString kUnavailableHeadline = QStringLiteral("Couldn’t check notification settings");
inline const QString kSetup = QStringLiteral("Set up notifications");
inline const QString kOpenSettings = QStringLiteral("Open Windows notification settings");
inline const QString kCheckAgain = QStringLiteral("Check again");
inline const QString kGuidance = QStringLiteral(
    "On Windows: Settings → System → Notifications → Ruvo. Turn banners and sound on. Test with Ruvo behind another "
    "window or closed to its tray icon. A teammate can send a message or call you.");
inline const QString kSetupFailed =
    QStringLiteral("Couldn’t finish notification setup. Check your connection and try again.");
inline const QString kSettingsNotOpened =
    QStringLiteral("Open your device or browser settings to manage Ruvo notifications.");
inline const QString kSettingsFailed =
    QStringLiteral("Couldn’t open settings. Open your device settings and find Ruvo under Notifications.");
inline const QString kRegistrationFailed =
    QStringLiteral("Couldn’t refresh notification registration. Check your connection and try again.");
} // namespace notification_text

} // namespace ruvo
