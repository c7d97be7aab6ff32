#include "server/ruvo_ws_io.h"

#include "base/guard.h"
#include "base/heavy_turn.h"
#include "base/sliced_queue.h"
#include "base/url_encoding.h"
#include "server/ws_wire.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <coroutine>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace ruvo {

namespace {

// A message this large takes a whole turn to check and decode: the turn's one piece of heavy
// work (base/heavy_turn.h), not one shared with the parse of the message before it.
constexpr qsizetype kHeavyMessageBytes = 256 * 1024;

const QString kConnecting = QStringLiteral("connecting");
const QString kOnline = QStringLiteral("online");
const QString kOffline = QStringLiteral("offline");

// Frame types passed to the events stream whole.
bool isWholeEvent(std::string_view type)
{
    static constexpr std::string_view kTypes[] = {
        "subscribed",
        "typing",
        "presence",
        "reaction",
        "read",
        "message_updated",
        "message_deleted",
        "call",
        "notification_preferences",
        "workspace_changed",
        "channel_deleted",
        "external_removed",
        "channel_externals_changed",
        "inbox_item",
        "inbox_count",
        "guest_link_updated",
        "guest_access_changed",
        "guest_ended",
        "guest_reset",
        "meeting_updated",
        "meeting_reminder",
    };
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

} // namespace

namespace detail {

struct OpenWait {
    bool done = false;
    bool ok = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    int httpStatus = 0;
    std::coroutine_handle<> waiter;
};

struct OpenAwaiter {
    std::shared_ptr<OpenWait> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

// The most an upgrade answer's head may take.
constexpr qsizetype kMaxHead = 16 * 1024;

// The connection behind a RuvoWS: the TCP (or TLS) socket, the upgrade, and a reader that takes
// one whole frame at a time out of what the socket has read ahead.
class WsLink : public QObject {
public:
    // closing: the close frame is sent and the peer has not ended the connection yet.
    enum class Phase { connecting, upgrading, open, closing, ended };

    WsLink(const QUrl &url, Timers &timers, const RuvoWS::Options &options)
        : m_url(url), m_maxMessage(options.maxMessageBytes), m_timers(timers), m_closeWaitLimit(options.closeWait),
          m_opening(std::make_shared<OpenWait>())
    {
        const bool secure = url.scheme() == QLatin1String("wss");
        if (secure) {
            auto *tls = new QSslSocket(this);
            tls->setSslConfiguration(options.tls);
            m_socket = tls;
            m_tls = tls;
            // Certificate errors are left unanswered: the handshake then fails.
            QObject::connect(tls, &QSslSocket::encrypted, this, [this] { sendUpgrade(); });
            // Its bytesWritten tells of bytes encrypted, not of bytes the network took.
            QObject::connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] { onWritten(); });
        } else {
            m_socket = new QTcpSocket(this);
            QObject::connect(m_socket, &QTcpSocket::connected, this, [this] { sendUpgrade(); });
            QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
        }
        // Beyond this the socket leaves what comes in with the network until some is taken.
        m_socket->setReadBufferSize(options.readAhead);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, this,
                         [this](QAbstractSocket::SocketError e) { onGone(e); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, this,
                         [this] { onGone(QAbstractSocket::RemoteHostClosedError); });
    }

    const std::shared_ptr<OpenWait> &opening() const { return m_opening; }

    void start()
    {
        const bool secure = m_url.scheme() == QLatin1String("wss");
        if (!secure && m_url.scheme() != QLatin1String("ws"))
            return failOpen(QAbstractSocket::UnsupportedSocketOperationError);
        const quint16 port = quint16(m_url.port(secure ? 443 : 80));
        if (secure)
            static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(m_url.host(), port);
        else
            m_socket->connectToHost(m_url.host(), port);
    }

    // The opening was given up (its time limit, its owner's end): the connection ends with it.
    void abortOpening()
    {
        if (m_phase == Phase::open || m_phase == Phase::closing || m_phase == Phase::ended)
            return;
        m_phase = Phase::ended;
        m_socket->disconnect(this);
        m_socket->abort();
        finishOpen(false, QAbstractSocket::OperationError);
    }

    void send(const QString &text)
    {
        if (m_phase == Phase::open)
            m_socket->write(ws::clientFrame(ws::text, text.toUtf8()));
    }

