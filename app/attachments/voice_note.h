#pragma once
// Recording a voice message: raw 16-bit PCM at 16 kHz, mono, collected in memory up to two
// minutes, wrapped into a WAV file when stopped and held for review until attached.

#include "base/clock.h"
#include "base/guard.h"
#include "base/notifier.h"
#include "platform/voice_capture.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace ruvo {

inline constexpr int kVoiceBytesPerSecond = 32'000;
inline constexpr qsizetype kVoiceMaxPcmBytes = 3'840'000; // 120 s
inline constexpr qsizetype kVoiceMinPcmBytes = 16'000;    // 0.5 s
inline constexpr Millis kVoiceMaxLength{120'000};
inline constexpr Millis kVoiceStreamEndWait{3'000};

namespace voice_texts {
inline const QString kNoPermission =
    QStringLiteral("Microphone access is off. Allow Ruvo in your device or browser settings, then try again.");
inline const QString kCouldNotOpen =
    QStringLiteral("Could not open the microphone. Check microphone access and try again.");
inline const QString kInterrupted = QStringLiteral("Recording was interrupted. Please record your message again.");
inline const QString kTooShort = QStringLiteral("That was a little short. Record at least half a second.");
inline const QString kCouldNotFinish = QStringLiteral("Could not finish this recording. Please try again.");
inline const QString kCouldNotAttach = QStringLiteral("Could not attach your recording. Try again.");
inline const QString kInvalid = QStringLiteral("Invalid voice recording.");
} // namespace voice_texts

// "0:07", "1:59", "12:05": whole minutes, then the seconds within the minute.
QString voiceNoteTime(Millis duration);

struct VoiceNoteFormatError : std::runtime_error {
    VoiceNoteFormatError() : std::runtime_error("Invalid voice recording.") {}
};
// The 44-byte WAV header and the PCM bytes behind it, built with one copy. Throws
// VoiceNoteFormatError for an empty, odd or too long buffer.
QByteArray voiceNoteWav(const QByteArray &pcm);

enum class VoiceNotePhase { ready, starting, recording, stopping, review, failed };

class VoiceNoteController : public ChangeNotifier {
    Q_OBJECT
public:
    using CaptureFactory = std::function<platform::VoiceCapturePtr()>;

    VoiceNoteController(CaptureFactory factory, Timers &timers, QObject *parent = nullptr);
    ~VoiceNoteController() override;

    QCoro::Task<> start();
    QCoro::Task<> stop();
    // The owner went out of view: a running recording is stopped and kept.
    void backgrounded();
    // Releases everything; safe more than once.
    void dispose();

    VoiceNotePhase phase() const { return m_phase; }
    const std::optional<QByteArray> &recording() const { return m_recording; }
    const std::optional<QString> &error() const { return m_error; }
    Millis elapsed() const { return m_elapsed; }
    bool isDisposed() const { return m_disposed; }
    // Whether a microphone binding is open (tests and the dialog's clean-up).
    bool hasCapture() const { return m_capture != nullptr; }

signals:
    void streamEndReached();

private:
    void onChunk(const QByteArray &pcm);
    void onStreamFailed();
    void onStreamEnded();
    void scheduleStop();
    void releaseCapture();
    void cutSubscription();
    void changed();

    CaptureFactory m_factory;
    Timers &m_timers;
    platform::VoiceCapturePtr m_capture;
    QList<QMetaObject::Connection> m_subscription;
    std::shared_ptr<bool> m_streamEnd; // set once the stream ended
    QByteArray m_samples;
    Timer m_timer;
    bool m_disposed = false;
    bool m_backgrounded = false;
    VoiceNotePhase m_phase = VoiceNotePhase::ready;
    std::optional<QByteArray> m_recording;
    std::optional<QString> m_error;
    Millis m_elapsed{0};
};

} // namespace ruvo
