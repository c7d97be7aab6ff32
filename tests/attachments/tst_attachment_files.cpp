// Opening attachments on disk: the open table, safe names for hostile input, the private open
// folder with reuse only of copies we wrote, and refusal of planted links.

#include "attachments/attachment_open.h"
#include "attachments/attachment_save.h"
#include "base/file_names.h"
#include "platform/url_launcher.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

class FakeLauncher : public platform::UrlLauncher {
public:
    bool answer = true;
    QList<QUrl> opened;
    QCoro::Task<bool> openExternal(QUrl url) override
    {
        opened << url;
        co_return answer;
    }
};

Attachment file(const QString &id, const QString &name, const QString &type, qint64 size, bool image = false)
{
    return Attachment({.id = id, .name = name, .contentType = type, .size = size, .isImage = image});
}

QCoro::Task<QByteArray> give(QByteArray bytes) { co_return bytes; }

struct Opener {
    QTemporaryDir dir;
    FakeLauncher launcher;
    int loads = 0;
    QByteArray content = QByteArray("%PDF-1.7 report");

    OpenPlace place(const QString &user = QStringLiteral("u1"))
    {
        return OpenPlace{dir.path(), QStringLiteral("http://127.0.0.1:9"), user, &launcher};
    }
    AttachmentLoader loader()
    {
        return [this] {
            ++loads;
            return give(content);
        };
    }
    bool open(const Attachment &a, const QString &user = QStringLiteral("u1"))
    {
        return runSync(openAttachment(a, loader(), place(user)));
    }
};

} // namespace

