// The draft's attachment controller against the test workspace: runs of uploads with their limits
// and failures, progress steps, runs that stop being current, remove, send checks and voice notes.

#include "compose/attachment_drafts.h"
#include "server/tst_api_support.h"
#include "support/changes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::AttachmentsDomain;
using ruvo::testing::Reply;

namespace {

// A file whose content comes in chunks; each read runs a hook first (to look at or change the
// world between chunks) and is counted.
class ChunkedFile : public AttachableFile {
public:
    // With knownLength false both length calls answer nullopt, and a reader has to go through the
    // content to learn the size.
    ChunkedFile(QString name, QList<QByteArray> chunks, bool knownLength = true)
        : m_name(std::move(name)), m_chunks(std::move(chunks)), m_known(knownLength)
    {}
    // Gets the index of the chunk about to be read. It also runs for the read that finds the end,
    // where the index equals the number of chunks.
    std::function<void(int chunkIndex)> beforeRead;
    std::optional<QString> failure; // the read fails with this
    // Kept on the file, not on the source, so it adds up over all sources opened from it and can
    // be read after they are gone.
    int reads = 0;

    QString name() const override { return m_name; }
    std::optional<qint64> lengthSync() const override
    {
        return m_known ? std::optional<qint64>(total()) : std::nullopt;
    }
    QCoro::Task<std::optional<qint64>> length() override { co_return lengthSync(); }
    // Every open starts again at the first chunk. The source points back to this file without
    // owning it, so the file has to outlive it; the tests hold it in a shared_ptr.
    ChunkSourcePtr openRead() override { return std::make_unique<Source>(this); }
    // Bypasses the hook, the counter and the failure. Those three work just for reads through
    // openRead().
    QCoro::Task<QByteArray> readAsBytes() override { co_return m_chunks.join(); }

private:
    class Source : public ChunkSource {
    public:
        explicit Source(ChunkedFile *file) : m_file(file) {}
        std::optional<QByteArray> next() override
        {
            // The order here matters: hook, count, failure, then data. A hook can thus still
            // change the outcome of the very read it runs in, and a failing read is counted too.
            if (m_file->beforeRead)
                m_file->beforeRead(m_index);
            ++m_file->reads;
            if (m_file->failure)
                throw StorageError(*m_file->failure);
            // The read that finds the end has been counted already, so reading a file of three
            // chunks to its end gives reads == 4.
            if (m_index >= m_file->m_chunks.size())
                return std::nullopt;
            return m_file->m_chunks[m_index++];
        }

    private:
        ChunkedFile *m_file;
        int m_index = 0;
    };
    qint64 total() const
    {
        qint64 n = 0;
        for (const QByteArray &c : m_chunks)
            n += c.size();
        return n;
    }
    QString m_name;
    QList<QByteArray> m_chunks;
    bool m_known;
};

AttachableFilePtr bytesFile(const QString &name, const QByteArray &bytes)
{
    return std::make_shared<BytesAttachableFile>(name, bytes);
}

// An attachment that exists just in the draft, with no file behind it on the test server. Without
// createdUs it has no creation time; the value is in microseconds.
Attachment held(const QString &id, std::optional<qint64> createdUs = std::nullopt)
{
    Attachment::Data d{.id = id, .name = id + QStringLiteral(".txt"), .size = 3};
    if (createdUs)
        d.createdAt = Timestamp::fromUs(*createdUs);
    return Attachment(d);
}

QStringList namesOf(const QList<Attachment> &list)
{
    QStringList out;
    for (const Attachment &a : list)
        out << a.name();
    return out;
}

const QString kUploads = QStringLiteral("/api/channels/*/attachments");

// The open-files dialog: answers the paths it was given, and remembers its title.
class FakeDialog : public AttachmentFileDialog {
public:
    QStringList paths;
    // One entry per opened dialog, also when it answers with no paths, so the list shows both how
    // often and with what title it was opened.
    QStringList titles;
    QCoro::Task<QStringList> chooseFiles(QString title) override
    {
        titles << title;
        co_return paths;
    }
};

// A signed-in client, a channel and a controller whose open dialog answers `chosen`.
struct Fixture {
    SignedIn w;
    FakeTime time;
    QString channel;
    // Read when the chooser runs, not when the controller is built, so a test can fill it after
    // constructing the Fixture. Left empty it acts as a cancelled dialog.
    AttachableFiles chosen;
    int dialogs = 0;
    // Declared last and so destroyed first, while the client, the clock and the files its chooser
    // reaches through the Fixture still exist.
    std::unique_ptr<AttachmentDraftController> controller;

