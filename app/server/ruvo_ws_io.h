#pragma once
// The realtime connection to the workspace server's WebSocket at /api/ws: RuvoWS is the thin
// transport, RuvoSocket the account or channel socket with its status, messages and events.
// The socket URL carries the session token: it is never logged or put into an error text.

#include "server/api_models.h"
#include "base/async.h"
#include "base/backoff.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/json.h"

#include <QAbstractSocket>
#include <QSslConfiguration>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

// A realtime connection that could not be made or was given up.
class SocketError : public RuvoError {
public:
    enum class Kind { failed, timedOut };
    SocketError(Kind kind, QAbstractSocket::SocketError socketError, QString message, int httpStatus = 0)
        : RuvoError(std::move(message)), m_kind(kind), m_socketError(socketError), m_httpStatus(httpStatus)
    {}
    Kind kind() const noexcept { return m_kind; }
    // The platform's error kind (SslHandshakeFailedError for TLS, ...); UnknownSocketError after a time-out.
    QAbstractSocket::SocketError socketError() const noexcept { return m_socketError; }
    // The HTTP status the server refused the upgrade with; 0 when it did not answer with one.
    int httpStatus() const noexcept { return m_httpStatus; }
    // The server refused this session's token (401 or 403): trying again with it cannot succeed.
    bool refusesSession() const noexcept { return m_httpStatus == 401 || m_httpStatus == 403; }

private:
    Kind m_kind;
    QAbstractSocket::SocketError m_socketError;
    int m_httpStatus;
};

// Whether a failed connection attempt was the server refusing the session (see SocketError).
bool refusesSession(std::exception_ptr error);

namespace detail {
class WsLink;
}

// One open WebSocket client connection that sends and receives text frames. It reads whole frames
// at the pace its owner takes them: while held it reads nothing new, so what the owner has not
// taken waits with the network (and the server) instead of in this process.
class RuvoWS {
public:
    using Ptr = std::shared_ptr<RuvoWS>;
    // A larger incoming message (its fragments counted together) ends the connection before its
    // body is read.
    static constexpr qint64 kMaxMessageBytes = 1'048'576;
    // What is read from the network ahead of the frames being taken.
    static constexpr qint64 kReadAhead = 256 * 1024;
    // Past this much waiting to be written, a ping's answer waits for the network to take some,
    // and a later ping's answer replaces it: a peer that pings and reads nothing grows nothing.
    static constexpr qint64 kWriteBacklog = 64 * 1024;
    // How long a closing connection waits for the peer to end it after the close frame.
    static constexpr Millis kCloseWait{2'000};

    struct Options {
        qint64 maxMessageBytes = kMaxMessageBytes;
        // The trust wss connections are checked against; a certificate error always fails.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        Millis closeWait = kCloseWait;
        qint64 readAhead = kReadAhead;
    };

    ~RuvoWS();
    RuvoWS(const RuvoWS &) = delete;
    RuvoWS &operator=(const RuvoWS &) = delete;

    // Opens a connection to a ws or wss url (no extra headers, extensions or sub-protocols) and
    // yields it once the upgrade is done; throws SocketError otherwise: a refused upgrade keeps
    // its HTTP status, a TLS failure is SslHandshakeFailedError. Throwing abort ends the
    // connection itself. The wait of a closing connection runs on timers.
    static QCoro::Task<Ptr> open(QUrl url, AbortSignal abort, Timers &timers, Options options);
    static QCoro::Task<Ptr> open(QUrl url, AbortSignal abort, Timers &timers);

    void add(const QString &text);
    // Bytes written and not yet taken by the network, the TLS layer's included.
    qint64 bytesToWrite() const;
    // Bytes read from the network and not yet taken as frames.
    qint64 bytesToRead() const;
    // Held, no further frame is read (one being read is finished); undone, reading goes on in a
    // later turn of the event loop. Holding never ends the connection, however long it lasts.
    void hold(bool held);
    // onData gets each text message (binary ones are not passed on); onDone runs when the
    // connection ends, also when this side ends it over a broken or oversized frame, after every
    // message that came before the end; onError runs instead when the transport failed. Nothing
    // is called after close() or once this is destroyed. Set once.
    void listen(std::function<void(const QString &)> onData, std::function<void()> onDone,
                std::function<void()> onError);
    // Sends the close frame; the connection ends once the peer ends it, or after closeWait.
    void close();

private:
    explicit RuvoWS(detail::WsLink *link);
    detail::WsLink *m_link; // released later: its signals may be on the stack
};

class RuvoSocket : public QObject {
    Q_OBJECT
public:
    // Opens the transport for a URL; the attempt's time limit or the socket's close throws the
    // switch, which must end the opening. Tests replace it to delay or refuse connections.
    using Connector = std::function<QCoro::Task<RuvoWS::Ptr>(QUrl, AbortSignal)>;
    using ProfileUpdate = std::function<void(const json::Object &)>;

