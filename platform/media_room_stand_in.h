#pragma once
// The media room of this build. No media-room client library exists here, so calls carry no
// sound or picture: this stand-in keeps the room's states, participants and switches the way a
// client reports them, and answers every operation as it is scripted (after a delay, with one of
// the client's failures, or not until released). Tests drive it on virtual time; the desktop
// build uses it as it comes (forThisMachine): rooms connect after about 300 ms and are empty,
// unless RUVO_CALL_GUEST is set, which puts a made-up person in every room to try the call page.
//
// Every operation asked is written to an in-memory call log ("createRoom", "connect URL",
// "microphone on", ...), the way tests check what was asked and in which order. The access token
// is kept on the room, never in the log.

#include "base/clock.h"
#include "platform/media_room.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo::platform {

// What one operation of the stand-in does.
struct StandInStep {
    Millis delay{0};
    std::function<void()> failure; // throws the failure; empty: the operation succeeds
    bool held = false;             // waits until StandInMediaRooms::releaseHeld()

    // Succeeds after the delay (none: at once, without returning to the event loop).
    static StandInStep after(Millis delay)
    {
        StandInStep s;
        s.delay = delay;
        return s;
    }
    // Waits until released, then succeeds.
    static StandInStep hold()
    {
        StandInStep s;
        s.held = true;
        return s;
    }
    // Fails with error, after the delay.
    template <typename E>
    static StandInStep failing(E error, Millis delay = Millis{0})
    {
        StandInStep s;
        s.delay = delay;
        s.failure = [error] { throw error; };
        return s;
    }
};

// Wakes held operations; internal to the stand-in.
class StandInGate : public QObject {
    Q_OBJECT
signals:
    void released();
};

class StandInRoom;

class StandInMediaRooms final : public MediaRoomClient {
public:
    enum class Op {
        connect,
        microphone,
        camera,
        screenShare,
        publish,
        createScreenShareTrack,
        stopTrack,
        disposeTrack,
        disconnect,
        dispose,
    };

    explicit StandInMediaRooms(Timers &timers);
    ~StandInMediaRooms() override;
    StandInMediaRooms(const StandInMediaRooms &) = delete;
    StandInMediaRooms &operator=(const StandInMediaRooms &) = delete;

    // The room client of the desktop build.
    static std::unique_ptr<StandInMediaRooms> forThisMachine(Timers &timers);

    // Every later call of op does this (until scripted again).
    void script(Op op, StandInStep step);
    // Only the next call of op does this; then the standing script applies again.
    void scriptNext(Op op, StandInStep step);
    // Lets every held operation go on. Operations still held when the stand-in goes fail.
    void releaseHeld();
    int heldCount() const;

    QStringList log() const;
    void clearLog();

    // A person who is in every room from the moment it connects.
    void setGuest(std::optional<RemoteParticipant> guest);
    // A track as a remote participant's publication carries it.
    static VideoTrackPtr remoteTrack(QString id);

    int roomsMade() const;
    // The room made last, while anyone still holds it.
    std::shared_ptr<StandInRoom> lastRoom() const;

    MediaRoomPtr createRoom() override;
    QCoro::Task<LocalVideoTrackPtr> createScreenShareTrack(ScreenShareCaptureOptions options) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<StandInGate> m_gate;
};

// "source=screen:1 1920x1080 15fps max=2500000 cap=none audio=off tab=off"; "source=none" when
// the options carry no source.
QString describe(const ScreenShareCaptureOptions &options);

class StandInLocalParticipant;

class StandInRoom final : public MediaRoom, public std::enable_shared_from_this<StandInRoom> {
    Q_OBJECT
public:
    explicit StandInRoom(std::shared_ptr<StandInMediaRooms::State> state);
    ~StandInRoom() override;

    RoomConnectionState connectionState() const override { return m_connection; }
    QCoro::Task<> connect(QString url, QString token) override;
    LocalParticipantPtr localParticipant() const override;
    QList<RemoteParticipant> remoteParticipants() const override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> dispose() override;

    // ---- what tests (and the guest switch) change ----
    // As the client reports it: the state changes and the room's listeners hear of it.
    void setConnectionState(RoomConnectionState state);
    // Each participant that joined, left or differs is told on its own.
    void setRemoteParticipants(QList<RemoteParticipant> participants);
    // Replaces the participant of that identity (adds it when absent).
    void updateRemoteParticipant(RemoteParticipant participant);
    // While off, reading the participants fails.
    void setParticipantsReadable(bool readable);

    bool isDisposed() const { return m_disposed; }
    const QString &token() const { return m_token; }

private:
    std::shared_ptr<StandInMediaRooms::State> m_st;
    RoomConnectionState m_connection = RoomConnectionState::disconnected;
    std::shared_ptr<StandInLocalParticipant> m_local;
    QList<RemoteParticipant> m_remote;
    bool m_readable = true;
    bool m_disposed = false;
    QString m_token;
};

class StandInLocalParticipant final : public LocalParticipant,
                                      public std::enable_shared_from_this<StandInLocalParticipant> {
    Q_OBJECT
public:
    explicit StandInLocalParticipant(std::shared_ptr<StandInMediaRooms::State> state);

    QString identity() const override { return QStringLiteral("me"); }
    bool isMicrophoneEnabled() const override { return !m_gone && m_microphone; }
    bool isCameraEnabled() const override { return !m_gone && m_camera; }
    bool isScreenShareEnabled() const override { return !m_gone && m_screen; }
    QList<TrackPublication> videoPublications() const override;

    QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
    QCoro::Task<> setCameraEnabled(bool enabled) override;
    QCoro::Task<> setScreenShareEnabled(bool enabled, ScreenShareCaptureOptions options) override;
    QCoro::Task<> publishVideoTrack(LocalVideoTrackPtr track) override;

    // The room was disposed: from now on changes fail and reads answer nothing.
    void markGone() { m_gone = true; }
    bool isGone() const { return m_gone; }

private:
    void checkUsable() const;

    std::shared_ptr<StandInMediaRooms::State> m_st;
    bool m_microphone = false;
    bool m_camera = false;
    bool m_screen = false;
    VideoTrackPtr m_cameraTrack;
    VideoTrackPtr m_screenTrack;
    bool m_gone = false;
};

} // namespace ruvo::platform
