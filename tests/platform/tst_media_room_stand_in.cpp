// The stand-in media room: operations answer as scripted on virtual time, and a disposed room's
// handles refuse late calls instead of reaching a room that is gone.
#include "platform/media_room_stand_in.h"

#include "base/async.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::platform;
using namespace std::chrono_literals;

namespace {

// How a task ended: "running", "ok" or the failure's type and text.
struct Outcome {
    // Shared so that every copy of an Outcome sees the same string: the coroutine in run() writes
    // through its copy after the test already holds the returned one.
    std::shared_ptr<QString> text = std::make_shared<QString>(QStringLiteral("running"));
};

// Starts the task at once and returns without waiting. QCoro tasks run eagerly, so one that never
// suspends has its final text here, while a suspended one reads "running" until virtual time, a
// release or a disposal ends it.
Outcome run(QCoro::Task<> task)
{
    Outcome o;
    // The task and the outcome go in as parameters, not captures: parameters live in the coroutine
    // frame, whereas the closure dies at the end of this statement, possibly with the coroutine
    // still suspended.
    [](QCoro::Task<> t, Outcome o) -> QCoro::Task<> {
        try {
            // A failure surfaces here as an exception. The handlers below are tried in order, so
            // the general RuvoError comes last; a ConnectError without a status is written with 0.
            co_await std::move(t);
            *o.text = QStringLiteral("ok");
        } catch (const ConnectError &e) {
            *o.text = QStringLiteral("connect %1 %2").arg(e.status().value_or(0)).arg(e.message());
        } catch (const StateError &e) {
            *o.text = QStringLiteral("state ") + e.message();
        } catch (const RuvoError &e) {
            *o.text = QStringLiteral("error ") + e.message();
        }
    }(std::move(task), o);
    return o;
}

} // namespace

// Each test builds its own FakeTime and rooms, so nothing carries over between them. The clock is
// declared first and therefore outlives the rooms that refer to it.
class TestMediaRoomStandIn : public QObject {
    Q_OBJECT
private slots:
    // Views of one participant follow it alone: joining, leaving and changing each tell only
    // the identities concerned; setting the same list again tells nobody.
    void participantsAreToldApart()
    {
        FakeTime time;
        StandInMediaRooms rooms(time);
        const MediaRoomPtr room = rooms.createRoom();
        // The cast is unchecked and relies on createRoom() making a StandInRoom. It reaches the
        // setters that change the remote list directly, so no connect is needed here.
        auto *standIn = static_cast<StandInRoom *>(room.get());
        QStringList told;
        QObject::connect(room.get(), &MediaRoom::participantChanged, [&](const QString &id) { told << id; });
        RemoteParticipant ann, bob;
        ann.identity = "ann";
        bob.identity = "bob";
        standIn->setRemoteParticipants({ann, bob});
        QCOMPARE(told, QStringList({"ann", "bob"}));
        // Emptied after each step, so that the next comparison sees only what that step told.
        told.clear();
        standIn->setRemoteParticipants({ann, bob});
        QCOMPARE(told, QStringList());
        bob.speaking = true;
        bob.videoPublications = {
            TrackPublication{TrackSource::screenShare, true, false, StandInMediaRooms::remoteTrack("s")}};
        // Speaking and the video list both changed, yet bob is told once: the notice is per
        // participant, not per field.
        standIn->updateRemoteParticipant(bob);
        QCOMPARE(told, QStringList({"bob"}));
        // The update keeps bob at his place in the list, index 1 after ann.
        QCOMPARE(standIn->remoteParticipants().at(1).publication(TrackSource::screenShare)->track->id(), "s");
        QVERIFY(!standIn->remoteParticipants().at(1).publication(TrackSource::camera));
        told.clear();
        // This bob is the copy already stored by the update, so he counts as unchanged and only
        // ann's leaving is told.
        standIn->setRemoteParticipants({bob});
        QCOMPARE(told, QStringList({"ann"}));
    }

