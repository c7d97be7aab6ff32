#include "workspace/workspace_data.h"

#include "base/time.h"
#include "base/url_encoding.h"
#include "workspace/totp.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRegularExpression>
#include <QTimeZone>

namespace ruvo::testing {

namespace {

constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kSessionLife = 30 * kDay;
constexpr qint64 kChallengeLife = 5 * kMinute;
constexpr qint64 kEnrolmentLife = 10 * kMinute;
constexpr qint64 kRecoveryWindow = 5 * kMinute;
constexpr int kChallengeAttempts = 5;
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

QString normalizedRecovery(const QString &code)
{
    QString out;
    for (const QChar c : code) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

bool validUsername(const QString &username)
{
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9_.-]{2,31}$"));
    return re.match(username).hasMatch();
}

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

QString iso(qint64 us)
{
    return Timestamp::fromUs(us, true).toIso8601();
}

std::optional<qint64> parseTime(const QString &text)
{
    const auto t = parseIso8601(text);
    if (!t)
        return std::nullopt;
    return t->us;
}

// ---------------------------------------------------------------- Data helpers

qint64 Workspace::Data::stamp()
{
    lastStampUs = qMax(now(), lastStampUs + 1);
    return lastStampUs;
}

UserRec &Workspace::Data::userRec(const QString &id)
{
    auto it = users.find(id);
    if (it == users.end())
        throw ApiError(404, QStringLiteral("User not found."));
    return *it;
}

const UserRec &Workspace::Data::userRec(const QString &id) const
{
    auto it = users.constFind(id);
    if (it == users.constEnd())
        throw ApiError(404, QStringLiteral("User not found."));
    return *it;
}

SessionRec &Workspace::Data::sessionRec(const QString &id)
{
    auto it = sessions.find(id);
    if (it == sessions.end())
        throw ApiError(401, QStringLiteral("Your session has ended. Sign in again."));
    return *it;
}

json::Object Workspace::Data::userJson(const UserRec &u) const
{
    json::Object o;
    o["id"] = json::value(u.id);
    o["username"] = json::value(u.username);
    o["display_name"] = json::value(u.displayName);
    o["role"] = json::value(u.role);
    o["avatar_revision"] = json::value(u.avatarRevision);
    const bool mustEnrol = u.mfaEnrollmentRequired || (mfaRequired && !u.mfaEnabled && u.kind == QLatin1String("human"));
    o["mfa_enrollment_required"] = mustEnrol && !u.mfaEnabled;
    o["kind"] = json::value(u.kind);
    o["external"] = u.external;
    o["company"] = json::value(u.company);
    o["removed"] = u.removed;
    return o;
}

QString Workspace::Data::newSession(const QString &userId, const QString &deviceName,
                                    std::optional<qint64> recoverySignIn)
{
    const QString token = secureRandomHex(32);
    SessionRec s;
    s.id = secureRandomHex(8);
    s.tokenHash = tokenHash(token);
    s.userId = userId;
    s.deviceName = deviceName.trimmed().isEmpty() ? QStringLiteral("Unknown device") : deviceName.trimmed().left(80);
    s.createdUs = now();
    s.lastSeenUs = s.createdUs;
    s.expiresUs = s.createdUs + kSessionLife;
    s.recoverySignInUs = recoverySignIn;
    sessionByToken.insert(s.tokenHash, s.id);
    sessions.insert(s.id, s);
    return token;
}

json::Object Workspace::Data::sessionAnswer(const QString &token, const QString &userId) const
{
    json::Object o;
    o["token"] = json::value(token);
    o["user"] = userJson(userRec(userId));
    return o;
}

void Workspace::Data::endSessionIds(const QStringList &ids)
{
    QStringList ended;
    for (const QString &id : ids) {
        auto it = sessions.find(id);
        if (it == sessions.end())
            continue;
        sessionByToken.remove(it->tokenHash);
        sessions.erase(it);
        ended << id;
    }
    if (!ended.isEmpty())
        emit q->sessionsEnded(ended);
}

json::Object Workspace::Data::rotate(const QString &sessionId)
{
    const SessionRec old = sessionRec(sessionId);
    QStringList ids;
    for (const auto &s : std::as_const(sessions)) {
        if (s.userId == old.userId)
            ids << s.id;
    }
    const QString token = newSession(old.userId, old.deviceName);
    endSessionIds(ids);
    return sessionAnswer(token, old.userId);
}

bool Workspace::Data::verifyTotp(UserRec &u, const QByteArray &secret, const QString &code)
{
    const QString trimmed = code.trimmed();
    if (secret.isEmpty() || !totp::isSixDigits(trimmed))
        return false;
    const qint64 step = totp::stepAt(now());
    for (qint64 s = step - 1; s <= step + 1; ++s) {
        if (s <= u.lastTotpStep)
            continue; // each code works once
        if (totp::code(secret, s) == trimmed) {
            u.lastTotpStep = s;
            return true;
        }
    }
    return false;
}

bool Workspace::Data::useRecoveryCode(UserRec &u, const QString &code)
{
    const QString normal = normalizedRecovery(code);
    if (normal.isEmpty())
        return false;
    const QByteArray h = QCryptographicHash::hash(normal.toUtf8(), QCryptographicHash::Sha256);
    return u.recoveryHashes.removeOne(h);
}

QStringList Workspace::Data::issueRecoveryCodes(UserRec &u)
{
    QStringList codes;
    u.recoveryHashes.clear();
    for (int i = 0; i < kRecoveryCodeCount; ++i) {
        const QString raw = secureRandomHex(5);
        const QString code = raw.left(5) + QLatin1Char('-') + raw.mid(5);
        codes << code;
        u.recoveryHashes << QCryptographicHash::hash(normalizedRecovery(code).toUtf8(), QCryptographicHash::Sha256);
    }
    u.recoveryIssued = codes;
    return codes;
}

void Workspace::Data::checkPassword(const UserRec &u, const QString &password) const
{
    if (u.passwordHash.isEmpty() || passwordHash(password, u.salt) != u.passwordHash)
        throw ApiError(400, QStringLiteral("Your current password is incorrect."));
}

void Workspace::Data::validateNewPassword(const QString &password) const
{
    if (codePoints(password) < passwordMinLength)
        throw ApiError(400, QStringLiteral("Use at least %1 characters.").arg(passwordMinLength));
    if (password.toUtf8().size() > 72)
        throw ApiError(400, QStringLiteral("Use a shorter password (maximum 72 bytes)."));
}

void Workspace::Data::toAccount(const QString &userId, const json::Object &frame)
{
    emit q->accountFrame(userId, json::toBytes(frame));
}

void Workspace::Data::toChannel(const QString &channelId, const json::Object &frame)
{
    emit q->channelFrame(channelId, json::toBytes(frame));
}

void Workspace::Data::toAll(const json::Object &frame)
{
    emit q->broadcastFrame(json::toBytes(frame));
}

void Workspace::Data::profileChanged(const UserRec &u)
{
    json::Object frame;
    frame["type"] = "profile_updated";
    frame["user"] = userJson(u);
    for (const QString &id : std::as_const(userOrder))
        toAccount(id, frame);
}

// ---------------------------------------------------------------- Workspace: basics

Workspace::Workspace(Clock &clock, QObject *parent) : QObject(parent), d(std::make_unique<Data>())
{
    d->q = this;
    d->clock = &clock;
}

Workspace::~Workspace() = default;

Clock &Workspace::clock() const
{
    return *d->clock;
}

qint64 Workspace::nowUs() const
{
    return d->now();
}

// ---------------------------------------------------------------- configuration

void Workspace::setWorkspaceName(const QString &name)
{
    d->name = name;
}

void Workspace::setFeature(const QString &name, bool on)
{
    for (auto &f : d->features) {
        if (f.first == name) {
            f.second = on;
            return;
        }
    }
    d->features.append({name, on});
}

bool Workspace::feature(const QString &name) const
{
    for (const auto &f : d->features) {
        if (f.first == name)
            return f.second;
    }
    return false;
}

void Workspace::setRegistrationMode(const QString &mode)
{
    d->registrationMode = mode;
}

QString Workspace::registrationMode() const
{
    return d->registrationMode;
}

void Workspace::setPasswordMinLength(int length)
{
    d->passwordMinLength = length;
}

int Workspace::passwordMinLength() const
{
    return d->passwordMinLength;
}

void Workspace::setMfaRequired(bool required)
{
    d->mfaRequired = required;
}

bool Workspace::mfaRequired() const
{
    return d->mfaRequired;
}

void Workspace::setCallsEnabled(bool enabled)
{
    d->callsEnabled = enabled;
}

void Workspace::setMediaUrl(const QString &url)
{
    d->mediaUrl = url;
}

void Workspace::setConfigValue(const QString &key, const json::Value &value)
{
    d->extraConfig[json::jstr(key)] = value;
}

json::Object Workspace::config() const
{
    json::Object o;
    o["name"] = json::value(d->name);
    o["registration_mode"] = json::value(d->registrationMode);
    o["password_min_length"] = d->passwordMinLength;
    o["mfa_required"] = d->mfaRequired;
    json::Object features;
    for (const auto &f : d->features)
        features[json::jstr(f.first)] = f.second;
    o["features"] = features;
    for (const auto &kv : d->extraConfig)
        o[kv.key()] = kv.value();
    return o;
}

// ---------------------------------------------------------------- people

QString Workspace::addUser(const UserSpec &spec)
{
    const QString username = spec.username.trimmed();
    if (!validUsername(username))
        throw ApiError(400, QStringLiteral("Use 3–32 letters, numbers, dots, dashes or underscores."));
    if (!userIdOf(username).isEmpty())
        throw ApiError(409, QStringLiteral("That username is taken."));
    UserRec u;
    u.id = d->newId(QStringLiteral("u"));
    u.username = username;
    u.displayName = spec.displayName.trimmed().isEmpty() ? username : spec.displayName.trimmed().left(80);
    u.role = spec.role;
    u.kind = spec.kind;
    u.external = spec.external;
    u.company = spec.company;
    if (!spec.password.isEmpty()) {
        u.salt = secureRandomHex(16).toLatin1();
        u.passwordHash = passwordHash(spec.password, u.salt);
    }
    d->users.insert(u.id, u);
    d->userOrder << u.id;
    return u.id;
}

QString Workspace::userIdOf(const QString &username) const
{
    for (const QString &id : std::as_const(d->userOrder)) {
        if (d->users[id].username.compare(username, Qt::CaseInsensitive) == 0)
            return id;
    }
    return {};
}

bool Workspace::hasUser(const QString &userId) const
{
    return d->users.contains(userId);
}

json::Object Workspace::user(const QString &userId) const
{
    return d->userJson(d->userRec(userId));
}

QStringList Workspace::userIds() const
{
    return d->userOrder;
}

void Workspace::setRole(const QString &userId, const QString &role)
{
    d->userRec(userId).role = role;
}

void Workspace::setSuspended(const QString &userId, bool suspended)
{
    d->userRec(userId).suspended = suspended;
    if (suspended)
        endSessions(userId);
}

void Workspace::setMfaEnrollmentRequired(const QString &userId, bool required)
{
    d->userRec(userId).mfaEnrollmentRequired = required;
}

bool Workspace::checkPassword(const QString &userId, const QString &password) const
{
    const UserRec &u = d->userRec(userId);
    return !u.passwordHash.isEmpty() && passwordHash(password, u.salt) == u.passwordHash;
}

void Workspace::setPassword(const QString &userId, const QString &password)
{
    UserRec &u = d->userRec(userId);
    u.salt = secureRandomHex(16).toLatin1();
    u.passwordHash = passwordHash(password, u.salt);
}

void Workspace::updateProfile(const QString &userId, const QString &displayName)
{
    UserRec &u = d->userRec(userId);
    const QString name = displayName.trimmed();
    if (name.size() > 80)
        throw ApiError(400, QStringLiteral("Use a display name of at most 80 characters."));
    u.displayName = name.isEmpty() ? u.username : name;
    d->profileChanged(u);
}

void Workspace::setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType)
{
    UserRec &u = d->userRec(userId);
    u.avatarBytes = bytes;
    u.avatarType = contentType;
    u.avatarRevision = secureRandomHex(8);
    d->profileChanged(u);
}

void Workspace::removeAvatar(const QString &userId)
{
    UserRec &u = d->userRec(userId);
    u.avatarBytes.clear();
    u.avatarType.clear();
    u.avatarRevision.clear();
    d->profileChanged(u);
}

std::optional<QPair<QByteArray, QByteArray>> Workspace::avatar(const QString &userId, const QString &revision) const
{
    auto it = d->users.constFind(userId);
    if (it == d->users.constEnd() || it->avatarRevision.isEmpty() || it->avatarRevision != revision)
        return std::nullopt;
    return QPair<QByteArray, QByteArray>(it->avatarBytes, it->avatarType);
}

// ---------------------------------------------------------------- authenticator

QString Workspace::enableMfa(const QString &userId)
{
    UserRec &u = d->userRec(userId);
    u.mfaSecret = totp::newSecret();
    u.mfaEnabled = true;
    u.mfaEnrollmentRequired = false;
    u.lastTotpStep = -1;
    d->issueRecoveryCodes(u);
    return totp::toBase32(u.mfaSecret);
}

void Workspace::disableMfa(const QString &userId)
{
    UserRec &u = d->userRec(userId);
    u.mfaEnabled = false;
    u.mfaSecret.clear();
    u.recoveryHashes.clear();
    u.recoveryIssued.clear();
}

bool Workspace::mfaEnabled(const QString &userId) const
{
    return d->userRec(userId).mfaEnabled;
}

QString Workspace::totpCode(const QString &userId, int stepOffset) const
{
    const UserRec &u = d->userRec(userId);
    if (u.mfaSecret.isEmpty())
        return {};
    return totp::code(u.mfaSecret, totp::stepAt(d->now()) + stepOffset);
}

QString Workspace::pendingTotpCode(const QString &userId, int stepOffset) const
{
    const UserRec &u = d->userRec(userId);
    if (u.pendingSecret.isEmpty())
        return {};
    return totp::code(u.pendingSecret, totp::stepAt(d->now()) + stepOffset);
}

QStringList Workspace::recoveryCodes(const QString &userId) const
{
    return d->userRec(userId).recoveryIssued;
}

int Workspace::recoveryCodesRemaining(const QString &userId) const
{
    return int(d->userRec(userId).recoveryHashes.size());
}

// ---------------------------------------------------------------- sessions

QString Workspace::createSession(const QString &userId, const QString &deviceName)
{
    d->userRec(userId);
    return d->newSession(userId, deviceName);
}

std::optional<SessionView> Workspace::sessionForToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    auto it = d->sessionByToken.constFind(tokenHash(token));
    if (it == d->sessionByToken.constEnd())
        return std::nullopt;
    auto sit = d->sessions.find(*it);
    if (sit == d->sessions.end())
        return std::nullopt;
    if (sit->expiresUs <= d->now()) {
        d->endSessionIds({sit->id});
        return std::nullopt;
    }
    auto uit = d->users.constFind(sit->userId);
    if (uit == d->users.constEnd() || uit->suspended)
        return std::nullopt;
    sit->lastSeenUs = d->now();
    return SessionView{sit->id, sit->userId, sit->deviceName};
}

