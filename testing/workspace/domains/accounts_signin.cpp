// The sign-in steps and account-security answers of the accounts domain, and its routes.

#include "workspace/domains/accounts.h"

#include "base/time.h"
#include "base/url_encoding.h"
#include "workspace/core/totp.h"
#include "workspace/core/wire.h"
#include "workspace/domains/invites.h"
#include "workspace/domains/settings.h"

namespace ruvo::testing {

namespace {
// Lifetimes are in microseconds on the state's clock. A challenge made at minute 0 works until
// just before minute 5, because the expiry checks count the exact expiry time as too late.
constexpr qint64 kChallengeLife = 5 * kUsPerMinute;
constexpr qint64 kEnrolmentLife = 10 * kUsPerMinute;
// How long a session that began with a recovery code may start a new enrolment without giving
// another code.
constexpr qint64 kRecoveryWindow = 5 * kUsPerMinute;
// The fifth wrong code removes the challenge, so guessing on needs the password again.
constexpr int kChallengeAttempts = 5;

json::Object ok()
{
    json::Object o;
    o["ok"] = true;
    return o;
}
} // namespace

// Checks the password first and the state of the account after it, so only someone who knows the
// password learns that the account is suspended or an agent. The answer is either a new session
// or, with an authenticator on, a challenge for completeMfaLogin.
json::Object AccountsDomain::login(const QString &username, const QString &password, bool supportsMfa,
                                   const QString &deviceName)
{
    const QString id = m_people.userIdOf(username.trimmed());
    // One answer for an unknown name and a wrong password, so names cannot be probed.
    if (id.isEmpty() || !checkPassword(id, password))
        throw ApiError(401, QStringLiteral("Incorrect username or password."));
    const UserRec &u = m_people.rec(id);
    if (u.suspended)
        throw ApiError(403, QStringLiteral("This account is suspended. Ask your workspace admin."));
    if (u.kind == QLatin1String("agent"))
        throw ApiError(403, QStringLiteral("Agents cannot sign in here."));
    if (u.mfaEnabled) {
        // A client that can't do the second step is refused before a challenge is stored.
        if (!supportsMfa)
            throw ApiError(403, QStringLiteral("This account needs an authenticator code. Update your app to sign in."),
                           QStringLiteral("mfa_required"));
        const QString challenge = secureRandomHex(24);
        // No session exists yet. The challenge carries the user and device name to the second
        // call, which sends only the challenge and a code.
        m_challenges.insert(challenge, ChallengeRec{id, deviceName, m_state.now() + kChallengeLife, 0});
        json::Object o;
        o["mfa_required"] = true;
        o["challenge"] = json::value(challenge);
        return o;
    }
    return sessionAnswer(newSession(id, deviceName), id);
}

// Turns a challenge from login into a session. Success uses the challenge up, while a wrong code
// leaves it in place until the attempts run out.
json::Object AccountsDomain::completeMfaLogin(const QString &challenge, const QString &code)
{
    auto it = m_challenges.find(challenge);
    // Expired challenges are dropped here, when someone tries to use them. An unknown one gets the
    // same answer, and so does one already used or removed after too many failures.
    if (it == m_challenges.end() || it->expiresUs <= m_state.now()) {
        if (it != m_challenges.end())
            m_challenges.erase(it);
        throw ApiError(401, QStringLiteral("This sign-in step expired. Go back and sign in again."),
                       QStringLiteral("mfa_challenge_expired"));
    }
    Credentials &c = creds(it->userId);
    bool recovery = false;
    bool ok = verifyTotp(c, c.mfaSecret, code);
    // Six digits are only ever tried as an authenticator code. Any other shape is tried as a
    // recovery code, and the flag remembers which kind let the user in.
    if (!ok && !totp::isSixDigits(code.trimmed())) {
        ok = useRecoveryCode(c, code);
        recovery = ok;
    }
    if (!ok) {
        // Failures 1 to 4 keep the challenge. The fifth still answers mfa_invalid but erases it,
        // so a sixth try gets mfa_challenge_expired.
        if (++it->failures >= kChallengeAttempts)
            m_challenges.erase(it);
        throw ApiError(401, QStringLiteral("That code didn’t work. Try a fresh code."), QStringLiteral("mfa_invalid"));
    }
    // Copied because erase invalidates the iterator, and the user and device name are still needed
    // below.
    const ChallengeRec done = *it;
    m_challenges.erase(it);
    // The sign-in time is stored on the session only for a recovery code. It opens the window that
    // enrollMfa and securityStatus test.
    const QString token =
        newSession(done.userId, done.deviceName, recovery ? std::optional<qint64>(m_state.now()) : std::nullopt);
    return sessionAnswer(token, done.userId);
}

// Runs the checks on name, password and display name before the invite is redeemed, so a form they
// refuse doesn't touch the invite. Keep that order when adding checks.
json::Object AccountsDomain::registerAccount(const QString &username, const QString &password,
                                             const QString &displayName, const QString &inviteCode,
                                             const QString &deviceName)
{
    const QString mode = m_settings.registrationMode();
    if (mode == QLatin1String("closed"))
        throw ApiError(403, QStringLiteral("This workspace is not taking new members."));
    const QString name = username.trimmed();
    m_people.checkNewUsername(name);
    validateNewPassword(password);
    // The length is taken after trimming and counts UTF-16 units: 80 pass, 81 are refused.
    if (displayName.trimmed().size() > 80)
        throw ApiError(400, QStringLiteral("Use a display name of at most 80 characters."));
    const QString code = inviteCode.trimmed();
    // In invite mode even an empty code goes to redeemInvite, which has to judge it. In the other
    // open modes a code is optional, but one that is given is still redeemed.
    if (mode == QLatin1String("invite") || !code.isEmpty())
        m_invites.redeemInvite(code);
    UserSpec spec;
    spec.username = name;
    spec.password = password;
    spec.displayName = displayName;
    const QString id = addUser(spec);
    // The user exists at this point but has no session yet, so a directly connected slot must not
    // expect one.
    emit memberJoined(id);
    return sessionAnswer(newSession(id, deviceName), id);
}

// Needs the current password and, with the authenticator on, a second factor. The caller's token
// ends as well, so the client must go on with the one in the answer.
json::Object AccountsDomain::changePassword(const QString &sessionId, const QString &current, const QString &next,
                                            const std::optional<QString> &code)
{
    const QString userId = sessionRec(sessionId).userId;
    requirePassword(userId, current);
    // A missing code fails just like a wrong one. Without an authenticator the code is ignored.
    if (mfaEnabled(userId) && !(code && proveSecondFactor(creds(userId), *code)))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."),
                       QStringLiteral("mfa_invalid"));
    validateNewPassword(next);
    setPassword(userId, next);
    return rotate(sessionId);
}