    void operationsAnswerAsScripted()
    {
        FakeTime time;
        StandInMediaRooms rooms(time);
        // script() sets the standing answer for an operation; scriptNext() below overrides it for
        // a single call.
        rooms.script(StandInMediaRooms::Op::connect, StandInStep::after(300ms));
        rooms.scriptNext(StandInMediaRooms::Op::microphone,
                         StandInStep::failing(StateError(QStringLiteral("NotReadableError")), 50ms));
        const MediaRoomPtr room = rooms.createRoom();
        int changes = 0;
        QObject::connect(room.get(), &MediaRoom::changed, [&] { ++changes; });

        const Outcome connected = run(room->connect(QStringLiteral("wss://media.example"), QStringLiteral("secret")));
        // connect() has already run up to its scripted wait inside run(), so the state has moved
        // before any time passes.
        QCOMPARE(room->connectionState(), RoomConnectionState::connecting);
        QVERIFY(!room->localParticipant());
        // One millisecond short of the scripted 300, then the last one, which pins the exact
        // moment of the answer.
        time.advance(299ms);
        QCOMPARE(*connected.text, QStringLiteral("running"));
        time.advance(1ms);
        QCOMPARE(*connected.text, QStringLiteral("ok"));
        QCOMPARE(room->connectionState(), RoomConnectionState::connected);
        QCOMPARE(changes, 2); // connecting, connected

        const LocalParticipantPtr me = room->localParticipant();
        const Outcome first = run(me->setMicrophoneEnabled(true));
        time.advance(50ms);
        QCOMPARE(*first.text, QStringLiteral("state NotReadableError"));
        // A failed change leaves the microphone as it was.
        QVERIFY(!me->isMicrophoneEnabled());
        // Only the next call was scripted to fail: the standing script (at once) applies again.
        const Outcome second = run(me->setMicrophoneEnabled(true));
        QCOMPARE(*second.text, QStringLiteral("ok"));
        QVERIFY(me->isMicrophoneEnabled());

        // Calls are logged whether they succeed or fail, hence two microphone entries. The connect
        // entry carries the address but not the token, which is read from the room instead.
        QCOMPARE(rooms.log(),
                 (QStringList{"createRoom", "connect wss://media.example", "microphone on", "microphone on"}));
        QCOMPARE(rooms.lastRoom()->token(), QStringLiteral("secret"));
    }