void Workspace::endSession(const QString &sessionId)
{
    d->endSessionIds({sessionId});
}

void Workspace::endSessions(const QString &userId, const QString &exceptSessionId)
{
    QStringList ids;
    for (const auto &s : std::as_const(d->sessions)) {
        if (s.userId == userId && s.id != exceptSessionId)
            ids << s.id;
    }
    d->endSessionIds(ids);
}

QList<SessionView> Workspace::sessions(const QString &userId) const
{
    QList<SessionView> out;
    for (const auto &s : std::as_const(d->sessions)) {
        if (s.userId == userId)
            out.append({s.id, s.userId, s.deviceName});
    }
    return out;
}

// ---------------------------------------------------------------- sign-in flows

json::Object Workspace::login(const QString &username, const QString &password, bool supportsMfa,
                              const QString &deviceName)
{
    const QString id = userIdOf(username.trimmed());
    // One answer for an unknown name and a wrong password, so names cannot be probed.
    if (id.isEmpty() || !checkPassword(id, password))
        throw ApiError(401, QStringLiteral("Incorrect username or password."));
    const UserRec &u = d->userRec(id);
    if (u.suspended)
        throw ApiError(403, QStringLiteral("This account is suspended. Ask your workspace admin."));
    if (u.kind == QLatin1String("agent"))
        throw ApiError(403, QStringLiteral("Agents cannot sign in here."));
    if (u.mfaEnabled) {
        if (!supportsMfa)
            throw ApiError(403, QStringLiteral("This account needs an authenticator code. Update your app to sign in."),
                           QStringLiteral("mfa_required"));
        const QString challenge = secureRandomHex(24);
        d->challenges.insert(challenge, ChallengeRec{id, deviceName, d->now() + kChallengeLife, 0});
        json::Object o;
        o["mfa_required"] = true;
        o["challenge"] = json::value(challenge);
        return o;
    }
    return d->sessionAnswer(d->newSession(id, deviceName), id);
}