    qint64 buffered() const { return m_socket->bytesAvailable(); }
    qint64 backlog() const { return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0); }

    void hold(bool held)
    {
        if (m_held == held)
            return;
        m_held = held;
        if (!held)
            postPump();
    }

    void listen(std::function<void(const QString &)> onData, std::function<void()> onDone,
                std::function<void()> onError)
    {
        m_onData = std::move(onData);
        m_onDone = std::move(onDone);
        m_onError = std::move(onError);
        m_listening = true;
        // What came with the upgrade is read in a later turn, after the owner's own start.
        postPump();
    }

    // This side ends the connection: a close frame without code or reason, then nothing more.
    void close()
    {
        m_ownerClosed = true;
        if (m_phase == Phase::open) {
            goodbye({});
        } else if (m_phase != Phase::closing && m_phase != Phase::ended) {
            m_socket->abort();
            m_phase = Phase::ended;
        }
    }

    // The RuvoWS is gone: nothing is told any more, and the socket ends with it, or once a
    // closing connection is over.
    void release()
    {
        m_ownerClosed = true;
        m_released = true;
        if (m_phase == Phase::closing)
            return;
        m_phase = Phase::ended;
        m_socket->disconnect(this);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        deleteLater();
    }

private:
    void finishOpen(bool ok, QAbstractSocket::SocketError error, int httpStatus = 0)
    {
        const std::shared_ptr<OpenWait> st = m_opening;
        if (st->done)
            return;
        st->done = true;
        st->ok = ok;
        st->error = error;
        st->httpStatus = httpStatus;
        if (auto h = std::exchange(st->waiter, {}))
            h.resume();
    }
    void failOpen(QAbstractSocket::SocketError error, int httpStatus = 0)
    {
        m_phase = Phase::ended;
        m_socket->disconnect(this);
        m_socket->abort();
        finishOpen(false, error, httpStatus);
    }

    void sendUpgrade()
    {
        if (m_phase != Phase::connecting)
            return;
        m_phase = Phase::upgrading;
        m_key = ws::newKey();
        m_socket->write(ws::upgradeRequest(m_url, m_key));
    }

    void onReadable()
    {
        if (m_phase == Phase::upgrading)
            readAnswer();
        else if (m_phase == Phase::open)
            pump();
        else if (m_phase == Phase::closing)
            drain();
    }

    void onWritten()
    {
        if (m_phase == Phase::open)
            answerPing();
        else if (m_phase == Phase::closing)
            shutWritesOnceOut();
    }

    void readAnswer()
    {
        const QByteArray seen = m_socket->peek(kMaxHead);
        const qsizetype end = ws::headEnd(seen);
        if (end < 0) {
            if (seen.size() >= kMaxHead)
                failOpen(QAbstractSocket::ConnectionRefusedError);
            return;
        }
        // Only the head: frames sent right after it stay in the socket for the reader.
        m_socket->skip(end);
        const ws::UpgradeAnswer answer = ws::checkUpgrade(QByteArrayView(seen).first(end), m_key);
        if (!answer.accepted)
            return failOpen(QAbstractSocket::ConnectionRefusedError, answer.status == 101 ? 0 : answer.status);
        m_phase = Phase::open;
        finishOpen(true, QAbstractSocket::UnknownSocketError);
    }

    void onGone(QAbstractSocket::SocketError error)
    {
        if (m_phase == Phase::connecting || m_phase == Phase::upgrading)
            return failOpen(error);
        if (m_phase == Phase::closing)
            return endClosing();
        if (m_phase != Phase::open)
            return;
        m_transportFailed = m_transportFailed || error != QAbstractSocket::RemoteHostClosedError;
        m_peerGone = true;
        // What was read before the end is still taken first.
        if (!m_held)
            postPump();
    }

