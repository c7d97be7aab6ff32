#pragma once
// The JSON interface under /api: routing, the bearer-token check on every authenticated call,
// body parsing, and the mapping of workspace refusals to answers.

#include "base/json.h"
#include "workspace/http.h"
#include "workspace/workspace.h"

#include <functional>
#include <vector>

namespace ruvo::testing {

struct ApiCall {
    const HttpRequest &request;
    QStringList params;   // decoded path parameters, in order
    QString userId;       // the signed-in user; empty on open routes
    QString sessionId;
    json::Object body;    // the JSON body; empty when none was sent

    std::optional<QString> query(const QString &name) const { return queryItem(request.query, name); }
    // Body members with their types checked; a wrong type is a 400 naming the member.
    QString text(const char *key, bool required = true) const;
    std::optional<QString> optText(const char *key) const;
    bool flag(const char *key, bool fallback = false) const;
    std::optional<qint64> integer(const char *key) const;
};

class Api {
public:
    explicit Api(Workspace &workspace);

    HttpResponse handle(const HttpRequest &request);

    // Checks a bearer token and the account it must belong to; throws ApiError(401).
    SessionView authenticate(const QString &token, const QString &account);

private:
    enum Access {
        Open,          // no token
        SignedIn,      // a token; refused while the user must enrol an authenticator
        DuringEnrolment // a token; allowed while enrolment is required
    };
    using Handler = std::function<HttpResponse(ApiCall &)>;
    struct Route {
        QByteArray method;
        QStringList pattern; // segments; "{}" is a parameter
        Access access;
        Handler handler;
    };

    void add(const char *method, const QString &pattern, Access access, Handler handler);
    void addAccountRoutes();
    void addConversationRoutes();
    void addCallInboxRoutes();

    Workspace &m_ws;
    std::vector<Route> m_routes;
};

HttpResponse jsonResponse(const json::Value &value, int status = 200);
HttpResponse errorResponse(int status, const QString &message, const QString &code = {});

} // namespace ruvo::testing