class TestAttachmentFiles : public QObject {
    Q_OBJECT
private slots:
    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent path") << "../x"
                                     << ".._x";
        QTest::newRow("slashes") << "a/b\\c.txt"
                                 << "a_b_c.txt";
        QTest::newRow("reserved characters") << "a<b>c:d\"e|f?g*h"
                                             << "a_b_c_d_e_f_g_h";
        QTest::newRow("control characters") << QStringLiteral("x\u0001y\u007Fz\nw") << "x_y_z_w";
        QTest::newRow("device name with extension") << "con.txt"
                                                    << "_con.txt";
        QTest::newRow("device name any case") << "LPT9"
                                              << "_LPT9";
        QTest::newRow("device name, two extensions") << "Com1.tar.gz"
                                                     << "_Com1.tar.gz";
        QTest::newRow("not a device name") << "com0.txt"
                                           << "com0.txt";
        QTest::newRow("device name, blank before the extension") << "COM1 .txt"
                                                                 << "_COM1 .txt";
        QTest::newRow("superscript port") << QStringLiteral("COM\u00B9.txt") << QStringLiteral("_COM\u00B9.txt");
        QTest::newRow("superscript printer port") << QStringLiteral("LPT\u00B3") << QStringLiteral("_LPT\u00B3");
        QTest::newRow("superscript four is no port")
            << QStringLiteral("COM\u2074.txt") << QStringLiteral("COM\u2074.txt");
        QTest::newRow("console input") << "CONIN$"
                                       << "_CONIN$";
        QTest::newRow("console output with extension") << "conout$.txt"
                                                       << "_conout$.txt";
        QTest::newRow("console input as a prefix only") << "CONIN$2.txt"
                                                        << "CONIN$2.txt";
        QTest::newRow("device name as a prefix only") << "console.txt"
                                                      << "console.txt";
        QTest::newRow("trailing dots and blanks") << "  report. . .  "
                                                  << "report";
        QTest::newRow("empty") << ""
                               << "file";
        QTest::newRow("dot") << "."
                             << "file";
        QTest::newRow("dot dot") << ".."
                                 << "file";
        QTest::newRow("dots only after trimming") << " ... "
                                                  << "file";
        QTest::newRow("long keeps extension")
            << QString(200, QLatin1Char('a')) + ".pdf" << QString(176, QLatin1Char('a')) + ".pdf";
        QTest::newRow("long drops a long extension")
            << QString(200, QLatin1Char('a')) + ".abcdefghijklm" << QString(180, QLatin1Char('a'));
        QTest::newRow("long hidden name")
            << "." + QString(200, QLatin1Char('b')) << "." + QString(179, QLatin1Char('b'));
        // What a cut leaves ends as any name does: no trailing blank or dot, no device name.
        const QString a179(179, QLatin1Char('a'));
        QTest::newRow("cut at a blank") << a179 + " " + QString(30, QLatin1Char('b')) << a179;
        QTest::newRow("cut at a dot") << a179 + "." + QString(30, QLatin1Char('b')) << a179;
        QTest::newRow("cut at blanks and dots")
            << QString(175, QLatin1Char('a')) + " . . " + QString(30, QLatin1Char('b'))
            << QString(175, QLatin1Char('a'));
        QTest::newRow("cut to a device name before the extension") << "con" + QString(176, QLatin1Char(' ')) + "a.txt"
                                                                   << "_con" + QString(172, QLatin1Char(' ')) + ".txt";
        QTest::newRow("cut to a device name") << "AUX" + QString(200, QLatin1Char(' ')) + "x"
                                              << "_AUX";
        QTest::newRow("cut to nothing") << "." + QString(199, QLatin1Char(' ')) + "x"
                                        << "file";
        QTest::newRow("uncut device name at the cap") << "nul" + QString(173, QLatin1Char(' ')) + ".txt"
                                                      << "_nul" + QString(172, QLatin1Char(' ')) + ".txt";
        // Characters that hide or reorder the rest go as control characters do.
        QTest::newRow("direction override") << QStringLiteral("invoice\u202Efdp.exe") << "invoice_fdp.exe";
        QTest::newRow("isolates and marks") << QStringLiteral("a\u2066b\u2069c\u200Fd\u061Ce") << "a_b_c_d_e";
        QTest::newRow("zero-width") << QStringLiteral("a\u200Bb\u200Dc\u2060d\uFEFF.txt") << "a_b_c_d_.txt";
        // Cut by UTF-8 bytes too: a file system takes 255 per name.
        const QString han = QStringLiteral("\u6587");
        QTest::newRow("180 CJK characters") << han.repeated(180) << han.repeated(85);
        QTest::newRow("CJK keeps its extension") << han.repeated(200) + ".pdf" << han.repeated(83) + ".pdf";
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("90 emoji") << face.repeated(90) << face.repeated(63);
        QTest::newRow("cut by bytes at a blank") << han.repeated(84) + " " + han.repeated(90) << han.repeated(84);
    }
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(fileSystemSafeName(name, QStringLiteral("file")), expected);
    }

    void longNameNeverSplitsACharacter()
    {
        const QString face = QStringLiteral("\U0001F600");
        const QString name = QString(179, QLatin1Char('a')) + face + face;
        const QString safe = fileSystemSafeName(name, QStringLiteral("file"));
        QVERIFY(safe.size() <= kSafeFileNameMax);
        QVERIFY(!safe.back().isHighSurrogate());
    }

    void saveNameIsSafe()
    {
        QCOMPARE(attachmentSaveName(file("a", "../../.bashrc", "text/plain", 3)), QStringLiteral(".._.._.bashrc"));
        QCOMPARE(attachmentSaveName(file("a", "nul", "text/plain", 3)), QStringLiteral("_nul"));
        // A long name the cut turns into a device name.
        QCOMPARE(attachmentSaveName(file("a", "con" + QString(176, QLatin1Char(' ')) + "a.txt", "text/plain", 3)),
                 "_con" + QString(172, QLatin1Char(' ')) + ".txt");
    }

    void openKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("pdf by content type") << "Report"
                                             << "application/pdf"
                                             << "pdf";
        QTest::newRow("capital extension") << "Plan.DOCX"
                                           << "application/octet-stream"
                                           << "docx";
        QTest::newRow("zip is not opened") << "archive.zip"
                                           << "application/zip"
                                           << "";
        QTest::newRow("no extension, unknown type") << "notes"
                                                    << "application/x-thing"
                                                    << "";
        QTest::newRow("video") << "clip.webm"
                               << "video/webm"
                               << "webm";
    }
    void openKinds()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, extension);
        const auto kind = attachmentOpenKind(file("a", name, type, 1));
        QCOMPARE(kind ? kind->extension : QString(), extension);
        QCOMPARE(attachmentOpenTable().size(), 21);
    }

    void opensOnceAndReusesOnlyWhatItWrote()
    {
        Opener o;
        const Attachment report = file("att-1", "Report", "application/pdf", o.content.size());
        QVERIFY(o.open(report));
        QCOMPARE(o.loads, 1);
        QCOMPARE(o.launcher.opened.size(), 1);
        const QString path = o.launcher.opened[0].toLocalFile();
        QVERIFY(path.startsWith(o.dir.path() + "/ruvo-open/"));
        QVERIFY(path.endsWith("/att-1/Report.pdf"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), o.content);
        written.close();
        QVERIFY(!QFile::exists(path + ".part"));

        // A complete copy is opened again without a download.
        QVERIFY(o.open(report));
        QCOMPARE(o.loads, 1);
        QCOMPARE(o.launcher.opened.last().toLocalFile(), path);

        // A copy of the same size but other content is not trusted: downloaded and written again.
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(QByteArray(o.content.size(), 'X'));
        written.close();
        QVERIFY(o.open(report));
        QCOMPARE(o.loads, 2);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), o.content);
        written.close();

        // A copy of another size is replaced.
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("short");
        written.close();
        QVERIFY(o.open(report));
        QCOMPARE(o.loads, 3);

        // Another account never opens this account's copy.
        QVERIFY(o.open(report, QStringLiteral("u2")));
        QCOMPARE(o.loads, 4);
        QVERIFY(o.launcher.opened.last().toLocalFile() != path);
    }

    // A name of 180 CJK characters opens on a real file system (its ".part" copy fits as well).
    void longCjkNameOpens()
    {
        Opener o;
        const QString name = QStringLiteral("\u6587").repeated(180);
        QVERIFY(o.open(file("att-2", name, "application/pdf", o.content.size())));
        const QString path = o.launcher.opened.value(0).toLocalFile();
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(QFileInfo(path).fileName().toUtf8().size() + 5 <= kFileNameMaxBytes);
        QVERIFY(path.endsWith(QLatin1String(".pdf")));
    }

    void hostileIdsStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folder");
        QTest::newRow("parent path") << "../../x"
                                     << ".._.._x";
        QTest::newRow("empty") << ""
                               << "file";
        QTest::newRow("dots") << ".."
                              << "file";
        QTest::newRow("reserved characters") << "a:b*c"
                                             << "a_b_c";
    }
    void hostileIdsStayInTheirFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, folder);
        Opener o;
        QVERIFY(o.open(file(id, "notes.txt", "text/plain", o.content.size())));
        const QString path = o.launcher.opened[0].toLocalFile();
        QVERIFY(path.startsWith(o.dir.path() + "/ruvo-open/"));
        QVERIFY2(path.endsWith("/" + folder + "/notes.txt"), qPrintable(path));
    }

    void notInTheTableOrRefusedByTheSystem()
    {
        Opener o;
        QVERIFY(!o.open(file("z", "archive.zip", "application/zip", 4)));
        QCOMPARE(o.loads, 0);
        QVERIFY(o.launcher.opened.isEmpty());

        o.launcher.answer = false;
        QVERIFY(!o.open(file("p", "Report.pdf", "application/pdf", o.content.size())));
        QCOMPARE(o.loads, 1);
    }

    void loaderFailurePassesOut()
    {
        Opener o;
        AttachmentLoader failing = []() -> QCoro::Task<QByteArray> {
            throw std::runtime_error("offline");
            co_return QByteArray();
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runSync(openAttachment(file("p", "a.pdf", "application/pdf", 3), failing, o.place())));
        QVERIFY(o.launcher.opened.isEmpty());
    }

    void plantedLinksAreRefused()
    {
        Opener o;
        QTemporaryDir elsewhere;
        // The open folder itself is a link to somewhere else.
        QVERIFY(QFile::link(elsewhere.path(), o.dir.path() + "/ruvo-open"));
        QVERIFY_THROWS_EXCEPTION(OpenFileError, o.open(file("p", "a.pdf", "application/pdf", o.content.size())));
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(o.launcher.opened.isEmpty());
    }

    void plantedFileLinkIsReplacedNotFollowed()
    {
        Opener o;
        const Attachment a = file("p", "a.pdf", "application/pdf", o.content.size());
        QVERIFY(o.open(a));
        const QString path = o.launcher.opened[0].toLocalFile();
        QTemporaryDir elsewhere;
        const QString target = elsewhere.path() + "/victim";
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write(o.content); // same size and content: only a link check tells them apart
        victim.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
        QVERIFY(QFile::link(target, path + ".part"));
        const QByteArray before = o.content;
        o.content = QByteArray("%PDF-1.7 REPORT");
        QVERIFY(o.open(a));
        QCOMPARE(o.loads, 2);
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), before);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestAttachmentFiles)
#include "tst_attachment_files.moc"
