// The test workspace as a peer: one loopback port for HTTP and WebSocket, token checks, fault
// injection and the request record, driven by plain Qt clients.

#include "workspace/workspace_server.h"
#include "test_clients.h"

#include <QTcpSocket>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace ruvo::test;

namespace {

// Shared by each account addPerson creates. The raw login body in rawHttpParsing_data spells the
// same text out by hand, so a change here has to be made there too.
const QString kPassword = QStringLiteral("correct horse battery");

// Returns the id that addUser hands back, which the tests use for channel membership, the account
// a client claims and comparisons with frames. The display name is the upper-case username, so the
// two differ for these lower-case names.
QString addPerson(Workspace &ws, const QString &username, const QString &role = QStringLiteral("member"))
{
    UserSpec spec;
    spec.username = username;
    spec.password = kPassword;
    spec.displayName = username.toUpper();
    spec.role = role;
    return ws.addUser(spec);
}

// Lets a request body be written inline as key and value pairs. Members are assigned in order, so
// a repeated key keeps its last value.
json::Object obj(std::initializer_list<std::pair<const char *, json::Value>> members)
{
    json::Object o;
    for (const auto &m : members)
        o[m.first] = m.second;
    return o;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and once
// per row where a matching _data slot exists. A failed QVERIFY or QCOMPARE returns from its slot
// at once, so later lines may rely on what earlier ones checked.
class TestWorkspaceServer : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkspaceServer> server;
    // Ids issued by the current server's workspace. init() fills them anew for each run, so they
    // must not be used in a _data slot, which Qt Test calls before init().
    QString alice, bob, general;

private slots:
    // Gives each test, and each data row, its own server and workspace, so scripts, recorded
    // requests, sessions and posts do not carry over from one to the next.
    void init()
    {
        server = std::make_unique<WorkspaceServer>();
        QVERIFY(server->listen());
        auto &ws = server->workspace();
        alice = addPerson(ws, QStringLiteral("alice"), QStringLiteral("admin"));
        bob = addPerson(ws, QStringLiteral("bob"));
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
        // Sixty messages are more than the 50 that a history request returns by default, so the
        // page test can tell a page from the whole history. Even numbers come from bob and odd
        // ones from alice, which makes "history 59", the newest, alice's.
        for (int i = 0; i < 60; ++i)
            ws.postMessage(general, i % 2 ? alice : bob, QStringLiteral("history %1").arg(i));
    }
    // Qt Test calls this after a failed test as well. Clients local to a test are already
    // destroyed by then, so the server goes last.
    void cleanup() { server.reset(); }

    void ephemeralPortsOnLoopback()
    {
        // Runs beside the fixture's server, which is still listening, so the two must end up on
        // different ports.
        WorkspaceServer other;
        QVERIFY(other.listen());
        QVERIFY(other.port() != 0);
        QVERIFY(other.port() != server->port());
        QCOMPARE(other.origin(), QStringLiteral("http://127.0.0.1:%1").arg(other.port()));
        QCOMPARE(other.localhostOrigin(), QStringLiteral("http://localhost:%1").arg(other.port()));
    }

    // Sign-in, the channel list, a history page and a live message, over plain HTTP and WebSocket.
    void fullSignInHistoryAndLiveMessage()
    {
        HttpClient http(server->origin());
        const Answer config = http.get(QStringLiteral("/api/config"));
        QCOMPARE(config.status, 200);
        QCOMPARE(config.json().at("registration_mode").as_string(), "invite");
        QVERIFY(config.json().at("features").as_object().at("inbox").as_bool());

        const Answer login = http.signIn(QStringLiteral("alice"), kPassword);
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json().at("user").as_object().at("username").as_string(), "alice");
        // signIn keeps the token and the account id in the client, and later calls and socketUrl
        // take them from there.
        QCOMPARE(http.token.size(), 64);

        const Answer channels = http.get(QStringLiteral("/api/channels"));
        QCOMPARE(channels.status, 200);
        const json::Array list = channels.json().at("channels").as_array();
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].as_object().at("name").as_string(), "general");

        const Answer page = http.get(QStringLiteral("/api/channels/%1/messages").arg(general));
        QCOMPARE(page.status, 200);
        const json::Array messages = page.json().at("messages").as_array();
        // No limit is asked for, so 50 of the 60 messages come back. The last element being
        // "history 59" shows that the page holds the newest ones and runs from old to new.
        QCOMPARE(messages.size(), size_t(50));
        QCOMPARE(messages.back().as_object().at("body").as_string(), "history 59");

        SocketClient channelSocket;
        QVERIFY(channelSocket.open(server->socketUrl(http.token, http.account)));
        channelSocket.subscribe(general);
        // The subscription must be confirmed before bob posts; otherwise the message could go out
        // before the server counts this socket as a listener.
        QVERIFY(channelSocket.waitFor(QStringLiteral("subscribed")));
        // A second socket for the same session that does not subscribe. It has to be open before
        // the post, since it is expected to receive the notification for it.
        SocketClient accountSocket;
        QVERIFY(accountSocket.open(server->socketUrl(http.token, http.account)));

        HttpClient bobHttp(server->origin());
        QCOMPARE(bobHttp.signIn(QStringLiteral("bob"), kPassword).status, 200);
        const Answer sent = bobHttp.post(QStringLiteral("/api/channels/%1/messages").arg(general),
                                         obj({{"body", "live from bob"}, {"client_id", "0123abcd"}}));
        QCOMPARE(sent.status, 200);

        const auto live = channelSocket.waitFor(QStringLiteral("message"));
        QVERIFY(live);
        const json::Object m = live->at("message").as_object();
        QCOMPARE(m.at("body").as_string(), "live from bob");
        QCOMPARE(m.at("client_id").as_string(), "0123abcd");
        // The id in the HTTP answer and the id in the live frame must agree, so that a client can
        // match the two as one message.
        QCOMPARE(m.at("id"), sent.json().at("id"));

        const auto note = accountSocket.waitFor(QStringLiteral("message_notification"));
        QVERIFY(note);
        QCOMPARE(note->at("channel_id").as_string(), general.toStdString());
        QCOMPARE(note->at("notification").as_object().at("sender_id").as_string(), bob.toStdString());
        // The account socket subscribed to nothing and hears no channel traffic.
        QVERIFY(!accountSocket.typesReceived().contains(QStringLiteral("message")));
        // The converse for the subscribed socket: it got the message itself and no notification on
        // top.
        QVERIFY(!channelSocket.typesReceived().contains(QStringLiteral("message_notification")));
    }

    // Each row is one call that needs a signed-in account. Paths keep a literal %1 for the
    // channel, because this slot runs before init() has created the channel for the row.
    void tokensCheckedOnEveryCall_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("me") << QByteArray("GET") << "/api/me";
        QTest::newRow("channels") << QByteArray("GET") << "/api/channels";
        QTest::newRow("messages") << QByteArray("GET") << "/api/channels/%1/messages";
        QTest::newRow("post") << QByteArray("POST") << "/api/channels/%1/messages";
        QTest::newRow("read") << QByteArray("POST") << "/api/channels/%1/read";
        QTest::newRow("users") << QByteArray("GET") << "/api/users";
        QTest::newRow("presence") << QByteArray("GET") << "/api/presence";
        QTest::newRow("search") << QByteArray("GET") << "/api/search?q=history";
        QTest::newRow("saved") << QByteArray("GET") << "/api/saved";
        QTest::newRow("calls") << QByteArray("GET") << "/api/calls";
        QTest::newRow("inbox") << QByteArray("GET") << "/api/inbox";
        QTest::newRow("prefs") << QByteArray("GET") << "/api/notification-preferences";
        QTest::newRow("sessions") << QByteArray("GET") << "/api/me/sessions";
        QTest::newRow("security") << QByteArray("GET") << "/api/me/security";
        QTest::newRow("logout") << QByteArray("POST") << "/api/logout";
        QTest::newRow("devices") << QByteArray("POST") << "/api/devices";
    }
    void tokensCheckedOnEveryCall()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Only paths with a placeholder go through arg(), since QString::arg prints a warning when
        // there is nothing to replace.
        const QString p = path.contains(QLatin1String("%1")) ? path.arg(general) : path;
        HttpClient http(server->origin());
        // The new client has no token yet, so this is the call without credentials; the next one
        // carries a token the server did not issue.
        QCOMPARE(http.send(method, p, json::Object()).status, 401);
        http.token = QStringLiteral("not-a-token");
        QCOMPARE(http.send(method, p, json::Object()).status, 401);

        QCOMPARE(http.signIn(QStringLiteral("alice"), kPassword).status, 200);
        http.account = bob; // a token names its own account only
        // The token is valid and belongs to alice, but the request names bob as its account. That
        // must fail like a bad token, and with an error text.
        const Answer mismatch = http.send(method, p, json::Object());
        QCOMPARE(mismatch.status, 401);
        QVERIFY(!mismatch.error_text().isEmpty());
        http.account = alice;
        // With the right account back, any status but 401 will do. The empty object is not a
        // meaningful body for each of these calls, so the row tests the token check and not the
        // call's result.
        QVERIFY(http.send(method, p, json::Object()).status != 401);
    }

    void scriptedAnswers()
    {
        // This client stays signed out on purpose of the checks below: where a call needs a
        // session, a 401 shows that the real handler answered and not a script.
        HttpClient http(server->origin());
        // Status, body and content type as scripted: a proxy's HTML error page.
        server->script("GET", "/api/config", Reply::raw(502, "<html>Bad gateway</html>", "text/html"));
        // A script given without a count answers one request. The second GET below therefore
        // reaches the real handler and gets 200.
        Answer a = http.get(QStringLiteral("/api/config"));
        QCOMPARE(a.status, 502);
        QCOMPARE(a.body, QByteArray("<html>Bad gateway</html>"));
        QVERIFY(a.contentType.startsWith("text/html"));
        QCOMPARE(http.get(QStringLiteral("/api/config")).status, 200); // used up

        // An empty answer.
        server->script("POST", "/api/logout", Reply::empty(204));
        a = http.post(QStringLiteral("/api/logout"));
        QCOMPARE(a.status, 204);
        QVERIFY(a.body.isEmpty());

        // N times, then the real answer; a "*" matches one segment.
        server->script("GET", "/api/channels/*/messages",
                       Reply::error(500, QStringLiteral("Boom."), QStringLiteral("x")), 2);
        // Counts scripts and not the answers left in them: this one still has two to give but
        // counts as 1, and the two earlier scripts are used up.
        QCOMPARE(server->pendingScripts(), 1);
        QCOMPARE(http.get(QStringLiteral("/api/channels/c1/messages")).json().at("code").as_string(), "x");
        QCOMPARE(http.get(QStringLiteral("/api/channels/c2/messages")).status, 500);
        // The requests for c1 and c2 drew on the same count of two, so this third one gets the
        // real answer, which is 401 without a token.
        QCOMPARE(http.get(QStringLiteral("/api/channels/c2/messages")).status, 401);

        // Always, until cleared; the method must match too.
        server->script("GET", "/api/users", Reply::error(503, QStringLiteral("Busy.")), WorkspaceServer::kAlways);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(http.get(QStringLiteral("/api/users")).status, 503);
        // The GET script does not catch a POST, so the real server answers. It reports the wrong
        // method as 405 even though the client has no token.
        QCOMPARE(http.post(QStringLiteral("/api/users")).status, 405);
        server->clearScripts();
        QCOMPARE(http.get(QStringLiteral("/api/users")).status, 401);
    }

    void delayedRealAnswerStillChangesState()
    {
        HttpClient http(server->origin());
        QCOMPARE(http.signIn(QStringLiteral("bob"), kPassword).status, 200);
        // The real handler does the work and its answer is held back for 150 ms. The check below
        // allows 10 ms less, so a timer firing slightly early does not fail the test.
        server->script("POST", "/api/channels/*/messages", Reply::real().after(150));
        QElapsedTimer t;
        t.start();
        const Answer a = http.post(QStringLiteral("/api/channels/%1/messages").arg(general), obj({{"body", "late"}}));
        QCOMPARE(a.status, 200);
        QVERIFY(t.elapsed() >= 140);
        // Looks the message up in the workspace by the id from the answer, which proves that the
        // delayed reply came from a real post and not from canned data.
        QCOMPARE(server->workspace().message(json::str(a.json().at("id").as_string())).at("body").as_string(), "late");

        // Processed, answer lost: the state changes although the client sees no answer. (The HTTP
        // client resends once on a reused connection, so the drop stays scripted until cleared.)
        const int before = int(server->workspace().get<ConversationsDomain>().messageIds(general).size());
        Reply lost = Reply::real();
        lost.drop = true;
        server->script("POST", "/api/channels/*/messages", lost, WorkspaceServer::kAlways);
        const Answer dropped = http.post(QStringLiteral("/api/channels/%1/messages").arg(general),
                                         obj({{"body", "lost"}, {"client_id", "abc"}}));
        // The script would drop the manual retry below as well if it stayed in place. The request
        // record is kept, which the count further down needs.
        server->clearScripts();
        // Status 0 means that no HTTP answer arrived at all.
        QCOMPARE(dropped.status, 0);
        // The record covers the whole test: one request for "late", one for "lost" and at least
        // one resend by the HTTP client make 3.
        QVERIFY(server->requestCount("POST", "/api/channels/*/messages") >= 3);
        // Every attempt carried the same client id, so one message was stored.
        QCOMPARE(int(server->workspace().get<ConversationsDomain>().messageIds(general).size()), before + 1);
        // A retry with a client id already stored is answered with 200 and the id of the existing
        // message. The count stays at before + 1, and that message is still the last one in the
        // channel.
        const Answer retry = http.post(QStringLiteral("/api/channels/%1/messages").arg(general),
                                       obj({{"body", "lost"}, {"client_id", "abc"}}));
        QCOMPARE(retry.status, 200);
        QCOMPARE(int(server->workspace().get<ConversationsDomain>().messageIds(general).size()), before + 1);
        QCOMPARE(retry.json().at("id").as_string(),
                 json::value(server->workspace().get<ConversationsDomain>().messageIds(general).last()).as_string());
    }

    void dropAndHang()
    {
        HttpClient http(server->origin());
        server->script("GET", "/api/config", Reply::dropped(), WorkspaceServer::kAlways);
        const Answer dropped = http.get(QStringLiteral("/api/config"));
        // A dropped connection ends the request with an error and status 0, whereas the hanging
        // one below leaves it unfinished.
        QVERIFY(dropped.finished);
        QCOMPARE(dropped.status, 0);
        QVERIFY(dropped.error != QNetworkReply::NoError);
        server->clearScripts();

        server->script("GET", "/api/config", Reply::hanging());
        // The last argument bounds the wait, so send returns with finished still false instead of
        // blocking the test.
        const Answer held = http.send("GET", QStringLiteral("/api/config"), std::nullopt, 300);
        QVERIFY(!held.finished);

        // A hanging request ends when the connections are dropped.
        server->script("GET", "/api/me", Reply::hanging());
        // Uses Qt's manager directly, because HttpClient waits for its answer and the test has to
        // act while the request is still open.
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(server->url(QStringLiteral("/api/me"))));
        // The request must have reached the server before dropConnections is called; dropped too
        // early, there would be no connection to end and the reply would go on hanging.
        QVERIFY(waitUntil([&] { return server->requestCount("GET", "/api/me") == 1; }));
        QVERIFY(!reply->isFinished());
        server->dropConnections();
        QVERIFY(waitUntil([&] { return reply->isFinished(); }));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // The caller owns the reply. Deleting it directly is fine at this point because no slot of
        // the reply is running.
        delete reply;
    }

    void recordsEveryRequest()
    {
        HttpClient http(server->origin());
        QCOMPARE(http.signIn(QStringLiteral("alice"), kPassword).status, 200);
        // Removes the sign-in from the record, so the size of 2 below counts just the two calls
        // that follow.
        server->clearRequests();
        http.post(QStringLiteral("/api/saved/a%2Fb"), obj({{"note", "x"}}));
        http.get(QStringLiteral("/api/search?q=hello+world&limit=5"));

        QCOMPARE(server->requests().size(), 2);
        const auto saved = server->lastRequest("POST", "/api/saved/*");
        QVERIFY(saved);
        // The path is recorded still encoded. Decoded, a%2Fb would become two segments, and the
        // "*" in the pattern above matches one.
        QCOMPARE(saved->path, QStringLiteral("/api/saved/a%2Fb"));
        // Header names are looked up without regard to case: this one is asked for in lower case,
        // the next two in mixed case.
        QCOMPARE(saved->header("authorization"), "Bearer " + http.token.toUtf8());
        QCOMPARE(saved->header("X-Ruvo-Account"), alice.toUtf8());
        QCOMPARE(saved->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(saved->json().at("note").as_string(), "x");
        // The pattern has no query, since the record keeps path and query apart.
        const auto search = server->lastRequest("GET", "/api/search");
        QCOMPARE(search->query, QStringLiteral("q=hello+world&limit=5"));
        // The raw query keeps its plus sign, while queryItem decodes it to a space. A key that is
        // absent, such as "before" below, gives an empty result.
        QCOMPARE(search->queryItem(QStringLiteral("q")), QStringLiteral("hello world"));
        QVERIFY(!search->queryItem(QStringLiteral("before")));
        // Sequence numbers rise in order of arrival, so requests to different paths can be put in
        // order.
        QVERIFY(saved->sequence < search->sequence);
    }

    // Each row holds the bytes to send, the texts the answer must contain in that order, and the
    // size of each write.
    void rawHttpParsing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<int>("piece"); // bytes per write; 0: all at once
        const QByteArray login = R"({"username":"alice","password":"correct horse battery"})";
        // Stops short of the blank line that ends the headers, so a row can add "Connection:
        // close" first or end them with a bare line break.
        const QByteArray chunkedHead = "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                       "Transfer-Encoding: chunked\r\n";
        // Chunk sizes are hexadecimal. The login body is 55 bytes, so this gives "14" with the
        // first 20 bytes and "23" with the other 35. The closing zero chunk is left to the rows.
        const QByteArray twoChunks = QByteArray::number(20, 16) + "\r\n" + login.left(20) + "\r\n"
                                     + QByteArray::number(login.size() - 20, 16) + "\r\n" + login.mid(20) + "\r\n";
        // Follows another request on the same connection and asks for it to be closed after this
        // answer.
        const QByteArray thenConfig = "GET /api/config HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        const QByteArrayList signedInThenConfig{"HTTP/1.1 200 OK", "\"token\"", "HTTP/1.1 200 OK",
                                                "\"registration_mode\""};

        QTest::newRow("chunked body") << chunkedHead + "Connection: close\r\n\r\n" + twoChunks + "0\r\n\r\n"
                                      << QByteArrayList{"HTTP/1.1 200 OK", "\"token\""} << 0;
        // The second request is understood only if the parser consumes exactly the chunked body,
        // with its final "0" line and blank line, and starts afresh at the next byte.
        QTest::newRow("request after a chunked body")
            << chunkedHead + "\r\n" + twoChunks + "0\r\n\r\n" + thenConfig << signedInThenConfig << 0;
        // Writing in threes cuts through size lines, line ends and data, so the parser has to keep
        // its state until more bytes arrive.
        QTest::newRow("same, 3 bytes a write")
            << chunkedHead + "\r\n" + twoChunks + "0\r\n\r\n" + thenConfig << signedInThenConfig << 3;
        // The whole body is one chunk of 55 bytes, size "37", followed by ";x=1". The extension
        // and the X-Sum line after the zero chunk must be read past without ending up in the body
        // or in the next request.
        QTest::newRow("chunked body with a trailer and an extension")
            << chunkedHead + "\r\n" + QByteArray::number(login.size(), 16) + ";x=1\r\n" + login
                   + "\r\n0\r\nX-Sum: 1\r\n\r\n" + thenConfig
            << signedInThenConfig << 0;
        // The size says 3 and "abc" fills it, but "XY" stands where the line break belongs, so the
        // request is malformed.
        QTest::newRow("chunk without its line end") << chunkedHead + "\r\n" + "3\r\nabcXY0\r\n\r\n"
                                                    << QByteArrayList{"HTTP/1.1 400"} << 0;
        // Chunk sizes that do not fit a signed size, or any body this server takes.
        for (const QByteArray &size :
             {QByteArray("7fffffffffffffff"), QByteArray("7ffffffffffffffe"), QByteArray("fffffffffffffffff")})
            QTest::newRow(("chunk size " + size).constData())
                << chunkedHead + "\r\n" + size + "\r\n{\"a\":1}\r\n0\r\n\r\n"
                << QByteArrayList{"HTTP/1.1 400"} << 0;
        // The limit applies to the sum: 1 byte is already in, and a chunk of exactly kMaxBodyBytes
        // would make it one too many. The refusal comes from the size line alone, as no data for
        // that chunk is sent.
        QTest::newRow("chunks past the body limit")
            << chunkedHead + "\r\n1\r\na\r\n" + QByteArray::number(HttpConnection::kMaxBodyBytes, 16) + "\r\n"
            << QByteArrayList{"HTTP/1.1 413"} << 0;
        // The first request does not ask to close, so the connection stays open as HTTP/1.1 has
        // it, and the answers must come in the order of the requests.
        QTest::newRow("two requests in one write") << QByteArray(
            "GET /api/config HTTP/1.1\r\nHost: x\r\n\r\nGET /api/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                                   << QByteArrayList{"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found"} << 0;
        QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << QByteArrayList{"HTTP/1.1 400"} << 0;
        // Two spaces in a row leave nothing between method and version.
        QTest::newRow("empty target") << QByteArray("GET  HTTP/1.1\r\nHost: x\r\n\r\n")
                                      << QByteArrayList{"HTTP/1.1 400"} << 0;
        // The announced length is enough for the refusal; no body follows it.
        QTest::newRow("body too large") << QByteArray(
            "POST /api/login HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n")
                                        << QByteArrayList{"HTTP/1.1 413"} << 0;
        // The length is right and the body complete, so the content type is what gets it refused.
        QTest::newRow("form body refused")
            << QByteArray("POST /api/login HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 3\r\nConnection: close\r\n\r\na=b")
            << QByteArrayList{"HTTP/1.1 415"} << 0;
        // The handshake headers are complete but the path is not the socket's, so a plain HTTP 404
        // comes back instead of an upgrade.
        QTest::newRow("websocket path elsewhere")
            << QByteArray("GET /api/other HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            << QByteArrayList{"HTTP/1.1 404"} << 0;
    }
    void rawHttpParsing()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, expected);
        QFETCH(int, piece);
        const QByteArray answer = rawExchange(server->port(), request, piece);
        qsizetype from = 0;
        // Each search starts after the previous match, which enforces the order and makes repeated
        // texts count separately. With "HTTP/1.1 200 OK" listed twice, one status line cannot
        // satisfy both.
        for (const QByteArray &part : expected) {
            const qsizetype at = answer.indexOf(part, from);
            // Prints the whole answer on failure, since the missing text alone would not show what
            // the server sent.
            QVERIFY2(at >= 0, answer.constData());
            from = at + part.size();
        }
    }

    void upgradeChecksAndFaults()
    {
        HttpClient http(server->origin());
        QCOMPARE(http.signIn(QStringLiteral("alice"), kPassword).status, 200);

        SocketClient noToken;
        QVERIFY(!noToken.open(server->socketUrl({})));
        SocketClient wrongAccount;
        // The token is alice's and the account bob's: the upgrade applies the same match of token
        // and account as the HTTP calls.
        QVERIFY(!wrongAccount.open(server->socketUrl(http.token, bob)));

        server->refuseUpgrades(true, 503);
        SocketClient refused;
        // The token and account are valid here, so the refusal can come only from the injected
        // fault.
        QVERIFY(!refused.open(server->socketUrl(http.token, http.account)));
        // Refused upgrades are recorded too, like ordinary requests, with a flag that marks them
        // as upgrades.
        const auto upgrade = server->lastRequest("GET", "/api/ws");
        QVERIFY(upgrade && upgrade->upgrade);
        QCOMPARE(upgrade->queryItem(QStringLiteral("account")), alice);
        server->refuseUpgrades(false);

        server->delayUpgrades(200);
        QElapsedTimer t;
        t.start();
        SocketClient slow;
        QVERIFY(slow.open(server->socketUrl(http.token, http.account)));
        QVERIFY(t.elapsed() >= 190);
        server->delayUpgrades(0);
        // Just the slow socket is listed; the three refused attempts left no entry behind.
        QCOMPARE(server->sockets().size(), 1);
        QCOMPARE(server->sockets()[0].userId, alice);

        // Raw frames pass as they are; a close reaches the client.
        QCOMPARE(server->sendRaw(QStringLiteral("not json")), 1);
        QVERIFY(waitUntil([&] { return slow.frames.contains(QStringLiteral("not json")); }));
        QCOMPARE(server->closeSockets(), 1);
        QVERIFY(waitUntil([&] { return slow.closed; }));
        // The client can see the close before the server has removed its entry, so the list is
        // waited for and not read at once.
        QVERIFY(waitUntil([&] { return server->sockets().isEmpty(); }));
    }

    void channelTrafficAndPresence()
    {
        auto &ws = server->workspace();
        const QString carol = addPerson(ws, QStringLiteral("carol"));
        const QString secret = ws.addChannel(QStringLiteral("secret"), {alice, bob}, true);
        HttpClient a(server->origin()), b(server->origin()), c(server->origin());
        QCOMPARE(a.signIn(QStringLiteral("alice"), kPassword).status, 200);
        QCOMPARE(b.signIn(QStringLiteral("bob"), kPassword).status, 200);
        QCOMPARE(c.signIn(QStringLiteral("carol"), kPassword).status, 200);

        SocketClient watcher; // carol's account socket sees presence
        // She connects before alice so that she is there to hear alice come online.
        QVERIFY(watcher.open(server->socketUrl(c.token, c.account)));
        SocketClient sa, sb, sc;
        QVERIFY(sa.open(server->socketUrl(a.token, a.account)));
        // Builds a filter for waitWhere, so that a presence frame about someone else, or with the
        // other state, does not end the wait. The returned lambda copies its arguments because it
        // outlives this call.
        auto presenceOf = [](const QString &user, bool on) {
            return [user, on](const json::Object &f) {
                return f.at("user_id").as_string() == user.toStdString() && f.at("online").as_bool() == on;
            };
        };
        QVERIFY(watcher.waitWhere(QStringLiteral("presence"), presenceOf(alice, true)));
        QVERIFY(ws.get<PresenceDomain>().isOnline(alice));

        QVERIFY(sb.open(server->socketUrl(b.token, b.account)));
        QVERIFY(sc.open(server->socketUrl(c.token, c.account)));
        sa.subscribe(secret);
        sb.subscribe(secret);
        sc.subscribe(secret); // not a member
        QVERIFY(sa.waitFor(QStringLiteral("subscribed")));
        QVERIFY(sb.waitFor(QStringLiteral("subscribed")));
        // A subscription by a non-member is answered with an error frame. Waiting for all three
        // answers settles who is listening before any traffic starts.
        QVERIFY(sc.waitFor(QStringLiteral("error")));

        json::Object typing;
        typing["type"] = "typing";
        typing["channel_id"] = json::value(secret);
        // The frame names only the channel. The user id and username that bob sees are filled in
        // by the server from the sending socket's session.
        sa.sendJson(typing);
        const auto seen = sb.waitFor(QStringLiteral("typing"));
        QVERIFY(seen);
        QCOMPARE(seen->at("user_id").as_string(), alice.toStdString());
        QCOMPARE(seen->at("username").as_string(), "alice");
        // Three subscribe frames and one typing frame make the four.
        QVERIFY(waitUntil([&] { return server->receivedFrames().size() >= 4; }));

        // Posted straight into the workspace without an HTTP request, which must reach subscribed
        // sockets all the same.
        ws.postMessage(secret, bob, QStringLiteral("members only"));
        QVERIFY(sa.waitFor(QStringLiteral("message")));
        QVERIFY(!sc.typesReceived().contains(QStringLiteral("message")));
        QVERIFY(!sa.typesReceived().contains(QStringLiteral("typing"))); // not echoed to the sender

        // A member removed after subscribing hears nothing more.
        ws.get<ConversationsDomain>().removeMember(secret, bob);
        // Notes how many frames bob's socket holds now, so that the checks below can start after
        // them.
        const qsizetype mark = sb.frames.size();
        ws.postMessage(secret, alice, QStringLiteral("after removal"));
        QVERIFY(sa.waitFor(QStringLiteral("message"), 3000, sa.frames.size() - 1));
        // Subscribing again is refused, and the refusal comes after anything the post sent it.
        sb.subscribe(secret);
        QVERIFY(sb.waitFor(QStringLiteral("error"), 15000, mark));
        // Cutting at the mark relies on typesReceived having one entry per frame, in the order of
        // frames.
        QVERIFY(!sb.typesReceived().mid(mark).contains(QStringLiteral("message")));

        // This is alice's only socket, so closing it takes her offline, both in the frame carol
        // gets and in the workspace's own state.
        sa.ws.close();
        QVERIFY(watcher.waitWhere(QStringLiteral("presence"), presenceOf(alice, false)));
        QVERIFY(!ws.get<PresenceDomain>().isOnline(alice));
    }

    void endedSessionsCloseTheirSockets()
    {
        HttpClient http(server->origin());
        QCOMPARE(http.signIn(QStringLiteral("alice"), kPassword).status, 200);
        SocketClient s;
        QVERIFY(s.open(server->socketUrl(http.token, http.account)));
        // The logout goes over HTTP, yet the server must also close the WebSocket that was opened
        // with the same token.
        QCOMPARE(http.post(QStringLiteral("/api/logout")).status, 200);
        QVERIFY(waitUntil([&] { return s.closed; }));
        QCOMPARE(http.get(QStringLiteral("/api/me")).status, 401);
    }
};

} // namespace RUVO_TEST_FILE

// The .moc file included below carries the meta-object code for the Q_OBJECT class defined in this
// source file; without it the program does not link.
RUVO_TEST_GUILESS_MAIN(TestWorkspaceServer)
#include "tst_workspace_server.moc"
