// Opening an address through the desktop's opener program, with stand-in openers: the answer is
// what the opener says (a program took it, none could, the opener itself is missing or still
// running with the program it chose), and the address reaches it as one argument, whatever it holds.
#include "platform/url_launcher.h"

#include "base/async.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::platform;
using namespace ruvo::test;

namespace {

// An executable stand-in opener: it writes each argument on a line of "<itself>.args", then runs
// `rest`.
QString standIn(const QTemporaryDir &dir, const QString &name, const QByteArray &rest)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" + rest);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList argumentsOf(const QString &opener)
{
    QFile file(opener + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(not run)")};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QCoro::Task<> openInto(OpenerUrlLauncher &launcher, QUrl url, std::shared_ptr<std::optional<bool>> answer)
{
    QCoro::Task<bool> opening = launcher.openExternal(std::move(url));
    *answer = co_await std::move(opening);
}

} // namespace

class TestUrlLauncher : public QObject {
    Q_OBJECT
private slots:
    // The opener's status is the answer; no wait on the clock decides it.
    void answersWhatTheOpenerSays_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a program took it") << QByteArray("exit 0\n") << true;
        QTest::newRow("no program for it")
            << QByteArray("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n") << false;
        QTest::newRow("the opener failed") << QByteArray("exit 4\n") << false;
        QTest::newRow("the opener was killed") << QByteArray("kill -9 $$\n") << false;
    }
    void answersWhatTheOpenerSays()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString opener = standIn(dir, QStringLiteral("opener"), rest);
        FakeTime time;
        OpenerUrlLauncher launcher(opener, time);
        const QString file = dir.filePath(QStringLiteral("Report.pdf"));
        QCOMPARE(runSync(launcher.openExternal(QUrl::fromLocalFile(file))), taken);
        QCOMPARE(argumentsOf(opener), QStringList{file});
    }

    void aMissingOpenerTakesNothing()
    {
        QTemporaryDir dir;
        FakeTime time;
        OpenerUrlLauncher launcher(dir.filePath(QStringLiteral("no-such-opener")), time);
        QCOMPARE(runSync(launcher.openExternal(QUrl(QStringLiteral("https://example.com/")))), false);
        // Nor a relative address, which goes nowhere.
        OpenerUrlLauncher present(standIn(dir, QStringLiteral("opener"), "exit 0\n"), time);
        QCOMPARE(runSync(present.openExternal(QUrl(QStringLiteral("-n")))), false);
        QCOMPARE(argumentsOf(dir.filePath(QStringLiteral("opener"))), QStringList{QStringLiteral("(not run)")});
    }

    // An opener that waits for the program it started (it runs in the foreground) took the file
    // once the grace has passed; it is left running, and goes when it ends.
    void anOpenerStillRunningTookIt()
    {
        QTemporaryDir dir;
        const QString opener =
            // It also ends once its folder is gone, so a failed run leaves nothing running.
            standIn(dir, QStringLiteral("opener"),
                    "while [ ! -e \"$0.done\" ] && [ -e \"$0\" ]; do sleep 0.05; done\ntouch \"$0.ended\"\nexit 0\n");
        FakeTime time;
        OpenerUrlLauncher launcher(opener, time, Millis(2000));
        auto answer = std::make_shared<std::optional<bool>>();
        detach(openInto(launcher, QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.pdf"))), answer));
        QTRY_VERIFY(QFile::exists(opener + QStringLiteral(".args")));
        time.advance(Millis(1999));
        QVERIFY(!answer->has_value());
        time.advance(Millis(1));
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, true);
        QFile done(opener + QStringLiteral(".done"));
        QVERIFY(done.open(QIODevice::WriteOnly));
        done.close();
        QTRY_VERIFY(QFile::exists(opener + QStringLiteral(".ended")));
    }

    // The address is one argument as it is: blanks, quotes and shell words are never run.
    void theAddressIsOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and quotes") << QStringLiteral("it's \"the\" plan.pdf");
        QTest::newRow("shell words") << QStringLiteral("$(touch pwned); `touch pwned` | x && y.pdf");
        QTest::newRow("leading dash") << QStringLiteral("-e touch pwned.pdf");
    }
    void theAddressIsOneArgument()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString opener = standIn(dir, QStringLiteral("opener"), "exit 0\n");
        FakeTime time;
        OpenerUrlLauncher launcher(opener, time);
        const QString file = dir.filePath(name);
        QVERIFY(runSync(launcher.openExternal(QUrl::fromLocalFile(file))));
        QCOMPARE(argumentsOf(opener), QStringList{file});
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        // A web address goes as its encoded text.
        QVERIFY(runSync(launcher.openExternal(QUrl(QStringLiteral("https://example.com/a b?q=$(id)")))));
        QCOMPARE(argumentsOf(opener), QStringList{QStringLiteral("https://example.com/a%20b?q=$(id)")});
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"