json::Object Workspace::completeMfaLogin(const QString &challenge, const QString &code)
{
    auto it = d->challenges.find(challenge);
    if (it == d->challenges.end() || it->expiresUs <= d->now()) {
        if (it != d->challenges.end())
            d->challenges.erase(it);
        throw ApiError(401, QStringLiteral("This sign-in step expired. Go back and sign in again."),
                       QStringLiteral("mfa_challenge_expired"));
    }
    UserRec &u = d->userRec(it->userId);
    bool recovery = false;
    bool ok = d->verifyTotp(u, u.mfaSecret, code);
    if (!ok && !totp::isSixDigits(code.trimmed())) {
        ok = d->useRecoveryCode(u, code);
        recovery = ok;
    }
    if (!ok) {
        if (++it->failures >= kChallengeAttempts)
            d->challenges.erase(it);
        throw ApiError(401, QStringLiteral("That code didn’t work. Try a fresh code."), QStringLiteral("mfa_invalid"));
    }
    const ChallengeRec c = *it;
    d->challenges.erase(it);
    const QString token = d->newSession(c.userId, c.deviceName, recovery ? std::optional<qint64>(d->now()) : std::nullopt);
    return d->sessionAnswer(token, c.userId);
}

json::Object Workspace::registerAccount(const QString &username, const QString &password, const QString &displayName,
                                        const QString &inviteCode, const QString &deviceName)
{
    if (d->registrationMode == QLatin1String("closed"))
        throw ApiError(403, QStringLiteral("This workspace is not taking new members."));
    const QString name = username.trimmed();
    if (!validUsername(name))
        throw ApiError(400, QStringLiteral("Use 3–32 letters, numbers, dots, dashes or underscores."));
    if (!userIdOf(name).isEmpty())
        throw ApiError(409, QStringLiteral("That username is taken."));
    d->validateNewPassword(password);
    if (displayName.trimmed().size() > 80)
        throw ApiError(400, QStringLiteral("Use a display name of at most 80 characters."));
    const QString code = inviteCode.trimmed();
    if (d->registrationMode == QLatin1String("invite") || !code.isEmpty())
        redeemInvite(code);
    UserSpec spec;
    spec.username = name;
    spec.password = password;
    spec.displayName = displayName;
    const QString id = addUser(spec);
    // Everyone joins the public channels.
    for (const QString &cid : std::as_const(d->channelOrder)) {
        ChannelRec &c = d->channels[cid];
        if (!c.isDm && !c.isPrivate)
            addMember(cid, id);
    }
    return d->sessionAnswer(d->newSession(id, deviceName), id);
}

