#include "base/async.h"
#include "server/ruvo_ws_io.h"
#include "support/run_sync.h"
#include "support/silent_server.h"

#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

// A plain WebSocket peer on loopback whose behaviour each test sets: refuse connections, drop every
// connection at once, or stop accepting for a while.
class FrameServer : public QObject {
public:
    FrameServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        m_port = m_server.serverPort();
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *ws = m_server.nextPendingConnection()) {
                ws->setParent(this);
                ++opened;
                requests << ws->requestUrl();
                QObject::connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString &t) { frames << t; });
                QObject::connect(ws, &QWebSocket::disconnected, this, [this, ws] {
                    ++closed;
                    m_clients.removeAll(ws);
                    ws->deleteLater();
                });
                m_clients << ws;
                if (dropOnConnect)
                    ws->close();
            }
        });
    }

    ~FrameServer() override
    {
        // The server's own sockets report their end while it is destroyed: stop listening first.
        const auto sockets = findChildren<QWebSocket *>();
        for (QWebSocket *ws : sockets)
            ws->disconnect(this);
        m_server.disconnect(this);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString base() const { return RuvoSocket::socketBase(origin()); }
    void send(const QString &text)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendTextMessage(text);
    }
    void sendBinary(const QByteArray &bytes)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendBinaryMessage(bytes);
    }
    void dropAll()
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->close();
    }
    // Ends every connection without a closing handshake, as a peer that went away does.
    void cutAll()
    {
        const QList<QWebSocket *> clients = m_clients;
        for (QWebSocket *c : clients)
            c->abort();
    }
    int live() const { return int(m_clients.size()); }
    void pause() { m_server.pauseAccepting(); }
    void resume() { m_server.resumeAccepting(); }
    // Refused connections, not refused upgrades: a 401 or 403 there would stop the retries.
    void refuse(bool on)
    {
        if (on)
            m_server.close();
        else
            QVERIFY(m_server.listen(QHostAddress::LocalHost, m_port));
    }

    bool dropOnConnect = false;
    int opened = 0;
    int closed = 0;
    QList<QUrl> requests;
    QStringList frames;