    void postPump()
    {
        if (m_pumpPosted)
            return;
        m_pumpPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pumpPosted = false;
                pump();
            },
            Qt::QueuedConnection);
    }

    // Takes whole frames while not held. A read that finds the socket short of bytes also lets
    // it read from the network again.
    void pump()
    {
        if (m_phase != Phase::open || !m_listening || m_ownerClosed)
            return;
        const Guard alive(this);
        bool starved = false;
        while (m_phase == Phase::open && !m_ownerClosed) {
            if (m_ready && !m_held) {
                if (m_ready->size() >= kHeavyMessageBytes && !heavyTurn::takeInLine()) {
                    waitForHeavyTurn();
                    break;
                }
                const QByteArray bytes = *std::exchange(m_ready, std::nullopt);
                if (!ws::isUtf8(bytes)) {
                    fail(ws::invalidData);
                    return;
                }
                m_onData(QString::fromUtf8(bytes));
                if (!alive)
                    return;
                continue;
            }
            if (!m_inFrame) {
                if (m_held || m_ready)
                    break;
                if (!beginFrame()) {
                    starved = m_phase == Phase::open;
                    break;
                }
            }
            if (m_left > 0) {
                QByteArray &into = m_frame.opcode >= ws::close ? m_control : m_message;
                const qsizetype at = into.size();
                into.resize(at + qsizetype(m_left));
                const qint64 got = m_socket->read(into.data() + at, qint64(m_left));
                into.resize(at + qsizetype(std::max<qint64>(got, 0)));
                if (got > 0)
                    m_left -= quint64(got);
                if (m_left > 0) {
                    starved = true;
                    break;
                }
            }
            m_inFrame = false;
            endFrame();
            if (!alive)
                return;
        }
        if (starved && m_peerGone && m_phase == Phase::open) {
            m_phase = Phase::ended;
            tell(m_transportFailed);
        }
    }

    // Reads the next frame's header and checks it before any of its body is read.
    bool beginFrame()
    {
        char bytes[14];
        const qint64 got = m_socket->peek(bytes, sizeof bytes);
        ws::FrameHeader h;
        if (got <= 0 || !ws::readHeader(QByteArrayView(bytes, got), h))
            return false;
        const bool control = h.opcode >= ws::close;
        // A server never masks; reserved bits mean extensions nobody agreed on.
        if (h.reserved || h.masked || h.length >> 63)
            return fail(ws::protocolError);
        if (control) {
            if (!h.fin || h.length > 125 || h.opcode > ws::pong)
                return fail(ws::protocolError);
        } else {
            const bool continues = h.opcode == ws::continuation;
            if (h.opcode > ws::binary || continues != (m_messageOpcode != 0))
                return fail(ws::protocolError);
            if (quint64(m_message.size()) + h.length > quint64(m_maxMessage))
                return fail(ws::tooBig);
            if (!continues)
                m_messageOpcode = h.opcode;
            m_message.reserve(m_message.size() + qsizetype(h.length));
        }
        m_socket->skip(h.size);
        m_frame = h;
        m_left = h.length;
        m_inFrame = true;
        if (control)
            m_control.clear();
        return true;
    }

    void endFrame()
    {
        switch (m_frame.opcode) {
        case ws::ping:
            m_pong = m_control;
            answerPing();
            return;
        case ws::pong:
            return;
        case ws::close:
            return peerClosed();
        default:
            break;
        }
        if (!m_frame.fin)
            return;
        QByteArray bytes = std::exchange(m_message, {});
        if (std::exchange(m_messageOpcode, 0) != ws::text)
            return; // binary messages are not passed on
        // Checked, decoded and handed on where frames are taken, once it is not held and, when
        // large, once a turn is free of other heavy work.
        m_ready = std::move(bytes);
    }

    void waitForHeavyTurn()
    {
        if (std::exchange(m_waitingHeavy, true))
            return;
        heavyTurn::wait(this, [this] {
            m_waitingHeavy = false;
            pump();
        });
    }

    // The peer said goodbye: the same back, and the connection is over.
    void peerClosed()
    {
        if (m_control.size() == 1)
            return void(fail(ws::protocolError));
        QByteArray code;
        if (m_control.size() >= 2) {
            const quint16 value = quint16(uchar(m_control[0]) << 8 | uchar(m_control[1]));
            if (!ws::isSendableCloseCode(value))
                return void(fail(ws::protocolError));
            if (!ws::isUtf8(QByteArrayView(m_control).sliced(2)))
                return void(fail(ws::invalidData));
            code = m_control.left(2);
        }
        goodbye(code);
        tell(false);
    }

    // A frame against the protocol or past the size limit: this side closes with the reason and
    // the connection is lost from now on, not once the peer agrees (it may still be sending).
    bool fail(quint16 code)
    {
        const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        goodbye(QByteArray(bytes, 2));
        tell(false);
        return false;
    }

    // Answers the latest ping while little waits to be written; otherwise it waits for the
    // network to take some, and a later ping takes its place (RFC 6455 5.5.3).
    void answerPing()
    {
        if (!m_pong || m_phase != Phase::open || backlog() > RuvoWS::kWriteBacklog)
            return;
        m_socket->write(ws::clientFrame(ws::pong, *std::exchange(m_pong, std::nullopt)));
    }

    // The close frame, then the wait for the peer to end the connection, with whatever still comes
    // read and dropped: a socket closed over unread bytes is reset, and the peer may lose the
    // close frame to the reset. The wait is bounded; the write side is shut once all is out.
    void goodbye(const QByteArray &payload)
    {
        m_message.clear();
        m_control.clear();
        m_ready.reset();
        m_pong.reset();
        // A connection the network already broke has nobody to say goodbye to.
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_peerGone) {
            m_phase = Phase::ended;
            m_socket->abort();
            return;
        }
        m_phase = Phase::closing;
        m_closeWait = m_timers.start(m_closeWaitLimit, [this] { endClosing(); });
        m_socket->write(ws::clientFrame(ws::close, payload));
        m_socket->flush(); // may tell of the connection's end at once
        shutWritesOnceOut();
        drain();
    }

    void drain()
    {
        char sink[16 * 1024];
        while (m_phase == Phase::closing && m_socket->read(sink, sizeof sink) > 0) {
        }
    }

    void shutWritesOnceOut()
    {
        if (m_phase != Phase::closing || m_writesShut || backlog() > 0)
            return;
        m_writesShut = true;
#ifdef Q_OS_UNIX
        if (const qintptr fd = m_socket->socketDescriptor(); fd != -1)
            ::shutdown(int(fd), SHUT_WR);
#endif
    }

    void endClosing()
    {
        if (m_phase != Phase::closing)
            return;
        m_phase = Phase::ended;
        m_closeWait.cancel();
        m_socket->disconnect(this);
        m_socket->abort();
        if (m_released)
            deleteLater();
    }

    void tell(bool failed)
    {
        if (m_told || m_ownerClosed || !m_listening)
            return;
        m_told = true;
        if (failed)
            m_onError();
        else
            m_onDone();
    }

    QUrl m_url;
    qint64 m_maxMessage;
    Timers &m_timers;
    Millis m_closeWaitLimit;
    std::shared_ptr<OpenWait> m_opening;
    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_tls = nullptr; // the same socket, for wss
    QByteArray m_key;
    Phase m_phase = Phase::connecting;

    std::function<void(const QString &)> m_onData;
    std::function<void()> m_onDone, m_onError;
    bool m_listening = false;
    bool m_told = false;
    bool m_ownerClosed = false;
    bool m_peerGone = false;
    bool m_transportFailed = false;
    bool m_released = false;
    bool m_writesShut = false;
    Timer m_closeWait;
    std::optional<QByteArray> m_pong; // the latest ping's payload, not answered yet

    bool m_held = false;
    bool m_pumpPosted = false;
    bool m_inFrame = false;
    ws::FrameHeader m_frame;
    quint64 m_left = 0;                // body bytes of the frame still to read
    quint8 m_messageOpcode = 0;        // text or binary while a message's fragments come in
    QByteArray m_message;              // the message so far
    QByteArray m_control;              // a control frame's body
    std::optional<QByteArray> m_ready; // a whole text message, not handed on yet
    bool m_waitingHeavy = false;       // in line for a turn free of other heavy work
};

} // namespace detail

