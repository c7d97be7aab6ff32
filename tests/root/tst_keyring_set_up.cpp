// Sign-in over a desktop keyring that was never set up: reading it asks nobody, the first write asks
// the person to make it, and a dismissal of that is said as a locked keyring is (the keyring module
// keeps its answers for the process, so this runs in one of its own).
#include "ruvo_app.h"
#include "keyring/secret_service.h"
#include "platform/secure_storage.h"
#include "session/tst_auth_support.h"
#include "session/ui/auth_page.h"
#include "shell/ui/home_shell.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestKeyringSetUp : public QObject {
    Q_OBJECT

    // The desktop's keyring, made at its first use; it ends before the application object.
    std::unique_ptr<testing::DesktopKeyring> m_desktop;

private slots:
    void aDismissedCreationReadsAsALockedKeyring()
    {
        testing::FakeSecretService &keyring = testing::desktopKeyringIn(m_desktop);
        QTemporaryDir data;
        qputenv("RUVO_DATA_DIR", QFile::encodeName(data.path()));
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        const QString password = QStringLiteral("a long password");
        server.workspace().addUser(test::person(QStringLiteral("alice"), password, QStringLiteral("Alice")));
        keyring.noDefaultCollection = true;
        keyring.creationAccepted = false;

        auto view = std::make_unique<QWidget>();
        startApplication(view.get(), nullptr, {.useKeyring = true, .ownDataFolder = false});
        view->show();
        const auto edit = [&](const char *name) { return view->findChild<QLineEdit *>(QLatin1String(name)); };
        QTRY_VERIFY_WITH_TIMEOUT(edit("workspaceField"), 20'000);
        QCOMPARE(keyring.prompts, 0);
        test::typeInto(edit("workspaceField"), server.localhostOrigin());
        edit("usernameField")->setText(QStringLiteral("alice"));
        edit("passwordField")->setText(password);
        auto *page = view->findChild<WorkspaceAuthPage *>(QStringLiteral("workspaceAuthPage"));
        QVERIFY(page);

        // Dismissed: one prompt, and the keyring's own sentence with what to do.
        test::click(view->findChild<QPushButton *>(QStringLiteral("authPrimary")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->error().isEmpty() && !page->isBusy(), 20'000);
        QCOMPARE(page->error(), platform::StorageTexts::keyringLocked);
        QCOMPARE(keyring.prompts, 1);

        // Asked again, the person makes it: the session already issued is kept there.
        keyring.creationAccepted = true;
        test::click(view->findChild<QPushButton *>(QStringLiteral("authPrimary")));
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<HomeShell *>(), 20'000);
        QCOMPARE(keyring.prompts, 2);
        QVERIFY(!keyring.noDefaultCollection);
        QCOMPARE(keyring.secretsWhere({{QStringLiteral("key"), SessionStore::sessionKey}}).size(), 1);
        // The window's last writes as it closes would wait on a service this thread answers.
        m_desktop.reset();
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestKeyringSetUp)
#include "tst_keyring_set_up.moc"
