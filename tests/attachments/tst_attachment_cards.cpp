// The attachment cards and the voice player offscreen, over the test workspace: which chip opens
// and which saves, opening with a fallback to saving, the save name offered for hostile names,
// previews, the player's pause rules with a fake audio player, and pictures of the cards.

#include "base/file_names.h"
#include "attachments/ui/message_attachments.h"
#include "attachments/ui/voice_note_dialog.h"
#include "attachments/ui/voice_note_player.h"
#include "attachments/voice_note.h"
#include "base/async.h"
#include "conversation/ui/message_row.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/theme_builder.h"
#include "platform/url_launcher.h"
#include "server/api.h"
#include "server/attachment_api.h"
#include "server/tst_api_support.h"
#include "support/run_sync.h"
#include "support/stillness.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Stands in for the system's opener: records each address and replies with answer as it is at the
// moment of the call, so a test must set answer before the click that leads here.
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

// Plays the user's part in the save dialog. The title and suggested name of each call are kept
// even when the reply is a cancel, so tests can tell "never asked" from "asked and cancelled".
class FakeSaveDialog : public SaveFileDialog {
public:
    // Empty until a test sets a path, and the card takes empty as a cancelled dialog.
    std::optional<QString> answer;
    QStringList titles, suggested;
    QCoro::Task<std::optional<QString>> choosePlace(QString title, QString name) override
    {
        titles << title;
        suggested << name;
        co_return answer;
    }
};

// Makes no sound and moves through states only when told to. Its signals are emitted directly from
// the calls, so with direct connections the widget has reacted by the time play(), pause() or
// finish() returns.
class FakePlayer : public platform::AudioPlayer {
    Q_OBJECT
public:
    // The pause count lives with the caller, not in the player, so it can still be read and
    // compared after the player has been deleted.
    explicit FakePlayer(int *pauses) : m_pauses(pauses) {}
    int plays = 0, resumes = 0;
    QCoro::Task<> play(QByteArray bytes, QString mime) override
    {
        ++plays;
        m_mime = mime;
        m_bytes = bytes;
        set(State::playing);
        // The length is in microseconds: 42,000,000 makes 42 s, which the widget shows as "0:42".
        emit durationChanged(42'000'000);
        co_return;
    }
    QCoro::Task<> pause() override
    {
        // Counted before the state is looked at, so a pause sent to a player that isn't playing
        // still shows in the count, though it changes no state and emits nothing.
        ++*m_pauses;
        if (m_state == State::playing)
            set(State::paused);
        co_return;
    }
    QCoro::Task<> resume() override
    {
        ++resumes;
        set(State::playing);
        co_return;
    }
    void release() override {}
    State state() const override { return m_state; }
    // Called by a test to act as the clip reaching its end. The state is already completed when
    // completed() goes out, so a slot that asks state() sees the final value.
    void finish()
    {
        set(State::completed);
        emit completed();
    }
    QString m_mime;
    QByteArray m_bytes;

private:
    void set(State s)
    {
        // Stored before the signal, so a slot that reads state() while handling stateChanged gets
        // the new state and not the old one.
        m_state = s;
        emit stateChanged(s);
    }
    State m_state = State::stopped;
    int *m_pauses;
};

// A microphone that always has permission and delivers no sound by itself: the test emits chunk()
// on it to feed the recorder. It adds no signals of its own, so it needs no Q_OBJECT.
class FakeMic : public platform::VoiceCapture {
public:
    int starts = 0, disposals = 0;
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start() override
    {
        ++starts;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        // The stream ends within stop(), before its task completes, so the recorder gets the end
        // of the stream without another event from the test.
        emit streamEnded();
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        ++disposals;
        co_return;
    }
};

// A task that is finished as soon as it is made, for an attach that is answered without a wait.
QCoro::Task<bool> answerWith(bool value) { co_return value; }

// An upload that answers only when the gate's name changes, with its answer then.
QCoro::Task<bool> heldAt(QObject *gate, const bool *answer)
{
    // objectNameChanged fires only when the name really changes, so the gate must be given a name
    // it doesn't have yet. Both the gate and the bool behind answer must outlive the wait, as only
    // their pointers are kept.
    QCoro::Task<bool> waiting = awaitSignal(gate, &QObject::objectNameChanged);
    co_await std::move(waiting);
    co_return *answer;
}

