/*
 * Shows a call and lets the user steer it, in a phone view or a desktop layout. The state lives in
 * the session: its notices, a resize or a theme change lead to sync(), which reads the session
 * again and pushes the result into the widgets, while the controls start coroutines on the session
 * and leave the display to a later sync. The call is started at the first show, not in the
 * constructor. Coroutines can outlast the page, so they keep their own session pointer and test a
 * guard before they touch the page after a wait.
 */
#include "calls/ui/call_page.h"

#include "base/async.h"
#include "base/guard.h"
#include "calls/call_live.h"
#include "calls/call_text.h"
#include "calls/ui/call_phone_view.h"
#include "calls/ui/desktop_share_picker.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "notify/ruvo_notify_native.h"
#include "platform/platform_settings.h"
#include "server/api.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

namespace ruvo {

using platform::RoomConnectionState;
using platform::TrackSource;

namespace {

// The answer of a source picker whose page is gone.
QCoro::Task<std::optional<QString>> noSource() { co_return std::nullopt; }

// One instance for the whole process, made at first use, so the default loader can refer to it
// without owning it.
platform::DesktopCaptureSources &machineSources()
{
    static platform::SystemCaptureSources sources;
    return sources;
}

// The camera strip: the video glyph, what the camera does, and a live dot while connected.
class CameraStrip : public QWidget {
public:
    explicit CameraStrip(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("call-camera-strip")); }
    void set(bool camOn, bool live)
    {
        // m_set lets the first call through even when both flags are false, as the members already
        // are; otherwise the accessible name would stay empty until something changed.
        if (m_set && camOn == m_camOn && live == m_live)
            return;
        m_set = true;
        m_camOn = camOn;
        m_live = live;
        setAccessibleName(text());
        update();
    }
    QString text() const
    {
        return m_camOn ? QStringLiteral("Your camera is on")
                       : QStringLiteral("Camera off · turn it on when you’re ready");
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext context = RuvoContext::of(this);
        const RuvoTokens &t = context.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintCallIcon(p, CallIcon::video, QRectF(0, height() / 2.0 - 9, 18, 18), t.inkMuted);
        p.setFont(context.type().meta.font());
        p.setPen(t.inkMuted);
        const QRectF textBox(26, 0, width() - 26, height());
        // The extent the text really takes, so that the dot follows its end: if used.right() is
        // 200, the dot is centred at 210 and spans 206.5 to 213.5.
        const QRectF used = p.boundingRect(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
        if (m_live) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.positive);
            p.drawEllipse(QPointF(used.right() + 10, height() / 2.0), 3.5, 3.5);
        }
    }

private:
    bool m_set = false, m_camOn = false, m_live = false;
};

// A soft surface card.
class SoftSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.surface);
        p.setPen(QPen(t.surfaceLine, 1));
        // Inset by half the 1-px pen, so the outline lies wholly inside the widget and is not cut
        // off at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// An icon on a 48-px tile.
class IconTile : public QWidget {
public:
    IconTile(CallIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        paintCallIcon(p, m_icon, QRectF(12, 12, 24, 24), t.inkMuted);
    }

private:
    CallIcon m_icon;
};

// The icon is drawn once, in the colours the parent's theme has at this moment, so the parent
// should already sit where its theme can be found.
QPushButton *iconTextButton(const QString &text, CallIcon icon, ButtonKind kind, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    setButtonKind(button, kind);
    const RuvoTokens &t = RuvoContext::of(parent).ruvo();
    const QColor ink = kind == ButtonKind::filled ? t.onAccent : t.accent;
    // 36 by 36 device pixels that count as 18 by 18 logical ones: the glyph stays sharp at a ratio
    // of 2, and the painter below still works in logical units.
    QPixmap pixmap(QSize(18, 18) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pixmap);
        paintCallIcon(p, icon, QRectF(0, 0, 18, 18), ink);
    }
    button->setIcon(QIcon(pixmap));
    return button;
}

QString stepWord(CallStep step)
{
    switch (step) {
    case CallStep::microphone:
        return QStringLiteral("microphone");
    case CallStep::camera:
        return QStringLiteral("camera");
    // Every step other than the two above reads as screen. The word completes both the warning's
    // settings button and the snack bar's path.
    default:
        return QStringLiteral("screen");
    }
}

} // namespace

// ---- shared views ----