private:
    QWebSocketServer m_server{QStringLiteral("frames"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket *> m_clients;
    quint16 m_port = 0;
};

// What one socket reported, in order.
struct Record {
    QStringList statuses;
    QList<Message> messages;
    QStringList events;
    QList<QString> profiles;
    int closedSignals = 0;

    void attach(RuvoSocket &s)
    {
        QObject::connect(&s, &RuvoSocket::statusChanged, &s, [this](const QString &st) { statuses << st; });
        QObject::connect(&s, &RuvoSocket::messageReceived, &s, [this](const Message &m) { messages << m; });
        QObject::connect(&s, &RuvoSocket::eventReceived, &s,
                         [this](const json::Object &e) { events << json::toQString(e); });
        QObject::connect(&s, &RuvoSocket::closed, &s, [this] { ++closedSignals; });
    }
};

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> drive(RuvoSocket *socket, Outcome *out)
{
    try {
        auto connectTask = socket->connect();
        co_await std::move(connectTask);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

std::unique_ptr<RuvoSocket> makeSocket(const FrameServer &server, FakeTime &time, const QString &channel,
                                       std::function<void(const json::Object &)> onProfile = {})
{
    return std::make_unique<RuvoSocket>(server.base(), QStringLiteral("tok"), channel, QStringLiteral("u1"),
                                        std::move(onProfile), time);
}

const QString kMessage = QStringLiteral(
    R"({"type":"message","message":{"id":"m1","channel_id":"c1","body":"hi","created_at":"2025-03-04T09:00:00.000001Z"}})");
const QString kSentinel = QStringLiteral(R"({"type":"read","n":1})");

} // namespace

class TestRuvoSocket : public QObject {
    Q_OBJECT
private slots:
    void socketBase_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("base");
        QTest::newRow("http with port") << "http://example.test:8080"
                                        << "ws://example.test:8080";
        QTest::newRow("https") << "https://chat.example.test"
                               << "wss://chat.example.test";
    }
    void socketBase()
    {
        QFETCH(QString, origin);
        QFETCH(QString, base);
        QCOMPARE(RuvoSocket::socketBase(origin), base);
    }

    void url_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("account");
        QTest::addColumn<QString>("url");
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "wss://h.test/api/ws";
        QTest::newRow("token only") << std::optional<QString>("t1") << std::optional<QString>()
                                    << "wss://h.test/api/ws?token=t1";
        QTest::newRow("account only") << std::optional<QString>() << std::optional<QString>("u1")
                                      << "wss://h.test/api/ws?account=u1";
        QTest::newRow("both, encoded") << std::optional<QString>("a b+c/=") << std::optional<QString>("é&1")
                                       << "wss://h.test/api/ws?token=a+b%2Bc%2F%3D&account=%C3%A9%261";
    }
    void url()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, account);
        QFETCH(QString, url);
        RuvoSocket s(QStringLiteral("wss://h.test"), token, QString(), account, {}, Timers::system());
        QCOMPARE(s.connectUrl().toString(QUrl::FullyEncoded), url);
    }

    // A channel socket subscribes on every connection, before it reports "online"; the account
    // socket never does.
    void subscribeOnEveryConnection()
    {
        FrameServer server;
        FakeTime time;
        Record rec; // outlives the socket, which reports its close
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QVERIFY(s->isOnline());
        QCOMPARE(server.requests.value(0).path(), QStringLiteral("/api/ws"));
        QCOMPARE(server.requests.value(0).query(QUrl::FullyEncoded), QStringLiteral("token=tok&account=u1"));
        const QString subscribe = QStringLiteral(R"({"type":"subscribe","channel_id":"c1","ack":true})");
        QVERIFY(waitUntil([&] { return server.frames.size() == 1; }));
        QCOMPARE(server.frames, QStringList({subscribe}));

        server.dropAll();
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
        QVERIFY(s->isRetryScheduled());
        time.advance(2s);
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 5; }));
        QCOMPARE(rec.statuses.mid(3), QStringList({"connecting", "online"}));
        QVERIFY(waitUntil([&] { return server.frames.size() == 2; }));
        QCOMPARE(server.frames, QStringList({subscribe, subscribe}));

        s->sendTyping();
        QVERIFY(waitUntil([&] { return server.frames.size() == 3; }));
        QCOMPARE(server.frames.last(), QStringLiteral(R"({"type":"typing","channel_id":"c1"})"));
    }

    void accountSocketSendsNothing()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        RuvoSocket s(server.base(), std::nullopt, QString(), std::nullopt, {}, time);
        rec.attach(s);
        runSync(s.connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.size() == 1; }));
        QCOMPARE(server.requests.value(0).toString(QUrl::FullyEncoded), server.base() + QStringLiteral("/api/ws"));
        QVERIFY(server.frames.isEmpty());
        s.sendTyping(); // the typing frame of the account socket carries an empty channel id
        QVERIFY(waitUntil([&] { return server.frames.size() == 1; }));
    }

    // Which frames become messages, events or nothing, and which break the connection.
    void frames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("outcome"); // "lost", "none", "message", or the event's JSON
        QTest::addColumn<int>("profileCalls");
        QTest::newRow("not JSON") << "hello"
                                  << "lost" << 0;
        QTest::newRow("array") << "[1]"
                               << "lost" << 0;
        QTest::newRow("string") << R"("message")"
                                << "lost" << 0;
        QTest::newRow("unknown type") << R"({"type":"mystery","x":1})"
                                      << "none" << 0;
        QTest::newRow("no type") << R"({"message":{}})"
                                 << "none" << 0;
        QTest::newRow("type not text") << R"({"type":1})"
                                       << "none" << 0;
        QTest::newRow("message without message") << R"({"type":"message"})"
                                                 << "none" << 0;
        QTest::newRow("message null") << R"({"type":"message","message":null})"
                                      << "none" << 0;
        QTest::newRow("message text") << R"({"type":"message","message":"hi"})"
                                      << "lost" << 0;
        QTest::newRow("message that fails") << R"({"type":"message","message":{"id":"m1"}})"
                                            << "lost" << 0;
        QTest::newRow("message") << kMessage << "message" << 0;
        QTest::newRow("typing whole") << R"({"type":"typing","channel_id":"c1","user_id":"u2"})"
                                      << R"({"type":"typing","channel_id":"c1","user_id":"u2"})" << 0;
        QTest::newRow("meeting reminder whole") << R"({"type":"meeting_reminder","meeting":{"id":"x"}})"
                                                << R"({"type":"meeting_reminder","meeting":{"id":"x"}})" << 0;
        QTest::newRow("notification, numeric channel")
            << R"({"type":"message_notification","channel_id":5,"body":"b","sender":"ann"})"
            << R"({"type":"message_notification"})" << 0;
        QTest::newRow("notification kept for alerts")
            << R"({"notification":{"title":"t","body":"b"},"body":"x","channel_id":"c1","type":"message_notification"})"
            << R"({"type":"message_notification","channel_id":"c1","notification":{"title":"t","body":"b"}})" << 0;
        QTest::newRow("notification not an object dropped")
            << R"({"type":"message_notification","channel_id":"c1","notification":"t"})"
            << R"({"type":"message_notification","channel_id":"c1"})" << 0;
        QTest::newRow("profile user text") << R"({"type":"profile_updated","user":"ann"})"
                                           << R"({"type":"profile_updated","user":"ann"})" << 0;
        QTest::newRow("profile user object") << R"({"type":"profile_updated","user":{"id":"u2","username":"b"}})"
                                             << R"({"type":"profile_updated","user":{"id":"u2","username":"b"}})" << 1;
        QTest::newRow("profile callback fails") << R"({"type":"profile_updated","user":{"id":"u2"}})"
                                                << "lost" << 1;
    }
    void frames()
    {
        QFETCH(QString, frame);
        QFETCH(QString, outcome);
        QFETCH(int, profileCalls);
        FrameServer server;
        FakeTime time;
        int calls = 0;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"), [&](const json::Object &user) {
            ++calls;
            User::fromJson(user); // throws for a user without username, as the client's callback does
        });
        rec.attach(*s);
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.send(frame);
        if (outcome == QLatin1String("lost")) {
            QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
            QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
            QVERIFY(s->isRetryScheduled());
            QVERIFY(waitUntil([&] { return server.closed == 1; }));
            QVERIFY(rec.events.isEmpty() && rec.messages.isEmpty());
            QCOMPARE(calls, profileCalls);
            // The reconnect follows after the first step.
            time.advance(1999ms);
            QCOMPARE(rec.statuses.size(), 3);
            time.advance(1ms);
            QVERIFY(waitUntil([&] { return rec.statuses.size() == 5; }));
            QCOMPARE(rec.statuses.last(), QStringLiteral("online"));
            return;
        }
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.contains(kSentinel); }));
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QVERIFY(s->isOnline());
        QCOMPARE(calls, profileCalls);
        if (outcome == QLatin1String("message")) {
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages[0].id(), QStringLiteral("m1"));
            QCOMPARE(rec.messages[0].createdAt().us % 1000000, 1);
            QCOMPARE(rec.events, QStringList({kSentinel}));
        } else if (outcome == QLatin1String("none")) {
            QVERIFY(rec.messages.isEmpty());
            QCOMPARE(rec.events, QStringList({kSentinel}));
        } else {
            QVERIFY(rec.messages.isEmpty());
            QCOMPARE(rec.events, QStringList({outcome, kSentinel}));
        }
    }

    void binaryFramesIgnored()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.sendBinary(kMessage.toUtf8());
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.size() == 1; }));
        QVERIFY(rec.messages.isEmpty());
        QVERIFY(s->isOnline());
    }

    // After a loss, refused reconnections wait 2, 4, 8, 16, 30, 30 s; a success resets the step.
    void backOff()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        server.refuse(true);
        server.dropAll();
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
        for (int step : {2, 4, 8, 16, 30, 30, 30}) {
            const qsizetype before = rec.statuses.size();
            time.advance(std::chrono::milliseconds(step * 1000 - 1));
            QCOMPARE(rec.statuses.size(), before);
            time.advance(1ms);
            QCOMPARE(rec.statuses.value(before), QStringLiteral("connecting"));
            QVERIFY2(waitUntil([&] { return rec.statuses.size() == before + 2; }), qPrintable(QString::number(step)));
            QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
            QVERIFY(s->isRetryScheduled());
        }
        server.refuse(false);
        time.advance(30s);
        QVERIFY(waitUntil([&] { return s->isOnline(); }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("online"));

        // A server that accepts and then drops every connection is retried every 2 s.
        server.dropOnConnect = true;
        server.dropAll();
        for (int round = 0; round < 3; ++round) {
            QVERIFY(waitUntil([&] { return !s->isOnline() && s->isRetryScheduled(); }));
            const int opened = server.opened;
            time.advance(1999ms);
            QCOMPARE(server.opened, opened);
            time.advance(1ms);
            QVERIFY(waitUntil([&] { return server.opened == opened + 1; }));
            QVERIFY(waitUntil([&] { return rec.statuses.last() == QLatin1String("offline"); }));
        }
    }

    // A peer gone without a goodbye: the socket goes offline and tries again, without writing a
    // closing frame into the dead connection.
    void aConnectionCutByThePeerEndsQuietly()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        server.cutAll();
        QVERIFY(waitUntil([&] { return !s->isOnline() && s->isRetryScheduled(); }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
        time.advance(2s);
        QVERIFY(waitUntil([&] { return s->isOnline(); }));
    }

    // A connection accepted after 21 s: the attempt fails at 20 s and the late transport is
    // closed as soon as it opens.
    void lateAcceptIsClosed()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        server.pause();
        Outcome out;
        drive(s.get(), &out);
        QCOMPARE(rec.statuses, QStringList({"connecting"}));
        QTest::qWait(50); // let the handshake request reach the paused server
        time.advance(19999ms);
        QVERIFY(!out.done);
        time.advance(1ms);
        QVERIFY(out.done);
        QVERIFY(out.error);
        try {
            std::rethrow_exception(out.error);
        } catch (const SocketError &e) {
            QCOMPARE(e.kind(), SocketError::Kind::timedOut);
            QVERIFY(!e.message().contains(QLatin1String("tok")));
        }
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(!s->isRetryScheduled()); // an outside connect leaves retrying to its caller
        time.advance(1s);
        server.resume();
        QVERIFY(waitUntil([&] { return server.opened == 1 && server.closed == 1; }));
        QVERIFY(!s->isOnline());
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(server.frames.isEmpty()); // never subscribed
    }

    // A server that accepts the connection and never answers the handshake: every attempt that
    // times out ends its connection, also while the socket retries, and closing or dropping the
    // socket ends the handshake in flight.
    void unansweredHandshakesLeaveNoConnection()
    {
        SilentServer silent;
        FrameServer server;
        FakeTime time;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        // The first connection reaches the frame server, every later one the silent peer.
        int opens = 0;
        const QUrl silentUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(silent.port()));
        s->setConnector([&opens, silentUrl](QUrl url, AbortSignal abort) {
            return RuvoWS::open(opens++ == 0 ? url : silentUrl, abort);
        });
        runSync(s->connect());
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isRetryScheduled(); }));
        for (int step : {2, 4, 8}) {
            const int before = silent.accepted;
            time.advance(std::chrono::seconds(step));
            QVERIFY(waitUntil([&] { return silent.accepted == before + 1; }));
            QCOMPARE(silent.open(), 1);
            time.advance(20s);
            QVERIFY2(waitUntil([&] { return silent.open() == 0; }), qPrintable(QString::number(step)));
            QVERIFY(s->isRetryScheduled());
        }
        time.advance(16s);
        QVERIFY(waitUntil([&] { return silent.accepted == 4; }));
        s->close();
        QVERIFY(waitUntil([&] { return silent.open() == 0; }));

        // Dropped while an outside connect waits: the handshake ends and the wait ends quietly.
        auto t = std::make_unique<RuvoSocket>(
            RuvoSocket::socketBase(QStringLiteral("http://127.0.0.1:%1").arg(silent.port())), QStringLiteral("tok"),
            QStringLiteral("c1"), QStringLiteral("u1"), RuvoSocket::ProfileUpdate(), time);
        Outcome out;
        drive(t.get(), &out);
        QVERIFY(waitUntil([&] { return silent.accepted == 5 && silent.open() == 1; }));
        t.reset();
        QVERIFY(out.done);
        QVERIFY(!out.error);
        QVERIFY(waitUntil([&] { return silent.open() == 0; }));
    }

    void closeWhileConnecting()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        server.pause();
        Outcome out;
        drive(s.get(), &out);
        QTest::qWait(50);
        s->close();
        QCOMPARE(rec.closedSignals, 1);
        server.resume();
        QVERIFY(waitUntil([&] { return out.done; }));
        QVERIFY(!out.error);
        QVERIFY(waitUntil([&] { return server.opened == 1 && server.closed == 1; }));
        QCOMPARE(rec.statuses, QStringList({"connecting"}));
        QVERIFY(!s->isOnline());
        s->close();
        QCOMPARE(rec.closedSignals, 1);
    }

    void connectSharing()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        Outcome a, b;
        drive(s.get(), &a);
        drive(s.get(), &b);
        QVERIFY(waitUntil([&] { return a.done && b.done; }));
        QVERIFY(!a.error && !b.error);
        QCOMPARE(server.opened, 1);
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        // online: completes at once and changes nothing
        runSync(s->connect());
        QCOMPARE(rec.statuses.size(), 2);
        s->close();
        QVERIFY(waitUntil([&] { return server.closed == 1; }));
        // closed: completes at once, connects nothing
        runSync(s->connect());
        QTest::qWait(20);
        QCOMPARE(rec.statuses.size(), 2);
        QCOMPARE(server.live(), 0);
        QCOMPARE(server.opened, 1);
    }

    // connect() during a scheduled retry tries at once; its failure goes to the caller and
    // nothing more is scheduled.
    void outsideConnectCancelsRetry()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        server.refuse(true);
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isRetryScheduled(); }));
        QVERIFY_THROWS_EXCEPTION(SocketError, runSync(s->connect()));
        QVERIFY(!s->isRetryScheduled());
        QCOMPARE(rec.statuses, QStringList({"connecting", "online", "offline", "connecting", "offline"}));
        time.advance(60s);
        QCOMPARE(rec.statuses.size(), 5);
    }

    void refusedConnectionFails()
    {
        FakeTime time;
        quint16 port = 0;
        {
            FrameServer gone;
            port = QUrl(gone.origin()).port();
        }
        Record rec;
        RuvoSocket s(QStringLiteral("ws://127.0.0.1:%1").arg(port), QStringLiteral("secret-token"),
                     QStringLiteral("c1"), QStringLiteral("u1"), {}, time);
        rec.attach(s);
        try {
            runSync(s.connect());
            QFAIL("connect succeeded");
        } catch (const SocketError &e) {
            QCOMPARE(e.kind(), SocketError::Kind::failed);
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1String("secret-token")));
        }
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(!s.isRetryScheduled());
    }

    void closeEndsEverything()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        s->close();
        QVERIFY(!s->isOnline());
        QVERIFY(waitUntil([&] { return server.closed == 1; }));
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QCOMPARE(rec.closedSignals, 1);
        time.advance(60s);
        QCOMPARE(server.opened, 1);
    }

    // A listener that reconnects on "offline" gets one attempt, with no retry timer beside it.
    void connectFromOfflineListener()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        QObject::connect(s.get(), &RuvoSocket::statusChanged, s.get(), [&](const QString &st) {
            if (st == QLatin1String("offline"))
                detach(s->connect());
        });
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isOnline() && rec.statuses.size() == 5; }));
        QVERIFY(!s->isRetryScheduled());
        time.advance(60s);
        QCOMPARE(server.opened, 2);
    }

    // A listener may close the socket from inside its status or event handler.
    void closeFromListener()
    {
        FrameServer server;
        FakeTime time;
        int statuses = 0;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        QObject::connect(s.get(), &RuvoSocket::eventReceived, s.get(), [&](const json::Object &) { s->close(); });
        QObject::connect(s.get(), &RuvoSocket::statusChanged, s.get(), [&](const QString &) { ++statuses; });
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.send(R"({"type":"channel_deleted","channel_id":"c1"})");
        QVERIFY(waitUntil([&] { return s->isClosed() && server.closed == 1; }));
        QCOMPARE(statuses, 2);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestRuvoSocket)
#include "tst_ruvo_socket.moc"
