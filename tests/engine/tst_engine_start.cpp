// The engine with the built application library, as the runner starts it: the application's
// preparation runs as the engine is made, before any of the application's screens, and connects
// the keyring the first frame reads its appearance from.
#include "keyring/secret_service.h"
#include "ruvo_engine.h"
#include "support/mapped_libraries.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using ruvo::test::mapped;

namespace {

// The test program sits in tests/; the application library in the build's data folder.
std::string dataFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    const std::string path(buf, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../data";
}

// In a process of its own, which has no application object before the engine makes one: the
// engine alone, never run, so only the application's preparation can load the keyring client.
int childEngine()
{
    const std::string data = dataFolder();
    RuvoProject project{sizeof(RuvoProject), data.c_str(), 0, nullptr, nullptr, nullptr};
    RuvoEngineRef engine = RuvoEngineCreate(&project);
    if (!engine)
        return 2;
    const bool connecting = QTest::qWaitFor([] { return mapped("libsecret"); }, 20000);
    RuvoEngineDestroy(engine);
    std::printf("%s\n", connecting ? "keyring connecting" : "keyring untouched");
    return 0;
}

} // namespace

class TestEngineStart : public QObject {
    Q_OBJECT

private slots:
    void theApplicationConnectsItsKeyringAsTheEngineIsMade()
    {
        std::unique_ptr<ruvo::testing::DesktopKeyring> desktop;
        ruvo::testing::FakeSecretService &service = ruvo::testing::desktopKeyringIn(desktop);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVO_ENGINE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_engine_start")});
        // The keyring answers on this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("keyring connecting"));
        // Connected before the process ended, though no value was read; the key exchange of a
        // session for secrets waits for a secret to read, so reads that find nothing never wait on it.
        QVERIFY(service.searches >= 1);
        QCOMPARE(service.sessions, 0);
    }
};

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("RUVO_ENGINE_CHILD"))
        return childEngine();
    QCoreApplication app(argc, argv);
    TestEngineStart t;
    return QTest::qExec(&t, argc, argv);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_CUSTOM_MAIN(run)
#include "tst_engine_start.moc"