    explicit Fixture(QList<Attachment> initial = {})
    {
        channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        // Captures this, so the Fixture has to stay where it was built for as long as the
        // controller lives.
        AttachmentDraftController::Chooser chooser = [this]() -> QCoro::Task<AttachableFiles> {
            ++dialogs;
            co_return chosen;
        };
        controller = std::make_unique<AttachmentDraftController>(*w.api, channel, chooser, initial, time);
    }
    // Counts requests that arrived, not files that were stored, so a refused upload is included.
    int uploads() const { return w.server.requestCount(QStringLiteral("POST"), kUploads); }
};

} // namespace

class TestAttachmentDrafts : public QObject {
    Q_OBJECT

private slots:
    void uploadsChosenFilesInOrder();
    void chosenFilesFromTheDialog();
    void progressMovesInSteps();
    void refusesBeforeUploading_data();
    void refusesBeforeUploading();
    void failureKeepsEarlierFiles_data();
    void failureKeepsEarlierFiles();
    void runThatStopsBeingCurrentShowsNothing_data();
    void runThatStopsBeingCurrentShowsNothing();
    void cancelledDialogClearsTheError();
    void removeDeletesOnTheServer();
    void validateAndClearSent();
    void voiceNotes();
};

// Also checks that a finished run leaves nothing behind: not busy, no error and no name of a file
// in progress.
void TestAttachmentDrafts::uploadsChosenFilesInOrder()
{
    Fixture f;
    f.chosen = {bytesFile(QStringLiteral("a.txt"), "aaa"), bytesFile(QStringLiteral("b.txt"), "bb")};
    runSync(f.controller->pickAndUpload());
    QCOMPARE(namesOf(f.controller->attachments()), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(f.controller->busy(), false);
    QCOMPARE(f.controller->error(), std::nullopt);
    QCOMPARE(f.controller->uploadName(), std::nullopt);
    const auto &files = f.w.server.workspace().get<AttachmentsDomain>();
    // Compares the content under the second id, because names in the right order alone would not
    // show that the bytes went with the right file.
    QCOMPARE(files.content(f.controller->attachments()[1].id()), QByteArray("bb"));
    // A snapshot: later changes do not show in it.
    const QList<Attachment> before = f.controller->attachments();
    // Takes the first file out of the controller's draft. The list copied before must still hold
    // both.
    f.controller->clearSent({before[0].id()});
    QCOMPARE(before.size(), 2);
}

// Goes through pickAttachmentFiles and real files on disk, where the other tests use files in
// memory and a ready-made chooser.
void TestAttachmentDrafts::chosenFilesFromTheDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("written on this device");
    // Closing flushes the buffered bytes, so the upload finds the full content and length on disk.
    file.close();

    SignedIn w;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    FakeDialog dialog;
    dialog.paths = {path};
    // Refers to the dialog on the stack, which is declared before the controller and therefore
    // outlives it. Changing dialog.paths later changes the next answer.
    AttachmentDraftController::Chooser chooser = [&dialog]() { return pickAttachmentFiles(dialog); };
    AttachmentDraftController controller(*w.api, channel, chooser, {}, Clock::system());
    runSync(controller.pickAndUpload());
    QCOMPARE(dialog.titles, QStringList{"Share with this conversation"});
    // The server gets the file's own name, never the local path.
    QCOMPARE(namesOf(controller.attachments()), QStringList{"notes.txt"});
    QVERIFY(!w.server.lastRequest(QStringLiteral("POST"), kUploads)->body.contains(dir.path().toUtf8()));
    QCOMPARE(w.server.workspace().get<AttachmentsDomain>().content(controller.attachments()[0].id()),
             QByteArray("written on this device"));

    // Cancelled: nothing chosen, nothing uploaded.
    dialog.paths.clear();
    runSync(controller.pickAndUpload());
    QCOMPARE(controller.attachments().size(), 1);
    // The 1 is the upload of notes.txt above, so neither the cancelled dialog nor, further down,
    // the pipe adds a request.
    QCOMPARE(w.server.requestCount(QStringLiteral("POST"), kUploads), 1);

    // A pipe has no length and no end: refused at once instead of read (or opened) for ever.
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. If it were opened that way, the test would hang instead of failing.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    dialog.paths = {pipe};
    runSync(controller.pickAndUpload());
    QCOMPARE(controller.error(),
             std::optional<QString>(QStringLiteral("Could not attach that file. Please try again.")));
    QCOMPARE(controller.attachments().size(), 1);
    QCOMPARE(w.server.requestCount(QStringLiteral("POST"), kUploads), 1);
    const auto piped = std::make_shared<LocalAttachableFile>(pipe);
    // Asks the file directly, without the controller: reading it whole has to refuse the pipe as
    // well, not just the streamed way.
    QVERIFY_THROWS_EXCEPTION(StorageError, runSync(piped->readAsBytes()));
}

