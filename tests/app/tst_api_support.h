#pragma once
// Shared by the RuvoApi tests: a signed-in client against the test workspace, and one line that
// describes how a call ended so tables can compare outcomes.

#include "api.h"
#include "server/workspace_server.h"
#include "support/run_sync.h"

#include <QString>
#include <QTest>

namespace ruvo::test {

// How a call ended: "ok", "api STATUS MESSAGE [code]", "parse", "tls", "argument" or "error".
// onValue, when given, receives the value of a call that succeeded.
template<typename T, typename Fn = std::nullptr_t>
QString outcome(QCoro::Task<T> task, Fn onValue = nullptr)
{
    try {
        if constexpr (std::is_void_v<T>) {
            runSync(std::move(task));
        } else {
            T value = runSync(std::move(task));
            if constexpr (!std::is_null_pointer_v<Fn>)
                onValue(value);
        }
        return QStringLiteral("ok");
    } catch (const ApiException &e) {
        QString s = QStringLiteral("api %1 %2").arg(e.status()).arg(e.message());
        if (e.code())
            s += QStringLiteral(" [%1]").arg(*e.code());
        return s;
    } catch (const json::ParseError &) {
        return QStringLiteral("parse");
    } catch (const TlsError &) {
        return QStringLiteral("tls");
    } catch (const ArgumentError &) {
        return QStringLiteral("argument");
    } catch (const std::exception &e) {
        return QStringLiteral("error ") + QString::fromUtf8(e.what());
    }
}

// A workspace with one member, alice, and a client signed in as her with a real session.
struct SignedIn {
    testing::WorkspaceServer server;
    QString aliceId;
    QString token;
    std::unique_ptr<RuvoApi> api;

    SignedIn()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        aliceId = server.workspace().addUser({.username = QStringLiteral("alice"),
                                              .password = QStringLiteral("correct horse battery"),
                                              .displayName = QStringLiteral("Alice Liddell")});
        token = server.workspace().createSession(aliceId);
        api = std::make_unique<RuvoApi>(server.origin());
        api->setToken(token);
        api->setMe(user(aliceId));
    }

    User user(const QString &id) { return User::fromJson(server.workspace().user(id)); }
};

} // namespace ruvo::test
