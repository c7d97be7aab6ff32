// The profile photo editor with a stand-in open dialog against the test workspace: what a choice
// is refused for, reading within the limit, a late choice after another account signed in, metadata
// removed before the upload (same pixels), removing, the one photo loader's downloads, and
// pictures in both themes.

#include "account/profile_photo_file.h"
#include "account/ui/profile_photo_editor.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/profile_photo.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/modal.h"
#include "server/api.h"
#include "server/tst_api_support.h"
#include "session/ui/api_photo_source.h"
#include "support/run_sync.h"
#include "support/stillness.h"
#include "workspace/domains/people.h"
#include "workspace/workspace_server.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The bytes are exactly what the Qt image writer puts into the buffer. At quality 100 a JPEG is
// still lossy, so tests compare decoded JPEGs with each other and not with sample().
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return out;
}

// The largest channel values are 39 * 6 = 234, 29 * 8 = 232 and 68 * 3 = 204, so nothing wraps
// past 255. The gradient has no symmetry, so a mirrored copy is a different picture, which
// oneLoaderDownloadsOncePerKey() relies on.
QImage sample()
{
    QImage img(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 6, y * 8, (x + y) * 3));
    return img;
}

// Builds one JPEG marker segment: 0xFF, the marker, a two-byte length, then the payload. The
// payload has to stay within 65533 bytes, or the length no longer fits its two bytes.
QByteArray segment(quint8 marker, const QByteArray &payload)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    // The length field counts itself but not the marker. A payload of 9 bytes gives 11, written
    // high byte first as 00 0B.
    const int length = int(payload.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + payload;
}

// A JPEG as a camera writes it: location in an EXIF block and a comment after the start.
QByteArray jpegWithLocation()
{
    const QByteArray plain = encoded(sample(), "JPEG");
    // The size 6 is given because a plain C string would end at the first NUL and lose the two
    // zero bytes that belong to the EXIF identifier. The location is readable text, so a test can
    // search the bytes for it.
    const QByteArray exif = segment(0xE1, QByteArray("Exif\0\0", 6) + "GPSLatitude 38.7223N GPSLongitude 9.1393W");
    const QByteArray comment = segment(0xFE, "taken at home");
    // The first two bytes are the start-of-image marker, which has to stay in front. The extra
    // segments go directly behind it, ahead of everything the encoder wrote.
    return plain.left(2) + exif + comment + plain.mid(2);
}

// Text set on a QImage is written by the PNG writer as text chunks, so the pixels equal those of
// sample() and only the metadata differs.
QByteArray pngWithText()
{
    QImage img = sample();
    img.setText(QStringLiteral("Location"), QStringLiteral("Rua Augusta 12, Lisboa"));
    return encoded(img, "PNG");
}

// A chosen file that counts what is read of it; its announced length may be wrong (it grew).
class CountedFile : public AttachableFile {
public:
    // The announced length is independent of the chunks, so a test can claim too much, too little
    // or, with nullopt, no known length.
    CountedFile(QString name, QList<QByteArray> chunks, std::optional<qint64> announced)
        : m_name(std::move(name)), m_chunks(std::move(chunks)), m_announced(announced)
    {}
    // Counts the chunks handed out by openRead(). Asking for the next chunk after the last one
    // does not count, and neither does readAsBytes().
    int reads = 0;
    QString name() const override { return m_name; }
    std::optional<qint64> lengthSync() const override { return m_announced; }
    QCoro::Task<std::optional<qint64>> length() override { co_return m_announced; }
    ChunkSourcePtr openRead() override
    {
        struct Source : ChunkSource {
            // A plain pointer back to the file for its chunks and its counter, so the file has to
            // outlive the sources it opened.
            CountedFile *file;
            qsizetype next_ = 0;
            std::optional<QByteArray> next() override
            {
                // nullopt marks the end of the data. A file with an empty chunk list ends here on
                // the first call with reads still 0.
                if (next_ >= file->m_chunks.size())
                    return std::nullopt;
                ++file->reads;
                return file->m_chunks[next_++];
            }
        };
        auto s = std::make_unique<Source>();
        s->file = this;
        return s;
    }
    QCoro::Task<QByteArray> readAsBytes() override { co_return m_chunks.join(); }

private:
    QString m_name;
    QList<QByteArray> m_chunks;
    std::optional<qint64> m_announced;
};

