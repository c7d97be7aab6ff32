/*
 * Collects raw samples from a capture in memory and turns them into a WAV file held for review.
 * start asks for permission, opens the stream and moves the phase from starting to recording; stop
 * closes the stream, waits for its end and moves on to review or failed. The length timer, a full
 * buffer, a failed or ended stream and the background can each ask for a stop, and the phase check
 * at its top lets the first one win. After a wait, Guard tells whether the controller still exists
 * and m_disposed whether it was closed.
 */
#include "attachments/voice_note.h"

#include "base/async.h"

#include <QTimer>
#include <QtEndian>
#include <cstring>

namespace ruvo {

namespace {

// A stop that fails with one of the recording's own sentences.
struct StopFailure {
    QString text;
};
// Carries no text: start picks the sentence afterwards from its denied flag.
struct StartFailure {};

// Owns the capture while its dispose runs, so the controller may be gone by then. The object is
// deleted through the event loop, not inside a call that may come from it.
QCoro::Task<> disposeCapture(platform::VoiceCapturePtr capture)
{
    if (!capture)
        co_return;
    try {
        QCoro::Task<> disposing = capture->dispose();
        co_await std::move(disposing);
    } catch (...) {
        // Its own failure changes nothing: the binding is gone either way.
    }
    capture.release()->deleteLater();
}

void put32(char *at, quint32 v) { qToLittleEndian<quint32>(v, at); }
void put16(char *at, quint16 v) { qToLittleEndian<quint16>(v, at); }

} // namespace

// Whole seconds, cut and not rounded: 65,900 ms gives "1:05". Negative input counts as zero, and
// minutes run on past 59.
QString voiceNoteTime(Millis duration)
{
    const qint64 ms = std::max<qint64>(0, duration.count());
    const qint64 minutes = ms / 60'000;
    const qint64 seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

// Writes a 44-byte header and then the samples: mono, 16 bits, 16,000 per second. Empty input, an
// odd byte count (half a sample) or too much data throws; stop reports that as a recording it
// could not finish.
QByteArray voiceNoteWav(const QByteArray &pcm)
{
    const qsizetype n = pcm.size();
    if (n == 0 || n % 2 != 0 || n > kVoiceMaxPcmBytes)
        throw VoiceNoteFormatError();
    QByteArray out(n + 44, Qt::Uninitialized);
    char *h = out.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 32,000 bytes of samples give 32,036 here and
    // a file of 32,044.
    put32(h + 4, quint32(n + 36));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, 16'000);
    put32(h + 28, kVoiceBytesPerSecond);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, quint32(n));
    std::memcpy(h + 44, pcm.constData(), size_t(n));
    return out;
}

VoiceNoteController::VoiceNoteController(CaptureFactory factory, Timers &timers, QObject *parent)
    : ChangeNotifier(parent), m_factory(std::move(factory)), m_timers(timers)
{}

VoiceNoteController::~VoiceNoteController()
{
    // A stop still waiting for the stream hears of the end through destroyed instead.
    m_streamEnd.reset();
    dispose();
}

void VoiceNoteController::changed()
{
    if (!m_disposed)
        notifyListeners();
}

// Does nothing while a recording is under way or a finished one is held. The capture from an
// earlier start is used again if it was not released.
QCoro::Task<> VoiceNoteController::start()
{
    if (m_disposed || m_phase == VoiceNotePhase::starting || m_phase == VoiceNotePhase::recording
        || m_phase == VoiceNotePhase::stopping || m_recording)
        co_return;
    m_phase = VoiceNotePhase::starting;
    m_error.reset();
    m_backgrounded = false;
    m_samples.clear();
    m_elapsed = Millis(0);
    changed();

    const Guard guard(this);
    bool denied = false;
    bool failed = false;
    try {
        if (!m_capture)
            m_capture = m_factory();
        if (!m_capture)
            throw StartFailure{};
        platform::VoiceCapture *capture = m_capture.get();
        QCoro::Task<bool> asking = capture->hasPermission();
        const bool allowed = co_await std::move(asking);
        if (!guard)
            co_return;
        if (!allowed) {
            denied = true;
            throw StartFailure{};
        }
        // Permission can take long, and the controller may have been closed or sent to the
        // background meanwhile; then the microphone is not opened at all.
        if (!m_disposed && !m_backgrounded && m_capture.get() == capture) {
            // Connected before the stream opens, so that an end or a failure during opening is
            // noted. Chunks are dropped until the phase is recording.
            m_subscription << connect(capture, &platform::VoiceCapture::chunk, this, &VoiceNoteController::onChunk)
                           << connect(capture, &platform::VoiceCapture::streamFailed, this,
                                      &VoiceNoteController::onStreamFailed)
                           << connect(capture, &platform::VoiceCapture::streamEnded, this,
                                      &VoiceNoteController::onStreamEnded);
            // A fresh flag for each stream; one left true by the last stream would make stop skip
            // its wait.
            m_streamEnd = std::make_shared<bool>(false);
            QCoro::Task<> opening = capture->start();
            co_await std::move(opening);
            if (!guard)
                co_return;
            if (m_disposed || m_backgrounded) {
                // Closed or covered while the microphone opened: it must not stay on.
                cutSubscription();
                // dispose may have taken the capture away during the wait, and then the pointer
                // must not be used.
                if (m_capture.get() == capture) {
                    QCoro::Task<> stopping = capture->stop();
                    co_await std::move(stopping);
                    if (!guard)
                        co_return;
                }
            } else {
                m_phase = VoiceNotePhase::recording;
                m_timer = m_timers.start(kVoiceMaxLength, [this] { ruvo::detach(stop()); });
                changed();
            }
        }
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
    if (failed) {
        // The capture is given up after a failure, so the next start asks the factory for a new
        // one.
        cutSubscription();
        releaseCapture();
        if (!m_disposed) {
            m_error = denied ? voice_texts::kNoPermission : voice_texts::kCouldNotOpen;
            m_phase = VoiceNotePhase::failed;
            changed();
        }
    }
    // Sent to the background before recording began: nothing was captured and nothing failed, so
    // the user can start again.
    if (!m_disposed && m_backgrounded && m_phase == VoiceNotePhase::starting) {
        m_phase = VoiceNotePhase::ready;
        changed();
    }
}

// The phase changes before the first wait, so a second call made meanwhile returns at once.
QCoro::Task<> VoiceNoteController::stop()
{
    if (m_phase != VoiceNotePhase::recording || m_disposed)
        co_return;
    m_phase = VoiceNotePhase::stopping;
    m_timer.cancel();
    changed();

    const Guard guard(this);
    std::optional<QString> failure;
    try {
        if (platform::VoiceCapture *capture = m_capture.get()) {
            QCoro::Task<> stopping = capture->stop();
            co_await std::move(stopping);
            if (!guard)
                co_return;
        }
        // The last chunks can arrive after the capture was told to stop, and onChunk still takes
        // them in this phase. The wait is limited, so a stream that never ends becomes a failure;
        // one that has already ended is not waited for.
        if (!m_disposed && m_streamEnd && !*m_streamEnd) {
            QCoro::Task<bool> ending = awaitSignal(this, &VoiceNoteController::streamEndReached);
            QCoro::Task<std::optional<bool>> limited =
                withTimeout<bool>(m_timers, kVoiceStreamEndWait, std::move(ending));
            const std::optional<bool> ended = co_await std::move(limited);
            if (!guard)
                co_return;
            if (!ended && !m_disposed)
                throw StopFailure{voice_texts::kCouldNotFinish};
        }
        if (!m_disposed) {
            // Set by onStreamFailed: an interrupted stream fails the recording even when there are
            // enough samples.
            if (m_error)
                throw StopFailure{*m_error};
            if (m_samples.size() < kVoiceMinPcmBytes)
                throw StopFailure{voice_texts::kTooShort};
            m_recording = voiceNoteWav(m_samples);
            // The WAV has its own copy, so the raw samples need not be kept as well.
            m_samples.clear();
            m_phase = VoiceNotePhase::review;
        }
    } catch (const StopFailure &f) {
        failure = f.text;
    } catch (...) {
        failure = voice_texts::kCouldNotFinish;
    }
    if (!guard)
        co_return;
    if (failure && !m_disposed) {
        releaseCapture();
        m_samples.clear();
        m_error = *failure;
        m_phase = VoiceNotePhase::failed;
    }
    cutSubscription();
    changed();
}

// The buffer never grows past the limit: with 100 bytes of room, a chunk of 3200 adds 100. Elapsed
// time comes from the bytes held, not from a clock, so it matches the length of the recording.
void VoiceNoteController::onChunk(const QByteArray &pcm)
{
    if (m_disposed || m_backgrounded || (m_phase != VoiceNotePhase::recording && m_phase != VoiceNotePhase::stopping))
        return;
    if (m_samples.size() < kVoiceMaxPcmBytes) {
        m_samples.append(pcm.left(kVoiceMaxPcmBytes - m_samples.size()));
        m_elapsed = Millis(qint64(m_samples.size()) * 1000 / kVoiceBytesPerSecond);
        changed();
    }
    if (m_samples.size() >= kVoiceMaxPcmBytes)
        scheduleStop();
}

// Just notes the reason; stop finds it and moves to the failed phase.
void VoiceNoteController::onStreamFailed()
{
    m_error = voice_texts::kInterrupted;
    scheduleStop();
}

// The flag is set before the signal, so a stop that has not begun to wait sees it too. An end
// during recording was not asked for and must start the stop itself.
void VoiceNoteController::onStreamEnded()
{
    if (m_streamEnd && !*m_streamEnd) {
        *m_streamEnd = true;
        emit streamEndReached();
    }
    if (m_phase == VoiceNotePhase::recording)
        scheduleStop();
}

void VoiceNoteController::scheduleStop()
{
    // Never inside the stream's own report: stop runs after the current event.
    QTimer::singleShot(0, this, [this] { ruvo::detach(stop()); });
}

// The flag goes up before stop, so later chunks are dropped, and a start still waiting finds it
// and closes the microphone.
void VoiceNoteController::backgrounded()
{
    m_backgrounded = true;
    if (m_phase == VoiceNotePhase::recording)
        ruvo::detach(stop());
}

void VoiceNoteController::cutSubscription()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscription))
        disconnect(c);
    m_subscription.clear();
}

// m_capture is empty at once, while the old capture may still be closing on its own.
void VoiceNoteController::releaseCapture()
{
    if (m_capture)
        ruvo::detach(disposeCapture(std::move(m_capture)));
    m_capture = nullptr;
}

// Runs once; later calls return. The flag is set first because resumed coroutines and changed test
// it.
void VoiceNoteController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_timer.cancel();
    cutSubscription();
    releaseCapture();
    m_samples.clear();
    m_recording.reset();
    // Listeners hear nothing more, not even a change already on its way.
    QObject::disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
    // Wakes a stop that waits for the stream's end. It finds m_disposed set and finishes without a
    // recording or an error.
    if (m_streamEnd && !*m_streamEnd) {
        *m_streamEnd = true;
        emit streamEndReached();
    }
}

} // namespace ruvo
