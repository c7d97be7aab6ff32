// Opening an address through the desktop's opener program, with stand-in openers: the answer is
// what the opener says when it ends (a program took it, none could, the opener itself is missing),
// however long it takes to say it, and the address reaches it as one argument, whatever it holds.
// The desktop's own opener (gio) against desktop entries and a default set up in private folders.
#include "platform/url_launcher.h"

#include "base/async.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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

bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text) == text.size();
}

// What the desktop knows (file types, programs, the default program of a type) from folders of
// the test's own, for the openers it starts; the environment is put back afterwards.
class PrivateDesktop {
public:
    explicit PrivateDesktop(const QTemporaryDir &dir)
    {
        for (const char *name :
             {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME"}) {
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, dir.filePath(QString::fromLatin1(name).toLower()).toLocal8Bit());
        }
    }
    ~PrivateDesktop()
    {
        for (const Saved &s : std::as_const(m_saved)) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    static QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }
    static QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }

private:
    struct Saved {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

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
        OpenerUrlLauncher launcher(opener);
        const QString file = dir.filePath(QStringLiteral("Report.pdf"));
        QCOMPARE(runSync(launcher.openExternal(QUrl::fromLocalFile(file))), taken);
        QCOMPARE(argumentsOf(opener), QStringList{file});
    }

    void aMissingOpenerTakesNothing()
    {
        QTemporaryDir dir;
        OpenerUrlLauncher launcher(dir.filePath(QStringLiteral("no-such-opener")));
        QCOMPARE(runSync(launcher.openExternal(QUrl(QStringLiteral("https://example.com/")))), false);
        // Nor a relative address, which goes nowhere.
        OpenerUrlLauncher present(standIn(dir, QStringLiteral("opener"), "exit 0\n"));
        QCOMPARE(runSync(present.openExternal(QUrl(QStringLiteral("-n")))), false);
        QCOMPARE(argumentsOf(dir.filePath(QStringLiteral("opener"))), QStringList{QStringLiteral("(not run)")});
    }

    // An opener slow to say no said no: its answer is its status whenever it ends, never a guess
    // from how long it ran.
    void aSlowRefusalIsARefusal()
    {
        QTemporaryDir dir;
        const QString opener =
            // It also ends once its folder is gone, so a failed run leaves nothing running.
            standIn(dir, QStringLiteral("opener"),
                    "while [ ! -e \"$0.done\" ] && [ -e \"$0\" ]; do sleep 0.05; done\nexit 3\n");
        OpenerUrlLauncher launcher(opener);
        auto answer = std::make_shared<std::optional<bool>>();
        detach(openInto(launcher, QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.pdf"))), answer));
        QTRY_VERIFY(QFile::exists(opener + QStringLiteral(".args")));
        quietPeriod();
        QVERIFY(!answer->has_value());
        QFile done(opener + QStringLiteral(".done"));
        QVERIFY(done.open(QIODevice::WriteOnly));
        done.close();
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, false);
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
        // After the opener's own words, which end its options.
        const QStringList leading{QStringLiteral("open"), QStringLiteral("--")};
        OpenerUrlLauncher launcher(opener, leading);
        const QString file = dir.filePath(name);
        QVERIFY(runSync(launcher.openExternal(QUrl::fromLocalFile(file))));
        QCOMPARE(argumentsOf(opener), leading + QStringList{file});
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        // A web address goes as its encoded text.
        QVERIFY(runSync(launcher.openExternal(QUrl(QStringLiteral("https://example.com/a b?q=$(id)")))));
        QCOMPARE(argumentsOf(opener), leading + QStringList{QStringLiteral("https://example.com/a%20b?q=$(id)")});
    }

    // The desktop's opener asks which program takes the file's type, starts it and ends without
    // waiting for it; a type no program takes, or whose program is not installed, is a refusal.
    void theDesktopsOpenerDecidesByType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a program takes the type") << QStringLiteral("Report.pdf") << true;
        QTest::newRow("no program for the type") << QStringLiteral("archive.zip") << false;
        QTest::newRow("its program is not installed") << QStringLiteral("notes.txt") << false;
    }
    void theDesktopsOpenerDecidesByType()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            QSKIP("gio is not installed (Debian: libglib2.0-bin; scripts/setup installs it)");
        QTemporaryDir dir;
        const PrivateDesktop desktop(dir);
        // The viewer runs until told to end (or its folder is gone).
        const QString viewer =
            standIn(dir, QStringLiteral("viewer"),
                    "while [ ! -e \"$0.done\" ] && [ -e \"$0\" ]; do sleep 0.05; done\ntouch \"$0.ended\"\n");
        const QString data = PrivateDesktop::dataHome();
        QVERIFY(writeFile(data + QStringLiteral("/mime/globs2"),
                          "50:application/pdf:*.pdf\n50:application/zip:*.zip\n50:text/plain:*.txt\n"));
        QVERIFY(writeFile(data + QStringLiteral("/applications/ruvo-test-viewer.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer.toUtf8()
                              + " %f\nMimeType=application/pdf;\n"));
        QVERIFY(writeFile(data + QStringLiteral("/applications/ruvo-test-gone.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Gone\nExec="
                              + dir.filePath(QStringLiteral("not-installed")).toUtf8()
                              + " %f\nMimeType=text/plain;\n"));
        QVERIFY(writeFile(PrivateDesktop::configHome() + QStringLiteral("/mimeapps.list"),
                          "[Default Applications]\napplication/pdf=ruvo-test-viewer.desktop\n"
                          "text/plain=ruvo-test-gone.desktop\n"));
        const QString file = dir.filePath(name);
        QVERIFY(writeFile(file, "body\n"));

        OpenerUrlLauncher launcher = OpenerUrlLauncher::desktop();
        auto answer = std::make_shared<std::optional<bool>>();
        detach(openInto(launcher, QUrl::fromLocalFile(file), answer));
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 30'000);
        QCOMPARE(**answer, taken);
        if (!taken) {
            QCOMPARE(argumentsOf(viewer), QStringList{QStringLiteral("(not run)")});
            return;
        }
        // Taken while the viewer still runs, and handed to it once.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(viewer + QStringLiteral(".args")), 30'000);
        QVERIFY(!QFile::exists(viewer + QStringLiteral(".ended")));
        QCOMPARE(argumentsOf(viewer), QStringList{file});
        QVERIFY(writeFile(viewer + QStringLiteral(".done"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(viewer + QStringLiteral(".ended")), 30'000);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"
