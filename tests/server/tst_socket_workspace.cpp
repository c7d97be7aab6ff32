// The realtime socket against the test workspace: real session tokens, real subscriptions and the
// frames the workspace sends for its own changes.

#include "server/ruvo_ws_io.h"
#include "workspace/workspace_server.h"
#include "support/run_sync.h"

#include <QTest>
#include <QTimer>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace ruvo::testing;
using namespace std::chrono_literals;

// Drives a RuvoSocket against a WorkspaceServer that runs inside the test, checking what the
// socket reports through its signals and what the server saw arrive. Every test slot gets a new
// server with two users, one channel and one session; the slot then builds its own socket, hooks
// up the signals before connecting, and waits on the lists its handlers fill. Retry delays run on
// a FakeTime, so a test has to see the loss first and then advance the clock to bring about the
// next attempt. Status lists follow one pattern: "connecting" and "online" for the first
// connection, then "offline" for a loss and two more entries for the retry.
class TestSocketWorkspace : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkspaceServer> m_server;
    // Ids of the two users and the channel, and a session token of alice's; init() fills them anew
    // for each slot, so none may be kept from one test to the next.
    QString m_alice, m_bob, m_general, m_token;

    // Builds an unconnected socket for alice. An empty channel gives the account socket, which
    // sends no subscribe frame. The caller declares its FakeTime before the socket, so the clock
    // is destroyed after it.
    std::unique_ptr<RuvoSocket> socket(FakeTime &time, const QString &channel, const QString &token)
    {
        return std::make_unique<RuvoSocket>(RuvoSocket::socketBase(m_server->origin()), token, channel, m_alice,
                                            RuvoSocket::ProfileUpdate(), time);
    }

