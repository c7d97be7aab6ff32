// Administration from the signed-in window: the workspace menu offers the admin page to admins
// only, and the info pane's "Delete channel…" deletes the channel through the typed-name dialog,
// after which the channel leaves the lists.

#include "admin/ui/channel_delete_dialog.h"
#include "admin/ui/workspace_admin_page.h"
#include "admin_world.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/ui/popup_menu.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "shell/signed_in_window.h"
#include "shell/ui/conversation_host.h"
#include "work/ui/conversation_info_pane.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Returns null when the header or the menu isn't there, so callers check the result before using
// it. The menu is looked for right after the click without waiting, and the last match is taken in
// case the window still holds an earlier one.
PopupMenu *openWorkspaceMenu(SignedInWindow &w)
{
    auto *header = w.shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebar-workspace"));
    if (!header)
        return nullptr;
    QTest::mouseClick(header, Qt::LeftButton);
    const QList<PopupMenu *> menus = w.window.findChildren<PopupMenu *>();
    return menus.isEmpty() ? nullptr : menus.last();
}

} // namespace

class TestAdminInShell : public QObject {
    Q_OBJECT

private slots:
    void theWorkspaceMenuOpensTheAdminPageForAdmins()
    {
        AdminWorld world;
        world.ws().addChannel(QStringLiteral("general"), {world.ana, world.cy}, false, world.ana);
        {
            // This window lives in its own block so that the member's session is gone before the
            // admin signs in to the same world.
            SignedInWindow member(world.server, world.cy, QSize(1280, 760));
            QVERIFY(QTest::qWaitFor([&] { return member.shell->state()->draftsReady(); }, 10000));
            PopupMenu *menu = openWorkspaceMenu(member);
            QVERIFY(menu);
            QVERIFY(!menu->findChild<QWidget *>(QStringLiteral("item-settings")));
        }
        SignedInWindow admin(world.server, world.ana, QSize(1280, 760));
        QVERIFY(QTest::qWaitFor([&] { return admin.shell->state()->draftsReady(); }, 10000));
        PopupMenu *menu = openWorkspaceMenu(admin);
        QVERIFY(menu);
        auto *item = menu->findChild<QWidget *>(QStringLiteral("item-settings"));
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton);
        WorkspaceAdminPage *page = nullptr;
        // The condition also stores what it finds, so once the wait succeeds the pointer is set
        // and needs no second lookup.
        QVERIFY(QTest::qWaitFor([&] { return (page = admin.window.findChild<WorkspaceAdminPage *>()) != nullptr; }));
        // The page exists before its members have arrived; reading the shown ids earlier could
        // find none.
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }, 10000));
        QVERIFY(page->shownIds().contains(world.cy));

        // Tab goes through a member's row as it reads: the guest-link switch, then Suspend.
        QVERIFY(QTest::qWaitForWindowExposed(&admin.window));
        // Qt reports a focus widget only while one of the application's windows is active, and the
        // key clicks below are sent to that widget.
        admin.window.activateWindow();
        auto *search = page->findChild<QWidget *>(QStringLiteral("admin-search"));
        QVERIFY(search);
        search->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QStringList stops;
        // Each press goes to whichever widget holds the focus at that moment, so the names
        // collected are the real tab order. Twelve presses must be enough to get from the search
        // field past Cy's row.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        const qsizetype guest = stops.indexOf(QStringLiteral("admin-guest-") + world.cy);
        QVERIFY2(guest >= 0, qPrintable(stops.join(u' ')));
        // value() gives an empty string past the end of the list: had the switch been the twelfth
        // stop, at index 11, value(12) would fail the comparison instead of reading out of bounds.
        QCOMPARE(stops.value(guest + 1), QStringLiteral("admin-action-") + world.cy);
    }

    void deletingFromTheInfoPaneRemovesTheChannel()
    {
        AdminWorld world;
        const QString general =
            world.ws().addChannel(QStringLiteral("general"), {world.ana, world.cy}, false, world.ana);
        const QString spare = world.ws().addChannel(QStringLiteral("spare"), {world.ana, world.cy}, false, world.ana);
        SignedInWindow admin(world.server, world.ana, QSize(1280, 760));
        HomeShell *shell = admin.shell;
        // The row is part of the condition because the next step clicks it, and rowFor() gives
        // null until the sidebar has laid it out.
        QVERIFY(
            QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->sidebar()->rowFor(spare); }, 10000));
        QTest::mouseClick(shell->sidebar()->rowFor(spare), Qt::LeftButton);
        ConversationHost *host = shell->conversation();
        // The scaffold may still be null just after the click, so it is tested before its title.
        // The title shows that the open conversation is "spare", the one whose info pane is
        // wanted.
        QVERIFY(
            QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->title() == QLatin1String("spare"); }));
        host->scaffold()->headerAction(QStringLiteral("info"));
        QAbstractButton *remove = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (remove = admin.window.findChild<QAbstractButton *>(QStringLiteral("info-delete"))) != nullptr;
            },
            10000));
        remove->click();
        ChannelDeleteDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = admin.window.findChild<ChannelDeleteDialog *>()) != nullptr; }));
        // click() does nothing on a disabled button, so the name has to be typed before the delete
        // button is pressed.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("spare"));
        dialog->deleteButton()->click();
        // This waits for the window's own list of channels to lose the entry; the test workspace
        // is asked separately below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const Channel &c : shell->state()->channels())
                    if (c.id() == spare)
                        return false;
                return true;
            },
            10000));
        QVERIFY(!world.ws().get<testing::ConversationsDomain>().hasChannel(spare));
        // The other channel must survive, which shows that the deletion reached only the one
        // named.
        QVERIFY(world.ws().get<testing::ConversationsDomain>().hasChannel(general));
        QVERIFY(QTest::qWaitFor([&] { return !admin.window.findChild<ChannelDeleteDialog *>(); }));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAdminInShell)
#include "tst_admin_in_shell.moc"
