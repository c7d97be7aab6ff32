// Signals that ask the program to stop end it through the event loop, as closing the window does:
// in process, and through the runner itself.
#include "stop_requests.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::runner;

using Handler = void (*)(int);
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

Handler handlerOf(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

QList<Handler> handlers()
{
    QList<Handler> all;
    for (const int number : kSignals)
        all << handlerOf(number);
    return all;
}

// Whether a process has a handler for the signal, from the kernel's view of it.
bool catchesIn(qint64 pid, int number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1;
    return false;
}

class TestStopRequests : public QObject {
    Q_OBJECT
private slots:
    void aRequestStopsOnceOnTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("terminate") << int(SIGTERM);
        QTest::newRow("interrupt") << int(SIGINT);
        QTest::newRow("hang up") << int(SIGHUP);
    }

    void aRequestStopsOnceOnTheEventLoop()
    {
        QFETCH(int, number);
        // What the test program itself does with them, to be put back.
        const QList<Handler> before = handlers();
        int stops = 0;
        {
            StopRequests requests([&] { ++stops; });
            const QList<Handler> during = handlers();
            for (int i = 0; i < during.size(); ++i)
                QVERIFY(during[i] != before[i] && during[i] != SIG_DFL && during[i] != SIG_IGN);
            ::raise(number);
            // Not inside the handler: on the event loop's next turn.
            QCOMPARE(stops, 0);
            QTRY_COMPARE(stops, 1);
            // A second request goes the way it went before.
            QCOMPARE(handlers(), before);
        }
        QCOMPARE(stops, 1);
        QCOMPARE(handlers(), before);
    }

    // A signal the program was started to ignore (under nohup) stays ignored, and is left so.
    void anIgnoredSignalStaysIgnored()
    {
        const Handler hangUp = ::signal(SIGHUP, SIG_IGN);
        {
            StopRequests requests([] {});
            QVERIFY(handlerOf(SIGTERM) != SIG_IGN && handlerOf(SIGTERM) != SIG_DFL);
            QVERIFY(handlerOf(SIGHUP) == SIG_IGN);
        }
        QVERIFY(handlerOf(SIGHUP) == SIG_IGN);
        ::signal(SIGHUP, hangUp);
    }

    // The program as it is shipped: terminated, it ends normally with 0, not killed by the signal.
    void theRunnerEndsNormallyWhenTerminated()
    {
        QTemporaryDir data;
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RUVO_DATA_DIR"), data.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../ruvo"), {});
        QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(catchesIn(runner.processId(), SIGTERM), 30'000);
        ::kill(pid_t(runner.processId()), SIGTERM);
        QVERIFY(runner.waitForFinished(30'000));
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestStopRequests)
#include "tst_stop_requests.moc"