QWidget *makeCallConnectingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("call-connecting"));
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new RuvoMark(48, SlotState::off, view), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    QLabel *title = textLabel(QStringLiteral("Making room for you…"), TextRole::screenTitle, Token::ink, view);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(6);
    QLabel *body = textLabel(QStringLiteral("Connecting your audio. Your camera stays off."), TextRole::body,
                             Token::inkMuted, view);
    body->setAlignment(Qt::AlignHCenter);
    column->addWidget(body);
    column->addSpacing(16);
    auto *bar = new QProgressBar(view);
    bar->setObjectName(QStringLiteral("call-connecting-progress"));
    bar->setTextVisible(false);
    bar->setFixedSize(120, 4);
    auto *settings = scopeOf<platform::PlatformSettings>(parent);
    if (settings && settings->reducedMotion()) {
        bar->setRange(0, 100); // stands still at zero
        bar->setValue(0);
    } else {
        // An equal minimum and maximum is Qt's busy indicator, which moves without a value. This
        // is also the way taken when no PlatformSettings is in scope.
        bar->setRange(0, 0);
    }
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// Speaks each error text once, and only when it can be seen. A text set while the view is hidden
// waits for the Show event; m_told holds the last text spoken, so repeated syncs with the same
// error stay silent. As a child of the view it is destroyed along with it.
CallErrorAnnouncer::CallErrorAnnouncer(QWidget *view, QLabel *title, QLabel *text)
    : QObject(view), m_view(view), m_title(title), m_text(text)
{
    setObjectName(QStringLiteral("call-error-announcer"));
    view->installEventFilter(this);
}

void CallErrorAnnouncer::announce()
{
    if (!m_view->isVisible() || m_text->text() == m_told)
        return;
    m_told = m_text->text();
    announceAlert(m_title);
    announceAlert(m_text);
    emit announced({m_title->text(), m_text->text()});
}

bool CallErrorAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    // Show also arrives when an ancestor becomes visible, so an error set before the page was on
    // screen is spoken then.
    if (watched == m_view && event->type() == QEvent::Show)
        announce();
    return QObject::eventFilter(watched, event);
}

// The label is handed out through text, which must not be null; the card owns it. Callers keep the
// pointer for showCallError() and fitCallErrorText(), which change the wording and height later.
QWidget *makeCallErrorView(QWidget *parent, QLabel **text, std::function<void()> back)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("call-error"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Its button takes Tab and is scrolled into view: the pane draws no ring and is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto *host = new QWidget;
    auto *outer = new QVBoxLayout(host);
    outer->addStretch(1);
    auto *card = new SoftSurface(host);
    card->setMaximumWidth(440);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new IconTile(CallIcon::wifiOff, card), 0, Qt::AlignHCenter);
    QLabel *title = textLabel(QStringLiteral("Let’s get you back."), TextRole::screenTitle, Token::ink, card,
                              QStringLiteral("call-error-title"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    *text = textLabel(QString(), TextRole::body, Token::inkMuted, card, QStringLiteral("call-error-text"));
    (*text)->setAlignment(Qt::AlignHCenter);
    column->addWidget(*text);
    QPushButton *button = iconTextButton(QStringLiteral("Back to conversation"), CallIcon::back, ButtonKind::filled,
                                         QStringLiteral("call-error-back"), card);
    QObject::connect(button, &QPushButton::clicked, card, std::move(back));
    column->addWidget(button, 0, Qt::AlignHCenter);
    // Stretches beside the card (not an alignment) so its wrapped text gets the height it needs.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // With stretches of 1, 10 and 1 the card takes about ten twelfths of the row until it reaches
    // its maximum: roughly 400 of 480, and 440 in a wide window.
    row->addWidget(card, 10);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    scroll->setWidget(host);
    // The scroll area must be its direct parent, because showCallError() looks for it only among
    // the view's direct children.
    new CallErrorAnnouncer(scroll, title, *text);
    return scroll;
}

void showCallError(QWidget *view, QLabel *text, const std::optional<QString> &error)
{
    auto *announcer = view->findChild<CallErrorAnnouncer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!error) {
        view->setVisible(false);
        if (announcer)
            announcer->forget();
        return;
    }
    // The text goes in before the view is shown, because showing it can set off the announcer's
    // event filter, which reads the label. The call to announce() below serves a view that was
    // already visible; if the filter has just spoken the text, it does nothing.
    text->setText(*error);
    view->setVisible(true);
    if (announcer)
        announcer->announce();
}

// Pins the label's minimum height to what its wrapped text needs at the present width, so it has
// to run again whenever the width or the text changes. A label that has no width yet is left
// alone.
void fitCallErrorText(QLabel *text)
{
    const int width = text->width();
    if (width <= 0)
        return;
    const int needed = text->heightForWidth(width);
    if (needed > 0 && text->minimumHeight() != needed)
        text->setMinimumHeight(needed);
}

// ---- media warning ----