// A file that tells the truth: one chunk, announced with its real size.
std::shared_ptr<CountedFile> fileOf(const QString &name, const QByteArray &bytes)
{
    return std::make_shared<CountedFile>(name, QList<QByteArray>{bytes}, bytes.size());
}

// The open dialog: answers what the test put in, optionally only once released.
class FakeDialog : public QObject, public ProfilePhotoFileDialog {
    Q_OBJECT
public:
    // Stays in place after an answer, so a second choice gets the same files until the test
    // replaces them. Left empty, it stands for a dialog the user cancelled.
    AttachableFiles next;
    // Has to be set before the choice starts, because chooseFiles() looks at it once on its way to
    // the answer.
    bool hold = false;
    QStringList titles;
    QCoro::Task<AttachableFiles> chooseFiles(QString title, QStringList extensions) override
    {
        // Recorded before any waiting, so a held dialog already counts as opened. The entry is the
        // title, a space and the extensions joined by commas.
        titles << title + QStringLiteral(" ") + extensions.join(u',');
        if (hold) {
            QCoro::Task<bool> waiting = awaitSignal(this, &FakeDialog::release);
            co_await std::move(waiting);
        }
        // Read after the wait, so what is in next at the time of the release is what the editor
        // gets.
        co_return next;
    }
signals:
    void release();
};

// The workspace, a signed-in client, the dialog and the window for one test. Members are destroyed
// in reverse order: the window goes first and takes its editors along while the client, the dialog
// and the server they use still exist.
struct World {
    testing::WorkspaceServer server;
    QString aliceId;
    std::unique_ptr<RuvoApi> api;
    std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
    OverlayWindow window;
    int changes = 0;

    explicit World(bool dark = false)
        : window(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()))
    {
        // A failed check in a constructor would merely leave the constructor and let the test run
        // on without a server, so the process is stopped instead.
        if (!server.listen())
            qFatal("the test workspace did not listen");
        aliceId = server.workspace().addUser({.username = QStringLiteral("alice"),
                                              .password = QStringLiteral("correct horse battery"),
                                              .displayName = QStringLiteral("Alice Liddell")});
        api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        // The session is made directly in the workspace, so no sign-in request is involved.
        api->setToken(server.workspace().createSession(aliceId));
        // The client gets a copy of the user as it is now. A test that changes this user in the
        // workspace afterwards has to call setMe() again, as removing() does before it creates the
        // editor.
        api->setMe(User::fromJson(server.workspace().user(aliceId)));
        window.resize(700, 400);
        window.show();
    }
    testing::PeopleDomain &people() { return server.workspace().get<testing::PeopleDomain>(); }
    ProfilePhotoEditor *editor()
    {
        // The widget tree owns the editor, so tests use the returned pointer without deleting it.
        // The callback counts in changes what the editor reports as done.
        auto *e = new ProfilePhotoEditor(
            api.get(), [this] { ++changes; }, dialog, window.field->parentWidget());
        window.field->parentWidget()->layout()->addWidget(e);
        e->show();
        return e;
    }
    // Runs until the editor has finished its current work. It is of use after a call that makes
    // the editor busy at once; an editor that has not started yet would already count as idle.
    bool idle(ProfilePhotoEditor *e)
    {
        return waitUntil([e] { return !e->isBusy(); });
    }
    // Counts downloads that reached the server, so a photo answered from the client's cache does
    // not show up here.
    int avatarGets()
    {
        int n = 0;
        for (const auto &r : server.requests())
            if (r.method == QLatin1String("GET") && r.path.contains(QLatin1String("/avatar/")))
                ++n;
        return n;
    }
};

} // namespace

// The tests that need an editor or the photo loader build a World of their own, so accounts,
// cached photos and scripted replies do not carry over from one to the next. A slot ending in
// _data supplies the rows for the slot of the same name.
class TestProfilePhotoEditor : public QObject {
    Q_OBJECT
private slots:
    void contentTypes();
    void metadataStripping_data();
    void metadataStripping();
    void readingStopsAtTheLimit();
    void refusedChoices_data();
    void refusedChoices();
    void cancelledAndCancel();
    void lateChoiceAfterAnotherAccountIsDropped();
    void uploadsWithoutMetadata_data();
    void uploadsWithoutMetadata();
    void removing();
    void oneLoaderDownloadsOncePerKey();
    void pictures();
};

