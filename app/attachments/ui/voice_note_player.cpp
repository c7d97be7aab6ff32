/*
 * Turns a press on one button into loading, starting, pausing or resuming a voice message, and
 * paints its label, time and progress bar. A press runs the toggle coroutine, which makes the
 * platform player on first need, fetches the bytes if they are not yet held, and waits on both.
 * The player's signals write position, duration and playing state, and refresh carries these to
 * the button, the error label and the painting. Going to the background or being covered
 * invalidates m_generation, so a toggle still waiting learns that its press no longer counts.
 */
#include "attachments/ui/voice_note_player.h"

#include "attachments/voice_note.h"
#include "base/async.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "platform/platform_settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace ruvo {

namespace {

enum class PlayIcon { dots, pause, play };

class PlayButton : public QAbstractButton {
public:
    explicit PlayButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setIcon(PlayIcon icon)
    {
        m_icon = icon;
        update();
    }
    PlayIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inside the widget on each side, so the antialiased edge is not cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() || underMouse() ? t.fillStrong : t.fillSubtle);
        p.drawRoundedRect(box, 6, 6);
        if (showsFocusRing(this)) {
            p.setPen(QPen(t.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
        }
        const QColor ink = isEnabled() ? t.ink : t.inkFaint;
        // An 18 by 18 box in the middle of the button; the shapes below are offsets inside it, so
        // they stay centred at both button sizes.
        const QRectF icon(box.center() - QPointF(9, 9), QSizeF(18, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        switch (m_icon) {
        case PlayIcon::dots:
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(icon.center().x() + i * 5.5, icon.center().y()), 1.75, 1.75);
            break;
        case PlayIcon::pause:
            // The bars span 4.5 to 7.5 and 10.5 to 13.5 of the 18 pixels, which is symmetric about
            // the centre at 9.
            p.drawRoundedRect(QRectF(icon.left() + 4.5, icon.top() + 3.5, 3, 11), 1, 1);
            p.drawRoundedRect(QRectF(icon.right() - 7.5, icon.top() + 3.5, 3, 11), 1, 1);
            break;
        case PlayIcon::play: {
            QPainterPath tri;
            // The triangle spans 5.5 to 14.5 across, so its box sits one pixel right of centre to
            // balance the heavy left edge.
            tri.moveTo(icon.left() + 5.5, icon.top() + 3.5);
            tri.lineTo(icon.right() - 3.5, icon.center().y());
            tri.lineTo(icon.left() + 5.5, icon.bottom() - 3.5);
            tri.closeSubpath();
            p.drawPath(tri);
            break;
        }
        }
    }

private:
    PlayIcon m_icon = PlayIcon::play;
};

constexpr int kButtonGap = 10;
constexpr int kBarGap = 6;
constexpr int kBarHeight = 2;

} // namespace

RouteObserver *voiceNoteRouteObserver()
{
    // The application owns the observer. The QPointer turns null when that application is
    // destroyed, so a later call under a new one makes a fresh observer instead of returning a
    // dangling pointer.
    static QPointer<RouteObserver> observer;
    if (!observer)
        observer = new RouteObserver(qApp);
    return observer;
}

// The known duration is kept in milliseconds and microseconds, and stands until the platform
// player reports its own.
VoiceNotePlayer::VoiceNotePlayer(AttachmentLoader load, QString label, Millis knownDuration,
                                 platform::AudioPlayerFactory players, QWidget *parent)
    : QWidget(parent), m_load(std::move(load)), m_label(std::move(label)),
      m_players(players ? std::move(players) : platform::systemAudioPlayers()), m_duration(knownDuration),
      m_durationUs(knownDuration.count() * 1000)
{
    setObjectName(QStringLiteral("voice-note-player"));
    m_button = new PlayButton(this);
    m_button->setObjectName(QStringLiteral("voice-play"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { detach(toggle()); });
    m_errorLabel = textLabel(QString(), TextRole::meta, Token::danger, this, QStringLiteral("voice-play-error"));
    // Hidden explicitly, so that showing the parent does not bring up an empty label.
    m_errorLabel->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needs the button and the error label, so it comes after both are made.
    refresh();
}

VoiceNotePlayer::~VoiceNotePlayer()
{
    // The player is disconnected before its release, so that a state change it reports on the way
    // out cannot reach a half-destroyed widget. A destructor must not throw, hence the swallowed
    // exception.
    m_generation.invalidate();
    if (m_player) {
        m_player->disconnect(this);
        try {
            m_player->release();
        } catch (...) {
        }
    }
    m_bytes.reset();
}

int VoiceNotePlayer::buttonSize() const { return RuvoContext::of(this).type().phone ? 44 : 32; }

// The length is shown from one microsecond up, so a clip of 500 µs reads "0:00 / 0:00" although
// m_duration has been cut to 0 ms. An unknown length leaves just the position.
QString VoiceNotePlayer::timeText() const
{
    QString text = voiceNoteTime(m_position);
    if (m_durationUs >= 1)
        text += QStringLiteral(" / ") + voiceNoteTime(m_duration);
    return text;
}

// Position over duration: 3000 ms of 12000 ms gives 0.25. A duration under 1 ms gives 0, which
// avoids dividing by zero, and the clamp holds a position that runs past the stated length at 1.
double VoiceNotePlayer::progress() const
{
    if (m_duration.count() < 1)
        return 0;
    return std::clamp(double(m_position.count()) / double(m_duration.count()), 0.0, 1.0);
}

bool VoiceNotePlayer::ableToPlay() const
{
    if (m_backgrounded)
        return false;
    // A player whose route left, or that stands below another, must stay silent.
    if (m_route)
        return m_route->isActive() && m_route->isCurrent();
    return true;
}

// The route and the platform settings are looked up from the widget's place in the tree, so this
// waits for the first show. m_watching keeps later shows from connecting a second time.
void VoiceNotePlayer::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_watching)
        return;
    m_watching = true;
    if (platform::PlatformSettings *settings = platformSettingsOf(this)) {
        connect(settings, &platform::PlatformSettings::lifecycleChanged, this, [this](platform::LifecycleState s) {
            // Resuming just permits playing again; it does not restart the sound. The inactive
            // state changes nothing, and the remaining states count as background.
            if (s == platform::LifecycleState::resumed) {
                m_backgrounded = false;
            } else if (s != platform::LifecycleState::inactive) {
                m_backgrounded = true;
                stopForNow();
            }
        });
    }
    m_route = Route::of(this);
    if (m_route)
        connect(voiceNoteRouteObserver(), &RouteObserver::covered, this, [this](Route *route, Route *) {
            // The observer serves the whole application, so covers of other routes arrive here too
            // and are passed over.
            if (route == m_route)
                stopForNow();
        });
}