CallMediaWarning::CallMediaWarning(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("call-media-warning"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    m_text = textLabel(QString(), TextRole::body, Token::ink, this, QStringLiteral("call-media-warning-text"));
    column->addWidget(m_text);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *retry = iconTextButton(QStringLiteral("Try again"), CallIcon::refresh, ButtonKind::filled,
                                 QStringLiteral("call-media-retry"), this);
    auto *settings = iconTextButton(QString(), CallIcon::settings, ButtonKind::outlined,
                                    QStringLiteral("call-media-settings"), this);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_retryAction) {
            // Run from a copy: the action can lead to a sync, whose set() replaces m_retryAction,
            // and the callable must not be destroyed while it is running. The settings action
            // below is copied for the same reason.
            const auto action = m_retryAction;
            action();
        }
    });
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_settingsAction) {
            const auto action = m_settingsAction;
            action();
        }
    });
    row->addWidget(retry);
    row->addWidget(settings);
    row->addStretch(1);
    column->addLayout(row);
    m_retry = retry;
    m_settings = settings;
}

void CallMediaWarning::set(const CallProblem &problem, bool busy, std::function<void()> retry,
                           std::function<void()> openSettings)
{
    // Compared before m_problem is overwritten. Each desktop sync passes the standing problem
    // again, and without this test a screen reader would hear it every time.
    const bool changed = m_problem != problem;
    m_problem = problem;
    m_text->setText(problem.text());
    m_retryAction = std::move(retry);
    m_settingsAction = std::move(openSettings);
    // The cast holds because the constructor stores a button from iconTextButton() in m_settings.
    static_cast<QPushButton *>(m_settings)
        ->setText(QStringLiteral("Open ") + stepWord(problem.step) + QStringLiteral(" settings"));
    // An empty action hides the button; settingsAction() returns one when there is no settings
    // page to offer for the problem.
    m_settings->setVisible(bool(m_settingsAction));
    m_retry->setEnabled(!busy);
    m_settings->setEnabled(!busy);
    if (changed && isVisible())
        announceAlert(m_text);
}

// Asked of the layout directly, since the warning sits in no parent layout: layoutDesktop() calls
// this to size it by hand.
int CallMediaWarning::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize CallMediaWarning::sizeHint() const { return layout()->totalSizeHint(); }

// ---- the page ----

CallPage::CallPage(CallSessionPtr session, RuvoApi *api, Environment environment, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_api(api), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("call-page"));
    // Taken by a click (Escape still reaches it from any control), never by Tab: as a whole it
    // draws no ring, so a Tab stop on it would seem to land nowhere.
    setFocusPolicy(Qt::ClickFocus);
    // A loader supplied by the environment wins; otherwise the sources are those of this machine.
    if (!m_env.loadSources)
        m_env.loadSources = [] { return loadDesktopShareSources(machineSources()); };

    // Neither the page nor m_desktop nor m_body has a layout. layoutDesktop() places their
    // children by hand, so a widget added to one of them also needs its place there.
    m_desktop = new QWidget(this);
    m_desktop->setObjectName(QStringLiteral("call-desktop"));

    m_toolbar = new QWidget(m_desktop);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(8, 6, 16, 6);
    bar->setSpacing(8);
    auto *backButton = new CallIconButton(m_toolbar);
    backButton->setObjectName(QStringLiteral("call-back"));
    bar->addWidget(backButton);
    auto *titles = new QWidget(m_toolbar);
    titles->setObjectName(QStringLiteral("call-toolbar-title"));
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    m_title =
        textLabel(callChannelTitle(channel()), TextRole::paneTitle, Token::ink, titles, QStringLiteral("call-title"));
    m_title->setWordWrap(false);
    m_status = textLabel(QString(), TextRole::meta, Token::inkMuted, titles, QStringLiteral("call-status-line"));
    m_status->setWordWrap(false);
    titleColumn->addWidget(m_title);
    titleColumn->addWidget(m_status);
    bar->addWidget(titles, 1);
    bar->addWidget(new RuvoMark(24, SlotState::off, m_toolbar));

    m_body = new QWidget(m_desktop);
    m_body->setObjectName(QStringLiteral("call-content"));
    m_warning = new CallMediaWarning(m_body);
    m_cameraStrip = new CameraStrip(m_body);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The tiles only show: the grid draws no ring, so it is no Tab stop (the wheel scrolls it).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area must not resize the grid: layoutDesktop() gives it the full width and the
    // height that follows from it, and a grid taller than the area is what makes it scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new CallTileGrid(0);
    m_scroll->setWidget(m_grid);
    m_connecting = makeCallConnectingView(m_body);
    m_waiting = textLabel(kWaitingAlone, TextRole::body, Token::inkMuted, m_body, QStringLiteral("call-waiting"));
    m_waiting->setAlignment(Qt::AlignHCenter);
    m_band = textLabel(kSharingBand, TextRole::rowTitle, Token::accent, m_body, QStringLiteral("call-sharing-band"));
    m_band->setAlignment(Qt::AlignCenter);
    m_band->setAutoFillBackground(true);

    const Guard alive(this);
    m_error = makeCallErrorView(m_desktop, &m_errorText, [this, alive] {
        if (alive)
            detach(back());
    });
    m_tray = new CallTray(m_desktop);
    m_tray->setTextScale(m_env.textScale);

    backButton->set({}, QStringLiteral("Back to chat"), [this, alive] {
        if (alive)
            detach(back());
    });

    // Comes after all widgets are made, because sync() reaches into the toolbar, body, error view
    // and tray. The sync that follows fills the page before it is shown but does not start the
    // call.
    m_sessionListener = m_session->listen(this, [this] { sync(); });
    sync();
}

