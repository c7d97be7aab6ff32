/*
 * Rings an incoming call in a modal dialog and turns whatever ends it into one answer: true, false
 * or none. incomingCallScreen supplies two hooks: one opens the dialog on a route and hands back a
 * task for the route's result, the other closes that same dialog from outside. Both buttons, the
 * expiry timer and the removal hook meet in finish, where m_finished lets the first of them win.
 * The timer starts on the first show, so a dialog that was never shown does not expire by itself.
 * The pulse and the theme handling run beside this and do not touch the answer.
 */
#include "calls/ui/incoming_call_dialog.h"

#include "base/time.h"
#include "calls/call_records.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kAvatarSize = 64;
constexpr int kTilePadding = 12;
// 64 plus 12 on either side gives a resting tile of 88 pixels.
constexpr int kTileSize = kAvatarSize + 2 * kTilePadding;
constexpr qreal kPulseGrowth = 0.05;

// The caller's avatar on a soft tile that pulses with the arrival animation: its fill blends
// from the surface towards the highlight, and it grows by up to 5 %.
class PulseTile : public QWidget {
public:
    explicit PulseTile(QWidget *parent) : QWidget(parent)
    {
        // Room for the tile at its largest.
        const int side = int(std::ceil(kTileSize * (1 + kPulseGrowth))) + 2;
        // For the 88 pixel tile this is 92.4 rounded up to 93, plus 2, so 95. The size is fixed at
        // the largest state, so the pulse only repaints and never makes the layout move the
        // widgets around it.
        setFixedSize(side, side);
    }
    void setValue(double v)
    {
        m_value = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &tokens = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only the size is eased; the fill colour below follows the raw value. Halfway, at 0.5,
        // the curve also gives 0.5, so the scale is 1.025 and the tile is 90.2 pixels wide,
        // centred in the widget.
        const qreal scale = 1 + kPulseGrowth * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(m_value);
        const qreal side = kTileSize * scale;
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        softSurfaceDecoration(tokens, lerpColor(tokens.surface, tokens.highlight, m_value)).paint(p, box);
    }

private:
    double m_value = 0;
};

// Cuts text to what fits on two lines of the given width. The two parts are joined without a line
// break, because the label wraps the result again by itself. A width of zero or less, as before
// the first layout, returns the text uncut.
QString twoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int line = 0; line < 2; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        const QString part = text.mid(l.textStart(), l.textLength());
        // The second line is elided from its start to the end of the whole text, not just its own
        // part, so that the ellipsis appears. If line two covers characters 25 to 49 of 60, the
        // text from 25 on is what gets shortened.
        if (line == 1 && l.textStart() + l.textLength() < text.size())
            out += metrics.elidedText(text.mid(l.textStart()), Qt::ElideRight, width);
        else
            out += part;
    }
    layout.endLayout();
    return out;
}

// A label that keeps the full name in m_full and shows only the fitted form. Screen readers still
// get the full name through the accessible name, which refit leaves alone.
class ElidedName : public QLabel {
public:
    ElidedName(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text))
    {
        setObjectName(QStringLiteral("incomingCallName"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter);
        setTextRole(this, TextRole::screenTitle, Token::ink);
        setAccessibleName(m_full);
        setText(m_full);
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            refit();
    }

private:
    // Starts from m_full each time, so a name shortened in a narrow dialog grows back when there
    // is more room. The comparison matters: setText asks for a new layout, and setting an
    // unchanged text during a resize could keep the layout busy for nothing.
    void refit()
    {
        const QString fitted = twoLines(m_full, font(), contentsRect().width());
        if (fitted != text())
            setText(fitted);
    }
    QString m_full;
};

// A task that is already finished without an answer, for the hook that must return a task even
// when it opens no dialog.
QCoro::Task<std::optional<bool>> noAnswer() { co_return std::nullopt; }

} // namespace

// ---- the dialog ----

Millis IncomingCallDialog::ringFor(const json::Object &call, const Timestamp &now)
{
    const json::Value *v = call.if_contains("expires_at");
    std::optional<Timestamp> expires;
    if (v && v->is_string())
        expires = parseIso8601(json::str(v->get_string()));
    if (!expires)
        return kLongestRing;
    // Whole milliseconds, the fraction dropped; saturated before it could overflow.
    const qint64 us = expires->us - now.us;
    // An expiry 12,345,600 µs ahead gives 12,345 ms. One already past gives 0, so the dialog
    // closes as soon as the timer fires, and one 60 s ahead is held to 45,000.
    const qint64 ms = us / 1000;
    return Millis(std::clamp<qint64>(ms, 0, kLongestRing.count()));
}

