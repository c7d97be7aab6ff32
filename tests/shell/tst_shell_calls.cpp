// The shell's calls against the test workspace with a fake notification host over a real method
// channel: which calls ring, the host's toast, the prompt and its answer, the order of call
// states, ended calls, starting calls and their failures, and syncs that overlap events.
#include "hosted_shell_world.h"

#include "calls/call_records.h"
#include "calls/call_session.h"
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;

namespace {

// The base time for hand-made calls. The ordering rows lie one microsecond to either side of it.
const QString kT0 = QStringLiteral("2025-01-01T00:00:00Z");

// Makes a call for receiveCall without the server knowing of it. Kind has no bearing on the order
// of states, so a test can change it to see which of two updates was kept.
json::Object callObject(const QString &id, const QString &channelId, const QString &status, const QString &updatedAt,
                        const QString &kind = QStringLiteral("audio"))
{
    json::Object o;
    o["id"] = json::value(id);
    o["channel_id"] = json::value(channelId);
    o["status"] = json::value(status);
    o["kind"] = json::value(kind);
    // Not a direct call, so it is recorded without toast or prompt, and tests that only look at
    // states aren't disturbed by ringing.
    o["is_dm"] = false;
    o["updated_at"] = json::value(updatedAt);
    return o;
}

} // namespace

// Calls come in two ways: started by another user on the test workspace, so that they arrive as
// real events, or handed straight to receiveCall where the test needs exact times and ids.
class TestShellCalls : public QObject {
    Q_OBJECT

private slots:
    // Follows one direct call from ring to decline and then replays it, checking that prompt and
    // toast each came once.
    void ringsADirectCallOnceAndDeclinesItThroughTheHostAndTheServer()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        // The screen has to be set before the call starts, or there would be nowhere for the
        // prompt to appear.
        shell->calls()->setScreen(screen.screen());

        w.calls().startCall(w.bobId, w.dm);
        QVERIFY(waitUntil([&] { return screen.last(); }));
        // A copy, because the same ringing state is sent again after the call has ended.
        const json::Object call = screen.last()->call;
        const QString id = *callId(call);
        QCOMPARE(shell->calls()->incomingDialogCallId().value_or(QString()), id);
        QVERIFY(waitUntil([&] { return w.host.count("showCall") == 1; }));
        // The server gives the expiry as ISO text, while the host is handed milliseconds as a
        // number.
        const qint64 expiresMs = parseIso8601(json::stringOr(call, "expires_at"))->ms();
        const QString expected =
            QStringLiteral(R"({"id":"%1","title":"bob","body":"Voice call in Ruvo","expires_at":%2,"video":false,)"
                           R"("channel_id":"%3","recipient_id":"%4","server_url":"%5"})")
                .arg(id)
                .arg(expiresMs)
                .arg(w.dm, w.aliceId, w.api->origin());
        // Compared as a whole, so this also shows that the toast carries no waiting mark when no
        // other call is active.
        QCOMPARE(w.host.argsOf("showCall"), QStringList{expected});

