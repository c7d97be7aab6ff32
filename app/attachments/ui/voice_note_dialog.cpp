/*
 * Builds the dialog that records a voice message, plays it back and hands it to the caller to
 * attach. The controller holds the phase, the elapsed time, the finished recording and its error;
 * the dialog draws them and passes presses on. A change the controller reports runs rebuild(),
 * which works out the texts, buttons and visible parts afresh, so handlers change state first and
 * then call it. The primary button starts, stops or attaches, depending on that state. An attach
 * in progress blocks both buttons and the route's closing until the caller's task ends.
 */
#include "attachments/ui/voice_note_dialog.h"

#include "attachments/ui/voice_note_player.h"
#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "platform/platform_settings.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr int kWidth = 360;

// The bytes are a by-value parameter, so the coroutine frame keeps its own copy for as long as the
// task lives.
QCoro::Task<QByteArray> heldRecording(QByteArray wav) { co_return wav; }

// The pixmap has twice the pixels and a device pixel ratio of 2, so painting still uses logical
// units: size 18 gives 36 by 36 pixels, drawn in an 18 by 18 rectangle.
QIcon glyphIcon(RuvoGlyph glyph, const QColor &colour, int size = 18)
{
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    RuvoGlyphPainter(glyph, colour).paint(p, QRectF(0, 0, size, size));
    return QIcon(pm);
}

// Both shapes are centred fractions of size: at 20 the dot is 12 wide and starts at 4, at 18 the
// square is 9 wide and starts at 4.5.
QIcon shapeIcon(bool filledDot, const QColor &colour, int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (filledDot)
        p.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
    else
        p.drawRoundedRect(QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5), 2, 2);
    return QIcon(pm);
}

// The recording's share of two minutes, with rounded ends.
class LevelBar : public QWidget {
public:
    explicit LevelBar(QWidget *parent) : QWidget(parent) { setFixedHeight(6); }
    void setShare(double share)
    {
        // A recording that runs slightly past two minutes would give a share above 1; clamping
        // keeps the fill inside the bar.
        m_share = std::clamp(share, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillStrong);
        p.drawRoundedRect(QRectF(rect()), 3, 3);
        if (m_share > 0) {
            p.setBrush(t.accent);
            // The fill is at least as wide as the bar is high, or the rounded ends would not fit:
            // a 1% share of a 360 wide bar is 3.6, drawn as 6. A share of 0 draws no fill.
            p.drawRoundedRect(QRectF(0, 0, std::max(6.0, width() * m_share), height()), 3, 3);
        }
    }

private:
    double m_share = 0;
};

} // namespace

// The labels start out empty and get their first texts from the rebuild() at the end, so every
// widget it touches must exist by then. With a null controller rebuild() returns at once and the
// labels stay empty.
VoiceNoteDialog::VoiceNoteDialog(OnAttach onAttach, AttachError attachError, VoiceNoteController *controller,
                                 platform::AudioPlayerFactory players, QWidget *parent)
    : QWidget(parent), m_onAttach(std::move(onAttach)), m_attachError(std::move(attachError)), m_controller(controller),
      m_players(std::move(players))
{
    setObjectName(QStringLiteral("voice-note-dialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new DialogPanel(QStringLiteral("Voice message"), this);
    outer->addWidget(m_panel);

    auto *body = new QWidget(m_panel);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_explain = textLabel(QString(), TextRole::body, Token::inkMuted, body, QStringLiteral("voice-explain"));
    column->addWidget(m_explain);
    column->addSpacing(16);

    m_statusRow = new QWidget(body);
    auto *row = new QHBoxLayout(m_statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_statusIcon = pictureLabel(m_statusRow);
    m_statusIcon->setFixedSize(20, 20);
    row->addWidget(m_statusIcon);
    m_status = textLabel(QString(), TextRole::body, Token::ink, m_statusRow, QStringLiteral("voice-status"));
    QFont strong = m_status->font();
    strong.setWeight(QFont::DemiBold);
    m_status->setFont(strong);
    row->addWidget(m_status, 1);
    column->addWidget(m_statusRow);
    m_bar = new LevelBar(body);
    m_bar->setObjectName(QStringLiteral("voice-level"));
    column->addSpacing(12);
    column->addWidget(m_bar);

    m_error = textLabel(QString(), TextRole::body, Token::danger, body, QStringLiteral("voice-error"));
    column->addSpacing(16);
    column->addWidget(m_error);
    m_panel->setBody(body);

    m_secondary = m_panel->addAction(QStringLiteral("Cancel"), {}, ActionLook::text, QStringLiteral("voice-secondary"));
    // Cuts the panel's own reaction to the click, so that the handler below alone decides whether
    // the dialog closes. The primary button is treated the same way, since its press must not
    // close the dialog by itself.
    disconnect(m_secondary, &QPushButton::clicked, m_panel, nullptr);
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (!m_attaching)
            closeDialog();
    });
    m_primary =
        m_panel->addAction(QStringLiteral("Start recording"), {}, ActionLook::filled, QStringLiteral("voice-primary"));
    disconnect(m_primary, &QPushButton::clicked, m_panel, nullptr);
    connect(m_primary, &QPushButton::clicked, this, [this] { primaryPressed(); });

    if (m_controller)
        m_listening = m_controller->listen(this, [this] { rebuild(); });
    rebuild();
}

VoiceNoteDialog::~VoiceNoteDialog()
{
    // Stop listening before disposing: a change reported during dispose() would otherwise call
    // rebuild() on a dialog that is being destroyed.
    m_listening.reset();
    if (m_controller)
        m_controller->dispose();
}

int VoiceNoteDialog::heightForWidth(int width) const { return m_panel->heightForWidth(width); }

QSize VoiceNoteDialog::sizeHint() const { return {kWidth, heightForWidth(kWidth)}; }

void VoiceNoteDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget can be shown more than once; the flag keeps the connections below from being made
    // twice.
    if (m_watching)
        return;
    m_watching = true;
    if (platform::PlatformSettings *settings = platformSettingsOf(this)) {
        connect(settings, &platform::PlatformSettings::lifecycleChanged, this, [this](platform::LifecycleState s) {
            if ((s == platform::LifecycleState::paused || s == platform::LifecycleState::hidden) && m_controller)
                m_controller->backgrounded();
        });
    }
    // Looked up here and not in the constructor, because the dialog is built before openDialog()
    // gives it a route.
    m_route = Route::of(this);
    if (m_route)
        connect(voiceNoteRouteObserver(), &RouteObserver::covered, this, [this](Route *route, Route *) {
            // The observer can report other routes too; only the covering of this dialog's own
            // route counts as going to the background.
            if (route == m_route && m_controller)
                m_controller->backgrounded();
        });
}