// The panel gets an empty title because the dialog builds its own title row with the mark. All
// widgets exist before applyTheme first runs, since that closure writes to the kind label and the
// camera icon.
IncomingCallDialog::IncomingCallDialog(json::Object call, RuvoApi *api, Clock &clock, Timers &timers, QWidget *parent)
    : DialogPanel(QString(), parent), m_call(std::move(call)), m_clock(clock), m_timers(timers)
{
    setObjectName(QStringLiteral("incomingCallDialog"));

    // Title: the product mark, then the title.
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("incomingCallTitle"));
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 16);
    titleRow->setSpacing(8);
    titleRow->addStretch(1);
    titleRow->addWidget(new RuvoMark(24, SlotState::off, title), 0, Qt::AlignVCenter);
    titleRow->addWidget(textLabel(kTitle, TextRole::paneTitle, Token::ink, title, QStringLiteral("incomingCallHeading"),
                                  LabelKind::heading),
                        0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    // Index 0 puts the row above everything the panel laid out. The cast relies on the panel's
    // layout being a QVBoxLayout; another layout type there would make this call undefined.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, title);
    // Kept because heightForWidth must add this row's height to the panel's own.
    m_titleRow = title;

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("incomingCallBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The avatar inside the pulsing tile.
    const QString shownName = callerName(m_call);
    // Stays empty when the call has no caller object or no username text; the avatar then uses the
    // shown name instead.
    QString username;
    if (const json::Value *caller = m_call.if_contains("caller"); caller && caller->is_object()) {
        if (const json::Value *u = caller->get_object().if_contains("username"); u && u->is_string())
            username = json::str(u->get_string());
    }
    auto *tile = new PulseTile(body);
    tile->setObjectName(QStringLiteral("incomingCallTile"));
    m_tile = tile;
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    PersonTile *avatar = userAvatar(username.isEmpty() ? shownName : username, kAvatarSize,
                                    api ? ApiPhotoSource::of(api) : nullptr, shownName, tile);
    avatar->setObjectName(QStringLiteral("incomingCallAvatar"));
    tileLayout->addWidget(avatar, 0, Qt::AlignCenter);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    column->addWidget(new ElidedName(shownName, body));
    column->addSpacing(4);

    // Its font and colour follow the theme below.
    QLabel *kind = textLabel(isVideoCall(m_call) ? QStringLiteral("Video call") : QStringLiteral("Voice call"), font(),
                             Token::ink, body, QStringLiteral("incomingCallKind"));
    kind->setWordWrap(false);
    kind->setAlignment(Qt::AlignHCenter);
    column->addWidget(kind);
    column->addSpacing(8);

    // The camera stays off: a crossed-out camera and the sentence.
    auto *camera = new QWidget(body);
    camera->setObjectName(QStringLiteral("incomingCallCamera"));
    auto *cameraRow = new QHBoxLayout(camera);
    cameraRow->setContentsMargins(0, 0, 0, 0);
    cameraRow->setSpacing(6);
    cameraRow->addStretch(1);
    QLabel *cameraIcon = pictureLabel(camera);
    cameraIcon->setObjectName(QStringLiteral("incomingCallCameraIcon"));
    cameraIcon->setFixedSize(16, 16);
    cameraRow->addWidget(cameraIcon, 0, Qt::AlignVCenter);
    QLabel *stays =
        textLabel(kCameraStaysOff, TextRole::meta, Token::inkMuted, camera, QStringLiteral("incomingCallCameraText"));
    stays->setWordWrap(false); // one short line; wrapped between the stretches it would take the least width
    cameraRow->addWidget(stays, 0, Qt::AlignVCenter);
    cameraRow->addStretch(1);
    column->addWidget(camera);
    column->addSpacing(20);

    auto *buttons = new QWidget(body);
    buttons->setObjectName(QStringLiteral("incomingCallActions"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    buttonRow->addStretch(1);
    auto *decline = new CallActionButton(CallActionButton::Kind::decline, QStringLiteral("Decline"), buttons);
    decline->setObjectName(QStringLiteral("declineCall"));
    auto *answer = new CallActionButton(CallActionButton::Kind::answer, QStringLiteral("Answer"), buttons);
    answer->setObjectName(QStringLiteral("answerCall"));
    buttonRow->addWidget(decline);
    buttonRow->addWidget(answer);
    buttonRow->addStretch(1);
    column->addWidget(buttons);
    connect(decline, &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(answer, &QAbstractButton::clicked, this, [this] { finish(true); });

    setBody(body);

    // The kind's font and the camera icon follow the theme.
    const auto applyTheme = [this, kind, cameraIcon] {
        const RuvoContext context = RuvoContext::of(this);
        QFont f = context.type().body.font();
        f.setWeight(QFont::DemiBold);
        kind->setFont(f);
        setTextColour(kind, Token::ink);
        const QColor muted = context.ruvo().inkMuted;
        // The pixmap is made in device pixels and drawn in logical ones: at a ratio of 2 it holds
        // 32 × 32 pixels, while the painter still works in 16 × 16 coordinates.
        QPixmap icon(QSize(16, 16) * devicePixelRatioF());
        icon.setDevicePixelRatio(devicePixelRatioF());
        // A new QPixmap has undefined content, so it is cleared before the glyph is drawn.
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        RuvoGlyphPainter(RuvoGlyph::video, muted).paint(p, QRectF(0, 0, 16, 16));
        p.setPen(RuvoGlyphPainter::strokePen(muted, RuvoGlyphPainter::strokeWidth));
        p.drawLine(QPointF(2, 2), QPointF(14, 14));
        // The painter must let go of the pixmap before the label takes it.
        p.end();
        cameraIcon->setPixmap(icon);
    };
    applyTheme();
    m_applyTheme = applyTheme;

    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kArrivalMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setArrival(v.toDouble()); });
    // When the forward leg ends at 1 this starts the return leg, which ends at 0 and stops there
    // because the direction is then Backward. A full pulse thus lasts 1.6 s. A stop midway does
    // not emit finished, so it does not trigger the return.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Forward once, then back while the dialog is still shown.
        if (m_animation->direction() == QAbstractAnimation::Forward && isVisible() && !m_finished) {
            m_animation->setDirection(QAbstractAnimation::Backward);
            m_animation->start();
        }
    });
    // Answer has the focus when the dialog opens, so Enter accepts the call at once.
    m_initialFocus = answer;
}

