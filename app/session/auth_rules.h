#pragma once
// The rules of the sign-in and joining page that need no widgets: reading what the user typed as
// a workspace address or invite link, the field checks with their messages, and the workspace's
// public configuration as the page uses it.

#include "server/api.h"
#include "base/errors.h"
#include "base/json.h"

#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

struct WorkspaceEntry {
    QString origin;                    // scheme://host[:port], no path, no trailing slash
    std::optional<QString> inviteCode; // never empty
};

// What the user typed cannot be read as a workspace; the message is the text to show.
class WorkspaceEntryError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

namespace auth_text {
inline const QString kExampleHost = QStringLiteral("team.example.com");
inline const QString kEntryEmpty = QStringLiteral("Enter your workspace address or paste an invite link.");
inline const QString kEntryFormat =
    QStringLiteral("Enter a workspace address like team.example.com, or paste an invite link.");
inline const QString kEntryHttps =
    QStringLiteral("Use https:// for your workspace. Plain http works only for localhost.");
inline const QString kWorkspaceHelp = QStringLiteral("team.example.com or an invite link");
inline const QString kUsernameShort = QStringLiteral("Enter your username (at least 3 characters).");
inline const QString kUsernameFormat = QStringLiteral("Use 3–32 letters, numbers, dots, dashes or underscores.");
inline const QString kPasswordEmpty = QStringLiteral("Enter your password.");
inline const QString kPasswordLong = QStringLiteral("Use a shorter password (maximum 72 bytes).");
inline const QString kPasswordMismatch = QStringLiteral("The passwords do not match.");
inline const QString kInviteEmpty = QStringLiteral("Enter the code your admin shared.");
inline const QString kCodeEmpty = QStringLiteral("Enter your code.");
inline const QString kCodeSixDigits = QStringLiteral("Enter the 6-digit code.");
inline const QString kUnreachable = QStringLiteral("Couldn't reach that workspace. Check the address.");
inline const QString kSignInFailed = QStringLiteral("We could not complete sign-in. Please try again.");
// "Use at least {min} characters."
QString passwordShort(int minimum);
// "At least {min} characters. A passphrase works well."
QString passwordHelp(int minimum);
} // namespace auth_text

// Throws WorkspaceEntryError with the message to show. localhost and loopback addresses
// (127.0.0.0/8, [::1]) are this machine: without a scheme they get http, and only they may use it.
WorkspaceEntry parseWorkspaceEntry(const QString &text);

// The subtitle of the collapsed Workspace tile: the host of the address, else the trimmed text.
QString workspaceTileHost(const QString &address);

// The field checks. Each answers the message of the first rule that fails, or an empty text.
QString usernameProblem(const QString &text, bool joining);
QString passwordProblem(const QString &text, bool joining, int minimum);
QString confirmationProblem(const QString &confirmation, const QString &password);
QString inviteCodeProblem(const QString &text);
QString secondStepCodeProblem(const QString &text, bool recovery);

// What the page takes from the workspace's public configuration.
struct AuthConfig {
    static constexpr int kDefaultPasswordMinimum = 12;
    bool inviteOnly = true;
    int passwordMinimum = kDefaultPasswordMinimum;
};

// Takes "registration_mode" first, then "password_min_length" (12 when missing or null). A
// minimum that is not a number throws json::ParseError after invite-only was already taken.
void applyAuthConfig(const json::Object &config, AuthConfig &into);

} // namespace ruvo