void TestProfilePhotoEditor::contentTypes()
{
    QCOMPARE(profilePhotoContentType(QByteArray("\x89PNG\r\n\x1a\n", 8)), QStringLiteral("image/png"));
    QCOMPARE(profilePhotoContentType(QByteArray("\xFF\xD8\xFF", 3)), QStringLiteral("image/jpeg"));
    // Two of these are one byte short of a full signature: 7 of the 8 PNG bytes and 2 of the 3
    // JPEG bytes. The third is complete but of a format that is not accepted.
    for (const QByteArray &bad : {QByteArray("\x89PNG\r\n\x1a", 7), QByteArray("\xFF\xD8", 2), QByteArray("GIF89a")}) {
        try {
            profilePhotoContentType(bad);
            // Reached when the call returned without throwing; the test then ends here.
            QFAIL("accepted");
        } catch (const ApiException &e) {
            QCOMPARE(e.status(), 400);
            QCOMPARE(e.message(), kProfilePhotoWrongType);
        }
    }
}

// Each row is one complete segment and whether it must survive. Payloads with NUL bytes are given
// with an explicit size, as in the JFIF row, whose 14 bytes would otherwise end after the fourth.
void TestProfilePhotoEditor::metadataStripping_data()
{
    QTest::addColumn<QByteArray>("segments");
    QTest::addColumn<bool>("kept");
    QTest::newRow("JFIF") << segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) << true;
    QTest::newRow("EXIF") << segment(0xE1, QByteArray("Exif\0\0GPS", 9)) << false;
    QTest::newRow("XMP") << segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>") << false;
    // A colour profile decides how the pixel values are shown, so losing it could change the look
    // of the photo.
    QTest::newRow("ICC profile") << segment(0xE2, QByteArray("ICC_PROFILE\0\1\1abcd", 18)) << true;
    // The same marker as the colour profile, but another identifier. The marker alone therefore
    // does not settle whether a segment stays.
    QTest::newRow("other APP2") << segment(0xE2, "MPF\0 pictures") << false;
    QTest::newRow("IPTC") << segment(0xED, "Photoshop 3.0\0 caption") << false;
    // This segment tells a decoder which colour transform was used, so a photo that has it may
    // decode to wrong colours without it.
    QTest::newRow("Adobe") << segment(0xEE, QByteArray("Adobe\0d\0\0\0\0\1", 12)) << true;
    QTest::newRow("comment") << segment(0xFE, "a comment") << false;
}

void TestProfilePhotoEditor::metadataStripping()
{
    QFETCH(QByteArray, segments);
    QFETCH(bool, kept);
    const QByteArray plain = encoded(sample(), "JPEG");
    // Plain JPEGs carry only JFIF before the tables: stripping leaves them as they are.
    QCOMPARE(stripPhotoMetadata(plain), plain);
    // The segment goes in right after the two-byte start marker, where jpegWithLocation() puts its
    // blocks too.
    const QByteArray withSegment = plain.left(2) + segments + plain.mid(2);
    // Both outcomes are compared byte for byte: a kept segment leaves the file untouched, and a
    // dropped one gives back exactly the file it was inserted into.
    QCOMPARE(stripPhotoMetadata(withSegment), kept ? withSegment : plain);
    // A damaged file is refused, not passed on.
    try {
        // The last payload byte and the rest of the image are missing, so the length points past
        // the end. In the comment row it promises 11 bytes and 10 follow. This must fail for kept
        // and dropped kinds alike.
        stripPhotoMetadata(withSegment.left(2) + segments.left(segments.size() - 1));
        QFAIL("accepted");
    } catch (const ApiException &e) {
        QCOMPARE(e.status(), 400);
    }
}