private slots:
    // Qt Test runs this before each test slot and cleanup() after it, so no refusal setting,
    // recorded frame or open connection carries over. The one spec serves both users: only the
    // username changes, and bob gets the same password.
    void init()
    {
        m_server = std::make_unique<WorkspaceServer>();
        QVERIFY(m_server->listen());
        Workspace &ws = m_server->workspace();
        UserSpec spec;
        spec.password = QStringLiteral("correct horse battery");
        spec.username = QStringLiteral("alice");
        m_alice = ws.addUser(spec);
        spec.username = QStringLiteral("bob");
        m_bob = ws.addUser(spec);
        m_general = ws.addChannel(QStringLiteral("general"), {m_alice, m_bob});
        m_token = ws.createSession(m_alice);
    }
    void cleanup() { m_server.reset(); }

    void channelSocketSubscribesAndReceives()
    {
        FakeTime time;
        QStringList statuses, events;
        QList<Message> messages;
        auto s = socket(time, m_general, m_token);
        connect(s.get(), &RuvoSocket::statusChanged, this, [&](const QString &st) { statuses << st; });
        connect(s.get(), &RuvoSocket::eventReceived, this,
                [&](const json::Object &e) { events << json::toQString(e); });
        connect(s.get(), &RuvoSocket::messageReceived, this, [&](const Message &m) { messages << m; });
        runSync(s->connect());
        QCOMPARE(statuses, QStringList({"connecting", "online"}));
        // Events are compared as serialised text, so key order counts too. The acknowledgement
        // needs a wait of its own because connect() can finish before it arrives.
        const QString subscribed = QStringLiteral(R"({"type":"subscribed","channel_id":"%1"})").arg(m_general);
        QVERIFY(waitUntil([&] { return events.contains(subscribed); }));
        // value(0) gives an empty frame if nothing was received, so the comparison fails instead
        // of reading out of range.
        QCOMPARE(m_server->receivedFrames().value(0).text,
                 QStringLiteral(R"({"type":"subscribe","channel_id":"%1","ack":true})").arg(m_general));

        // Bob posts and alice's socket listens, so the message has to travel through the
        // workspace; the id returned here is matched with the one the socket delivers.
        const QString id = m_server->workspace().postMessage(m_general, m_bob, QStringLiteral("hello **there**"));
        QVERIFY(waitUntil([&] { return messages.size() == 1; }));
        QCOMPARE(messages[0].id(), id);
        QCOMPARE(messages[0].username(), QStringLiteral("bob"));
        const json::Object stored = m_server->workspace().message(id);
        QCOMPARE(messages[0].createdAt().us, parseIso8601(json::requireString(stored, "created_at"))->us);

        // A dropped connection comes back after 2 s and subscribes again.
        m_server->clearReceivedFrames();
        QCOMPARE(m_server->closeSockets(), 1);
        // The loss must be noticed before the clock moves, as the 2 s wait for the retry starts
        // from it.
        QVERIFY(waitUntil([&] { return statuses.size() == 3; }));
        time.advance(2s);
        // Both conditions are needed: the client can report "online" before the server has
        // recorded the subscribe frame.
        QVERIFY(waitUntil([&] { return statuses.size() == 5 && !m_server->receivedFrames().isEmpty(); }));
        QCOMPARE(statuses.mid(2), QStringList({"offline", "connecting", "online"}));
        QCOMPARE(m_server->receivedFrames().value(0).text,
                 QStringLiteral(R"({"type":"subscribe","channel_id":"%1","ack":true})").arg(m_general));
    }

    // The account socket passes on only what a desktop alert needs of a message notification.
    void accountSocketNotification()
    {
        FakeTime time;
        QList<json::Object> events;
        auto s = socket(time, QString(), m_token);
        connect(s.get(), &RuvoSocket::eventReceived, this, [&](const json::Object &e) {
            if (json::stringOr(e, "type") == QLatin1String("message_notification"))
                events << e;
        });
        runSync(s->connect());
        // With no channel there is nothing to subscribe to, so connecting sends no frame.
        QVERIFY(m_server->receivedFrames().isEmpty());
        m_server->workspace().postMessage(m_general, m_bob, QStringLiteral("ping"));
        QVERIFY(waitUntil([&] { return events.size() == 1; }));
        const json::Object &e = events[0];
        // Exactly three keys: the type matched by the filter above, plus channel_id and
        // notification. Anything further passed on from the server's frame would fail here.
        QCOMPARE(e.size(), size_t(3));
        QCOMPARE(json::requireString(e, "channel_id"), m_general);
        QVERIFY(e.at("notification").is_object());
    }

    void refusedTokenFails()
    {
        FakeTime time;
        QStringList statuses;
        auto s = socket(time, m_general, QStringLiteral("not-a-session-token"));
        connect(s.get(), &RuvoSocket::statusChanged, this, [&](const QString &st) { statuses << st; });
        try {
            runSync(s->connect());
            QFAIL("a refused token connected");
        } catch (const SocketError &e) {
            // The error text must not carry the token, since messages can end up on screen or in a
            // log.
            QVERIFY(!e.message().contains(QLatin1String("not-a-session-token")));
        }
        QCOMPARE(statuses, QStringList({"connecting", "offline"}));
        QVERIFY(!s->isOnline());
        // A first connection that is refused ends the matter: no retry is left waiting with the
        // same token.
        QVERIFY(!s->isRetryScheduled());
    }

    // A server that refuses the session at the upgrade (401 or 403) is not asked again with the
    // same token every few seconds; one that is only unavailable is.
    void refusedSessionStopsRetrying()
    {
        const struct {
            int status;
            bool refusesSession;
        } cases[] = {{401, true}, {403, true}, {503, false}};
        for (const auto &c : cases) {
            FakeTime time;
            QStringList statuses;
            auto s = socket(time, m_general, m_token);
            connect(s.get(), &RuvoSocket::statusChanged, this, [&](const QString &st) { statuses << st; });
            runSync(s->connect());
            // Set only once the socket is online, so that the refusal meets the retry and not the
            // first connection.
            m_server->refuseUpgrades(true, c.status);
            QCOMPARE(m_server->closeSockets(), 1);
            QVERIFY(waitUntil([&] { return statuses.size() == 3; }));
            time.advance(2s);
            QVERIFY(waitUntil([&] { return statuses.size() == 5; }));
            QCOMPARE(statuses.mid(2), QStringList({"offline", "connecting", "offline"}));
            // After the failed retry, 401 and 403 leave nothing scheduled, while 503 leaves
            // another attempt waiting.
            QCOMPARE(s->isRetryScheduled(), !c.refusesSession);
            // An explicit connect() still goes to the server after a refusal, and its error
            // carries the HTTP status and the same verdict as the table.
            try {
                runSync(s->connect());
                QFAIL("a refused upgrade connected");
            } catch (const SocketError &e) {
                QCOMPARE(e.httpStatus(), c.status);
                QCOMPARE(e.refusesSession(), c.refusesSession);
            }
            // The three cases share one server, so upgrades must be accepted again before the next
            // case makes its first connection.
            m_server->refuseUpgrades(false);
            s->close();
        }
    }

    // A flood sent faster than it is taken holds the reader once many frames wait; every frame
    // still comes, in order, the large ones among them (up to the cap) included.
    void aFloodComesWholeAndInOrder()
    {
        FakeTime time;
        QList<int> seen;
        QList<QPair<int, int>> bigAt; // (after how many small frames, characters)
        auto s = socket(time, QString(), m_token);
        connect(s.get(), &RuvoSocket::eventReceived, this, [&](const json::Object &e) {
            // A large frame is recorded with the number of small ones seen before it, which pins
            // its place in the stream. Frames with neither key, such as the server's own events,
            // are passed over.
            if (const json::Value *pad = json::find(e, "pad"))
                bigAt << qMakePair(int(seen.size()), int(pad->as_string().size()));
            else if (const json::Value *n = json::find(e, "n"); n && n->is_int64())
                seen << int(n->as_int64());
        });
        runSync(s->connect());
        const int flood = 8000;
        // The pair {2000, 70'000} is sent just before small frame 2000, when 0 to 1999 have gone
        // out, so it must be seen at count 2000. The last one stays under the cap: 26 characters
        // of JSON surround the padding, making kMaxMessageBytes - 14 in all.
        const QList<QPair<int, int>> bigs{{2000, 70'000}, {5000, 300'000}, {7000, int(RuvoWS::kMaxMessageBytes) - 40}};
        for (int i = 0; i < flood; ++i) {
            for (const auto &[at, size] : bigs)
                if (i == at)
                    m_server->sendRaw(QStringLiteral(R"({"type":"typing","pad":"%1"})").arg(QString(size, u'x')));
            m_server->sendRaw(QStringLiteral(R"({"type":"typing","n":%1})").arg(i));
        }
        // Waiting for the small frames is enough, as the last large one goes out ahead of small
        // frame 7000.
        QVERIFY(waitUntil([&] { return seen.size() == flood; }, 60'000));
        QCOMPARE(bigAt, bigs);
        for (int i = 0; i < flood; ++i)
            QCOMPARE(seen[i], i);
        QVERIFY(s->isOnline());
    }

    // A server sending tiny frames the client ignores as fast as it reads them: at most
    // kFramesHeld frames wait read and not handed on at any time (the rest wait with the network),
    // every frame is still taken, in order, and the connection stays.
    void aFloodOfSmallFramesWaitsInWholeFrames()
    {
        FakeTime time;
        QStringList ends;
        auto s = socket(time, QString(), m_token);
        connect(s.get(), &RuvoSocket::eventReceived, this, [&](const json::Object &e) {
            if (json::find(e, "last"))
                ends << json::toQString(e);
        });
        runSync(s->connect());
        const qint64 flood = 50'000;
        // Only the final frame, i = 49999, carries "last"; its arrival shows that the stream was
        // read to the end.
        QCOMPARE(m_server->flood(
                     [flood](qint64 i) {
                         return i + 1 < flood ? QStringLiteral(R"({"type":"z"})")
                                              : QStringLiteral(R"({"type":"read","last":%1})").arg(i);
                     },
                     flood),
                 1);
        int most = 0;
        // A zero interval fires on each pass of the event loop, so the backlog is sampled all
        // through the flood.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { most = std::max(most, s->framesWaiting()); });
        watch.start(0);
        QVERIFY(waitUntil([&] { return !ends.isEmpty(); }, 120'000));
        QCOMPARE(ends, QStringList{QStringLiteral(R"({"type":"read","last":49999})")});
        QCOMPARE(m_server->floodSent(), flood);
        QVERIFY2(most <= RuvoSocket::kFramesHeld, qPrintable(QString::number(most)));
        // Without a lower bound, a flood too slow to build a backlog would meet the upper limit
        // and prove nothing.
        QVERIFY2(most >= RuvoSocket::kFramesHeld / 2, qPrintable(QString::number(most))); // it was held
        QVERIFY(s->isOnline());
    }

    // A frame that weighs a whole turn is heavy work: a turn reads (parses whole) one such frame,
    // whichever socket it comes on, the sockets taking turns; every frame still comes, in order.
    void largeFramesOfTwoSocketsTakeTurns()
    {
        FakeTime time;
        const std::unique_ptr<RuvoSocket> sockets[] = {socket(time, QString(), m_token),
                                                       socket(time, QString(), m_token)};
        QList<QStringList> seen(2);
        int turn = 0;
        QHash<int, int> large; // frames of a whole turn read, by turn
        for (int i = 0; i < 2; ++i) {
            connect(sockets[i].get(), &RuvoSocket::eventReceived, this, [&, i](const json::Object &e) {
                if (json::find(e, "pad"))
                    ++large[turn];
                if (json::find(e, "n")) // not the other socket's presence
                    seen[i] << json::stringOr(e, "n");
            });
            runSync(sockets[i]->connect());
        }
        // The queued calls belong to this object, so any still pending are dropped when the test
        // returns and the locals they refer to are gone.
        QObject ticks;
        // Each call queues the next, which runs in a later pass of the event loop, so turn counts
        // the passes.
        std::function<void()> tick = [&] {
            ++turn;
            QMetaObject::invokeMethod(&ticks, tick, Qt::QueuedConnection);
        };
        tick();
        const QString pad(300'000, u'x');
        QStringList sent;
        for (int i = 0; i < 4; ++i) {
            sent << QStringLiteral("large %1").arg(i) << QStringLiteral("small %1").arg(i);
            // sendRaw() reaches both sockets, so each must see all eight frames. For i = 1 these
            // are sent[2], "large 1", and sent[3], "small 1".
            m_server->sendRaw(QStringLiteral(R"({"type":"typing","n":"%1","pad":"%2"})").arg(sent[2 * i], pad));
            m_server->sendRaw(QStringLiteral(R"({"type":"typing","n":"%1"})").arg(sent[2 * i + 1]));
        }
        QVERIFY(waitUntil([&] { return seen[0].size() == sent.size() && seen[1].size() == sent.size(); }, 60'000));
        QCOMPARE(seen[0], sent);
        QCOMPARE(seen[1], sent);
        // Four large frames on each of two sockets make eight, which must fall in eight different
        // turns.
        for (auto it = large.cbegin(); it != large.cend(); ++it)
            QVERIFY2(it.value() <= 1, qPrintable(QStringLiteral("%1 in turn %2").arg(it.value()).arg(it.key())));
    }

    // A frame past the size limit is a loss before it is held whole; the socket comes back.
    void oversizedFrameIsALoss()
    {
        FakeTime time;
        QStringList statuses;
        int events = 0;
        auto s = socket(time, QString(), m_token);
        connect(s.get(), &RuvoSocket::statusChanged, this, [&](const QString &st) { statuses << st; });
        connect(s.get(), &RuvoSocket::eventReceived, this, [&](const json::Object &e) {
            if (json::find(e, "pad"))
                ++events;
        });
        runSync(s->connect());
        // 26 characters of JSON around the padding bring this to kMaxMessageBytes - 14, just
        // within the limit.
        const QString near =
            QStringLiteral(R"({"type":"typing","pad":"%1"})").arg(QString(int(RuvoWS::kMaxMessageBytes) - 40, u'x'));
        QCOMPARE(m_server->sendRaw(near), 1);
        QVERIFY(waitUntil([&] { return events == 1; }));
        QCOMPARE(statuses.size(), 2);
        // Trailing spaces keep the JSON valid, so size alone is at fault: 64 more characters make
        // kMaxMessageBytes + 50.
        QCOMPARE(m_server->sendRaw(near + QString(64, u' ')), 1);
        QVERIFY(waitUntil([&] { return statuses.size() == 3; }));
        QCOMPARE(statuses.last(), QStringLiteral("offline"));
        QCOMPARE(events, 1);
        // Unlike a refused session, this loss is retried, and the 2 s below brings the socket back
        // online.
        QVERIFY(s->isRetryScheduled());
        time.advance(2s);
        QVERIFY(waitUntil([&] { return statuses.size() == 5; }));
        QCOMPARE(statuses.last(), QStringLiteral("online"));
    }
};

} // namespace RUVO_TEST_FILE

// The moc output included after this is needed because the Q_OBJECT class is declared in a source
// file, not a header.
RUVO_TEST_GUILESS_MAIN(TestSocketWorkspace)
#include "tst_socket_workspace.moc"