CallPage::~CallPage()
{
    // Following stops first, so that a notice set off by reportHidden() cannot call sync() on a
    // page that is being destroyed.
    m_sessionListener.reset();
    QObject::disconnect(m_roomConnection);
    QObject::disconnect(m_routesConnection);
    QObject::disconnect(m_refusedConnection);
    reportHidden();
}

bool CallPage::phoneLayout() const { return RuvoContext::of(this).type().phone; }

bool CallPage::compact() const { return height() < kCompactBelow; }

// False for every state while the session has no room.
bool CallPage::roomIs(RoomConnectionState state) const
{
    const platform::MediaRoomPtr &room = m_session->room();
    return room && room->connectionState() == state;
}

QString CallPage::localName() const
{
    // The directory of profiles stays empty, as only the local name is asked for here.
    CallNames names{m_api ? m_api->me() : std::optional<User>(), channel(), {}};
    return names.local();
}

QString CallPage::nameOf(const QString &identity, const QString &roomName) const
{
    // Without an api there is neither a user nor a directory, which leaves the channel, the
    // identity and the name given by the room to go by.
    CallNames names{m_api ? m_api->me() : std::optional<User>(), channel(),
                    m_api ? m_api->profiles().value() : ProfileDirectory{}};
    return names.remote(identity, roomName);
}

// The screen share comes before the camera, so someone who sends both is shown by their screen. A
// publication that is muted or has no track is passed over: with a muted share the camera is shown
// instead. fromCamera is written only when a track is found, so the caller must set it beforehand.
platform::VideoTrackPtr CallPage::videoFor(const QList<platform::TrackPublication> &publications, bool *fromCamera)
{
    for (TrackSource source : {TrackSource::screenShare, TrackSource::camera}) {
        const std::optional<platform::TrackPublication> p = platform::publicationOf(publications, source);
        if (p && p->track && !p->muted) {
            if (fromCamera)
                *fromCamera = source == TrackSource::camera;
            return p->track;
        }
    }
    return nullptr;
}

// The local participant comes first, then the remote ones in the room's order. An empty list is
// what makes syncDesktop() show the connecting view.
QList<CallTileData> CallPage::participants() const
{
    QList<CallTileData> out;
    if (const platform::LocalParticipantPtr &me = m_session->me()) {
        CallTileData d;
        d.identity = QStringLiteral("\x01me"); // never a username
        d.isMe = true;
        d.name = localName();
        d.avatarUsername = m_api && m_api->me() ? m_api->me()->username() : QString();
        d.micOn = m_session->micOn();
        d.sharing = m_session->shareOn();
        bool camera = false;
        d.video = videoFor(me->videoPublications(), &camera);
        // One's own camera picture is mirrored, but not one's own shared screen, whose text would
        // read backwards.
        d.mirrored = d.video && camera;
        out << d;
    }
    if (const platform::MediaRoomPtr &room = m_session->room()) {
        QList<platform::RemoteParticipant> remote;
        // If the room throws here, the remote list stays empty and the local tile is still shown.
        try {
            remote = room->remoteParticipants();
        } catch (...) {
        }
        for (const platform::RemoteParticipant &p : std::as_const(remote)) {
            CallTileData d;
            d.identity = p.identity;
            d.name = nameOf(p.identity, p.name);
            d.avatarUsername = p.identity;
            d.micOn = p.microphoneOn;
            d.speaking = p.speaking;
            d.sharing = p.screenShareOn;
            d.video = videoFor(p.videoPublications);
            out << d;
        }
    }
    return out;
}

// An error outranks the state of the room. The count includes the local participant, so two remote
// people beside oneself make three. Having no room, or one in a state not named here, reads as
// connecting.
QString CallPage::statusText() const
{
    if (m_session->error())
        return m_session->errorTitle();
    if (roomIs(RoomConnectionState::connected))
        return callPeopleCount(int(participants().size())) + QStringLiteral(" together");
    if (roomIs(RoomConnectionState::reconnecting))
        return QStringLiteral("Reconnecting…");
    return QStringLiteral("Connecting…");
}

// The picker can be called long after it was made, for instance by a retry, so it holds the page
// weakly. The lambda is not itself a coroutine but returns the task of one; its captures therefore
// need not outlive the call.
CallSession::SourcePicker CallPage::sourcePicker(QPointer<CallPage> page)
{
    return [page]() -> QCoro::Task<std::optional<QString>> {
        if (!page)
            return noSource();
        return page->selectDesktopSource();
    };
}

