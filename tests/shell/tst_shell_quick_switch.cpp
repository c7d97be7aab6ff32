// The signed-in window from the keyboard: Ctrl+K opens the quick switcher over the shell, typing
// finds a conversation, Enter opens it and the sidebar marks it; Escape leaves everything as it was.
#include "kit/theme_host.h"
#include "shell/signed_in_window.h"

#include "inbox/needs_you_store.h"
#include "kit/ui/navigator.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "conversation/ui/chat_scaffold.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_route.h"
#include "meetings/meeting_store.h"
#include "server/api.h"
#include "shell/shell_controller.h"
#include "shell/ui/home_shell.h"
#include "search/ui/workspace_search_view.h"
#include "workspace/domains/conversations.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

// alice and bob in #general and #launch, both bob's.
struct TwoChannels : AliceAndBob {
    QString launch;
    TwoChannels() : AliceAndBob(0)
    {
        launch = server.workspace().addChannel(QStringLiteral("launch"), {alice, bob}, false, bob);
    }
};

// The composer's text field of a conversation screen showing channelId, or none.
QWidget *composerOf(ChatScaffold *s, const QString &channelId)
{
    if (!s || s->args().channel.id() != channelId || !s->composer())
        return nullptr;
    return s->composer()->findChild<QWidget *>(QStringLiteral("composerField"));
}

class TestShellQuickSwitch : public QObject {
    Q_OBJECT
private slots:
    void ctrlKOpensWhatIsTyped()
    {
        TwoChannels world;
        testing::WorkspaceServer &server = world.server;
        const QString &alice = world.alice, &general = world.general, &launch = world.launch;

        SignedInWindow signedIn(server, alice, QSize(1440, 800));
        FixedHost &window = signedIn.window;
        Navigator *nav = signedIn.nav;
        HomeShell *shell = signedIn.shell;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(
            QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->sidebar()->rowFor(general); }, 10000));

        const auto switcher = [&] { return window.findChild<WorkspaceSearchView *>(); };
        const auto ctrlK = [&] {
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
            QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
        };

        // Escape: closed, nothing else opened.
        const auto open = shell->state()->shell()->conversationId();
        ctrlK();
        QVERIFY2(QTest::qWaitFor([&] { return switcher() != nullptr; }),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("none")));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(switcher()->field()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return nav->routes().size() == 1; }));
        QCOMPARE(shell->state()->shell()->conversationId(), open);

        // Picked from anywhere (here a sidebar row), the conversation takes the keys.
        shell->sidebar()->rowFor(general)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), shell->sidebar()->rowFor(general));
        ctrlK();
        QVERIFY(QTest::qWaitFor([&] { return switcher() != nullptr; }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("laun"));
        QVERIFY(waitForStillness()); // the dialog's entrance, for the picture
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        QVERIFY(window.grab().save(dir + QStringLiteral("/nav-shell-quick-switcher.png")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->shell()->conversationId() == std::optional<QString>(launch); }));
        QVERIFY(QTest::qWaitFor([&] { return nav->routes().size() == 1; }));
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->sidebar()->rowFor(launch) && shell->sidebar()->rowFor(launch)->isSelected(); }));
        // The conversation picked takes the keys in its composer.
        QTRY_VERIFY(QApplication::focusWidget()
                    && QApplication::focusWidget() == composerOf(shell->conversation()->scaffold(), launch));
    }

    // Below 760 px a conversation stands over the whole shell: Ctrl+K typed in its composer still
    // opens the quick switcher, the query goes there (not into the composer, nor sent with
    // Return), and the conversation picked takes the keys.
    void ctrlKOpensOverAPhoneConversation()
    {
        TwoChannels world;
        testing::WorkspaceServer &server = world.server;
        const QString &alice = world.alice, &general = world.general, &launch = world.launch;

        SignedInWindow signedIn(server, alice, QSize(700, 900));
        FixedHost &window = signedIn.window;
        HomeShell *shell = signedIn.shell;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->phone() && shell->state()->channelById(general); },
            10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(general)));
        QWidget *field = nullptr;
        QTRY_VERIFY((field = composerOf(shell->phoneRoute()->scaffold(), general)) && field->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), field);

        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        WorkspaceSearchView *view = nullptr;
        QTRY_VERIFY((view = window.findChild<WorkspaceSearchView *>()) && view->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view->field()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("laun"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(shell->state()->shell()->conversationId(), std::optional<QString>(launch));
        QTRY_VERIFY((field = composerOf(shell->phoneRoute()->scaffold(), launch)) && field->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCOMPARE(qobject_cast<QTextEdit *>(field)->toPlainText(), QString());
        QCOMPARE(server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages")), 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellQuickSwitch)
#include "tst_shell_quick_switch.moc"