bool VoiceNoteDialog::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The panel grew (the player came in, an error showed): the route places it again.
    if (e->type() == QEvent::LayoutRequest)
        updateGeometry();
    return handled;
}

void VoiceNoteDialog::primaryPressed()
{
    if (!m_controller)
        return;
    // recording() is the finished recording, not the phase, and is tested first: once one is held,
    // the button attaches it whatever the phase says.
    if (m_controller->recording()) {
        detach(attach());
    } else if (m_controller->phase() == VoiceNotePhase::recording) {
        detach(m_controller->stop());
    } else {
        detach(m_controller->start());
    }
}

void VoiceNoteDialog::rebuild()
{
    if (!m_controller)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const VoiceNotePhase phase = m_controller->phase();
    const bool held = m_controller->recording().has_value();
    m_explain->setText(
        phase == VoiceNotePhase::review
            ? QStringLiteral(
                "Listen before attaching. Your message sends only when you press Send in the conversation.")
            : QStringLiteral("A little more personal. Record up to 2 minutes, then listen before you send."));

    m_statusRow->setVisible(!held);
    QString status;
    switch (phase) {
    case VoiceNotePhase::starting:
        status = QStringLiteral("Opening microphone…");
        break;
    case VoiceNotePhase::recording:
        status = QStringLiteral("Recording · ") + voiceNoteTime(m_controller->elapsed()) + QStringLiteral(" / 2:00");
        break;
    case VoiceNotePhase::stopping:
        status = QStringLiteral("Finishing recording…");
        break;
    default:
        status = QStringLiteral("Microphone stays off until you start.");
        break;
    }
    // The controller may report changes that leave the text as it was; comparing first avoids
    // announcing the same status again.
    if (m_status->text() != status) {
        m_status->setText(status);
        // The running time is not read out; every other change is.
        if (phase != VoiceNotePhase::recording && !held)
            announceAlert(m_status);
    }
    m_statusIcon->setPixmap(phase == VoiceNotePhase::recording
                                ? shapeIcon(true, t.accent, 20).pixmap(20, 20)
                                : glyphIcon(RuvoGlyph::mic, t.accent, 20).pixmap(20, 20));
    m_bar->setVisible(!held && phase == VoiceNotePhase::recording);
    // The elapsed count is in milliseconds, so 30 seconds gives 30,000 / 120,000 = 0.25. The cast
    // holds because the constructor puts nothing but a LevelBar in m_bar.
    static_cast<LevelBar *>(m_bar)->setShare(double(m_controller->elapsed().count()) / 120'000.0);

    // The player is made once, at the first rebuild with a held recording, so later rebuilds do
    // not interrupt playback. Its loader captures its own copy of the bytes and does not reach
    // back into the controller.
    if (held && !m_player) {
        const QByteArray wav = *m_controller->recording();
        m_player = new VoiceNotePlayer([wav] { return heldRecording(wav); }, QStringLiteral("Voice message preview"),
                                       m_controller->elapsed(), m_players, m_statusRow->parentWidget());
        auto *column = static_cast<QVBoxLayout *>(m_statusRow->parentWidget()->layout());
        // Inserting at the status row's index puts the player where the now hidden row stood,
        // above the level bar and the error.
        column->insertWidget(column->indexOf(m_statusRow), m_player);
        m_player->show();
    }

    // The controller's error takes precedence; the dialog's own, left by a failed attach, shows
    // only when there is none.
    const std::optional<QString> error = m_controller->error() ? m_controller->error() : m_ownError;
    // The second test is true when visibility and error disagree: an error with the label hidden,
    // or no error with the label showing. An unchanged error is therefore not announced again.
    if (m_error->text() != error.value_or(QString()) || m_error->isHidden() == error.has_value()) {
        m_error->setText(error.value_or(QString()));
        m_error->setVisible(error.has_value());
        if (error)
            announceAlert(m_error);
    }

    m_secondary->setText(phase == VoiceNotePhase::ready ? QStringLiteral("Cancel") : QStringLiteral("Discard"));
    m_secondary->setEnabled(!m_attaching);
    if (held) {
        m_primary->setText(m_attaching ? QStringLiteral("Attaching…") : QStringLiteral("Attach to message"));
        m_primary->setIcon(glyphIcon(RuvoGlyph::attach, t.onAccent));
        m_primary->setEnabled(!m_attaching);
    } else if (phase == VoiceNotePhase::recording) {
        m_primary->setText(QStringLiteral("Stop recording"));
        m_primary->setIcon(shapeIcon(false, t.onAccent, 18));
        m_primary->setEnabled(true);
    } else {
        m_primary->setText(QStringLiteral("Start recording"));
        m_primary->setIcon(glyphIcon(RuvoGlyph::mic, t.onAccent));
        // While the microphone opens or the recording is being finished, a press would fall
        // through to start() in primaryPressed(), so the button is disabled.
        m_primary->setEnabled(phase != VoiceNotePhase::starting && phase != VoiceNotePhase::stopping);
    }
    m_statusRow->parentWidget()->updateGeometry();
    updateGeometry();
    if (Route *route = Route::of(this)) {
        // Keeps the route from being popped while the caller's attach task runs.
        route->setCanPop(!m_attaching);
        // The content's height changed with the phase: the route measures and places it again.
        QCoreApplication::postEvent(route, new QEvent(QEvent::LayoutRequest));
    }
}

// Runs the caller's task on the held recording. Success closes the dialog; a false result or an
// exception leaves it open with an error and the recording still held, so the user can press
// again.
QCoro::Task<> VoiceNoteDialog::attach()
{
    if (m_attaching || !m_controller || !m_controller->recording())
        co_return;
    const Guard guard(this);
    m_attaching = true;
    m_ownError.reset();
    rebuild();
    bool attached = false;
    bool failed = false;
    try {
        QCoro::Task<bool> attaching = m_onAttach(*m_controller->recording());
        attached = co_await std::move(attaching);
    } catch (...) {
        failed = true;
    }
    // The dialog may have been destroyed during the wait; past this point members are touched only
    // if it still exists.
    if (!guard)
        co_return;
    m_attaching = false;
    if (attached && !failed) {
        // Must come before closing: with m_attaching cleared, this rebuild lets the route pop
        // again.
        rebuild();
        closeDialog();
        co_return;
    }
    // The caller is asked for its reason only when the task returned false; after an exception, or
    // when it gives none, the general text is used.
    std::optional<QString> theirs = (!failed && m_attachError) ? m_attachError() : std::nullopt;
    m_ownError = theirs.value_or(voice_texts::kCouldNotAttach);
    rebuild();
}

void VoiceNoteDialog::closeDialog()
{
    // Does nothing unless the dialog's route is the active one, so a late attach result does not
    // close a route that is no longer current.
    if (Route *route = Route::of(this); route && route->isActive())
        route->close();
}

Route *openVoiceNoteDialog(QWidget *context, Timers &timers, VoiceNoteDialog::OnAttach onAttach,
                           VoiceNoteDialog::AttachError attachError, VoiceNoteController::CaptureFactory capture,
                           platform::AudioPlayerFactory players)
{
    auto *controller = new VoiceNoteController(std::move(capture), timers);
    auto *dialog = new VoiceNoteDialog(std::move(onAttach), std::move(attachError), controller, std::move(players));
    // The dialog owns the controller, which as a child is deleted after the dialog's destructor
    // body has run, so dispose() there still reaches a live object.
    controller->setParent(dialog);
    DialogOptions options;
    // The route is given 360 + 80 = 440, wider than the dialog's own size hint.
    options.width = kWidth + 80;
    options.name = QStringLiteral("voice-note-route");
    return openDialog(context, dialog, options);
}

} // namespace ruvo
