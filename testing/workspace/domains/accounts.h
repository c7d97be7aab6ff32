#pragma once
// Accounts and sessions: passwords, bearer sessions, the sign-in steps, joining, and the
// authenticator with its recovery codes. It is the router's access gate. Tokens and codes are
// kept only as hashes, apart from the last recovery codes issued, which tests read back.

#include "workspace/core/api_router.h"
#include "workspace/core/state.h"
#include "workspace/domains/people.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct SessionRec {
    QString id;
    QByteArray tokenHash;
    QString userId;
    QString deviceName;
    qint64 createdUs = 0;
    qint64 lastSeenUs = 0;
    qint64 expiresUs = 0;
    std::optional<qint64> recoverySignInUs;
};

struct ChallengeRec {
    QString userId;
    QString deviceName;
    qint64 expiresUs = 0;
    int failures = 0;
};

struct Credentials {
    QByteArray salt;
    QByteArray passwordHash;
    QByteArray mfaSecret;
    qint64 lastTotpStep = -1;         // a code is accepted once
    QList<QByteArray> recoveryHashes; // unused codes
    QStringList recoveryIssued;       // the last set in clear, kept only as a test fixture
    QByteArray pendingSecret;         // an enrolment started but not confirmed
    qint64 pendingExpiresUs = 0;
};

class InvitesDomain;
class SettingsDomain;

class AccountsDomain : public Domain, public AccessGate {
    Q_OBJECT
public:
    explicit AccountsDomain(WorkspaceState &state);

    // ---- people with a password ----
    QString addUser(const UserSpec &spec); // throws ApiError on a bad or taken username
    bool checkPassword(const QString &userId, const QString &password) const;
    void setPassword(const QString &userId, const QString &password);

    // ---- authenticator (fixtures) ----
    // Turns the authenticator on with a new key, or the base32 key given, and ten recovery
    // codes; answers the base32 key.
    QString enableMfa(const QString &userId, const QString &base32Key = {});
    void disableMfa(const QString &userId);
    bool mfaEnabled(const QString &userId) const;
    // The code the user's authenticator shows now (stepOffset moves by 30 s steps).
    QString totpCode(const QString &userId, int stepOffset = 0) const;
    // The code of an enrolment that is started but not confirmed yet.
    QString pendingTotpCode(const QString &userId, int stepOffset = 0) const;
    // The recovery codes issued last, in clear (a test fixture); used ones included.
    QStringList recoveryCodes(const QString &userId) const;
    int recoveryCodesRemaining(const QString &userId) const;
    // A far-reaching action asks again for the password and a fresh authenticator code (each code
    // works once); throws ApiError(400) when either is wrong, 403 without an authenticator.
    void confirmIdentity(const QString &userId, const QString &password, const QString &code);

    // ---- sessions ----
    QString createSession(const QString &userId, const QString &deviceName = QStringLiteral("Test device"));
    // The session of a bearer token; nullopt when unknown, ended or expired.
    std::optional<SessionView> sessionForToken(const QString &token);
    void endSession(const QString &sessionId);
    void endSessions(const QString &userId, const QString &exceptSessionId = {});
    QList<SessionView> sessions(const QString &userId) const;

    // ---- the access gate ----
    SessionView admit(const QString &token, const QString &account) override;
    bool enrolmentPending(const QString &userId) const override;

    // ---- sign-in and account security (the answers of the API) ----
    json::Object login(const QString &username, const QString &password, bool supportsMfa, const QString &deviceName);
    json::Object completeMfaLogin(const QString &challenge, const QString &code);
    json::Object registerAccount(const QString &username, const QString &password, const QString &displayName,
                                 const QString &inviteCode, const QString &deviceName);
    // Each answers {"token", "user"} of the new session that replaces the caller's.
    json::Object changePassword(const QString &sessionId, const QString &current, const QString &next,
                                const std::optional<QString> &code);
    json::Object revokeOtherSessions(const QString &sessionId, const QString &password,
                                     const std::optional<QString> &code);
    json::Object securityStatus(const QString &sessionId) const;
    json::Array sessionList(const QString &sessionId) const;
    json::Object revokeSession(const QString &sessionId, const QString &targetSessionId);
    json::Object enrollMfa(const QString &sessionId, const QString &password, const std::optional<QString> &code);
    json::Object confirmMfa(const QString &sessionId, const QString &password, const QString &code);
    json::Object disableMfa(const QString &sessionId, const QString &password, const QString &code);
    json::Object regenerateRecoveryCodes(const QString &sessionId, const QString &password, const QString &code);

    void addRoutes(ApiRouter &router) override;

signals:
    // Sessions that ended (sign-out, rotation, revocation, suspension): their sockets close.
    void sessionsEnded(const QStringList &sessionIds);
    // Someone joined through registration (not a person a test or seed added).
    void memberJoined(const QString &userId);

private:
    Credentials &creds(const QString &userId);
    const Credentials &creds(const QString &userId) const;
    const SessionRec &sessionRec(const QString &sessionId) const; // throws ApiError(401)
    QString newSession(const QString &userId, const QString &deviceName, std::optional<qint64> recoverySignIn = {});
    json::Object sessionAnswer(const QString &token, const QString &userId) const;
    json::Object rotate(const QString &sessionId); // ends every session of the user, answers a new one
    void endSessionIds(const QStringList &ids);
    bool verifyTotp(Credentials &c, const QByteArray &secret, const QString &code);
    bool useRecoveryCode(Credentials &c, const QString &code);
    bool proveSecondFactor(Credentials &c, const QString &code); // authenticator or recovery code
    QStringList issueRecoveryCodes(Credentials &c);
    void requirePassword(const QString &userId, const QString &password) const; // throws 400
    void validateNewPassword(const QString &password) const;

    SettingsDomain &m_settings;
    PeopleDomain &m_people;
    InvitesDomain &m_invites;
    QHash<QString, Credentials> m_credentials; // by user id
    QHash<QString, SessionRec> m_sessions;
    QHash<QByteArray, QString> m_sessionByToken;
    QHash<QString, ChallengeRec> m_challenges;
};

} // namespace ruvo::testing
