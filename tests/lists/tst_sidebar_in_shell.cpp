// After sign-in the shell shows the sidebar with the workspace's channels and direct messages
// from the test workspace, and picking one selects it in the shell's navigation.
#include "kit/theme_host.h"
#include "shell/signed_in_window.h"

#include "inbox/needs_you_store.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/navigator.h"
#include "kit/ui/virtual_column.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "server/api.h"
#include "shell/shell_controller.h"
#include "shell/shell_geometry.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/ruvo_shell.h"
#include "workspace/domains/conversations.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

// Both tests run a real sign-in against an in-process test server, so the sidebar is filled
// through the shell rather than by arguments set by hand.
class TestSidebarInShell : public QObject {
    Q_OBJECT
private slots:
    void showsTheWorkspaceAndOpensWhatIsPicked()
    {
        testing::WorkspaceServer server;
        // The server has to listen and hold its users, channels and messages before SignedInWindow
        // is built, so that the first load already finds them.
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        // Room 10 is added before Room 2 on purpose: the order of creation would then differ from
        // the natural order expected below.
        const QString room10 = ws.addChannel(QStringLiteral("Room 10"), {alice, bob}, false, bob);
        const QString room2 = ws.addChannel(QStringLiteral("Room 2"), {alice, bob}, false, bob);
        const QString dm = ws.get<testing::ConversationsDomain>().openDm(alice, bob);
        ws.postMessage(dm, bob, QStringLiteral("hello"));

        SignedInWindow signedIn(server, alice, QSize(1100, 720));
        FixedHost &window = signedIn.window;
        HomeShell *shell = signedIn.shell;
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        WorkspaceSidebar *sidebar = shell->sidebar();
        // Sign-in and loading run through the event loop, so the test waits for both the drafts
        // and a known row, for up to ten seconds, before it reads the list.
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && sidebar->rowFor(general); }, 10000));
        QVERIFY(sidebar->isVisible());
        QStringList shown;
        for (const SidebarEntry &e : sidebar->entries().entries) {
            // The entries also hold other kinds, such as section headers; only rows carry a
            // conversation to compare.
            if (e.kind == SidebarEntryKind::row)
                shown << e.row.channel.label();
        }
        // The direct message leads and is labelled with the other person's name. The channels
        // follow in natural order, with 2 before 10.
        QCOMPARE(shown, (QStringList{"bob", "general", "Room 2", "Room 10"}));
        // The shell keeps the same sequence as ids, so navigation that relies on it agrees with
        // what is on screen.
        QCOMPARE(shell->state()->shell()->visibleOrder(), (QStringList{dm, general, room2, room10}));

        QTest::mouseClick(sidebar->rowFor(room2), Qt::LeftButton);
        QCOMPARE(shell->state()->shell()->conversationId(), std::optional<QString>(room2));
        // The shell's selection is set by the time the click returns, but the row may be repainted
        // as selected later, hence the wait here only.
        QVERIFY(QTest::qWaitFor([&] { return sidebar->rowFor(room2)->isSelected(); }));

        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        // Saving an image does not create missing folders, so the directory is made first; mkpath
        // also succeeds when it already exists.
        QDir().mkpath(dir);
        QVERIFY(window.grab().save(dir + QStringLiteral("/shell-with-sidebar.png")));

        // The desk frame at the layout widths: the tray beside the sidebar on the desktop, folded
        // for the right pane at 1379, and the open conversation's column alone beside it on mid.
        struct Width {
            int width;
            bool rightPane;
            bool tray;
        };
        for (const Width &w :
             {Width{1440, false, true}, Width{1379, true, true}, Width{1100, false, true}, Width{900, false, false}}) {
            // Each pass changes the same window, so the pane is set every time, or the one opened
            // at 1379 would still be open at 1100.
            shell->state()->shell()->setRightPaneOpen(w.rightPane);
            window.resize(w.width, 800);
            QVERIFY(QTest::qWaitFor([&] { return shell->width() == w.width; }));
            // Widths are read only once the layout has come to rest; a value taken midway through
            // a change would not match the geometry.
            QVERIFY(waitForStillness());
            QCOMPARE(shell->frame()->trayShown(), w.tray);
            // The expected width comes from the geometry for the same size and pane state, cut to
            // whole pixels as widget widths are.
            QCOMPARE(sidebar->width(), int(ShellGeometry::of(QSizeF(w.width, 800), w.rightPane, false).sidebarWidth));
            QVERIFY(window.grab().save(dir + QStringLiteral("/shell-%1.png").arg(w.width)));
        }
    }

    // A click on the profile button leaves no focus ring on it, even after the keys were used in
    // the window (Qt kept the window in keyboard navigation from the first Tab on); focus from the
    // keys shows one.
    void theProfileButtonShowsARingOnlyForTheKeys()
    {
        installRuvoStyle();
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        ws.addChannel(QStringLiteral("general"), {alice}, false, alice);
        SignedInWindow signedIn(server, alice, QSize(1100, 720));
        FixedHost &window = signedIn.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *profile = signedIn.shell->sidebar()->findChild<SpineButton *>(QStringLiteral("sidebar-edit-profile"));
        QVERIFY(profile);
        const QColor accent = SpineColours::of(profile).accent;
        // Looks for the ring at one pixel inside the left edge, half way down. The match with the
        // accent is exact, so a blended edge pixel would not count.
        const auto ringShown = [&] {
            const QImage image = profile->grab().toImage();
            return image.pixelColor(1, image.height() / 2) == accent;
        };
        window.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
        // The click goes to the native window at the button's mapped position, so it takes the
        // window's own route for mouse input, including the focus change.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, profile->mapTo(&window, profile->rect().center()));
        QVERIFY(profile->hasFocus());
        QVERIFY(!window.testAttribute(Qt::WA_KeyboardFocusChange));
        QVERIFY(!ringShown());
        // Setting focus on a widget that already has it brings no new focus event, so it is
        // dropped first to let the Tab reason take effect.
        profile->clearFocus();
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        profile->setFocus(Qt::TabFocusReason);
        QVERIFY(ringShown());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSidebarInShell)
#include "tst_sidebar_in_shell.moc"