// Asks for the same proof as changePassword. The caller stays signed in only through the new token
// that rotate answers, since its old session ends with the others.
json::Object AccountsDomain::revokeOtherSessions(const QString &sessionId, const QString &password,
                                                 const std::optional<QString> &code)
{
    const QString userId = sessionRec(sessionId).userId;
    requirePassword(userId, password);
    if (mfaEnabled(userId) && !(code && proveSecondFactor(creds(userId), *code)))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."),
                       QStringLiteral("mfa_invalid"));
    return rotate(sessionId);
}

json::Object AccountsDomain::securityStatus(const QString &sessionId) const
{
    const SessionRec &s = sessionRec(sessionId);
    const bool enabled = mfaEnabled(s.userId);
    json::Object o;
    o["mfa_enabled"] = enabled;
    o["mfa_available"] = true;
    // Reports 0 while the authenticator is off, whatever the stored list holds.
    o["recovery_codes_remaining"] = enabled ? qint64(creds(s.userId).recoveryHashes.size()) : 0;
    // The recovery time belongs to this session, so the user's other sessions don't share the
    // window. For a sign-in at 12:00:00 this is true at 12:04:59 and false at 12:05:00.
    o["recovery_enrollment_available"] =
        enabled && s.recoverySignInUs && m_state.now() - *s.recoverySignInUs < kRecoveryWindow;
    o["mfa_required"] = m_settings.mfaRequired();
    return o;
}

json::Array AccountsDomain::sessionList(const QString &sessionId) const
{
    const SessionRec &me = sessionRec(sessionId);
    QList<SessionRec> mine;
    for (const auto &s : std::as_const(m_sessions)) {
        if (s.userId == me.userId)
            mine << s;
    }
    // Most recently seen first. QHash has no fixed order, so the id breaks ties and keeps the list
    // the same from call to call.
    std::sort(mine.begin(), mine.end(), [](const SessionRec &a, const SessionRec &b) {
        return a.lastSeenUs != b.lastSeenUs ? a.lastSeenUs > b.lastSeenUs : a.id < b.id;
    });
    json::Array out;
    for (const auto &s : mine) {
        json::Object o;
        o["id"] = json::value(s.id);
        o["device_name"] = json::value(s.deviceName);
        o["current"] = s.id == me.id;
        o["created_at"] = json::value(iso(s.createdUs));
        o["last_seen_at"] = json::value(iso(s.lastSeenUs));
        o["expires_at"] = json::value(iso(s.expiresUs));
        out.push_back(o);
    }
    return out;
}

