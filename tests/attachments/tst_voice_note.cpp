// Voice recording without a sound device: a fake microphone drives the controller through its
// phases, limits and failures; the WAV bytes and time texts are checked exactly.

#include "attachments/voice_note.h"
#include "base/async.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QTest>
#include <QtEndian>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Stands in for the microphone without opening a device. A test sets the flags before the
// controller uses it, feeds sound by emitting chunk, and afterwards reads the counters to see
// which calls arrived and how often.
class FakeCapture : public platform::VoiceCapture {
    Q_OBJECT
public:
    bool permission = true;
    bool gatePermission = false; // hasPermission waits for openGate()
    // When false, stop() returns without emitting streamEnded, which leaves the controller waiting
    // for the end of the stream.
    bool endOnStop = true;
    bool failStart = false;
    int starts = 0, stops = 0, disposals = 0;
    bool running = false;

    void openGate() { emit gateOpened(); }

    QCoro::Task<bool> hasPermission() override
    {
        // Read before waiting: the binding may be released while this waits.
        const bool answer = permission;
        if (gatePermission) {
            QCoro::Task<bool> waiting = awaitSignal(this, &FakeCapture::gateOpened);
            co_await std::move(waiting);
        }
        co_return answer;
    }
    QCoro::Task<> start() override
    {
        ++starts;
        if (failStart)
            throw std::runtime_error("busy device");
        running = true;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        running = false;
        // The end is announced from within stop(), before that call has finished for whoever
        // awaits it.
        if (endOnStop)
            emit streamEnded();
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        ++disposals;
        running = false;
        co_return;
    }

signals:
    void gateOpened();
};

// Owns a controller together with the fake clock it runs on. time is declared before controller
// and so outlives it on destruction. The factory holds this, so a Recorder must not be moved once
// built.
struct Recorder {
    FakeTime time;
    // Turns null when the capture is destroyed, while made keeps the bare address; capture
    // therefore tells whether made may still be read.
    QPointer<FakeCapture> capture;
    FakeCapture *made = nullptr;
    std::unique_ptr<VoiceNoteController> controller;
    // Runs on each new capture inside the factory, so it has to be assigned before start().
    std::function<void(FakeCapture *)> setUp = [](FakeCapture *) {};

    Recorder()
    {
        controller = std::make_unique<VoiceNoteController>(
            [this] {
                auto c = std::make_unique<FakeCapture>();
                setUp(c.get());
                capture = c.get();
                made = c.get();
                return platform::VoiceCapturePtr(std::move(c));
            },
            time);
    }
    void start() { runSync(controller->start()); }
    // Recorded length follows from the byte count: 32,000 bytes are one second, so 16,000 are half
    // a second. capture must not be null, so start() comes first.
    void feed(qsizetype bytes) { emit capture->chunk(QByteArray(bytes, '\x01')); }
    void stop() { runSync(controller->stop()); }
    // Runs what the controller scheduled for the next turn.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// Reads little-endian whatever the host's byte order, so the header checks hold on any machine.
// The caller must know that four bytes exist at that offset.
quint32 le32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

} // namespace