// Calls readProfilePhoto() without an editor. outcome() turns the result into text, "ok" or "api"
// with the status and message, so a refusal can be compared in one line.
void TestProfilePhotoEditor::readingStopsAtTheLimit()
{
    const QByteArray png = encoded(sample(), "PNG");
    // Known to be too large: refused before a byte is read.
    auto big = std::make_shared<CountedFile>(QStringLiteral("big.png"), QList<QByteArray>{png}, 6 * 1024 * 1024);
    QCOMPARE(outcome(readProfilePhoto(big)), QStringLiteral("api 413 Choose a photo up to 5 MB."));
    // The announced 6 MB was enough for the refusal; no chunk was asked for.
    QCOMPARE(big->reads, 0);
    // Announced small, grown to 6 MB while read: the chunk that passes the limit stops the read.
    QByteArray grown = png;
    // The PNG signature stays in front and the added bytes are left as they come, since the size
    // is what matters here.
    grown.resize(6 * 1024 * 1024);
    auto growing = std::make_shared<CountedFile>(QStringLiteral("grown.png"),
                                                 QList<QByteArray>{grown, QByteArray(1024, 'x')}, 1024);
    QCOMPARE(outcome(readProfilePhoto(growing)), QStringLiteral("api 413 Choose a photo up to 5 MB."));
    // The first chunk passes the limit by itself, so the second one of 1024 bytes must not be
    // fetched.
    QCOMPARE(growing->reads, 1);
    // Exactly at the limit in several chunks is fine.
    QByteArray atLimit = png;
    atLimit.resize(kProfilePhotoFileLimit);
    // No length is announced here, so the refusal carries the same message as a photo that is too
    // large, although these bytes would fit. The sized file below holds the same chunks with a
    // length.
    auto chunked = std::make_shared<CountedFile>(
        QStringLiteral("ok.png"), QList<QByteArray>{atLimit.left(4'000'000), atLimit.mid(4'000'000)}, std::nullopt);
    // Without a length of its own the file system's is asked; this one has none.
    QCOMPARE(outcome(readProfilePhoto(chunked)), QStringLiteral("api 413 Choose a photo up to 5 MB."));
    auto sized = std::make_shared<CountedFile>(QStringLiteral("ok.png"),
                                               QList<QByteArray>{atLimit.left(4'000'000), atLimit.mid(4'000'000)},
                                               kProfilePhotoFileLimit);
    QByteArray read;
    QCOMPARE(outcome(readProfilePhoto(sized), [&](const QByteArray &b) { read = b; }), QStringLiteral("ok"));
    // The chunks must come back joined in order and complete, including the last byte at the
    // limit.
    QCOMPARE(read, atLimit);
}

void TestProfilePhotoEditor::refusedChoices_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray png = encoded(sample(), "PNG");
    QByteArray sixMb = png;
    sixMb.resize(6 * 1024 * 1024);
    // Both files are good photos, so their number is the reason for the refusal.
    QTest::newRow("two files") << 2 << png << ProfilePhotoEditor::kOneFile;
    QTest::newRow("6 MB") << 1 << sixMb << kProfilePhotoTooLarge;
    // An empty file shares the message of a too large one; it does not get as far as the check of
    // the file type.
    QTest::newRow("empty") << 1 << QByteArray() << kProfilePhotoTooLarge;
    // The header gives a size of 40 x 30 with the low byte first, and zeros pad the file. The name
    // ends in .png in refusedChoices(), so the refusal has to come from the content.
    QTest::newRow("a GIF named .png") << 1 << QByteArray("GIF89a\x28\0\x1e\0", 10) + QByteArray(200, '\0')
                                      << kProfilePhotoWrongType;
    // 20 bytes are the 8-byte signature, the length and name of the first chunk, and the width.
    // The type check passes, but the height is already missing.
    QTest::newRow("damaged header") << 1 << png.left(20) << QStringLiteral("Choose a valid JPEG or PNG photo.");
}

void TestProfilePhotoEditor::refusedChoices()
{
    QFETCH(int, files);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    World w;
    ProfilePhotoEditor *e = w.editor();
    // The name is the same good one for each row, so it gives no hint of what is wrong with the
    // bytes.
    for (int i = 0; i < files; ++i)
        w.dialog->next << fileOf(QStringLiteral("photo.png"), bytes);
    e->chooseButton()->click();
    QVERIFY(w.idle(e));
    QCOMPARE(e->error(), std::optional<QString>(error));
    // Nothing is left to save after a refusal, and the choose button stays in view for another
    // try.
    QVERIFY(!e->pendingBytes());
    QVERIFY(e->chooseButton()->isVisible());
    // The single entry shows that the dialog was opened once, with JPEG and PNG as the offered
    // extensions.
    QCOMPARE(w.dialog->titles, QStringList{"Choose a profile photo (JPEG or PNG) jpg,jpeg,png"});
}

