/*
 * Takes a request from path to answer: it picks a route, admits the session through the gate,
 * parses the body and runs the handler. Routes are kept as lists of path segments and compared one
 * by one with those of the request. Handlers and gate refuse by throwing ApiError, which handle
 * turns into a JSON error. Routes that are not open need setGate to have been called, otherwise
 * they answer 401.
 */
#include "workspace/core/api_router.h"

namespace ruvo::testing {

namespace {

bool isParam(const QString &segment) { return segment == QLatin1String("{}"); }

// "Bearer " is seven characters and its case is ignored. A missing header, another scheme or a
// bare "Bearer" all give an empty token, which still goes to the gate to be judged.
QString bearerToken(const HttpRequest &request)
{
    const QByteArray auth = request.header("Authorization").trimmed();
    if (auth.size() > 7 && auth.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(auth.mid(7).trimmed());
    return {};
}

// No content type counts as JSON. The prefix test lets parameters through, as in
// "application/json; charset=utf-8".
bool isJsonType(const QByteArray &contentType)
{
    const QByteArray t = contentType.trimmed().toLower();
    return t.isEmpty() || t.startsWith("application/json");
}

} // namespace

HttpResponse jsonResponse(const json::Value &value, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = json::toBytes(value);
    return r;
}

// The "code" member is left out when empty, so a client can test for its presence.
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
    const auto *v = body.if_contains(key);
    if (!v || v->is_null()) {
        if (required)
            throw ApiError(400, QStringLiteral("The request needs \"%1\".").arg(QLatin1String(key)));
        return {};
    }
    const auto s = json::asString(*v);
    if (!s)
        throw ApiError(400, QStringLiteral("\"%1\" must be text.").arg(QLatin1String(key)));
    return *s;
}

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

// Only a real JSON boolean is accepted; 1 or "true" gives a 400.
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

// Either the full list comes back or a 400 is thrown; a wrong entry is never skipped.
QStringList ApiCall::textList(const char *key) const
{
    QStringList out;
    const auto *v = body.if_contains(key);
    if (!v || v->is_null())
        return out;
    if (!v->is_array())
        throw ApiError(400, QStringLiteral("\"%1\" must be a list of texts.").arg(QLatin1String(key)));
    for (const auto &e : v->as_array()) {
        const auto s = json::asString(e);
        if (!s)
            throw ApiError(400, QStringLiteral("\"%1\" must be a list of texts.").arg(QLatin1String(key)));
        out << *s;
    }
    return out;
}

// ---------------------------------------------------------------- ApiRouter

void ApiRouter::add(const char *method, const QString &pattern, Access access, Handler handler)
{
    // The leading slash yields an empty first segment: "/api/users" becomes "", "api", "users".
    // handle splits the request path the same way, so the two line up, and a trailing slash makes
    // one segment more and no match.
    Route route{QByteArray(method), pattern.split(u'/'), access, std::move(handler)};
    for (const Route &r : m_routes) {
        if (r.method == route.method && r.pattern == route.pattern)
            throw std::logic_error("route added twice: " + route.method.toStdString() + ' ' + pattern.toStdString());
    }
    m_routes.push_back(std::move(route));
}

bool ApiRouter::matches(const Route &route, const QStringList &segments, QStringList &params)
{
    // Lengths must agree before the loop indexes both lists.
    if (route.pattern.size() != segments.size())
        return false;
    params.clear();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (isParam(route.pattern[i])) {
            // Only parameters are decoded; literal segments are compared as they arrived. An empty
            // parameter is no match, so "/api/messages/" does not reach "/api/messages/{}". On
            // false, params may be half filled and must not be used.
            const QString value = decodePathSegment(segments[i]);
            if (value.isEmpty())
                return false;
            params << value;
        } else if (route.pattern[i] != segments[i]) {
            return false;
        }
    }
    return true;
}

// For the path a/b/c, "a/b/{}" beats "a/{}/c" because the second segment decides. Both patterns
// must have the same length. Two matching routes without such a difference would have equal
// patterns, which add refuses within one method.
bool ApiRouter::moreSpecific(const Route &a, const Route &b)
{
    // Both matched the same path: the first segment where one is literal and the other a
    // parameter decides.
    for (qsizetype i = 0; i < a.pattern.size(); ++i) {
        const bool pa = isParam(a.pattern[i]);
        const bool pb = isParam(b.pattern[i]);
        if (pa != pb)
            return !pa;
    }
    return false;
}

HttpResponse ApiRouter::handle(const HttpRequest &request) const
{
    try {
        const QStringList segments = request.path.split(u'/');
        const Route *best = nullptr;
        QStringList bestParams;
        bool pathKnown = false;
        for (const Route &route : m_routes) {
            QStringList params;
            if (!matches(route, segments, params))
                continue;
            // Noted before the method is compared, so a known path with the wrong method answers
            // 405 and an unknown path 404.
            pathKnown = true;
            if (route.method != request.method)
                continue;
            if (!best || moreSpecific(route, *best)) {
                best = &route;
                bestParams = params;
            }
        }
        if (!best) {
            if (pathKnown)
                return errorResponse(405, QStringLiteral("This action is not available here."));
            return errorResponse(404, QStringLiteral("Not found."));
        }

        // The call holds a reference to the request, so a handler must not keep it beyond its own
        // run.
        ApiCall call{request, bestParams, {}, {}, {}};
        // Admission comes before the body is read, so a caller without a session gets 401 even
        // when its JSON is broken. The enrolment check applies to SignedIn alone; DuringEnrolment
        // routes stay reachable so that the user can finish enrolling.
        if (best->access != Open) {
            if (!m_gate)
                throw ApiError(401, QStringLiteral("Your session has ended. Sign in again."));
            const SessionView session =
                m_gate->admit(bearerToken(request), QString::fromUtf8(request.header("X-Ruvo-Account")));
            call.userId = session.userId;
            call.sessionId = session.id;
            if (best->access == SignedIn && m_gate->enrolmentPending(session.userId))
                throw ApiError(403, QStringLiteral("Set up an authenticator app to use this workspace."),
                               QStringLiteral("mfa_enrollment_required"));
        }
        const QByteArray type = request.header("Content-Type");
        if (!request.body.trimmed().isEmpty() && isJsonType(type)) {
            // Caught here because the outer handler would report a malformed body as a 500 instead
            // of a 400.
            try {
                call.body = json::parseObject(request.body);
            } catch (const json::ParseError &) {
                throw ApiError(400, QStringLiteral("The request body is not a JSON object."));
            }
        } else if (!request.body.isEmpty() && !type.trimmed().toLower().startsWith("image/")
                   && !type.trimmed().toLower().startsWith("multipart/form-data")) {
            throw ApiError(415, QStringLiteral("Send the request body as application/json."));
        }
        return best->handler(call);
    } catch (const ApiError &e) {
        return errorResponse(e.status(), e.message(), e.code());
    } catch (const std::exception &) {
        return errorResponse(500, QStringLiteral("Something went wrong on the workspace server."));
    }
}

} // namespace ruvo::testing