// Builds the list anew from the session's state. An item keeps an empty action while it cannot be
// used: when its device is busy, the room is not connected or the user is leaving. Actions that
// need only the session capture just that; those that call the page test the guard first.
QList<CallTrayItem> CallPage::controls(bool compactTray, bool connected)
{
    Q_UNUSED(compactTray);
    const CallSessionPtr s = m_session;
    const Guard alive(this);
    const bool leaving = s->leaving();
    QList<CallTrayItem> items;

    CallTrayItem mic;
    mic.key = QStringLiteral("call-mic");
    // The tooltip names what a press will do, while active tells the present state: an open
    // microphone reads Mute and is active.
    mic.tooltip = s->micOn() ? QStringLiteral("Mute") : QStringLiteral("Unmute");
    mic.label = mic.tooltip;
    mic.icon = s->micOn() ? CallIcon::mic : CallIcon::micOff;
    if (!s->micBusy() && connected && !leaving)
        mic.action = [s] { detach(s->toggleMic()); };
    mic.active = s->micOn();
    mic.busy = s->micBusy();
    items << mic;

    // A disposed session's audio controller must not be asked, so this test comes first. If the
    // controller is not available or has ended, the item is left out altogether, and the tray has
    // four items instead of five.
    if (!s->disposed()) {
        CallAudioController &audio = s->audio();
        if (audio.available() && !audio.ended()) {
            CallTrayItem route;
            route.key = QStringLiteral("call-audio-route");
            route.tooltip = callAudioControlLabel(audio);
            route.label = route.tooltip;
            route.icon = callAudioIconOf(callAudioControlIcon(audio));
            if (connected && !leaving)
                route.action = [this, alive] {
                    if (alive)
                        detach(openAudioRoutes());
                };
            route.active = audio.route() == CallAudioRoute::speaker;
            items << route;
        }
    }

    CallTrayItem cam;
    cam.key = QStringLiteral("call-camera");
    cam.tooltip = s->camOn() ? QStringLiteral("Camera off") : QStringLiteral("Camera on");
    cam.label = QStringLiteral("Camera");
    cam.icon = s->camOn() ? CallIcon::video : CallIcon::videoOff;
    if (!s->camBusy() && connected && !leaving)
        cam.action = [s] { detach(s->toggleCam()); };
    cam.active = s->camOn();
    cam.busy = s->camBusy();
    items << cam;

    CallTrayItem share;
    share.key = QStringLiteral("call-share");
    share.tooltip = s->shareOn() ? QStringLiteral("Stop sharing") : QStringLiteral("Share screen");
    share.label = QStringLiteral("Share");
    share.icon = s->shareOn() ? CallIcon::stopScreenShare : CallIcon::screenShare;
    if (!s->shareBusy() && connected && !leaving) {
        const CallSession::SourcePicker pick = sourcePicker(this);
        share.action = [s, pick] { detach(s->toggleShare(pick)); };
    }
    share.active = s->shareOn();
    share.busy = s->shareBusy();
    items << share;

    CallTrayItem leave;
    leave.key = QStringLiteral("call-leave");
    leave.tooltip = QStringLiteral("Leave");
    leave.label = QStringLiteral("Leave");
    leave.icon = CallIcon::hangUp;
    // Needs no connection, unlike the other items, so a call that is still connecting can be left
    // too.
    if (!leaving)
        leave.action = [this, alive] {
            // The this-> is needed because the local item leave hides the method of the same name.
            if (alive)
                detach(this->leave());
        };
    leave.danger = true;
    leave.busy = leaving;
    items << leave;
    return items;
}

// Gives an empty function unless the problem has enabling set and concerns the microphone or the
// camera; a problem with the screen never gets one.
std::function<void()> CallPage::settingsAction(const CallProblem &problem)
{
    if (!problem.enabling || (problem.step != CallStep::microphone && problem.step != CallStep::camera))
        return {};
    const Guard alive(this);
    // Only the step is copied: the problem belongs to the session and may have been replaced by
    // the time the button is pressed.
    const CallStep step = problem.step;
    return [this, alive, step] {
        if (alive)
            detach(openSettings(step));
    };
}

// ---- actions ----

bool CallPage::onTop() const
{
    // The navigator's pop() is not told which route to close, so the methods below call it only
    // when this page is the current one. A page outside a route is never on top.
    const Route *route = Route::of(this);
    return route && route->isActive() && route->isCurrent();
}

QCoro::Task<std::optional<QString>> CallPage::selectDesktopSource()
{
    const QPointer<Route> route = Route::of(this);
    if (!route || !route->isActive() || !m_session->connected())
        co_return std::nullopt;
    const Guard alive(this);
    // The environment must supply timers, as the pointer is followed without a test.
    Route *dialog = DesktopSharePicker::open(this, m_env.loadSources, *m_env.timers);
    QCoro::Task<std::optional<QString>> answer = DesktopSharePicker::answerOf(dialog);
    const std::optional<QString> id = co_await std::move(answer);
    // The dialog can stay open for a long time. Meanwhile the page may have been destroyed, moved
    // to another route or covered, and an answer that comes then counts as none. The guard is
    // tested first because the other checks use the page.
    if (!alive || !route || Route::of(this) != route.data() || !onTop())
        co_return std::nullopt;
    co_return id;
}

