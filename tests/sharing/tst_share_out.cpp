// Sharing out: the version rule, unique names, the share's private files and their clean-up
// (never through a planted link), and the outcomes of sharing a link, a file and a message against
// the test workspace with a scripted share sheet (this system has none).

#include "support/memory_clipboard.h"
#include "sharing/share_out.h"
#include "sharing/share_out_cleanup.h"
#include "sharing/ui/share_out_actions.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "platform/private_temp.h"
#include "platform/share_sheet.h"
#include "platform/ui/clipboard.h"
#include "server/attachment_api.h"
#include "server/tst_api_support.h"
#include "support/run_sync.h"
#include "work/ui/work_file_chip.h"
#include "work/ui/work_pane_controls.h"
#include "workspace/workspace_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Stands in for the system's share sheet. A test sets version and outcome before a call, then
// reads back what was offered. Version decides whether the sharing code offers files at all, and
// outcome is handed back unchanged for each offer.
class ScriptedSheet : public platform::ShareSheet {
public:
    QString version = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    platform::ShareOutcome outcome = platform::ShareOutcome::unavailable;
    QList<platform::ShareOffer> offers;
    // What each offered file held when it was offered.
    QList<QByteArray> contents;

    QString osVersion() const override { return version; }
    QCoro::Task<platform::ShareOutcome> share(platform::ShareOffer offer) override
    {
        // The files are read at the moment of the offer, so a test can compare their bytes even if
        // the files are gone later. When a path cannot be opened, the bytes carried in the offer
        // are recorded instead. Contents is one flat list across all offers, in order.
        for (const platform::ShareOfferFile &f : offer.files) {
            QFile file(f.path);
            contents.append(file.open(QIODevice::ReadOnly) ? file.readAll() : f.bytes);
        }
        // Moved only after the loop, which still refers to the files inside the offer.
        offers.append(std::move(offer));
        co_return outcome;
    }
    void listenForShares(std::function<void(platform::ReceivedShare)>) override {}
};

