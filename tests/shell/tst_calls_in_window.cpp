// Calls in the signed-in window as a person uses them: the call page by keyboard, a start or an
// answer the workspace leaves unanswered, where the keys go after hanging up, and leaving a call
// while the workspace does not answer.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "calls/call_records.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_page.h"
#include "calls/ui/call_tray.h"
#include "conversation/ui/conversation_header.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "shell/shell_calls.h"
#include "shell/shell_navigation.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// The workspace's own record of a call: alice's state in it and whether it still runs.
struct ServerCall {
    QString aliceState;
    bool live = false;
};

ServerCall serverCall(testing::WorkspaceServer &server, const QString &callId, const QString &alice)
{
    const json::Object call = server.workspace().get<testing::CallsDomain>().call(callId);
    return {callStateOf(call, alice).value_or(QString()), !isEndedCall(call)};
}

// Opens #general and presses its header's call button; false when it did not show.
bool pressCallInGeneral(AliceAndBob &world, SignedInWindow &w, ChatScaffold **conversation = nullptr)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); },
                         10000))
        return false;
    detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
    QAbstractButton *start = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                ChatScaffold *s = shownConversation(shell);
                if (conversation)
                    *conversation = s;
                start = s ? s->header()->findChild<QAbstractButton *>(QStringLiteral("header-call")) : nullptr;
                return start && start->isVisible();
            },
            5000))
        return false;
    QTest::mouseClick(start, Qt::LeftButton);
    return true;
}

// Opens #general and starts a call there from its header: the call page shown, or null; the
// conversation it was started from in conversation when asked.
CallPage *startCallInGeneral(AliceAndBob &world, SignedInWindow &w, ChatScaffold **conversation = nullptr)
{
    if (!pressCallInGeneral(world, w, conversation))
        return nullptr;
    CallPage *page = nullptr;
    QTest::qWaitFor([&] { return (page = w.window.findChild<CallPage *>()) && page->isVisible(); }, 5000);
    return page && page->isVisible() ? page : nullptr;
}

} // namespace

