#pragma once
// The full-window screen of the one active call. The shell pushes it when it opens a call and
// whenever the user returns from a call bar; on first show it starts the join (one join however
// often the page is shown). It holds no call state: everything shown follows the session, and
// every action re-checks after each wait that the page is still shown and, where it pops or
// answers the share picker, that its route is still the top. It never ends or deletes the
// session on its own; the shell owns it.
//
// Two layouts: the phone one (CallPhoneView) under the phone type set, else the desktop one:
// toolbar, body (media warning, camera strip, tiles, waiting line, sharing band) and the tray.

#include "base/clock.h"
#include "base/notifier.h"
#include "calls/call_problem.h"
#include "calls/call_session.h"
#include "calls/desktop_share_sources.h"
#include "calls/ui/call_tray.h"
#include "calls/ui/call_widgets.h"
#include "kit/ui/navigator.h"
#include "server/api.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;

namespace ruvo {

class CallPhoneView;
class NotifyNative;
class Route;
class RuvoApi;

// The media warning: the problem's text with its support code, "Try again" and, for an enabling
// microphone or camera problem, "Open … settings". Both buttons are disabled while busy.
class CallMediaWarning : public QWidget {
    Q_OBJECT
public:
    explicit CallMediaWarning(QWidget *parent = nullptr);
    void set(const CallProblem &problem, bool busy, std::function<void()> retry, std::function<void()> openSettings);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel *m_text;
    QWidget *m_retry;
    QWidget *m_settings;
    std::function<void()> m_retryAction, m_settingsAction;
    std::optional<CallProblem> m_problem;
};

class CallPage : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        const Clock *clock = nullptr;
        Timers *timers = nullptr;
        NotifyNative *notify = nullptr; // none: settings cannot be opened
        DesktopShareLoader loadSources; // none: this machine's list
        double textScale = 1;
    };

    static constexpr int kCompactBelow = 500;
    static constexpr int kTallBody = 420;
    static inline const QString kWaitingAlone = QStringLiteral("You’re here. Waiting for the others to join…");
    static inline const QString kSharingBand = QStringLiteral("You are sharing your screen");

    CallPage(CallSessionPtr session, RuvoApi *api, Environment environment, QWidget *parent = nullptr);
    ~CallPage() override;

    const CallSessionPtr &session() const { return m_session; }
    RuvoApi *api() const { return m_api.data(); }
    const Channel &channel() const { return m_session->channel(); }
    const Environment &environment() const { return m_env; }

    // Everyone in the call: the local participant first, then the room's remote participants.
    QList<CallTileData> participants() const;
    QString localName() const;
    QString nameOf(const QString &identity, const QString &roomName) const;
    // Screen share before camera; a publication counts when it has a track and is not muted.
    static platform::VideoTrackPtr videoFor(const QList<platform::TrackPublication> &publications,
                                            bool *fromCamera = nullptr);
    // Whether the room reports that state now.
    bool roomIs(platform::RoomConnectionState state) const;
    // The toolbar's status line.
    QString statusText() const;
    bool phoneLayout() const;
    bool compact() const;
    int bodyHeight() const;
    bool showsCameraStrip() const;
    bool showsWaitingLine() const;

    // The tray's items.
    QList<CallTrayItem> controls(bool compact, bool connected);
    // The open-settings action for a problem, when it has one.
    std::function<void()> settingsAction(const CallProblem &problem);

    CallTileGrid *grid() const { return m_grid; }
    CallTray *tray() const { return m_tray; }
    CallPhoneView *phoneView() const { return m_phone; }
    int audioSheetsOpen() const { return m_sheetsOpen; }
    bool goingBack() const { return m_goingBack; }

    // The source picker handed to the session: an id only while the page stays shown and on top.
    QCoro::Task<std::optional<QString>> selectDesktopSource();
    // The page's picker while the page lives; none once it is gone.
    static CallSession::SourcePicker sourcePicker(QPointer<CallPage> page);
    QCoro::Task<> back();
    QCoro::Task<> leave();
    QCoro::Task<> openAudioRoutes();
    QCoro::Task<> openSettings(CallStep step);
    // Tells the session's audio whether the call screen is seen.
    void reportScreen();

    // Brings everything shown in line with the session now (listeners hear of changes a turn later).
    void sync();

signals:
    void synced();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void firstShow();
    void followRoute();
    void followRoom();
    void syncDesktop();
    void layoutDesktop();
    void reportHidden();
    bool onTop() const;

    CallSessionPtr m_session;
    QPointer<RuvoApi> m_api;
    Environment m_env;
    ChangeNotifier::Listener m_sessionListener;
    QMetaObject::Connection m_roomConnection;
    const platform::MediaRoom *m_followedRoom = nullptr;
    QPointer<Route> m_route;
    QMetaObject::Connection m_routesConnection, m_refusedConnection;
    bool m_started = false;
    bool m_goingBack = false;
    int m_sheetsOpen = 0;

    // Desktop layout.
    QWidget *m_desktop = nullptr;
    QWidget *m_toolbar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_body = nullptr;
    CallMediaWarning *m_warning = nullptr;
    QWidget *m_cameraStrip = nullptr;
    QScrollArea *m_scroll = nullptr;
    CallTileGrid *m_grid = nullptr;
    QWidget *m_connecting = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_band = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    CallTray *m_tray = nullptr;
    // Phone layout, made when first needed.
    CallPhoneView *m_phone = nullptr;
};

// Tells assistive technology the error view's title ("Let’s get you back.") and then its text
// whenever the view shows an error not told yet: one that arrives with the view on screen, or the
// view coming on screen with it.
class CallErrorAnnouncer : public QObject {
    Q_OBJECT
public:
    CallErrorAnnouncer(QWidget *view, QLabel *title, QLabel *text);
    void announce();
    // The view went away: the error is told again when it comes back.
    void forget() { m_told.clear(); }

signals:
    // The texts told, in order.
    void announced(const QStringList &texts);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_view;
    QLabel *m_title;
    QLabel *m_text;
    QString m_told;
};

// The connecting view (no participant yet) and the error view, shared with the phone layout.
QWidget *makeCallConnectingView(QWidget *parent);
QWidget *makeCallErrorView(QWidget *parent, QLabel **text, std::function<void()> back);
// Shows the error view while there is an error, with its text; an error newly shown is announced
// to assistive technology, "Let’s get you back." first and then the text.
void showCallError(QWidget *view, QLabel *text, const std::optional<QString> &error);
// Gives the error view's wrapped text the height it needs at its width (the scrolling card lays
// out from size hints otherwise, and the support code would be cut off).
void fitCallErrorText(QLabel *text);

} // namespace ruvo