void TestAttachmentDrafts::progressMovesInSteps()
{
    Fixture f;
    // 250 chunks of 4 bytes: each passed chunk is 0.4 % of the file.
    auto file = std::make_shared<ChunkedFile>(QStringLiteral("big.bin"), QList<QByteArray>(250, QByteArray(4, 'x')));
    QList<double> seen;
    // Runs before each read and so sees the progress that the earlier chunks led to. Equal values
    // in a row are dropped, which leaves the distinct steps for the checks below.
    file->beforeRead = [&](int) {
        const auto p = f.controller->uploadProgress();
        QVERIFY(p);
        if (seen.isEmpty() || seen.last() != *p)
            seen << *p;
    };
    std::optional<QString> finishing;
    QObject probe;
    // Looks at the moment of 1.0 from a change notice, because the progress and the name are
    // cleared when the run ends and can't be read afterwards.
    const auto listener = f.controller->listen(&probe, [&] {
        if (f.controller->uploadProgress() == 1.0)
            finishing = f.controller->uploadName();
    });
    runSync(f.controller->addFiles({file}));
    // Progress is already there, at zero, before the first chunk is read.
    QCOMPARE(seen.first(), 0.0);
    // Two chunks add 0.8 % and three add 1.2 %, so a step of at least 1 % takes three chunks here.
    // The 1e-12 allows for rounding in the subtraction, and 1.0 is exempt because the last step
    // may be shorter.
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] == 1.0 || seen[i] - seen[i - 1] >= 0.01 - 1e-12, qPrintable(QString::number(seen[i])));
    // With three chunks per step, 250 chunks give about 83 values. The bound catches a progress
    // that just jumps from 0 to 1.
    QVERIFY(seen.size() > 50); // still moves along
    // The last chunk's 1.0 is always shown.
    QCOMPARE(finishing, QStringLiteral("big.bin"));
    QCOMPARE(f.controller->attachments().size(), 1);
}