// Invalidating comes first: it reaches a toggle that is still loading or starting, while pause
// deals with a player that already exists.
void VoiceNotePlayer::stopForNow()
{
    m_generation.invalidate();
    if (m_player)
        detach(m_player->pause());
}

// Runs inside toggle's try block, so a throw here ends as the playback error. When the factory
// gives nothing, m_player stays null and the next press asks it again.
void VoiceNotePlayer::makePlayer()
{
    m_player = m_players();
    if (!m_player)
        throw std::runtime_error("no audio player");
    platform::AudioPlayer *player = m_player.get();
    // m_playing follows what the player reports, not what was asked of it.
    connect(player, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayer::State s) {
        m_playing = s == platform::AudioPlayer::State::playing;
        refresh();
    });
    connect(player, &platform::AudioPlayer::positionChanged, this, [this](qint64 us) {
        // Microseconds are cut to whole milliseconds: 1999 becomes 1.
        m_position = Millis(us / 1000);
        refresh();
    });
    connect(player, &platform::AudioPlayer::durationChanged, this, [this](qint64 us) {
        m_duration = Millis(us / 1000);
        m_durationUs = us;
        refresh();
    });
    // Puts the bar and the time back to the start once the clip has run out.
    connect(player, &platform::AudioPlayer::completed, this, [this] {
        m_position = Millis(0);
        m_playing = false;
        refresh();
    });
    connect(player, &platform::AudioPlayer::failed, this, [this] { playbackError(); });
}

// Reached from the player's failed signal and from a caught exception in toggle. The player and
// the bytes are kept, so the next press can try again with them.
void VoiceNotePlayer::playbackError()
{
    m_playing = false;
    m_error = kVoicePlayError;
    refresh();
}

// One press: pauses when playing, resumes when paused, and otherwise plays from the held or
// freshly loaded bytes. m_loading stays set until the end, so a second press meanwhile returns at
// once.
QCoro::Task<> VoiceNotePlayer::toggle()
{
    if (m_loading || !ableToPlay())
        co_return;
    // alive tells whether the widget survived a wait. generation tells whether stopForNow ran
    // since the press, which ableToPlay alone would miss if the route was covered and uncovered
    // during the load.
    const Guard alive(this);
    const Guard generation = m_generation.current(this);
    m_loading = true;
    m_error.reset();
    refresh();
    bool failed = false;
    bool played = false;
    try {
        if (!m_player)
            makePlayer();
        platform::AudioPlayer *player = m_player.get();
        if (m_playing) {
            QCoro::Task<> pausing = player->pause();
            co_await std::move(pausing);
        } else if (player->state() == platform::AudioPlayer::State::paused) {
            QCoro::Task<> resuming = player->resume();
            co_await std::move(resuming);
            played = true;
        } else {
            if (!m_bytes) {
                QCoro::Task<QByteArray> loading = m_load();
                QByteArray bytes = co_await std::move(loading);
                if (!alive)
                    co_return;
                m_bytes = std::move(bytes);
            }
            // The press has gone stale, so nothing starts. The bytes stay in m_bytes and the next
            // press plays without loading.
            if (!ableToPlay() || !generation) {
                m_loading = false;
                refresh();
                co_return;
            }
            QCoro::Task<> playing = player->play(*m_bytes, QStringLiteral("audio/wav"));
            co_await std::move(playing);
            played = true;
        }
    } catch (...) {
        // A failed load, a missing player and a failed play, pause or resume all end here. The
        // handling waits until after the alive check, since the widget may be gone.
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed) {
        playbackError();
    } else if (played && (!ableToPlay() || !generation) && m_player) {
        // Covered or sent to the background while starting: it must not go on playing.
        try {
            QCoro::Task<> pausing = m_player->pause();
            co_await std::move(pausing);
        } catch (...) {
        }
        if (!alive)
            co_return;
    }
    m_loading = false;
    refresh();
}