// The timer callback and the connections capture this, so they are ended before the members go.
// The animation is a child object and would otherwise outlive them until the QObject base is
// destroyed.
IncomingCallDialog::~IncomingCallDialog()
{
    m_expiry.cancel();
    QObject::disconnect(m_motion);
    if (m_animation)
        m_animation->stop();
}

Route *IncomingCallDialog::open(QWidget *context, json::Object call, RuvoApi *api, Clock &clock, Timers &timers)
{
    auto *dialog = new IncomingCallDialog(std::move(call), api, clock, timers);
    DialogOptions options;
    options.barrierDismissible = false;
    options.inset = QMargins(24, 24, 24, 24);
    options.name = QStringLiteral("incomingCallRoute");
    // The content width of 320 plus the panel's padding on both sides. Width and maximum are
    // equal, so the dialog does not grow with a long name.
    options.width = kMaxContentWidth + 2 * DialogPanel::kPadding;
    options.maxWidth = options.width;
    Route *route = openDialog(context, dialog, options);
    // The system back action does not close it; the dialog closes itself in code.
    route->setCanPop(false);
    if (dialog->m_initialFocus)
        route->setInitialFocus(dialog->m_initialFocus);
    return route;
}

QCoro::Task<std::optional<bool>> IncomingCallDialog::answerOf(Route *route)
{
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    co_return co_await std::move(waiting);
}

int IncomingCallDialog::heightForWidth(int width) const
{
    return DialogPanel::heightForWidth(width) + (m_titleRow ? m_titleRow->sizeHint().height() : 0);
}

// The height is taken for the widened value, not for the panel's own hint, since wrapped text
// needs a different height at a different width.
QSize IncomingCallDialog::sizeHint() const
{
    const int width = std::max(DialogPanel::sizeHint().width(), kMaxContentWidth + 2 * DialogPanel::kPadding);
    return {width, heightForWidth(width)};
}

bool IncomingCallDialog::isPulsing() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void IncomingCallDialog::setArrival(double value)
{
    m_arrival = value;
    if (auto *tile = static_cast<PulseTile *>(m_tile))
        tile->setValue(value);
}

// Showing can happen more than once, but the timer and the settings connection are made only the
// first time. A second show therefore neither extends the ringing nor doubles the connection. The
// clock is read here, so time spent between creation and showing already counts.
void IncomingCallDialog::showEvent(QShowEvent *event)
{
    DialogPanel::showEvent(event);
    if (!m_expiryStarted) {
        m_expiryStarted = true;
        m_expiry = m_timers.start(ringFor(m_call, m_clock.now()), [this] { finish(std::nullopt); });
        if (platform::PlatformSettings *settings = platformSettingsOf(this))
            m_motion = connect(settings, &platform::PlatformSettings::reducedMotionChanged, this,
                               [this](bool) { surroundingsChanged(); });
    }
    surroundingsChanged();
}

bool IncomingCallDialog::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType()) {
        if (m_applyTheme)
            m_applyTheme();
        // While hidden the pulse is left alone; showEvent makes the same call later.
        if (isVisible())
            surroundingsChanged();
    }
    return DialogPanel::event(event);
}

