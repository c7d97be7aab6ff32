// Pasting into the composer: what the clipboard's text, copied files and picture become, and the
// field's paste keys attaching files to the draft on the test workspace or pasting the text.

#include "compose/attachment_drafts.h"
#include "compose/composer_text.h"
#include "compose/pasted_files.h"
#include "compose/ui/workspace_composer.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "server/tst_api_support.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <climits>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A bitmap of `size` bytes whose info header (of `info` bytes) says what it likes; the pixels
// start right after the header.
QByteArray forgedBitmap(int size, quint32 info, qint32 width, qint32 height, quint16 bits, quint32 compression)
{
    QByteArray b(size, '\0');
    const auto put32 = [&b](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, quint32(size));
    put32(10, std::min<quint32>(14 + info, quint32(size)));
    put32(14, info);
    put32(18, quint32(width));
    put32(22, quint32(height));
    b[26] = 1;
    b[28] = char(bits);
    put32(30, compression);
    return b;
}

QByteArray encoded(const char *format)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A folder with two files, a subfolder and a link to a file.
struct Copied {
    QTemporaryDir dir;
    QString a, b, folder, link;
    Copied()
    {
        a = dir.path() + QStringLiteral("/a.txt");
        b = dir.path() + QStringLiteral("/b notes.txt");
        folder = dir.path() + QStringLiteral("/folder");
        link = dir.path() + QStringLiteral("/link.txt");
        for (const QString &p : {a, b}) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write("content of " + p.toUtf8());
        }
        QDir().mkpath(folder);
        QFile::link(a, link);
    }
    QString path(const QString &key) const
    {
        return key == "a"        ? a
               : key == "b"      ? b
               : key == "folder" ? folder
               : key == "link"   ? link
                                 : dir.path() + "/missing";
    }
};

QStringList namesOf(const AttachableFiles &files)
{
    QStringList out;
    for (const AttachableFilePtr &f : files)
        out << f->name();
    return out;
}

const QDateTime kNow(QDate(2025, 3, 7), QTime(9, 5, 2));

void putOnClipboard(QMimeData *data) { QGuiApplication::clipboard()->setMimeData(data); }

} // namespace