// Leaves the page while the call goes on. The audio controller is asked first and can refuse, in
// which case the page stays. m_goingBack swallows further presses while that question is open; it
// is cleared after a yes, a no and an exception alike, or the way back would stay blocked.
QCoro::Task<> CallPage::back()
{
    if (m_goingBack)
        co_return;
    m_goingBack = true;
    const Guard alive(this);
    // A copy of its own, since m_session goes with the page if that is destroyed during the wait.
    const CallSessionPtr session = m_session;
    bool leaveScreen = true;
    if (!session->disposed()) {
        try {
            QCoro::Task<bool> leaving = session->audio().leaveCallScreen();
            leaveScreen = co_await std::move(leaving);
        } catch (...) {
            if (alive)
                m_goingBack = false;
            throw;
        }
    }
    if (!alive)
        co_return;
    m_goingBack = false;
    if (!leaveScreen)
        co_return;
    if (onTop()) {
        // Reported before the pop and not left to the destructor, which may run later.
        reportHidden();
        Route::of(this)->navigator()->pop();
    }
}

// Ends the call and then closes the page, provided it still exists and nothing lies above it by
// then.
QCoro::Task<> CallPage::leave()
{
    const Guard alive(this);
    const CallSessionPtr session = m_session;
    QCoro::Task<> ending = session->end();
    co_await std::move(ending);
    if (alive && onTop())
        Route::of(this)->navigator()->pop();
}

// Raises m_sheetsOpen before the first wait and lowers it at the end, so that reportScreen() still
// counts the page as visible while its own sheet covers it. Exceptions are swallowed here so that
// the count comes down again after a failure too. Without a picker the speaker is simply toggled
// and no sheet opens.
QCoro::Task<> CallPage::openAudioRoutes()
{
    ++m_sheetsOpen;
    const Guard alive(this);
    const CallSessionPtr session = m_session;
    try {
        if (!session->disposed()) {
            CallAudioController &audio = session->audio();
            if (!audio.usesPicker()) {
                QCoro::Task<> toggling = audio.toggleSpeaker();
                co_await std::move(toggling);
            } else {
                SheetOptions options;
                options.name = QStringLiteral("call-route-sheet-route");
                Route *sheet = openSheet(this, new CallRouteSheet(audio), options);
                reportScreen();
                QCoro::Task<std::optional<CallAudioRoute>> choosing = routeResult<CallAudioRoute>(sheet);
                const std::optional<CallAudioRoute> chosen = co_await std::move(choosing);
                // No value means the sheet was closed without a choice. The session may have been
                // disposed or the route changed while it was open, so both are read afresh;
                // choosing the route already in use does nothing.
                if (chosen && !session->disposed() && chosen != session->audio().route()) {
                    QCoro::Task<> selecting = session->audio().select(*chosen);
                    co_await std::move(selecting);
                }
            }
        }
    } catch (...) {
    }
    if (!alive)
        co_return;
    --m_sheetsOpen;
    reportScreen();
}

// Tries to open the system's own settings page and otherwise names the path to it in a snack bar.
// That fallback serves a missing notify, an exception and an answer of false. Without a
// SnackBarHost in scope the user is told nothing.
QCoro::Task<> CallPage::openSettings(CallStep step)
{
    const Guard alive(this);
    bool opened = false;
    if (m_env.notify) {
        try {
            QCoro::Task<bool> opening = openWindowsCallSettings(*m_env.notify, step);
            opened = co_await std::move(opening);
        } catch (...) {
        }
    }
    if (!alive || opened)
        co_return;
    if (auto *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(QStringLiteral("Open Windows Settings → Privacy & security → ") + stepWord(step)
                           + QStringLiteral("."));
}

void CallPage::reportScreen()
{
    if (m_session->disposed())
        return;
    const Route *route = Route::of(this);
    // A page without a route counts as visible. With the route sheet open, isCurrent() is false
    // but m_sheetsOpen is 1, which gives true; with another page on top the count is 0, which
    // gives false.
    const bool visible = !route || (route->isActive() && (route->isCurrent() || m_sheetsOpen > 0));
    m_session->audio().setScreenVisible(visible, !m_session->ending());
}

void CallPage::reportHidden()
{
    if (!m_session->disposed())
        m_session->audio().setScreenVisible(false, !m_session->ending());
}

// ---- following ----

void CallPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can come many times in the life of a widget, but the call may be started only
    // once.
    if (!m_started) {
        m_started = true;
        firstShow();
    }
}

