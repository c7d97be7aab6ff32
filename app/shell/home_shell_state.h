#pragma once
// The signed-in session behind the workspace shell, without its screens: it creates and owns the
// account's drafts, outbox, snapshot, navigation model and landing store, follows the account's
// needs-you and meeting stores, keeps the account socket connected and routes its events,
// refreshes the workspace, runs the shell's timers and ends or renews the session (sign-out,
// re-authentication). The screen (HomeShell) supplies the few things only a screen can do:
// asking, showing a notice and putting the sign-in page in its place.
//
// Everything runs on the UI thread. Work started here is never awaited by its starter; each task
// checks after every wait that the shell is still mounted (not disposed) and, for most, live
// (no sign-out or re-authentication has begun).

#include "account/quiet_hours.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"
#include "platform/services.h"
#include "server/api.h"
#include "workspace/inbox_signal.h"
#include "shell/landing.h"
#include "workspace/workspace_snapshot.h"

#include <QCoro/QCoroTask>
#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class AccountSocket;
class CallLeaves;
class CallSession;
class ConversationDrafts;
class MeetingStore;
class MeetingStores;
class MessageOutbox;
class NeedsYouStore;
class NeedsYouStores;
class NotifyNative;
class ShellAlerts;
class ShellCalls;
class ShellController;
class ShellQuietHours;

namespace platform {
enum class LifecycleState;
class MediaRoomClient;
}