// Encodes a plain one-colour image in memory, so tests can choose the pixel size that previews are
// scaled from without keeping picture files.
QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Everything one test needs: server and signed-in client, temporary folder, fakes and a window.
// Members are destroyed in reverse order, so the window and the cards in it go first, while the
// fakes, the pause counter, the folder and the client they point to still exist. Keep window
// declared after those.
struct Screen {
    SignedIn w;
    QString channel;
    QTemporaryDir dir;
    FakeLauncher launcher;
    FakeSaveDialog saver;
    int pauses = 0;
    // Follows the player made last and turns null when its owner deletes it. It is also null until
    // a widget has asked for a player at all.
    QPointer<FakePlayer> player;
    std::unique_ptr<OverlayWindow> window;
    AttachmentEnvironment *env;
    QWidget *page = nullptr;

    explicit Screen(const RuvoTokens &tokens = RuvoTokens::clearDeskLight())
    {
        // Uploads go to this channel, so it lists alice, whom the client is signed in as.
        channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        window = std::make_unique<OverlayWindow>(ruvoTheme(tokens), QSize(520, 700));
        env = new AttachmentEnvironment(window.get());
        env->saveDialog = &saver;
        // Files to be opened are written below the temporary folder, which removes them with the
        // Screen and lets tests check the path.
        env->openBase = dir.path();
        // The factory hands ownership to the widget that asks and keeps only a weak pointer. It
        // captures this, so a Screen must stay where it was built and not be copied or moved.
        env->players = [this] {
            auto p = std::make_unique<FakePlayer>(&pauses);
            player = p.get();
            return platform::AudioPlayerPtr(std::move(p));
        };
        // The cards aren't handed the environment in their constructor, so it has to be in place
        // on the window before the first card is made.
        provideScope<AttachmentEnvironment>(window.get(), env);
        page = window->nav->top()->findChild<QWidget *>(QStringLiteral("home"));
        window->show();
    }
    // The cards open files through the fake launcher.
    Services services() { return {.urlLauncher = &launcher}; }
    // Goes through the real upload call and blocks until it ends, so the attachment returned
    // carries the id and type the server gave it. A failed upload throws out of the test.
    Attachment upload(const QString &name, const QByteArray &bytes)
    {
        return runSync(uploadAttachment(*w.api, channel, name, bytes));
    }
    // Puts a new set of cards at the top of the page and leaves earlier sets where they are, so a
    // second call in one test shows both. Without a second argument the cards use the fake
    // launcher. The page's layout must be a QVBoxLayout, as the cast doesn't check.
    MessageAttachments *show(QList<Attachment> files, std::optional<Services> with = std::nullopt)
    {
        auto *cards = new MessageAttachments(w.api.get(), with.value_or(services()), std::move(files), page);
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, cards);
        oneTurn(); // the page lays the cards out
        return cards;
    }
    template <typename Pred>
    bool waitFor(Pred pred)
    {
        // Events keep running during the wait, and it ends as soon as the predicate holds. The 10
        // s are only the limit for giving up, so a passing test doesn't pay for them.
        return QTest::qWaitFor(pred, 10'000);
    }
    QString snack() const { return window->bars->isShowing() ? window->bars->text() : QString(); }
};

// Finds a button by object name anywhere below w and gives null when there is none, which the
// tests use to check that a button is absent.
QAbstractButton *child(QWidget *w, const char *name) { return w->findChild<QAbstractButton *>(QLatin1String(name)); }

} // namespace

