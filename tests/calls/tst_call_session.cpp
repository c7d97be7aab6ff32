// A call session on the stand-in media room and virtual time, leaving on the test workspace:
// the join and its failures, the one end, media switches and their problems, and the session's
// life when its owner lets go of it from inside its own callback.
#include "calls/call_session.h"

#include "calls/call_records.h"
#include "platform/media_room_stand_in.h"
#include "server/api.h"
#include "server/tst_api_support.h"
#include "support/changes.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace std::chrono_literals;
using platform::RoomConnectionState;
using platform::StandInMediaRooms;
using platform::StandInStep;
using Op = StandInMediaRooms::Op;

namespace {

QCoro::Task<std::optional<QString>> pickAfter(Timers *timers, Millis delay, std::optional<QString> id)
{
    if (delay > Millis{0}) {
        auto pause = sleep(*timers, delay);
        co_await std::move(pause);
    }
    co_return id;
}

// A workspace where alice has a call going on in #general, the stand-in room on virtual time,
// and a count of every callback.
struct Fixture {
    Fixture()
    {
        channelId = s.server.workspace().addChannel(QStringLiteral("general"), {s.aliceId});
        answer = s.server.workspace().get<CallsDomain>().startCall(s.aliceId, channelId);
    }

    CallSessionPtr make(QMap<QString, QString> credentials)
    {
        CallSession::Callbacks callbacks;
        callbacks.onEnded = [this] {
            ++ended;
            if (onEnded)
                onEnded();
        };
        callbacks.onJoinFailed = [this] { ++joinFailed; };
        callbacks.onReconnected = [this] { ++reconnected; };
        callbacks.onNotice = [this](const QString &text) { notices << text; };
        Channel::Data channel;
        channel.id = channelId;
        channel.name = QStringLiteral("general");
        const json::Object call = answer.at("call").as_object();
        // The fixture owns its api; the session only uses it.
        const RuvoApiPtr api(s.api.get(), [](RuvoApi *) {});
        return CallSession::create(api, *callId(call), Channel(channel), std::move(credentials), false,
                                   CallSession::Platform{&rooms, &time, nullptr, nullptr}, std::move(callbacks));
    }
    CallSessionPtr joined()
    {
        CallSessionPtr session = make(*callCredentials(answer));
        detach(session->start());
        return session;
    }

    qsizetype leaves() const { return s.server.requests("POST", "/api/calls/*/leave").size(); }
    bool waitEnded()
    {
        return test::waitUntil([this] { return ended > 0; });
    }

    FakeTime time;
    StandInMediaRooms rooms{time};
    test::SignedIn s;
    QString channelId;
    json::Object answer;
    int ended = 0;
    int joinFailed = 0;
    int reconnected = 0;
    QStringList notices;
    std::function<void()> onEnded;
};

const QString kCallConfig =
    QStringLiteral("The workspace did not provide valid call connection details. Ask your "
                   "workspace administrator to check calling setup.\nSupport code: CALL-CONFIG");

} // namespace

class TestCallSession : public QObject {
    Q_OBJECT
private slots:
    // Credentials that are there but blank fail the join before any room is made; the call
    // still ends properly: one leave, each callback once, the error kept for the page.
    void blankCredentialsFailBeforeAnyRoom_data()
    {
        QTest::addColumn<bool>("blankUrlFromServer");
        QTest::newRow("token of spaces") << false;
        QTest::newRow("blank media address from the workspace") << true;
    }
    void blankCredentialsFailBeforeAnyRoom()
    {
        QFETCH(bool, blankUrlFromServer);
        Fixture f;
        QMap<QString, QString> credentials = *callCredentials(f.answer);
        if (blankUrlFromServer) {
            f.s.server.workspace().get<CallsDomain>().setMediaUrl(QString());
            // The conversation has a call already: the start flow answers it, with the new address.
            f.answer = test::runSync(startOrJoinCall(*f.s.api, f.channelId));
            credentials = *callCredentials(f.answer);
            QCOMPARE(credentials.value("url"), QString());
        } else {
            credentials.insert(QStringLiteral("token"), QStringLiteral("   "));
        }
        const CallSessionPtr session = f.make(credentials);
        const auto started = test::inBackground(session->start());
        QVERIFY(started->wait());
        QCOMPARE(f.rooms.roomsMade(), 0);
        QCOMPARE(session->error(), std::optional<QString>(kCallConfig));
        QCOMPARE(session->errorTitle(), QStringLiteral("Call unavailable"));
        QVERIFY(session->joinFailed());
        QCOMPARE(f.ended, 1);
        QCOMPARE(f.joinFailed, 1);
        QCOMPARE(f.leaves(), 1);
        QCOMPARE(f.rooms.log(), QStringList());
    }

