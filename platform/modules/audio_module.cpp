// The audio module: sound output and the microphone over Qt Multimedia.
#include "platform/sound_devices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace ruvo::platform {

namespace {

// The reports are shared with the player's connections, so a report whose receiver destroys this
// output still returns through a live callback.
class MediaOutput final : public SoundOutput {
public:
    // None of the lambdas captures this object: what they touch is the shared reports and the
    // player, which the destructor only schedules for deletion.
    explicit MediaOutput(SoundOutputEvents events) : m_player(new QMediaPlayer)
    {
        using State = SoundOutputEvents::State;
        const auto report = std::make_shared<const SoundOutputEvents>(std::move(events));
        QMediaPlayer *player = m_player;
        // A Qt 6 player is silent until given an audio output; as the player's child it is freed
        // with it.
        player->setAudioOutput(new QAudioOutput(player));
        QObject::connect(player, &QMediaPlayer::playbackStateChanged, player,
                         [report, player](QMediaPlayer::PlaybackState s) {
                             switch (s) {
                             case QMediaPlayer::PlayingState:
                                 report->state(State::playing);
                                 break;
                             case QMediaPlayer::PausedState:
                                 report->state(State::paused);
                                 break;
                             case QMediaPlayer::StoppedState:
                                 // Qt gives the stopped state both for a clip that ran out and for
                                 // one cut short; the media status tells them apart.
                                 report->state(player->mediaStatus() == QMediaPlayer::EndOfMedia ? State::completed
                                                                                                 : State::stopped);
                                 break;
                             }
                         });
        QObject::connect(player, &QMediaPlayer::positionChanged, player, [report](qint64 ms) { report->position(ms); });
        QObject::connect(player, &QMediaPlayer::durationChanged, player, [report](qint64 ms) { report->duration(ms); });
        QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                         [report](QMediaPlayer::Error error, const QString &) {
                             if (error != QMediaPlayer::NoError)
                                 report->failed();
                         });
    }

    ~MediaOutput() override
    {
        // Disconnected before the stop, so tearing down reports no State::stopped. The player is
        // deleted later rather than at once because this may be running inside one of its own
        // signals.
        m_player->disconnect();
        m_player->stop();
        // The buffers are the player's children and go with it.
        m_player->deleteLater();
    }

    // Replaces what is playing. The new buffer becomes the source before the old one is released,
    // so the player is not left with a deleted device.
    void play(const QByteArray &bytes) override
    {
        m_player->stop();
        auto *buffer = new QBuffer(m_player);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        // The player reads from the buffer; the URL only hints at the format and opens no file.
        m_player->setSourceDevice(buffer, QUrl(QStringLiteral("voice.wav")));
        if (m_buffer)
            m_buffer->deleteLater();
        m_buffer = buffer;
        m_player->play();
    }

    void pause() override { m_player->pause(); }
    void resume() override { m_player->play(); }

private:
    QMediaPlayer *m_player;
    QBuffer *m_buffer = nullptr;
};

// As for the output, the reports are shared with the source's connections.
class DeviceInput final : public SoundInput {
public:
    explicit DeviceInput(SoundInputEvents events)
        : m_report(std::make_shared<const SoundInputEvents>(std::move(events)))
    {}

    ~DeviceInput() override
    {
        if (!m_source)
            return;
        // Silences the state handler, which uses this object, before the stop changes the state.
        m_source->disconnect();
        m_source->stop();
        m_source->deleteLater();
    }

    // Returns an empty text once recording runs, otherwise the reason it does not. When the source
    // was made but did not start, m_running stays false, so stop() answers false and the
    // destructor releases the source.
    QString start() override
    {
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        if (input.isNull())
            return QStringLiteral("no audio input");
        // One second is 16000 samples of 2 bytes on one channel, 32000 bytes.
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!input.isFormatSupported(format))
            return QStringLiteral("format not supported");
        // The processing a device may offer (gain, echo, noise) is never asked for: Qt opens the
        // input raw.
        m_source = new QAudioSource(input, format);
        m_device = m_source->start();
        if (!m_device || m_source->error() != QAudio::NoError)
            return QStringLiteral("audio input did not start");
        m_running = true;
        QIODevice *device = m_device;
        QAudioSource *source = m_source;
        const auto report = m_report;
        QObject::connect(device, &QIODevice::readyRead, source, [report, device] {
            const QByteArray bytes = device->readAll();
            if (!bytes.isEmpty())
                report->chunk(bytes);
        });
        QObject::connect(source, &QAudioSource::stateChanged, source, [this, report, source](QAudio::State state) {
            if (state != QAudio::StoppedState || !m_running)
                return;
            // Cleared before the report, during which this object may go; the report itself uses
            // captured values only.
            m_running = false;
            report->stopped(source->error() != QAudio::NoError);
        });
        return {};
    }

    // Gives false and reports nothing when not running. Otherwise the bytes left are read before
    // the source stops, while the device is still usable, and handed over as a last chunk.
    bool stop() override
    {
        if (!m_source || !m_running)
            return false;
        // What the device still holds belongs to the recording.
        const QByteArray rest = m_device ? m_device->readAll() : QByteArray();
        // Cleared before the source stops, so the state handler does not report a stop that was
        // asked for.
        m_running = false;
        m_source->stop();
        if (!rest.isEmpty()) {
            // A local share, since the receiver may destroy this object during the chunk.
            const auto report = m_report;
            report->chunk(rest);
        }
        return true;
    }

private:
    std::shared_ptr<const SoundInputEvents> m_report;
    QAudioSource *m_source = nullptr;
    QIODevice *m_device = nullptr;
    bool m_running = false;
};

const SoundDevices devices{
    .output = [](SoundOutputEvents events) -> std::unique_ptr<SoundOutput> {
        return std::make_unique<MediaOutput>(std::move(events));
    },
    .hasInput = [] { return !QMediaDevices::defaultAudioInput().isNull(); },
    .input = [](SoundInputEvents events) -> std::unique_ptr<SoundInput> {
        return std::make_unique<DeviceInput>(std::move(events));
    },
};

} // namespace

} // namespace ruvo::platform

// Unmangled and exported, because the loader resolves the entry by its plain name. The table is
// static, so the pointer stays good while the module is loaded.
extern "C" __attribute__((visibility("default"))) const ruvo::platform::SoundDevices *ruvo_sound_devices()
{
    return &ruvo::platform::devices;
}