        // False is the decline. It has to reach the server as a request and the host as a
        // cancelled toast.
        screen.last()->settle(false);
        QVERIFY(waitUntil([&] {
            return w.requests("POST", QStringLiteral("/api/calls/%1/decline").arg(id).toUtf8().constData()) == 1;
        }));
        QVERIFY(w.host.argsOf("cancelCall").contains(QStringLiteral(R"({"id":"%1"})").arg(id)));
        // The decline ended the ring: the call is gone and its later events change nothing.
        QVERIFY(waitUntil([&] { return shell->calls()->endedCalls().contains(id); }));
        QVERIFY(!shell->calls()->states().contains(id));
        // Still says the call is ringing, as a late event would. The id is among the ended calls,
        // so it must not bring the call back or prompt again.
        shell->calls()->receiveCall(call);
        QVERIFY(!shell->calls()->states().contains(id));
        QCOMPARE(screen.prompts.size(), 1);
        QCOMPARE(w.host.count("showCall"), 1);
        QCOMPARE(w.requests("POST", "/api/calls/*/answer"), 0);
    }

    void answersFromTheDialogAndPromptsTheNextCallOnceTheFirstEnds()
    {
        HostedShellWorld w;
        const QString carol =
            w.server.workspace().addUser({.username = QStringLiteral("carol"), .password = QStringLiteral("x")});
        // Set up before the shell starts, so that carol's conversation is already there when her
        // call comes in.
        const QString carolDm = w.server.workspace().get<testing::ConversationsDomain>().openDm(carol, w.aliceId);
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        shell->calls()->setScreen(screen.screen());

        w.calls().startCall(w.bobId, w.dm);
        QVERIFY(waitUntil([&] { return screen.last(); }));
        const QString first = *callId(screen.last()->call);
        screen.last()->settle(true);
        // Answering takes a round trip to the server before the call is opened, so the session
        // appears some turns after the prompt is settled.
        QVERIFY(waitUntil([&] { return shell->activeCall() != nullptr; }));
        QCOMPARE(shell->activeCall()->callId(), first);
        QCOMPARE(w.requests("POST", QStringLiteral("/api/calls/%1/answer").arg(first).toUtf8().constData()), 1);

        // A second call rings on the host, marked waiting, but is not prompted during the first.
        const json::Object second = w.calls().startCall(carol, carolDm);
        const QString secondId = *callId(second.at("call").as_object());
        QVERIFY(waitUntil([&] { return w.host.count("showCall") == 2; }));
        QVERIFY(w.host.argsOf("showCall").last().contains(QLatin1String(R"("waiting":true)")));
        // It waits in the queue for the first call to end; nothing prompts it meanwhile.
        QCOMPARE(shell->calls()->incomingQueue(), QStringList{secondId});
        QVERIFY(!shell->calls()->incomingDialogCallId());
        QCOMPARE(screen.prompts.size(), 1);

        // Ending the active call is what releases the queue: the waiting call is prompted without
        // a new event from the server.
        runSync(shell->activeCall()->end());
        QVERIFY(waitUntil([&] { return screen.prompts.size() == 2; }));
        QCOMPARE(*callId(screen.last()->call), secondId);
        // The second call is only ringing, so no call is active until it is answered.
        QVERIFY(!shell->calls()->activeCallId());
    }

    // The caller hangs up before anyone answers. The prompt must close by itself, and no decline
    // may be sent, since the user chose nothing.
    void aCallThatEndsWhileRingingTakesItsDialogAway()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        shell->calls()->setScreen(screen.screen());
        w.calls().startCall(w.bobId, w.dm);
        QVERIFY(waitUntil([&] { return screen.last(); }));
        const QString id = *callId(screen.last()->call);

        // Bob is the caller and leaves alone, which ends a direct call that nobody has answered.
        w.calls().callAction(w.bobId, id, QStringLiteral("leave"));
        // The shell forgets the dialog once the prompt's answer (none) reaches it, a turn later.
        QVERIFY(waitUntil([&] { return !screen.last()->open && !shell->calls()->incomingDialogCallId(); }));
        // No result, as opposed to false: a false here would have been taken as a decline.
        QVERIFY(!screen.last()->result);
        QVERIFY(shell->calls()->endedCalls().contains(id));
        QCOMPARE(w.requests("POST", "/api/calls/*/decline"), 0);
    }

    void recordsAChannelCallWithoutToastOrDialog()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        shell->calls()->setScreen(screen.screen());

        const json::Object answer = w.calls().startCall(w.bobId, w.general);
        const QString id = *callId(answer.at("call").as_object());
        // Once the call is recorded its event has been handled, so a toast or prompt it had caused
        // would be under way by now.
        QVERIFY(waitUntil([&] { return shell->calls()->states().contains(id); }));
        QVERIFY(shell->snapshot()->callStates().contains(id));
        QVERIFY(ShellCalls::peopleInCall(shell->calls()->states()).contains(w.bobId));
        // Lets the host catch up first; a count of 0 taken earlier could just mean that the toast
        // hadn't arrived.
        w.syncHost();
        QVERIFY(screen.prompts.isEmpty());
        QCOMPARE(w.host.count("showCall"), 0);
        QVERIFY(shell->calls()->incomingQueue().isEmpty());
    }

    void appliesCallStatesByUpdatedAt_data()
    {
        QTest::addColumn<QString>("updatedAt");
        // The kind expected afterwards: "audio" means the first state stayed, "video" that the
        // second replaced it.
        QTest::addColumn<QString>("kind");
        QTest::newRow("older is ignored") << QStringLiteral("2024-12-31T23:59:59.999999Z") << "audio";
        QTest::newRow("the same time is applied") << kT0 << "video";
        QTest::newRow("newer is applied") << QStringLiteral("2025-01-01T00:00:00.000001Z") << "video";
        // A time that can't be read gives no ground to call the state older, so it is applied and
        // not dropped.
        QTest::newRow("unreadable time is applied") << QStringLiteral("soon") << "video";
    }

    void appliesCallStatesByUpdatedAt()
    {
        QFETCH(QString, updatedAt);
        QFETCH(QString, kind);
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        ShellCalls &calls = *shell->calls();
        calls.receiveCall(callObject(QStringLiteral("c1"), w.general, QStringLiteral("active"), kT0));
        // Taken after the first state, so that only the effect of the second is measured.
        const quint64 generation = calls.generation();
        calls.receiveCall(
            callObject(QStringLiteral("c1"), w.general, QStringLiteral("active"), updatedAt, QStringLiteral("video")));
        QCOMPARE(json::stringOr(*calls.states().find(QStringLiteral("c1")), "kind"), kind);
        // An applied state raises the generation by exactly one and an ignored one leaves it
        // alone. A sync can tell from this whether calls changed while it was loading.
        QCOMPARE(calls.generation(), generation + (kind == QLatin1String("video") ? 1 : 0));
    }

    void remembersTheLatestEndedCallsOnly()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        ShellCalls &calls = *shell->calls();
        // The loop includes its upper bound and so ends one call more than is kept: e0 drops out
        // and e1 becomes the oldest.
        for (int i = 0; i <= ShellCalls::kEndedCallsKept; ++i)
            calls.receiveCall(callObject(QStringLiteral("e%1").arg(i), w.general, QStringLiteral("ended"), kT0));
        QCOMPARE(calls.endedCalls().size(), ShellCalls::kEndedCallsKept);
        QCOMPARE(calls.endedCalls().first(), QStringLiteral("e1"));
        // The oldest is forgotten, so its events count again; the others stay ignored.
        calls.receiveCall(callObject(QStringLiteral("e0"), w.general, QStringLiteral("active"), kT0));
        calls.receiveCall(callObject(QStringLiteral("e1"), w.general, QStringLiteral("active"), kT0));
        QVERIFY(calls.states().contains(QStringLiteral("e0")));
        QVERIFY(!calls.states().contains(QStringLiteral("e1")));

        // An answer for an ended call leaves it on the server instead of opening it.
        json::Object answer;
        // The call says active, but its id is among the ended ones, and that decides. The id e5
        // must still be remembered here, so this relies on at least five ended calls being kept.
        answer["call"] = callObject(QStringLiteral("e5"), w.general, QStringLiteral("active"), kT0);
        answer["url"] = "ws://127.0.0.1:1";
        answer["token"] = "t";
        runSync(calls.openCall(answer));
        QCOMPARE(w.requests("POST", "/api/calls/e5/leave"), 1);
        QVERIFY(!calls.activeCallId());
        QVERIFY(!shell->activeCall());
    }

    void wordsEveryFailureToStartACall_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("notice");
        const QString couldNotStart = QStringLiteral("The call couldn't start.");
        const QString unavailable = QStringLiteral("Calls aren't available right now.");
        // The code says that a call exists, but the answer names none that could be joined, so the
        // general notice is all that is left.
        QTest::newRow("409 without a call to join")
            << Reply::error(409, QStringLiteral("A call is already going on."), QStringLiteral("call_exists"))
            << couldNotStart;
        QTest::newRow("429") << Reply::error(429, QStringLiteral("Slow down."))
                             << QStringLiteral("Too many calls. Try again in a few minutes.");
        QTest::newRow("503") << Reply::error(503, QStringLiteral("Down.")) << unavailable;
        // The same notice as for 503, this time reached through the error code, as a 403 by itself
        // says nothing about calls.
        QTest::newRow("calls_disabled") << Reply::error(403, QStringLiteral("No."), QStringLiteral("calls_disabled"))
                                        << unavailable;
        // No error code comes with this one; the message is what tells that calls are off, here
        // written with capitals.
        QTest::newRow("not enabled") << Reply::error(400, QStringLiteral("Calls are Not Enabled here.")) << unavailable;
        QTest::newRow("500") << Reply::error(500, QStringLiteral("Broken.")) << couldNotStart;
        QTest::newRow("no answer") << Reply::dropped() << QStringLiteral("The call couldn't start.");
        // A successful status with text where the call object belongs. It must end in a notice
        // like any other failure.
        json::Object malformed;
        malformed["call"] = "not a call";
        QTest::newRow("a malformed answer") << Reply::json(200, malformed) << ShellCalls::kCouldNotStart;
    }

    void wordsEveryFailureToStartACall()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, notice);
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        // Answers the start in whichever channel, and goes on doing so, so that a further attempt
        // couldn't succeed by accident.
        w.server.script("POST", "/api/channels/*/calls", reply, testing::WorkspaceServer::kAlways);
        runSync(shell->calls()->startCall(*shell->channelById(w.general)));
        // Compares the whole list, so a second notice for the same failure would show up too.
        QCOMPARE(w.notices, QStringList{notice});
        // A failed start has to leave no trace of itself, or later attempts would be taken for a
        // call already starting or active.
        QVERIFY(!shell->calls()->isStartingCall());
        QVERIFY(!shell->calls()->activeCallId());
    }

    // Once the account is in a call, that call must outlast two requests for another: starting one
    // elsewhere, and answering a ringing one from its toast.
    void joinsTheLiveCallAndKeepsToItWhileOthersAsk()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        shell->calls()->setScreen(screen.screen());
        const json::Object started = w.calls().startCall(w.bobId, w.general);
        const QString live = *callId(started.at("call").as_object());

        // Starting where a call is live answers that call instead of starting another.
        runSync(shell->calls()->startCall(*shell->channelById(w.general)));
        QCOMPARE(w.requests("POST", QStringLiteral("/api/calls/%1/answer").arg(live).toUtf8().constData()), 1);
        // Only the answer request may go out; a start request would mean that the live call was
        // overlooked.
        QCOMPARE(w.requests("POST", "/api/channels/*/calls"), 0);
        QCOMPARE(shell->calls()->activeCallId().value_or(QString()), live);
        QVERIFY(shell->activeCall() && shell->activeCall()->callId() == live);

        // Another conversation while in a call.
        runSync(shell->calls()->startCall(*shell->channelById(w.random)));
        QCOMPARE(w.notices, QStringList{ShellCalls::kAlreadyInCall});
        QCOMPARE(w.requests("POST", "/api/channels/*/calls"), 0);

        // A direct call rings with its toast marked waiting, and answering it from the toast
        // leaves the active call alone.
        w.calls().startCall(w.bobId, w.dm);
        QVERIFY(waitUntil([&] { return w.host.count("showCall") == 1; }));
        QVERIFY(w.host.argsOf("showCall").first().contains(QLatin1String(R"("waiting":true)")));
        QVERIFY(screen.prompts.isEmpty()); // no prompt while a call is active
        // value(0) gives an empty string for an empty queue, so a missing call fails the next
        // check instead of reading out of range.
        const QString ringing = shell->calls()->incomingQueue().value(0);
        QVERIFY(!ringing.isEmpty());
        // What the host sends when the user picks Answer on the toast. Account, server and an
        // expiry a minute ahead all fit, so a refusal can only come from the active call.
        json::Object action;
        action["recipient_id"] = json::value(w.aliceId);
        action["server_url"] = json::value(w.api->origin());
        action["expires_at_ms"] = w.time.nowUs() / 1000 + 60'000;
        action["call_id"] = json::value(ringing);
        action["action"] = "answer";
        w.host.callApp("callAction", action);
        QVERIFY(waitUntil([&] { return w.notices.size() == 2; }));
        QCOMPARE(w.notices.last(), ShellCalls::kLeaveCurrentCall);
        QCOMPARE(shell->calls()->activeCallId().value_or(QString()), live);
        // Still the one answer from joining the live call; the toast's must not have reached the
        // server.
        QCOMPARE(w.requests("POST", "/api/calls/*/answer"), 1);
    }

    void aSyncForgetsUnlistedCallsUnlessAnEventCameMeanwhile_data()
    {
        QTest::addColumn<bool>("eventMeanwhile");
        QTest::newRow("quiet sync") << false;
        QTest::newRow("an event while it loads") << true;
    }

    // A list that was requested before an event came in may be older than that event, so it must
    // not remove calls. The test holds a sync open and slips an event in, or doesn't, before the
    // empty list arrives.
    void aSyncForgetsUnlistedCallsUnlessAnEventCameMeanwhile()
    {
        QFETCH(bool, eventMeanwhile);
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        ShellCalls &calls = *shell->calls();
        json::Object empty;
        empty["calls"] = json::Array();
        // Start-up's syncs and quiet-hour loads (which pass every call through again) are over,
        // and no turn of the event loop from here on lets another begin (the connection began
        // them as it opened).
        QVERIFY(waitUntil([&] { return !calls.isSyncing() && !shell->isLoadingQuietHours(); }));
        // Scripted only after start-up is over, as an earlier sync could otherwise use up the
        // answer meant for this one.
        w.server.script("GET", "/api/calls", Reply::json(200, empty));
        calls.receiveCall(callObject(QStringLiteral("held"), w.general, QStringLiteral("active"), kT0));
        // A QCoro task runs at once up to its first wait, so the sync is already under way when
        // this returns and its answer can't be handled before the event loop turns.
        QCoro::Task<> syncing = calls.syncCalls();
        QVERIFY(calls.isSyncing());
        if (eventMeanwhile)
            calls.receiveCall(callObject(QStringLiteral("new"), w.general, QStringLiteral("active"), kT0));
        runSync(std::move(syncing));
        // Without an event the empty list wins and the held call goes. With one, the list is out
        // of date and both calls stay.
        QCOMPARE(calls.states().contains(QStringLiteral("held")), eventMeanwhile);
        QCOMPARE(calls.states().contains(QStringLiteral("new")), eventMeanwhile);
        // A call missing from the list is forgotten but not marked as ended, so later events about
        // it would still count.
        QVERIFY(calls.endedCalls().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellCalls)
#include "tst_shell_calls.moc"
