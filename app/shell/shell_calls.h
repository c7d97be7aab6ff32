#pragma once
// The signed-in shell's calls: the latest state of every call the server reported, which
// incoming calls ring, one incoming-call prompt at a time from a queue, the host's call toast,
// answering, declining and leaving, the one active call session, starting calls from
// conversations and meetings, and toast activations.
//
// Only direct-message calls ring; a channel call is recorded for the views and nothing more.
// Everything runs on the UI thread; every flow re-checks that its shell is mounted (and, for
// most, live) after each wait.

#include "base/json.h"
#include "base/notifier.h"
#include "calls/call_screen.h"
#include "server/api_models.h"
#include "workspace/workspace_snapshot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class CallSession;
class HomeShellState;

class ShellCalls : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kEndedCallsKept = 200;

    static inline const QString kLeaveCurrentCall = QStringLiteral("Leave your current call before answering another.");
    static inline const QString kCouldNotConnect = QStringLiteral("Could not connect this call. Please try again.");
    static inline const QString kAlreadyInCall =
        QStringLiteral("You are already in a call. Hang up before starting another.");
    static inline const QString kCouldNotStart =
        QStringLiteral("Could not start the call. Check your connection and try again.");
    static inline const QString kMeetingConversationGone =
        QStringLiteral("This meeting’s conversation isn’t available.");

    using Screen = CallScreen;

    explicit ShellCalls(HomeShellState &shell);
    ~ShellCalls() override;

    void setScreen(Screen screen) { m_screen = std::move(screen); }

    // ---- state ----
    const CallStates &states() const { return m_states; }
    quint64 generation() const { return m_generation; }
    const QList<QString> &incomingQueue() const { return m_queue; }
    const QSet<QString> &promptedCalls() const { return m_prompted; }
    const QList<QString> &endedCalls() const { return m_ended; }
    const QSet<QString> &answeringCalls() const { return m_answering; }
    const std::optional<QString> &activeCallId() const { return m_activeCallId; }
    const std::optional<QString> &failedJoinCallId() const { return m_failedJoinCallId; }
    const std::optional<QString> &incomingDialogCallId() const { return m_incomingDialogCallId; }
    // Calls this device left whose leave the workspace has not confirmed yet.
    const QSet<QString> &leftCalls() const { return m_left; }
    bool isDrainingIncoming() const { return m_draining; }
    bool isStartingCall() const { return m_starting; }
    bool isSyncing() const { return m_syncing; }
    bool isCallPageShown() const { return m_callPageShown; }

    // ---- the ring rules ----
    // The "state" of the signed-in user's entry in "participants", when there is one.
    std::optional<QString> participantState(const json::Object &call) const;
    bool canAnswerCall(const json::Object &call) const;
    bool shouldRing(const json::Object &call) const;

    // ---- flows ----
    // Records a call state, and rings, dismisses or forgets it. In a call this device left, the
    // user reads as left until the workspace has the leave.
    void receiveCall(const json::Object &call, bool allowPrompt = true);
    // Every recorded call again (quiet time began or ended).
    void receiveRecordedCalls();
    QCoro::Task<> drainIncoming();
    QCoro::Task<> respondToCall(QString callId, bool answer);
    // A call toast the user activated ("answer", "decline", "open", "leave").
    void onNotificationAction(const QString &callId, const QString &action);
    QCoro::Task<> openCall(json::Object answer, std::optional<Channel> channel = std::nullopt);
    QCoro::Task<> showActiveCall();
    QCoro::Task<> startCall(Channel channel);
    QCoro::Task<> joinMeeting(MeetingPtr meeting);
    QCoro::Task<> syncCalls();

    void forgetCall(const QString &callId, bool permanently = false);
    void dismissIncoming(const QString &callId);
    void closeActiveCall(const QString &callId);

    // The people marked as in a call: joined participants of every call not ended.
    static QSet<QString> peopleInCall(const CallStates &states);

    // Sign-out or re-authentication began: the host's toast of every recorded call goes.
    QCoro::Task<> dismissAllNative();
    void dispose();

signals:
    // The recorded states changed (the snapshot copies them).
    void statesChanged();

private:
    QCoro::Task<> runDrain();
    QCoro::Task<> respond(QString callId, bool answer);
    QCoro::Task<> promptAgain(QString callId);
    void applyCall(const json::Object &call, bool allowPrompt);
    void sessionEnded(const std::shared_ptr<CallSession> &session);
    // The user is out of the call here at once; its leave is sent again until it arrives.
    void markLeft(const QString &callId);
    // Sends the leave, keeping the call among the left ones until the workspace has it.
    QCoro::Task<> deliverLeave(QString callId);
    void notice(const QString &text);
    bool live() const;
    bool mounted() const;
    bool hasActiveSession() const;
    void setStates(CallStates states);

    HomeShellState &m_shell;
    Screen m_screen;
    CallStates m_states;
    quint64 m_generation = 0;
    QList<QString> m_queue;
    QSet<QString> m_prompted;
    QList<QString> m_ended; // oldest first
    QSet<QString> m_answering;
    std::optional<QString> m_incomingDialogCallId;
    bool m_draining = false;
    std::optional<QString> m_activeCallId;
    std::optional<QString> m_failedJoinCallId;
    QSet<QString> m_left;
    ChangeNotifier::Listener m_sessionListener;
    bool m_callPageShown = false;
    bool m_starting = false;
    bool m_syncing = false;
    bool m_disposed = false;
};

} // namespace ruvo