    void heldOperationsWaitForRelease()
    {
        FakeTime time;
        StandInMediaRooms rooms(time);
        rooms.script(
            StandInMediaRooms::Op::connect,
            StandInStep::failing(ConnectError(QStringLiteral("refused"), ConnectError::Reason::notAllowed, 403)));
        // The one-off hold is taken by the first connect, leaving the standing failure for the
        // second.
        rooms.scriptNext(StandInMediaRooms::Op::connect, StandInStep::hold());
        const MediaRoomPtr held = rooms.createRoom();
        const Outcome waiting = run(held->connect(QStringLiteral("u"), QStringLiteral("t")));
        // A held step has no due time, so even a minute of virtual time does not end it.
        time.advance(60'000ms);
        QCOMPARE(*waiting.text, QStringLiteral("running"));
        QCOMPARE(rooms.heldCount(), 1);
        // Releasing resumes the waiting call before this returns, and it succeeds although the
        // standing script says to fail.
        rooms.releaseHeld();
        QCOMPARE(*waiting.text, QStringLiteral("ok"));

        const MediaRoomPtr refused = rooms.createRoom();
        const Outcome failed = run(refused->connect(QStringLiteral("u"), QStringLiteral("t")));
        QCOMPARE(*failed.text, QStringLiteral("connect 403 refused"));
        // A refused connect falls back to disconnected instead of staying in connecting.
        QCOMPARE(refused->connectionState(), RoomConnectionState::disconnected);
        QCOMPARE(rooms.roomsMade(), 2);
    }

    // A handle kept past the room's end fails or answers nothing; it never acts on the room.
    void aDisposedRoomRefusesLateCalls()
    {
        FakeTime time;
        StandInMediaRooms rooms(time);
        RemoteParticipant guest;
        guest.identity = QStringLiteral("guest");
        // Set before connecting: the guest is in the room's remote list once connect has answered.
        rooms.setGuest(guest);
        const MediaRoomPtr room = rooms.createRoom();
        QCOMPARE(*run(room->connect(QStringLiteral("u"), QStringLiteral("t"))).text, QStringLiteral("ok"));
        QCOMPARE(room->remoteParticipants().size(), 1);
        // Taken while connected and kept on purpose, since after disposal the room hands out no
        // local participant and only an old handle can make the late calls.
        const LocalParticipantPtr me = room->localParticipant();
        QCOMPARE(*run(me->setCameraEnabled(true)).text, QStringLiteral("ok"));
        QCOMPARE(me->videoPublications().size(), 1);

        QCOMPARE(*run(room->disconnect()).text, QStringLiteral("ok"));
        QCOMPARE(*run(room->dispose()).text, QStringLiteral("ok"));
        QVERIFY(!room->localParticipant());
        QVERIFY(room->remoteParticipants().isEmpty());
        QVERIFY(!me->isCameraEnabled());
        QVERIFY(me->videoPublications().isEmpty());
        QCOMPARE(*run(me->setMicrophoneEnabled(true)).text, QStringLiteral("state The call room is closed."));
        QCOMPARE(*run(room->connect(QStringLiteral("u"), QStringLiteral("t"))).text,
                 QStringLiteral("state The call room is closed."));

        // A change in flight when the room goes fails too.
        const MediaRoomPtr second = rooms.createRoom();
        // Unscripted, so it completes at once; the local participant used below is null until the
        // room is connected.
        run(second->connect(QStringLiteral("u"), QStringLiteral("t")));
        rooms.scriptNext(StandInMediaRooms::Op::camera, StandInStep::after(100ms));
        const Outcome late = run(second->localParticipant()->setCameraEnabled(true));
        // Disposal falls inside the camera's 100 ms wait. The step itself was scripted to succeed,
        // so the failure below comes from the room being gone when the wait ends.
        run(second->dispose());
        time.advance(100ms);
        QCOMPARE(*late.text, QStringLiteral("state The call room is closed."));
    }

    void theStandInGoingFailsWhatIsHeld()
    {
        FakeTime time;
        // On the heap so that it can be destroyed in mid-test while the room handle and the
        // pending outcome live on.
        auto rooms = std::make_unique<StandInMediaRooms>(time);
        rooms->script(StandInMediaRooms::Op::connect, StandInStep::hold());
        const MediaRoomPtr room = rooms->createRoom();
        const Outcome waiting = run(room->connect(QStringLiteral("u"), QStringLiteral("t")));
        rooms.reset();
        QCOMPARE(*waiting.text, QStringLiteral("state The call room is closed."));
    }

    void screenShareTracks()
    {
        FakeTime time;
        StandInMediaRooms rooms(time);
        const MediaRoomPtr room = rooms.createRoom();
        run(room->connect(QStringLiteral("u"), QStringLiteral("t")));
        ScreenShareCaptureOptions options;
        options.sourceId = QStringLiteral("window:7");
        options.width = 1920;
        options.height = 1080;
        options.frameRate = 15;
        options.maxBitrate = 2'500'000;
        LocalVideoTrackPtr track;
        // The rooms and the result are passed by reference, which holds only because both outlive
        // the coroutine. With nothing scripted it finishes within this statement, so the track can
        // be checked next.
        [](StandInMediaRooms &r, ScreenShareCaptureOptions o, LocalVideoTrackPtr &out) -> QCoro::Task<> {
            auto createScreenShareTrackTask = r.createScreenShareTrack(o);
            out = co_await std::move(createScreenShareTrackTask);
        }(rooms, options, track);
        QVERIFY(track);
        const LocalParticipantPtr me = room->localParticipant();
        run(me->publishVideoTrack(track));
        // Publishing the track alone turns screen sharing on; the camera, also a video source,
        // stays off.
        QVERIFY(me->isScreenShareEnabled());
        QVERIFY(!me->isCameraEnabled());
        run(me->setScreenShareEnabled(false, {}));
        QVERIFY(!me->isScreenShareEnabled());
        // Skips the createRoom and connect entries. The options given above appear in the first
        // entry, and the empty ones passed when switching off show as none and zeros.
        QCOMPARE(rooms.log().mid(2),
                 (QStringList{
                     "createScreenShareTrack source=window:7 1920x1080 15fps max=2500000 cap=none audio=off tab=off",
                     "publish screen-1", "screenShare off source=none 0x0 0fps max=0 cap=none audio=off tab=off"}));
    }
};

} // namespace RUVO_TEST_FILE

// The class is declared in a source file, so its generated meta-object code has to be included
// after it, as below.
RUVO_TEST_GUILESS_MAIN(TestMediaRoomStandIn)
#include "tst_media_room_stand_in.moc"
