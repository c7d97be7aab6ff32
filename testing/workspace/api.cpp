/*
 * Turns HTTP requests into calls on the Workspace and its answers or errors into JSON. The
 * constructor fills a route table; handle() walks it in order, matches path and method, checks the
 * session as the route's access level asks, parses the body into an ApiCall and runs the handler.
 * Handlers read their fields through ApiCall's typed getters, which throw ApiError on bad input.
 * Whatever is thrown on the way is turned into an error response in handle(), so handlers need no
 * error paths of their own.
 */
#include "workspace/api.h"

namespace ruvo::testing {

namespace {

// 5,242,880 bytes; a photo of exactly this size is still accepted.
constexpr qsizetype kMaxPhotoBytes = 5 * 1024 * 1024;

// The scheme is matched in any case, so "bearer abc" gives "abc". Trimming first makes a bare
// "Bearer " six characters long, which fails the size test and gives an empty token, the same as
// no header.
QString bearerToken(const HttpRequest &request)
{
    const QByteArray auth = request.header("Authorization").trimmed();
    if (auth.size() > 7 && auth.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(auth.mid(7).trimmed());
    return {};
}

// A body without a content type counts as JSON. The prefix test lets parameters through, as in
// "application/json; charset=utf-8".
bool isJsonType(const QByteArray &contentType)
{
    const QByteArray t = contentType.trimmed().toLower();
    return t.isEmpty() || t.startsWith("application/json");
}

// Compares only the leading signature bytes with the declared type; the picture itself isn't
// decoded. The type must already be trimmed and in lower case, since it is compared exactly.
bool looksLikeImage(const QByteArray &bytes, const QByteArray &type)
{
    if (type == "image/png")
        return bytes.startsWith("\x89PNG\r\n\x1a\n");
    if (type == "image/jpeg")
        return bytes.startsWith("\xff\xd8\xff");
    return false;
}

} // namespace

HttpResponse jsonResponse(const json::Value &value, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = json::toBytes(value);
    return r;
}

// The "code" field is left out when empty, so a client can test for its presence; "error" is
// always there.
HttpResponse errorResponse(int status, const QString &message, const QString &code)
{
    json::Object o;
    o["error"] = json::value(message);
    if (!code.isEmpty())
        o["code"] = json::value(code);
    return jsonResponse(o, status);
}

// ---------------------------------------------------------------- ApiCall

QString ApiCall::text(const char *key, bool required) const
{
    // A missing key and an explicit null are treated alike here and in the other getters.
    const auto *v = body.if_contains(key);
    if (!v || v->is_null()) {
        if (required)
            throw ApiError(400, QStringLiteral("The request needs \"%1\".").arg(QLatin1String(key)));
        // The caller can't tell an absent field from an empty one; optText() keeps that
        // difference.
        return {};
    }
    const auto s = json::asString(*v);
    if (!s)
        throw ApiError(400, QStringLiteral("\"%1\" must be text.").arg(QLatin1String(key)));
    return *s;
}

// Gives nullopt for an absent field and an empty string for "", for handlers where the two may
// differ.
std::optional<QString> ApiCall::optText(const char *key) const
{
    const auto *v = body.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto s = json::asString(*v);
    if (!s)
        throw ApiError(400, QStringLiteral("\"%1\" must be text.").arg(QLatin1String(key)));
    return s;
}

// Strict about type: 1 or "true" is refused with 400 and isn't converted. The fallback covers only
// absent or null.
bool ApiCall::flag(const char *key, bool fallback) const
{
    const auto *v = body.if_contains(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_bool())
        throw ApiError(400, QStringLiteral("\"%1\" must be true or false.").arg(QLatin1String(key)));
    return v->as_bool();
}

std::optional<qint64> ApiCall::integer(const char *key) const
{
    const auto *v = body.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    const auto n = json::asInteger(*v);
    if (!n)
        throw ApiError(400, QStringLiteral("\"%1\" must be a whole number.").arg(QLatin1String(key)));
    return n;
}

// ---------------------------------------------------------------- Api

Api::Api(Workspace &workspace) : m_ws(workspace)
{
    // The handlers added here capture this, so the Api has to stay at its address, and the
    // Workspace has to outlive it.
    addAccountRoutes();
    addConversationRoutes();
    addCallInboxRoutes();
}

// "/api/me" is stored as "", "api", "me". Request paths are split the same way, so the empty first
// segments line up.
void Api::add(const char *method, const QString &pattern, Access access, Handler handler)
{
    m_routes.push_back(Route{QByteArray(method), pattern.split(u'/'), access, std::move(handler)});
}

// An empty account skips the ownership check, so clients that don't send the header are still
// served. Both failures are 401, which tells the client to sign in again.
SessionView Api::authenticate(const QString &token, const QString &account)
{
    const auto session = m_ws.sessionForToken(token);
    if (!session)
        throw ApiError(401, QStringLiteral("Your session has ended. Sign in again."));
    // The account a client names must be the one its token belongs to.
    if (!account.isEmpty() && account != session->userId)
        throw ApiError(401, QStringLiteral("This session belongs to another account. Sign in again."));
    return *session;
}

HttpResponse Api::handle(const HttpRequest &request)
{
    try {
        const QStringList segments = request.path.split(u'/');
        bool pathKnown = false;
        for (const Route &route : m_routes) {
            // A trailing slash counts as one more segment: "/api/me/" has four against three and
            // ends as 404.
            if (route.pattern.size() != segments.size())
                continue;
            QStringList params;
            bool match = true;
            for (qsizetype i = 0; i < segments.size() && match; ++i) {
                // A placeholder takes one decoded, non-empty segment, so "/api/devices/" doesn't
                // match "/api/devices/{}". Values are collected in pattern order, which is how
                // handlers index params. Fixed segments are compared undecoded.
                if (route.pattern[i] == QLatin1String("{}")) {
                    const QString value = decodePathSegment(segments[i]);
                    match = !value.isEmpty();
                    params << value;
                } else {
                    match = route.pattern[i] == segments[i];
                }
            }
            if (!match)
                continue;
            // Remembered before the method is compared, so that a known path with a wrong method
            // ends as 405 and not 404.
            pathKnown = true;
            // The search goes on because the same path can appear again with another method, as
            // "/api/me" does for GET and PATCH.
            if (route.method != request.method)
                continue;

            ApiCall call{request, params, {}, {}, {}};
            // The session is settled before the body is parsed, so a caller without one gets 401
            // even if the JSON is broken.
            if (route.access != Open) {
                const SessionView session =
                    authenticate(bearerToken(request), QString::fromUtf8(request.header("X-Ruvo-Account")));
                call.userId = session.userId;
                call.sessionId = session.id;
                // DuringEnrolment routes skip this test; without that, a person who must set up an
                // authenticator couldn't reach the routes that do it. The flag is read on each
                // request, not kept with the route or the call.
                if (route.access == SignedIn) {
                    const json::Object me = m_ws.user(session.userId);
                    if (me.at("mfa_enrollment_required").as_bool())
                        throw ApiError(403, QStringLiteral("Set up an authenticator app to use this workspace."),
                                       QStringLiteral("mfa_enrollment_required"));
                }
            }
            const QByteArray type = request.header("Content-Type");
            // With no body, call.body stays empty and a handler's first required text() answers
            // 400 with the missing name.
            if (!request.body.trimmed().isEmpty() && isJsonType(type)) {
                try {
                    call.body = json::parseObject(request.body);
                } catch (const json::ParseError &) {
                    throw ApiError(400, QStringLiteral("The request body is not a JSON object."));
                }
            } else if (!request.body.isEmpty() && !type.trimmed().toLower().startsWith("image/")) {
                // Image bodies pass unparsed for the avatar upload, which reads the raw bytes from
                // the request. Another type, such as text/plain, stops here.
                throw ApiError(415, QStringLiteral("Send the request body as application/json."));
            }
            return route.handler(call);
        }
        if (pathKnown)
            return errorResponse(405, QStringLiteral("This action is not available here."));
        return errorResponse(404, QStringLiteral("Not found."));
    } catch (const ApiError &e) {
        return errorResponse(e.status(), e.message(), e.code());
    } catch (const std::exception &) {
        // The exception's own text isn't passed on. This also catches a failed at() on a JSON
        // object, for example when a user record lacks an expected field.
        return errorResponse(500, QStringLiteral("Something went wrong on the workspace server."));
    }
}

// ---------------------------------------------------------------- sign-in and account

void Api::addAccountRoutes()
{
    add("GET", "/api/config", Open, [this](ApiCall &) { return jsonResponse(m_ws.config()); });

    // An absent device name reaches the workspace as an empty string. C++ doesn't fix the order in
    // which arguments are evaluated, so when several fields are missing, which one the error names
    // isn't settled.
    add("POST", "/api/login", Open, [this](ApiCall &c) {
        return jsonResponse(m_ws.login(c.text("username"), c.text("password"), c.flag("supports_mfa"),
                                       c.optText("device_name").value_or(QString())));
    });
    // Open because no session exists yet at this step: the challenge and code take the place of a
    // bearer token.
    add("POST", "/api/login/mfa", Open, [this](ApiCall &c) {
        return jsonResponse(m_ws.completeMfaLogin(c.text("challenge"), c.text("code")));
    });
    add("POST", "/api/register", Open, [this](ApiCall &c) {
        return jsonResponse(m_ws.registerAccount(c.text("username"), c.text("password"),
                                                 c.optText("display_name").value_or(QString()),
                                                 c.optText("invite_code").value_or(QString()),
                                                 c.optText("device_name").value_or(QString())));
    });
    // Ends only the session that made the call, and is reachable during enrolment so a person can
    // leave without finishing it.
    add("POST", "/api/logout", DuringEnrolment, [this](ApiCall &c) {
        m_ws.endSession(c.sessionId);
        json::Object o;
        o["ok"] = true;
        return jsonResponse(o);
    });

    add("GET", "/api/me", DuringEnrolment, [this](ApiCall &c) { return jsonResponse(m_ws.user(c.userId)); });
    // The user is read again after the change, so the reply shows what was stored and not what was
    // sent.
    add("PATCH", "/api/me", SignedIn, [this](ApiCall &c) {
        m_ws.updateProfile(c.userId, c.text("display_name"));
        return jsonResponse(m_ws.user(c.userId));
    });
    add("PUT", "/api/me/avatar", SignedIn, [this](ApiCall &c) {
        const QByteArray type = c.request.header("Content-Type").trimmed().toLower();
        const QByteArray &bytes = c.request.body;
        // The declared type must agree with the leading bytes: PNG data sent as image/jpeg is
        // refused.
        if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes || !looksLikeImage(bytes, type))
            throw ApiError(400, QStringLiteral("Choose a JPEG or PNG photo up to 5 MB."));
        m_ws.setAvatar(c.userId, bytes, type);
        return jsonResponse(m_ws.user(c.userId));
    });
    add("DELETE", "/api/me/avatar", SignedIn, [this](ApiCall &c) {
        m_ws.removeAvatar(c.userId);
        return jsonResponse(m_ws.user(c.userId));
    });
    add("GET", "/api/users/{}/avatar/{}", SignedIn, [this](ApiCall &c) {
        const auto photo = m_ws.avatar(c.params[0], c.params[1]);
        if (!photo)
            throw ApiError(404, QStringLiteral("No profile photo."));
        HttpResponse r;
        r.contentType = photo->second;
        r.body = photo->first;
        // 31,536,000 seconds is 365 days. A browser may reuse the photo that long without asking,
        // so a new photo is noticed only under a different URL; "private" keeps it out of shared
        // caches.
        r.headers.append({QByteArray("Cache-Control"), QByteArray("private, max-age=31536000, immutable")});
        return r;
    });

