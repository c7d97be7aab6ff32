#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QUrl>
#include <stdexcept>

namespace ruvo::platform {

MediaAudioPlayer::MediaAudioPlayer(QObject *parent) : AudioPlayer(parent)
{
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        switch (s) {
        case QMediaPlayer::PlayingState:
            setState(State::playing);
            break;
        case QMediaPlayer::PausedState:
            setState(State::paused);
            break;
        case QMediaPlayer::StoppedState:
            if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia) {
                setState(State::completed);
                emit completed();
            } else {
                setState(State::stopped);
            }
            break;
        }
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) { emit positionChanged(ms * 1000); });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { emit durationChanged(ms * 1000); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (error != QMediaPlayer::NoError)
            emit failed();
    });
}

MediaAudioPlayer::~MediaAudioPlayer() { release(); }

void MediaAudioPlayer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

QCoro::Task<> MediaAudioPlayer::play(QByteArray bytes, QString mimeType)
{
    if (!m_player)
        throw std::runtime_error("released");
    Q_UNUSED(mimeType); // the backend reads the type from the bytes
    m_player->stop();
    auto *buffer = new QBuffer(this);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_player->setSourceDevice(buffer, QUrl(QStringLiteral("voice.wav")));
    if (m_buffer)
        m_buffer->deleteLater();
    m_buffer = buffer;
    m_player->play();
    co_return;
}

QCoro::Task<> MediaAudioPlayer::pause()
{
    if (m_player)
        m_player->pause();
    co_return;
}

QCoro::Task<> MediaAudioPlayer::resume()
{
    if (m_player)
        m_player->play();
    co_return;
}

void MediaAudioPlayer::release()
{
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->stop();
    m_player->deleteLater();
    m_player = nullptr;
    if (m_buffer)
        m_buffer->deleteLater();
    m_buffer = nullptr;
}

AudioPlayerFactory systemAudioPlayers()
{
    return [] { return AudioPlayerPtr(new MediaAudioPlayer()); };
}

} // namespace ruvo::platform