// ---- RuvoWS ----

RuvoWS::RuvoWS(detail::WsLink *link) : m_link(link) {}

RuvoWS::~RuvoWS() { m_link->release(); }

bool refusesSession(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SocketError &e) {
        return e.refusesSession();
    } catch (...) {
        return false;
    }
}

QCoro::Task<RuvoWS::Ptr> RuvoWS::open(QUrl url, AbortSignal abort, Timers &timers, Options options)
{
    Ptr ws(new RuvoWS(new detail::WsLink(url, timers, options)));
    detail::WsLink *link = ws->m_link;
    const std::shared_ptr<detail::OpenWait> st = link->opening();
    // The link lives as long as ws, which outlives the hook.
    const AbortSignal::Hook hook = abort.onAbort([link] { link->abortOpening(); });
    if (!st->done)
        link->start();
    // Named awaiters only: GCC 12 destroys a temporary awaiter in co_await twice.
    detail::OpenAwaiter opening{st};
    co_await opening;
    if (!st->ok)
        throw SocketError(SocketError::Kind::failed, st->error,
                          QStringLiteral("The realtime connection could not be made."), st->httpStatus);
    co_return ws;
}

QCoro::Task<RuvoWS::Ptr> RuvoWS::open(QUrl url, AbortSignal abort, Timers &timers)
{
    return open(std::move(url), std::move(abort), timers, Options());
}

