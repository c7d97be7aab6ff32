// RuvoApi calls of sign-in, the account, security, devices, notifications and administration.

#include "server/api.h"
#include "server/api_internal.h"

namespace ruvo {

using namespace api_detail;

namespace {

// "code (trimmed, when given)".
void putCode(json::Object &o, const std::optional<QString> &code)
{
    // An absent code leaves the key out of the body, while an empty one is still sent as "". A
    // code typed as " 123456 " goes out as "123456".
    if (code)
        put(o, "code", code->trimmed());
}

// Shared by confirmMfa and regenerateRecoveryCodes. A missing list throws ParseError instead of
// coming back empty, so a caller never takes a malformed answer for a set of no codes.
QStringList recoveryCodes(const json::Object &answer)
{
    const json::Value *codes = json::find(answer, "recovery_codes");
    if (!codes)
        throw json::ParseError("\"recovery_codes\" is missing");
    return json::stringList(*codes, "recovery_codes");
}

// Reads a switch from the "features" object of a config() answer. When that object is missing or
// is of another type the feature counts as off, so such an answer disables the feature without
// raising an error.
bool featureOn(const json::Object &config, std::string_view name)
{
    const json::Value *features = json::find(config, "features");
    if (!features || !features->is_object())
        return false;
    return json::flag(features->get_object(), name);
}

// The strict counterpart of featureOn: a missing key and a value of another type both throw
// ParseError naming the key. The object is returned by value, so it outlives the answer it was
// found in.
json::Object objectOf(const json::Object &answer, std::string_view key)
{
    const json::Value *value = json::find(answer, key);
    if (!value || !value->is_object())
        throw json::ParseError("\"" + std::string(key) + "\" is not an object");
    return value->get_object();
}

} // namespace

// ---- sign-in and configuration ----

QCoro::Task<json::Object> RuvoApi::config()
{
    // The false turns authentication off for this request, so the configuration can be asked for
    // before anyone has signed in.
    auto call = jsonCall(kGet, QStringLiteral("/api/config"), false);
    co_return co_await std::move(call);
}

QCoro::Task<bool> RuvoApi::inboxOffered()
{
    // A failed config() request passes through to the caller here, unlike in agentsEnabled, which
    // turns it into false.
    auto configTask = config();
    const json::Object answer = co_await std::move(configTask);
    co_return featureOn(answer, "inbox");
}

QCoro::Task<bool> RuvoApi::agentsEnabled()
{
    try {
        auto configTask = config();
        const json::Object answer = co_await std::move(configTask);
        co_return featureOn(answer, "agents");
    } catch (...) {
        // Every failure, whether of the transport or of parsing, reads as "not enabled". A caller
        // therefore cannot tell a disabled feature from an unreachable workspace.
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> RuvoApi::login(QString username, QString password)
{
    // The old session goes before the request is made. Clearing the account also empties the photo
    // cache and directory and raises the epoch if someone was signed in, so guards taken for that
    // session stop holding. A refused login leaves the client signed out, not back in the former
    // account.
    m_token.reset();
    setMe(std::nullopt);
    json::Object body;
    put(body, "username", username);
    put(body, "password", password);
    put(body, "supports_mfa", true);
    put(body, "device_name", kDeviceName);
    // This guard asks only whether the client still exists. The session condition of guard(this)
    // is not needed, because the answer is meant to replace the session.
    const Guard alive(this);
    auto call = jsonCall(kPost, QStringLiteral("/api/login"), false, std::move(body));
    const json::Object answer = co_await std::move(call);
    // A second step ends the call without a session: the token stays empty and the returned
    // challenge is what completeMfaLogin has to send back with the code.
    if (json::flag(answer, "mfa_required"))
        co_return json::requireString(answer, "challenge");
    if (alive)
        acceptSession(answer);
    co_return std::nullopt;
}

QCoro::Task<> RuvoApi::completeMfaLogin(QString challenge, QString code)
{
    // Nothing is cleared here, because login has already emptied the token and the account before
    // it hands out a challenge.
    json::Object body;
    put(body, "challenge", challenge);
    put(body, "code", code.trimmed());
    const Guard alive(this);
    auto call = jsonCall(kPost, QStringLiteral("/api/login/mfa"), false, std::move(body));
    const json::Object answer = co_await std::move(call);
    if (alive)
        acceptSession(answer);
}

QCoro::Task<> RuvoApi::registerAccount(QString username, QString password, QString displayName, QString inviteCode)
{
    json::Object body;
    put(body, "username", username);
    put(body, "password", password);
    put(body, "display_name", displayName);
    put(body, "device_name", kDeviceName);
    put(body, "supports_mfa", true);
    // Without an invite the key is left out altogether, so the server sees no "invite_code"
    // instead of an empty one.
    if (!inviteCode.isEmpty())
        put(body, "invite_code", inviteCode);
    const Guard alive(this);
    auto call = jsonCall(kPost, QStringLiteral("/api/register"), false, std::move(body));
    const json::Object answer = co_await std::move(call);
    if (alive)
        acceptSession(answer);
}

QCoro::Task<User> RuvoApi::restoreSession()
{
    // The answer speaks for the token it was asked with.
    const Guard sameToken = Guard(this).also([this, token = m_token] { return m_token == token; });
    auto call = jsonCall(kGet, QStringLiteral("/api/me"));
    const json::Object answer = co_await std::move(call);
    User user = User::fromJson(answer);
    // If the token changed during the wait, for example because logout() reset it, the user is
    // still returned to the caller but does not become the signed-in account.
    if (sameToken)
        setMe(user);
    co_return user;
}

QCoro::Task<> RuvoApi::logout()
{
    const Guard alive(this);
    std::exception_ptr error;
    try {
        auto call = jsonCall(kPost, QStringLiteral("/api/logout"));
        co_await std::move(call);
    } catch (...) {
        // The failure is kept, not thrown at once, so that the local sign-out below runs whether
        // or not the server could be reached.
        error = std::current_exception();
    }
    // The client may have been destroyed during the wait, so its members are touched only while
    // the guard holds. After a timeout the token and account are dropped just as after a success.
    if (alive) {
        m_token.reset();
        setMe(std::nullopt);
    }
    // Rethrown last: a caller that catches this is already signed out locally and learns only that
    // the request failed.
    if (error)
        std::rethrow_exception(error);
}

// ---- account and photo ----

QCoro::Task<User> RuvoApi::updateProfile(QString displayName)
{
    json::Object body;
    put(body, "display_name", displayName);
    // Never make another account's record the signed-in one.
    const Guard current = guard(this);
    auto call = jsonCall(kPatch, QStringLiteral("/api/me"), true, std::move(body));
    const json::Object answer = co_await std::move(call);
    User user = User::fromJson(answer);
    // After a switch of account during the wait the caller still gets the user, but the client's
    // own record stays as it is.
    if (current)
        setMe(user);
    co_return user;
}

QCoro::Task<User> RuvoApi::updateProfilePhoto(QByteArray bytes, QString contentType)
{
    // Checked before anything is sent. Sizes from 1 to 5,242,880 bytes (5 x 1024 x 1024) pass,
    // both ends included, and the type must match exactly, so "image/jpg" is refused. The refusal
    // is an ApiException with status 400, so callers can handle it like one from the server.
    if (bytes.size() < 1 || bytes.size() > kPhotoMaxBytes
        || (contentType != QLatin1String("image/jpeg") && contentType != QLatin1String("image/png")))
        throw ApiException(400, QStringLiteral("Choose a JPEG or PNG photo up to 5 MB."));
    const Guard current = guard(this);
    // The body is raw image bytes, not a JSON object, so this takes the photo path instead of
    // jsonCall. Its answer is bytes too and has to be parsed here.
    auto profilePhotoRequestTask = profilePhotoRequest("PUT", QStringLiteral("/api/me/avatar"), bytes, contentType);
    const QByteArray answer = co_await std::move(profilePhotoRequestTask);
    User user = User::fromJson(json::parseObject(answer));
    if (current)
        setMe(user);
    co_return user;
}

QCoro::Task<User> RuvoApi::removeProfilePhoto()
{
    const Guard current = guard(this);
    // With no bytes and no content type given, the defaults make this a request without a body.
    auto profilePhotoRequestTask = profilePhotoRequest("DELETE", QStringLiteral("/api/me/avatar"));
    const QByteArray answer = co_await std::move(profilePhotoRequestTask);
    User user = User::fromJson(json::parseObject(answer));
    // The record belongs to the same account, so setMe keeps the photo cache and the directory.
    if (current)
        setMe(user);
    co_return user;
}

// ---- security ----

QCoro::Task<> RuvoApi::changePassword(QString currentPassword, QString newPassword, std::optional<QString> code)
{
    json::Object body;
    put(body, "current_password", currentPassword);
    put(body, "new_password", newPassword);
    putCode(body, code);
    // This goes through rotateSession, not jsonCall, because the answer can replace the session
    // this client is using. Until it ends, rotatingSession() is true. The answer has nothing else
    // the caller needs.
    auto rotateSessionTask = rotateSession(QStringLiteral("/api/me/password"), std::move(body));
    co_await std::move(rotateSessionTask);
}

QCoro::Task<> RuvoApi::revokeSessions(QString password, std::optional<QString> code)
{
    json::Object body;
    put(body, "password", password);
    putCode(body, code);
    // Handled as a rotation like changePassword, so this client can carry on with a new session.
    auto rotateSessionTask = rotateSession(QStringLiteral("/api/me/revoke-sessions"), std::move(body));
    co_await std::move(rotateSessionTask);
}

QCoro::Task<json::Object> RuvoApi::securityStatus()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/me/security"));
    co_return co_await std::move(call);
}

QCoro::Task<QList<json::Object>> RuvoApi::sessions()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/me/sessions"));
    const json::Object answer = co_await std::move(call);
    co_return objectsUnder(answer, "sessions", true);
}

QCoro::Task<bool> RuvoApi::revokeDeviceSession(QString sessionId)
{
    const QString path = QStringLiteral("/api/me/sessions/") + segment(sessionId);
    auto call = jsonCall(kDelete, path);
    const json::Object answer = co_await std::move(call);
    // True only for a literal true. A missing key, null or a value of another type gives false and
    // no error.
    const json::Value *signedOut = json::find(answer, "signed_out");
    co_return signedOut && signedOut->is_bool() && signedOut->get_bool();
}

QCoro::Task<json::Object> RuvoApi::enrollMfa(QString password, std::optional<QString> code)
{
    json::Object body;
    put(body, "password", password);
    putCode(body, code);
    // Enrolling is a plain call and leaves the session alone; the rotation comes with confirmMfa.
    auto call = jsonCall(kPost, QStringLiteral("/api/me/mfa/enroll"), true, std::move(body));
    co_return co_await std::move(call);
}

QCoro::Task<QStringList> RuvoApi::confirmMfa(QString password, QString code)
{
    json::Object body;
    put(body, "password", password);
    put(body, "code", code.trimmed());
    auto rotateSessionTask = rotateSession(QStringLiteral("/api/me/mfa/confirm"), std::move(body));
    // The codes are read after rotateSession has finished, so a ParseError about them comes after
    // the rotation and does not undo it.
    const json::Object answer = co_await std::move(rotateSessionTask);
    co_return recoveryCodes(answer);
}

QCoro::Task<> RuvoApi::disableMfa(QString password, QString code)
{
    json::Object body;
    put(body, "password", password);
    // The code is mandatory here, so it is put directly; putCode serves the calls where it is
    // optional.
    put(body, "code", code.trimmed());
    auto rotateSessionTask = rotateSession(QStringLiteral("/api/me/mfa/disable"), std::move(body));
    co_await std::move(rotateSessionTask);
}

QCoro::Task<QStringList> RuvoApi::regenerateRecoveryCodes(QString password, QString code)
{
    json::Object body;
    put(body, "password", password);
    put(body, "code", code.trimmed());
    // A plain call, unlike confirmMfa: new codes do not go through a session rotation.
    auto call = jsonCall(kPost, QStringLiteral("/api/me/mfa/recovery-codes"), true, std::move(body));
    const json::Object answer = co_await std::move(call);
    co_return recoveryCodes(answer);
}

// ---- devices and notifications ----

QCoro::Task<json::Object> RuvoApi::registerDevice(QString installationId, QString pushToken, QString platform)
{
    json::Object body;
    put(body, "installation_id", installationId);
    // This "token" is the push token. The session token travels separately, in the Authorization
    // header.
    put(body, "token", pushToken);
    put(body, "platform", platform);
    auto call = jsonCall(kPost, QStringLiteral("/api/devices"), true, std::move(body));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::unregisterDevice(QString installationId)
{
    // A device is addressed by the installation id that registerDevice sent, so its push token is
    // not needed to remove it.
    const QString path = QStringLiteral("/api/devices/") + segment(installationId);
    auto call = jsonCall(kDelete, path);
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::notificationPreferences()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/notification-preferences"));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::updateNotificationPreferences(json::Object changes)
{
    // The changes go out as given; no key or value is checked here.
    auto call = jsonCall(kPatch, QStringLiteral("/api/notification-preferences"), true, std::move(changes));
    co_return co_await std::move(call);
}

// ---- workspace administration ----

QCoro::Task<QList<json::Object>> RuvoApi::adminMembers()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/admin/members"));
    // Not const, so that the std::move below can take effect.
    json::Object answer = co_await std::move(call);
    co_return objectsUnder(std::move(answer), "members");
}

QCoro::Task<json::Object> RuvoApi::setMemberSuspended(QString userId, bool suspended)
{
    const QString path = QStringLiteral("/api/admin/members/") + segment(userId);
    json::Object body;
    // Only this one switch is in the body; setMemberGuestLinks patches the same path with the
    // other.
    put(body, "suspended", suspended);
    auto call = jsonCall(kPatch, path, true, std::move(body));
    const json::Object answer = co_await std::move(call);
    // The updated record is nested under "member", and an answer without it throws ParseError.
    co_return objectOf(answer, "member");
}

QCoro::Task<json::Object> RuvoApi::setMemberGuestLinks(QString userId, bool guestLinks)
{
    const QString path = QStringLiteral("/api/admin/members/") + segment(userId);
    json::Object body;
    put(body, "guest_links", guestLinks);
    auto call = jsonCall(kPatch, path, true, std::move(body));
    const json::Object answer = co_await std::move(call);
    co_return objectOf(answer, "member");
}

QCoro::Task<QList<json::Object>> RuvoApi::invites()
{
    auto call = jsonCall(kGet, QStringLiteral("/api/admin/invites"));
    const json::Object answer = co_await std::move(call);
    co_return objectsUnder(answer, "invites");
}

QCoro::Task<json::Object> RuvoApi::createInvite(qint64 expiresHours, qint64 maxUses)
{
    json::Object body;
    // The casts name the exact integer type: qint64 is long long, while std::int64_t is long on
    // some platforms, which is a distinct type. No range is checked, so zero and negative numbers
    // are sent as they are.
    body["expires_hours"] = static_cast<std::int64_t>(expiresHours);
    body["max_uses"] = static_cast<std::int64_t>(maxUses);
    auto call = jsonCall(kPost, QStringLiteral("/api/admin/invites"), true, std::move(body));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::revokeInvite(QString inviteId)
{
    const QString path = QStringLiteral("/api/admin/invites/") + segment(inviteId);
    auto call = jsonCall(kDelete, path);
    co_return co_await std::move(call);
}

} // namespace ruvo