// The "dialogs" column is how often the file dialog may open: 0 when the draft has no room, 1 when
// the choice itself is what gets refused.
void TestAttachmentDrafts::refusesBeforeUploading_data()
{
    QTest::addColumn<int>("heldCount");
    QTest::addColumn<AttachableFiles>("files");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("error");

    const AttachableFilePtr one = bytesFile(QStringLiteral("one.txt"), "1");
    // With five files held there is no room left, so the refusal comes before the dialog and the
    // file in this row is never asked for.
    QTest::newRow("five held") << 5 << AttachableFiles{one} << 0
                               << QStringLiteral("You can share up to 5 files per message.");
    // 5 - 3 = 2 places are left and three files are chosen. The whole choice is refused; the first
    // two are not taken.
    QTest::newRow("more than fit") << 3 << AttachableFiles{one, one, one} << 1
                                   << QStringLiteral("Choose up to 2 more files.");
    // The second file is fine, yet it isn't uploaded either: one bad file stops the run before the
    // first request.
    QTest::newRow("an empty file") << 0 << AttachableFiles{bytesFile(QStringLiteral("empty.txt"), ""), one} << 1
                                   << QStringLiteral("empty.txt: choose a file between 1 byte and 100 MB.");
    // The length was not known: the content is collected and turns out too large.
    const QByteArray mib(1'048'576, '\0');
    // 101 x 1,048,576 = 105,906,176 bytes, over the cap of 104,857,600. QByteArray shares its
    // data, so the list itself holds one MiB and not 101.
    QTest::newRow("unknown length, over 100 MB")
        << 0
        << AttachableFiles{std::make_shared<ChunkedFile>(QStringLiteral("big.bin"), QList<QByteArray>(101, mib), false)}
        << 1 << QStringLiteral("big.bin is larger than 100 MB.");
}

void TestAttachmentDrafts::refusesBeforeUploading()
{
    QFETCH(int, heldCount);
    QFETCH(AttachableFiles, files);
    QFETCH(int, dialogs);
    QFETCH(QString, error);
    QList<Attachment> initial;
    for (int i = 0; i < heldCount; ++i)
        initial << held(QStringLiteral("f%1").arg(i));
    Fixture f(initial);
    f.chosen = files;
    runSync(f.controller->pickAndUpload());
    QCOMPARE(f.dialogs, dialogs);
    QCOMPARE(f.controller->error(), error);
    // The held files stay as they were: a refused choice neither adds to the draft nor empties it.
    QCOMPARE(f.controller->attachments().size(), heldCount);
    QCOMPARE(f.controller->busy(), false);
    QCOMPARE(f.uploads(), 0);
}

void TestAttachmentDrafts::failureKeepsEarlierFiles_data()
{
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("error");
    QTest::newRow("read error") << true << QStringLiteral("Could not attach that file. Please try again.");
    QTest::newRow("server refusal") << false << QStringLiteral("You are not in this conversation.");
}

// Three files are added and the second one fails, either while being read or by the server's
// answer. The first has to stay and the third must not be started.
void TestAttachmentDrafts::failureKeepsEarlierFiles()
{
    QFETCH(bool, readFails);
    QFETCH(QString, error);
    Fixture f;
    auto second = std::make_shared<ChunkedFile>(QStringLiteral("b.txt"), QList<QByteArray>{"bb"});
    auto third = std::make_shared<ChunkedFile>(QStringLiteral("c.txt"), QList<QByteArray>{"cc"});
    json::Object refusal;
    refusal["error"] = "You are not in this conversation.";
    if (readFails) {
        // The text "gone" must not reach the user. The expected error is the general sentence,
        // whereas a refusal by the server is shown in the server's own words.
        second->failure = QStringLiteral("gone");
    } else {
        // Scripted from the second file's read, when the upload of the first is over. Scripted any
        // earlier, the 403 would hit a.txt instead.
        second->beforeRead = [&](int) {
            f.w.server.script(QStringLiteral("POST"), kUploads, Reply::json(403, refusal));
        };
    }
    runSync(f.controller->addFiles({bytesFile(QStringLiteral("a.txt"), "aa"), second, third}));
    QCOMPARE(namesOf(f.controller->attachments()), QStringList{"a.txt"});
    QCOMPARE(f.controller->error(), error);
    // No read at all means that the run ended at the failure and didn't skip to the next file.
    QCOMPARE(third->reads, 0);
    QCOMPARE(f.controller->busy(), false);
}

