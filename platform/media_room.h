#pragma once
// The media room of a call, as the call session and the call screens use it: a room made with
// default options, connected with the media server's URL and access token, its connection state
// and change events, the local participant's microphone, camera and screen share, a screen-share
// track made from capture options, and the remote participants with their video publications.
//
// Handles are shared: a room, its local participant and a track stay valid objects for as long
// as anyone holds them (rooms and participants are released with deleteLater, so dropping the
// last handle inside one of their own signals is safe). Once the room is disposed, every change asked of it or of its local
// participant fails with StateError and reads answer nothing, so a late call never reaches a
// room that is gone.
//
// Failures that callers tell apart have types of their own: TrackPublishError, NegotiationError,
// ConnectError (with its reason and status code), MediaTimeoutError and MissingPluginError.

#include "base/errors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo::platform {

enum class RoomConnectionState { connecting, reconnecting, connected, disconnected };

// "connecting", "reconnecting", "connected", "disconnected".
QString connectionStateName(RoomConnectionState state);

enum class TrackSource { camera, screenShare };

// ---- failures ----

class MediaRoomError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// A track could not be published to the room.
class TrackPublishError : public MediaRoomError {
public:
    using MediaRoomError::MediaRoomError;
};

// The client and the media server could not agree on a connection.
class NegotiationError : public MediaRoomError {
public:
    using MediaRoomError::MediaRoomError;
};

// Connecting failed; the reason says why, the status is the server's answer when one came.
class ConnectError : public MediaRoomError {
public:
    enum class Reason { notAllowed, timedOut, other };
    ConnectError(QString message, Reason reason, std::optional<int> status = std::nullopt)
        : MediaRoomError(std::move(message)), m_reason(reason), m_status(status)
    {}
    Reason reason() const noexcept { return m_reason; }
    const std::optional<int> &status() const noexcept { return m_status; }

private:
    Reason m_reason;
    std::optional<int> m_status;
};

// The client's own time limit passed.
class MediaTimeoutError : public MediaRoomError {
public:
    using MediaRoomError::MediaRoomError;
};

// The media component is not part of this build or could not be loaded.
class MissingPluginError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// ---- tracks and participants ----

// What a screen-share capture is made from. The two flags are the client's own switches; callers
// leave them off.
struct ScreenShareCaptureOptions {
    std::optional<QString> sourceId;
    int width = 0;
    int height = 0;
    int frameRate = 0;
    qint64 maxBitrate = 0;
    std::optional<int> maxFrameRate;
    bool captureAudio = false;
    bool preferCurrentTab = false;

    friend bool operator==(const ScreenShareCaptureOptions &, const ScreenShareCaptureOptions &) = default;
};

class VideoTrack {
public:
    virtual ~VideoTrack() = default;
    virtual QString id() const = 0;
};
using VideoTrackPtr = std::shared_ptr<VideoTrack>;

// A track made on this device.
class LocalVideoTrack : public VideoTrack {
public:
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> dispose() = 0;
};
using LocalVideoTrackPtr = std::shared_ptr<LocalVideoTrack>;

struct TrackPublication {
    TrackSource source = TrackSource::camera;
    bool subscribed = false;
    bool muted = false;
    VideoTrackPtr track; // null while not subscribed

    friend bool operator==(const TrackPublication &, const TrackPublication &) = default;
};

// The publication of that source, or none.
std::optional<TrackPublication> publicationOf(const QList<TrackPublication> &publications, TrackSource source);

// A participant of the room as it is at the moment it is read.
struct RemoteParticipant {
    QString identity; // the member's username
    QString name;
    bool speaking = false;
    bool microphoneOn = false;
    bool screenShareOn = false;
    QList<TrackPublication> videoPublications;

    std::optional<TrackPublication> publication(TrackSource source) const
    {
        return publicationOf(videoPublications, source);
    }
    friend bool operator==(const RemoteParticipant &, const RemoteParticipant &) = default;
};

class LocalParticipant : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString identity() const = 0;
    virtual bool isMicrophoneEnabled() const = 0;
    virtual bool isCameraEnabled() const = 0;
    virtual bool isScreenShareEnabled() const = 0;
    virtual QList<TrackPublication> videoPublications() const = 0;

    virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setCameraEnabled(bool enabled) = 0;
    virtual QCoro::Task<> setScreenShareEnabled(bool enabled, ScreenShareCaptureOptions options) = 0;
    virtual QCoro::Task<> publishVideoTrack(LocalVideoTrackPtr track) = 0;

signals:
    void changed();
};
using LocalParticipantPtr = std::shared_ptr<LocalParticipant>;

class MediaRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual RoomConnectionState connectionState() const = 0;
    // Completes once the room is connected.
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    // Null until the room is connected, and after it is disposed.
    virtual LocalParticipantPtr localParticipant() const = 0;
    // Throws when the participants cannot be read.
    virtual QList<RemoteParticipant> remoteParticipants() const = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<> dispose() = 0;

signals:
    void changed();
    // One remote participant joined, left or changed (speaking, switches, publications); views
    // of that participant alone follow it.
    void participantChanged(const QString &identity);
};
using MediaRoomPtr = std::shared_ptr<MediaRoom>;

class MediaRoomClient {
public:
    virtual ~MediaRoomClient() = default;
    // A room with the client's default options.
    virtual MediaRoomPtr createRoom() = 0;
    virtual QCoro::Task<LocalVideoTrackPtr> createScreenShareTrack(ScreenShareCaptureOptions options) = 0;
};

} // namespace ruvo::platform
