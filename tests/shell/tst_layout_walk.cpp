// Every page the shell pushes, gone back from, then the window walked through every layout
// width: the shell keeps one screen for each width and nothing it drew before outlives its page.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "kit/ui/navigator.h"
#include "lists/ui/workspace_sidebar.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/classic_screen.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_shell.h"
#include "support/run_sync.h"
#include "workspace/demo_seed.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

const QList<int> kWidths{1440, 1100, 900, 700, 1440};

// Resizes the window and waits until the shell shows the layout of that width.
bool walkWidths(SignedInWindow &w)
{
    for (const int width : kWidths) {
        w.window.resize(width, 800);
        const bool phone = width < 760 && w.shell->state()->isClearDesk();
        if (!QTest::qWaitFor([&] { return (w.shell->phone() != nullptr) == phone; }, 10000))
            return false;
        oneTurn();
    }
    return true;
}

// Opens the named page the way the shell's menus and rows do.
void openPage(HomeShell *shell, const QString &page)
{
    if (page == QLatin1String("admin"))
        shell->openWorkspaceAdmin();
    else if (page == QLatin1String("invites"))
        shell->openInvites();
    else if (page == QLatin1String("guide"))
        shell->openGuide();
    else if (page == QLatin1String("account"))
        shell->openAccount();
    else if (page == QLatin1String("activity"))
        shell->openActivity();
    else if (page == QLatin1String("saved"))
        shell->navigation()->openSaved();
    else if (page == QLatin1String("people"))
        shell->navigation()->openPeople();
}

} // namespace

class TestLayoutWalk : public QObject {
    Q_OBJECT
private slots:
    void pushedPagesGoBackThenEveryWidth_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::addColumn<QString>("page");
        QTest::newRow("workspace settings") << false << QStringLiteral("admin");
        QTest::newRow("invite people") << false << QStringLiteral("invites");
        QTest::newRow("guide") << false << QStringLiteral("guide");
        QTest::newRow("classic account") << true << QStringLiteral("account");
        QTest::newRow("classic activity") << true << QStringLiteral("activity");
        QTest::newRow("classic saved") << true << QStringLiteral("saved");
        QTest::newRow("classic people") << true << QStringLiteral("people");
        QTest::newRow("classic guide") << true << QStringLiteral("guide");
    }

    void pushedPagesGoBackThenEveryWidth()
    {
        QFETCH(bool, classic);
        QFETCH(QString, page);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not contained in stack")));
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        testing::seedDemo(ws);
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        AppearanceController appearance{RuvoAppearance::light, classic ? RuvoLayout::classic : RuvoLayout::clearDesk,
                                        Brightness::light,
                                        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; }};

        SignedInWindow w(server, alice, QSize(1440, 800), &appearance);
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && !shell->state()->channels().isEmpty(); },
                                10000));
        const auto general = [&] {
            for (const Channel &c : shell->state()->channels())
                if (c.name() == QLatin1String("general"))
                    return c;
            return Channel();
        }();
        QVERIFY(!general.id().isEmpty());

        if (classic) {
            detach(shell->navigation()->openConversation(general));
            QVERIFY(QTest::qWaitFor([&] { return shell->classic() && shell->classic()->conversation()->scaffold(); },
                                    10000));
        } else {
            // People, Calendar, then #general, as a person would go.
            shell->navigation()->openPeople();
            oneTurn();
            shell->navigation()->openCalendar();
            oneTurn();
            QTest::mouseClick(shell->sidebar()->rowFor(general.id()), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return shell->conversation()->scaffold() != nullptr; }, 10000));
        }

        const int depth = w.nav->depth();
        openPage(shell, page);
        QVERIFY(QTest::qWaitFor([&] { return w.nav->depth() == depth + 1; }));
        auto *back = w.nav->top()->findChild<QWidget *>(QStringLiteral("pageBack"));
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return w.nav->depth() == depth; }));

        if (!classic) {
            // In the mid layout the back control names the list it leads to: the conversation
            // was opened from the sidebar, so the tray behind it is the Inbox.
            w.window.resize(900, 800);
            QTRY_VERIFY(shell->conversation()->scaffold() && shell->conversation()->scaffold()->isVisible());
            QAbstractButton *toList = nullptr;
            QTRY_VERIFY((toList = shell->conversation()->scaffold()->findChild<QAbstractButton *>(
                             QStringLiteral("header-back"))));
            QTRY_COMPARE(toList->text(), QStringLiteral("Inbox"));
            w.window.resize(1440, 800);
        }

        QVERIFY(walkWidths(w));
        // Back at the widest: the same conversation.
        QCOMPARE(shell->state()->shell()->conversationId(), std::optional<QString>(general.id()));
        if (!classic)
            QTRY_VERIFY(shell->conversation()->scaffold() != nullptr);

        // The page pushed at every width, and the window walked while it covers the shell.
        for (const int width : kWidths) {
            w.window.resize(width, 800);
            oneTurn();
            const int under = w.nav->depth();
            openPage(shell, page);
            QVERIFY(QTest::qWaitFor([&] { return w.nav->depth() > under; }));
            QVERIFY(walkWidths(w));
            w.nav->popUntil(w.nav->routes().first());
            QVERIFY(QTest::qWaitFor([&] { return w.nav->depth() == 1; }));
        }
        QVERIFY(walkWidths(w));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLayoutWalk)
#include "tst_layout_walk.moc"
