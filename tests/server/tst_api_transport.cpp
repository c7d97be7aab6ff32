// The JSON transport of RuvoApi against the test workspace: headers, bodies, the error mapping,
// transport failures, time-outs, TLS and redirects.

#include "tst_api_support.h"
#include "support/silent_server.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

json::Object obj(std::initializer_list<std::pair<std::string_view, json::Value>> members)
{
    json::Object o;
    for (const auto &[k, v] : members)
        o[k] = v;
    return o;
}

Reply withHeader(Reply r, const QByteArray &name, const QByteArray &value)
{
    r.headers.append({name, value});
    return r;
}

} // namespace

class TestApiTransport : public QObject {
    Q_OBJECT
private slots:
    void origins_data();
    void origins();
    void headersAndBodies();
    void errorMapping_data();
    void errorMapping();
    void answerTextFollowsCharset();
    void oversizedAnswersAreRefused();
    void longAnswersArriveWhole();
    void redirectIsNotFollowed();
    void refusedConnection();
    void slowServerTimesOut();
    void tlsFailureStaysDistinct();
    void unansweredExchangesAreAborted_data();
    void unansweredExchangesAreAborted();
    void photosShareConnections();
};

void TestApiTransport::origins_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin"); // empty: refused

    QTest::newRow("trimmed, lower-cased, path dropped") << "  https://Example.COM/path?q=1#x "
                                                        << "https://example.com";
    QTest::newRow("http with port") << "http://localhost:8080"
                                    << "http://localhost:8080";
    QTest::newRow("default https port dropped") << "https://host.test:443/"
                                                << "https://host.test";
    QTest::newRow("default http port dropped") << "http://127.0.0.1:80"
                                               << "http://127.0.0.1";
    // Plain http only on this machine: the token would cross the network in clear.
    QTest::newRow("http loopback range") << "http://127.8.9.10:9"
                                         << "http://127.8.9.10:9";
    QTest::newRow("http ipv6 loopback") << "http://[::1]:8080"
                                        << "http://[::1]:8080";
    QTest::newRow("http localhost in capitals") << "http://LOCALHOST"
                                                << "http://localhost";
    QTest::newRow("http other host") << "http://host.test:8080"
                                     << "";
    QTest::newRow("http private address") << "http://10.0.0.5"
                                          << "";
    QTest::newRow("http look-alike host") << "http://127.0.0.1.example.com"
                                          << "";
    QTest::newRow("http other ipv6") << "http://[::2]"
                                     << "";
    QTest::newRow("ipv6 literal") << "https://[::1]:8443"
                                  << "https://[::1]:8443";
    QTest::newRow("no scheme") << "example.com"
                               << "";
    QTest::newRow("other scheme") << "ftp://example.com"
                                  << "";
    QTest::newRow("user information") << "https://user:secret@example.com"
                                      << "";
    QTest::newRow("no host") << "https://"
                             << "";
    QTest::newRow("empty host with path") << "http:///api"
                                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestApiTransport::origins()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    if (origin.isEmpty()) {
        try {
            RuvoApi api(address, Timers::system());
            QFAIL("the address was accepted");
        } catch (const AddressError &e) {
            QCOMPARE(e.message(), QStringLiteral("Enter a valid workspace address beginning with https://"));
        }
        return;
    }
    RuvoApi api(address, Timers::system());
    QCOMPARE(api.origin(), origin);
    QCOMPARE(RuvoSocket::socketBase(api.origin()).left(origin.startsWith(u"https") ? 6 : 5),
             origin.startsWith(u"https") ? QStringLiteral("wss://") : QStringLiteral("ws://"));
}

