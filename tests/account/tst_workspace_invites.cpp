// The invites panel against the test workspace: what a create sends and hands out, how each
// invite reads (server list, scripted lists, expiry on virtual time), and how a failed create or
// revoke shows.

#include "support/memory_clipboard.h"
#include "account/account_rules.h"
#include "account/ui/workspace_invites_panel.h"
#include "kit/overlay_window.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "support/run_sync.h"
#include "workspace/domains/invites.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Members are built in declaration order, so time exists before the server that takes it, and they
// are destroyed in reverse, so the window and its panel go before the api, the server and the
// time. The panel is held in a QPointer, which reads as null once the widget is deleted.
struct World {
    FakeTime time;
    testing::WorkspaceServer server{time};
    RuvoApiPtr api;
    OverlayWindow window;
    MemoryClipboard clipboard;
    QStringList notices;
    QPointer<WorkspaceInvitesPanel> panel;

    World()
    {
        if (!server.listen())
            qFatal("no server");
        // The client runs on system timers while the panel below gets the virtual clock: requests
        // finish in real time, and expiry moves only when a test advances time.
        api = makeRuvoApi(server.origin(), Timers::system());
        auto &ws = server.workspace();
        const QString admin = ws.addUser({.username = QStringLiteral("ada"),
                                          .password = QStringLiteral("correct horse battery"),
                                          .displayName = QStringLiteral("Ada"),
                                          .role = QStringLiteral("admin")});
        // The session is created in the workspace directly, so no sign-in request goes through the
        // client before a test starts.
        api->setToken(ws.createSession(admin));
        api->setMe(User::fromJson(ws.user(admin)));
        // Snack bar texts are collected in the order shown, which lets a test compare the whole
        // list at once.
        QObject::connect(window.bars, &SnackBarHost::shown, &window, [this](const QString &t) { notices << t; });
        window.show();
    }

    testing::InvitesDomain &invites() { return server.workspace().get<testing::InvitesDomain>(); }

    // Pushes the panel and waits for its first load to end, so callers can read rows straight
    // away. A scripted reply for that first list has to be in place before this call.
    WorkspaceInvitesPanel *open()
    {
        window.nav->push([this](QWidget *parent) {
            WorkspaceInvitesPanel::Args args;
            RuvoApiPtr client = api;
            args.loadInvites = [client] { return client->invites(); };
            args.onCreateInvite = [client](qint64 h, qint64 n) { return client->createInvite(h, n); };
            // The panel wants a task without a result, so this wrapper awaits the revoke and drops
            // the returned object; a failure still reaches the panel through the await. The
            // captured client is used only before the co_await, because a coroutine lambda's
            // captures live in the lambda object and not in the coroutine's frame.
            args.onRevokeInvite = [client](QString id) -> QCoro::Task<> {
                QCoro::Task<json::Object> revoking = client->revokeInvite(std::move(id));
                co_await std::move(revoking);
            };
            args.serverUrl = api->origin();
            args.clock = &time;
            args.clipboard = &clipboard;
            panel = new WorkspaceInvitesPanel(std::move(args), parent);
            return panel;
        });
        waitUntil([this] { return panel && !panel->loading(); });
        return panel;
    }

    // Looks through all descendants of the window and gives null when none matches, so the same
    // call serves to wait for a dialog to appear and for it to leave.
    QWidget *dialog(const char *name) { return window.findChild<QWidget *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) { return window.findChild<QPushButton *>(QString::fromLatin1(name)); }
};