void RuvoWS::add(const QString &text) { m_link->send(text); }

qint64 RuvoWS::bytesToWrite() const { return m_link->backlog(); }

qint64 RuvoWS::bytesToRead() const { return m_link->buffered(); }

void RuvoWS::hold(bool held) { m_link->hold(held); }

void RuvoWS::listen(std::function<void(const QString &)> onData, std::function<void()> onDone,
                    std::function<void()> onError)
{
    m_link->listen(std::move(onData), std::move(onDone), std::move(onError));
}

void RuvoWS::close() { m_link->close(); }

// ---- RuvoSocket ----

RuvoSocket::RuvoSocket(QString baseUrl, std::optional<QString> token, QString channelId, std::optional<QString> account,
                       ProfileUpdate onProfileUpdate, Timers &timers, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_channelId(std::move(channelId)), m_token(std::move(token)),
      m_account(std::move(account)), m_connector([&timers](QUrl url, AbortSignal abort) {
          return RuvoWS::open(std::move(url), std::move(abort), timers);
      }),
      m_onProfileUpdate(std::move(onProfileUpdate)), m_timers(timers)
{}

RuvoSocket::~RuvoSocket() { close(); }

QString RuvoSocket::socketBase(const QString &origin)
{
    QString base = origin;
    const qsizetype at = base.indexOf(QLatin1String("http"));
    if (at >= 0)
        base.replace(at, 4, QStringLiteral("ws"));
    return base;
}

void RuvoSocket::setConnector(Connector connector) { m_connector = std::move(connector); }

void RuvoSocket::setConnectTimeout(Millis timeout) { m_connectTimeout = timeout; }

bool RuvoSocket::isRetryScheduled() const { return m_retryTimer.isActive(); }

QUrl RuvoSocket::connectUrl() const
{
    QStringList query;
    if (m_token)
        query << encodeQueryComponent(QStringLiteral("token")) + QLatin1Char('=') + encodeQueryComponent(*m_token);
    if (m_account)
        query << encodeQueryComponent(QStringLiteral("account")) + QLatin1Char('=') + encodeQueryComponent(*m_account);
    QString url = m_baseUrl + QStringLiteral("/api/ws");
    if (!query.isEmpty())
        url += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return QUrl(url, QUrl::StrictMode);
}

// The connection attempt in progress, shared by every connect() that arrives while it runs.
struct RuvoSocket::Attempt {
    AbortSignal abort; // thrown by the time limit or the socket's close
    bool done = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        auto resume = std::move(waiters);
        for (auto h : resume)
            h.resume();
    }
};

namespace {

template <typename A>
struct AttemptAwaiter {
    std::shared_ptr<A> attempt;
    bool await_ready() const noexcept { return attempt->done; }
    void await_suspend(std::coroutine_handle<> h) { attempt->waiters.push_back(h); }
    void await_resume() const
    {
        if (attempt->error)
            std::rethrow_exception(attempt->error);
    }
};

constexpr int kFramesPerTurn = 100;
constexpr qsizetype kCharsPerFrameShare = 2'560; // 100 shares: about 256 K characters a turn

} // namespace