json::Object Workspace::changePassword(const QString &sessionId, const QString &current, const QString &next,
                                       const std::optional<QString> &code)
{
    UserRec &u = d->userRec(d->sessionRec(sessionId).userId);
    d->checkPassword(u, current);
    if (u.mfaEnabled && !(code && (d->verifyTotp(u, u.mfaSecret, *code) || d->useRecoveryCode(u, *code))))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."), QStringLiteral("mfa_invalid"));
    d->validateNewPassword(next);
    u.salt = secureRandomHex(16).toLatin1();
    u.passwordHash = passwordHash(next, u.salt);
    return d->rotate(sessionId);
}

json::Object Workspace::revokeOtherSessions(const QString &sessionId, const QString &password,
                                            const std::optional<QString> &code)
{
    UserRec &u = d->userRec(d->sessionRec(sessionId).userId);
    d->checkPassword(u, password);
    if (u.mfaEnabled && !(code && (d->verifyTotp(u, u.mfaSecret, *code) || d->useRecoveryCode(u, *code))))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."), QStringLiteral("mfa_invalid"));
    return d->rotate(sessionId);
}

json::Object Workspace::securityStatus(const QString &sessionId) const
{
    const SessionRec &s = d->sessionRec(sessionId);
    const UserRec &u = d->userRec(s.userId);
    json::Object o;
    o["mfa_enabled"] = u.mfaEnabled;
    o["mfa_available"] = true;
    o["recovery_codes_remaining"] = u.mfaEnabled ? qint64(u.recoveryHashes.size()) : 0;
    o["recovery_enrollment_available"] =
        u.mfaEnabled && s.recoverySignInUs && d->now() - *s.recoverySignInUs < kRecoveryWindow;
    o["mfa_required"] = d->mfaRequired;
    return o;
}

