#pragma once
// Shared by the RuvoApi tests: a signed-in client against the test workspace, and one line that
// describes how a call ended so tables can compare outcomes.

#include "server/api.h"
#include "workspace/workspace_server.h"
#include "support/run_sync.h"

#include <QString>
#include <QTest>

namespace ruvo::test {

// How a failure reads in the tables: "api STATUS MESSAGE [code]", "parse", "tls", "argument" or "error ...".
inline QString describeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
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

// How a call ended: "ok" or its failure. onValue, when given, receives the value of a success.
// The wait is generous: some calls move 100 MB over loopback on a loaded machine.
template <typename T, typename Fn = std::nullptr_t>
QString outcome(QCoro::Task<T> task, Fn onValue = nullptr)
{
    try {
        if constexpr (std::is_void_v<T>) {
            runSync(std::move(task), 60000);
        } else {
            T value = runSync(std::move(task), 60000);
            if constexpr (!std::is_null_pointer_v<Fn>)
                onValue(value);
        }
        return QStringLiteral("ok");
    } catch (...) {
        return describeError(std::current_exception());
    }
}

// A call left running while the test does other things; result is its outcome once done.
struct Background {
    bool done = false;
    QString result;
    bool wait(int ms = 10000)
    {
        return waitUntil([this] { return done; }, ms);
    }
};

template <typename T>
QCoro::Task<> driveInBackground(std::shared_ptr<Background> b, QCoro::Task<T> task)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    b->result = error ? describeError(error) : QStringLiteral("ok");
    b->done = true;
}

template <typename T>
std::shared_ptr<Background> inBackground(QCoro::Task<T> task)
{
    auto b = std::make_shared<Background>();
    driveInBackground(b, std::move(task));
    return b;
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
        api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(token);
        api->setMe(user(aliceId));
    }

    User user(const QString &id) { return User::fromJson(server.workspace().user(id)); }
};

} // namespace ruvo::test
