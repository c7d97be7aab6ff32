/*
 * Keeps each user's credentials and sessions, and checks passwords, authenticator codes and
 * recovery codes. People and their flags live in PeopleDomain; this class adds the secrets, keyed
 * by the same user id. A session is stored under its id, with a second map from the token's hash
 * to that id, and newSession and endSessionIds change both maps together. Requests come in through
 * admit, which relies on sessionForToken for expiry and suspension. When sessions end, one signal
 * carries their ids.
 */
#include "workspace/domains/accounts.h"

#include "base/url_encoding.h"
#include "workspace/core/totp.h"
#include "workspace/domains/invites.h"
#include "workspace/domains/settings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

namespace ruvo::testing {

namespace {

// 30 days in microseconds. The LL suffix keeps the product in 64 bits, as it would overflow an
// int.
constexpr qint64 kSessionLife = 30LL * 24 * 3600 * 1'000'000;
constexpr int kRecoveryCodeCount = 10;

QByteArray tokenHash(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QByteArray passwordHash(const QString &password, const QByteArray &salt)
{
    // Few rounds: this is a test peer, and seeds make many accounts.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 2000, 32);
}

// Lets people type a recovery code in their own way: "AB12C-3D4E5" and "ab12c 3d4e5" both become
// "ab12c3d4e5". Issuing and checking must both use it, or the hashes would not match.
QString normalizedRecovery(const QString &code)
{
    QString out;
    for (const QChar c : code) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// QString counts UTF-16 units, so an emoji outside the basic plane has size 2. A surrogate pair
// counts as one here, and a lone surrogate also counts as one.
int codePoints(const QString &text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace

AccountsDomain::AccountsDomain(WorkspaceState &state)
    : Domain(state), m_settings(state.get<SettingsDomain>()), m_people(state.get<PeopleDomain>()),
      m_invites(state.get<InvitesDomain>())
{
    // A suspension made in PeopleDomain ends the user's sessions at once, without PeopleDomain
    // having to know this class.
    connect(&m_people, &PeopleDomain::suspended, this, [this](const QString &userId) { endSessions(userId); });
}

// ---------------------------------------------------------------- credentials

Credentials &AccountsDomain::creds(const QString &userId)
{
    m_people.rec(userId);
    // Adds an empty record on first use, unlike the const version, which returns a shared empty
    // one and leaves the map alone.
    return m_credentials[userId];
}

const Credentials &AccountsDomain::creds(const QString &userId) const
{
    static const Credentials none;
    m_people.rec(userId);
    auto it = m_credentials.constFind(userId);
    return it == m_credentials.constEnd() ? none : *it;
}

QString AccountsDomain::addUser(const UserSpec &spec)
{
    const QString id = m_people.add(spec);
    if (!spec.password.isEmpty())
        setPassword(id, spec.password);
    return id;
}

bool AccountsDomain::checkPassword(const QString &userId, const QString &password) const
{
    const Credentials &c = creds(userId);
    // An account without a stored hash, such as one added with no password, matches no password,
    // not even an empty one.
    return !c.passwordHash.isEmpty() && passwordHash(password, c.salt) == c.passwordHash;
}

void AccountsDomain::setPassword(const QString &userId, const QString &password)
{
    Credentials &c = creds(userId);
    // The new salt must be in place before the hash is made from it.
    c.salt = secureRandomHex(16).toLatin1();
    c.passwordHash = passwordHash(password, c.salt);
}

void AccountsDomain::requirePassword(const QString &userId, const QString &password) const
{
    if (!checkPassword(userId, password))
        throw ApiError(400, QStringLiteral("Your current password is incorrect."));
}

void AccountsDomain::validateNewPassword(const QString &password) const
{
    const int min = m_settings.passwordMinLength();
    // The minimum counts characters and the maximum counts UTF-8 bytes. Twenty emoji of four bytes
    // each are 20 characters but 80 bytes, and so are too long.
    if (codePoints(password) < min)
        throw ApiError(400, QStringLiteral("Use at least %1 characters.").arg(min));
    if (password.toUtf8().size() > 72)
        throw ApiError(400, QStringLiteral("Use a shorter password (maximum 72 bytes)."));
}

// ---------------------------------------------------------------- authenticator

bool AccountsDomain::verifyTotp(Credentials &c, const QByteArray &secret, const QString &code)
{
    const QString trimmed = code.trimmed();
    if (secret.isEmpty() || !totp::isSixDigits(trimmed))
        return false;
    const qint64 step = totp::stepAt(m_state.now());
    // Accepts the current step and one on either side, for clocks that differ a little. Accepting
    // a step also closes the earlier ones: if step 100 was used last, only 101 can still pass
    // while the clock is at 100.
    for (qint64 s = step - 1; s <= step + 1; ++s) {
        if (s <= c.lastTotpStep)
            continue; // each code works once
        if (totp::code(secret, s) == trimmed) {
            c.lastTotpStep = s;
            return true;
        }
    }
    return false;
}

bool AccountsDomain::useRecoveryCode(Credentials &c, const QString &code)
{
    const QString normal = normalizedRecovery(code);
    if (normal.isEmpty())
        return false;
    const QByteArray h = QCryptographicHash::hash(normal.toUtf8(), QCryptographicHash::Sha256);
    // Removing the hash is what makes a code work once, and removeOne tells whether it was there.
    return c.recoveryHashes.removeOne(h);
}

void AccountsDomain::confirmIdentity(const QString &userId, const QString &password, const QString &code)
{
    if (!mfaEnabled(userId))
        throw ApiError(403, QStringLiteral("Turn on your authenticator first."));
    // The password comes first, so a wrong one does not use up the authenticator code. Recovery
    // codes are not accepted here.
    if (!checkPassword(userId, password))
        throw ApiError(400, QStringLiteral("Your password is incorrect."));
    Credentials &c = creds(userId);
    if (!verifyTotp(c, c.mfaSecret, code))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator code."), QStringLiteral("mfa_invalid"));
}

bool AccountsDomain::proveSecondFactor(Credentials &c, const QString &code)
{
    // A recovery code is tried, and spent, only if the authenticator check fails.
    return verifyTotp(c, c.mfaSecret, code) || useRecoveryCode(c, code);
}

QStringList AccountsDomain::issueRecoveryCodes(Credentials &c)
{
    QStringList codes;
    // A new set replaces the old one, whose unused codes stop working.
    c.recoveryHashes.clear();
    for (int i = 0; i < kRecoveryCodeCount; ++i) {
        const QString raw = secureRandomHex(5);
        const QString code = raw.left(5) + QLatin1Char('-') + raw.mid(5);
        codes << code;
        c.recoveryHashes << QCryptographicHash::hash(normalizedRecovery(code).toUtf8(), QCryptographicHash::Sha256);
    }
    // The readable codes are kept beside the hashes and are not removed on use. recoveryCodes can
    // therefore list a used code, while recoveryCodesRemaining counts down.
    c.recoveryIssued = codes;
    return codes;
}

QString AccountsDomain::enableMfa(const QString &userId, const QString &base32Key)
{
    Credentials &c = creds(userId);
    const QByteArray secret = base32Key.isEmpty() ? totp::newSecret() : totp::fromBase32(base32Key);
    // Thrown before anything is stored, so a bad key leaves an earlier authenticator in place.
    if (secret.isEmpty())
        throw std::invalid_argument("not a base32 authenticator key");
    c.mfaSecret = secret;
    // The used-step mark belongs to the old secret. Without the reset, a new authenticator's first
    // code could be refused.
    c.lastTotpStep = -1;
    m_people.setMfaEnabled(userId, true);
    issueRecoveryCodes(c);
    return totp::toBase32(c.mfaSecret);
}

void AccountsDomain::disableMfa(const QString &userId)
{
    Credentials &c = creds(userId);
    m_people.setMfaEnabled(userId, false);
    c.mfaSecret.clear();
    c.recoveryHashes.clear();
    c.recoveryIssued.clear();
}

bool AccountsDomain::mfaEnabled(const QString &userId) const { return m_people.rec(userId).mfaEnabled; }

QString AccountsDomain::totpCode(const QString &userId, int stepOffset) const
{
    const Credentials &c = creds(userId);
    if (c.mfaSecret.isEmpty())
        return {};
    // Computes a code without marking its step as used. An offset of -1 or 1 gives a neighbouring
    // code that verifyTotp can still accept.
    return totp::code(c.mfaSecret, totp::stepAt(m_state.now()) + stepOffset);
}

QString AccountsDomain::pendingTotpCode(const QString &userId, int stepOffset) const
{
    const Credentials &c = creds(userId);
    if (c.pendingSecret.isEmpty())
        return {};
    return totp::code(c.pendingSecret, totp::stepAt(m_state.now()) + stepOffset);
}

QStringList AccountsDomain::recoveryCodes(const QString &userId) const { return creds(userId).recoveryIssued; }

int AccountsDomain::recoveryCodesRemaining(const QString &userId) const
{
    return int(creds(userId).recoveryHashes.size());
}

// ---------------------------------------------------------------- sessions

const SessionRec &AccountsDomain::sessionRec(const QString &sessionId) const
{
    auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd())
        throw ApiError(401, QStringLiteral("Your session has ended. Sign in again."));
    return *it;
}

QString AccountsDomain::newSession(const QString &userId, const QString &deviceName,
                                   std::optional<qint64> recoverySignIn)
{
    // The caller gets the only readable copy of the token; the record keeps its hash.
    const QString token = secureRandomHex(32);
    SessionRec s;
    s.id = secureRandomHex(8);
    s.tokenHash = tokenHash(token);
    s.userId = userId;
    s.deviceName = deviceName.trimmed().isEmpty() ? QStringLiteral("Unknown device") : deviceName.trimmed().left(80);
    s.createdUs = m_state.now();
    s.lastSeenUs = s.createdUs;
    s.expiresUs = s.createdUs + kSessionLife;
    s.recoverySignInUs = recoverySignIn;
    m_sessionByToken.insert(s.tokenHash, s.id);
    m_sessions.insert(s.id, s);
    return token;
}

json::Object AccountsDomain::sessionAnswer(const QString &token, const QString &userId) const
{
    json::Object o;
    o["token"] = json::value(token);
    o["user"] = m_people.user(userId);
    return o;
}

void AccountsDomain::endSessionIds(const QStringList &ids)
{
    QStringList ended;
    for (const QString &id : ids) {
        auto it = m_sessions.find(id);
        if (it == m_sessions.end())
            continue;
        m_sessionByToken.remove(it->tokenHash);
        m_sessions.erase(it);
        ended << id;
    }
    // Emitted once, after the records are gone, so a listener that looks up an ended session finds
    // nothing. Unknown ids are skipped and cause no signal.
    if (!ended.isEmpty())
        emit sessionsEnded(ended);
}

json::Object AccountsDomain::rotate(const QString &sessionId)
{
    // A copy, because the map is changed below and a reference could dangle.
    const SessionRec old = sessionRec(sessionId);
    QStringList ids;
    for (const auto &s : std::as_const(m_sessions)) {
        if (s.userId == old.userId)
            ids << s.id;
    }
    // The ids were collected before this session exists, so it survives. With sessions A and B,
    // rotating from A ends both and leaves just the new one.
    const QString token = newSession(old.userId, old.deviceName);
    endSessionIds(ids);
    return sessionAnswer(token, old.userId);
}

QString AccountsDomain::createSession(const QString &userId, const QString &deviceName)
{
    m_people.rec(userId);
    return newSession(userId, deviceName);
}

std::optional<SessionView> AccountsDomain::sessionForToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    auto it = m_sessionByToken.constFind(tokenHash(token));
    if (it == m_sessionByToken.constEnd())
        return std::nullopt;
    auto sit = m_sessions.find(*it);
    if (sit == m_sessions.end())
        return std::nullopt;
    // A session that has reached its expiry time counts as ended, and is removed when its token is
    // next used. Use updates lastSeenUs but does not extend the expiry.
    if (sit->expiresUs <= m_state.now()) {
        endSessionIds({sit->id});
        return std::nullopt;
    }
    const UserRec *u = m_people.find(sit->userId);
    if (!u || u->suspended)
        return std::nullopt;
    sit->lastSeenUs = m_state.now();
    return SessionView{sit->id, sit->userId, sit->deviceName};
}

void AccountsDomain::endSession(const QString &sessionId) { endSessionIds({sessionId}); }

void AccountsDomain::endSessions(const QString &userId, const QString &exceptSessionId)
{
    // The ids are collected first, since endSessionIds erases from the map being walked. An empty
    // exceptSessionId spares none.
    QStringList ids;
    for (const auto &s : std::as_const(m_sessions)) {
        if (s.userId == userId && s.id != exceptSessionId)
            ids << s.id;
    }
    endSessionIds(ids);
}

QList<SessionView> AccountsDomain::sessions(const QString &userId) const
{
    QList<SessionView> out;
    for (const auto &s : std::as_const(m_sessions)) {
        if (s.userId == userId)
            out.append({s.id, s.userId, s.deviceName});
    }
    return out;
}

SessionView AccountsDomain::admit(const QString &token, const QString &account)
{
    const auto session = sessionForToken(token);
    if (!session)
        throw ApiError(401, QStringLiteral("Your session has ended. Sign in again."));
    // The account a client names must be the one its token belongs to.
    if (!account.isEmpty() && account != session->userId)
        throw ApiError(401, QStringLiteral("This session belongs to another account. Sign in again."));
    return *session;
}

bool AccountsDomain::enrolmentPending(const QString &userId) const { return m_people.enrolmentPending(userId); }

} // namespace ruvo::testing
