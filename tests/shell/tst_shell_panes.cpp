// The tray's Saved and People panes in the signed-in window: each page shows in the tray, opens
// what it lists through the shell with its own pane, and goes away when another pane shows.
#include "shell/signed_in_window.h"

#include "lists/ui/workspace_sidebar.h"
#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "workspace/domains/saved.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

// Runs the whole signed-in window against a test server and follows a pane from opening to use.
// Each slot fills the workspace first, signs alice in, waits until the shell has its drafts and
// its sidebar row, and only then opens the pane through the navigation. The page loads on its own
// time, so the checks wait for its content and not just for the widget. What the page opens is
// read back from the ShellController, which holds both the conversation and the selected pane.
class TestShellPanes : public QObject {
    Q_OBJECT
private slots:
    void savedPaneOpensMessageInItsConversation()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        // The saved message goes into launch and not general, so that opening it has to change the
        // conversation.
        const QString launch = ws.addChannel(QStringLiteral("launch"), {alice, bob}, false, bob);
        const QString kept = ws.postMessage(launch, bob, QStringLiteral("Ship list for Friday"));
        // Saved before the window signs in, so the page finds it on its first load.
        ws.get<testing::SavedDomain>().saveMessage(alice, kept);

        // At 1440 wide the shell has its desktop layout, where tray and conversation stand side by
        // side; a phone width has no tray column.
        SignedInWindow signedIn(server, alice, QSize(1440, 800));
        HomeShell *shell = signedIn.shell;
        QVERIFY(
            QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->sidebar()->rowFor(general); }, 10000));

        shell->navigation()->openSaved();
        // Looked up afresh on each call, because the page is made and destroyed with its pane and
        // a stored pointer would dangle.
        const auto page = [&] { return shell->findChild<SavedMessagesPage *>(); };
        QVERIFY(QTest::qWaitFor([&] { return page() && page()->isVisible() && page()->items().size() == 1; }, 10000));
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        // Animations must have ended before the grab, or the picture would differ from run to run.
        QVERIFY(waitForStillness());
        QVERIFY(signedIn.window.grab().save(dir + QStringLiteral("/shell-saved-pane.png")));

        // Found by object name inside the one saved item, so renaming the button breaks this test.
        auto *openIn = page()->items().first()->findChild<QPushButton *>(QStringLiteral("saved-open"));
        QVERIFY(openIn);
        openIn->click();
        ShellController *controller = shell->state()->shell();
        QVERIFY(QTest::qWaitFor([&] { return controller->conversationId() == std::optional<QString>(launch); }));
        QVERIFY(controller->anchor());
        // The anchor is the message the conversation opens at. Without it the right channel would
        // show, but not at the saved message.
        QCOMPARE(controller->anchor()->id(), kept);
        // Opened through the pane: the pane stays selected and the page stays.
        QCOMPARE(controller->selectedPane(), std::optional<ShellPane>(ShellPane::saved));
        QVERIFY(page() && page()->isVisible());

        // Another pane drops the page.
        shell->navigation()->openHome();
        // Null means that the page is gone and not merely hidden. It is waited for, as the removal
        // need not be finished when openHome returns.
        QVERIFY(QTest::qWaitFor([&] { return page() == nullptr; }));
    }

    void peoplePaneMessagesAPerson()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);

        SignedInWindow signedIn(server, alice, QSize(1440, 800));
        HomeShell *shell = signedIn.shell;
        QVERIFY(
            QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->sidebar()->rowFor(general); }, 10000));

        shell->navigation()->openPeople();
        const auto page = [&] { return shell->findChild<PeoplePage *>(); };
        // Waits for groups too, since the page is visible before its people have arrived.
        QVERIFY(QTest::qWaitFor([&] { return page() && page()->isVisible() && !page()->groups().isEmpty(); }, 10000));
        // Kept only to compare addresses: a page rebuilt by the refresh would most likely sit
        // elsewhere and would have lost what it loaded.
        const PeoplePage *first = page();
        // A refresh of the shell keeps the same page (and what it loaded).
        runSync(shell->state()->refresh());
        // Changes still queued by the refresh are delivered first; otherwise the comparison could
        // run before a rebuild takes place.
        deliverChanges();
        QCOMPARE(page(), first);

        page()->message(User::fromJson(ws.user(bob)));
        ShellController *controller = shell->state()->shell();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<QString> id = controller->conversationId();
                // general is ruled out because it may be open already. The channel is looked up
                // before isDm is asked, as the id can be known before the shell has its channel.
                return id && *id != general && shell->state()->channelById(*id)
                       && shell->state()->channelById(*id)->isDm();
            },
            10000));
        // Messaging a person from the page changes the conversation but keeps the People pane
        // selected.
        QCOMPARE(controller->selectedPane(), std::optional<ShellPane>(ShellPane::people));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellPanes)
#include "tst_shell_panes.moc"