// Decides whether the pulse runs, after a show, a theme change or a change of the motion setting.
// m_pulseStarted allows one pulse per dialog. It is not set under reduced motion, so turning that
// setting off during ringing still starts the first pulse.
void IncomingCallDialog::surroundingsChanged()
{
    if (!m_animation)
        return;
    if (reducedMotionAt(this)) {
        m_animation->stop();
        // Stopping leaves the tile at its last value, so it is put back to rest explicitly.
        setArrival(0);
        return;
    }
    if (m_pulseStarted)
        return;
    m_pulseStarted = true;
    m_animation->setDirection(QAbstractAnimation::Forward);
    m_animation->start();
}

// Returns without setting m_finished while the dialog is neither visible nor on an active route,
// so a later call can still deliver the answer.
void IncomingCallDialog::finish(std::optional<bool> result)
{
    if (m_finished)
        return;
    Route *route = Route::of(this);
    if (!isVisible() && !(route && route->isActive()))
        return;
    // Set before the route closes, so a call that arrives during closing returns at the top, and
    // the animation does not begin its way back.
    m_finished = true;
    m_expiry.cancel();
    if (!route || !route->navigator() || !route->isActive())
        return;
    // Popped when it is the top route, removed from under whatever covers it otherwise.
    route->close(result ? std::any(*result) : std::any());
}

// Both hooks may outlive the widgets they refer to, hence the guarded pointers. The one for the
// dialog clears itself when the dialog is destroyed, which turns a late removal into a no-op.
CallScreen incomingCallScreen(QWidget *host, RuvoApi *api, Services services)
{
    // The dialog on screen, shared by the two hooks.
    auto shown = std::make_shared<QPointer<IncomingCallDialog>>();
    const QPointer<QWidget> context(host);
    const QPointer<RuvoApi> client(api);
    CallScreen screen;
    // This lambda is not a coroutine itself; it does its work and returns a task made elsewhere.
    // Its captures are therefore not needed once it has returned. A null client is allowed and
    // means an avatar without a photo source.
    screen.promptIncoming = [shown, context, client, services](json::Object call) -> QCoro::Task<std::optional<bool>> {
        if (!context || !services.clock || !services.timers)
            return noAnswer();
        Route *route = IncomingCallDialog::open(context, std::move(call), client, *services.clock, *services.timers);
        *shown = route->findChild<IncomingCallDialog *>();
        return IncomingCallDialog::answerOf(route);
    };
    screen.removeIncoming = [shown] {
        if (IncomingCallDialog *dialog = shown->data())
            dialog->finish(std::nullopt);
    };
    return screen;
}

// ---- the action buttons ----

CallActionButton::CallActionButton(Kind kind, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind)
{
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setTextRole(this, TextRole::button, Token::ink);
}

// The sum follows paintEvent from top to bottom: margin, tile, gap, label, margin. A label 16
// pixels high gives 78. Change both together, or the label is cut off.
QSize CallActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = std::max(88, metrics.horizontalAdvance(text()) + 16);
    return QSize(width, 4 + 48 + 6 + metrics.height() + 4);
}

// QAbstractButton clicks on Space but not on Enter, so Enter is handled here. Returning early
// leaves the event accepted, and it does not travel on to the parent.
void CallActionButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CallActionButton::paintEvent(QPaintEvent *)
{
    const RuvoTokens &tokens = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool decline = m_kind == Kind::decline;
    QColor fill = decline ? tokens.danger : tokens.positive;
    const QColor ink = decline ? tokens.onDanger : tokens.onAccent;
    // A pressed button is normally also under the mouse, so the stronger pressed shade has to be
    // tested first.
    if (isDown())
        fill = lerpColor(fill, tokens.ink, 0.18);
    else if (underMouse())
        fill = lerpColor(fill, tokens.ink, 0.08);
    const QRectF tile((width() - 48) / 2.0, 4, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 12, 12);
    if (hasFocus()) {
        // The keyboard focus ring, outside the tile.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(tokens.accent, 2));
        // The ring sits 3 pixels out and its pen adds 1 more, which uses up the 4 pixel margin
        // above the tile. The radius grows by the same 3, from 12 to 15, to keep the corners
        // parallel.
        p.drawRoundedRect(tile.adjusted(-3, -3, 3, 3), 15, 15);
    }
    const QRectF icon(tile.center().x() - 11, tile.center().y() - 11, 22, 22);
    RuvoGlyphPainter(decline ? RuvoGlyph::hangUp : RuvoGlyph::call, ink).paint(p, icon);
    p.setPen(tokens.ink);
    p.setFont(font());
    p.drawText(QRectF(0, tile.bottom() + 6, width(), height() - tile.bottom() - 6), Qt::AlignHCenter | Qt::AlignTop,
               text());
}

} // namespace ruvo
