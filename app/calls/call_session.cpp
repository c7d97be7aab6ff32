/*
 * Runs one call from joining its media room to leaving it. start runs join once: it checks the
 * credentials, connects the room, listens to it and turns the microphone on. end runs runEnd once:
 * it releases the room, sends the leave and reports the end. In between, the toggles switch a
 * device and copy its real state back into the fields. An end can begin during an await, so the
 * device steps check over() afterwards and undo what came on too late. The steps hold
 * shared_from_this across their awaits, which needs a session made by create.
 */
#include "calls/call_session.h"

#include "base/json.h"
#include "notify/ruvo_notify_native.h"
#include "server/api.h"

namespace ruvo {

using platform::LocalParticipantPtr;
using platform::MediaRoomPtr;
using platform::RoomConnectionState;
using platform::ScreenShareCaptureOptions;

namespace {

const QString kUrl = QStringLiteral("url");
const QString kToken = QStringLiteral("token");

// Stops and disposes a track, whatever becomes of either.
QCoro::Task<> dropTrack(platform::LocalVideoTrackPtr track)
{
    // Null is accepted because shareSteps also passes the track of an attempt that only stopped a
    // share, and that attempt made none.
    if (!track)
        co_return;
    // Two separate tries, so a failing stop does not skip the dispose.
    try {
        auto stopTask = track->stop();
        co_await std::move(stopTask);
    } catch (...) {
    }
    try {
        auto disposeTask = track->dispose();
        co_await std::move(disposeTask);
    } catch (...) {
    }
}

} // namespace

// Records how far one share attempt got. toggleShare and shareSteps both hold it, so after an
// exception the cleanup still knows whether the share must be switched off and whether a track is
// left over.
struct CallSession::ShareAttempt {
    platform::LocalVideoTrackPtr track;
    bool optionsMade = false;
    bool published = false;
    bool dropped = false;
};

std::shared_ptr<CallSession> CallSession::create(std::shared_ptr<RuvoApi> api, QString callId, Channel channel,
                                                 QMap<QString, QString> credentials, bool video, Platform platform,
                                                 Callbacks callbacks)
{
    // Released on a later turn of the event loop: the last holder may let go inside a callback.
    return std::shared_ptr<CallSession>(new CallSession(std::move(api), std::move(callId), std::move(channel),
                                                        std::move(credentials), video, platform, std::move(callbacks)),
                                        [](CallSession *session) { session->deleteLater(); });
}

CallSession::CallSession(std::shared_ptr<RuvoApi> api, QString callId, Channel channel,
                         QMap<QString, QString> credentials, bool video, Platform platform, Callbacks callbacks)
    : m_api(std::move(api)), m_callId(std::move(callId)), m_channel(std::move(channel)),
      m_credentials(std::move(credentials)), m_video(video), m_platform(platform), m_callbacks(std::move(callbacks))
{}

CallSession::~CallSession()
{
    // The listeners go first, so changes the room reports while closing do not reach a session
    // that is being destroyed.
    QObject::disconnect(m_roomListener);
    QObject::disconnect(m_localListener);
    QObject::disconnect(m_audioListener);
    // A session dropped without its end still lets go of the room.
    if (m_room)
        ruvo::detach(releaseRoom(std::exchange(m_room, nullptr)));
}

CallAudioController &CallSession::audio()
{
    // Made on first use and owned by the session. A join that stops at its credentials never gets
    // here, which is why runEnd and dispose test m_audio for null.
    if (!m_audio) {
        CallAudioPlatform &platform = m_platform.audio ? *m_platform.audio : CallAudioPlatform::current();
        m_audio = new CallAudioController(m_video, platform, m_platform.settings, this);
    }
    return *m_audio;
}

bool CallSession::connected() const
{
    // An ending call counts as not connected even while its room still is.
    return !m_ending && m_room && m_room->connectionState() == RoomConnectionState::connected;
}

// ---- start and end ----

QCoro::Task<> CallSession::start()
{
    // join() runs up to its first suspension before m_join is assigned, so m_joinStarted catches a
    // call that comes in during that stretch. Later callers wait for the same task and share its
    // outcome.
    if (!m_join.isValid()) {
        if (m_joinStarted)
            co_return; // asked again from inside the join's own first steps
        m_joinStarted = true;
        m_join = SharedTask<bool>(join());
    }
    const SharedTask<bool> joining = m_join;
    auto awaiter = joining.operator co_await();
    co_await awaiter;
}

QCoro::Task<> CallSession::end()
{
    if (!m_end.isValid()) {
        if (m_endStarted)
            co_return; // asked again from inside the end's own steps (its ended callback)
        m_endStarted = true;
        m_end = SharedTask<bool>(runEnd());
    }
    // Waits on a copy, as the session may be let go while the end runs.
    const SharedTask<bool> ending = m_end;
    auto awaiter = ending.operator co_await();
    co_await awaiter;
}

void CallSession::dispose()
{
    if (m_disposed)
        return;
    // Set before end(), so the steps that it starts already find the session disposed.
    m_disposed = true;
    // Not awaited: runEnd holds the session itself until its last step. If an end is already
    // running, this only joins it.
    ruvo::detach(end());
    if (m_audio)
        m_audio->dispose();
    // A change told before now is not delivered either.
    QObject::disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

QCoro::Task<bool> CallSession::join()
{
    const auto self = shared_from_this();
    if (over())
        co_return false;
    const QString url = m_credentials.value(kUrl);
    const QString token = m_credentials.value(kToken);
    // callCredentials lets blank texts through, so a token of nothing but spaces is stopped here,
    // before a room is created.
    if (!m_credentials.contains(kUrl) || !m_credentials.contains(kToken) || url.trimmed().isEmpty()
        || token.trimmed().isEmpty()) {
        const CallProblem problem = CallProblem::from(
            std::make_exception_ptr(json::ParseError("Call credentials are incomplete")), CallStep::credentials);
        showJoinFailure(problem.text());
        // Waiting for the end from inside the join cannot lock up, because runEnd never waits for
        // m_join.
        auto endTask2 = end();
        co_await std::move(endTask2);
        co_return false;
    }
    if (over())
        co_return false;

    MediaRoomPtr room;
    // The cleanup has to await, which C++ forbids inside a catch block, so the failure is carried
    // out as a pointer. The device steps below do the same.
    std::exception_ptr failure;
    try {
        if (!m_platform.rooms)
            throw platform::MissingPluginError(QStringLiteral("No media room client is available."));
        room = m_platform.rooms->createRoom();
        auto audioTask = audio().prepare();
        co_await std::move(audioTask);
        auto connectTask = room->connect(url, token);
        co_await std::move(connectTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const CallProblem problem = CallProblem::from(failure, CallStep::connection);
        // Shown before end(), since showJoinFailure does nothing once the end has begun.
        showJoinFailure(problem.text());
        // Null when there is no room client or when creating the room threw.
        if (room) {
            auto releaseRoomTask = releaseRoom(room);
            co_await std::move(releaseRoomTask);
        }
        auto endTask = end();
        co_await std::move(endTask);
        co_return false;
    }
    // The end may have come while connecting. It found m_room still null and released nothing, so
    // this room must be released here.
    if (over()) {
        auto releaseRoomTask = releaseRoom(room);
        co_await std::move(releaseRoomTask);
        co_return false;
    }

    m_roomListener = connect(room.get(), &platform::MediaRoom::changed, this, &CallSession::roomChanged);
    change([&] {
        m_room = room;
        m_me = room->localParticipant();
        // The starting point for roomChanged, which compares against it to notice a reconnect.
        m_lastConnectionState = room->connectionState();
    });
    // Audio changes are passed on as changes of the session, so its listeners need to watch only
    // one object.
    m_audioListener = connect(&audio(), &ChangeNotifier::changed, this, [this] {
        if (!m_disposed)
            notifyListeners();
    });
    ruvo::detach(audio().start());
    // Without a local participant the join still succeeds and the microphone is left alone. A
    // microphone that fails does not fail the join either: microphoneStep turns that into
    // m_problem.
    if (m_me) {
        m_localListener = connect(m_me.get(), &platform::LocalParticipant::changed, this, &CallSession::localChanged);
        auto setMicrophoneEnabledTask = setMicrophoneEnabled(true);
        co_await std::move(setMicrophoneEnabledTask);
    }
    co_return true;
}

// Uses only its argument and no member, so the destructor can start it and let it finish after the
// session is gone. A failed disconnect does not skip the dispose, and neither failure gets out.
QCoro::Task<> CallSession::releaseRoom(MediaRoomPtr room)
{
    try {
        auto disconnectTask = room->disconnect();
        co_await std::move(disconnectTask);
    } catch (...) {
    }
    try {
        auto disposeTask = room->dispose();
        co_await std::move(disposeTask);
    } catch (...) {
    }
}

QCoro::Task<bool> CallSession::runEnd()
{
    // Held to the last step: the ended callback may drop the shell's hold.
    const auto self = shared_from_this();
    // Counted until the leave went out or gave up: the program's end waits for it.
    std::optional<CallLeaves::Hold> leave;
    leave.emplace(m_platform.leaves);
    // Raised before the listeners are told, so whatever they call in response already finds the
    // call ending.
    m_ending = true;
    change([&] { m_leaving = true; });

    std::exception_ptr releaseFailure;
    try {
        // Taken out of the member before the first await, so nothing that runs during the release
        // can reach the room, and the destructor cannot release it a second time.
        const MediaRoomPtr room = std::exchange(m_room, nullptr);
        QObject::disconnect(m_localListener);
        m_me.reset();
        if (room) {
            QObject::disconnect(m_roomListener);
            auto releaseRoomTask = releaseRoom(room);
            co_await std::move(releaseRoomTask);
        }
    } catch (...) {
        // Kept until the last step, so the leave, the audio's end and onEnded still happen before
        // it is rethrown.
        releaseFailure = std::current_exception();
    }

    auto ruvoEndOngoingCallTask = ruvoEndOngoingCall(m_callId);
    co_await std::move(ruvoEndOngoingCallTask);
    if (RuvoApi *api = m_api.get()) {
        Timers &timers = m_platform.timers ? *m_platform.timers : api->timers();
        // Whatever the workspace answers, the call ends here; the owner resends one that did not arrive.
        auto leaving = sendLeave(*api, m_callId, timers, kLeaveLimit);
        m_leaveDelivered = co_await std::move(leaving);
    }
    leave.reset();

    change([&] {
        m_micOn = m_camOn = m_shareOn = false;
        m_problem.reset();
    });
    // Dropped before the audio ends, so its closing change is not passed on as a change of the
    // session.
    QObject::disconnect(m_audioListener);
    if (m_audio) {
        auto endTask = m_audio->end();
        co_await std::move(endTask);
    }
    // Runs after m_leaveDelivered is settled, which the owner needs to know whether to resend the
    // leave.
    if (m_callbacks.onEnded)
        m_callbacks.onEnded();
    if (releaseFailure)
        std::rethrow_exception(releaseFailure);
    co_return true;
}

void CallSession::showJoinFailure(const QString &text)
{
    // A call that is already ending, for instance because the user left while it connected, is not
    // reported as a failed join.
    if (over())
        return;
    change([&] {
        m_error = text;
        m_joinFailed = true;
    });
    if (m_callbacks.onJoinFailed)
        m_callbacks.onJoinFailed();
}

// ---- room and participant changes ----

void CallSession::roomChanged()
{
    if (over())
        return;
    const std::optional<RoomConnectionState> state = m_room ? std::optional(m_room->connectionState()) : std::nullopt;
    // Only reconnecting followed directly by connected counts as a reconnect; the first connection
    // does not.
    if (m_lastConnectionState == RoomConnectionState::reconnecting && state == RoomConnectionState::connected
        && m_callbacks.onReconnected)
        m_callbacks.onReconnected();
    m_lastConnectionState = state;
    // Asked again because onReconnected may have ended the call.
    if (over())
        return;
    if (m_room && platform::connectionStateName(m_room->connectionState()) == QLatin1String("disconnected")) {
        // The text and title are in place before the end starts. m_joinFailed stays untouched,
        // since this call had been joined.
        change([&] {
            m_error = QStringLiteral("The call has ended. You can rejoin from the conversation.");
            m_errorTitle = QStringLiteral("Call ended");
            m_micOn = m_camOn = m_shareOn = false;
        });
        // A signal handler cannot await, so the end runs on its own and reports through onEnded.
        ruvo::detach(end());
        return;
    }
    notifyListeners();
    syncAudio();
}

void CallSession::localChanged()
{
    if (over() || !m_me)
        return;
    // Copies what the participant reports, so a switch made outside the toggles shows up too.
    // toggleShare also calls this after a failure to get the fields right again.
    change([&] {
        m_micOn = m_me->isMicrophoneEnabled();
        m_camOn = m_me->isCameraEnabled();
        m_shareOn = m_me->isScreenShareEnabled();
    });
    syncAudio();
}

void CallSession::syncAudio()
{
    if (over())
        return;
    bool remoteVideo = false;
    if (m_room) {
        try {
            for (const auto &participant : m_room->remoteParticipants()) {
                // One subscribed, unmuted video is enough: a muted camera of one participant and a
                // live one of another give true.
                for (const auto &publication : participant.videoPublications)
                    remoteVideo = remoteVideo || (publication.subscribed && !publication.muted);
            }
        } catch (...) {
            remoteVideo = true; // unreadable: assume there is something to watch
        }
    }
    audio().updateCall(m_camOn, connected(), remoteVideo, m_shareOn);
}

void CallSession::clearProblemOf(CallStep step)
{
    // There is one slot for problems, so a step that succeeds clears only its own kind: a working
    // microphone leaves a camera problem standing.
    if (m_problem && m_problem->step == step)
        m_problem.reset();
}

void CallSession::toast(const QString &text)
{
    if (!over() && m_callbacks.onNotice)
        m_callbacks.onNotice(text);
}

// ---- microphone and the ongoing-call notice ----

QCoro::Task<> CallSession::toggleMic()
{
    auto setMicrophoneEnabledTask = setMicrophoneEnabled(!m_micOn);
    co_await std::move(setMicrophoneEnabledTask);
}

QCoro::Task<> CallSession::setMicrophoneEnabled(bool enabled)
{
    // Each change waits for the one before it, so on and then off reach the participant in that
    // order. The old tail is handed over as an argument because m_micChain is replaced by the new
    // task.
    const SharedTask<bool> previous = m_micChain;
    SharedTask<bool> mine(microphoneStep(previous, enabled));
    m_micChain = mine;
    auto awaiter = mine.operator co_await();
    co_await awaiter;
}

QCoro::Task<bool> CallSession::microphoneStep(SharedTask<bool> previous, bool enabled)
{
    const auto self = shared_from_this();
    if (previous.isValid()) {
        auto waiting = previous.operator co_await();
        try {
            co_await waiting;
        } catch (...) {
            // Each change runs whatever became of the one before.
        }
    }
    // Checked after the wait, since the call may have ended while an earlier change ran.
    if (!m_me || over())
        co_return false;
    change([&] { m_micBusy = true; });
    // A copy of its own, because runEnd resets m_me and may do so during the awaits below.
    const LocalParticipantPtr me = m_me;
    std::exception_ptr failure;
    try {
        auto setMicrophoneEnabledTask2 = me->setMicrophoneEnabled(enabled);
        co_await std::move(setMicrophoneEnabledTask2);
        if (!over()) {
            change([&] {
                m_micOn = me->isMicrophoneEnabled();
                clearProblemOf(CallStep::microphone);
            });
            auto ruvoSetCallMutedTask = ruvoSetCallMuted(m_callId, !enabled);
            co_await std::move(ruvoSetCallMutedTask);
            auto updateForegroundServiceTask = updateForegroundService();
            co_await std::move(updateForegroundServiceTask);
        } else if (enabled) {
            // Switched on while the call ended: it must not stay on.
            auto setMicrophoneEnabledTask = me->setMicrophoneEnabled(false);
            co_await std::move(setMicrophoneEnabledTask);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the end began there is no call left to show a problem on.
    if (failure && !over())
        change([&] { m_problem = CallProblem::from(failure, CallStep::microphone, enabled); });
    // Tests m_disposed and not over(): a call that has ended but is not disposed still has to lose
    // its busy mark.
    if (!m_disposed)
        change([&] { m_micBusy = false; });
    // True says only that the change was tried; a failure is found in m_problem.
    co_return true;
}

QCoro::Task<bool> CallSession::updateForegroundService()
{
    // Microphone and camera steps can ask for an update at the same time, so updates are chained
    // like the microphone changes and go out one by one.
    const SharedTask<bool> previous = m_foregroundChain;
    SharedTask<bool> mine(foregroundStep(previous));
    m_foregroundChain = mine;
    auto awaiter = mine.operator co_await();
    co_return co_await awaiter;
}

QCoro::Task<bool> CallSession::foregroundStep(SharedTask<bool> previous)
{
    const auto self = shared_from_this();
    if (previous.isValid()) {
        auto waiting = previous.operator co_await();
        try {
            co_await waiting;
        } catch (...) {
        }
    }
    if (over())
        co_return false;
    OngoingCallOptions options;
    // Read after the wait, so a queued update sends the state of this moment and not that of when
    // it was asked for.
    options.camera = m_camOn;
    options.screenShare = m_shareOn;
    options.muted = !m_micOn;
    auto ruvoBeginOngoingCallTask = ruvoBeginOngoingCall(m_callId, m_channel.label(), options);
    const bool agreed = co_await std::move(ruvoBeginOngoingCallTask);
    if (!over()) {
        if (!agreed)
            toast(QStringLiteral("Keep Ruvo open: background audio could not be enabled."));
        co_return agreed;
    }
    // The call ended while the notice was being put up. The removal in runEnd may have come before
    // it, so it is removed once more.
    auto ruvoEndOngoingCallTask = ruvoEndOngoingCall(m_callId);
    co_await std::move(ruvoEndOngoingCallTask);
    co_return false;
}

// ---- camera ----

QCoro::Task<> CallSession::toggleCam()
{
    const auto self = shared_from_this();
    // Unlike a microphone change, a second request during a running one is dropped and not queued.
    if (!m_me || m_camBusy || m_ending)
        co_return;
    const bool enabling = !m_camOn;
    const LocalParticipantPtr me = m_me;
    change([&] { m_camBusy = true; });
    std::exception_ptr failure;
    try {
        auto setCameraEnabledTask2 = me->setCameraEnabled(enabling);
        co_await std::move(setCameraEnabledTask2);
        if (!over()) {
            change([&] {
                m_camOn = me->isCameraEnabled();
                clearProblemOf(CallStep::camera);
            });
            auto updateForegroundServiceTask = updateForegroundService();
            co_await std::move(updateForegroundServiceTask);
        } else if (enabling) {
            // The call ended during the switch, so a camera that was just turned on is turned off
            // again.
            auto setCameraEnabledTask = me->setCameraEnabled(false);
            co_await std::move(setCameraEnabledTask);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !over())
        change([&] { m_problem = CallProblem::from(failure, CallStep::camera, enabling); });
    if (!m_disposed)
        change([&] { m_camBusy = false; });
}

// ---- screen share ----

QCoro::Task<> CallSession::toggleShare(SourcePicker selectSource)
{
    const auto self = shared_from_this();
    if (!m_me || m_shareBusy || m_ending)
        co_return;
    const LocalParticipantPtr participant = m_me;
    const bool enabling = !m_shareOn;
    change([&] { m_shareBusy = true; });
    const auto attempt = std::make_shared<ShareAttempt>();
    std::exception_ptr failure;
    try {
        QCoro::Task<> steps = shareSteps(participant, enabling, std::move(selectSource), attempt);
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a start that got as far as its options is undone. A failure while picking a source
        // has shared nothing, and a failed stop is not tried again here.
        if (enabling && attempt->optionsMade) {
            try {
                auto setScreenShareEnabledTask = participant->setScreenShareEnabled(false, ScreenShareCaptureOptions{});
                co_await std::move(setScreenShareEnabledTask);
            } catch (...) {
            }
        }
        // Must come before the problem is built, because m_shareOn decides its enabling flag.
        localChanged();
        // A start that failed but left the share on is filed as a failed stop: enabling true with
        // m_shareOn true gives false, so retryMedia then switches the share off.
        if (!over())
            change([&] { m_problem = CallProblem::from(failure, CallStep::screenShare, enabling && !m_shareOn); });
        // Only a track that was made, but neither published nor dropped by shareSteps, is left
        // over.
        if (attempt->track && !attempt->published && !attempt->dropped) {
            auto dropTrackTask = dropTrack(attempt->track);
            co_await std::move(dropTrackTask);
        }
    }
    if (!m_disposed)
        change([&] { m_shareBusy = false; });
}

QCoro::Task<> CallSession::shareSteps(LocalParticipantPtr participant, bool enabling, SourcePicker selectSource,
                                      std::shared_ptr<ShareAttempt> attempt)
{
    if (enabling) {
        // Without a picker this stays empty, and a start then ends quietly like a cancelled one.
        std::optional<QString> source;
        if (selectSource) {
            QCoro::Task<std::optional<QString>> picking = selectSource();
            source = co_await std::move(picking);
        }
        if (over() || m_me != participant || !source)
            co_return; // gone meanwhile, or the user cancelled: nothing is shared
        // A blank source is an error the user gets to see, while no source at all is a cancel.
        if (source->trimmed().isEmpty())
            throw StateError(QStringLiteral("Desktop source is unavailable"));
        ScreenShareCaptureOptions options;
        options.sourceId = *source;
        options.width = 1920;
        options.height = 1080;
        options.frameRate = 15;
        options.maxBitrate = 2'500'000;
        // Set before the track is made, so any failure from here on makes toggleShare switch the
        // share off.
        attempt->optionsMade = true;
        if (!m_platform.rooms)
            throw platform::MissingPluginError(QStringLiteral("No media room client is available."));
        QCoro::Task<platform::LocalVideoTrackPtr> making = m_platform.rooms->createScreenShareTrack(options);
        attempt->track = co_await std::move(making);
        if (over() || m_me != participant) {
            // Marked before the await, so the cleanup in toggleShare cannot drop the same track
            // again.
            attempt->dropped = true;
            auto dropTrackTask2 = dropTrack(attempt->track);
            co_await std::move(dropTrackTask2);
            co_return;
        }
        auto publishVideoTrackTask = participant->publishVideoTrack(attempt->track);
        co_await std::move(publishVideoTrackTask);
        attempt->published = true;
    } else {
        auto setScreenShareEnabledTask = participant->setScreenShareEnabled(false, ScreenShareCaptureOptions{});
        co_await std::move(setScreenShareEnabledTask);
    }
    // The end came while the share was being switched. A start is undone; after a stop the attempt
    // has no track and the drop does nothing.
    if (over()) {
        if (enabling) {
            auto setScreenShareEnabledTask = participant->setScreenShareEnabled(false, ScreenShareCaptureOptions{});
            co_await std::move(setScreenShareEnabledTask);
        }
        attempt->dropped = true;
        auto dropTrackTask = dropTrack(attempt->track);
        co_await std::move(dropTrackTask);
        co_return;
    }
    change([&] {
        m_shareOn = participant->isScreenShareEnabled();
        clearProblemOf(CallStep::screenShare);
    });
}

// ---- retry ----

QCoro::Task<> CallSession::retryMedia(SourcePicker selectSource)
{
    const auto self = shared_from_this();
    if (!m_problem)
        co_return;
    // Copied because the steps below clear or replace m_problem while they run.
    const CallProblem problem = *m_problem;
    switch (problem.step) {
    case CallStep::microphone: {
        auto setMicrophoneEnabledTask = setMicrophoneEnabled(problem.enabling);
        co_await std::move(setMicrophoneEnabledTask);
        break;
    }
    case CallStep::screenShare:
        // toggleShare flips the current state, so it fits only while that differs from the wanted
        // one. If a start failed but m_shareOn is true by now, a flip would stop the share, so
        // only the problem is cleared.
        if (m_shareOn == problem.enabling)
            change([&] { m_problem.reset(); });
        else {
            auto toggleShareTask = toggleShare(std::move(selectSource));
            co_await std::move(toggleShareTask);
        }
        break;
    case CallStep::camera:
        // Same rule as for the share, as toggleCam flips too. The microphone needs no such check
        // because it is given its target state.
        if (m_camOn == problem.enabling)
            change([&] { m_problem.reset(); });
        else {
            auto toggleCamTask = toggleCam();
            co_await std::move(toggleCamTask);
        }
        break;
    // Failures of these two steps go to showJoinFailure and end the call, so there is no device to
    // switch again.
    case CallStep::credentials:
    case CallStep::connection:
        break;
    }
}

} // namespace ruvo
