/*
 * Answers room, participant and track operations from scripted steps, with no media behind them.
 * An operation writes its log line, then awaits perform(), which takes the scripted step, waits as
 * told and throws its failure if it has one; switches and tracks change only after that succeeds.
 * The room and its local participant test for disposal again after waiting, because dispose() can
 * run while they are suspended. One State is co-owned by the client, rooms, participants and
 * tracks, so it can outlive the client, whereas the gate that wakes held operations goes with the
 * client.
 */
#include "platform/media_room_stand_in.h"

#include "base/async.h"

#include <QPointer>
#include <algorithm>
#include <QtGlobal>
#include <deque>
#include <map>
#include <vector>

namespace ruvo::platform {

namespace {

const QString kClosed = QStringLiteral("The call room is closed.");

// Rooms and participants are QObjects whose last handle may drop inside their own signal.
template <typename T>
std::shared_ptr<T> sharedObject(T *object)
{
    // Destruction waits for the object's event loop to handle the deferred delete, so the
    // destructor has not yet run when the last handle goes.
    return std::shared_ptr<T>(object, [](T *o) { o->deleteLater(); });
}

class StandInTrack final : public LocalVideoTrack {
public:
    StandInTrack(std::shared_ptr<StandInMediaRooms::State> st, QString id, TrackSource source)
        : m_st(std::move(st)), m_id(std::move(id)), m_source(source)
    {}
    QString id() const override { return m_id; }
    TrackSource source() const { return m_source; }
    // Both bodies come after State and perform(), because they need State as a complete type.
    QCoro::Task<> stop() override;
    QCoro::Task<> dispose() override;

private:
    std::shared_ptr<StandInMediaRooms::State> m_st;
    QString m_id;
    TrackSource m_source;
};

} // namespace

// Shared through shared_ptr so that an operation still suspended when the client is destroyed can
// finish its bookkeeping here.
struct StandInMediaRooms::State {
    // Borrowed, not owned: the timers must outlive every operation that may still start a delay.
    Timers *timers = nullptr;
    // Owned by the client; the QPointer turns null when the client destroys the gate.
    QPointer<StandInGate> gate;
    int held = 0;
    QStringList log;
    std::map<Op, StandInStep> standing;
    std::map<Op, std::deque<StandInStep>> next;
    std::optional<RemoteParticipant> guest;
    // Weak, so the list keeps no room alive. Entries are not removed when a room goes, which lets
    // roomsMade() count past rooms too.
    std::vector<std::weak_ptr<StandInRoom>> rooms;
    // One counter numbers camera and screen tracks alike: a camera switched on first is camera-1,
    // a screen share after it screen-2.
    int tracks = 0;

