/*
 * Draws the phone layout of the call page: toolbar, hero or scrolling tiles, a strip for sharing
 * and media problems, and round control buttons. State reaches the screen through sync(), which
 * reads the session and the page, decides which parts show, updates or rebuilds the status, avatar
 * and buttons, and ends in place(), where the geometry is worked out by hand from those choices. A
 * resize goes through sync() as well, because the height decides the compact form. Presses travel
 * back as closures that hold the session, a weak pointer to the page, or both.
 */
#include "calls/ui/call_phone_view.h"

#include "base/async.h"
#include "base/guard.h"
#include "calls/call_live.h"
#include "calls/call_text.h"
#include "calls/ui/call_page.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/modal.h"
#include "kit/ui/text_label.h"
#include "server/api.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

using platform::RoomConnectionState;

namespace {

// Room for the title and status lines plus 12, but at least 56: lines of 24 and 16 give 52, so 56
// is used, while lines of 30 and 20 give 62.
int titleHeight(const RuvoType &type)
{
    return std::max(56, qCeil(type.paneTitle.lineHeight() + type.meta.lineHeight()) + 12);
}

// Has to add up the same figures place() lays out with, or the buttons would not fit their strip.
// With a label line of 16 the tall form is 16 + 56 + 24 + 32 + 72 + 24 = 224, with the hang-up
// button on a row of its own; the compact form is 16 + 48 + 24 + 24 = 112, with hang-up in the
// same row.
int controlsHeight(const RuvoType &type, bool compact)
{
    const int button = compact ? 48 : 56;
    const int label = qCeil(type.tab.lineHeight()) + 8;
    return compact ? 16 + button + label + 24 : 16 + button + label + 32 + 72 + 24;
}

} // namespace

// ---- elapsed time ----

CallElapsedText::CallElapsedText(Timestamp start, const Clock &clock, Timers &timers, QString prefix, TextRole role,
                                 Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_start(start), m_clock(clock), m_prefix(std::move(prefix)), m_role(role), m_alignment(alignment)
{
    setObjectName(QStringLiteral("call-status"));
    setAccessibleName(spokenText());
    // The guard turns a tick that comes after the widget is gone into nothing. A tick carries no
    // count: the painted text is worked out afresh in paintEvent, but the accessible name is a
    // stored string and has to be set again.
    m_tick = timers.startPeriodic(Millis{1000}, [this, alive = Guard(this)] {
        if (alive) {
            setAccessibleName(spokenText());
            update();
        }
    });
}

// Taken from the clock on each call instead of counting ticks, so a late or missed tick causes no
// drift.
QString CallElapsedText::text() const { return m_prefix + formatCallElapsed(m_clock.nowUs() - m_start.us); }

QString CallElapsedText::spokenText() const
{
    return callElapsedSpoken(m_prefix, formatCallElapsed(m_clock.nowUs() - m_start.us));
}

// Measured with the same tabular font paintEvent uses, where digits share one width, so the text
// keeps its width while only its digits change.
QSize CallElapsedText::sizeHint() const
{
    const RuvoTextStyle &style = RuvoContext::of(this).type().role(m_role);
    return QSize(qCeil(QFontMetricsF(style.tabular().font()).horizontalAdvance(text())) + 2, qCeil(style.lineHeight()));
}

void CallElapsedText::paintEvent(QPaintEvent *)
{
    const RuvoContext context = RuvoContext::of(this);
    const RuvoTextStyle style = context.type().role(m_role).tabular();
    QPainter p(this);
    p.setFont(style.font());
    p.setPen(context.ruvo().inkMuted);
    p.drawText(QRectF(rect()), int(m_alignment | Qt::AlignVCenter),
               QFontMetricsF(style.font()).elidedText(text(), Qt::ElideRight, width()));
}

// ---- avatar ----

PhoneCallAvatar::PhoneCallAvatar(QString username, QString name, int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_ring(new EasedValue(this))
{
    setObjectName(QStringLiteral("call-avatar"));
    // A zero duration puts the ring at rest, invisible, before the first speaking change.
    m_ring->setTarget(0, Millis(0));
    m_tile = new PersonTile(username, name, size, std::nullopt, nullptr, std::nullopt, this);
    // The offset of 6 is half of the 12 that sizeHint() adds, which leaves an even margin for the
    // speaking ring.
    m_tile->setGeometry(6, 6, size, size);
    // The person tile loads and draws the photo; clipped to a circle here.
    m_tile->setMask(QRegion(0, 0, size, size, QRegion::Ellipse));
    setFixedSize(sizeHint());
}

QSize PhoneCallAvatar::sizeHint() const { return QSize(m_size + 12, m_size + 12); }

void PhoneCallAvatar::setSpeaking(bool speaking)
{
    // sync() calls this on each pass that shows the hero, so the fade is given a new target only
    // when the state really flips.
    if (speaking == m_speaking)
        return;
    m_speaking = speaking;
    m_ring->setTarget(speaking ? 1 : 0, RuvoMotion::move(platformSettingsOf(this)), ruvoCurve());
}

void PhoneCallAvatar::paintEvent(QPaintEvent *)
{
    if (m_ring->value() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = RuvoContext::of(this).ruvo().positive;
    ring.setAlphaF(ring.alphaF() * m_ring->value());
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // For a size of 128 the widget is 140 wide and this rectangle runs from 3 to 137. The pen, 2
    // wide, covers 2 to 4 at the left edge, which leaves a gap of 2 before the tile starts at 6.
    p.drawEllipse(QRectF(2 + 1, 2 + 1, m_size + 8 - 2, m_size + 8 - 2));
}

// ---- buttons ----

PhoneCallButton::PhoneCallButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_spec.action && !m_spec.busy) {
            // Runs a copy, because the action can lead to sync(), and set() would then replace
            // m_spec.action while it is still executing.
            const auto action = m_spec.action;
            action();
        }
    });
}

