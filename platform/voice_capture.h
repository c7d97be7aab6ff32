#pragma once
// The microphone as a voice recording needs it: a check that one can be used, a stream of raw
// PCM chunks (signed 16-bit little-endian, 16,000 samples per second, one channel), stop and
// release. Tests drive a fake; DeviceVoiceCapture is the real one over the system's audio input,
// which the audio module brings when it is first asked for.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

namespace ruvo::platform {

class SoundInput;

class VoiceCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether recording may start. Where the system asks no permission, whether an input exists.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Opens the microphone; from then on the stream signals below report. Throws when it cannot.
    virtual QCoro::Task<> start() = 0;
    // Stops the microphone; the stream then ends (streamEnded).
    virtual QCoro::Task<> stop() = 0;
    // Releases the device; nothing is reported afterwards.
    virtual QCoro::Task<> dispose() = 0;

signals:
    void chunk(const QByteArray &pcm);
    void streamFailed();
    void streamEnded();
};

using VoiceCapturePtr = std::unique_ptr<VoiceCapture>;

// The default audio input of the system, opened in the format above. The processing a device may
// offer (gain, echo, noise) is never asked for: Qt opens the input raw.
class DeviceVoiceCapture : public VoiceCapture {
    Q_OBJECT
public:
    explicit DeviceVoiceCapture(QObject *parent = nullptr);
    ~DeviceVoiceCapture() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> dispose() override;

private:
    std::unique_ptr<SoundInput> m_input;
};

} // namespace ruvo::platform