// Flattens each row to "status|usage|R", with "-" in place of R when the row has no revoke button,
// for example "Used up|5 of 5 used|-". Both labels must exist in every row, as their text is read
// unchecked.
QStringList statusWords(WorkspaceInvitesPanel *panel)
{
    QStringList out;
    for (QWidget *row : panel->rows())
        out << row->findChild<QLabel *>(QStringLiteral("inviteStatus"))->text() + u'|'
                   + row->findChild<QLabel *>(QStringLiteral("inviteUsage"))->text() + u'|'
                   + (row->findChild<QToolButton *>(QStringLiteral("revokeInvite")) ? u'R' : u'-');
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and each one builds its own World, so no server state,
// clock or clipboard carries over between them.
class TestWorkspaceInvites : public QObject {
    Q_OBJECT
private slots:
    void createHandsOutLinkAndCode();
    void statusesOfListedInvites();
    void expiryOnVirtualTime();
    void createWithoutCodeFails();
    void revoke();
    void readyDialogByKeyboard();
};

void TestWorkspaceInvites::createHandsOutLinkAndCode()
{
    World w;
    WorkspaceInvitesPanel *panel = w.open();
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("invitesEmpty")));
    QCOMPARE(panel->expiryChoice()->currentText(), QStringLiteral("2 days"));
    QCOMPARE(panel->limitChoice()->currentText(), QStringLiteral("1 person"));
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w.dialog("inviteReady"); }));
    const QList<testing::RecordedRequest> posts =
        w.server.requests(QStringLiteral("POST"), QStringLiteral("/api/admin/invites"));
    QCOMPARE(posts.size(), 1);
    // The default choices become numbers here: "2 days" is 2 × 24 = 48 hours and "1 person" is one
    // use. The body is compared byte for byte, so key order and spacing count too.
    QCOMPARE(posts.first().body, QByteArray(R"({"expires_hours":48,"max_uses":1})"));
    // Nothing reaches the clipboard until asked.
    QVERIFY(w.clipboard.held.isEmpty());
    // The code is read from the dialog because the server makes it up; the link and the copied
    // code are then checked against this one value.
    const QString code = w.window.findChild<QLabel *>(QStringLiteral("inviteCode"))->text();
    QVERIFY(!code.isEmpty());
    QTest::mouseClick(w.button("copyInviteLink"), Qt::LeftButton);
    QCOMPARE(w.clipboard.held, w.api->origin() + QStringLiteral("/?invite=") + code);
    QTest::mouseClick(w.button("copyInviteCode"), Qt::LeftButton);
    QCOMPARE(w.clipboard.held, code);
    QCOMPARE(w.notices, (QStringList{QStringLiteral("Invite link copied"), QStringLiteral("Invite code copied")}));
    QVERIFY(!panel->busy());
    QTest::mouseClick(w.button("inviteReadyDone"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return panel->rows().size() == 1; }));
    // Only the start is compared, which leaves the wording of the expiry date out of the test.
    QVERIFY(statusWords(panel).first().startsWith(QStringLiteral("Active|0 of 1 used · expires ")));
}

void TestWorkspaceInvites::statusesOfListedInvites()
{
    World w;
    // These invites are sparse on purpose of the check: i1 has only an id and still reads as
    // unused with a limit of one, and i4 has text where an expiry belongs, which must read as
    // active with no expiry shown.
    json::Object body;
    body["invites"] = json::parse(std::string_view(
        R"([{"id":"i1"},{"id":"i2","uses":5,"max_uses":5},{"id":"i3","revoked":true},{"id":"i4","expires_at":"later"}])"));
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/admin/invites"), Reply::json(200, body));
    WorkspaceInvitesPanel *panel = w.open();
    QCOMPARE(statusWords(panel),
             (QStringList{QStringLiteral("Active|0 of 1 used|R"), QStringLiteral("Used up|5 of 5 used|-"),
                          QStringLiteral("Revoked|0 of 1 used|-"), QStringLiteral("Active|0 of 1 used|R")}));
}