void CallPage::firstShow()
{
    // The watch is set up before start(), so it is in place when the session begins to change. The
    // clock must be supplied, as the pointer is followed without a test.
    watchCallLive(m_session.get(), *m_env.clock);
    detach(m_session->start());
    // Comes before sync(), which can set whether the route may be popped only once m_route is
    // known.
    followRoute();
    sync();
}

void CallPage::followRoute()
{
    Route *route = Route::of(this);
    // Runs again at every routesChanged, so an unchanged route must return here without rewiring.
    // For a new one the old connections go first; otherwise a refused pop of the former route
    // would still start back().
    if (route == m_route)
        return;
    QObject::disconnect(m_routesConnection);
    QObject::disconnect(m_refusedConnection);
    m_route = route;
    if (route) {
        if (Navigator *nav = route->navigator())
            m_routesConnection = connect(nav, &Navigator::routesChanged, this, [this] {
                followRoute();
                reportScreen();
            });
        m_refusedConnection = connect(route, &Route::popRefused, this, [this] { detach(back()); });
    }
    reportScreen();
}

// Called at the start of every sync, so a room that appears after start(), or takes the place of
// another, is picked up at the session's next notice.
void CallPage::followRoom()
{
    const platform::MediaRoom *room = m_session->room().get();
    if (room == m_followedRoom)
        return;
    QObject::disconnect(m_roomConnection);
    m_followedRoom = room;
    if (room) {
        // Only the tile of the participant that changed repaints (the grid keeps the others).
        m_roomConnection = connect(room, &platform::MediaRoom::participantChanged, this, [this] {
            // m_grid belongs to the desktop layout, so the phone view needs a full sync. On the
            // desktop the tiles alone are refreshed, without a new layout.
            if (phoneLayout())
                sync();
            else
                m_grid->setTiles(participants());
        });
    }
}

void CallPage::sync()
{
    followRoom();
    // While the audio controller holds the screen the route has to refuse a pop. That refusal
    // arrives as popRefused and starts back(), which asks the controller to let go.
    if (m_route && !m_session->disposed())
        m_route->setCanPop(!m_session->audio().holdsScreen());
    const bool phone = phoneLayout();
    m_desktop->setVisible(!phone);
    if (phone) {
        // Built when the phone layout is first needed and then kept. The desktop layout merely
        // hides it, and resizeEvent() goes on fitting it to the page meanwhile.
        if (!m_phone) {
            m_phone = new CallPhoneView(*this, this);
            m_phone->setGeometry(rect());
        }
        m_phone->show();
        m_phone->sync();
    } else {
        if (m_phone)
            m_phone->hide();
        syncDesktop();
    }
    emit synced();
}

// Gives 0 only when the body is hidden and there is an error. Before the page is shown isVisible()
// is false as well, yet the body's height already counts.
int CallPage::bodyHeight() const { return m_body->isVisible() || !m_session->error() ? m_body->height() : 0; }

// The strip gives way to an error, to a warning and in a low body. It goes by the body's present
// height, so layoutDesktop() asks only after it has placed the body.
bool CallPage::showsCameraStrip() const
{
    return !m_session->error() && !m_session->problem() && m_body->height() >= kTallBody;
}

bool CallPage::showsWaitingLine() const
{
    return !m_session->error() && participants().size() == 1 && roomIs(RoomConnectionState::connected)
           && m_body->height() >= kTallBody;
}

void CallPage::syncDesktop()
{
    const CallSessionPtr &s = m_session;
    const QString status = statusText();
    // Syncs are frequent, so the line is set and announced only when its wording changes, and a
    // hidden page stays silent.
    if (m_status->text() != status) {
        m_status->setText(status);
        if (isVisible())
            announceAlert(m_status);
    }
    const bool error = s->error().has_value();
    showCallError(m_error, m_errorText, s->error());
    m_body->setVisible(!error);
    m_tray->setVisible(!error);
    // During an error the tiles, warning and tray items keep their last state unseen; the first
    // sync without an error brings them up to date.
    if (!error) {
        const QList<CallTileData> people = participants();
        m_grid->setTiles(people);
        // Either the tiles or the connecting view, never both: layoutDesktop() gives them the same
        // rectangle.
        m_scroll->setVisible(!people.isEmpty());
        m_connecting->setVisible(people.isEmpty());
        if (const std::optional<CallProblem> &problem = s->problem()) {
            const CallSessionPtr session = s;
            const CallSession::SourcePicker pick = sourcePicker(this);
            // One busy device is enough to disable both buttons of the warning, since a retry may
            // concern any of the three.
            m_warning->set(
                *problem, s->micBusy() || s->camBusy() || s->shareBusy(),
                [session, pick] { detach(session->retryMedia(pick)); }, settingsAction(*problem));
        }
        m_warning->setVisible(s->problem().has_value());
        static_cast<CameraStrip *>(m_cameraStrip)->set(s->camOn(), roomIs(RoomConnectionState::connected));
        m_band->setVisible(s->shareOn());
        // Worked out at each sync, so the tint follows a change of theme, which event() answers
        // with a sync.
        QPalette palette = m_band->palette();
        QColor tint = RuvoContext::of(this).ruvo().accent;
        tint.setAlphaF(0.10);
        palette.setColor(QPalette::Window, tint);
        m_band->setPalette(palette);
        m_tray->setItems(controls(compact(), roomIs(RoomConnectionState::connected)), compact());
    }
    // Comes last because the sizes depend on what was set above: the tray's height on its items,
    // the warning's on its text.
    layoutDesktop();
}