class TestCallsInWindow : public QObject {
    Q_OBJECT
private slots:
    // The call page by keyboard: it opens on a control, Tab walks only controls that show where
    // it is (never the page as a whole nor its tile grid), a filled control shows its ring too,
    // and Escape goes back to the chat with the call running.
    void theCallPageByKeyboard()
    {
        AliceAndBob world(3);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        CallPage *page = startCallInGeneral(world, w);
        QVERIFY(page);
        QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        QStringList stops;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus && focus != page && page->isAncestorOf(focus));
            // A scrolling pane draws no ring of its own.
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(focus), qPrintable(focus->objectName()));
            stops << focus->objectName();
        }
        QVERIFY(stops.contains(QStringLiteral("call-leave")) && stops.contains(QStringLiteral("call-back")));
        // Mute on is filled with the emphasis colour: its ring still shows.
        CallTrayControl *mic = page->tray()->control(QStringLiteral("call-mic"));
        QTRY_VERIFY(mic && mic->isEnabled());
        while (QApplication::focusWidget() != mic)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QImage ringed = mic->grab().toImage();
        QTest::keyClick(mic, Qt::Key_Tab);
        QVERIFY(!mic->hasFocus());
        const QImage plain = mic->grab().toImage();
        int marked = 0; // pixels the ring plainly changes
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QColor a = ringed.pixelColor(x, y), b = plain.pixelColor(x, y);
                marked += std::abs(a.lightness() - b.lightness()) > 80;
            }
        QVERIFY2(marked > 40, qPrintable(QString::number(marked)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), mic);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.window.findChild<CallPage *>() || !w.window.findChild<CallPage *>()->isVisible());
        QVERIFY(shell->state()->activeCall());
    }

    // A call started or answered while the workspace does not answer shows nothing of its own
    // until the workspace's answer (here the time-out's notice): the only notice is that failure.
    void aCallTheWorkspaceLeavesUnansweredShowsOnlyItsFailure()
    {
        AliceAndBob world(3);
        const QString dm = world.server.workspace().get<testing::ConversationsDomain>().openDm(world.bob, world.alice);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        // The root view's notices, as in the application.
        auto *bars = new SnackBarHost(&w.window);
        provideScope<SnackBarHost>(&w.window, bars);
        QSignalSpy shown(bars, &SnackBarHost::shown);
        w.api->setRequestTimeout(Millis(1500));
        world.server.script("POST", "/api/channels/*/calls", Reply::hanging(), testing::WorkspaceServer::kAlways);
        QVERIFY(pressCallInGeneral(world, w));
        QTRY_VERIFY(w.shell->state()->calls()->isStartingCall());
        QTRY_COMPARE(bars->text(), QStringLiteral("The call couldn't start."));
        QVERIFY(!w.shell->state()->calls()->isStartingCall());
        QCOMPARE(shown.size(), 1);

        // bob rings: Answer waits for the workspace as well.
        world.server.script("POST", "/api/calls/*/answer", Reply::hanging(), testing::WorkspaceServer::kAlways);
        world.server.workspace().get<testing::CallsDomain>().startCall(world.bob, dm);
        QAbstractButton *answer = nullptr;
        QTRY_VERIFY((answer = w.window.findChild<QAbstractButton *>(QStringLiteral("answerCall")))
                    && answer->isVisible());
        QTest::mouseClick(answer, Qt::LeftButton);
        QTRY_COMPARE(bars->text(), QStringLiteral("Your workspace took too long to respond. Please try again."));
        QTRY_VERIFY(w.shell->state()->calls()->answeringCalls().isEmpty());
        QCOMPARE(shown.size(), 2);

        world.server.clearScripts();
        bars->hideSnackBar();
        QVERIFY(startCallInGeneral(world, w));
        QCOMPARE(shown.size(), 2);
    }

    // Hanging up, on the call page or in the sidebar's call bar, of a call started from the
    // conversation header's call button: the composer takes the keys, so a Space typed next is
    // text and never joins the call again, which goes on with bob in it.
    void aKeyTypedAfterHangingUpJoinsNoCall_data()
    {
        QTest::addColumn<bool>("fromBar");
        QTest::addColumn<bool>("classic");
        QTest::newRow("call page") << false << false;
        QTest::newRow("call bar") << true << false;
        QTest::newRow("classic call page") << false << true;
    }
    void aKeyTypedAfterHangingUpJoinsNoCall()
    {
        QFETCH(bool, fromBar);
        QFETCH(bool, classic);
        AliceAndBob world(3);
        QObject owner;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800), classic ? classicLayout(&owner) : nullptr);
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QAbstractButton *start = nullptr;
        QTRY_VERIFY((s = shownConversation(shell))
                    && (start = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-call")))
                    && start->isVisible());
        start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(start, Qt::Key_Space);
        CallPage *page = nullptr;
        QTRY_VERIFY((page = w.window.findChild<CallPage *>()) && page->isVisible());
        const QString callId = shell->state()->activeCall()->callId();
        world.server.workspace().get<testing::CallsDomain>().callAction(world.bob, callId, QStringLiteral("answer"));

        if (fromBar) {
            // Back to the chat: the call goes on in the sidebar's bar.
            QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!w.window.findChild<CallPage *>());
            CallAccessory *accessory = nullptr;
            QTRY_VERIFY((accessory = w.window.findChild<CallAccessory *>()) && accessory->bar()
                        && accessory->bar()->isVisible() && accessory->bar()->leaveButton()->isEnabled());
            accessory->bar()->leaveButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(accessory->bar()->leaveButton(), Qt::Key_Space);
        } else {
            CallTrayControl *leave = nullptr;
            QTRY_VERIFY((leave = page->tray()->control(QStringLiteral("call-leave"))) && leave->isEnabled()
                        && leave->isVisible());
            QTest::mouseClick(leave, Qt::LeftButton);
        }
        QTRY_VERIFY(!shell->state()->activeCall() && !w.window.findChild<CallPage *>());
        QTRY_COMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("left"));
        QVERIFY(serverCall(world.server, callId, world.alice).live);

        world.server.clearRequests();
        auto *field = s->composer()->findChild<QTextEdit *>(QStringLiteral("composerField"));
        QVERIFY(field);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!shell->state()->calls()->isStartingCall() && !shell->state()->activeCall());
        QCOMPARE(field->toPlainText(), QStringLiteral(" "));
        QCOMPARE(world.server.requestCount("POST", "/api/calls/*/answer"), 0);
        QCOMPARE(world.server.requestCount("POST", "/api/channels/*/calls"), 0);
        QCOMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("left"));
    }

    // Joined from the Inbox's Join, then left: the Join offered again does not hold the keys, so a
    // Space typed next joins nothing.
    void aKeyTypedAfterLeavingACallJoinedFromTheInboxJoinsNoCall()
    {
        AliceAndBob world(3);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady(); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        const json::Object started =
            world.server.workspace().get<testing::CallsDomain>().startCall(world.bob, world.general);
        const QString callId = json::stringOr(started.at("call").as_object(), "id");
        QAbstractButton *join = nullptr;
        QTRY_VERIFY((join = w.window.findChild<QAbstractButton *>(QStringLiteral("action:call:") + callId))
                    && join->isVisible());
        join->setFocus(Qt::TabFocusReason);
        QTest::keyClick(join, Qt::Key_Space);
        CallPage *page = nullptr;
        QTRY_VERIFY((page = w.window.findChild<CallPage *>()) && page->isVisible());
        CallTrayControl *leave = nullptr;
        QTRY_VERIFY((leave = page->tray()->control(QStringLiteral("call-leave"))) && leave->isEnabled()
                    && leave->isVisible());
        QTest::mouseClick(leave, Qt::LeftButton);
        QTRY_VERIFY(!shell->state()->activeCall() && !w.window.findChild<CallPage *>());
        QTRY_COMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("left"));
        QVERIFY(serverCall(world.server, callId, world.alice).live);

        world.server.clearRequests();
        QTRY_VERIFY(QApplication::focusWidget() && !qobject_cast<QAbstractButton *>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!shell->state()->calls()->isStartingCall() && !shell->state()->activeCall());
        QCOMPARE(world.server.requestCount("POST", "/api/calls/*/answer"), 0);
        QCOMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("left"));
    }

    // Leave pressed while the workspace is frozen (the leave hangs) or down: the call ends here at
    // once and this window no longer shows the person in it; the leave goes again once the
    // workspace answers, and the call it kept alive ends there too.
    void aLeaveTheWorkspaceMissedArrivesOnceItAnswers_data()
    {
        QTest::addColumn<bool>("frozen");
        QTest::newRow("frozen") << true;
        QTest::newRow("down") << false;
    }
    void aLeaveTheWorkspaceMissedArrivesOnceItAnswers()
    {
        QFETCH(bool, frozen);
        // A freeze or an outage posts nothing to a receiver that is gone and closes no socket twice.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Unexpected null receiver|QSocketNotifier")));
        AliceAndBob world(3);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        ChatScaffold *s = nullptr;
        CallPage *page = startCallInGeneral(world, w, &s);
        QVERIFY(page);
        CallTrayControl *leave = nullptr;
        QTRY_VERIFY((leave = page->tray()->control(QStringLiteral("call-leave"))) && leave->isEnabled()
                    && leave->isVisible());
        const QString callId = shell->state()->activeCall()->callId();
        QCOMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("joined"));

        const quint16 port = world.server.port();
        if (frozen)
            world.server.script("POST", "/api/calls/*/leave", Reply::hanging(), testing::WorkspaceServer::kAlways);
        else
            world.server.stop();
        QTest::mouseClick(leave, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.window.findChild<CallPage *>(), 10000);
        QVERIFY(!shell->state()->activeCall());
        // The workspace never had the leave: it still lists alice in a live call.
        QCOMPARE(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("joined"));
        // This window shows her out of it: the Inbox offers to join, not to return.
        const CallStates states = shell->state()->snapshot()->callStates();
        QVERIFY(states.contains(callId));
        QVERIFY(!ShellCalls::peopleInCall(states).contains(world.alice));
        QAbstractButton *action = nullptr;
        QTRY_VERIFY((action = w.window.findChild<QAbstractButton *>(QStringLiteral("action:call:") + callId))
                    != nullptr);
        QTRY_COMPARE(action->text(), QStringLiteral("Join"));

        // The workspace answers again.
        if (frozen) {
            // The sync after the call tried once more, in vain.
            QTRY_VERIFY_WITH_TIMEOUT(!shell->state()->calls()->isSyncing(), 10000);
            world.server.clearScripts();
            // The shell's pulse runs this every 25 s.
            detach(shell->state()->calls()->syncCalls());
        } else {
            QVERIFY(world.server.listen(port));
        }
        QTRY_COMPARE_WITH_TIMEOUT(serverCall(world.server, callId, world.alice).aliceState, QStringLiteral("left"),
                                  20000);
        QVERIFY(!serverCall(world.server, callId, world.alice).live);
        QTRY_VERIFY(!shell->state()->snapshot()->callStates().contains(callId));
        QTRY_VERIFY(s->header()->metaText() != ConversationHeader::kCallHere);
        // Her client hears the leave's answer after the workspace has recorded it.
        QTRY_VERIFY(shell->state()->calls()->leftCalls().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestCallsInWindow)
#include "tst_calls_in_window.moc"