void PhoneCallButton::set(PhoneCallButtonSpec spec, int size)
{
    m_spec = std::move(spec);
    m_size = size;
    setObjectName(m_spec.key);
    setToolTip(m_spec.tooltip);
    setAccessibleName(m_spec.tooltip);
    const bool enabled = bool(m_spec.action) && !m_spec.busy;
    // As the desktop tray's: while busy the focus waits in the row, which acts on no key, and
    // comes back once the button is free, unless it went on elsewhere.
    QWidget *row = parentWidget();
    // Has to come before setEnabled(): Qt moves the focus off a widget as it is disabled, and
    // hasFocus() would then already be false.
    if (!enabled && m_spec.busy && hasFocus() && row) {
        row->setFocus(Qt::OtherFocusReason);
        m_focusWaits = true;
    }
    setEnabled(enabled);
    // The exchange is reached only once the button is enabled, so the flag outlasts further busy
    // passes and is then cleared whether or not the focus is still in the row.
    if (enabled && std::exchange(m_focusWaits, false) && row && row->hasFocus())
        setFocus(Qt::OtherFocusReason);
    update();
}

void PhoneCallButton::paintEvent(QPaintEvent *)
{
    const RuvoContext context = RuvoContext::of(this);
    const RuvoTokens &t = context.ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor fill = t.fillSubtle, ink = t.ink;
    // A busy button is disabled too, so a selected one loses its inverted colours while it waits
    // and shows the ring in plain ink. Only a button that is disabled without being busy gets the
    // faint look below.
    if (m_spec.selected && enabled) {
        fill = t.ink;
        ink = t.surface;
    }
    if (!enabled && !m_spec.busy) {
        fill = t.line;
        ink = t.inkFaint;
    }
    const QRectF circle(width() / 2.0 - m_size / 2.0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (hasFocus() && showsFocusRing(this)) {
        // Inside the circle: it fills the control's top edge. A selected circle is filled with the
        // emphasis colour itself, so a ring in its icon's colour goes inside that one.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.emphasis, 2));
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        if (fill == t.ink) {
            p.setPen(QPen(ink, 2));
            p.drawEllipse(circle.adjusted(4, 4, -4, -4));
        }
    }
    const QPointF c = circle.center();
    if (m_spec.busy)
        RuvoBusyRing::paint(p, QRectF(c.x() - 10, c.y() - 10, 20, 20), 0, ink);
    else
        paintCallIcon(p, m_spec.icon, QRectF(c.x() - 12, c.y() - 12, 24, 24), ink);
    const RuvoTextStyle &style = m_spec.selected ? context.type().tabSelected : context.type().tab;
    QFont font = style.font();
    const QFontMetricsF fm(font);
    // Scales the font by the ratio of cell to text width, down to 8 pixels at the least: a
    // 14-pixel label 100 wide in a cell of 80 is drawn at 11. Text that is still too wide is
    // elided, as is a keepLabel text, which stays at full size.
    if (!m_spec.keepLabel && fm.horizontalAdvance(m_spec.label) > width()) {
        // Shrinks to fit its cell.
        font.setPixelSize(std::max(8, int(style.size * width() / std::max(1.0, fm.horizontalAdvance(m_spec.label)))));
    }
    p.setFont(font);
    p.setPen(m_spec.selected ? t.ink : t.inkMuted);
    p.drawText(QRectF(0, m_size + 8, width(), style.lineHeight() + 2), Qt::AlignHCenter | Qt::AlignTop,
               QFontMetricsF(font).elidedText(m_spec.label, Qt::ElideRight, width()));
}

PhoneHangUpButton::PhoneHangUpButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("call-hang-up"));
    setToolTip(QStringLiteral("Hang up"));
    setAccessibleName(QStringLiteral("Hang up"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action && !m_busy) {
            // Copied for the same reason as in PhoneCallButton: set() may replace the stored
            // action during the call.
            const auto action = m_action;
            action();
        }
    });
}

