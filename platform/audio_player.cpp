/*
 * Plays in-memory sound through an output created at the first play and reused for later ones. The
 * output's callbacks become this object's state and signals, while pause and resume only pass
 * through and do nothing when there is no output. release is final: it drops the output and makes
 * later plays throw.
 */
#include "platform/audio_player.h"

#include "platform/sound_devices.h"

#include <stdexcept>

namespace ruvo::platform {

MediaAudioPlayer::MediaAudioPlayer(QObject *parent) : AudioPlayer(parent) {}

MediaAudioPlayer::~MediaAudioPlayer() { release(); }

void MediaAudioPlayer::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that calls state() sees the new value.
    m_state = state;
    emit stateChanged(state);
}

QCoro::Task<> MediaAudioPlayer::play(QByteArray bytes, QString mimeType)
{
    if (m_released)
        throw std::runtime_error("released");
    Q_UNUSED(mimeType); // the backend reads the type from the bytes
    if (!m_output) {
        // Without devices m_output stays empty, so a later play tries again.
        const SoundDevices *devices = soundDevices();
        if (!devices)
            throw std::runtime_error("no audio output");
        using Reported = SoundOutputEvents::State;
        SoundOutputEvents events;
        // The callbacks hold a bare `this`, so the output must be gone before the player is; the
        // destructor's release sees to that.
        events.state = [this](Reported s) {
            switch (s) {
            case Reported::playing:
                setState(State::playing);
                break;
            case Reported::paused:
                setState(State::paused);
                break;
            case Reported::stopped:
                setState(State::stopped);
                break;
            case Reported::completed:
                setState(State::completed);
                emit completed();
                break;
            }
        };
        // A position of 1500 ms is reported as 1500000.
        events.position = [this](qint64 ms) { emit positionChanged(ms * 1000); };
        events.duration = [this](qint64 ms) { emit durationChanged(ms * 1000); };
        events.failed = [this] { emit failed(); };
        m_output = devices->output(std::move(events));
    }
    m_output->play(bytes);
    co_return;
}

QCoro::Task<> MediaAudioPlayer::pause()
{
    if (m_output)
        m_output->pause();
    co_return;
}

QCoro::Task<> MediaAudioPlayer::resume()
{
    if (m_output)
        m_output->resume();
    co_return;
}

void MediaAudioPlayer::release()
{
    m_released = true;
    m_output.reset();
}

AudioPlayerFactory systemAudioPlayers()
{
    return [] { return AudioPlayerPtr(new MediaAudioPlayer()); };
}

} // namespace ruvo::platform
