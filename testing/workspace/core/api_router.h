#pragma once
// The one router of the JSON interface under /api. Domains add their routes; the router matches
// the path, checks the bearer token through the access gate, parses the body and turns refusals
// into answers. A literal path segment wins over a parameter, whatever order routes came in.

#include "base/json.h"
#include "workspace/core/api_error.h"
#include "workspace/transport/http.h"

#include <functional>
#include <vector>

namespace ruvo::testing {

// A signed-in session as the server knows it; the token itself is never kept.
struct SessionView {
    QString id;
    QString userId;
    QString deviceName;
};

// Decides who a request comes from (the accounts domain is the one gate).
class AccessGate {
public:
    virtual ~AccessGate() = default;
    // Checks a bearer token and the account it must belong to; throws ApiError(401).
    virtual SessionView admit(const QString &token, const QString &account) = 0;
    // The user must enrol an authenticator before anything but the enrolment routes.
    virtual bool enrolmentPending(const QString &userId) const = 0;
};

struct ApiCall {
    const HttpRequest &request;
    QStringList params; // decoded path parameters, in order
    QString userId;     // the signed-in user; empty on open routes
    QString sessionId;
    json::Object body; // the JSON body; empty when none was sent

    std::optional<QString> query(const QString &name) const { return queryItem(request.query, name); }
    // Body members with their types checked; a wrong type is a 400 naming the member.
    QString text(const char *key, bool required = true) const;
    std::optional<QString> optText(const char *key) const;
    bool flag(const char *key, bool fallback = false) const;
    std::optional<qint64> integer(const char *key) const;
    QStringList textList(const char *key) const; // missing or null: empty
};

class ApiRouter {
public:
    enum Access {
        Open,           // no token
        SignedIn,       // a token; refused while the user must enrol an authenticator
        DuringEnrolment // a token; allowed while enrolment is required
    };
    using Handler = std::function<HttpResponse(ApiCall &)>;

    // Pattern segments are literal or "{}" for a parameter. The same method and pattern twice is
    // a mistake and throws std::logic_error.
    void add(const char *method, const QString &pattern, Access access, Handler handler);
    void setGate(AccessGate *gate) { m_gate = gate; }
    AccessGate *gate() const { return m_gate; }

    HttpResponse handle(const HttpRequest &request) const;

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Access access;
        Handler handler;
    };
    static bool matches(const Route &route, const QStringList &segments, QStringList &params);
    static bool moreSpecific(const Route &a, const Route &b);

    std::vector<Route> m_routes;
    AccessGate *m_gate = nullptr;
};

HttpResponse jsonResponse(const json::Value &value, int status = 200);
HttpResponse errorResponse(int status, const QString &message, const QString &code = {});

} // namespace ruvo::testing