class TestComposerPaste : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installRuvoStyle(); }

    void whatThePasteAttaches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("copied"); // keys of Copied, as file URIs
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QStringList>("expected"); // attached names; "refused" for the folder sentence
        QTest::newRow("plain text") << "hello" << QStringList{} << false << QStringList{};
        QTest::newRow("two copied files")
            << "" << QStringList{"a", "b"} << false << QStringList{"a.txt", "b notes.txt"};
        // File managers here put the file's address beside the list: still a file.
        QTest::newRow("file manager text") << "file-uri-of-a" << QStringList{"a"} << false << QStringList{"a.txt"};
        QTest::newRow("a web link wins over files")
            << "https://example.com/x" << QStringList{"a"} << false << QStringList{};
        QTest::newRow("a mail link") << " mailto:ann@example.com " << QStringList{"a"} << false << QStringList{};
        QTest::newRow("a folder refuses everything")
            << "" << QStringList{"a", "folder"} << false << QStringList{"refused"};
        QTest::newRow("a link among the files") << "" << QStringList{"a", "link"} << false << QStringList{};
        QTest::newRow("a missing file") << "" << QStringList{"missing", "a"} << false << QStringList{};
        QTest::newRow("a picture alone") << "" << QStringList{} << true
                                         << QStringList{"Pasted image 2025-03-07 09.05.02.png"};
        QTest::newRow("a picture with text pastes the text") << "caption" << QStringList{} << true << QStringList{};
        QTest::newRow("files beat a picture") << "" << QStringList{"b"} << true << QStringList{"b notes.txt"};
    }
    void whatThePasteAttaches()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, copied);
        QFETCH(bool, picture);
        QFETCH(QStringList, expected);
        Copied c;
        platform::ClipboardSnapshot clip;
        if (text == "file-uri-of-a")
            text = QUrl::fromLocalFile(c.a).toString();
        if (!text.isEmpty())
            clip.text = text;
        for (const QString &key : copied)
            clip.urls << QUrl::fromLocalFile(c.path(key));
        if (picture)
            clip.imageBytes = encoded("PNG");
        if (expected == QStringList{"refused"}) {
            try {
                readClipboardFiles(clip, kNow);
                QFAIL("a folder was attached");
            } catch (const ClipboardFileException &e) {
                QCOMPARE(e.message(), kPasteFolderRefused);
            }
            return;
        }
        const AttachableFiles files = readClipboardFiles(clip, kNow);
        QCOMPARE(namesOf(files), expected);
        if (picture && files.size() == 1 && expected.first().startsWith("Pasted"))
            QCOMPARE(runSync(files.first()->readAsBytes()), encoded("PNG")); // not encoded again
    }

    void picturesAreNormalised()
    {
        const auto [png, ext] = normalizePastedImage(encoded("BMP"));
        QCOMPARE(ext, QStringLiteral("png"));
        QVERIFY(png.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(png).size(), QSize(3, 2));
        const QByteArray broken("BM this is no bitmap");
        QCOMPARE(normalizePastedImage(broken), std::make_pair(broken, QStringLiteral("bmp")));
        QCOMPARE(normalizePastedImage("BM"), std::make_pair(QByteArray("BM"), QStringLiteral("png")));

        // A 92-byte bitmap that claims 4096 x 4096 pixels is taken as it came, never decoded.
        const QByteArray huge = forgedBitmap(92, 40, 4096, 4096, 24, 0);
        QCOMPARE(normalizePastedImage(huge), std::make_pair(huge, QStringLiteral("bmp")));
        QCOMPARE(pastedImageName(kNow, QStringLiteral("bmp")), QStringLiteral("Pasted image 2025-03-07 09.05.02.bmp"));
        QCOMPARE(pastedImageName(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)), QStringLiteral("png")),
                 QStringLiteral("Pasted image 2025-12-31 23.59.59.png"));
    }

    // Whether a bitmap's header is believed before decoding: only what the bytes can hold passes.
    void bitmapCheck_data()
    {
        QTest::addColumn<QByteArray>("bitmap");
        QTest::addColumn<bool>("holds");
        QTest::newRow("4096 x 4096 in 92 bytes") << forgedBitmap(92, 40, 4096, 4096, 24, 0) << false;
        QTest::newRow("top-down with bit fields") << forgedBitmap(92, 40, 4096, -4096, 32, 3) << false;
        QTest::newRow("run-length coded") << forgedBitmap(92, 40, 4096, 4096, 8, 1) << false;
        QTest::newRow("negative width") << forgedBitmap(92, 40, -3, 2, 24, 0) << false;
        // A header the check cannot read fails, whatever it says.
        QTest::newRow("60 bytes, header size unknown") << forgedBitmap(60, 41, 4096, 4096, 24, 4) << false;
        QTest::newRow("60 bytes, header cut short") << forgedBitmap(60, 108, 4096, 4096, 24, 0) << false;
        QTest::newRow("small header size unknown") << forgedBitmap(92, 16, 4, 3, 24, 0) << false;
        QTest::newRow("compression it cannot measure") << forgedBitmap(92, 40, 4, 3, 24, 4) << false;
        QTest::newRow("depth no bitmap has") << forgedBitmap(92, 40, 4, 3, 7, 0) << false;
        // Sizes at the ends of 32 bits: the arithmetic stays within 64 bits.
        QTest::newRow("2^31-1 square at 32 bits") << forgedBitmap(92, 40, INT_MAX, INT_MAX, 32, 0) << false;
        QTest::newRow("2^31 rows top-down") << forgedBitmap(92, 40, INT_MAX, INT_MIN, 32, 3) << false;
        QTest::newRow("2^31-1 square run-length") << forgedBitmap(92, 40, INT_MAX, INT_MAX, 8, 1) << false;
        // What the bytes do hold is converted, top-down rows and the longer headers as well.
        QTest::newRow("3 rows of 12 bytes") << forgedBitmap(92, 40, 4, 3, 24, 0) << true;
        QTest::newRow("top-down") << forgedBitmap(92, 40, 2, -4, 32, 3) << true;
        QTest::newRow("header of 108") << forgedBitmap(180, 108, 4, 3, 24, 0) << true;
        QTest::newRow("header of 124") << forgedBitmap(180, 124, 4, 3, 24, 0) << true;
        QTest::newRow("a real one") << encoded("BMP") << true;
    }
    void bitmapCheck()
    {
        QFETCH(QByteArray, bitmap);
        QFETCH(bool, holds);
        QCOMPARE(bitmapHoldsItsPixels(bitmap), holds);
    }

    void pasteKeysAttachOrPasteText()
    {
        SignedIn w;
        const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> { co_return AttachableFiles(); };
        AttachmentDraftController attachments(*w.api, channel, none, {}, Clock::system());
        OverlayWindow window(fallbackTheme(), QSize(720, 480));
        ComposerText text;
        WorkspaceComposer::Options options;
        options.hint = QStringLiteral("Message #general");
        options.attachments = &attachments;
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        auto *composer = new WorkspaceComposer(&text, options, page);
        qobject_cast<QVBoxLayout *>(page->layout())->addWidget(composer);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        composer->field()->setFocus();
        Copied c;

        // Copied files are uploaded into the draft; no text arrives in the field.
        auto *files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile(c.a), QUrl::fromLocalFile(c.b)});
        files->setText(QUrl::fromLocalFile(c.a).toString() + "\n" + QUrl::fromLocalFile(c.b).toString());
        putOnClipboard(files);
        QTest::keyClick(composer->field(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return attachments.attachments().size() == 2 && !attachments.busy(); }, 10'000));
        QCOMPARE(attachments.attachments()[1].name(), QStringLiteral("b notes.txt"));
        QCOMPARE(composer->field()->toPlainText(), QString());

        // Plain text is pasted by the field itself.
        auto *plain = new QMimeData;
        plain->setText(QStringLiteral("see https://example.com"));
        putOnClipboard(plain);
        QTest::keyClick(composer->field(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(composer->field()->toPlainText(), QStringLiteral("see https://example.com"));

        // A folder: the draft says why, nothing is pasted or uploaded.
        auto *folder = new QMimeData;
        folder->setUrls({QUrl::fromLocalFile(c.folder)});
        folder->setText(QUrl::fromLocalFile(c.folder).toString());
        putOnClipboard(folder);
        QTest::keyClick(composer->field(), Qt::Key_Insert, Qt::ShiftModifier);
        // Copied files are looked at off the UI thread: the refusal follows a moment later.
        QTRY_COMPARE(attachments.error(), std::optional<QString>(kPasteFolderRefused));
        QCOMPARE(composer->field()->toPlainText(), QStringLiteral("see https://example.com"));
        QCOMPARE(attachments.attachments().size(), 2);
        QCOMPARE(QApplication::focusWidget(), composer->field());

        // While an upload runs, a paste is text only.
        w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/attachments"),
                        testing::Reply::hanging());
        auto *picture = new QMimeData;
        picture->setData(QStringLiteral("image/png"), encoded("PNG"));
        putOnClipboard(picture);
        QTest::keyClick(composer->field(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return attachments.uploadName().has_value(); }, 10'000));
        QVERIFY(attachments.uploadName()->startsWith(QStringLiteral("Pasted image ")));
        QVERIFY(attachments.busy());
        auto *later = new QMimeData;
        later->setText(QStringLiteral("!"));
        later->setUrls({QUrl::fromLocalFile(c.a)});
        putOnClipboard(later);
        QTest::keyClick(composer->field(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(composer->field()->toPlainText(), QStringLiteral("see https://example.com!"));
        QCOMPARE(attachments.attachments().size(), 2);
        attachments.dispose();
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestComposerPaste)
#include "tst_composer_paste.moc"