void CallPage::layoutDesktop()
{
    const RuvoType &type = RuvoContext::of(this).type();
    const int w = width(), h = height();
    m_desktop->setGeometry(rect());
    // Both title lines at the text scale plus the margins of 6 above and below, but at least 48.
    // Line heights of 22 and 16 make 38 + 12 = 50 at a scale of 1, and 57 + 12 = 69 at 1.5.
    const int toolbarH =
        std::max(48, qCeil((type.paneTitle.lineHeight() + type.meta.lineHeight()) * m_env.textScale) + 12);
    m_toolbar->setGeometry(0, 0, w, toolbarH);
    const bool error = m_session->error().has_value();
    // During an error the tray is hidden and its height goes to the error view.
    const int trayH = error ? 0 : m_tray->sizeHint().height();
    const QRect body(0, toolbarH, w, std::max(0, h - toolbarH - trayH));
    m_error->setGeometry(body);
    m_body->setGeometry(body);
    m_tray->setGeometry(0, h - trayH, w, trayH);
    if (error) {
        // Comes after the geometry is set, because the label's width depends on it.
        fitCallErrorText(m_errorText);
        return;
    }

    const int inner = std::max(0, w - 32);
    int y = 8;
    if (m_session->problem()) {
        const int wanted = m_warning->heightForWidth(inner);
        // The warning gets at most 45 % of the body, so that the tiles keep some room: in a body
        // of 400 a wanted height of 210 is cut to 180.
        const int hh = std::min(wanted, int(body.height() * 0.45));
        m_warning->setGeometry(16, y, inner, hh);
        y += hh + 12;
    }
    const bool strip = showsCameraStrip();
    m_cameraStrip->setVisible(strip);
    if (strip) {
        m_cameraStrip->setGeometry(16, y, inner, 28);
        y += 36;
    }
    const bool waiting = showsWaitingLine();
    m_waiting->setVisible(waiting);
    const int bandH = m_session->shareOn() ? 36 : 0;
    const int waitingH = waiting ? 32 : 0;
    // What the rows above and below leave over, with a gap of 8. A body of 600 with the strip (y =
    // 44) and the waiting line but no band leaves 600 - 44 - 32 - 8 = 516; a very low body leaves
    // 0, not a negative height.
    const int areaH = std::max(0, body.height() - y - bandH - waitingH - 8);
    const QRect area(16, y, inner, areaH);
    m_scroll->setGeometry(area);
    m_connecting->setGeometry(area);
    // A visible scroll bar takes its width off the grid, so that no tile lies beneath it; the
    // grid's height then follows from that width.
    const int gridW = std::max(
        0, area.width() - (m_scroll->verticalScrollBar()->isVisible() ? m_scroll->verticalScrollBar()->width() : 0));
    m_grid->resize(gridW, m_grid->heightForWidth(gridW));
    // QRect::bottom() is the last row inside the rectangle, so the line below it starts one
    // further down.
    if (waiting)
        m_waiting->setGeometry(16, area.bottom() + 1, inner, waitingH);
    m_band->setGeometry(0, body.height() - bandH, w, bandH);
}

void CallPage::keyPressEvent(QKeyEvent *event)
{
    // Escape is the page's system back: the navigator pops it, or refuses while the platform
    // holds the screen (then popRefused runs the way back).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only for the current route: if something lies above the page, the key goes on to the
        // base class. The event counts as handled even when the pop is refused.
        if (Route *route = Route::of(this); route && route->isCurrent() && route->navigator()) {
            route->navigator()->maybePop();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void CallPage::resizeEvent(QResizeEvent *)
{
    if (m_phone)
        m_phone->setGeometry(rect());
    // A new layout alone would not do: compact() depends on the height and decides how the tray
    // shows its items.
    sync();
}

bool CallPage::event(QEvent *e)
{
    // Queued, so that sync() runs once this event has been handled and not in the middle of its
    // delivery; Qt drops the call if the page is destroyed before then.
    if (e->type() == RuvoThemeChangeEvent::eventType())
        QMetaObject::invokeMethod(this, &CallPage::sync, Qt::QueuedConnection);
    return QWidget::event(e);
}

} // namespace ruvo