void PhoneHangUpButton::set(std::function<void()> action, bool busy, int size)
{
    m_action = std::move(action);
    m_busy = busy;
    m_size = size;
    // Either an empty action or the busy state disables the button; sync() passes both while the
    // session is leaving.
    setEnabled(bool(m_action) && !m_busy);
    update();
}

void PhoneHangUpButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred in both directions, since no label is drawn under this circle.
    const QRectF circle(width() / 2.0 - m_size / 2.0, height() / 2.0 - m_size / 2.0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(kCallHangUpRed);
    p.drawEllipse(circle);
    if (hasFocus() && showsFocusRing(this)) {
        // Inside the circle, which fills the control; white inside the emphasis ring, as the icon.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(RuvoContext::of(this).ruvo().emphasis, 2));
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    const QPointF c = circle.center();
    if (m_busy)
        RuvoBusyRing::paint(p, QRectF(c.x() - 10, c.y() - 10, 20, 20), 0, Qt::white);
    else
        paintCallIcon(p, CallIcon::hangUp, QRectF(c.x() - 16, c.y() - 16, 32, 32), Qt::white);
}

// ---- the phone screen ----

CallPhoneView::CallPhoneView(CallPage &page, QWidget *parent) : QWidget(parent), m_page(page)
{
    // The widgets made here live as long as the view. Which of them show, and where, is left to
    // sync() and place(); the status, the avatar and the control buttons are made there on demand.
    setObjectName(QStringLiteral("call-phone"));
    // The content sits in a scope of its own, so type and colours for the layout are looked up
    // from m_root and not from this view; metrics taken outside the scope could differ from those
    // the children paint with.
    m_scope = new RuvoDeskScope(this);
    m_root = new QWidget;
    m_root->setAutoFillBackground(true);
    m_scope->setChild(m_root);

    m_toolbar = new QWidget(m_root);
    auto *back = new CallIconButton(m_toolbar);
    back->setObjectName(QStringLiteral("call-back"));
    back->move(6, 6);
    // The closures below hold the page weakly, so one that runs after the page is gone does
    // nothing.
    const QPointer<CallPage> owner(&page);
    m_titleBox = new QWidget(m_toolbar);
    m_titleBox->setObjectName(QStringLiteral("call-toolbar-title"));
    auto *titleColumn = new QVBoxLayout(m_titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    m_title = textLabel(callChannelTitle(page.channel()), TextRole::paneTitle, Token::ink, m_titleBox);
    m_title->setWordWrap(false);
    titleColumn->addWidget(m_title);

    m_heroBox = new QWidget(m_root);
    m_heroBox->setObjectName(QStringLiteral("call-hero"));
    auto *hero = new QVBoxLayout(m_heroBox);
    hero->setContentsMargins(16, 16, 16, 16);
    hero->setSpacing(0);
    // This stretch is layout item 0 and the empty spacing after it item 1. Both must stay ahead of
    // the title for the insert index in sync() to put the avatar above it.
    hero->addStretch(1);
    hero->addSpacing(0); // the avatar goes at index 2
    m_heroTitle = textLabel(callChannelTitle(page.channel()), TextRole::screenTitle, Token::ink, m_heroBox,
                            QStringLiteral("call-hero-title"));
    m_heroTitle->setAlignment(Qt::AlignHCenter);
    m_heroStatusHost = new QWidget(m_heroBox);
    auto *statusColumn = new QVBoxLayout(m_heroStatusHost);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    m_heroMuted = new QWidget(m_heroBox);
    auto *mutedRow = new QHBoxLayout(m_heroMuted);
    mutedRow->setContentsMargins(0, 8, 0, 0);
    mutedRow->addStretch(1);
    auto *micOff = new QWidget(m_heroMuted);
    micOff->setFixedSize(16, 16);
    mutedRow->addWidget(micOff);
    mutedRow->addWidget(textLabel(QStringLiteral("Microphone muted"), TextRole::meta, Token::inkMuted, m_heroMuted));
    mutedRow->addStretch(1);
    hero->addSpacing(24);
    hero->addWidget(m_heroTitle);
    hero->addSpacing(4);
    hero->addWidget(m_heroStatusHost);
    hero->addWidget(m_heroMuted);
    // One part of stretch above and two below place the block a third of the way down the free
    // height.
    hero->addStretch(2);

    m_tilesScroll = new QScrollArea(m_root);
    m_tilesScroll->setFrameShape(QFrame::NoFrame);
    m_tilesScroll->setFocusPolicy(Qt::NoFocus); // as the page's grid: no ring, no stop
    // place() sizes the grid itself, to the full height it needs at its width; a resizable widget
    // would have its size set by the scroll area instead.
    m_tilesScroll->setWidgetResizable(false);
    m_tilesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tiles = new CallTileGrid(1);
    m_tilesScroll->setWidget(m_tiles);
    m_connecting = makeCallConnectingView(m_root);
    m_error = makeCallErrorView(m_root, &m_errorText, [owner] {
        if (owner)
            detach(owner->back());
    });
    m_extras = new QWidget(m_root);
    auto *extras = new QVBoxLayout(m_extras);
    extras->setContentsMargins(16, 8, 16, 8);
    m_band = textLabel(CallPage::kSharingBand, TextRole::rowTitle, Token::accent, m_extras,
                       QStringLiteral("call-sharing-band"));
    m_band->setAlignment(Qt::AlignCenter);
    m_warning = new CallMediaWarning(m_extras);
    extras->addWidget(m_band);
    extras->addWidget(m_warning);

    m_controls = new QWidget(m_root);
    m_controls->setObjectName(QStringLiteral("call-phone-controls"));
    m_hangUp = new PhoneHangUpButton(m_controls);

    CallIconButton::Look backLook;
    backLook.size = 44;
    backLook.box = 44;
    backLook.radius = 8;
    backLook.iconSize = 24;
    back->set(backLook, QStringLiteral("Back to chat"), [owner] {
        if (owner)
            detach(owner->back());
    });
}

bool CallPhoneView::compact() const { return height() < kCompactBelow; }

// The order of the tests is the priority: an error wins over reconnecting, and that over
// connecting. The count includes the local participant, so 1 means nobody else is there yet. An
// empty result means the call is running with others and makes statusWidget() show the elapsed
// time.
QString CallPhoneView::statusLine(int count) const
{
    const CallSession &s = *m_page.session();
    if (s.error())
        return s.errorTitle();
    if (m_page.roomIs(RoomConnectionState::reconnecting))
        return QStringLiteral("Reconnecting…");
    if (!s.connected())
        return QStringLiteral("Connecting…");
    if (count <= 1)
        return callWaitingText(m_page.channel());
    return {};
}

// Keeps a single status widget, held either by the toolbar's title box or by the hero. It is
// reused while its key and its parent stay the same; otherwise it is deleted and built anew in the
// wanted place.
QWidget *CallPhoneView::statusWidget(int count, bool toolbar)
{
    const QString line = statusLine(count);
    const CallSession *session = m_page.session().get();
    QString prefix;
    if (!m_page.channel().isDm())
        prefix = callPeopleCount(count) + QStringLiteral(" · ");
    const std::optional<Timestamp> since = callLiveSince(session);
    // The time key holds what a CallElapsedText cannot change after it is built: prefix and start.
    // In a DM it goes from "t|time||" to "t|time||5000000" once the live time is known, which
    // forces a rebuild with the real start. Text lines share one key, so going from connecting to
    // waiting only changes the label.
    const QString key =
        (toolbar ? QStringLiteral("t|") : QStringLiteral("b|"))
        + (line.isEmpty() ? QStringLiteral("time|") + prefix + u'|' + (since ? QString::number(since->us) : QString())
                          : QStringLiteral("line"));
    QWidget *host = toolbar ? m_titleBox : m_heroStatusHost;
    if (m_status && key == m_statusKey && m_status->parentWidget() == host) {
        // Announces only a text that really changed; sync() runs often, and repeating the same
        // line would be noise for a screen reader.
        if (auto *label = qobject_cast<QLabel *>(m_status); label && label->text() != line) {
            label->setText(line);
            announceAlert(label);
        }
        return m_status;
    }
    // Deleted at once, not later, so that the old widget has left its layout before the new one is
    // added.
    delete m_status;
    m_statusKey = key;
    const TextRole role = toolbar ? TextRole::meta : TextRole::body;
    const Qt::Alignment alignment = toolbar ? Qt::AlignLeft : Qt::AlignHCenter;
    if (line.isEmpty()) {
        const CallPage::Environment &env = m_page.environment();
        // Counting from this moment until the live time is known.
        m_status = new CallElapsedText(since.value_or(env.clock->now()), *env.clock, *env.timers, prefix, role,
                                       alignment, host);
    } else {
        QLabel *label = textLabel(line, role, Token::inkMuted, host, QStringLiteral("call-status"));
        label->setWordWrap(false);
        label->setAlignment(alignment);
        m_status = label;
    }
    host->layout()->addWidget(m_status);
    m_status->show();
    return m_status;
}

// Asks the widget itself, so an elapsed time is that of this call and not of the last tick.
QString CallPhoneView::statusText() const
{
    if (auto *elapsed = qobject_cast<CallElapsedText *>(m_status))
        return elapsed->text();
    if (auto *label = qobject_cast<QLabel *>(m_status))
        return label->text();
    return {};
}

// isVisible() also needs the ancestors to be shown, so this is empty until the view is on screen,
// even if sync() has already chosen the hero.
QString CallPhoneView::heroTitle() const { return m_heroBox->isVisible() ? m_heroTitle->text() : QString(); }

// Describes the buttons from left to right as the session stands now. An action is filled in only
// when a press is allowed, since a missing action is what disables a button. The toggles capture
// the session itself, while what needs the page captures it weakly.
QList<PhoneCallButtonSpec> CallPhoneView::controlSpecs() const
{
    const CallSessionPtr s = m_page.session();
    const bool connected = s->connected();
    const bool leaving = s->leaving();
    const bool noRoom = !s->room();
    const QPointer<CallPage> owner(&m_page);
    QList<PhoneCallButtonSpec> specs;

    PhoneCallButtonSpec mic;
    mic.key = QStringLiteral("call-mic");
    // Without a room the microphone is drawn as on, so the button does not claim to be muted
    // before there is anything to mute.
    mic.tooltip = s->micOn() || noRoom ? QStringLiteral("Mute") : QStringLiteral("Unmute");
    mic.label = mic.tooltip;
    mic.icon = s->micOn() || noRoom ? CallIcon::mic : CallIcon::micOff;
    if (!s->micBusy() && connected && !leaving)
        mic.action = [s] { detach(s->toggleMic()); };
    // The reverse of camera and share: here selected means off, so a muted microphone stands out.
    mic.selected = !noRoom && !s->micOn();
    mic.busy = s->micBusy();
    specs << mic;

    // disposed() is tested first, so audio() is not asked on a disposed session. If this button is
    // left out, the row has three buttons instead of four and place() widens the cells.
    if (!s->disposed() && s->audio().available() && !s->audio().ended()) {
        const CallAudioController &audio = s->audio();
        PhoneCallButtonSpec route;
        route.key = QStringLiteral("call-audio-route");
        route.tooltip = callAudioControlLabel(audio);
        // With a picker the label is the control's own text, kept at full size; otherwise it is a
        // fixed word and the selected state tells whether the speaker is in use.
        route.label = audio.usesPicker() ? route.tooltip : QStringLiteral("Speaker");
        route.keepLabel = audio.usesPicker();
        route.icon = callAudioIconOf(callAudioControlIcon(audio));
        if (connected && !leaving)
            route.action = [owner] {
                if (owner)
                    detach(owner->openAudioRoutes());
            };
        route.selected = audio.route() == CallAudioRoute::speaker;
        specs << route;
    }

    PhoneCallButtonSpec cam;
    cam.key = QStringLiteral("call-camera");
    cam.tooltip = s->camOn() ? QStringLiteral("Camera off") : QStringLiteral("Camera on");
    cam.label = QStringLiteral("Video");
    cam.icon = s->camOn() ? CallIcon::video : CallIcon::videoOff;
    if (!s->camBusy() && connected && !leaving)
        cam.action = [s] { detach(s->toggleCam()); };
    cam.selected = s->camOn();
    cam.busy = s->camBusy();
    specs << cam;

    PhoneCallButtonSpec share;
    share.key = QStringLiteral("call-share");
    share.tooltip = s->shareOn() ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen");
    share.label = QStringLiteral("Share");
    share.icon = s->shareOn() ? CallIcon::stopScreenShare : CallIcon::screenShare;
    if (!s->shareBusy() && connected && !leaving)
        share.action = [s, owner] { detach(s->toggleShare(CallPage::sourcePicker(owner))); };
    share.selected = s->shareOn();
    share.busy = s->shareBusy();
    specs << share;
    return specs;
}

// The order matters: m_hero and m_titleShown come first because the status needs to know its
// place, and place() comes last because it reads the visibility and the number of buttons set
// here.
void CallPhoneView::sync()
{
    const CallSessionPtr s = m_page.session();
    const QList<CallTileData> people = m_page.participants();
    const int count = int(people.size());
    const bool error = s->error().has_value();
    const bool anyVideo =
        std::any_of(people.cbegin(), people.cend(), [](const CallTileData &d) { return bool(d.video); });
    // The hero is for a DM of at most two people without any video. A third participant, the own
    // camera or share, or one tile with a video track switches to the tiles. A count of 0 still
    // qualifies, so a DM that is connecting shows the hero and not the connecting view.
    m_hero = m_page.channel().isDm() && count <= 2 && !s->camOn() && !s->shareOn() && !anyVideo;
    // The toolbar title is hidden just when the hero is on screen with its own. In the compact
    // form, or with an error, the toolbar carries the title and the status instead.
    m_titleShown = !(m_hero && !compact() && !error);

    m_titleBox->setVisible(m_titleShown);
    const bool heroShown = !error && m_hero && !compact();
    statusWidget(count, !heroShown);

    showCallError(m_error, m_errorText, s->error());
    m_heroBox->setVisible(heroShown);
    if (heroShown) {
        std::optional<platform::RemoteParticipant> first;
        if (s->room()) {
            // If the room throws, first stays empty: the hero is still drawn, but without the
            // speaking ring and the muted line.
            try {
                const QList<platform::RemoteParticipant> remote = s->room()->remoteParticipants();
                if (!remote.isEmpty())
                    first = remote.first();
            } catch (...) {
            }
        }
        QString username;
        if (m_page.channel().peer())
            username = m_page.channel().peer()->username();
        else if (first)
            username = first->identity;
        else
            username = callChannelTitle(m_page.channel());
        const RuvoType &type = RuvoContext::of(m_root).type();
        // The title is hidden here, so the toolbar is 56 high, as in place(). With controls of
        // 224, a view 720 high leaves 440, which reaches kTallBody (420) and gives an avatar of
        // 128; one 680 high leaves 400 and gives 96.
        const int bodyH = height() - 56 - controlsHeight(type, compact());
        const int size = bodyH >= CallPage::kTallBody ? 128 : 96;
        const QString key = username + u'|' + QString::number(size);
        // The avatar has a fixed size and person, so a change of either needs a new one. Keeping
        // it otherwise lets a ring fade carry on across syncs.
        if (!m_avatar || key != m_avatarKey) {
            delete m_avatar;
            m_avatarKey = key;
            m_avatar = new PhoneCallAvatar(username, m_page.nameOf(username, first ? first->name : QString()), size,
                                           m_heroBox);
            static_cast<QVBoxLayout *>(m_heroBox->layout())->insertWidget(2, m_avatar, 0, Qt::AlignHCenter);
        }
        m_avatar->setSpeaking(first && first->speaking);
        m_heroMuted->setVisible(first && !first->microphoneOn);
    }
    const bool tiles = !error && !m_hero && count > 0;
    QList<CallTileData> tinted = people;
    const QColor tile = RuvoContext::of(m_root).ruvo().raised;
    for (CallTileData &d : tinted)
        d.background = tile;
    m_tiles->setTiles(tinted);
    m_tilesScroll->setVisible(tiles);
    m_connecting->setVisible(!error && !m_hero && count == 0);

    // The strip appears for sharing, a media problem or both; inside it the band and the warning
    // are switched separately. An error hides the whole strip.
    const bool extras = !error && (s->shareOn() || s->problem());
    m_extras->setVisible(extras);
    m_band->setVisible(s->shareOn());
    m_warning->setVisible(s->problem().has_value());
    if (const std::optional<CallProblem> &problem = s->problem()) {
        const CallSessionPtr session = s;
        const QPointer<CallPage> owner(&m_page);
        m_warning->set(
            *problem, s->micBusy() || s->camBusy() || s->shareBusy(),
            [session, owner] { detach(session->retryMedia(CallPage::sourcePicker(owner))); },
            m_page.settingsAction(*problem));
    }

    m_controls->setVisible(!error);
    const QList<PhoneCallButtonSpec> specs = controlSpecs();
    // Buttons are reused by position, which keeps the focus and a waiting focus across syncs. When
    // the audio button comes or goes, the ones after it take over another key, label and action
    // through set().
    while (m_buttons.size() > specs.size())
        delete m_buttons.takeLast();
    while (m_buttons.size() < specs.size()) {
        auto *button = new PhoneCallButton(m_controls);
        // m_controls has no layout, and a child made after its parent is visible stays hidden
        // until it is shown.
        button->show();
        m_buttons << button;
    }
    const int size = compact() ? 48 : 56;
    for (qsizetype i = 0; i < specs.size(); ++i)
        m_buttons[i]->set(specs[i], size);
    const QPointer<CallPage> owner(&m_page);
    // The circle sizes 48 and 72 match the heights place() gives this button in the two forms.
    m_hangUp->set(s->leaving() ? std::function<void()>() : std::function<void()>([owner] {
                      if (owner)
                          detach(owner->leave());
                  }),
                  s->leaving(), compact() ? 48 : 72);
    place();
}

// Works inward from the edges: the toolbar from the top, the controls from the bottom, the body
// between them, and the extras off the bottom of the body.
void CallPhoneView::place()
{
    m_scope->setGeometry(rect());
    m_root->setGeometry(rect());
    const int w = width(), h = height();
    const RuvoType &type = RuvoContext::of(m_root).type();
    const int titleH = titleHeight(type);
    const int toolbarH = m_titleShown ? titleH : 56;
    m_toolbar->setGeometry(0, 0, w, toolbarH);
    // Starts at 56 to clear the back button, which ends at 50, and leaves 16 at the right: in a
    // width of 360 it runs from 56 to 344. With a titleH of 56 it is 44 high at y 6, level with
    // the button.
    m_titleBox->setGeometry(56, (toolbarH - (titleH - 12)) / 2, std::max(0, w - 72), titleH - 12);

    const bool error = m_page.session()->error().has_value();
    const bool compactNow = compact();
    const int button = compactNow ? 48 : 56;
    const int label = qCeil(type.tab.lineHeight()) + 8;
    const int controlsH = error ? 0 : controlsHeight(type, compactNow);
    m_controls->setGeometry(0, h - controlsH, w, controlsH);
    // In the compact form hang-up takes the last cell of the row. In a width of 360, four buttons
    // get 82 each, or 65.6 with hang-up added. The cell stays a double so that the cut to whole
    // pixels does not add up: the third cell starts at 147.2, so at 147.
    const int cells = int(m_buttons.size()) + (compactNow ? 1 : 0);
    const double cell = cells > 0 ? (w - 32.0) / cells : 0;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(int(16 + i * cell), 16, int(cell), button + label);
    if (compactNow)
        m_hangUp->setGeometry(int(16 + m_buttons.size() * cell), 16, int(cell), button);
    else
        m_hangUp->setGeometry(w / 2 - 36, 16 + button + label + 32, 72, 72);

    const QRect body(0, toolbarH, w, std::max(0, h - toolbarH - controlsH));
    // Set before the text is fitted, because the height the text needs depends on the width it
    // has.
    m_error->setGeometry(body);
    if (m_error->isVisible())
        fitCallErrorText(m_errorText);
    int extrasH = 0;
    if (m_extras->isVisible()) {
        // Limited to half the body so that the main area keeps at least the other half: in a body
        // 300 high, a strip that wants 200 gets 150.
        extrasH = std::min(m_extras->layout()->totalHeightForWidth(w), body.height() / 2);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a body 300 high
        // from 56 has bottom() 355, and a strip of 150 starts at 206.
        m_extras->setGeometry(0, body.bottom() + 1 - extrasH, w, extrasH);
    }
    const QRect main(body.x(), body.y(), w, body.height() - extrasH);
    // Hero, connecting view and tiles share the same area; the visibility set in sync() decides
    // which one is seen.
    m_heroBox->setGeometry(main);
    m_connecting->setGeometry(main);
    m_tilesScroll->setGeometry(main.adjusted(16, 8, -16, 0));
    const int gridW = std::max(0, m_tilesScroll->width() - 12);
    // The full height for this width, even when it exceeds the scroll area, which is what makes
    // the tiles scroll.
    m_tiles->resize(gridW, m_tiles->heightForWidth(gridW));
}

// Moving widgets alone would not do: the height also decides the compact form, whether the hero
// shows, and the avatar's size.
void CallPhoneView::resizeEvent(QResizeEvent *) { sync(); }

} // namespace ruvo
