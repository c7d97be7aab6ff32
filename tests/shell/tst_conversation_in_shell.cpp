// Picking a conversation in the desk frame's sidebar opens its screen in the main column, over
// the test workspace; the mid layout's back control returns to the list.
#include "kit/theme_host.h"
#include "shell/signed_in_window.h"

#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/conversation_header.h"
#include "inbox/needs_you_store.h"
#include "kit/ui/navigator.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "server/api.h"
#include "shell/shell_controller.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/shell_frame_parts.h"
#include "workspace/domains/conversations.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

class TestConversationInShell : public QObject {
    Q_OBJECT
private slots:
    void pickingAConversationOpensIt()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        const QString design = ws.addChannel(QStringLiteral("design"), {alice, bob}, false, bob);
        for (int i = 0; i < 6; ++i)
            ws.postMessage(design, bob, QStringLiteral("design note %1").arg(i));

        SignedInWindow signedIn(server, alice, QSize(1280, 760));
        FixedHost &window = signedIn.window;
        HomeShell *shell = signedIn.shell;
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        WorkspaceSidebar *sidebar = shell->sidebar();
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && sidebar->rowFor(design); }, 10000));
        ConversationHost *host = shell->conversation();
        QTest::mouseClick(sidebar->rowFor(design), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->title() == QLatin1String("design"); }));
        QPointer<ChatScaffold> screen = host->scaffold();
        QVERIFY(QTest::qWaitFor([&] { return screen->isVisible(); }));
        QVERIFY(!shell->placeholder()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return screen->engine()->messages().size() == 6; }, 10000));
        // The desktop frame offers no back control.
        QVERIFY(!screen->header()->findChild<QAbstractButton *>(QStringLiteral("header-back")));

        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        QTest::qWait(100);
        QVERIFY(window.grab().save(dir + QStringLiteral("/shell-conversation-1280.png")));

        // Another pick makes a new screen; a change of the shell's other values keeps it.
        QTest::mouseClick(sidebar->rowFor(general), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return screen.isNull(); }));
        QVERIFY(QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->title() == QLatin1String("general"); }));
        QPointer<ChatScaffold> second = host->scaffold();
        shell->state()->shell()->setRightPaneOpen(false);
        QTest::qWait(50);
        QCOMPARE(host->scaffold(), second.data());

        // Mid: the conversation alone beside the sidebar, with a back control to the list.
        window.resize(900, 760);
        QVERIFY(QTest::qWaitFor([&] { return shell->width() == 900; }));
        QVERIFY(QTest::qWaitFor([&] {
            return host->scaffold() && host->scaffold()->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"));
        }));
        QVERIFY(shell->frame()->conversationShown());
        QVERIFY(window.grab().save(dir + QStringLiteral("/shell-conversation-900.png")));
        host->scaffold()->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"))->click();
        QVERIFY(QTest::qWaitFor([&] { return !shell->state()->shell()->conversationShown(); }));
        QVERIFY(QTest::qWaitFor([&] { return shell->frame()->trayShown(); }));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestConversationInShell)
#include "tst_conversation_in_shell.moc"
