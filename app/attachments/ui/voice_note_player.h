#pragma once
// The small play/pause player of a voice message: loads the bytes once on the first press, plays
// them as WAV through the platform's audio player, shows the position against the length, and
// pauses as soon as it is out of view (the application in the background, or a route pushed over
// its own).

#include "attachments/attachment_open.h"
#include "base/clock.h"
#include "base/guard.h"
#include "platform/audio_player.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace ruvo {

class Route;
class RouteObserver;

// The one observer of modal routes for the whole application; the root view registers it with
// its navigator. Players and the recording dialog hear through it of routes pushed over theirs.
RouteObserver *voiceNoteRouteObserver();

inline const QString kVoicePlayError = QStringLiteral("Could not play this recording. Try again or save the file.");

class VoiceNotePlayer : public QWidget {
    Q_OBJECT
public:
    // players: where audio players come from (the system's when empty).
    VoiceNotePlayer(AttachmentLoader load, QString label, Millis knownDuration,
                    platform::AudioPlayerFactory players = {}, QWidget *parent = nullptr);
    ~VoiceNotePlayer() override;

    QAbstractButton *button() const { return m_button; }
    bool isLoading() const { return m_loading; }
    bool isPlaying() const { return m_playing; }
    const std::optional<QString> &error() const { return m_error; }
    Millis position() const { return m_position; }
    Millis duration() const { return m_duration; }
    QString timeText() const;
    // The bar's share, 0..1.
    double progress() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    bool event(QEvent *e) override;

private:
    QCoro::Task<> toggle();
    bool ableToPlay() const;
    void makePlayer();
    void stopForNow();
    void playbackError();
    void refresh();
    void place();
    int buttonSize() const;

    AttachmentLoader m_load;
    QString m_label;
    platform::AudioPlayerFactory m_players;
    platform::AudioPlayerPtr m_player;
    std::optional<QByteArray> m_bytes;
    bool m_loading = false;
    bool m_playing = false;
    bool m_backgrounded = false;
    bool m_watching = false;
    Generation m_generation;
    std::optional<QString> m_error;
    Millis m_position{0};
    Millis m_duration{0};
    qint64 m_durationUs = 0;
    QPointer<Route> m_route;

    QAbstractButton *m_button;
    QLabel *m_errorLabel;
};

} // namespace ruvo