void TestApiTransport::headersAndBodies()
{
    SignedIn w;
    auto &server = w.server;
    const json::Object body = obj({{"z", 1}, {"a", "two"}});
    // Scripts match by method; register each one used.
    for (const char *m : {"GET", "POST", "PATCH", "PUT", "DELETE"})
        server.script(QString::fromLatin1(m), QStringLiteral("/api/probe/**"), Reply::json(200, json::Object{}),
                      testing::WorkspaceServer::kAlways);

    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("POST"), QStringLiteral("/api/probe/post"), body)), "ok");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("PATCH"), QStringLiteral("/api/probe/patch"))), "ok");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/probe/get?x=1"), body)), "ok");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("DELETE"), QStringLiteral("/api/probe/delete"))), "ok");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("DELETE"), QStringLiteral("/api/probe/delete-body"), body)),
             "ok");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("HEAD"), QStringLiteral("/api/probe/head"))), "ok");

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 6);
    struct Expect {
        const char *method;
        const char *path;
        const char *query;
        QByteArray body;
    };
    const Expect expected[] = {
        {"POST", "/api/probe/post", "", R"({"z":1,"a":"two"})"},
        {"PATCH", "/api/probe/patch", "", ""},
        {"GET", "/api/probe/get", "x=1", ""},
        {"DELETE", "/api/probe/delete", "", ""},
        {"DELETE", "/api/probe/delete-body", "", R"({"z":1,"a":"two"})"},
        {"GET", "/api/probe/head", "", ""},
    };
    for (int i = 0; i < 6; ++i) {
        const auto &r = requests[i];
        QCOMPARE(r.method, QString::fromLatin1(expected[i].method));
        QCOMPARE(r.path, QString::fromLatin1(expected[i].path));
        QCOMPARE(r.query, QString::fromLatin1(expected[i].query));
        QCOMPARE(r.body, expected[i].body);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Authorization"), "Bearer " + w.token.toUtf8());
        QCOMPARE(r.header("X-Ruvo-Account"), w.aliceId.toUtf8());
    }

    // Without authentication (the configuration) and while signed out, no session headers go out.
    server.clearRequests();
    QCOMPARE(outcome(w.api->config()), "ok");
    w.api->setMe(std::nullopt);
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/probe/anon"))), "ok");
    const auto later = server.requests();
    QCOMPARE(later.size(), 2);
    QVERIFY(later[0].header("Authorization").isEmpty());
    QVERIFY(later[0].header("X-Ruvo-Account").isEmpty());
    QCOMPARE(later[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(later[1].header("Authorization"), "Bearer " + w.token.toUtf8()); // the token is still set
    QVERIFY(later[1].header("X-Ruvo-Account").isEmpty());
}

void TestApiTransport::errorMapping_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("expected");

    const QString notWorkspace =
        QStringLiteral("This address did not return a workspace response. Check your Server URL.");
    QTest::newRow("204 empty is an empty object") << Reply::empty(204) << "ok {}";
    QTest::newRow("200 object") << Reply::json(200, obj({{"b", 1}, {"a", 2}})) << R"(ok {"b":1,"a":2})";
    QTest::newRow("500 empty") << Reply::empty(500) << "api 500 HTTP 500";
    QTest::newRow("502 html from a proxy")
        << Reply::raw(502, "<html><body>Bad gateway</body></html>") << "api 502 " + notWorkspace;
    QTest::newRow("200 html") << Reply::raw(200, "<!doctype html><p>Welcome</p>") << "api 200 " + notWorkspace;
    QTest::newRow("409 with error") << Reply::error(409, QStringLiteral("That name is taken."))
                                    << "api 409 That name is taken.";
    QTest::newRow("error with code") << Reply::error(403, QStringLiteral("Not allowed."), QStringLiteral("forbidden"))
                                     << "api 403 Not allowed. [forbidden]";
    QTest::newRow("numeric code is no code")
        << Reply::json(400, obj({{"error", "Bad."}, {"code", 7}})) << "api 400 Bad.";
    QTest::newRow("null error gives HTTP text") << Reply::json(418, obj({{"error", nullptr}})) << "api 418 HTTP 418";
    QTest::newRow("error that is not text") << Reply::json(400, obj({{"error", 5}})) << "parse";
    QTest::newRow("array where an object is expected") << Reply::json(200, json::Array{1, 2}) << "parse";
    QTest::newRow("array on an error status") << Reply::json(500, json::Array{}) << "parse";
    QTest::newRow("JSON text that is not an object") << Reply::raw(200, "\"hello\"", "application/json") << "parse";
    QTest::newRow("dropped connection") << Reply::dropped()
                                        << "api 0 Cannot reach your workspace. Check the address and your connection.";
}