void TestProfilePhotoEditor::cancelledAndCancel()
{
    World w;
    ProfilePhotoEditor *e = w.editor();
    QCOMPARE(e->chooseButton()->text(), QStringLiteral("Add photo"));
    QVERIFY(!e->removeButton()->isVisible());
    e->choose(); // the dialog answers nothing: cancelled
    QVERIFY(w.idle(e));
    // Cancelling the dialog is not a failure, so there is no message and the editor is as it was
    // before.
    QVERIFY(!e->error());
    QVERIFY(!e->pendingBytes());

    w.dialog->next = {fileOf(QStringLiteral("me.png"), encoded(sample(), "PNG"))};
    e->choose();
    QVERIFY(w.idle(e));
    QVERIFY(e->pendingBytes());
    // The preview keeps the photo's own size of 40 x 30; it is not scaled or cropped at this
    // point.
    QCOMPARE(e->preview().size(), QSize(40, 30));
    QVERIFY(e->saveButton()->isVisible() && e->cancelButton()->isVisible());
    // While a photo is pending, saving and cancelling take the place of choosing.
    QVERIFY(!e->chooseButton()->isVisible());
    e->cancelButton()->click();
    // Checked without waiting: cancelling takes effect within the click itself.
    QVERIFY(!e->pendingBytes());
    QVERIFY(e->preview().isNull());
    QVERIFY(e->chooseButton()->isVisible());
}

void TestProfilePhotoEditor::lateChoiceAfterAnotherAccountIsDropped()
{
    World w;
    ProfilePhotoEditor *e = w.editor();
    w.dialog->hold = true;
    // The bytes are no photo on purpose. If the late choice were still examined, it would leave a
    // wrong-type error, so the missing error below proves that it was dropped before that.
    w.dialog->next = {fileOf(QStringLiteral("me.png"), QByteArray("not a photo"))};
    e->choose();
    // Makes sure the choice is really under way before the account changes.
    QCOMPARE(e->status(), std::optional<QString>(QStringLiteral("Opening photos…")));
    const QString bobId =
        w.server.workspace().addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("pw pw pw pw")});
    // The same client now belongs to another user while the editor is still the one made for the
    // first.
    w.api->setMe(User::fromJson(w.server.workspace().user(bobId)));
    emit w.dialog->release();
    QVERIFY(w.idle(e));
    QVERIFY(!e->error()); // dropped without a word
    QVERIFY(!e->pendingBytes());
    // Nothing more is done for the other account.
    e->choose();
    // The dialog is still set to hold, so a choice that had opened it would remain busy. Being
    // idle right away means that choose() turned back.
    QVERIFY(!e->isBusy());
}

void TestProfilePhotoEditor::uploadsWithoutMetadata_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("JPEG with a location") << jpegWithLocation() << QByteArray("GPSLatitude");
    QTest::newRow("PNG with a text chunk") << pngWithText() << QByteArray("Rua Augusta");
}

void TestProfilePhotoEditor::uploadsWithoutMetadata()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, secret);
    // Without this the later check for its absence would also pass for a photo that had no such
    // text to begin with.
    QVERIFY(bytes.contains(secret));
    World w;
    ProfilePhotoEditor *e = w.editor();
    // The name has no extension, so the format has to be recognised from the bytes.
    w.dialog->next = {fileOf(QStringLiteral("photo"), bytes)};
    e->choose();
    QVERIFY(w.idle(e));
    QVERIFY(e->pendingBytes());
    e->saveButton()->click();
    // Works because saving makes the editor busy within the click; otherwise the wait would end
    // before the upload.
    QVERIFY(w.idle(e));
    QVERIFY(!e->error());
    QCOMPARE(w.changes, 1);
    QCOMPARE(w.window.bars->text(), QStringLiteral("Profile photo saved"));
    // The user is read again from the workspace, because the upload gave the account a new photo
    // revision and the stored photo is looked up by it.
    const User me = User::fromJson(w.server.workspace().user(w.aliceId));
    const auto stored = w.people().avatar(w.aliceId, me.avatarRevision());
    QVERIFY(stored);
    QVERIFY(!stored->first.contains(secret));
    QVERIFY(!stored->first.contains("Exif") && !stored->first.contains("tEXt"));
    // Same format, same pixels.
    QCOMPARE(profilePhotoContentType(stored->first), profilePhotoContentType(bytes));
    // Both sides are brought to one pixel format first. For the JPEG row equal pixels also mean
    // that the picture was not encoded a second time, which would shift values slightly.
    QCOMPARE(QImage::fromData(stored->first).convertToFormat(QImage::Format_RGB32),
             QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(e->chooseButton()->text(), QStringLiteral("Change photo"));
    QVERIFY(e->removeButton()->isVisible());
}