// Brings button, tooltip, accessible name and error label in line with the members; code that
// changes one of these states calls it afterwards.
void VoiceNotePlayer::refresh()
{
    auto *button = static_cast<PlayButton *>(m_button);
    button->setIcon(m_loading ? PlayIcon::dots : m_playing ? PlayIcon::pause : PlayIcon::play);
    const QString tip = m_playing ? QStringLiteral("Pause voice message") : QStringLiteral("Play voice message");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setEnabled(!m_loading);
    m_errorLabel->setText(m_error.value_or(QString()));
    // True when the label's visibility and the error disagree, so the alert is announced on the
    // change and not on each position update. toggle clears the error first, so a repeated failure
    // is announced again. isHidden is used because isVisible is also false while the parent is not
    // shown.
    if (m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error)
            announceAlert(m_errorLabel);
        updateGeometry();
    }
    place();
    update();
}

// The row is as high as the taller of button and text. A title line of 20.4 rounds up to 21, plus
// 6 and 2 gives 29, so the 32 pixel button decides. An error adds a gap of 4 and its wrapped
// height.
int VoiceNotePlayer::heightForWidth(int width) const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const int text = int(std::ceil(type.rowTitle.lineHeight())) + kBarGap + kBarHeight;
    int h = std::max(buttonSize(), text);
    if (m_error)
        h += 4 + m_errorLabel->heightForWidth(std::max(1, width));
    return h;
}

QSize VoiceNotePlayer::sizeHint() const { return {240, heightForWidth(240)}; }

QSize VoiceNotePlayer::minimumSizeHint() const { return {buttonSize() + kButtonGap + 60, heightForWidth(120)}; }

void VoiceNotePlayer::resizeEvent(QResizeEvent *) { place(); }

// Uses the same row arithmetic as heightForWidth and paintEvent; the three must change together,
// or the button and the error label drift from the painted text.
void VoiceNotePlayer::place()
{
    const int b = buttonSize();
    const RuvoType &type = RuvoContext::of(this).type();
    const int text = int(std::ceil(type.rowTitle.lineHeight())) + kBarGap + kBarHeight;
    const int row = std::max(b, text);
    m_button->setGeometry(0, (row - b) / 2, b, b);
    if (m_error)
        m_errorLabel->setGeometry(0, row + 4, width(), m_errorLabel->heightForWidth(std::max(1, width())));
}

bool VoiceNotePlayer::event(QEvent *e)
{
    // A theme change can alter the font and the button size, so the height is asked for anew and
    // the children are moved.
    if (e->type() == RuvoThemeChangeEvent::eventType()) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

void VoiceNotePlayer::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int b = buttonSize();
    const int lh = int(std::ceil(type.rowTitle.lineHeight()));
    const int text = lh + kBarGap + kBarHeight;
    const int row = std::max(b, text);
    const int x = b + kButtonGap;
    const int w = std::max(0, width() - x);
    const int top = (row - text) / 2;

    const QFont metaFont = type.meta.font();
    const QFontMetricsF metaFm(metaFont);
    const QString time = timeText();
    const double timeW = metaFm.horizontalAdvance(time);
    const QFont titleFont = type.rowTitle.font();
    const QFontMetricsF titleFm(titleFont);
    // The time has priority over the label. With 200 pixels and a time of 60, the label is elided
    // to 132, leaving 8 between them.
    const QString label = titleFm.elidedText(m_label, Qt::ElideRight, std::max(0.0, w - timeW - 8));
    const double labelW = titleFm.horizontalAdvance(label);
    p.setFont(titleFont);
    p.setPen(t.ink);
    p.drawText(QRectF(x, top, labelW + 1, lh), Qt::AlignVCenter | Qt::AlignLeft, label);
    p.setFont(metaFont);
    p.setPen(t.inkMuted);
    p.drawText(QRectF(x + labelW + 8, top, std::max(0.0, w - labelW - 8), lh), Qt::AlignVCenter | Qt::AlignLeft, time);

    const QRectF bar(x, top + lh + kBarGap, w, kBarHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(t.surfaceLine);
    p.drawRoundedRect(bar, 1, 1);
    // At a share of 0.25 a 200 pixel bar is filled for 50. Nothing is drawn at zero.
    const double share = progress();
    if (share > 0) {
        p.setBrush(t.accent);
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * share, bar.height()), 1, 1);
    }
}

} // namespace ruvo