// The frames of one transport read and not handed on yet. A burst (a busy channel, a catch-up
// after a stall) is handed on this many per turn of the event loop, in order, so it never holds
// the window longer than a slice; a large frame counts as many small ones by its length, so a
// frame of a few hundred KB goes in a turn of its own. It lives with the transport's callbacks: a
// later transport's frames never mix in.
// Frames that come faster than that wait here, whole: past kFramesHeld of them (or kCharsHeld
// characters) the transport is held until the wait is down to a quarter, so a flood waits with
// the network and the server rather than in this process.
struct RuvoSocket::Frames : QObject {
    Frames(std::weak_ptr<RuvoWS> transport, std::function<void(QString)> read)
        : transport(std::move(transport)), read(std::move(read))
    {}
    void push(const QString &text)
    {
        chars += text.size();
        frames.push(text);
        if (!held && (frames.waiting() >= kFramesHeld || chars >= kCharsHeld))
            hold(true);
    }
    void take(QString text)
    {
        chars -= text.size();
        if (held && frames.waiting() <= kFramesHeld / 4 && chars <= kCharsHeld / 4)
            hold(false);
        read(std::move(text));
    }
    void hold(bool on)
    {
        held = on;
        if (const RuvoWS::Ptr t = transport.lock())
            t->hold(on);
    }

    std::weak_ptr<RuvoWS> transport;
    std::function<void(QString)> read;
    bool held = false;
    qsizetype chars = 0; // of the frames waiting (and the one being handed on)
    SlicedQueue<QString> frames{this, kFramesPerTurn, [this](QString text) { take(std::move(text)); },
                                [](const QString &text) {
                                    return int(
                                        std::min<qsizetype>(kFramesPerTurn, 1 + text.size() / kCharsPerFrameShare));
                                }};
};

int RuvoSocket::framesWaiting() const
{
    const std::shared_ptr<Frames> frames = m_frames.lock();
    return m_current && frames ? frames->frames.waiting() : 0;
}

QCoro::Task<> RuvoSocket::connect()
{
    if (m_closed || m_current)
        co_return;
    std::shared_ptr<Attempt> attempt = m_pending;
    if (!attempt) {
        m_retryTimer.cancel();
        // Kept as pending before it starts, so a connect() from a status listener joins it.
        attempt = std::make_shared<Attempt>();
        m_pending = attempt;
        runAttempt(attempt);
    }
    AttemptAwaiter<Attempt> waiting{attempt};
    co_await waiting;
}

QCoro::Task<> RuvoSocket::runAttempt(std::shared_ptr<Attempt> attempt)
{
    const Guard alive(this);
    try {
        auto openTransportTask = openTransport(attempt->abort);
        co_await std::move(openTransportTask);
    } catch (...) {
        attempt->error = std::current_exception();
    }
    if (alive && m_pending == attempt)
        m_pending.reset();
    attempt->finish();
}

QCoro::Task<bool> RuvoSocket::openTransport(AbortSignal abort)
{
    const Guard alive(this);
    emit statusChanged(kConnecting);
    if (!alive || m_closed)
        co_return false;

    RuvoWS::Ptr transport;
    std::exception_ptr error;
    try {
        const QUrl url = connectUrl();
        // The limit aborts the handshake itself: a server that never answers keeps no connection.
        QCoro::Task<RuvoWS::Ptr> opening = m_connector(url, abort);
        QCoro::Task<std::optional<RuvoWS::Ptr>> bounded =
            withTimeout<RuvoWS::Ptr>(m_timers, m_connectTimeout, abort, std::move(opening));
        std::optional<RuvoWS::Ptr> opened = co_await std::move(bounded);
        if (!opened)
            throw SocketError(SocketError::Kind::timedOut, QAbstractSocket::SocketTimeoutError,
                              QStringLiteral("The realtime connection took too long."));
        transport = std::move(*opened);
        if (!alive || m_closed) {
            // Closed while waiting: end quietly.
            transport->close();
            co_return false;
        }
        m_current = transport;
        const RuvoWS *raw = transport.get();
        // The transport's signals may outlive this socket (it is released later).
        auto queue = std::make_shared<Frames>(transport, [this, alive, raw](QString text) {
            if (alive)
                onFrame(raw, text);
        });
        m_frames = queue;
        // What came before a loss is read before the loss is told.
        const auto ended = [this, alive, raw, weak = std::weak_ptr<Frames>(queue)] {
            if (const std::shared_ptr<Frames> q = weak.lock(); q && alive)
                q->frames.flush();
            if (alive)
                lost(raw);
        };
        transport->listen(
            [alive, queue](const QString &text) {
                if (alive)
                    queue->push(text);
            },
            ended, ended);
        if (!m_channelId.isEmpty()) {
            json::Object frame;
            frame["type"] = "subscribe";
            frame["channel_id"] = json::value(m_channelId);
            frame["ack"] = true;
            transport->add(json::toQString(frame));
        }
        m_retryBackoff.reset();
        emit statusChanged(kOnline);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive) {
        if (transport)
            transport->close();
        co_return false;
    }
    if (transport && m_current == transport)
        m_current.reset();
    if (transport)
        transport->close();
    if (m_closed)
        co_return false;
    emit statusChanged(kOffline);
    std::rethrow_exception(error);
}

