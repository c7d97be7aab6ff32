#pragma once
// The one active call of the signed-in workspace: joins the media room with the credentials the
// server handed out, turns the microphone on, switches microphone, camera and screen share on
// request, turns every media failure into a CallProblem the call page shows with a retry, keeps
// the call's audio decisions informed, and ends the call exactly once (room released, the
// platform's ongoing-call notice ended, the leave request sent and waited for at most 3 s, the
// ended callback run).
//
// Sessions are shared (CallSession::create): the shell holds one while it shows the call, and
// the session's own work holds it until that work is over, so a session disposed and dropped
// inside one of its callbacks is deleted later, never under its own feet. After dispose nothing
// is told to listeners, and no problem is set after the end began.

#include "base/async.h"
#include "base/notifier.h"
#include "calls/call_audio.h"
#include "calls/call_leaves.h"
#include "calls/call_problem.h"
#include "platform/media_room.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

namespace platform {
class PlatformSettings;
}

class CallSession : public ChangeNotifier, public std::enable_shared_from_this<CallSession> {
    Q_OBJECT
public:
    static constexpr Millis kLeaveLimit{3'000};

    // What the session needs of the machine.
    struct Platform {
        platform::MediaRoomClient *rooms = nullptr;
        Timers *timers = nullptr;
        CallAudioPlatform *audio = nullptr;             // CallAudioPlatform::current() when null
        platform::PlatformSettings *settings = nullptr; // the application's lifecycle, when known
        CallLeaves *leaves = nullptr;                   // what the program's end waits for
    };

    struct Callbacks {
        std::function<void()> onEnded;      // the end has finished
        std::function<void()> onJoinFailed; // a failed join has set error
        std::function<void(const QString &)> onNotice;
        std::function<void()> onReconnected; // the room came back from reconnecting
    };

    // Answers the id of the screen or window to share, or none when the user cancelled.
    using SourcePicker = std::function<QCoro::Task<std::optional<QString>>()>;

    // The session holds the api: the end's leave goes out even after its shell has ended.
    static std::shared_ptr<CallSession> create(std::shared_ptr<RuvoApi> api, QString callId, Channel channel,
                                               QMap<QString, QString> credentials, bool video, Platform platform,
                                               Callbacks callbacks);
    ~CallSession() override;

    // The first call joins; every call answers that one join.
    QCoro::Task<> start();
    // The first call ends the call; every call answers that one end.
    QCoro::Task<> end();
    // Once: ends without waiting, disposes the audio; listeners hear nothing more.
    void dispose();

    QCoro::Task<> toggleMic();
    QCoro::Task<> toggleCam();
    QCoro::Task<> toggleShare(SourcePicker selectSource);
    // Repeats the action that raised the problem.
    QCoro::Task<> retryMedia(SourcePicker selectSource);

    // Not ending, and the room is connected.
    bool connected() const;

    const QString &callId() const { return m_callId; }
    const Channel &channel() const { return m_channel; }
    bool video() const { return m_video; }
    const platform::MediaRoomPtr &room() const { return m_room; }
    const platform::LocalParticipantPtr &me() const { return m_me; }
    std::optional<platform::RoomConnectionState> lastConnectionState() const { return m_lastConnectionState; }
    bool micOn() const { return m_micOn; }
    bool camOn() const { return m_camOn; }
    bool shareOn() const { return m_shareOn; }
    bool micBusy() const { return m_micBusy; }
    bool camBusy() const { return m_camBusy; }
    bool shareBusy() const { return m_shareBusy; }
    const std::optional<CallProblem> &problem() const { return m_problem; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &errorTitle() const { return m_errorTitle; }
    bool joinFailed() const { return m_joinFailed; }
    bool ending() const { return m_ending; }
    bool leaving() const { return m_leaving; }
    bool disposed() const { return m_disposed; }
    // The end's leave request reached the workspace (false until then, and when it could not).
    bool leaveDelivered() const { return m_leaveDelivered; }
    // Made on first use.
    CallAudioController &audio();

private:
    struct ShareAttempt;

    CallSession(std::shared_ptr<RuvoApi> api, QString callId, Channel channel, QMap<QString, QString> credentials,
                bool video, Platform platform, Callbacks callbacks);

    template <typename Fn>
    void change(Fn apply)
    {
        apply();
        if (!m_disposed)
            notifyListeners();
    }
    bool over() const { return m_disposed || m_ending; }

    QCoro::Task<bool> join();
    QCoro::Task<bool> runEnd();
    static QCoro::Task<> releaseRoom(platform::MediaRoomPtr room);
    void showJoinFailure(const QString &text);
    void roomChanged();
    void localChanged();
    void syncAudio();
    QCoro::Task<> setMicrophoneEnabled(bool enabled);
    QCoro::Task<bool> microphoneStep(SharedTask<bool> previous, bool enabled);
    QCoro::Task<bool> updateForegroundService();
    QCoro::Task<bool> foregroundStep(SharedTask<bool> previous);
    QCoro::Task<> shareSteps(platform::LocalParticipantPtr participant, bool enabling, SourcePicker selectSource,
                             std::shared_ptr<ShareAttempt> attempt);
    void toast(const QString &text);
    void clearProblemOf(CallStep step);

    const std::shared_ptr<RuvoApi> m_api;
    const QString m_callId;
    const Channel m_channel;
    const QMap<QString, QString> m_credentials;
    const bool m_video;
    const Platform m_platform;
    const Callbacks m_callbacks;

    platform::MediaRoomPtr m_room;
    platform::LocalParticipantPtr m_me;
    QMetaObject::Connection m_roomListener;
    QMetaObject::Connection m_localListener;
    QMetaObject::Connection m_audioListener;
    std::optional<platform::RoomConnectionState> m_lastConnectionState;
    bool m_micOn = false;
    bool m_camOn = false;
    bool m_shareOn = false;
    bool m_micBusy = false;
    bool m_camBusy = false;
    bool m_shareBusy = false;
    std::optional<CallProblem> m_problem;
    std::optional<QString> m_error;
    QString m_errorTitle = QStringLiteral("Call unavailable");
    bool m_joinFailed = false;
    bool m_ending = false;
    bool m_leaving = false;
    bool m_disposed = false;
    bool m_leaveDelivered = false;
    CallAudioController *m_audio = nullptr;

    bool m_joinStarted = false;
    bool m_endStarted = false;
    SharedTask<bool> m_join;
    SharedTask<bool> m_end;
    SharedTask<bool> m_micChain;
    SharedTask<bool> m_foregroundChain;
};

using CallSessionPtr = std::shared_ptr<CallSession>;

} // namespace ruvo