void TestProfilePhotoEditor::removing()
{
    World w;
    w.people().setAvatar(w.aliceId, encoded(sample(), "PNG"), "image/png");
    // The client's copy of the user predates the photo. It has to be renewed before the editor is
    // created, which then offers changing and removing from the start.
    w.api->setMe(User::fromJson(w.server.workspace().user(w.aliceId)));
    ProfilePhotoEditor *e = w.editor();
    QCOMPARE(e->chooseButton()->text(), QStringLiteral("Change photo"));
    e->removeButton()->click();
    DialogPanel *ask = nullptr;
    // The question appears some time after the click, so the search is repeated until it finds the
    // panel by its object name and stores it in ask.
    QVERIFY(
        waitUntil([&] { return (ask = w.window.findChild<DialogPanel *>(QStringLiteral("profilePhotoRemoveAsk"))); }));
    QCOMPARE(ask->titleLabel()->text(), QStringLiteral("Remove profile photo?"));
    // Closing with false is the answer No, and the editor must not start a request for it.
    Route::of(ask)->close(false);
    QVERIFY(!e->isBusy());
    // The next question is a dialog of its own: the declined one leaves first.
    QVERIFY(waitUntil([&] { return !w.window.findChild<DialogPanel *>(QStringLiteral("profilePhotoRemoveAsk")); }));

    // The scripted failure answers one DELETE. The removal confirmed at the end of this test gets
    // the workspace's normal answer again.
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/me/avatar"),
                    testing::Reply::error(503, QStringLiteral("Photos are resting.")));
    e->removeButton()->click();
    QVERIFY(
        waitUntil([&] { return (ask = w.window.findChild<DialogPanel *>(QStringLiteral("profilePhotoRemoveAsk"))); }));
    Route::of(ask)->close(true);
    // Waits for the error itself, as the request may not have started yet when the dialog closes.
    QVERIFY(waitUntil([&] { return e->error().has_value(); }));
    QCOMPARE(*e->error(), QStringLiteral("Photos are resting."));
    // Only the confirmed removal went out: the declined one would have been on its way before it.
    QCOMPARE(w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/me/avatar")), 1);
    // The old panel has the same object name, so the next search could find it and answer the
    // wrong question.
    QVERIFY(waitUntil([&] { return !w.window.findChild<DialogPanel *>(QStringLiteral("profilePhotoRemoveAsk")); }));

    e->removeButton()->click();
    QVERIFY(
        waitUntil([&] { return (ask = w.window.findChild<DialogPanel *>(QStringLiteral("profilePhotoRemoveAsk"))); }));
    Route::of(ask)->close(true);
    // The count is still 1 here although two removals were confirmed: the failed one did not
    // report a change.
    QVERIFY(waitUntil([&] { return w.changes == 1; }));
    QVERIFY(w.idle(e));
    QCOMPARE(w.window.bars->text(), QStringLiteral("Profile photo removed"));
    QCOMPARE(e->chooseButton()->text(), QStringLiteral("Add photo"));
    QVERIFY(!e->removeButton()->isVisible());
}