// Each test that needs a window builds its own Screen, so uploads, request counts, caches and
// fakes start fresh and the tests can run in any order.
class TestAttachmentCards : public QObject {
    Q_OBJECT
private slots:
    void chipsOpenOrSave()
    {
        Screen s;
        // The name has no extension on purpose of the check below: the chip still opens it, so the
        // decision can't come from the file name alone.
        const Attachment pdf = s.upload("Report", "%PDF-1.7 body");
        const Attachment png = s.upload("photo.png", pngBytes({20, 10}, Qt::red));
        // The escape \x04 ends at the "z", which is no hex digit, so this is 2 + 2 + 3 = 7 bytes,
        // the "7 B" expected in the accessible name.
        const Attachment zip = s.upload("archive.zip", "PK\x03\x04zip");
        const Attachment wav = s.upload("note.wav", voiceNoteWav(QByteArray(32'000, 0)));
        MessageAttachments *cards = s.show({pdf, png, zip, wav});
        QCOMPARE(cards->cards().size(), 4);

        AttachmentCard *pdfCard = cards->cards()[0];
        QVERIFY(pdfCard->chipOpens());
        QCOMPARE(child(pdfCard, "attachment-chip")->toolTip(), QStringLiteral("Open Report"));
        QVERIFY(child(pdfCard, "attachment-save"));

        AttachmentCard *imageCard = cards->cards()[1];
        QVERIFY(!imageCard->chipOpens());
        QCOMPARE(child(imageCard, "attachment-chip")->toolTip(), QStringLiteral("Save photo.png"));
        // Where the chip itself saves there is no second save button; only a chip that opens, or a
        // card without a chip, has one.
        QVERIFY(!child(imageCard, "attachment-save"));
        // No click is needed: an image card starts loading its preview by itself, so the test only
        // waits for it.
        QVERIFY(s.waitFor([&] { return imageCard->previewState() == AttachmentCard::PreviewState::ready; }));

        AttachmentCard *zipCard = cards->cards()[2];
        QVERIFY(!zipCard->chipOpens());
        QCOMPARE(child(zipCard, "attachment-chip")->accessibleName(), QStringLiteral("Save archive.zip, 7 B"));

        // A voice note has the player in place of the chip, so saving is left to the separate
        // button.
        AttachmentCard *voiceCard = cards->cards()[3];
        QVERIFY(!child(voiceCard, "attachment-chip"));
        QVERIFY(child(voiceCard, "attachment-save"));
        QVERIFY(voiceCard->findChild<VoiceNotePlayer *>());
    }

    void openWritesOnceThenFallsBackToSave()
    {
        Screen s;
        const Attachment pdf = s.upload("Report", "%PDF-1.7 body");
        AttachmentCard *card = s.show({pdf})->cards()[0];
        child(card, "attachment-chip")->click();
        // Both conditions are needed: the launcher must have been asked, and the card must have
        // finished handling its answer before error() means anything.
        QVERIFY(s.waitFor([&] { return !card->isBusy() && !s.launcher.opened.isEmpty(); }));
        const QString path = s.launcher.opened[0].toLocalFile();
        QVERIFY(path.startsWith(s.dir.path() + "/ruvo-open/"));
        // The copy given to the system gets the extension of its type, "Report" becoming
        // "Report.pdf", so that a program can be found for it.
        QVERIFY(path.endsWith("/Report.pdf"));
        QVERIFY(!card->error());
        QVERIFY(s.saver.titles.isEmpty());
        // The total includes the upload and the first download, so only the difference from here
        // on says anything.
        const int downloads = s.w.server.requests().size();

        // The system has no program for it: the save dialog comes instead; cancelling shows nothing.
        s.launcher.answer = false;
        child(card, "attachment-chip")->click();
        // The fake dialog answers with a cancel here, yet the save's download is still counted
        // below.
        QVERIFY(s.waitFor([&] { return !s.saver.titles.isEmpty() && !card->isBusy(); }));
        QCOMPARE(s.saver.titles, QStringList{kSaveDialogTitle});
        QCOMPARE(s.launcher.opened.size(), 2);
        QVERIFY(!card->error());
        QCOMPARE(s.snack(), QString());
        // Reopening used the copy already written; only the save downloaded again.
        QCOMPARE(s.w.server.requests().size(), downloads + 1);
    }

    // The opener's own answer decides, however long it takes on a busy machine: a refusal, at once
    // or after 3 s, ends in the save dialog; an acceptance after 3 s opens the file once and saves
    // nothing.
    void theOpenersAnswerDecides_data()
    {
        // Each row is the tail of a shell script: an optional delay, then the exit code that is
        // the opener's answer. The second column says whether that answer accepts the file.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("taken");
        // Some 3 s, and sooner once the test's folder is gone, so it never outlives the test.
        const QByteArray slowly("i=0\nwhile [ $i -lt 60 ] && [ -e \"$0\" ]; do sleep 0.05; i=$((i+1)); done\n");
        // The exit code carries the refusal: 3 here, against 0 in the accepting row. Inside the
        // script $1 is the address to open and $0 the script itself.
        const QByteArray refuse("echo \"no method available for opening '$1'\" >&2\nexit 3\n");
        QTest::newRow("refuses at once") << refuse << false;
        QTest::newRow("refuses after 3 s") << slowly + refuse << false;
        QTest::newRow("accepts after 3 s") << slowly + "exit 0\n" << true;
    }
    void theOpenersAnswerDecides()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, taken);
        Screen s;
        // Each run adds the address it was given to "<opener>.runs".
        const QString opener = s.dir.filePath(QStringLiteral("opener"));
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The line is written before any delay, so a run is on record even while the script still
        // waits. A second launch of the same file would add a second line and fail the count
        // below.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.runs\"\n" + answer);
        // Closing flushes the text and lets go of the file, since Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The real launcher with the script as its program, so the path from exit code to card is
        // tested and not a fake's answer.
        platform::OpenerUrlLauncher launcher(opener);
        const Attachment pdf = s.upload("Report.pdf", "%PDF-1.7 body");
        AttachmentCard *card = s.show({pdf}, Services{.urlLauncher = &launcher})->cards()[0];
        QVERIFY(card->chipOpens());
        child(card, "attachment-chip")->click();
        // Checked straight after the click, with no events run between: the card must be busy at
        // once, or a second click could start the opener again.
        QVERIFY(card->isBusy());
        // A minute instead of the usual 10 s, because the slow rows take some 3 s in the script
        // alone and a loaded machine stretches that.
        QTRY_VERIFY_WITH_TIMEOUT(!card->isBusy(), 60'000);
        QFile runs(opener + QStringLiteral(".runs"));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // The text ends with a newline, which would give one empty entry more, so empty parts are
        // dropped before counting.
        const QStringList given = QString::fromUtf8(runs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(given.size(), 1);
        QVERIFY(given[0].endsWith(QStringLiteral("/Report.pdf")));
        QCOMPARE(s.saver.titles, taken ? QStringList() : QStringList{kSaveDialogTitle});
        if (!taken)
            QCOMPARE(s.saver.suggested, QStringList{QStringLiteral("Report.pdf")});
        QVERIFY(!card->error());
    }

    void saveOffersASafeNameAndWrites_data()
    {
        // Both kinds of slash turn into underscores, so "../x" becomes ".._x" and names no parent
        // folder. "con" is a reserved device name on Windows even with an extension, so it gets an
        // underscore in front.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("offered");
        QTest::newRow("parent path") << "../x"
                                     << ".._x";
        QTest::newRow("device name") << "con.txt"
                                     << "_con.txt";
        QTest::newRow("slashes") << "a/b\\c.txt"
                                 << "a_b_c.txt";
    }
    void saveOffersASafeNameAndWrites()
    {
        QFETCH(QString, name);
        QFETCH(QString, offered);
        Screen s;
        const Attachment a = s.upload(name, "plain text");
        AttachmentCard *card = s.show({a})->cards()[0];
        const QString target = s.dir.path() + "/picked";
        // The place picked shares nothing with the suggested name, which shows that the bytes go
        // exactly where the dialog said, with no extension added.
        s.saver.answer = target;
        // Starts the save without waiting for its task; the end is seen through isBusy() below.
        detach(card->save());
        QVERIFY(s.waitFor([&] { return !card->isBusy(); }));
        QCOMPARE(s.saver.suggested, QStringList{offered});
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("plain text"));
        QCOMPARE(s.snack(), card_texts::kFileSaved);
    }

    void downloadFailureShowsTheServersSentence()
    {
        Screen s;
        const Attachment pdf = s.upload("Report.pdf", "%PDF-1.7 body");
        // Built by hand with an id the server never gave out, so the download is refused. The PDF
        // type makes the chip an opening one, which leads the click to that download.
        const Attachment gone({.id = "missing", .name = "Gone.pdf", .contentType = "application/pdf", .size = 4});
        AttachmentCard *card = s.show({gone, pdf})->cards()[0];
        child(card, "attachment-chip")->click();
        QVERIFY(s.waitFor([&] { return card->error().has_value(); }));
        // The server's own sentence, not the card's generic one.
        QVERIFY(!card->error()->isEmpty());
        QVERIFY(*card->error() != card_texts::kCouldNotOpen);
        QVERIFY(!card->isBusy());
        QVERIFY(s.launcher.opened.isEmpty());
    }

    void previewFailsAndRetries()
    {
        Screen s;
        // isImage makes the card try a preview, and the unknown id makes the download itself fail.
        // That ends in failed, which offers a retry.
        const Attachment broken(
            {.id = "missing", .name = "a.png", .contentType = "image/png", .size = 4, .isImage = true});
        AttachmentCard *card = s.show({broken})->cards()[0];
        QVERIFY(s.waitFor([&] { return card->previewState() == AttachmentCard::PreviewState::failed; }));
        QVERIFY(child(card, "retry-preview")->isVisible());

        const Attachment notImage = s.upload("fake.png", "not an image at all");
        // The record is rebuilt around the stored file's id so that the card tries a preview
        // whatever the server made of the bytes. This download succeeds and the decoding doesn't,
        // which is a state of its own, undecodable.
        const Attachment flagged({.id = notImage.id(),
                                  .name = "fake.png",
                                  .contentType = "image/png",
                                  .size = notImage.size(),
                                  .isImage = true});
        AttachmentCard *other = s.show({flagged})->cards()[0];
        QVERIFY(s.waitFor([&] { return other->previewState() == AttachmentCard::PreviewState::undecodable; }));
    }

    // A preview is downloaded once, kept decoded at its box's size, and shown again from the cache
    // by a new card; the viewer alone fetches the image at its own size.
    void previewsAreCachedAtTheirBoxSize()
    {
        Screen s;
        const Attachment png = s.upload("harbour.png", pngBytes({1200, 700}, QColor(70, 120, 170)));
        const QString downloads = QStringLiteral("/api/attachments/*");
        MessageAttachments *cards = s.show({png});
        AttachmentCard *card = cards->cards()[0];
        QVERIFY(s.waitFor([&] { return card->previewState() == AttachmentCard::PreviewState::ready; }));
        QCOMPARE(s.w.server.requestCount(QStringLiteral("GET"), downloads), 1);
        const int width = card->previewDecodeWidth();
        QVERIFY(width <= kPreviewDecodeWidth);
        // Must match the key the cards build: origin, user and attachment. With the user in it,
        // two accounts on one server don't share previews.
        const QString key = s.w.api->origin() + ':' + s.w.aliceId + ':' + png.id();
        const std::optional<QImage> cached = s.env->previews.find(key, width);
        QVERIFY(cached);
        // The height follows from the width in whole numbers: a width of 360 would give 700 * 360
        // / 1200 = 210.
        QCOMPARE(cached->size(), QSize(width, 700 * width / 1200));

        // Deleting the old cards means the new ones can take the picture only from the cache, not
        // from a card that lives on.
        delete cards;
        cards = s.show({png});
        // Checked without waitFor: a cached preview is ready by the time show() returns, and the
        // unchanged request count confirms that nothing was fetched.
        QCOMPARE(cards->cards()[0]->previewState(), AttachmentCard::PreviewState::ready);
        QCOMPARE(s.w.server.requestCount(QStringLiteral("GET"), downloads), 1);

        cards->cards()[0]->openImage();
        QWidget *viewer = nullptr;
        // The predicate also assigns viewer, so once the wait succeeds the pointer is set for the
        // checks that follow.
        QVERIFY(s.waitFor([&] { return (viewer = s.window->findChild<QWidget *>(QStringLiteral("image-viewer"))); }));
        QCOMPARE(s.w.server.requestCount(QStringLiteral("GET"), downloads), 2);
        QVERIFY(viewer->findChild<QWidget *>(QStringLiteral("image-zoom")));
    }

    // A two-colour image stored with one bit per pixel keeps its colours when decoded for its box.
    void previewOfAOneBitImageKeepsItsColours()
    {
        QImage mono(800, 500, QImage::Format_Mono);
        // In this format a pixel is an index into the table: 0 is orange, 1 is blue. So fill(0)
        // and setPixel(x, y, 1) below pass indexes, not colours.
        mono.setColorTable({QColor(255, 165, 0).rgb(), QColor(0, 0, 255).rgb()});
        mono.fill(0);
        for (int y = 100; y < 300; ++y)
            for (int x = 100; x < 400; ++x)
                mono.setPixel(x, y, 1);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(mono.save(&buffer, "PNG"));

        // The scale is 360 / 800 = 0.45, so the height is 500 * 0.45 = 225 and the blue block
        // lands at about x 45 to 180, y 45 to 135. The points tested lie well away from its edges,
        // where scaling may mix the two colours.
        const QImage preview = runSync(decodeAttachmentPreview(bytes, 360));
        QCOMPARE(preview.size(), QSize(360, 225));
        QCOMPARE(QColor(preview.pixel(10, 10)), QColor(255, 165, 0));
        QCOMPARE(QColor(preview.pixel(100, 90)), QColor(0, 0, 255));
        QCOMPARE(QColor(preview.pixel(300, 200)), QColor(255, 165, 0));
    }

    // The cache keeps the most recently used previews within its budget.
    void previewCacheDropsTheLeastRecentlyUsed()
    {
        PreviewCache cache;
        const QImage quarter(1024, 4096, QImage::Format_ARGB32); // 16 MiB
        cache.insert("a", 360, quarter);
        cache.insert("b", 360, quarter);
        cache.insert("c", 360, quarter);
        // A hit counts as a use, which moves "a" ahead of "b" and "c". Without this line "a" would
        // be the oldest and the one to go.
        QVERIFY(cache.find("a", 360)); // now the most recent
        // The width is part of the key, so a picture decoded for 360 isn't returned for 720.
        QVERIFY(!cache.find("a", 720));
        // Four images would take 64 MiB, which is over the budget, while three at 48 MiB fit. So
        // one has to go, and "b" is now the one used longest ago.
        cache.insert("d", 360, quarter);
        QCOMPARE(cache.size(), 3);
        QVERIFY(cache.bytes() <= PreviewCache::kMaxBytes);
        QVERIFY(cache.find("a", 360));
        QVERIFY(!cache.find("b", 360));
    }

    void cardsKeepTheirStateOnlyForTheSameKey()
    {
        Screen s;
        const Attachment pdf = s.upload("Report.pdf", "%PDF-1.7 body");
        const Attachment txt = s.upload("notes.txt", "notes");
        MessageAttachments *cards = s.show({pdf});
        AttachmentCard *first = cards->cards()[0];
        // The PDF moves from first to second place. Its card must be the very same widget, or an
        // error, a running download or a loaded preview would be lost whenever the list changes.
        cards->setAttachments({txt, pdf});
        QCOMPARE(cards->cards()[1], first);
        QVERIFY(cards->cards()[0] != first);
    }

    void rowShowsCardsThroughItsHook()
    {
        // Declared before the Screen because the row keeps a pointer to it: the Screen, with the
        // row in its window, is destroyed first.
        MessageRowCallbacks callbacks;
        Screen s;
        callbacks.attachments = attachmentCardsFor(s.w.api.get(), s.services());
        const Attachment pdf = s.upload("Report.pdf", "%PDF-1.7 body");
        auto *row = new MessageRow(nullptr, &callbacks, s.page);
        static_cast<QVBoxLayout *>(s.page->layout())->insertWidget(0, row);
        const Message message(Message::Data{.id = "m1", .username = "alice", .body = "see", .attachments = {pdf}});
        row->setSpec({.message = message});
        // The row knows only a plain widget made by the hook; the cast gives null if the hook made
        // something else or nothing.
        auto *files = qobject_cast<MessageAttachments *>(row->files());
        QVERIFY(files);
        QCOMPARE(files->cards().size(), 1);
        // The row makes room for the cards once the page has laid it out.
        QVERIFY(s.waitFor([&] {
            return files->isVisible() && files->geometry().bottom() < row->height()
                   && files->height() >= files->heightForWidth(files->width());
        }));
        // The same message again keeps its cards and their state.
        row->setSpec({.message = message});
        QCOMPARE(row->files(), files);
    }

    void playerPauseRules()
    {
        Screen s;
        int loads = 0;
        auto loader = [&loads] {
            ++loads;
            return []() -> QCoro::Task<QByteArray> { co_return voiceNoteWav(QByteArray(64, 0)); }();
        };
        // With a length of 0 the player shows only "0:00". The total joins it once the audio
        // player reports its duration.
        auto *player = new VoiceNotePlayer(loader, QStringLiteral("Voice message"), Millis(0), s.env->players, s.page);
        static_cast<QVBoxLayout *>(s.page->layout())->insertWidget(0, player);
        oneTurn();
        QCOMPARE(player->timeText(), QStringLiteral("0:00"));

        // Play downloads once; pause; resume without a second download.
        player->button()->click();
        QVERIFY(s.waitFor([&] { return player->isPlaying() && !player->isLoading(); }));
        QCOMPARE(loads, 1);
        QCOMPARE(s.player->m_mime, QStringLiteral("audio/wav"));
        QCOMPARE(player->timeText(), QStringLiteral("0:00 / 0:42"));
        player->button()->click();
        QVERIFY(s.waitFor([&] { return !player->isPlaying() && !player->isLoading(); }));
        player->button()->click();
        QVERIFY(s.waitFor([&] { return player->isPlaying() && !player->isLoading(); }));
        QCOMPARE(s.player->resumes, 1);
        QCOMPARE(loads, 1);

        // The application goes to the background: paused, and nothing resumes by itself.
        const int before = s.pauses;
        s.window->settings.setLifecycle(platform::LifecycleState::hidden);
        QVERIFY(s.waitFor([&] { return !player->isPlaying(); }));
        // Exactly one pause for one change of state; the count is taken relative to before, as the
        // click above has paused already.
        QCOMPARE(s.pauses, before + 1);
        s.window->settings.setLifecycle(platform::LifecycleState::resumed);
        // One turn of the event loop gives a wrong automatic resume the chance to happen before it
        // is ruled out.
        oneTurn();
        QVERIFY(!player->isPlaying());

        // Playing to the end goes back to 0:00 with the play icon.
        player->button()->click();
        QVERIFY(s.waitFor([&] { return player->isPlaying(); }));
        // The click's resume is the only one since: coming back to the front resumed nothing.
        QCOMPARE(s.player->resumes, 2);
        s.player->finish();
        QVERIFY(!player->isPlaying());
        QCOMPARE(player->position(), Millis(0));
        QCOMPARE(player->button()->toolTip(), QStringLiteral("Play voice message"));
    }

    void coveredBeforeTheDownloadEndsStaysSilent()
    {
        Screen s;
        // Screen doesn't register this observer. Through it the player learns that another route
        // covers its page, so it must be in place before the push below.
        s.window->nav->addObserver(voiceNoteRouteObserver());
        auto gate = std::make_shared<QObject>();
        QObject *gateObject = gate.get();
        auto loader = [gateObject] {
            // The gate is passed as an argument, not captured: the lambda object is gone once this
            // statement ends, while the waiting coroutine still needs the pointer, and only
            // parameters are copied into its frame.
            return [](QObject *g) -> QCoro::Task<QByteArray> {
                QCoro::Task<bool> waiting = awaitSignal(g, &QObject::objectNameChanged);
                co_await std::move(waiting);
                co_return voiceNoteWav(QByteArray(64, 0));
            }(gateObject);
        };
        auto *player = new VoiceNotePlayer(loader, QStringLiteral("Voice message"), Millis(0), s.env->players, s.page);
        static_cast<QVBoxLayout *>(s.page->layout())->insertWidget(0, player);
        oneTurn();
        player->button()->click();
        QVERIFY(player->isLoading());
        // The order is the point of the test: the dialog covers the page while the download is
        // still held, and only then does the gate let the bytes through.
        auto *over = new Route(Route::Kind::dialog);
        s.window->nav->push(over);
        gateObject->setObjectName(QStringLiteral("go"));
        QVERIFY(s.waitFor([&] { return !player->isLoading(); }));
        // Either no audio player was made or it was never told to play; both count as silent.
        QVERIFY(!s.player || s.player->plays == 0);
        QVERIFY(!player->isPlaying());
        over->close();
    }

    void loadFailureShowsTheErrorAndTriesAgain()
    {
        Screen s;
        int loads = 0;
        auto loader = [&loads] {
            ++loads;
            return [](bool fail) -> QCoro::Task<QByteArray> {
                if (fail)
                    throw ApiException(0, attachment_texts::kDownloadUnreachable);
                co_return voiceNoteWav(QByteArray(64, 0));
            }(loads == 1);
        };
        auto *player =
            new VoiceNotePlayer(loader, QStringLiteral("Voice message"), Millis(42'000), s.env->players, s.page);
        static_cast<QVBoxLayout *>(s.page->layout())->insertWidget(0, player);
        oneTurn();
        QCOMPARE(player->timeText(), QStringLiteral("0:00 / 0:42"));
        player->button()->click();
        QVERIFY(s.waitFor([&] { return player->error().has_value(); }));
        // The player shows its own fixed sentence, not the one carried by the exception.
        QCOMPARE(*player->error(), kVoicePlayError);
        player->button()->click();
        QVERIFY(s.waitFor([&] { return player->isPlaying(); }));
        QVERIFY(!player->error());
        QCOMPARE(loads, 2);
    }

    void voiceDialog()
    {
        Screen s;
        int made = 0;
        QPointer<FakeMic> mic;
        auto factory = [&] {
            ++made;
            auto m = std::make_unique<FakeMic>();
            mic = m.get();
            return platform::VoiceCapturePtr(std::move(m));
        };
        bool accept = false;
        bool hold = false;
        QObject gate;
        QByteArray attached;
        // Keeps the bytes before answering, so a refused attach can be checked as well. hold and
        // accept are read at each call, which lets the test change the reply between clicks.
        auto onAttach = [&](QByteArray bytes) {
            attached = bytes;
            return hold ? heldAt(&gate, &accept) : answerWith(accept);
        };
        const QString full = QStringLiteral("You can share up to 5 files per message.");
        auto attachError = [&]() -> std::optional<QString> { return full; };

        // Cancel in ready closes without touching the microphone.
        QPointer<Route> route =
            openVoiceNoteDialog(s.page, Timers::system(), onAttach, attachError, factory, s.env->players);
        QVERIFY(route && !route->isFinished());
        auto *dialog = route->findChild<VoiceNoteDialog *>();
        QCOMPARE(dialog->secondaryButton()->text(), QStringLiteral("Cancel"));
        dialog->secondaryButton()->click();
        QVERIFY(!route || route->isFinished());
        QCOMPARE(made, 0);

        route = openVoiceNoteDialog(s.page, Timers::system(), onAttach, attachError, factory, s.env->players);
        dialog = route->findChild<VoiceNoteDialog *>();
        QCOMPARE(dialog->primaryButton()->text(), QStringLiteral("Start recording"));
        dialog->primaryButton()->click();
        QVERIFY(s.waitFor([&] { return dialog->controller()->phase() == VoiceNotePhase::recording; }));
        // 42,000 bytes of sound show as 0:01, and the finished WAV adds its 44-byte header, giving
        // the 42,044 bytes checked after the attach.
        emit mic->chunk(QByteArray(42'000, 0));
        QVERIFY(s.waitFor([&] { return dialog->statusLabel()->text() == QStringLiteral("Recording · 0:01 / 2:00"); }));
        QCOMPARE(dialog->primaryButton()->text(), QStringLiteral("Stop recording"));
        QCOMPARE(dialog->secondaryButton()->text(), QStringLiteral("Discard"));
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        QVERIFY(s.window->grab().save(QDir(dir).filePath("voice_dialog_recording.png")));

        dialog->primaryButton()->click();
        QVERIFY(s.waitFor([&] { return dialog->controller()->phase() == VoiceNotePhase::review; }));
        QVERIFY(s.waitFor([&] { return dialog->primaryButton()->text() == QStringLiteral("Attach to message"); }));
        QVERIFY(dialog->player());
        QCOMPARE(dialog->player()->timeText(), QStringLiteral("0:00 / 0:01"));

        // While it attaches nothing closes the dialog, Discard included.
        hold = true;
        dialog->primaryButton()->click();
        QVERIFY(dialog->isAttaching());
        QCOMPARE(dialog->primaryButton()->text(), QStringLiteral("Attaching…"));
        QVERIFY(!dialog->primaryButton()->isEnabled());
        QCOMPARE(dialog->secondaryButton()->text(), QStringLiteral("Discard"));
        QVERIFY(!dialog->secondaryButton()->isEnabled());
        // click() on a disabled button does nothing, so this and the Escape after it try both ways
        // out while the answer is still pending.
        dialog->secondaryButton()->click();
        QTest::keyClick(dialog, Qt::Key_Escape);
        oneTurn();
        QVERIFY(route && !route->isFinished());

        // The draft refuses it: its sentence shows, the recording stays and Discard is open again.
        gate.setObjectName(QStringLiteral("answered"));
        QVERIFY(s.waitFor([&] { return !dialog->isAttaching() && dialog->errorLabel()->isVisible(); }));
        QVERIFY(dialog->secondaryButton()->isEnabled());
        // Neither Discard nor Escape while it attached closed it later on either.
        QVERIFY(route && !route->isFinished());
        hold = false;
        QCOMPARE(dialog->errorLabel()->text(), full);
        QCOMPARE(attached.size(), 42'044);
        QVERIFY(dialog->controller()->recording());
        QVERIFY(dialog->player()->isVisible());
        // The error line makes the dialog taller, so the picture waits until the new height has
        // been applied.
        QVERIFY(s.waitFor([&] { return dialog->height() >= dialog->heightForWidth(dialog->width()); }));
        QVERIFY(s.window->grab().save(QDir(dir).filePath("voice_dialog_review.png")));

        accept = true;
        // The recorder may delete the microphone after releasing it, so the check below accepts a
        // null pointer as well as one recorded disposal.
        QPointer<FakeMic> openMic = mic;
        dialog->primaryButton()->click();
        QVERIFY(s.waitFor([&] { return !route || route->isFinished(); }));
        // Closing released the microphone.
        QVERIFY(s.waitFor([&] { return !openMic || openMic->disposals == 1; }));
    }

    // Saves one picture of the cards for each theme, to be looked at by a person: the test
    // compares no pixels and fails only if the cards don't settle or a file can't be written.
    void pictures()
    {
        for (const bool dark : {false, true}) {
            Screen s(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
            const Attachment png = s.upload("harbour.png", pngBytes({1200, 700}, QColor(70, 120, 170)));
            const Attachment pdf = s.upload("Quarterly report.pdf", "%PDF-1.7 " + QByteArray(250'000, 'x'));
            const Attachment wav = s.upload("note.wav", voiceNoteWav(QByteArray(64'000, 0)));
            MessageAttachments *cards = s.show({png, pdf, wav});
            QVERIFY(
                s.waitFor([&] { return cards->cards()[0]->previewState() == AttachmentCard::PreviewState::ready; }));
            // A ready preview may still be changing on screen, so the window must come to rest
            // before the focus changes, and again before the grab.
            QVERIFY(waitForStillness());
            // Keyboard focus on the file chip shows its ring.
            QTest::keyClick(s.window.get(), Qt::Key_Tab);
            // Focus is set on the PDF's chip directly, so the picture doesn't depend on where the
            // Tab key happened to land.
            child(cards->cards()[1], "attachment-chip")->setFocus(Qt::TabFocusReason);
            QVERIFY(waitForStillness());
            const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
            QDir().mkpath(dir);
            const QString out = QDir(dir).filePath(dark ? "attachment_cards_dark.png" : "attachment_cards_light.png");
            QVERIFY(s.window->grab().save(out));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAttachmentCards)
#include "tst_attachment_cards.moc"