    void startAndEndRunOnce()
    {
        Fixture f;
        f.rooms.script(Op::disconnect, StandInStep::failing(StateError(QStringLiteral("already gone"))));
        const CallSessionPtr session = f.joined();
        detach(session->start());
        QCOMPARE(f.rooms.log(), (QStringList{"createRoom", "connect ws://127.0.0.1:7880", "microphone on"}));
        QCOMPARE(f.rooms.lastRoom()->token(), json::str(f.answer.at("token").as_string()));
        QVERIFY(session->connected());
        QVERIFY(session->micOn());
        QVERIFY(!session->micBusy());

        const auto first = test::inBackground(session->end());
        const auto second = test::inBackground(session->end());
        QVERIFY(session->ending());
        QVERIFY(session->leaving());
        QVERIFY(!session->connected());
        QVERIFY(first->wait());
        QVERIFY(second->wait());
        QCOMPARE(first->result, QStringLiteral("ok"));
        QCOMPARE(second->result, QStringLiteral("ok"));
        QCOMPARE(f.ended, 1);
        QCOMPARE(f.leaves(), 1);
        // The room went even though its disconnect failed, and the media flags are off.
        QCOMPARE(f.rooms.log().mid(3), (QStringList{"disconnect", "dispose"}));
        QVERIFY(!session->room());
        QVERIFY(!session->micOn());
        QVERIFY(!session->problem());
        session->dispose();
        session->dispose();
        QVERIFY(session->disposed());
    }

    // The end tells its owner whether the leave reached the workspace, so one that did not can be
    // sent again: an answer or a refusal for good reached it; no answer or a gateway's did not.
    void theEndSaysWhetherTheLeaveReachedTheWorkspace_data()
    {
        QTest::addColumn<int>("reply"); // 0 the workspace's own, 1 refused, 2 gateway, 3 dropped, 4 hanging
        QTest::addColumn<bool>("delivered");
        QTest::newRow("answered") << 0 << true;
        QTest::newRow("call gone") << 1 << true;
        QTest::newRow("gateway error") << 2 << false;
        QTest::newRow("connection dropped") << 3 << false;
        QTest::newRow("no answer") << 4 << false;
    }
    void theEndSaysWhetherTheLeaveReachedTheWorkspace()
    {
        QFETCH(int, reply);
        QFETCH(bool, delivered);
        Fixture f;
        const Reply replies[] = {Reply::real(), Reply::error(404, QStringLiteral("This call no longer exists.")),
                                 Reply::error(502, QStringLiteral("Bad gateway")), Reply::dropped(), Reply::hanging()};
        f.s.server.script("POST", "/api/calls/*/leave", replies[reply], WorkspaceServer::kAlways);
        const CallSessionPtr session = f.joined();
        QVERIFY(!session->leaveDelivered());
        const auto ending = test::inBackground(session->end());
        QVERIFY(test::waitUntil([&] { return f.leaves() >= 1; }));
        // An answer ends the leave on its own; only one that never comes waits for the limit
        // (passing it sooner would abort a leave whose answer is still on its way).
        if (reply == 4)
            f.time.advance(CallSession::kLeaveLimit);
        QVERIFY(ending->wait());
        QCOMPARE(session->leaveDelivered(), delivered);
    }

