// Start-up as the engine runs it, over the desktop's keyring while it is locked: the reads at start
// (appearance, layout, session) ask the person to unlock it once, a dismissal stands for them all
// and shows the keyring's card, and the card's "Try again" asks once more, after which one unlock
// serves every read and write, the appearance the start could not read included.
#include "ruvo_app.h"
#include "keyring/secret_service.h"
#include "platform/platform_info.h"
#include "platform/secure_storage.h"
#include "session/tst_auth_support.h"
#include "session/ui/session_gate.h"
#include "session/ui/auth_page.h"
#include "session/appearance.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestLockedKeyring : public QObject {
    Q_OBJECT

    // The desktop's keyring, made at its first use; it ends before the application object.
    std::unique_ptr<testing::DesktopKeyring> m_desktop;

private slots:
    void oneUnlockPromptForTheWholeStart()
    {
        testing::FakeSecretService &keyring = testing::desktopKeyringIn(m_desktop);
        QTemporaryDir data;
        qputenv("RUVO_DATA_DIR", QFile::encodeName(data.path()));
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        // An earlier run saved its session (which the server has since ended), appearance, layout and
        // workspace there.
        {
            const std::shared_ptr<platform::SecureStorage> store =
                platform::makeProfileStorage(platform::dataDir(), platform::systemKeyring());
            test::runSync(SessionStore(*store).save(server.localhostOrigin(), QStringLiteral("ended")));
            test::runSync(store->write(QStringLiteral("ruvo.appearance.v1"), QStringLiteral("dark")));
            test::runSync(store->write(QStringLiteral("ruvo.layout.v1"), QStringLiteral("classic")));
            test::runSync(SessionStore(*store).rememberWorkspace(server.localhostOrigin()));
        }
        keyring.locked = true;
        keyring.unlockAccepted = false;
        keyring.hidesLockedItems = true;
        const int promptsBefore = keyring.prompts;

        auto view = std::make_unique<QWidget>();
        startApplication(view.get(), nullptr, {.useKeyring = true, .ownDataFolder = false});
        view->show();
        const auto gate = [&] { return view->findChild<SessionGate *>(QStringLiteral("sessionGate")); };
        QTRY_VERIFY_WITH_TIMEOUT(gate() && gate()->view() == SessionGate::View::reconnect, 20'000);
        QCOMPARE(gate()->error(), std::optional(platform::StorageTexts::keyringLocked));
        QCOMPARE(keyring.prompts - promptsBefore, 1);
        AppearanceController *appearance = view->findChild<RuvoApp *>(QStringLiteral("ruvoRoot"))->appearance();
        QCOMPARE(appearance->layout(), RuvoLayout::clearDesk);
        QCOMPARE(appearance->appearance(), RuvoAppearance::system);

        // The person tries again and unlocks it this time: the session is read, found ended and
        // cleared, and the sign-in page reads the remembered workspace, all on that one unlock.
        keyring.unlockAccepted = true;
        test::click(view->findChild<QPushButton *>(QStringLiteral("tryAgain")));
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<WorkspaceAuthPage *>(QStringLiteral("workspaceAuthPage")), 20'000);
        QTRY_COMPARE(view->findChild<QLineEdit *>(QStringLiteral("workspaceField"))->text(), server.localhostOrigin());
        QCOMPARE(keyring.prompts - promptsBefore, 2);
        QTRY_COMPARE(appearance->layout(), RuvoLayout::classic);
        QCOMPARE(appearance->appearance(), RuvoAppearance::dark);
        QVERIFY(!keyring.locked);
        QVERIFY(keyring.secretsWhere({{QStringLiteral("key"), SessionStore::sessionKey}}).isEmpty());
        view.reset();
        keyring.locked = false;
        keyring.hidesLockedItems = false;
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLockedKeyring)
#include "tst_locked_keyring.moc"