class TestVoiceNote : public QObject {
    Q_OBJECT
private slots:
    void times_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0:00";
        // The part of a second is cut, not rounded: 59.9 s shows 0:59.
        QTest::newRow("just under a minute") << 59'900 << "0:59";
        QTest::newRow("a minute") << 60'000 << "1:00";
        QTest::newRow("limit") << 120'000 << "2:00";
        // 725 s is 12 * 60 + 5. The text is not bounded by the two-minute recording limit.
        QTest::newRow("long") << 725'000 << "12:05";
    }
    void times()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(voiceNoteTime(Millis(ms)), text);
    }

    void wavHeader()
    {
        // One 16-bit sample, 0x1234, low byte first: 44 header bytes and 2 of sound make 46.
        const QByteArray wav = voiceNoteWav(QByteArray("\x34\x12", 2));
        QCOMPARE(wav.size(), 46);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF length leaves out its own first 8 bytes: 46 - 8 = 38.
        QCOMPARE(le32(wav, 4), 38u);
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le32(wav, 16), 16u);
        QCOMPARE(le16(wav, 20), 1);
        QCOMPARE(le16(wav, 22), 1);
        QCOMPARE(le32(wav, 24), 16'000u);
        // Bytes per second: 16,000 samples of one channel at 2 bytes each.
        QCOMPARE(le32(wav, 28), 32'000u);
        QCOMPARE(le16(wav, 32), 2);
        QCOMPARE(le16(wav, 34), 16);
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(wav, 40), 2u);
        QCOMPARE(wav.mid(44), QByteArray("\x34\x12", 2));
    }

    void wavLengths_data()
    {
        QTest::addColumn<int>("pcm");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("odd") << 3 << false;
        // 120 s at 32,000 bytes a second.
        QTest::newRow("limit") << 3'840'000 << true;
        // One whole sample more, so that the limit and not an odd length is what refuses it.
        QTest::newRow("over the limit") << 3'840'002 << false;
    }
    void wavLengths()
    {
        QFETCH(int, pcm);
        QFETCH(bool, valid);
        if (valid)
            QCOMPARE(voiceNoteWav(QByteArray(pcm, 0)).size(), pcm + 44);
        else
            QVERIFY_THROWS_EXCEPTION(VoiceNoteFormatError, voiceNoteWav(QByteArray(pcm, 0)));
    }

    void shortNoteBoundary_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("just under half a second") << 15'998 << false;
        QTest::newRow("half a second") << 16'000 << true;
    }
    void shortNoteBoundary()
    {
        QFETCH(int, bytes);
        QFETCH(bool, kept);
        Recorder r;
        r.start();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::recording);
        r.feed(bytes);
        r.stop();
        if (kept) {
            QCOMPARE(r.controller->phase(), VoiceNotePhase::review);
            QCOMPARE(r.controller->recording()->size(), bytes + 44);
            QVERIFY(!r.controller->error());
            QVERIFY(r.capture && r.capture->disposals == 0); // kept open until disposed
        } else {
            QCOMPARE(r.controller->phase(), VoiceNotePhase::failed);
            QCOMPARE(*r.controller->error(), voice_texts::kTooShort);
            QVERIFY(!r.controller->recording());
            QVERIFY(!r.controller->hasCapture());
            // Start recording starts over.
            r.start();
            QCOMPARE(r.controller->phase(), VoiceNotePhase::recording);
            QVERIFY(!r.controller->error());
        }
        // In the failed case this ends the second recording, and made points at its capture.
        r.controller->dispose();
        r.settle();
        // The capture may already be destroyed here; if it still exists it must have been disposed
        // exactly once.
        QVERIFY(!r.capture || r.made->disposals == 1);
    }

    void fullBufferIsCutAndStopsByItself()
    {
        Recorder r;
        r.start();
        r.feed(3'839'000);
        // 3,839,000 + 4,000 is 3,000 bytes too many, and the excess is dropped.
        r.feed(4'000); // crosses the limit
        // The fake clock has not moved, so this time can only come from the bytes received.
        QCOMPARE(r.controller->elapsed(), Millis(120'000));
        r.settle();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::review);
        QCOMPARE(r.controller->recording()->size(), kVoiceMaxPcmBytes + 44);
        QCOMPARE(voiceNoteTime(r.controller->elapsed()), QStringLiteral("2:00"));
    }

    void timeLimitStops()
    {
        Recorder r;
        r.start();
        // One second of sound is enough to pass the minimum; the limit is then reached by the
        // clock alone.
        r.feed(32'000);
        r.time.advance(Millis(119'999));
        QCOMPARE(r.controller->phase(), VoiceNotePhase::recording);
        r.time.advance(Millis(1));
        r.settle();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::review);
        QCOMPARE(r.capture->stops, 1);
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QString>("text");
        QTest::newRow("no input device") << false << voice_texts::kNoPermission;
        QTest::newRow("device refused to open") << true << voice_texts::kCouldNotOpen;
    }
    void startFailures()
    {
        QFETCH(bool, permission);
        QFETCH(QString, text);
        Recorder r;
        r.setUp = [permission](FakeCapture *c) {
            c->permission = permission;
            // Set in both rows: without permission the text must still be kNoPermission, which
            // shows that permission is asked first.
            c->failStart = true;
        };
        r.start();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::failed);
        QCOMPARE(*r.controller->error(), text);
        QVERIFY(!r.controller->hasCapture());
        r.settle();
        QCOMPARE(r.made->disposals, 1);
    }

    void streamFailureAndLateEnd()
    {
        Recorder r;
        r.start();
        // Above the 16,000-byte minimum, so the failure cannot come from a note that is too short.
        r.feed(20'000);
        emit r.capture->streamFailed();
        r.settle();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::failed);
        QCOMPARE(*r.controller->error(), voice_texts::kInterrupted);

        // A stream that does not end within 3 s after the stop.
        Recorder late;
        late.setUp = [](FakeCapture *c) { c->endOnStop = false; };
        late.start();
        late.feed(20'000);
        // Not awaited: the stop ends only when the fake clock is advanced below, so waiting here
        // would never get that far.
        detach(late.controller->stop());
        QCOMPARE(late.controller->phase(), VoiceNotePhase::stopping);
        late.time.advance(Millis(2'999));
        QCOMPARE(late.controller->phase(), VoiceNotePhase::stopping);
        late.time.advance(Millis(1));
        late.settle();
        QCOMPARE(late.controller->phase(), VoiceNotePhase::failed);
        QCOMPARE(*late.controller->error(), voice_texts::kCouldNotFinish);
    }

    void backgroundedWhileRecordingKeepsTheNote()
    {
        Recorder r;
        r.start();
        r.feed(40'000);
        r.controller->backgrounded();
        r.settle();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::review);
        QCOMPARE(r.controller->recording()->size(), 40'044);
    }

    void coveredWhileStartingLeavesTheMicrophoneOff()
    {
        Recorder r;
        r.setUp = [](FakeCapture *c) { c->gatePermission = true; };
        detach(r.controller->start());
        QCOMPARE(r.controller->phase(), VoiceNotePhase::starting);
        r.controller->backgrounded();
        // Permission is granted only now, yet the controller must go back to ready without calling
        // start().
        r.capture->openGate();
        r.settle();
        QCOMPARE(r.controller->phase(), VoiceNotePhase::ready);
        QCOMPARE(r.capture->starts, 0);
        QVERIFY(!r.capture->running);
    }

    void disposedWhileStartingNeverOpens()
    {
        Recorder r;
        r.setUp = [](FakeCapture *c) { c->gatePermission = true; };
        detach(r.controller->start());
        FakeCapture *capture = r.capture;
        // Attached after the start, so it counts only changes announced from dispose() on, and
        // there must be none.
        QSignalSpy changes(r.controller.get(), &ChangeNotifier::changed);
        r.controller->dispose();
        r.controller->dispose(); // twice is fine
        if (r.capture)
            capture->openGate();
        r.settle();
        deliverChanges();
        QVERIFY(!r.capture || !r.capture->running);
        QCOMPARE(changes.count(), 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestVoiceNote)
#include "tst_voice_note.moc"