// Sets a file's (or a link's own) modification time, hours ago.
void age(const QString &path, double hours)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - qint64(hours * 3600 * 1000);
    // Splits the milliseconds into whole seconds and leftover nanoseconds: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    const struct timespec when {
        time_t(ms / 1000), long(ms % 1000) * 1'000'000
    };
    const struct timespec times[2] = {when, when};
    // AT_SYMLINK_NOFOLLOW changes a link's own time. Without it, ageing a planted link would
    // change the time of the folder it points to and leave the link looking new.
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Makes the missing parent folders too. Adding an entry renews the time of the folder that holds
// it, so a test must age folders after everything inside them is in place.
void write(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One signed-in user, a channel and a shown window, with sheet and clipboard under the test's
// control. The order of the members matters: services points at the sheet and clipboard declared
// above it, and the window, with any chip placed on its page, is destroyed before the session
// whose API the chip uses.
struct Sharing {
    ScriptedSheet sheet;
    MemoryClipboard clipboard;
    SignedIn w;
    QString channel;
    std::unique_ptr<OverlayWindow> window;
    QWidget *page = nullptr;
    Services services{.clock = &Clock::system(), .clipboard = &clipboard, .shareSheet = &sheet};

    Sharing()
    {
        channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        window = std::make_unique<OverlayWindow>();
        // Found by object name and owned by the window; chips are inserted into this page's
        // layout.
        page = window->nav->top()->findChild<QWidget *>(QStringLiteral("home"));
        window->show();
    }
    Attachment upload(const QString &name, const QByteArray &bytes)
    {
        return runSync(uploadAttachment(*w.api, channel, name, bytes));
    }
    // Empty when no bar is showing, so the text of a bar already hidden is not mistaken for a new
    // notice.
    QString snack() const { return window->bars->isShowing() ? window->bars->text() : QString(); }
    // Counts since the server started, so a test that has already downloaded something must
    // compare with an earlier count.
    int downloads() { return w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/attachments/*")); }
};

Message messageWith(const QString &body, QList<Attachment> attachments)
{
    return Message(Message::Data{.id = QStringLiteral("m1"),
                                 .channelId = QStringLiteral("c"),
                                 .body = body,
                                 .attachments = std::move(attachments)});
}

QString shareRoot() { return *platform::privateTempDir() + QStringLiteral("/ruvo-share-out"); }

} // namespace

// The slots run in the order they are declared and share one temporary folder. A test that writes
// share files therefore removes the share folder at its end, because linkWithoutASheetIsCopied()
// checks that none exists.
class TestShareOut : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    void initTestCase()
    {
        // The private folder lives under the temporary folder: this test's own.
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // Fails at once if the private folder is not under this test's TMPDIR, before a later test
        // writes or deletes anything there.
        QVERIFY(platform::privateTempDir()->startsWith(m_temp.path()));
        installRuvoStyle();
    }

    void versionRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("files");
        // This row and the next put the cut-off above build 17134 and no higher than 17763.
        QTest::newRow("before 1809") << "Microsoft Windows [Version 10.0.17134.1]" << false;
        QTest::newRow("1809") << "Windows 10 Pro 10.0.17763" << true;
        // The two numbers disagree on purpose: 10000 read from the version would refuse files,
        // while 19045 after the word Build allows them.
        QTest::newRow("build wins over 10.0") << "10.0.10000 Build 19045" << true;
        QTest::newRow("old build") << "Build 17000" << false;
        // With no Windows build number to be found, files are allowed; the empty string below
        // behaves the same.
        QTest::newRow("neither") << "Debian GNU/Linux 12 (bookworm)" << true;
        QTest::newRow("empty") << "" << true;
        // The text contains 10.0.12, which would count as an old build, but the digit before it
        // must prevent the match.
        QTest::newRow("not a word boundary") << "110.0.12" << true;
        // Too many digits for an integer. A build number that is present but unreadable refuses
        // files, unlike one that is absent.
        QTest::newRow("unparsable number") << "Build 99999999999999999999999" << false;
    }
    void versionRule()
    {
        QFETCH(QString, version);
        QFETCH(bool, files);
        QCOMPARE(windowsVersionSharesFiles(version), files);
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // Names that differ only in case collide. The number goes before the extension, and the
        // renamed file keeps its own spelling.
        QTest::newRow("case") << QStringList{"Report.pdf", "report.PDF"} << QStringList{"Report.pdf", "report (2).PDF"};
        QTest::newRow("three") << QStringList{"a.png", "a.png", "a.png"}
                               << QStringList{"a.png", "a (2).png", "a (3).png"};
        // A name that really is in the list keeps its place even when it comes last, so the copies
        // skip 2 and take 3 and 4.
        QTest::newRow("a real (2)") << QStringList{"a.png", "a.png", "a.png", "a (2).png"}
                                    << QStringList{"a.png", "a (3).png", "a (4).png", "a (2).png"};
        // A leading dot does not start an extension: the whole of .env is the base, and the number
        // goes at the end.
        QTest::newRow("leading dot") << QStringList{".env", ".env"} << QStringList{".env", ".env (2)"};
        // The name is 178 + 4 = 182 characters. The first one is left as it is; the renamed one
        // loses six letters to make room: 172 + 4 for the number + 4 for the extension = 180.
        const QString longName = QString(178, QLatin1Char('n')) + QStringLiteral(".pdf");
        QTest::newRow("stays within 180")
            << QStringList{longName, longName} << QStringList{longName, QString(172, QLatin1Char('n')) + " (2).pdf"};
    }
    void uniqueNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QCOMPARE(uniqueShareFileNames(names), expected);
    }

    void filesGoToTheirOwnPrivateFolder()
    {
        // Each item tries one rule: a reserved device name gets an underscore in front, names
        // equal but for case are numbered, and in the last the slash becomes an underscore while
        // the trailing dot and space are dropped, so it cannot climb out of its folder.
        const QList<ShareItem> items{{"con.txt", "one", "text/plain"},
                                     {"a.png", "two", "image/png"},
                                     {"A.PNG", "three", "image/png"},
                                     {"../x. ", "four", "text/plain"}};
        const QList<platform::ShareOfferFile> files = runSync(writeShareOutFiles(items, Clock::system()));
        QCOMPARE(files.size(), 4);
        const QStringList names{"_con.txt", "a.png", "A (2).PNG", ".._x"};
        // The expected path is the share root, a token of 16 hex digits, the item's index, then
        // the name. One digit is enough for the index of four items.
        const QRegularExpression place(QRegularExpression::escape(shareRoot())
                                       + QStringLiteral("/([0-9a-f]{16})/(\\d)/(.+)$"));
        QString token;
        for (int i = 0; i < files.size(); ++i) {
            const QRegularExpressionMatch m = place.match(files[i].path);
            QVERIFY2(m.hasMatch(), qPrintable(files[i].path));
            if (i == 0)
                token = m.captured(1);
            // All files of one share must sit under the token taken from the first.
            QCOMPARE(m.captured(1), token);
            QCOMPARE(m.captured(2).toInt(), i);
            QCOMPARE(m.captured(3), names[i]);
            QCOMPARE(files[i].name, names[i]);
            QCOMPARE(files[i].contentType, items[i].contentType);
            QFile f(files[i].path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), items[i].bytes);
            struct stat st {};
            // lstat reports on the entry itself, so a link in place of the folder would not pass
            // for a private one.
            QCOMPARE(lstat(QFile::encodeName(QFileInfo(files[i].path).path()).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
        // A second share never writes into the first one's folder.
        const QList<platform::ShareOfferFile> again =
            runSync(writeShareOutFiles({{"a.png", "five", "image/png"}}, Clock::system()));
        QVERIFY(!again.first().path.contains(token));
        QVERIFY(removeTree(shareRoot()));
    }

    void cleanUpKeepsRecentSharesAndNeverFollowsLinks()
    {
        // The ages used are 5, 7 and 8 hours, so the limit being tested lies between 5 and 7. The
        // file outside is 9 hours old: clean-up would count it as stale if it ever reached it
        // through a link.
        const QString root = shareRoot();
        QTemporaryDir outside;
        write(outside.path() + "/precious.txt");
        age(outside.path() + "/precious.txt", 9);
        write(root + "/fresh/0/a.txt");
        age(root + "/fresh/0/a.txt", 5);
        write(root + "/fresh/1/b.txt");
        age(root + "/fresh/1/b.txt", 8); // the newest file decides
        write(root + "/old/0/a.txt");
        age(root + "/old/0/a.txt", 7);
        QVERIFY(QFile::link(outside.path(), root + "/old/0/escape"));
        age(root + "/old/0/escape", 7);
        QVERIFY(QFile::link(outside.path(), root + "/stale-link"));
        age(root + "/stale-link", 7);
        age(root + "/old/0", 7);
        age(root + "/old", 7);

        runSync(clearShareOutFiles(Clock::system()));
        QVERIFY(QFileInfo::exists(root + "/fresh/0/a.txt"));
        QVERIFY(QFileInfo::exists(root + "/fresh/1/b.txt"));
        QVERIFY(!QFileInfo::exists(root + "/old"));
        // exists() follows links and would look at the untouched target, so the link itself is
        // asked about.
        QVERIFY(!QFileInfo(root + "/stale-link").isSymLink());
        QVERIFY(QFileInfo::exists(outside.path() + "/precious.txt"));

        // The share folder itself replaced by a link: nothing behind it is touched.
        QVERIFY(removeTree(root));
        QVERIFY(QFile::link(outside.path(), root));
        runSync(clearShareOutFiles(Clock::system()));
        QVERIFY(QFileInfo::exists(outside.path() + "/precious.txt"));
        // Removes the link, not its target. Success also shows that clean-up left the link
        // standing, and the next test starts without a share folder.
        QVERIFY(QFile::remove(root));
    }

    void linkWithoutASheetIsCopied()
    {
        Sharing s;
        s.clipboard.held.clear();
        // The scripted outcome is still unavailable, which is what sends the link to the clipboard
        // after the sheet has been tried.
        runSync(shareLink(s.window->button, s.services, QStringLiteral("https://ruvo.test/join/abc")));
        QCOMPARE(s.sheet.offers.size(), 1);
        QCOMPARE(s.sheet.offers[0].text, std::optional<QString>(QStringLiteral("https://ruvo.test/join/abc")));
        QVERIFY(s.sheet.offers[0].files.isEmpty());
        QVERIFY(s.sheet.offers[0].anchor && s.sheet.offers[0].anchor->size() == s.window->button->size());
        QCOMPARE(s.clipboard.held, QStringLiteral("https://ruvo.test/join/abc"));
        QCOMPARE(s.snack(), share_texts::kTextCopied);
        QCOMPARE(s.window->bars->currentDuration(), std::chrono::milliseconds(4000));
        // A link writes no share folder.
        QVERIFY(!QFileInfo::exists(shareRoot()));

        s.clipboard.refuses = true;
        runSync(shareLink(s.window->button, s.services, QStringLiteral("https://ruvo.test/join/abc")));
        QCOMPARE(s.snack(), share_texts::kUnavailable);
    }

    void fileChipSharesTheFile()
    {
        Sharing s;
        const Attachment a = s.upload(QStringLiteral("con.pdf"), "%PDF-1.7 body");
        auto *chip = new WorkFileChip(s.w.api.get(), s.services, a, s.page);
        static_cast<QVBoxLayout *>(s.page->layout())->insertWidget(0, chip);
        // The button is waited for, since it need not be there as soon as the chip is made.
        QTRY_VERIFY_WITH_TIMEOUT(chip->shareButton(), 20000);
        QCOMPARE(chip->shareButton()->toolTip(), QStringLiteral("Share con.pdf"));
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        chip->shareButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(s.window->grab().save(QDir(dir).filePath(QStringLiteral("work-file-chip-share.png"))));
        chip->shareButton()->click();
        // A click gives no task to wait on, so the offer, and later the notice, are polled for.
        QVERIFY(QTest::qWaitFor([&] { return !s.sheet.offers.isEmpty(); }, 10'000));
        QVERIFY(!s.sheet.offers[0].text);
        QCOMPARE(s.sheet.offers[0].files.size(), 1);
        // The offered file takes the adjusted name, while the tooltip above keeps the name as
        // uploaded.
        QCOMPARE(s.sheet.offers[0].files[0].name, QStringLiteral("_con.pdf"));
        QCOMPARE(s.sheet.offers[0].files[0].contentType, a.contentType());
        QCOMPARE(s.sheet.contents, QList<QByteArray>{"%PDF-1.7 body"});
        QVERIFY(QTest::qWaitFor([&] { return s.snack() == share_texts::kFilesUnavailable; }, 5'000));
        // Unlike a link, a file has no clipboard fallback.
        QVERIFY(s.clipboard.held.isEmpty());

        // A system that cannot take files offers no share button.
        s.sheet.version = QStringLiteral("10.0.17134");
        auto *plain = new WorkFileChip(s.w.api.get(), s.services, a, s.page);
        QVERIFY(!plain->shareButton());
        QVERIFY(removeTree(shareRoot()));
    }

    void messageOutcomes()
    {
        Sharing s;
        const Attachment one = s.upload(QStringLiteral("one.txt"), "first");
        const Attachment two = s.upload(QStringLiteral("two.txt"), "second");
        const Message both = messageWith(QStringLiteral("  Notes for the review  "), {one, two});

        // An older system shares the text alone and says what it left out.
        s.sheet.version = QStringLiteral("Microsoft Windows 10.0.17134");
        s.sheet.outcome = platform::ShareOutcome::shared;
        // A blank body leaves nothing to share once the files are ruled out.
        QVERIFY(!canShareMessage(messageWith(QStringLiteral(" "), {one}), s.services));
        QVERIFY(canShareMessage(both, s.services));
        runSync(shareMessage(s.window->button, s.services, *s.w.api, both, QPoint(30, 40)));
        QCOMPARE(s.sheet.offers.size(), 1);
        QCOMPARE(s.sheet.offers[0].text, std::optional<QString>(QStringLiteral("Notes for the review")));
        QVERIFY(s.sheet.offers[0].files.isEmpty());
        // A given point becomes a one-pixel anchor at that place, instead of the button's
        // rectangle.
        QCOMPARE(s.sheet.offers[0].anchor, std::optional<QRect>(QRect(30, 40, 1, 1)));
        QCOMPARE(s.snack(), QStringLiteral("2 files cannot be shared from here. Use Save for them."));
        QCOMPARE(s.downloads(), 0);

        // Both files downloaded and offered; the sheet closed without sharing: nothing said.
        s.sheet.version = QStringLiteral("Build 19045");
        s.sheet.outcome = platform::ShareOutcome::dismissed;
        // Hides the notice from the first share, so that an empty snack below proves this share
        // said nothing.
        s.window->bars->hideSnackBar();
        runSync(shareMessage(s.window->button, s.services, *s.w.api, both));
        QCOMPARE(s.sheet.offers.size(), 2);
        QCOMPARE(s.sheet.contents, (QList<QByteArray>{"first", "second"}));
        QCOMPARE(s.snack(), QString());

        // Over 200 MB by the records: refused before anything is downloaded.
        const int before = s.downloads();
        // Only the record claims this size; the stored file is five bytes. The claimed size equals
        // the limit, and the six bytes of the second file take the sum over it.
        Attachment huge({.id = one.id(),
                         .name = "huge.bin",
                         .contentType = "application/octet-stream",
                         .size = kMaxInMemoryShareBytes});
        runSync(shareMessage(s.window->button, s.services, *s.w.api, messageWith(QString(), {huge, two})));
        QCOMPARE(s.snack(), share_texts::kTooLarge);
        QCOMPARE(s.downloads(), before);
        QCOMPARE(s.sheet.offers.size(), 2);

        // A download that fails: its message, the preparing notice gone, nothing offered.
        const Attachment gone({.id = "missing", .name = "Gone.pdf", .contentType = "application/pdf", .size = 4});
        runSync(shareAttachment(s.window->button, s.services, *s.w.api, gone));
        QVERIFY(!s.snack().isEmpty());
        // The failure message must have replaced the preparing notice, not merely left some bar
        // showing.
        QVERIFY(!s.snack().startsWith(QStringLiteral("Preparing")));
        QCOMPARE(s.sheet.offers.size(), 2);
        QVERIFY(removeTree(shareRoot()));
    }

private:
    static bool removeTree(const QString &path) { return QDir(path).removeRecursively(); }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShareOut)
#include "tst_share_out.moc"