    // The code goes on as an optional, so the workspace can tell "none sent" from an empty one.
    // The session id is passed instead of the user id, so the workspace knows which session is
    // asking.
    add("POST", "/api/me/password", SignedIn, [this](ApiCall &c) {
        return jsonResponse(
            m_ws.changePassword(c.sessionId, c.text("current_password"), c.text("new_password"), c.optText("code")));
    });
    add("POST", "/api/me/revoke-sessions", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.revokeOtherSessions(c.sessionId, c.text("password"), c.optText("code")));
    });
    add("GET", "/api/me/security", DuringEnrolment,
        [this](ApiCall &c) { return jsonResponse(m_ws.securityStatus(c.sessionId)); });
    add("GET", "/api/me/sessions", SignedIn, [this](ApiCall &c) {
        json::Object o;
        o["sessions"] = m_ws.sessionList(c.sessionId);
        return jsonResponse(o);
    });
    add("DELETE", "/api/me/sessions/{}", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.revokeSession(c.sessionId, c.params[0])); });
    add("POST", "/api/me/mfa/enroll", DuringEnrolment, [this](ApiCall &c) {
        return jsonResponse(m_ws.enrollMfa(c.sessionId, c.text("password"), c.optText("code")));
    });
    // The code is required here, while the enroll step before it accepts a request without one.
    add("POST", "/api/me/mfa/confirm", DuringEnrolment, [this](ApiCall &c) {
        return jsonResponse(m_ws.confirmMfa(c.sessionId, c.text("password"), c.text("code")));
    });
    // Unlike the password routes, an absent code arrives here as an empty string.
    add("POST", "/api/me/mfa/disable", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.disableMfa(c.sessionId, c.text("password"), c.text("code", false)));
    });
    add("POST", "/api/me/mfa/recovery-codes", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.regenerateRecoveryCodes(c.sessionId, c.text("password"), c.text("code", false)));
    });

    // Only installation_id is required; token and platform become empty strings when left out.
    add("POST", "/api/devices", SignedIn, [this](ApiCall &c) {
        return jsonResponse(m_ws.registerDevice(c.userId, c.text("installation_id"), c.text("token", false),
                                                c.text("platform", false)));
    });
    add("DELETE", "/api/devices/{}", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.unregisterDevice(c.userId, c.params[0])); });
    add("GET", "/api/notification-preferences", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.notificationPreferences(c.userId)); });
    // Hands over the whole body, so the getters' type checks don't apply and the fields are judged
    // in the workspace.
    add("PATCH", "/api/notification-preferences", SignedIn,
        [this](ApiCall &c) { return jsonResponse(m_ws.updateNotificationPreferences(c.userId, c.body)); });

    // Copied into each admin handler, since this local is gone once the routes are set up. It must
    // run first in the handler: SignedIn alone lets every role in. The role is looked up at each
    // call, so a change counts from the next request.
    auto requireAdmin = [this](const ApiCall &c) {
        if (m_ws.user(c.userId).at("role").as_string() != "admin")
            throw ApiError(403, QStringLiteral("Only workspace admins can do that."));
    };
    add("GET", "/api/admin/invites", SignedIn, [this, requireAdmin](ApiCall &c) {
        requireAdmin(c);
        json::Object o;
        o["invites"] = m_ws.invites();
        return jsonResponse(o);
    });
    add("POST", "/api/admin/invites", SignedIn, [this, requireAdmin](ApiCall &c) {
        requireAdmin(c);
        const qint64 hours = c.integer("expires_hours").value_or(48);
        const qint64 uses = c.integer("max_uses").value_or(1);
        // Clamped while still 64-bit, because a plain cast to int could change the value:
        // 5,000,000,000 becomes 1,000,000 and -20 becomes -1. With neither field sent, the invite
        // gets 48 hours and one use.
        return jsonResponse(m_ws.createInvite(c.userId, int(qBound(qint64(-1), hours, qint64(1'000'000))),
                                              int(qBound(qint64(-1), uses, qint64(1'000'000)))));
    });
    add("DELETE", "/api/admin/invites/{}", SignedIn, [this, requireAdmin](ApiCall &c) {
        requireAdmin(c);
        m_ws.revokeInvite(c.params[0]);
        json::Object o;
        o["ok"] = true;
        // Echoes the id as decoded from the path, the same text that was given to revokeInvite().
        o["id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