void TestWorkspaceInvites::expiryOnVirtualTime()
{
    World w;
    // The expiry is 3,600,000,000 microseconds ahead, one hour. The clock then moves 2 × 3,600,000
    // milliseconds, two hours, so the invite is an hour past its end before the panel first loads
    // it.
    w.invites().addInvite(QStringLiteral("SOON"), 5, w.time.nowUs() + 3'600'000'000LL);
    w.time.advance(Millis(2 * 3'600'000));
    WorkspaceInvitesPanel *panel = w.open();
    QCOMPARE(panel->rows().size(), 1);
    QVERIFY(statusWords(panel).first().startsWith(QStringLiteral("Expired|0 of 5 used · expires ")));
    // An expired invite offers no revoke button, just like a used up or revoked one.
    QVERIFY(statusWords(panel).first().endsWith(QStringLiteral("|-")));
}

void TestWorkspaceInvites::createWithoutCodeFails()
{
    World w;
    WorkspaceInvitesPanel *panel = w.open();
    json::Object answer;
    // The reply is a 200 with an id but no code. There is nothing to hand out, so the panel must
    // treat this success status as a failed create.
    answer["id"] = "x";
    w.server.script(QStringLiteral("POST"), QStringLiteral("/api/admin/invites"), Reply::json(200, answer));
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    // Both conditions are needed: a panel that has not started yet is also not busy, so the error
    // text is what proves the attempt ended.
    QVERIFY(waitUntil([&] { return !panel->busy() && !panel->error().isEmpty(); }));
    QCOMPARE(panel->error(), WorkspaceInvitesPanel::kCreateFailed);
    QVERIFY(!w.dialog("inviteReady"));
    QVERIFY(panel->retryButton()->isVisibleTo(panel));
    // A server refusal shows the server's own sentence.
    w.server.script(QStringLiteral("POST"), QStringLiteral("/api/admin/invites"),
                    Reply::error(403, QStringLiteral("Only admins can create invites.")));
    QTest::mouseClick(panel->createButton(), Qt::LeftButton);
    // An emptied message would also differ from kCreateFailed, so the wait asks for an idle panel
    // as well before the new text is compared.
    QVERIFY(waitUntil([&] { return !panel->busy() && panel->error() != WorkspaceInvitesPanel::kCreateFailed; }));
    QCOMPARE(panel->error(), QStringLiteral("Only admins can create invites."));
}

void TestWorkspaceInvites::revoke()
{
    World w;
    w.invites().addInvite(QStringLiteral("KEEP"), 1);
    WorkspaceInvitesPanel *panel = w.open();
    QCOMPARE(panel->rows().size(), 1);
    auto *revokeButton = panel->rows().first()->findChild<QToolButton *>(QStringLiteral("revokeInvite"));
    // Cancelling sends nothing.
    QTest::mouseClick(revokeButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w.button("revokeCancel"); }));
    QTest::mouseClick(w.button("revokeCancel"), Qt::LeftButton);
    // Checked right after the click without waiting: cancelling must not have started a request.
    QVERIFY(!panel->busy());
    // The next question is a dialog of its own: the cancelled one leaves first.
    QVERIFY(waitUntil([&] { return !w.button("revokeCancel"); }));
    // A failure reads the same whatever the server said; the list stays.
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/admin/invites/*"),
                    Reply::error(500, QStringLiteral("Database is down.")));
    QTest::mouseClick(revokeButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w.button("revokeConfirm"); }));
    QTest::mouseClick(w.button("revokeConfirm"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !panel->error().isEmpty() && !panel->busy(); }));
    QCOMPARE(panel->error(), WorkspaceInvitesPanel::kRevokeFailed);
    QCOMPARE(panel->rows().size(), 1);
    // Only the confirmed revoke went out: the cancelled one would have been on its way before it.
    QCOMPARE(w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/admin/invites/*")), 1);
    QVERIFY(waitUntil([&] { return !w.button("revokeConfirm"); }));
    // Then a real revoke.
    revokeButton = panel->rows().first()->findChild<QToolButton *>(QStringLiteral("revokeInvite"));
    // No reply is scripted for this round; it relies on the 500 having been used up by the
    // previous DELETE. The button was looked up again above, so the click does not depend on the
    // old row having survived.
    QTest::mouseClick(revokeButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w.button("revokeConfirm"); }));
    QTest::mouseClick(w.button("revokeConfirm"), Qt::LeftButton);
    // A revoked invite keeps its row and loses only its button, so the wait is for changed words
    // and not for an empty list.
    QVERIFY(waitUntil(
        [&] { return !panel->busy() && statusWords(panel) == QStringList{QStringLiteral("Revoked|0 of 1 used|-")}; }));
}

// Made from the keyboard, the ready dialog gives the focus to "Copy invite link", and Tab goes
// on to "Copy code" and "Done": a scrolling pane of its own took the focus first and its ring
// covered the text's first letters.
void TestWorkspaceInvites::readyDialogByKeyboard()
{
    World w;
    WorkspaceInvitesPanel *panel = w.open();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus checks below would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    panel->createButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->createButton(), Qt::Key_Space);
    QVERIFY(waitUntil([&] { return w.dialog("inviteReady"); }));
    // Retried because the dialog can be found before it has taken the focus. The later Tab steps
    // are compared at once, since keyClick delivers the key before it returns.
    QTRY_COMPARE(QApplication::focusWidget(), w.button("copyInviteLink"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.button("copyInviteCode"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.button("inviteReadyDone"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(waitUntil([&] { return !w.dialog("inviteReady"); }));
}

} // namespace RUVO_TEST_FILE

// The moc include that follows is needed because the class with Q_OBJECT is defined in this source
// file and not in a header.
RUVO_TEST_MAIN(TestWorkspaceInvites)
#include "tst_workspace_invites.moc"