    static constexpr Millis kDefaultConnectTimeout{20'000};

    // baseUrl is the server origin in its ws form (socketBase); channelId "" makes the account socket.
    RuvoSocket(QString baseUrl, std::optional<QString> token, QString channelId, std::optional<QString> account,
               ProfileUpdate onProfileUpdate, Timers &timers, QObject *parent = nullptr);
    ~RuvoSocket() override;

    // The origin with its first "http" replaced by "ws" (so https gives wss).
    static QString socketBase(const QString &origin);

    void setConnector(Connector connector);
    void setConnectTimeout(Millis timeout);

    // Completes at once when closed or already online; concurrent calls share one attempt.
    // Throws SocketError when the attempt fails (after "offline"); a failed outside call
    // schedules no retry.
    QCoro::Task<> connect();
    // Ends the socket for good: no further status, frames or retries. A second call does nothing.
    void close();
    // The typing frame on the open transport; nothing while disconnected.
    void sendTyping();

    const QString &channelId() const { return m_channelId; }
    bool isClosed() const { return m_closed; }
    bool isOnline() const { return bool(m_current); }
    bool isRetryScheduled() const;
    // Frames of the open transport read and not yet handed on. Past kFramesHeld of them (or
    // kCharsHeld characters) the transport is held until they are down to a quarter.
    int framesWaiting() const;
    static constexpr int kFramesHeld = 2'000;
    static constexpr qsizetype kCharsHeld = 2 * 1024 * 1024;
    // The URL with the token: for the transport only, never for a log or a text.
    QUrl connectUrl() const;

signals:
    // "connecting", "online" or "offline".
    void statusChanged(const QString &status);
    void messageReceived(const ruvo::Message &message);
    void eventReceived(const ruvo::json::Object &event);
    // The streams have ended (close).
    void closed();

private:
    struct Attempt;
    struct Frames;
    QCoro::Task<bool> openTransport(AbortSignal abort);
    QCoro::Task<> runAttempt(std::shared_ptr<Attempt> attempt);
    QCoro::Task<> retry();
    void onFrame(const RuvoWS *transport, const QString &text);
    void lost(const RuvoWS *transport);
    void scheduleRetry();
    void reconnect();

    QString m_baseUrl;
    QString m_channelId;
    std::optional<QString> m_token;
    std::optional<QString> m_account;
    Connector m_connector;
    Millis m_connectTimeout = kDefaultConnectTimeout;
    ProfileUpdate m_onProfileUpdate;
    Timers &m_timers;
    RuvoWS::Ptr m_current;
    std::weak_ptr<Frames> m_frames; // of the current transport
    bool m_closed = false;
    std::shared_ptr<Attempt> m_pending;
    Timer m_retryTimer;
    // 2 s doubling to 30 s, for as long as the socket is open.
    Backoff m_retryBackoff{{.first = std::chrono::seconds(2), .cap = std::chrono::seconds(30)}};
};

} // namespace ruvo