// What a change of the shell touched. The shell tells its listeners once per turn with the union
// of what changed, so each screen does only its part: a presence change or a new unread count
// leaves the open conversation alone.
enum class ShellChange : unsigned {
    channels = 1u << 0,   // the listed conversations (names, members, unread counts, last messages)
    presence = 1u << 1,   // who is online
    calls = 1u << 2,      // the known calls and the active call
    navigation = 1u << 3, // the navigation model: pane, selection, history, right pane, fold
    inbox = 1u << 4,      // the inbox signal
    loading = 1u << 5,    // the first load and the last failed refresh
    session = 1u << 6,    // drafts taken over, the landing read, the session generation, the connection
    quietHours = 1u << 7,
    meetings = 1u << 8, // whether meetings are on
    profile = 1u << 9,  // the signed-in user
    layout = 1u << 10,  // the layout preference
};
Q_DECLARE_FLAGS(ShellChanges, ShellChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(ShellChanges)
// Everything: a first build, a new size.
inline constexpr ShellChanges kAllShellChanges = ShellChanges::fromInt(~0u);

// What start-up makes once and every shell of the window shares.
struct HomeShellContext {
    Services services;
    NotifyNative *notify = nullptr;             // null: no host to tell
    NeedsYouStores *needsYou = nullptr;         // null: no needs-you store is followed
    MeetingStores *meetings = nullptr;          // null: no meeting store is followed
    platform::MediaRoomClient *rooms = nullptr; // null: calls cannot join their media room
    CallLeaves *leaves = nullptr;               // null: nothing waits for a call's leave at the end
};

class HomeShellState : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr Millis kPulsePeriod{25'000};
    static constexpr Millis kQuietHoursPeriod{60'000};
    static constexpr Millis kActivityDelay{500};
    static constexpr Millis kServerSignOutLimit{3000};
    static constexpr qint64 kAwayUs = 7'200'000'000; // 2 hours unfocused
    static constexpr Millis kLandingCorrectionLimit{1500};

    static inline const QString kSignOutTitle = QStringLiteral("Sign out with unsent messages?");
    static inline const QString kSignOutUnreadable = QStringLiteral(
        "Ruvo could not read your device outbox. Signing out erases any unsent local copies. Close other Ruvo windows "
        "first if another window manages your outbox.");
    static inline const QString kStaySignedIn = QStringLiteral("Stay signed in");
    static inline const QString kDiscardAndSignOut = QStringLiteral("Discard and sign out");
    static inline const QString kEraseFailed = QStringLiteral(
        "Couldn’t erase local drafts or the outbox. Close any other Ruvo windows, then try signing out again.");
    static inline const QString kUnconfirmed = QStringLiteral(
        "Signed out on this device. Ruvo could not confirm sign-out with the server. Use Signed-in devices from another "
        "device to revoke this session.");
    static inline const QString kSessionEnded = QStringLiteral(
        "Your session ended. Sign in again to continue. Saved drafts and unsent messages stay on this device for your "
        "account.");
    // The question's text when the outbox was read, with the number of queued messages.
    static QString signOutText(qsizetype queued);

    // What only the screen can do. Each may be empty (a headless shell): the question then
    // answers no, and a notice or the sign-in page is not shown.
    struct Hooks {
        // Asks with the title and text; true only for "Discard and sign out".
        std::function<QCoro::Task<bool>(QString title, QString text)> askSignOut;
        std::function<void(QString notice)> showNotice;
        // Replaces every route with the sign-in page, with its notice when there is one.
        std::function<void(std::optional<QString> notice)> showSignIn;
    };

    HomeShellState(RuvoApiPtr api, bool newlyJoined, HomeShellContext context, Hooks hooks, QObject *parent = nullptr);
    ~HomeShellState() override;

    // Calls fn once per turn with what changed since the last call.
    [[nodiscard]] Listener listenChanges(QObject *context, std::function<void(ShellChanges what)> fn)
    {
        return listen(context, [this, fn = std::move(fn)] { fn(m_delivering); });
    }

    // Creation: makes the session objects and starts the shell's work (nothing is awaited).
    void start();
    // Ends everything the shell owns, in order; later answers are dropped. Runs once.
    void dispose();

    // ---- state ----
    const RuvoApiPtr &api() const { return m_api; }
    bool newlyJoined() const { return m_newlyJoined; }
    bool isMounted() const { return m_started && !m_disposed; }
    bool isLive() const { return isMounted() && !m_leaving; }
    bool isLeaving() const { return m_leaving; }
    ConversationDrafts *drafts() const { return m_drafts; }
    MessageOutbox *outbox() const { return m_outbox; }
    WorkspaceSnapshot *snapshot() const { return m_snapshot; }
    ShellController *shell() const { return m_shell; }
    const std::shared_ptr<NeedsYouStore> &needsYou() const { return m_needsYou; }
    const std::shared_ptr<MeetingStore> &meetings() const { return m_meetings; }
    const QList<Channel> &channels() const { return m_channels; }
    const QSet<QString> &online() const { return m_online; }
    const QSet<QString> &deletedChannelIds() const { return m_deletedChannelIds; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<Timestamp> &lastRefreshedAt() const { return m_lastRefreshedAt; }
    Notifier<qint64> &workspaceRevision() { return *m_workspaceRevision; }
    // A presence event heard elsewhere (an open conversation's socket).
    void presenceChanged(const QString &userId, bool online) { onPresence(userId, online); }
    bool connected() const { return m_connected; }
    bool hasSocket() const;
    bool isReconnectScheduled() const;
    qint64 sessionGeneration() const { return m_sessionGeneration; }
    bool draftsReady() const { return m_draftsReady; }
    const InboxSignal &inboxSignal() const { return m_inboxSignal; }
    bool isSubscribedToNeedsYou() const { return m_needsYouSubscribed; }
    const QuietHoursPreferences &quietHours() const { return m_quietHours; }
    bool quietHoursReady() const { return m_quietHoursReady; }
    bool isLoadingQuietHours() const { return m_quietHoursLoading; }
    std::optional<Channel> channelById(const std::optional<QString> &id) const;

    // ---- landing ----
    const std::optional<LandingState> &landingState() const { return m_landingState; }
    bool landingRestored() const { return m_landingRestored; }
    bool landingFresh() const { return m_landingFresh; }
    bool landed() const { return m_landed; }
    bool isLandingCorrectionArmed() const { return m_landingCorrectionId.has_value(); }
    // A key press, click, scroll or pan start by the user: the provisional landing stays.
    void userActed();

    // ---- layout ----
    bool isClearDesk() const { return m_clearDesk; }
    // The window's layout preference: clear desk or classic. Only clear desk follows needs-you
    // and the landing.
    void setClearDesk(bool clearDesk);

    // ---- actions handed to screens ----
    QCoro::Task<> refresh(bool quiet = false);
    void conversationActivity();
    void removeChannel(const QString &id);
    // A conversation opened from outside the list (an alert, a search, an inbox item): added at
    // the end and kept there by later refreshes until the server lists it, so that it stays open.
    void addUnlistedChannel(const Channel &channel);
    QCoro::Task<> logout();
    QCoro::Task<> reauthenticate();
    QCoro::Task<> securitySessionChanged();
    // The account page's operations: each fails as the server call does; the rest follows only
    // after the call succeeded.
    QCoro::Task<> saveDisplayName(QString name);
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword, QString code);

    // The one active call; the shell ends it at sign-out and disposes it with itself.
    const std::shared_ptr<CallSession> &activeCall() const { return m_activeCall; }
    void setActiveCall(std::shared_ptr<CallSession> call);

    // Calls, desktop alerts and push, quiet hours and the badge; made by start().
    ShellCalls *calls() const { return m_calls; }
    ShellAlerts *alerts() const { return m_alerts; }
    ShellQuietHours *quiet() const { return m_quiet; }
    // Shows a short notice while the shell is live.
    void notice(const QString &text);
    QCoro::Task<> refreshQuietHours();

signals:
    // A "message_notification" event, for a desktop alert.
    void desktopMessage(const ruvo::json::Object &event);
    // A "call" event's call object.
    void callReceived(const ruvo::json::Object &call);
    // The known calls should be read again from the server.
    void callSyncWanted();

private:
    friend class ShellAlerts;
    friend class ShellCalls;
    friend class ShellQuietHours;

    // Notifies, saying what changed.
    void tell(ShellChanges what)
    {
        m_pending |= what;
        notifyListeners();
    }
    QCoro::Task<> connectAccount();
    void onAccountConnected();
    void onSocketStatus(const QString &status);
    void onAccountEvent(const json::Object &event);
    void onPresence(const QString &userId, bool online);
    QCoro::Task<> refreshProfiles();
    QCoro::Task<> restoreDrafts();
    void syncSnapshot();
    void armActivity(Millis delay);
    void keepUnlisted();
    void syncCalls();
    void syncNeedsYouSubscription();
    void onNeedsYouChanged();
    void onShellChanged();
    void onLifecycle(platform::LifecycleState state);
    void trackFocus(platform::LifecycleState state);
    QCoro::Task<> resumeOutbox();
    QCoro::Task<> endActiveCall();
    QCoro::Task<> dismissNativeCalls();
    QCoro::Task<> clearPushAccount();
    void cancelTimers();
    void reopenAfterFailedSignOut();
    // Sign-out's parts: the account's outbox and drafts taken over from other windows; and, once
    // the person chose to discard, everything from the erase on (true when signed out).
    QCoro::Task<> takeOverQueue();
    QCoro::Task<bool> discardAndSignOut();
    // A sign-out of this session that a killed program left unfinished.
    QCoro::Task<> finishCutShortSignOut();

    // landing
    QCoro::Task<> restoreLanding();
    void saveLanding(bool clearUnfocused = false, std::optional<Timestamp> unfocusedAt = std::nullopt);
    QList<NeedsYouGroup> landingItems() const;
    bool needsYouSettled() const;
    void showLandingConversation();
    void armLandingCorrection(const QString &conversationId);
    void endLandingCorrection();
    void correctLandingConversation();

    // What changed since the last delivery, and what the delivery under way carries.
    ShellChanges m_pending;
    ShellChanges m_delivering = kAllShellChanges;
    RuvoApiPtr m_api;
    bool m_newlyJoined = false;
    HomeShellContext m_context;
    Hooks m_hooks;
    bool m_started = false;
    bool m_disposed = false;
    bool m_leaving = false;
    bool m_clearDesk = true;

    ConversationDrafts *m_drafts = nullptr;
    MessageOutbox *m_outbox = nullptr;
    WorkspaceSnapshot *m_snapshot = nullptr;
    ShellController *m_shell = nullptr;
    std::shared_ptr<LandingStore> m_landing;
    Listener m_shellListener;
    std::shared_ptr<NeedsYouStore> m_needsYou;
    Listener m_needsYouListener;
    bool m_needsYouSubscribed = false;
    std::shared_ptr<MeetingStore> m_meetings;
    Listener m_meetingsListener;
    bool m_meetingsEnabled = false;
    QMetaObject::Connection m_lifecycle;

    QList<Channel> m_channels;
    QList<Channel> m_unlisted; // opened but not (yet) listed by the server
    QSet<QString> m_online;
    QSet<QString> m_deletedChannelIds;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<Timestamp> m_lastRefreshedAt;
    Notifier<qint64> *m_workspaceRevision = nullptr;
    AccountSocket *m_account = nullptr;
    bool m_connected = false;
    Timer m_activityDebounce;
    qint64 m_activityDueUs = 0;
    Timer m_pulseTimer;
    Timer m_quietHoursTimer;
    qint64 m_sessionGeneration = 0;

    QuietHoursPreferences m_quietHours;
    bool m_quietHoursLoading = false;
    bool m_quietHoursAgain = false;
    bool m_quietHoursReady = false;

    ShellCalls *m_calls = nullptr;
    ShellAlerts *m_alerts = nullptr;
    ShellQuietHours *m_quiet = nullptr;
    std::shared_ptr<CallSession> m_activeCall;

    std::optional<LandingState> m_landingState;
    bool m_landingRestored = false;
    std::optional<QString> m_landingConversationId;
    bool m_landingFresh = false;
    bool m_landed = false;
    Timer m_landingCorrectionTimer;
    std::optional<QString> m_landingCorrectionId;
    std::optional<Timestamp> m_unfocusedSince;
    ShellPane m_lastPane = ShellPane::inbox;

    InboxSignal m_inboxSignal;
    bool m_draftsReady = false;
};

} // namespace ruvo