    // Queued steps go first, in the order they were added, and each is used up by one call. With A
    // and B queued for an operation, its first call gets A, its second B and its third the
    // standing step, or a default step that succeeds at once when none was scripted.
    StandInStep take(Op op)
    {
        auto queued = next.find(op);
        if (queued != next.end() && !queued->second.empty()) {
            StandInStep step = std::move(queued->second.front());
            queued->second.pop_front();
            return step;
        }
        auto it = standing.find(op);
        return it == standing.end() ? StandInStep{} : it->second;
    }
};

namespace {

// Runs the scripted step of one operation: waits as it says, then throws its failure, if any.
QCoro::Task<> perform(std::shared_ptr<StandInMediaRooms::State> st, StandInMediaRooms::Op op)
{
    // Taken before any waiting, so steps are matched to operations by the order of the calls, and
    // scripting the operation again does not alter one already under way.
    const StandInStep step = st->take(op);
    // A held step ignores its delay, but its failure, if set, is still thrown after the release.
    if (step.held) {
        ++st->held;
        const QPointer<StandInGate> gate = st->gate;
        QCoro::Task<bool> waiting = awaitSignal(gate.data(), &StandInGate::released);
        const bool released = co_await std::move(waiting);
        // Lowered before the check below, so heldCount() is right even when the operation ends by
        // throwing.
        --st->held;
        // False means the gate was destroyed without a release, which is how operations still held
        // fail when the client goes.
        if (!released)
            throw StateError(kClosed);
    } else if (step.delay > Millis{0}) {
        QCoro::Task<> waiting = sleep(*st->timers, step.delay);
        co_await std::move(waiting);
    }
    if (step.failure)
        step.failure();
}

QCoro::Task<> StandInTrack::stop()
{
    // The coroutine works from its own handle to the state and reads no member after the wait, so
    // the track may be dropped while the stop is pending.
    const auto st = m_st;
    st->log << QStringLiteral("stopTrack ") + m_id;
    auto performTask = perform(st, StandInMediaRooms::Op::stopTrack);
    co_await std::move(performTask);
}

QCoro::Task<> StandInTrack::dispose()
{
    const auto st = m_st;
    st->log << QStringLiteral("disposeTrack ") + m_id;
    auto performTask = perform(st, StandInMediaRooms::Op::disposeTrack);
    co_await std::move(performTask);
}

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

} // namespace

QString connectionStateName(RoomConnectionState state)
{
    switch (state) {
    case RoomConnectionState::connecting:
        return QStringLiteral("connecting");
    case RoomConnectionState::reconnecting:
        return QStringLiteral("reconnecting");
    case RoomConnectionState::connected:
        return QStringLiteral("connected");
    case RoomConnectionState::disconnected:
        return QStringLiteral("disconnected");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can point out a newly added state.
    return {};
}

// The first match wins when a source occurs twice. The result is a copy that shares the track
// handle with the list.
std::optional<TrackPublication> publicationOf(const QList<TrackPublication> &publications, TrackSource source)
{
    for (const TrackPublication &p : publications)
        if (p.source == source)
            return p;
    return std::nullopt;
}

// The fps field shows frameRate and cap shows the optional maxFrameRate. Default options give
// "source=none 0x0 0fps max=0 cap=none audio=off tab=off".
QString describe(const ScreenShareCaptureOptions &o)
{
    return QStringLiteral("source=%1 %2x%3 %4fps max=%5 cap=%6 audio=%7 tab=%8")
        .arg(o.sourceId ? *o.sourceId : QStringLiteral("none"))
        .arg(o.width)
        .arg(o.height)
        .arg(o.frameRate)
        .arg(o.maxBitrate)
        .arg(o.maxFrameRate ? QString::number(*o.maxFrameRate) : QStringLiteral("none"))
        .arg(onOff(o.captureAudio), onOff(o.preferCurrentTab));
}

// ---- the client ----

StandInMediaRooms::StandInMediaRooms(Timers &timers)
    : m_state(std::make_shared<State>()), m_gate(std::make_unique<StandInGate>())
{
    m_state->timers = &timers;
    m_state->gate = m_gate.get();
}

StandInMediaRooms::~StandInMediaRooms() = default;

std::unique_ptr<StandInMediaRooms> StandInMediaRooms::forThisMachine(Timers &timers)
{
    auto rooms = std::make_unique<StandInMediaRooms>(timers);
    // A standing step, so every connect waits; operations left unscripted succeed at once.
    rooms->script(Op::connect, StandInStep::after(Millis{300}));
    // Unset and set-but-empty both count as empty; any other value, even 0, adds the guest.
    if (!qEnvironmentVariableIsEmpty("RUVO_CALL_GUEST")) {
        RemoteParticipant guest;
        guest.identity = QStringLiteral("guest");
        guest.name = QStringLiteral("Stand-in Guest");
        guest.microphoneOn = true;
        rooms->setGuest(guest);
    }
    return rooms;
}

// Replaces only the standing step; steps already queued by scriptNext() still run first.
void StandInMediaRooms::script(Op op, StandInStep step) { m_state->standing[op] = std::move(step); }

void StandInMediaRooms::scriptNext(Op op, StandInStep step) { m_state->next[op].push_back(std::move(step)); }

// Wakes all operations held at this moment. One that starts holding later needs another release.
void StandInMediaRooms::releaseHeld() { emit m_gate->released(); }

int StandInMediaRooms::heldCount() const { return m_state->held; }

QStringList StandInMediaRooms::log() const { return m_state->log; }

void StandInMediaRooms::clearLog() { m_state->log.clear(); }

namespace {
class StandInRemoteTrack final : public VideoTrack {
public:
    explicit StandInRemoteTrack(QString id) : m_id(std::move(id)) {}
    QString id() const override { return m_id; }

private:
    QString m_id;
};
} // namespace

// Publications compare track handles, not ids, so two tracks made here with the same id are
// unequal, and a participant given a remade track counts as changed.
VideoTrackPtr StandInMediaRooms::remoteTrack(QString id) { return std::make_shared<StandInRemoteTrack>(std::move(id)); }

// Read when a room connects, so rooms already connected keep the participants they have.
void StandInMediaRooms::setGuest(std::optional<RemoteParticipant> guest) { m_state->guest = std::move(guest); }

int StandInMediaRooms::roomsMade() const { return int(m_state->rooms.size()); }

// Looks only at the newest entry: null once that room is gone, even if an older one is still held.
std::shared_ptr<StandInRoom> StandInMediaRooms::lastRoom() const
{
    return m_state->rooms.empty() ? nullptr : m_state->rooms.back().lock();
}

MediaRoomPtr StandInMediaRooms::createRoom()
{
    m_state->log << QStringLiteral("createRoom");
    auto room = sharedObject(new StandInRoom(m_state));
    m_state->rooms.push_back(room);
    return room;
}

QCoro::Task<LocalVideoTrackPtr> StandInMediaRooms::createScreenShareTrack(ScreenShareCaptureOptions options)
{
    const auto st = m_state;
    st->log << QStringLiteral("createScreenShareTrack ") + describe(options);
    auto performTask = perform(st, Op::createScreenShareTrack);
    co_await std::move(performTask);
    // The number is drawn after the step succeeds, so a failed attempt uses none. The options
    // reach only the log; the track does not carry them.
    co_return std::make_shared<StandInTrack>(st, QStringLiteral("screen-%1").arg(++st->tracks),
                                             TrackSource::screenShare);
}

// ---- the room ----

StandInRoom::StandInRoom(std::shared_ptr<StandInMediaRooms::State> state) : m_st(std::move(state)) {}

StandInRoom::~StandInRoom() = default;

QCoro::Task<> StandInRoom::connect(QString url, QString token)
{
    // Keeps the room alive while the coroutine is suspended, even if the caller drops its handle.
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("connect ") + url;
    if (m_disposed)
        throw StateError(kClosed);
    m_token = token;
    setConnectionState(RoomConnectionState::connecting);
    std::exception_ptr error;
    try {
        auto performTask = perform(m_st, StandInMediaRooms::Op::connect);
        co_await std::move(performTask);
    } catch (...) {
        error = std::current_exception();
    }
    // Disposal during the wait takes precedence over the step's own failure, so the error is
    // stored first and rethrown only for a room still in use.
    if (m_disposed)
        throw StateError(kClosed);
    if (error) {
        setConnectionState(RoomConnectionState::disconnected);
        std::rethrow_exception(error);
    }
    // The participant and the guest are set before the connected state is announced, so listeners
    // to changed() can read both at once.
    m_local = sharedObject(new StandInLocalParticipant(m_st));
    if (m_st->guest)
        m_remote = {*m_st->guest};
    setConnectionState(RoomConnectionState::connected);
}

LocalParticipantPtr StandInRoom::localParticipant() const { return m_disposed ? nullptr : m_local; }

QList<RemoteParticipant> StandInRoom::remoteParticipants() const
{
    // Tested before disposal, so a room made unreadable throws even after it is disposed.
    if (!m_readable)
        throw StateError(QStringLiteral("The participants could not be read."));
    return m_disposed ? QList<RemoteParticipant>{} : m_remote;
}

QCoro::Task<> StandInRoom::disconnect()
{
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("disconnect");
    auto performTask = perform(m_st, StandInMediaRooms::Op::disconnect);
    co_await std::move(performTask);
    // A room disposed meanwhile is already disconnected, so this ends quietly where connect()
    // would throw. If the step fails, the exception leaves the participants and the state as they
    // were.
    if (m_disposed)
        co_return;
    m_remote.clear();
    setConnectionState(RoomConnectionState::disconnected);
}

QCoro::Task<> StandInRoom::dispose()
{
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("dispose");
    // Set before the wait, so operations suspended elsewhere see it when they resume, and the room
    // stays disposed even if the step fails.
    m_disposed = true;
    // Written directly, because setConnectionState() does nothing once the room is disposed;
    // listeners therefore get no changed() from this.
    m_connection = RoomConnectionState::disconnected;
    if (m_local)
        m_local->markGone();
    auto performTask = perform(m_st, StandInMediaRooms::Op::dispose);
    co_await std::move(performTask);
}

void StandInRoom::setConnectionState(RoomConnectionState state)
{
    if (m_disposed)
        return;
    m_connection = state;
    emit changed();
}

void StandInRoom::setRemoteParticipants(QList<RemoteParticipant> participants)
{
    if (m_disposed)
        return;
    // Differences are gathered against the old list before it is replaced. Going from a, b to a
    // changed a and a new c tells a, c and then b.
    QStringList touched;
    for (const RemoteParticipant &p : participants) {
        const auto before = std::find_if(m_remote.cbegin(), m_remote.cend(),
                                         [&](const RemoteParticipant &o) { return o.identity == p.identity; });
        if (before == m_remote.cend() || !(*before == p))
            touched << p.identity;
    }
    for (const RemoteParticipant &o : std::as_const(m_remote))
        if (std::none_of(participants.cbegin(), participants.cend(),
                         [&](const RemoteParticipant &p) { return p.identity == o.identity; }))
            touched << o.identity;
    // Replaced before any signal goes out, so a listener that reads the room sees the new list.
    // The general changed() follows even when no participant differs.
    m_remote = std::move(participants);
    for (const QString &identity : std::as_const(touched))
        emit participantChanged(identity);
    emit changed();
}

void StandInRoom::updateRemoteParticipant(RemoteParticipant participant)
{
    // Edits a copy, because setRemoteParticipants() needs the old list intact to find what
    // changed. A replaced participant keeps its place; a new one goes last.
    QList<RemoteParticipant> next = m_remote;
    const auto at = std::find_if(next.begin(), next.end(),
                                 [&](const RemoteParticipant &o) { return o.identity == participant.identity; });
    if (at == next.end())
        next << std::move(participant);
    else
        *at = std::move(participant);
    setRemoteParticipants(std::move(next));
}

void StandInRoom::setParticipantsReadable(bool readable) { m_readable = readable; }

// ---- the local participant ----

StandInLocalParticipant::StandInLocalParticipant(std::shared_ptr<StandInMediaRooms::State> state)
    : m_st(std::move(state))
{}

// Called before the step, to refuse at once, and again after it, because the room may have been
// disposed during the wait. The request is logged before the first check, so refused calls appear
// in the log too.
void StandInLocalParticipant::checkUsable() const
{
    if (m_gone)
        throw StateError(kClosed);
}

QList<TrackPublication> StandInLocalParticipant::videoPublications() const
{
    QList<TrackPublication> out;
    if (m_gone)
        return out;
    if (m_camera)
        out << TrackPublication{TrackSource::camera, true, false, m_cameraTrack};
    if (m_screen)
        out << TrackPublication{TrackSource::screenShare, true, false, m_screenTrack};
    return out;
}

QCoro::Task<> StandInLocalParticipant::setMicrophoneEnabled(bool enabled)
{
    // Holds the participant through the wait, since members are used after it.
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("microphone ") + onOff(enabled);
    checkUsable();
    auto performTask = perform(m_st, StandInMediaRooms::Op::microphone);
    co_await std::move(performTask);
    checkUsable();
    // The old value stays readable until the step has succeeded; a failed step changes nothing and
    // emits nothing.
    m_microphone = enabled;
    emit changed();
}

QCoro::Task<> StandInLocalParticipant::setCameraEnabled(bool enabled)
{
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("camera ") + onOff(enabled);
    checkUsable();
    auto performTask = perform(m_st, StandInMediaRooms::Op::camera);
    co_await std::move(performTask);
    checkUsable();
    m_camera = enabled;
    // Switching on makes a new track with a new number even if the camera was already on;
    // switching off drops this handle.
    m_cameraTrack = enabled ? std::make_shared<StandInTrack>(m_st, QStringLiteral("camera-%1").arg(++m_st->tracks),
                                                             TrackSource::camera)
                            : nullptr;
    emit changed();
}

QCoro::Task<> StandInLocalParticipant::setScreenShareEnabled(bool enabled, ScreenShareCaptureOptions options)
{
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("screenShare %1 %2").arg(onOff(enabled), describe(options));
    checkUsable();
    auto performTask = perform(m_st, StandInMediaRooms::Op::screenShare);
    co_await std::move(performTask);
    checkUsable();
    m_screen = enabled;
    m_screenTrack = enabled ? std::make_shared<StandInTrack>(m_st, QStringLiteral("screen-%1").arg(++m_st->tracks),
                                                             TrackSource::screenShare)
                            : nullptr;
    emit changed();
}

QCoro::Task<> StandInLocalParticipant::publishVideoTrack(LocalVideoTrackPtr track)
{
    const auto self = shared_from_this();
    m_st->log << QStringLiteral("publish ") + (track ? track->id() : QStringLiteral("none"));
    checkUsable();
    auto performTask = perform(m_st, StandInMediaRooms::Op::publish);
    co_await std::move(performTask);
    checkUsable();
    const auto *ours = dynamic_cast<const StandInTrack *>(track.get());
    if (ours && ours->source() == TrackSource::screenShare) {
        m_screen = true;
        // Keeps the caller's own handle, so the publication shows the same track id that
        // createScreenShareTrack() gave out.
        m_screenTrack = track;
    } else {
        m_camera = true;
        m_cameraTrack = track;
    }
    emit changed();
}

} // namespace ruvo::platform