void TestAttachmentDrafts::runThatStopsBeingCurrentShowsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("another account signs in") << QStringLiteral("account");
    QTest::newRow("the drop zone went away") << QStringLiteral("isCurrent");
    QTest::newRow("disposed") << QStringLiteral("dispose");
}

// The change comes in the middle of the first file, before its second chunk is handed out. In all
// three rows the run must end without an attachment and without an error.
void TestAttachmentDrafts::runThatStopsBeingCurrentShowsNothing()
{
    QFETCH(QString, how);
    Fixture f;
    bool current = true;
    auto file = std::make_shared<ChunkedFile>(QStringLiteral("a.bin"), QList<QByteArray>{"aa", "bb", "cc"});
    file->beforeRead = [&](int index) {
        if (index != 1)
            return;
        if (how == QLatin1String("account")) {
            const QString bob = f.w.server.workspace().addUser({.username = QStringLiteral("bob")});
            // The controller itself is told nothing. It has to notice that the client now belongs
            // to another user than when the run began.
            f.w.api->setMe(f.w.user(bob));
        } else if (how == QLatin1String("isCurrent")) {
            current = false;
        } else {
            f.controller->dispose();
        }
    };
    // The check is passed in every row but turns false just in the "isCurrent" one. In the others
    // something else has to stop the run.
    runSync(f.controller->addFiles({file}, [&] { return current; }));
    QCOMPARE(f.controller->attachments().size(), 0);
    QCOMPARE(f.controller->error(), std::nullopt);
    QCOMPARE(file->reads, 2);                                        // the guard stopped the run at its next chunk
    QCOMPARE(f.controller->busy(), how == QLatin1String("dispose")); // a disposed controller is left as it was
    // The upload broke off after part of its body, so the server must not keep a file that no
    // draft knows about.
    QCOMPARE(f.w.server.workspace().get<AttachmentsDomain>().storedCount(), 0);
}

// A cancelled dialog still counts as a new attempt: the old error goes away and the file already
// held stays.
void TestAttachmentDrafts::cancelledDialogClearsTheError()
{
    Fixture f({held(QStringLiteral("f1"))});
    f.controller->reportDropError(
        QStringLiteral("Folders cannot be attached. Choose individual files, or zip the folder first."));
    QVERIFY(f.controller->error());
    runSync(f.controller->pickAndUpload()); // chosen stays empty: cancelled
    QCOMPARE(f.dialogs, 1);
    QCOMPARE(f.controller->error(), std::nullopt);
    QCOMPARE(f.controller->attachments().size(), 1);
}