void RuvoSocket::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_retryTimer.cancel();
    RuvoWS::Ptr transport = std::move(m_current);
    m_current.reset();
    // A handshake still pending is aborted, not left to finish: its attempt then ends quietly.
    const std::optional<AbortSignal> pending = m_pending ? std::optional(m_pending->abort) : std::nullopt;
    emit closed(); // a listener may destroy this socket: only locals from here on
    if (transport)
        transport->close();
    if (pending)
        pending->abort();
}

void RuvoSocket::sendTyping()
{
    if (!m_current)
        return;
    json::Object frame;
    frame["type"] = "typing";
    frame["channel_id"] = json::value(m_channelId);
    m_current->add(json::toQString(frame));
}

void RuvoSocket::onFrame(const RuvoWS *transport, const QString &text)
{
    if (m_closed || m_current.get() != transport)
        return;
    std::optional<Message> message;
    std::optional<json::Object> event;
    const Guard alive(this);
    try {
        json::Value value = json::parse(text);
        if (!value.is_object())
            throw json::ParseError("type error: a frame must be an object");
        json::Object &frame = value.get_object();
        const json::Value *type = json::find(frame, "type");
        if (!type || !type->is_string())
            return;
        const std::string_view kind = type->get_string();
        if (kind == "message") {
            const json::Value *body = json::find(frame, "message");
            if (!body)
                return;
            if (!body->is_object())
                throw json::ParseError("type error: \"message\" must be an object");
            message = Message::fromJson(body->get_object());
        } else if (kind == "message_notification") {
            // Only what an alert needs travels on.
            json::Object slim;
            slim["type"] = "message_notification";
            if (const json::Value *channel = json::find(frame, "channel_id"); channel && channel->is_string())
                slim["channel_id"] = *channel;
            if (const json::Value *note = json::find(frame, "notification"); note && note->is_object())
                slim["notification"] = *note;
            event = std::move(slim);
        } else if (kind == "profile_updated") {
            if (const json::Value *user = json::find(frame, "user"); user && user->is_object() && m_onProfileUpdate)
                m_onProfileUpdate(user->get_object());
            event = std::move(frame);
        } else if (isWholeEvent(kind)) {
            event = std::move(frame);
        } else {
            return;
        }
    } catch (...) {
        if (alive)
            lost(transport);
        return;
    }
    // The callback may have closed the socket or replaced the transport.
    if (!alive || m_closed || m_current.get() != transport)
        return;
    if (message)
        emit messageReceived(*message);
    else if (event)
        emit eventReceived(*event);
}

void RuvoSocket::lost(const RuvoWS *transport)
{
    if (m_closed || !m_current || m_current.get() != transport)
        return;
    RuvoWS::Ptr failed = std::move(m_current);
    m_current.reset();
    failed->close();
    const Guard alive(this);
    emit statusChanged(kOffline);
    if (alive)
        scheduleRetry();
}

void RuvoSocket::scheduleRetry()
{
    // A listener of "offline" may already have started an attempt of its own.
    if (m_closed || m_retryTimer.isActive() || m_pending || m_current)
        return;
    m_retryTimer = m_timers.start(*m_retryBackoff.next(), [this] {
        m_retryTimer.cancel();
        reconnect();
    });
}

void RuvoSocket::reconnect() { detach(retry()); }

QCoro::Task<> RuvoSocket::retry()
{
    const Guard alive(this);
    try {
        auto connectTask = connect();
        co_await std::move(connectTask);
    } catch (...) {
        // A token the server refuses stays refused: no more tries with it.
        if (alive && !refusesSession(std::current_exception()))
            scheduleRetry();
    }
}

} // namespace ruvo