json::Object AccountsDomain::revokeSession(const QString &sessionId, const QString &targetSessionId)
{
    // A copy, not a reference, because the record may be the very one ended below.
    const SessionRec me = sessionRec(sessionId);
    auto it = m_sessions.constFind(targetSessionId);
    // Another user's session gets the same 404 as an unknown id, so the answer doesn't reveal that
    // it exists.
    if (it == m_sessions.constEnd() || it->userId != me.userId)
        throw ApiError(404, QStringLiteral("That device is already signed out."));
    endSessionIds({targetSessionId});
    json::Object o;
    // True when the caller ended its own session, which tells the client that its token no longer
    // works.
    o["signed_out"] = targetSessionId == sessionId;
    return o;
}

// Starts an enrolment that confirmMfa completes. The active key isn't touched, so a current
// authenticator keeps working until the new one is confirmed.
json::Object AccountsDomain::enrollMfa(const QString &sessionId, const QString &password,
                                       const std::optional<QString> &code)
{
    const SessionRec &s = sessionRec(sessionId);
    const QString userId = s.userId;
    requirePassword(userId, password);
    Credentials &c = creds(userId);
    if (mfaEnabled(userId)) {
        const bool recoveryWindow = s.recoverySignInUs && m_state.now() - *s.recoverySignInUs < kRecoveryWindow;
        const QString given = code.value_or(QString()).trimmed();
        // Inside the recovery window an empty code is enough. A code that is given must prove
        // itself even then, so a wrong one fails instead of falling back on the window.
        const bool proven = (given.isEmpty() && recoveryWindow) || (!given.isEmpty() && proveSecondFactor(c, given));
        if (!proven)
            throw ApiError(400,
                           QStringLiteral("Enter a code from your current authenticator or an unused recovery code."),
                           QStringLiteral("mfa_invalid"));
    }
    // Replaces the key of an earlier unconfirmed enrolment, so only the newest setup can be
    // confirmed.
    c.pendingSecret = totp::newSecret();
    c.pendingExpiresUs = m_state.now() + kEnrolmentLife;
    const QString secret = totp::toBase32(c.pendingSecret);
    const QString name = m_settings.workspaceName();
    json::Object o;
    // One arg() call with all three values fills the markers in a single pass. Chained calls could
    // take percent-encoded text in a name, such as %20, for a place marker.
    o["otpauth_url"] =
        json::value(QStringLiteral("otpauth://totp/%1:%2?secret=%3&issuer=%1&algorithm=SHA1&digits=6&period=30")
                        .arg(encodeComponent(name), encodeComponent(m_people.rec(userId).username), secret));
    o["secret"] = json::value(secret);
    return o;
}

// Makes the pending key the active one once a code proves that the user's app holds it. Every
// earlier session ends, and the answer adds the recovery codes to the new token and user.
json::Object AccountsDomain::confirmMfa(const QString &sessionId, const QString &password, const QString &code)
{
    const QString userId = sessionRec(sessionId).userId;
    requirePassword(userId, password);
    Credentials &c = creds(userId);
    // An empty key means that no enrolment is open: none was started, or it was already confirmed
    // or cleared as expired.
    if (c.pendingSecret.isEmpty() || c.pendingExpiresUs <= m_state.now()) {
        c.pendingSecret.clear();
        throw ApiError(400, QStringLiteral("This setup expired. Cancel and start again."),
                       QStringLiteral("mfa_setup_expired"));
    }
    // A fresh key starts its own replay record.
    c.lastTotpStep = -1;
    if (!verifyTotp(c, c.pendingSecret, code))
        throw ApiError(400, QStringLiteral("That code didn’t work. Try a fresh code."), QStringLiteral("mfa_invalid"));
    // From here codes of the previous key stop working. The pending copy is cleared so the same
    // setup can't be confirmed twice.
    c.mfaSecret = c.pendingSecret;
    c.pendingSecret.clear();
    m_people.setMfaEnabled(userId, true);
    const QStringList codes = issueRecoveryCodes(c);
    json::Object o = rotate(sessionId);
    json::Array list;
    for (const QString &rc : codes)
        list.push_back(json::value(rc));
    o["recovery_codes"] = list;
    return o;
}

