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

bool caught(int number)
{
    struct sigaction current = {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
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
        int stops = 0;
        {
            StopRequests requests([&] { ++stops; });
            for (const int each : {SIGTERM, SIGINT, SIGHUP})
                QVERIFY(caught(each));
            ::raise(number);
            // Not inside the handler: on the event loop's next turn.
            QCOMPARE(stops, 0);
            QTRY_COMPARE(stops, 1);
            // A second request would end the process the default way.
            for (const int each : {SIGTERM, SIGINT, SIGHUP})
                QVERIFY(!caught(each));
        }
        QCOMPARE(stops, 1);
        for (const int each : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(!caught(each));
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
