// The account and invite pages as the signed-in window shows them: Tab goes from control to
// control and never stops on the frame that scrolls the page (which drew a ring round it all); a
// changed password signs every other session out, and the device list says so at once; a new
// session the device cannot keep is said, not passed over.

#include "account/ui/account_page.h"
#include "account/ui/account_security_panel.h"
#include "account/ui/workspace_invites_panel.h"
#include "kit/ui/post_frame.h"
#include "platform/memory_secure_storage.h"
#include "shell/signed_in_window.h"
#include "support/changes.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

bool ready(SignedInWindow &w) { return w.shell && w.shell->state()->draftsReady() && !w.shell->state()->loading(); }

// The scroll areas inside page that Tab stops on, walking the window's whole chain from first.
QStringList scrollStops(QWidget *page, QWidget *first)
{
    first->setFocus(Qt::TabFocusReason);
    QStringList out;
    for (int i = 0; i < 150; ++i) {
        QWidget *now = QApplication::focusWidget();
        if (!now)
            break;
        if (qobject_cast<QScrollArea *>(now) && page->isAncestorOf(now))
            out << now->objectName() + QStringLiteral(" in ") + now->parentWidget()->objectName();
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return out;
}

// The account page in the window, active for the keys; null when it did not come up.
AccountPage *openAccountPage(SignedInWindow &w)
{
    if (!QTest::qWaitFor([&] { return ready(w); }, 10000) || !QTest::qWaitForWindowExposed(&w.window))
        return nullptr;
    w.window.activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &w.window; }))
        return nullptr;
    w.shell->openAccount();
    frames();
    AccountPage *account = nullptr;
    QTest::qWaitFor([&] { return (account = w.window.findChild<AccountPage *>()) != nullptr; });
    return account;
}

} // namespace

class TestPagesInWindow : public QObject {
    Q_OBJECT

private slots:
    void tabSkipsThePagesScrollingFrame()
    {
        AdminAlone world;
        SignedInWindow w(world.server, world.root, QSize(1280, 760));
        AccountPage *account = openAccountPage(w);
        QVERIFY(account);
        QCOMPARE(scrollStops(account, account->saveNameButton()), QStringList());

        w.shell->openInvites();
        frames();
        QWidget *invites = nullptr;
        QTRY_VERIFY((invites = w.window.findChild<QWidget *>(QStringLiteral("invitePeoplePage"))) != nullptr
                    && invites->isVisible());
        auto *panel = invites->findChild<WorkspaceInvitesPanel *>();
        QVERIFY(panel);
        QCOMPARE(scrollStops(invites, panel->createButton()), QStringList());
    }

    void aChangedPasswordShowsTheDevicesLeft()
    {
        AdminAlone world;
        world.server.workspace().createSession(world.root, QStringLiteral("Old laptop"));
        SignedInWindow w(world.server, world.root, QSize(1280, 760));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        w.shell->openAccount();
        frames();
        AccountSecurityPanel *panel = nullptr;
        QTRY_VERIFY((panel = w.window.findChild<AccountSecurityPanel *>()) != nullptr);
        QTRY_VERIFY(!panel->isLoading());
        QCOMPARE(panel->sessions().size(), 2);

        const auto field = [&](const char *name) { return w.window.findChild<QLineEdit *>(QLatin1String(name)); };
        QTest::keyClicks(field("currentPassword"), QStringLiteral("correct horse battery"));
        QTest::keyClicks(field("newPassword"), QStringLiteral("a brand new passphrase"));
        QTest::keyClicks(field("confirmPassword"), QStringLiteral("a brand new passphrase"));
        QTest::keyClick(field("confirmPassword"), Qt::Key_Return);
        QTRY_VERIFY(field("currentPassword")->text().isEmpty());
        // The server ended every session but the new one of this device.
        QTRY_VERIFY(!panel->isLoading() && panel->sessions().size() == 1);
        QVERIFY(json::flag(panel->sessions().first(), "current"));
    }

    void aChangedPasswordWhoseSessionIsNotKept_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shown");
        QTest::newRow("kept") << false << false << QString();
        QTest::newRow("the keyring stays locked") << true << false << platform::StorageTexts::keyringLocked;
        QTest::newRow("the store refuses the write") << false << true << platform::StorageTexts::couldNotWrite;
    }

    // The password is changed on the server whatever the device does: the window goes on with the
    // new session, and the person learns when it could not be kept for the next start.
    void aChangedPasswordWhoseSessionIsNotKept()
    {
        QFETCH(bool, locked);
        QFETCH(bool, refused);
        QFETCH(QString, shown);
        AdminAlone world;
        world.server.workspace().createSession(world.root, QStringLiteral("Old laptop"));
        SignedInWindow w(world.server, world.root, QSize(1280, 760));
        AccountPage *account = openAccountPage(w);
        QVERIFY(account);
        AccountSecurityPanel *panel = account->findChild<AccountSecurityPanel *>();
        QVERIFY(panel);
        QTRY_VERIFY(!panel->isLoading());
        QCOMPARE(panel->sessions().size(), 2);
        const QString oldToken = w.api->token().value_or(QString());
        w.services.storage->keyringLocked = locked;
        w.services.storage->failWrites = refused;
        const int unlockAsks = w.services.storage->unlockRequests;

        const auto field = [&](const char *name) { return w.window.findChild<QLineEdit *>(QLatin1String(name)); };
        QTest::keyClicks(field("currentPassword"), QStringLiteral("correct horse battery"));
        QTest::keyClicks(field("newPassword"), QStringLiteral("a brand new passphrase"));
        QTest::keyClicks(field("confirmPassword"), QStringLiteral("a brand new passphrase"));
        QTest::keyClick(field("confirmPassword"), Qt::Key_Return);
        QTRY_COMPARE(account->running(), AccountPage::Running::none);
        // Changed: the old password is of no use in the form any more.
        QVERIFY(field("currentPassword")->text().isEmpty());
        QVERIFY(field("confirmPassword")->text().isEmpty());
        QVERIFY(w.api->token() && *w.api->token() != oldToken);
        // The window carries on with the new session.
        QTRY_VERIFY(!panel->isLoading() && panel->sessions().size() == 1);
        const std::optional<SavedSession> saved = w.services.savedSession();
        if (shown.isEmpty()) {
            QVERIFY(account->passwordError()->isHidden());
            QVERIFY(saved && saved->token == *w.api->token());
            return;
        }
        QVERIFY(!saved || saved->token != *w.api->token());
        QCOMPARE(account->passwordError()->text(), shown);
        QVERIFY(account->passwordError()->isVisibleTo(account));
        QCOMPARE(QApplication::focusWidget(), account->currentPasswordField()->edit());
        // The person asked for it: a dismissed unlock may be asked again.
        QVERIFY(w.services.storage->unlockRequests > unlockAsks);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPagesInWindow)
#include "tst_pages_in_window.moc"