json::Object AccountsDomain::disableMfa(const QString &sessionId, const QString &password, const QString &code)
{
    const QString userId = sessionRec(sessionId).userId;
    requirePassword(userId, password);
    // The workspace rule and the on/off state are checked before the second factor, so a request
    // that must fail anyway doesn't use up a code.
    if (m_settings.mfaRequired())
        throw ApiError(403, QStringLiteral("Your workspace requires an authenticator."));
    if (!mfaEnabled(userId))
        throw ApiError(400, QStringLiteral("The authenticator is already off."));
    if (!proveSecondFactor(creds(userId), code))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."),
                       QStringLiteral("mfa_invalid"));
    // Calls the one-argument overload, which does the switching off without further proof.
    disableMfa(userId);
    return rotate(sessionId);
}

// Accepts an authenticator code only, unlike disableMfa and changePassword, which also take a
// recovery code. Sessions stay as they are, so the answer holds no new token.
json::Object AccountsDomain::regenerateRecoveryCodes(const QString &sessionId, const QString &password,
                                                     const QString &code)
{
    const QString userId = sessionRec(sessionId).userId;
    requirePassword(userId, password);
    if (!mfaEnabled(userId))
        throw ApiError(400, QStringLiteral("Turn on the authenticator first."));
    Credentials &c = creds(userId);
    if (!verifyTotp(c, c.mfaSecret, code))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator code."), QStringLiteral("mfa_invalid"));
    json::Array list;
    for (const QString &rc : issueRecoveryCodes(c))
        list.push_back(json::value(rc));
    return wrap("recovery_codes", list);
}

// ---------------------------------------------------------------- routes

void AccountsDomain::addRoutes(ApiRouter &r)
{
    // The router asks this domain to admit callers, through admit and enrolmentPending.
    r.setGate(this);
    using A = ApiRouter;

    r.add("POST", "/api/login", A::Open, [this](ApiCall &c) {
        return jsonResponse(login(c.text("username"), c.text("password"), c.flag("supports_mfa"),
                                  c.optText("device_name").value_or(QString())));
    });
    r.add("POST", "/api/login/mfa", A::Open,
          [this](ApiCall &c) { return jsonResponse(completeMfaLogin(c.text("challenge"), c.text("code"))); });
    r.add("POST", "/api/register", A::Open, [this](ApiCall &c) {
        return jsonResponse(registerAccount(
            c.text("username"), c.text("password"), c.optText("display_name").value_or(QString()),
            c.optText("invite_code").value_or(QString()), c.optText("device_name").value_or(QString())));
    });
    // The DuringEnrolment routes are sign-out, the security status and the two enrolment steps.
    // They are what a user who still has to set up an authenticator needs to finish or leave.
    r.add("POST", "/api/logout", A::DuringEnrolment, [this](ApiCall &c) {
        endSession(c.sessionId);
        return jsonResponse(ok());
    });

    r.add("POST", "/api/me/password", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(
            changePassword(c.sessionId, c.text("current_password"), c.text("new_password"), c.optText("code")));
    });
    r.add("POST", "/api/me/revoke-sessions", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(revokeOtherSessions(c.sessionId, c.text("password"), c.optText("code")));
    });
    r.add("GET", "/api/me/security", A::DuringEnrolment,
          [this](ApiCall &c) { return jsonResponse(securityStatus(c.sessionId)); });
    r.add("GET", "/api/me/sessions", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("sessions", sessionList(c.sessionId))); });
    // params[0] is the text that matched the {} in the path, here the id of the session to end.
    r.add("DELETE", "/api/me/sessions/{}", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(revokeSession(c.sessionId, c.params[0])); });
    r.add("POST", "/api/me/mfa/enroll", A::DuringEnrolment,
          [this](ApiCall &c) { return jsonResponse(enrollMfa(c.sessionId, c.text("password"), c.optText("code"))); });
    r.add("POST", "/api/me/mfa/confirm", A::DuringEnrolment,
          [this](ApiCall &c) { return jsonResponse(confirmMfa(c.sessionId, c.text("password"), c.text("code"))); });
    r.add("POST", "/api/me/mfa/disable", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(disableMfa(c.sessionId, c.text("password"), c.text("code", false)));
    });
    r.add("POST", "/api/me/mfa/recovery-codes", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(regenerateRecoveryCodes(c.sessionId, c.text("password"), c.text("code", false)));
    });
}

} // namespace ruvo::testing