void TestApiTransport::errorMapping()
{
    QFETCH(Reply, reply);
    QFETCH(QString, expected);
    SignedIn w;
    // The HTTP client resends a request whose connection closed before any answer: drop them all.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/thing"), reply,
                    reply.drop ? testing::WorkspaceServer::kAlways : 1);
    QString answerText;
    QString got = outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/thing")),
                          [&](const json::Object &answer) { answerText = json::toQString(answer); });
    if (got == QLatin1String("ok"))
        got += u' ' + answerText;
    QCOMPARE(got, expected);
}

void TestApiTransport::answerTextFollowsCharset()
{
    SignedIn w;
    const QByteArray latin1Error = "{\"error\":\"caf\xe9\"}";
    const QByteArray utf8Error = "{\"error\":\"caf\xc3\xa9\"}";
    const QString cafe = QStringLiteral("api 400 café");
    const struct {
        const char *name;
        Reply reply;
        QString expected;
    } rows[] = {
        {"JSON without charset is UTF-8", Reply::raw(400, utf8Error, "application/json"), cafe},
        {"declared charset", Reply::raw(400, latin1Error, "application/json; charset=ISO-8859-1"), cafe},
        {"quoted charset", Reply::raw(400, utf8Error, "application/json; charset=\"utf-8\""), cafe},
        {"other type is Latin-1", Reply::raw(400, latin1Error, "text/plain"), cafe},
        // Read as UTF-8, a byte that is not UTF-8 stands as the replacement character.
        {"JSON that is not UTF-8", Reply::raw(400, latin1Error, "application/json"),
         QStringLiteral("api 400 caf\uFFFD")},
    };
    for (const auto &row : rows) {
        w.server.script(QStringLiteral("GET"), QStringLiteral("/api/text"), row.reply);
        QVERIFY2(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/text"))) == row.expected,
                 row.name);
    }
}

// An answer past the limit is never read whole: it fails as an answer that is not the workspace's,
// whether its length is announced or not, on any status.
void TestApiTransport::oversizedAnswersAreRefused()
{
    SignedIn w;
    w.api->setAnswerLimit(4096);
    const QString notWorkspace =
        QStringLiteral("This address did not return a workspace response. Check your Server URL.");
    const QByteArray fits = "{\"a\":\"" + QByteArray(4096 - 8, 'x') + "\"}";
    const QByteArray over = "{\"a\":\"" + QByteArray(200'000, 'x') + "\"}";
    const struct {
        const char *name;
        Reply reply;
        QString expected;
    } cases[] = {
        {"at the limit", Reply::raw(200, fits, "application/json"), QStringLiteral("ok")},
        {"announced past it", Reply::raw(200, over, "application/json"), "api 200 " + notWorkspace},
        {"error answer past it", Reply::raw(500, over, "application/json"), "api 500 " + notWorkspace},
    };
    for (const auto &c : cases) {
        w.server.script(QStringLiteral("GET"), QStringLiteral("/api/big"), c.reply);
        QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/big"))), c.expected);
    }

    // No length announced: the body is cut off as it passes the limit.
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
    connect(&raw, &QTcpServer::newConnection, &raw, [&raw, over] {
        QTcpSocket *s = raw.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [s, over] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + over);
            s->disconnectFromHost();
        });
    });
    RuvoApi unannounced(QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort()), Timers::system());
    unannounced.setAnswerLimit(4096);
    QCOMPARE(outcome(unannounced.requestJson(QStringLiteral("GET"), QStringLiteral("/api/big"))),
             "api 200 " + notWorkspace);
}