void TestProfilePhotoEditor::oneLoaderDownloadsOncePerKey()
{
    World w;
    const QString bobId = w.server.workspace().addUser({.username = QStringLiteral("bob"),
                                                        .password = QStringLiteral("pw pw pw pw"),
                                                        .displayName = QStringLiteral("Bob Stone")});
    const QString carolId =
        w.server.workspace().addUser({.username = QStringLiteral("carol"), .password = QStringLiteral("pw pw pw pw")});
    w.people().setAvatar(bobId, encoded(sample(), "PNG"), "image/png");
    // Hands the client both users, with their names and photo revisions, before the widgets ask
    // for them.
    w.api->rememberProfileUsers(
        {User::fromJson(w.server.workspace().user(bobId)), User::fromJson(w.server.workspace().user(carolId))});
    ApiPhotoSource *source = ApiPhotoSource::of(w.api.get());
    auto *fallback = new QLabel(QStringLiteral("BS"));
    // This widget and the tile below show the same person at sizes 64 and 36, yet they must share
    // one download.
    ProfilePhoto bob(QStringLiteral("bob"), 64, fallback, source, 16);
    PersonTile tile(QStringLiteral("bob"), QStringLiteral("Bob Stone"), 36, std::nullopt, source);
    PersonTile carol(QStringLiteral("carol"), std::nullopt, 36, std::nullopt, source);
    QVERIFY(!fallback->isHidden());
    QVERIFY(waitUntil([&] { return bob.hasPhoto() && tile.showsPhoto(); }));
    QVERIFY(fallback->isHidden());
    QCOMPARE(bob.accessibleName(), QStringLiteral("Bob Stone profile photo"));
    QCOMPARE(bob.image().size(), QSize(40, 30));
    QCOMPARE(w.avatarGets(), 1); // shared through the client's cache

    // A new display name keeps the key: no download (none asked for, so the client's cache gains
    // no entry), the label follows.
    w.people().updateProfile(bobId, QStringLiteral("Robert Stone"));
    w.api->rememberProfileUsers({User::fromJson(w.server.workspace().user(bobId))});
    // Taken before the event loop runs again, so an entry added by the widgets in answer to the
    // new name would make the later count differ.
    const int cached = w.api->photoCacheSize();
    // The changed label shows that the widget has dealt with the update. Checking the counts
    // before that would prove nothing.
    QVERIFY(waitUntil([&] { return bob.accessibleName() == QStringLiteral("Robert Stone profile photo"); }));
    QCOMPARE(w.api->photoCacheSize(), cached);
    QCOMPARE(w.avatarGets(), 1);
    QVERIFY(!carol.showsPhoto()); // an empty revision asks for nothing

    // A new photo passes through the fallback.
    w.people().setAvatar(bobId, encoded(sample().mirrored(), "PNG"), "image/png");
    w.api->rememberProfileUsers({User::fromJson(w.server.workspace().user(bobId))});
    // hasPhoto() alone could still be true from the old photo; the second request is what shows
    // that the new one was fetched. Two in total also means that the widget and the tile shared it
    // again.
    QVERIFY(waitUntil([&] { return bob.hasPhoto() && w.avatarGets() == 2; }));
}

// Saves pictures to look at in the temporary folder. They are not compared with anything; the
// checks here just make sure that the intended state is reached before the grab.
void TestProfilePhotoEditor::pictures()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-pictures/photo-editor"));
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        World w(dark);
        ProfilePhotoEditor *e = w.editor();
        // Grabbing during an animation or a pending layout would catch a state in between.
        QVERIFY(waitForStillness());
        e->grab().save(dir + QStringLiteral("/idle") + suffix);
        w.dialog->next = {fileOf(QStringLiteral("me.jpg"), jpegWithLocation())};
        e->choose();
        QVERIFY(w.idle(e));
        QVERIFY(waitForStillness());
        e->grab().save(dir + QStringLiteral("/preview") + suffix);
        w.window.resize(420, 400);
        // The narrow window makes the buttons leave the place beside the photo, and this happens
        // after the resize, so the grab has to wait for it.
        QVERIFY(waitUntil([&] { return !e->buttonsBeside(); }));
        QVERIFY(waitForStillness());
        e->grab().save(dir + QStringLiteral("/narrow") + suffix);
    }
}

} // namespace RUVO_TEST_FILE

// FakeDialog and the test class declare Q_OBJECT in this source file, so the moc output has to be
// included here, below their definitions.
RUVO_TEST_MAIN(TestProfilePhotoEditor)
#include "tst_profile_photo_editor.moc"