json::Array Workspace::sessionList(const QString &sessionId) const
{
    const SessionRec &me = d->sessionRec(sessionId);
    QList<SessionRec> mine;
    for (const auto &s : std::as_const(d->sessions)) {
        if (s.userId == me.userId)
            mine << s;
    }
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

json::Object Workspace::revokeSession(const QString &sessionId, const QString &targetSessionId)
{
    const SessionRec me = d->sessionRec(sessionId);
    auto it = d->sessions.constFind(targetSessionId);
    if (it == d->sessions.constEnd() || it->userId != me.userId)
        throw ApiError(404, QStringLiteral("That device is already signed out."));
    d->endSessionIds({targetSessionId});
    json::Object o;
    o["signed_out"] = targetSessionId == sessionId;
    return o;
}

json::Object Workspace::enrollMfa(const QString &sessionId, const QString &password, const std::optional<QString> &code)
{
    const SessionRec &s = d->sessionRec(sessionId);
    UserRec &u = d->userRec(s.userId);
    d->checkPassword(u, password);
    if (u.mfaEnabled) {
        const bool recoveryWindow = s.recoverySignInUs && d->now() - *s.recoverySignInUs < kRecoveryWindow;
        const QString given = code.value_or(QString()).trimmed();
        const bool proven = (given.isEmpty() && recoveryWindow)
            || (!given.isEmpty() && (d->verifyTotp(u, u.mfaSecret, given) || d->useRecoveryCode(u, given)));
        if (!proven)
            throw ApiError(400, QStringLiteral("Enter a code from your current authenticator or an unused recovery code."),
                           QStringLiteral("mfa_invalid"));
    }
    u.pendingSecret = totp::newSecret();
    u.pendingExpiresUs = d->now() + kEnrolmentLife;
    const QString secret = totp::toBase32(u.pendingSecret);
    json::Object o;
    o["otpauth_url"] = json::value(QStringLiteral("otpauth://totp/%1:%2?secret=%3&issuer=%1&algorithm=SHA1&digits=6&period=30")
                                       .arg(encodeComponent(d->name), encodeComponent(u.username), secret));
    o["secret"] = json::value(secret);
    return o;
}

json::Object Workspace::confirmMfa(const QString &sessionId, const QString &password, const QString &code)
{
    UserRec &u = d->userRec(d->sessionRec(sessionId).userId);
    d->checkPassword(u, password);
    if (u.pendingSecret.isEmpty() || u.pendingExpiresUs <= d->now()) {
        u.pendingSecret.clear();
        throw ApiError(400, QStringLiteral("This setup expired. Cancel and start again."), QStringLiteral("mfa_setup_expired"));
    }
    // A fresh key starts its own replay record.
    u.lastTotpStep = -1;
    if (!d->verifyTotp(u, u.pendingSecret, code))
        throw ApiError(400, QStringLiteral("That code didn’t work. Try a fresh code."), QStringLiteral("mfa_invalid"));
    u.mfaSecret = u.pendingSecret;
    u.pendingSecret.clear();
    u.mfaEnabled = true;
    u.mfaEnrollmentRequired = false;
    const QStringList codes = d->issueRecoveryCodes(u);
    json::Object o = d->rotate(sessionId);
    json::Array list;
    for (const QString &c : codes)
        list.push_back(json::value(c));
    o["recovery_codes"] = list;
    return o;
}

json::Object Workspace::disableMfa(const QString &sessionId, const QString &password, const QString &code)
{
    UserRec &u = d->userRec(d->sessionRec(sessionId).userId);
    d->checkPassword(u, password);
    if (d->mfaRequired)
        throw ApiError(403, QStringLiteral("Your workspace requires an authenticator."));
    if (!u.mfaEnabled)
        throw ApiError(400, QStringLiteral("The authenticator is already off."));
    if (!d->verifyTotp(u, u.mfaSecret, code) && !d->useRecoveryCode(u, code))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator or recovery code."), QStringLiteral("mfa_invalid"));
    u.mfaEnabled = false;
    u.mfaSecret.clear();
    u.recoveryHashes.clear();
    u.recoveryIssued.clear();
    return d->rotate(sessionId);
}

json::Object Workspace::regenerateRecoveryCodes(const QString &sessionId, const QString &password, const QString &code)
{
    UserRec &u = d->userRec(d->sessionRec(sessionId).userId);
    d->checkPassword(u, password);
    if (!u.mfaEnabled)
        throw ApiError(400, QStringLiteral("Turn on the authenticator first."));
    if (!d->verifyTotp(u, u.mfaSecret, code))
        throw ApiError(400, QStringLiteral("Enter a valid authenticator code."), QStringLiteral("mfa_invalid"));
    json::Array list;
    for (const QString &c : d->issueRecoveryCodes(u))
        list.push_back(json::value(c));
    json::Object o;
    o["recovery_codes"] = list;
    return o;
}

// ---------------------------------------------------------------- presence

void Workspace::setOnline(const QString &userId, bool online)
{
    const bool before = isOnline(userId);
    if (online)
        d->forcedOnline.insert(userId);
    else
        d->forcedOnline.remove(userId);
    if (before != isOnline(userId)) {
        json::Object frame;
        frame["type"] = "presence";
        frame["user_id"] = json::value(userId);
        frame["online"] = isOnline(userId);
        d->toAll(frame);
    }
}

bool Workspace::isOnline(const QString &userId) const
{
    return d->forcedOnline.contains(userId) || d->connected.contains(userId);
}

QStringList Workspace::onlineUserIds() const
{
    QStringList out;
    for (const QString &id : std::as_const(d->userOrder)) {
        if (isOnline(id))
            out << id;
    }
    return out;
}

void Workspace::setConnected(const QString &userId, bool connected)
{
    const bool before = isOnline(userId);
    if (connected)
        d->connected.insert(userId);
    else
        d->connected.remove(userId);
    if (before != isOnline(userId)) {
        json::Object frame;
        frame["type"] = "presence";
        frame["user_id"] = json::value(userId);
        frame["online"] = isOnline(userId);
        d->toAll(frame);
    }
}

// ---------------------------------------------------------------- invites

QString Workspace::addInvite(const QString &code, int maxUses, std::optional<qint64> expiresUs, const QString &createdBy)
{
    InviteRec inv;
    inv.id = d->newId(QStringLiteral("i"));
    inv.code = code;
    inv.maxUses = qMax(1, maxUses);
    inv.expiresUs = expiresUs;
    inv.createdUs = d->now();
    inv.createdBy = createdBy;
    d->invites.insert(inv.id, inv);
    d->inviteOrder << inv.id;
    return inv.id;
}

json::Object Workspace::createInvite(const QString &adminId, int expiresHours, int maxUses)
{
    if (d->userRec(adminId).role != QLatin1String("admin"))
        throw ApiError(403, QStringLiteral("Only workspace admins can do that."));
    if (expiresHours < 1 || expiresHours > 24 * 365)
        throw ApiError(400, QStringLiteral("Choose an expiry between 1 hour and 1 year."));
    if (maxUses < 1 || maxUses > 1000)
        throw ApiError(400, QStringLiteral("Choose a use limit between 1 and 1000."));
    const QString code = secureRandomHex(6);
    const QString id = addInvite(code, maxUses, d->now() + qint64(expiresHours) * kHour, adminId);
    const InviteRec &inv = d->invites[id];
    json::Object o;
    o["id"] = json::value(inv.id);
    o["code"] = json::value(inv.code);
    o["uses"] = inv.uses;
    o["max_uses"] = inv.maxUses;
    o["expires_at"] = json::value(iso(*inv.expiresUs));
    o["revoked"] = false;
    o["created_at"] = json::value(iso(inv.createdUs));
    return o;
}

json::Array Workspace::invites() const
{
    json::Array out;
    for (const QString &id : std::as_const(d->inviteOrder)) {
        const InviteRec &inv = d->invites[id];
        json::Object o;
        o["id"] = json::value(inv.id);
        o["uses"] = inv.uses;
        o["max_uses"] = inv.maxUses;
        o["expires_at"] = inv.expiresUs ? json::value(iso(*inv.expiresUs)) : json::Value(nullptr);
        o["revoked"] = inv.revoked;
        o["created_at"] = json::value(iso(inv.createdUs));
        out.push_back(o);
    }
    return out;
}

void Workspace::revokeInvite(const QString &inviteId)
{
    auto it = d->invites.find(inviteId);
    if (it == d->invites.end())
        throw ApiError(404, QStringLiteral("Invitation not found."));
    it->revoked = true;
}

void Workspace::redeemInvite(const QString &code)
{
    if (code.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("Enter the code your admin shared."), QStringLiteral("invite_required"));
    for (auto &inv : d->invites) {
        if (inv.code != code.trimmed())
            continue;
        if (inv.revoked || (inv.expiresUs && *inv.expiresUs <= d->now()) || inv.uses >= inv.maxUses)
            break;
        ++inv.uses;
        return;
    }
    throw ApiError(403, QStringLiteral("This invitation is not valid. Ask your admin for a new one."),
                   QStringLiteral("invite_invalid"));
}

// ---------------------------------------------------------------- devices

json::Object Workspace::registerDevice(const QString &userId, const QString &installationId, const QString &pushToken,
                                       const QString &platform)
{
    if (installationId.trimmed().isEmpty() || installationId.size() > 128)
        throw ApiError(400, QStringLiteral("The installation id is missing."));
    DeviceRec dev;
    dev.userId = userId;
    dev.platform = platform;
    dev.pushTokenHash = QCryptographicHash::hash(pushToken.toUtf8(), QCryptographicHash::Sha256);
    dev.registeredUs = d->now();
    d->devices.insert(installationId, dev);
    json::Object o;
    o["ok"] = true;
    o["installation_id"] = json::value(installationId);
    o["platform"] = json::value(platform);
    return o;
}

json::Object Workspace::unregisterDevice(const QString &userId, const QString &installationId)
{
    auto it = d->devices.find(installationId);
    const bool removed = it != d->devices.end() && it->userId == userId;
    if (removed)
        d->devices.erase(it);
    json::Object o;
    o["ok"] = true;
    o["removed"] = removed;
    return o;
}

bool Workspace::hasDevice(const QString &installationId) const
{
    return d->devices.contains(installationId);
}

// ---------------------------------------------------------------- notification preferences

json::Object Workspace::Data::prefsJson(const UserRec &u) const
{
    json::Object o;
    o["enabled"] = u.quietEnabled;
    o["start_minute"] = u.quietStart;
    o["end_minute"] = u.quietEnd;
    o["timezone"] = json::value(u.quietZone);
    json::Array days;
    for (int day : u.quietDays)
        days.push_back(day);
    o["weekdays"] = days;
    o["paused_until"] = u.pausedUntilUs ? json::value(iso(*u.pausedUntilUs)) : json::Value(nullptr);

    // The next week of quiet periods in the schedule's zone, computed here so clients only compare.
    json::Array intervals;
    if (u.quietEnabled && u.quietStart != u.quietEnd) {
        const QTimeZone zone = u.quietZone == QLatin1String("UTC") ? QTimeZone::utc() : QTimeZone(u.quietZone.toUtf8());
        const QDate today = QDateTime::fromMSecsSinceEpoch(now() / 1000, zone).date();
        for (int offset = -1; offset <= 7; ++offset) {
            const QDate day = today.addDays(offset);
            if (!u.quietDays.contains(day.dayOfWeek()))
                continue;
            const QDateTime start(day, QTime(0, 0).addSecs(u.quietStart * 60), zone);
            const QDate endDay = u.quietEnd > u.quietStart ? day : day.addDays(1);
            const QDateTime end(endDay, QTime(0, 0).addSecs(u.quietEnd * 60), zone);
            const qint64 endUs = end.toMSecsSinceEpoch() * 1000;
            if (endUs <= now())
                continue;
            json::Object iv;
            iv["start"] = json::value(iso(start.toMSecsSinceEpoch() * 1000));
            iv["end"] = json::value(iso(endUs));
            intervals.push_back(iv);
        }
    }
    o["quiet_intervals"] = intervals;
    return o;
}

json::Object Workspace::notificationPreferences(const QString &userId) const
{
    return d->prefsJson(d->userRec(userId));
}

json::Object Workspace::updateNotificationPreferences(const QString &userId, const json::Object &changes)
{
    UserRec next = d->userRec(userId);
    auto bad = [](const char *key) {
        return ApiError(400, QStringLiteral("The value of \"%1\" is not valid.").arg(QLatin1String(key)));
    };
    if (const auto *v = changes.if_contains("enabled")) {
        if (!v->is_bool())
            throw bad("enabled");
        next.quietEnabled = v->as_bool();
    }
    for (const char *key : {"start_minute", "end_minute"}) {
        if (const auto *v = changes.if_contains(key)) {
            const auto n = json::asInteger(*v);
            if (!n || *n < 0 || *n > 1439)
                throw bad(key);
            (std::string_view(key) == "start_minute" ? next.quietStart : next.quietEnd) = int(*n);
        }
    }
    if (const auto *v = changes.if_contains("timezone")) {
        const auto zone = json::asString(*v);
        if (!zone || (*zone != QLatin1String("UTC") && !QTimeZone(zone->toUtf8()).isValid()))
            throw bad("timezone");
        next.quietZone = *zone;
    }
    if (const auto *v = changes.if_contains("weekdays")) {
        if (!v->is_array())
            throw bad("weekdays");
        QList<int> days;
        for (const auto &e : v->as_array()) {
            const auto n = json::asInteger(e);
            if (!n || *n < 1 || *n > 7)
                throw bad("weekdays");
            if (!days.contains(int(*n)))
                days << int(*n);
        }
        std::sort(days.begin(), days.end());
        next.quietDays = days;
    }
    if (const auto *v = changes.if_contains("paused_until")) {
        if (v->is_null()) {
            next.pausedUntilUs.reset();
        } else {
            const auto text = json::asString(*v);
            const auto at = text ? parseTime(*text) : std::nullopt;
            if (!at)
                throw bad("paused_until");
            next.pausedUntilUs = *at;
        }
    }
    d->users[userId] = next;
    json::Object answer = d->prefsJson(next);
    json::Object frame;
    frame["type"] = "notification_preferences";
    frame["preferences"] = answer;
    d->toAccount(userId, frame);
    return answer;
}

// ---------------------------------------------------------------- realtime

void Workspace::emitAccountEvent(const QString &userId, const json::Object &frame)
{
    d->toAccount(userId, frame);
}

void Workspace::emitChannelEvent(const QString &channelId, const json::Object &frame)
{
    d->toChannel(channelId, frame);
}

void Workspace::emitToAll(const json::Object &frame)
{
    d->toAll(frame);
}

std::optional<json::Object> Workspace::typingFrame(const QString &userId, const QString &channelId) const
{
    auto it = d->channels.constFind(channelId);
    if (it == d->channels.constEnd() || !d->canAccess(userId, *it))
        return std::nullopt;
    const UserRec &u = d->userRec(userId);
    json::Object frame;
    frame["type"] = "typing";
    frame["channel_id"] = json::value(channelId);
    frame["user_id"] = json::value(u.id);
    frame["username"] = json::value(u.username);
    return frame;
}

} // namespace ruvo::testing
