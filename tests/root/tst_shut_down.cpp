// The end of a signed-in window as start-up composed it: its screens end before what start-up
// handed them, so none of them reaches into something already gone.
#include "ruvo_app.h"
#include "base/async.h"
#include "calls/call_records.h"
#include "calls/call_session.h"
#include "notify/ruvo_notify_native.h"
#include "platform/method_channel.h"
#include "session/tst_auth_support.h"
#include "shell/shell_calls.h"
#include "shell/ui/home_shell.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The window as start-up composes it on a profile of its own (no session saved by an earlier run),
// signed in as alice on the server; null when the shell never came.
QWidget *signedInView(testing::WorkspaceServer &server, const QString &password)
{
    auto *view = new QWidget;
    startApplication(view, nullptr, {.useKeyring = false, .ownDataFolder = false});
    view->show();
    if (!QTest::qWaitFor([&] { return view->findChild<QLineEdit *>(QStringLiteral("workspaceField")); }))
        return view;
    test::typeInto(view->findChild<QLineEdit *>(QStringLiteral("workspaceField")), server.localhostOrigin());
    view->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setText(QStringLiteral("alice"));
    view->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
    test::click(view->findChild<QPushButton *>(QStringLiteral("authPrimary")));
    QTest::qWaitFor([&] { return view->findChild<HomeShell *>(); }, 20'000);
    return view;
}

} // namespace

class TestShutDown : public QObject {
    Q_OBJECT
private slots:
    // The screens still hand their handlers back to the notification module as they end, and the
    // module takes its own off the channels after them.
    void theScreensEndBeforeWhatTheyUse()
    {
        QTemporaryDir data;
        qputenv("RUVO_DATA_DIR", QFile::encodeName(data.path()));
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        const QString password = QStringLiteral("a long password");
        server.workspace().addUser(test::person(QStringLiteral("alice"), password, QStringLiteral("Alice")));
        QWidget *view = signedInView(server, password);
        QVERIFY(view->findChild<HomeShell *>());

        QStringList ended;
        const auto record = [&ended](QObject *object, const QString &name) {
            QVERIFY(object);
            QObject::connect(object, &QObject::destroyed, [&ended, name] { ended << name; });
        };
        record(view->findChild<HomeShell *>(), QStringLiteral("shell"));
        record(view->findChild<NotifyNative *>(), QStringLiteral("notifications"));
        record(view->findChild<platform::MethodChannels *>(), QStringLiteral("channels"));
        delete view;
        QCOMPARE(ended,
                 QStringList({QStringLiteral("shell"), QStringLiteral("notifications"), QStringLiteral("channels")}));
    }

    // Quitting in a call: the workspace has the leave before the program ends, so the channel does
    // not show the person in a live call until the workspace drops them.
    void quittingInACallLeavesIt()
    {
        QTemporaryDir data;
        qputenv("RUVO_DATA_DIR", QFile::encodeName(data.path()));
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        const QString password = QStringLiteral("a long password");
        const QString alice =
            server.workspace().addUser(test::person(QStringLiteral("alice"), password, QStringLiteral("Alice")));
        const QString general = server.workspace().addChannel(QStringLiteral("general"), {alice}, false, alice);
        QWidget *view = signedInView(server, password);
        HomeShell *shell = view->findChild<HomeShell *>();
        QVERIFY(shell);
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->channelById(general), 10'000);
        detach(shell->state()->calls()->startCall(*shell->state()->channelById(general)));
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->activeCall() && shell->state()->activeCall()->connected(), 10'000);
        const QString callId = shell->state()->activeCall()->callId();
        const auto aliceIn = [&] {
            const json::Object call = server.workspace().get<testing::CallsDomain>().call(callId);
            return callStateOf(call, alice).value_or(QString());
        };
        QCOMPARE(aliceIn(), QStringLiteral("joined"));

        // As the tray's Quit or a stop request ends the program: its loop ends, then the window goes.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QVERIFY(aliceIn() != QStringLiteral("joined"));
        delete view;
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShutDown)
#include "tst_shut_down.moc"