// An answer long enough to be read over several turns of the event loop reaches its caller whole,
// and fails exactly as a short one would: text that is not JSON, JSON that is not an object,
// bytes that are not UTF-8, an error status.
void TestApiTransport::longAnswersArriveWhole()
{
    SignedIn w;
    const QString notWorkspace =
        QStringLiteral("This address did not return a workspace response. Check your Server URL.");
    QByteArray items = "[";
    for (int i = 0; i < 40'000; ++i)
        items += (i ? "," : "") + QByteArray("{\"id\":\"m") + QByteArray::number(i)
                 + "\",\"n\":" + QByteArray::number(i) + ",\"text\":\"caf\xc3\xa9 " + QByteArray(16, 'x') + "\"}";
    items += "]";
    QVERIFY(items.size() > 1'500'000);
    const QByteArray whole = "{\"items\":" + items + ",\"last\":true}";
    QByteArray notUtf8 = whole;
    notUtf8.replace("caf\xc3\xa9", "caf\xe9 ");
    const struct {
        const char *name;
        Reply reply;
        QString expected;
    } rows[] = {
        {"object", Reply::raw(200, whole, "application/json"), QStringLiteral("ok")},
        {"cut short", Reply::raw(200, whole.left(whole.size() - 2), "application/json"), "api 200 " + notWorkspace},
        {"garbage at the end", Reply::raw(200, whole + "x", "application/json"), "api 200 " + notWorkspace},
        {"a list", Reply::raw(200, items, "application/json"), QStringLiteral("parse")},
        {"not UTF-8", Reply::raw(200, notUtf8, "application/json"), QStringLiteral("ok")},
        {"error status", Reply::raw(400, "{\"error\":\"Too many.\",\"items\":" + items + "}", "application/json"),
         QStringLiteral("api 400 Too many.")},
    };
    for (const auto &row : rows) {
        w.server.script(QStringLiteral("GET"), QStringLiteral("/api/long"), row.reply);
        json::Object answer;
        const QString got = outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/long")),
                                    [&](const json::Object &a) { answer = a; });
        QVERIFY2(got == row.expected, qPrintable(QString::fromLatin1(row.name) + QStringLiteral(": ") + got));
        if (got != QLatin1String("ok"))
            continue;
        const json::Array &list = answer.at("items").as_array();
        QCOMPARE(list.size(), size_t(40'000));
        QCOMPARE(list.back().as_object().at("n").as_int64(), 39'999);
        QVERIFY(answer.at("last").as_bool());
        // Bytes that are not UTF-8 are read as the replacement character, as in a short answer.
        const QString text = json::str(list.front().as_object().at("text").as_string());
        QCOMPARE(text.left(4),
                 QString::fromUtf8(row.reply.body.contains("caf\xe9 ") ? "caf\xef\xbf\xbd" : "caf\xc3\xa9"));
    }
}

void TestApiTransport::redirectIsNotFollowed()
{
    SignedIn w;
    const QByteArray elsewhere = w.server.origin().toUtf8() + "/api/elsewhere";
    const QString notWorkspace =
        QStringLiteral("This address did not return a workspace response. Check your Server URL.");
    // Whatever a redirect carries, it is no workspace answer: the action it answered did not happen.
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/messages/*"),
                    withHeader(Reply::empty(302), "Location", elsewhere));
    w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"),
                    withHeader(Reply::empty(307), "Location", elsewhere));
    w.server.script(QStringLiteral("POST"), QStringLiteral("/api/saved/*"),
                    withHeader(Reply::json(308, obj({{"ok", true}})), "Location", elsewhere));
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/moved-html"),
                    withHeader(Reply::raw(301, "<a href=/api/elsewhere>moved</a>"), "Location", "/api/elsewhere"));
    QCOMPARE(outcome(w.api->deleteMessage(QStringLiteral("m1"))), "api 302 " + notWorkspace);
    QCOMPARE(outcome(w.api->markRead(QStringLiteral("c1"))), "api 307 " + notWorkspace);
    QCOMPARE(outcome(w.api->saveMessage(QStringLiteral("m1"))), "api 308 " + notWorkspace);
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/moved-html"))),
             "api 301 " + notWorkspace);
    QCOMPARE(w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/elsewhere")), 0);
    // A redirect is no refusal of the session either.
    QVERIFY(w.api->token());
}

void TestApiTransport::refusedConnection()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    RuvoApi api(QStringLiteral("http://127.0.0.1:%1").arg(port), Timers::system());
    QCOMPARE(outcome(api.config()), "api 0 Cannot reach your workspace. Check the address and your connection.");
}

void TestApiTransport::slowServerTimesOut()
{
    SignedIn w;
    w.api->setRequestTimeout(200ms);
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/slow"), Reply::hanging());
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/late"), Reply::json(200, json::Object{}).after(2000));
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/slow"))),
             "api 0 Your workspace took too long to respond. Please try again.");
    QCOMPARE(outcome(w.api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/late"))),
             "api 0 Your workspace took too long to respond. Please try again.");
    // The client still works after giving up on those.
    QCOMPARE(outcome(w.api->config()), "ok");
}

void TestApiTransport::tlsFailureStaysDistinct()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    // A peer that answers the TLS hello with plain HTTP: the handshake fails.
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket *s = plain.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            });
        }
    });
    RuvoApi api(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort()), Timers::system());
    QCOMPARE(outcome(api.config()), "tls");

    // The test workspace answers so too: the attempt ends without its time limit (which never
    // passes on these timers).
    SignedIn w;
    FakeTime time;
    RuvoApi atWorkspace(w.server.origin().replace(QLatin1String("http://"), QLatin1String("https://")), time);
    QCOMPARE(outcome(atWorkspace.config()), "tls");
}

// A server that accepts and never answers: the time limit and the client's end both abort the
// exchange itself, so its connection closes, for JSON calls and photos alike.
void TestApiTransport::unansweredExchangesAreAborted_data()
{
    QTest::addColumn<bool>("photo");
    QTest::addColumn<bool>("clientEnds"); // else the limit passes
    QTest::addColumn<QString>("expected");
    QTest::newRow("JSON, limit") << false << false
                                 << "api 0 Your workspace took too long to respond. Please try again.";
    QTest::newRow("JSON, client ends") << false << true
                                       << "api 0 Cannot reach your workspace. Check the address and your connection.";
    QTest::newRow("photo, limit") << true << false
                                  << "api 0 Photo upload took too long. Check your connection and try again.";
    QTest::newRow("photo, client ends") << true << true << "api 0 Connect to your workspace to update your photo.";
}

void TestApiTransport::unansweredExchangesAreAborted()
{
    QFETCH(bool, photo);
    QFETCH(bool, clientEnds);
    QFETCH(QString, expected);
    SilentServer silent;
    FakeTime time;
    auto api = std::make_unique<RuvoApi>(QStringLiteral("http://127.0.0.1:%1").arg(silent.port()), time);
    api->setToken(QStringLiteral("tok"));
    api->setMe(User(User::Data{.id = QStringLiteral("u1"), .username = QStringLiteral("me")}));
    const User face(User::Data{
        .id = QStringLiteral("u2"), .username = QStringLiteral("ann"), .avatarRevision = QStringLiteral("r1")});
    auto call = photo ? inBackground(api->profilePhotoBytes(face))
                      : inBackground(api->requestJson(QStringLiteral("GET"), QStringLiteral("/api/me")));
    // The request is on the wire: until then a connection the client opens may stay in its pool.
    QVERIFY(waitUntil([&] { return silent.open() == 1 && silent.received > 0; }));
    if (clientEnds)
        api.reset();
    else
        time.advance(photo ? RuvoApi::kPhotoTimeout : RuvoApi::kRequestTimeout);
    QVERIFY(call->wait());
    QCOMPARE(call->result, expected);
    QVERIFY(waitUntil([&] { return silent.open() == 0; }));
    QCOMPARE(silent.accepted, 1);
}

// Photos go over kept-alive connections: asking for one after another opens one connection.
void TestApiTransport::photosShareConnections()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        while (QTcpSocket *s = peer.nextPendingConnection()) {
            ++connections;
            auto pending = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, pending] {
                *pending += s->readAll();
                for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                    pending->remove(0, end + 4);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\n\r\npng");
                }
            });
        }
    });
    RuvoApi api(QStringLiteral("http://127.0.0.1:%1").arg(peer.serverPort()), Timers::system());
    api.setMe(User(User::Data{.id = QStringLiteral("u1"), .username = QStringLiteral("me")}));
    for (const char *id : {"u2", "u3", "u4"}) {
        const User face(User::Data{.id = QString::fromLatin1(id),
                                   .username = QString::fromLatin1(id),
                                   .avatarRevision = QStringLiteral("r1")});
        QCOMPARE(outcome(api.profilePhotoBytes(face)), "ok");
    }
    QCOMPARE(connections, 1);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestApiTransport)
#include "tst_api_transport.moc"