    void aLeaveThatNeverAnswersEndsTheCallAtThreeSeconds()
    {
        Fixture f;
        f.s.server.script("POST", "/api/calls/*/leave", Reply::hanging());
        const CallSessionPtr session = f.joined();
        const auto ending = test::inBackground(session->end());
        QVERIFY(test::waitUntil([&] { return f.leaves() == 1; }));
        f.time.advance(2'999ms);
        test::oneTurn();
        QCOMPARE(f.ended, 0);
        f.time.advance(1ms);
        QVERIFY(ending->wait());
        QCOMPARE(f.ended, 1);
        // The request itself is aborted, not left running to the request limit.
        QTRY_VERIFY(f.s.api->findChildren<QNetworkReply *>().isEmpty());
    }

    // A room that cannot connect is let go before the end; the page keeps the sentence.
    void connectFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("negotiation") << 0 << "CALL-NEGOTIATION";
        QTest::newRow("refused by the media server") << 1 << "CALL-ACCESS";
        QTest::newRow("client time-out") << 2 << "CALL-TIMEOUT";
    }
    void connectFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        Fixture f;
        if (kind == 0)
            f.rooms.script(Op::connect,
                           StandInStep::failing(platform::NegotiationError(QStringLiteral("no common codec"))));
        else if (kind == 1)
            f.rooms.script(Op::connect, StandInStep::failing(platform::ConnectError(
                                            QStringLiteral("forbidden"), platform::ConnectError::Reason::other, 403)));
        else
            f.rooms.script(Op::connect,
                           StandInStep::failing(platform::MediaTimeoutError(QStringLiteral("")), 10'000ms));
        const CallSessionPtr session = f.joined();
        if (kind == 2)
            f.time.advance(10'000ms);
        QVERIFY(f.waitEnded());
        QCOMPARE(f.rooms.log(), (QStringList{"createRoom", "connect ws://127.0.0.1:7880", "disconnect", "dispose"}));
        QVERIFY(f.rooms.roomsMade() == 1 && (!f.rooms.lastRoom() || f.rooms.lastRoom()->isDisposed()));
        QVERIFY(session->error()->endsWith(QStringLiteral("\nSupport code: ") + code));
        QVERIFY(session->joinFailed());
        QCOMPARE(f.joinFailed, 1);
        QCOMPARE(f.leaves(), 1);
    }

    // The end asked while the room connects: the room that connects anyway is let go at once and
    // nothing is listened to or switched on.
    void endingWhileTheRoomConnects()
    {
        Fixture f;
        f.rooms.script(Op::connect, StandInStep::after(500ms));
        const CallSessionPtr session = f.joined();
        detach(session->end());
        QVERIFY(f.waitEnded());
        f.time.advance(500ms);
        QCOMPARE(f.rooms.log(), (QStringList{"createRoom", "connect ws://127.0.0.1:7880", "disconnect", "dispose"}));
        QVERIFY(!session->room());
        QVERIFY(!session->error());
        QCOMPARE(f.joinFailed, 0);
    }

    void roomStates()
    {
        Fixture f;
        const CallSessionPtr session = f.joined();
        const auto room = f.rooms.lastRoom();
        room->setConnectionState(RoomConnectionState::reconnecting);
        QVERIFY(!session->connected());
        room->setConnectionState(RoomConnectionState::connected);
        QCOMPARE(f.reconnected, 1);
        QVERIFY(session->connected());
        room->setConnectionState(RoomConnectionState::connecting);
        room->setConnectionState(RoomConnectionState::connected);
        QCOMPARE(f.reconnected, 1);

        // A lost room ends the call with its own words.
        room->setConnectionState(RoomConnectionState::disconnected);
        QCOMPARE(session->error(), std::optional<QString>("The call has ended. You can rejoin from the conversation."));
        QCOMPARE(session->errorTitle(), QStringLiteral("Call ended"));
        QVERIFY(!session->joinFailed());
        QVERIFY(f.waitEnded());
        QCOMPARE(f.leaves(), 1);
    }

    void screenShare_data()
    {
        QTest::addColumn<std::optional<QString>>("pick");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("sharing");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("a screen") << std::optional<QString>("screen:1") << "" << true
                                  << QStringList{"createScreenShareTrack source=screen:1 1920x1080 15fps max=2500000 "
                                                 "cap=none audio=off tab=off",
                                                 "publish screen-1"};
        QTest::newRow("a blank source") << std::optional<QString>("  ") << "SHARE-SOURCE" << false << QStringList{};
        QTest::newRow("cancelled") << std::optional<QString>() << "" << false << QStringList{};
    }
    void screenShare()
    {
        QFETCH(std::optional<QString>, pick);
        QFETCH(QString, problem);
        QFETCH(bool, sharing);
        Fixture f;
        const CallSessionPtr session = f.joined();
        f.rooms.clearLog();
        Timers *timers = &f.time;
        const auto done =
            test::inBackground(session->toggleShare([timers, pick] { return pickAfter(timers, 0ms, pick); }));
        QVERIFY(done->wait());
        QTEST(f.rooms.log(), "asked");
        QCOMPARE(session->problem() ? session->problem()->code : QString(), problem);
        QCOMPARE(session->shareOn(), sharing);
        QVERIFY(!session->shareBusy());
        if (!problem.isEmpty()) {
            QVERIFY(session->problem()->enabling);
            QVERIFY(session->connected()); // a media problem never ends the call
        }
    }

    // The call ends while the picker is open: what is picked afterwards is never shared.
    void endingWithThePickerOpen()
    {
        Fixture f;
        const CallSessionPtr session = f.joined();
        f.rooms.clearLog();
        Timers *timers = &f.time;
        const auto sharing = test::inBackground(
            session->toggleShare([timers] { return pickAfter(timers, 5'000ms, QStringLiteral("screen:1")); }));
        QVERIFY(session->shareBusy());
        detach(session->end());
        QVERIFY(f.waitEnded());
        f.time.advance(5'000ms);
        QVERIFY(sharing->wait());
        QCOMPARE(f.rooms.log(), (QStringList{"disconnect", "dispose"}));
        QVERIFY(!session->shareOn());
        QVERIFY(!session->problem());
    }

    // A switch that fails after the call ended has no call to show a problem on.
    void aMediaFailureAfterTheEndLeavesNoProblem_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("microphone") << false;
        QTest::newRow("camera") << true;
    }
    void aMediaFailureAfterTheEndLeavesNoProblem()
    {
        QFETCH(bool, camera);
        Fixture f;
        const CallSessionPtr session = f.joined();
        const StateError busy(QStringLiteral("NotReadableError: Could not start video source"));
        f.rooms.scriptNext(camera ? Op::camera : Op::microphone, StandInStep::failing(busy, 100ms));
        const auto switching = test::inBackground(camera ? session->toggleCam() : session->toggleMic());
        detach(session->end());
        QVERIFY(f.waitEnded());
        f.time.advance(100ms);
        QVERIFY(switching->wait());
        QVERIFY(!session->problem());

        // The same failure during the call is a problem to show.
        Fixture g;
        const CallSessionPtr live = g.joined();
        g.rooms.scriptNext(camera ? Op::camera : Op::microphone, StandInStep::failing(busy, 100ms));
        const auto failing = test::inBackground(camera ? live->toggleCam() : live->toggleMic());
        g.time.advance(100ms);
        QVERIFY(failing->wait());
        QCOMPARE(live->problem()->code, camera ? QStringLiteral("CAM-BUSY") : QStringLiteral("MIC-STOP"));
        QVERIFY(!live->micBusy() && !live->camBusy());
    }

    // "Try again" repeats what failed: the join's microphone, then a share whose source was gone.
    void retryRepeatsWhatFailed()
    {
        Fixture f;
        f.rooms.scriptNext(Op::microphone, StandInStep::failing(StateError(QStringLiteral("Device in use"))));
        const CallSessionPtr session = f.joined();
        QCOMPARE(session->problem()->code, QStringLiteral("MIC-BUSY"));
        QVERIFY(session->connected());
        QVERIFY(!session->micOn());
        test::runSync(session->retryMedia({}));
        QVERIFY(session->micOn());
        QVERIFY(!session->problem());

        Timers *timers = &f.time;
        test::runSync(session->toggleShare([timers] { return pickAfter(timers, 0ms, QStringLiteral(" ")); }));
        QCOMPARE(session->problem()->code, QStringLiteral("SHARE-SOURCE"));
        test::runSync(session->retryMedia([timers] { return pickAfter(timers, 0ms, QStringLiteral("window:3")); }));
        QVERIFY(session->shareOn());
        QVERIFY(!session->problem());
    }

    // The shell lets go of the session from inside its ended callback: the session finishes its
    // own end and is deleted later, on the event loop.
    void disposedAndDroppedInsideItsOwnEnd()
    {
        Fixture f;
        CallSessionPtr session = f.joined();
        const QPointer<CallSession> watch(session.get());
        f.onEnded = [&] {
            session->dispose();
            session.reset();
        };
        const auto ending = test::inBackground(session->end());
        QVERIFY(ending->wait());
        QCOMPARE(ending->result, QStringLiteral("ok"));
        QVERIFY(!session);
        QVERIFY(test::waitUntil([&] { return watch.isNull(); }));
        QCOMPARE(f.ended, 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestCallSession)
#include "tst_call_session.moc"
