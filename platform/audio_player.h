#pragma once
// A player for one sound held in memory: play, pause, resume, release, its state, and reports of
// state, position, length and the end of playback. Tests drive a fake; MediaAudioPlayer is the
// real one over the system's audio output, which the audio module brings at the first play.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace ruvo::platform {

class SoundOutput;

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, playing, paused, completed };
    Q_ENUM(State)

    using QObject::QObject;
    // Plays bytes of the given type from the start. Throws when playback cannot start (also when
    // the system's audio output cannot be loaded).
    virtual QCoro::Task<> play(QByteArray bytes, QString mimeType) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> resume() = 0;
    // Stops and lets go of the output; nothing is reported afterwards.
    virtual void release() = 0;
    virtual State state() const = 0;

signals:
    void stateChanged(ruvo::platform::AudioPlayer::State state);
    // Microseconds.
    void positionChanged(qint64 us);
    void durationChanged(qint64 us);
    void completed();
    void failed();
};

using AudioPlayerPtr = std::unique_ptr<AudioPlayer>;
using AudioPlayerFactory = std::function<AudioPlayerPtr()>;

class MediaAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit MediaAudioPlayer(QObject *parent = nullptr);
    ~MediaAudioPlayer() override;

    QCoro::Task<> play(QByteArray bytes, QString mimeType) override;
    QCoro::Task<> pause() override;
    QCoro::Task<> resume() override;
    void release() override;
    State state() const override { return m_state; }

private:
    void setState(State state);
    std::unique_ptr<SoundOutput> m_output;
    bool m_released = false;
    State m_state = State::stopped;
};

// The system player.
AudioPlayerFactory systemAudioPlayers();

} // namespace ruvo::platform