void TestAttachmentDrafts::removeDeletesOnTheServer()
{
    Fixture f;
    f.chosen = {bytesFile(QStringLiteral("a.txt"), "aa")};
    runSync(f.controller->pickAndUpload());
    // A copy, so it stays usable for the second remove and for the path check after the controller
    // has dropped its own entry.
    const Attachment a = f.controller->attachments().constFirst();

    // While a run is busy, remove does nothing.
    auto slow = std::make_shared<ChunkedFile>(QStringLiteral("b.txt"), QList<QByteArray>{"b"});
    // Starts as true so that the test fails if the hook never runs. Just a remove that was really
    // tried and ignored turns it to false.
    bool removedWhileBusy = true;
    slow->beforeRead = [&](int) {
        f.controller->remove(a);
        removedWhileBusy = f.controller->attachments().size() != 1;
    };
    runSync(f.controller->addFiles({slow}));
    QVERIFY(!removedWhileBusy);

    // After it, the file leaves the draft at once, even when the server's delete fails.
    f.w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*"), Reply::raw(500, "<html/>"));
    // Not waited for: the draft changes at once and the request to the server follows by itself.
    // That is why the next check comes right away and the one for the request needs waitUntil.
    f.controller->remove(a);
    QCOMPARE(namesOf(f.controller->attachments()), QStringList{"b.txt"});
    // The count covers the whole test, so the 1 also shows that the remove during the busy run
    // sent no delete.
    QVERIFY(waitUntil(
        [&] { return f.w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*")) == 1; }));
    QCOMPARE(f.w.server.lastRequest(QStringLiteral("DELETE"), QStringLiteral("/api/attachments/*"))->path,
             QStringLiteral("/api/attachments/") + a.id());
}

void TestAttachmentDrafts::validateAndClearSent()
{
    const qint64 now = FakeTime().nowUs();
    // The two ages lie one microsecond apart around the limit. An age of exactly
    // kDraftAttachmentMaxAgeUs has expired, and one microsecond less is still valid.
    Fixture f({held(QStringLiteral("fresh"), now - kDraftAttachmentMaxAgeUs + 1),
               held(QStringLiteral("old"), now - kDraftAttachmentMaxAgeUs)});
    // Sets the controller's clock to the very value the ages were worked out from. Any difference
    // would move both files off the limit.
    f.time.setNowUs(now);
    QVERIFY(!f.controller->validateForSend());
    QCOMPARE(f.controller->error(),
             QStringLiteral("old.txt has expired. Remove it and attach the file again before sending."));
    // Taking out the expired file also clears the error about it, so the next check starts from a
    // clean state.
    f.controller->clearSent({QStringLiteral("old")});
    QCOMPARE(f.controller->error(), std::nullopt);
    QVERIFY(f.controller->validateForSend());
    QCOMPARE(namesOf(f.controller->attachments()), QStringList{"fresh.txt"});
}

// Covers a full draft, a note that goes through and a lost connection. The returned bool says
// whether the note is now in the draft.
void TestAttachmentDrafts::voiceNotes()
{
    QList<Attachment> five;
    for (int i = 0; i < 5; ++i)
        five << held(QStringLiteral("f%1").arg(i));
    Fixture full(five);
    QCOMPARE(runSync(full.controller->attachVoiceNote("RIFF....")), false);
    QCOMPARE(full.controller->error(), QStringLiteral("You can share up to 5 files per message."));

    Fixture f;
    // The note's name comes from the controller's clock, so the time is fixed. 09:05:00 turns into
    // 09-05-00.000 in the name: the colons become dashes and the milliseconds are written out.
    f.time.setNowUs(parseIso8601(QStringLiteral("2026-01-31T09:05:00Z"))->us);
    QCOMPARE(runSync(f.controller->attachVoiceNote("RIFF....")), true);
    QCOMPARE(namesOf(f.controller->attachments()), QStringList{"Voice message 2026-01-31T09-05-00.000Z.wav"});
    QCOMPARE(f.controller->busy(), false);

    // Drops the connection for each upload from here on, so a repeated try would fail the same
    // way.
    f.w.server.script(QStringLiteral("POST"), kUploads, Reply::dropped(), ruvo::testing::WorkspaceServer::kAlways);
    QCOMPARE(runSync(f.controller->attachVoiceNote("RIFF....")), false);
    QCOMPARE(f.controller->error(), QStringLiteral("Connect to your workspace to attach a file."));
    // The note attached before the connection was lost is still there. The failed one has added
    // nothing.
    QCOMPARE(f.controller->attachments().size(), 1);
}

} // namespace RUVO_TEST_FILE

// As with any Q_OBJECT class declared in a source file, the moc output included below supplies the
// meta-object through which the test slots are found.
RUVO_TEST_GUILESS_MAIN(TestAttachmentDrafts)
#include "tst_attachment_drafts.moc"
