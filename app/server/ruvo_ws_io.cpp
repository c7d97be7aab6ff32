#include "server/ruvo_ws_io.h"

#include "base/guard.h"
#include "base/sliced_queue.h"
#include "base/url_encoding.h"

#include <QRegularExpression>
#include <QWebSocket>
#include <algorithm>
#include <coroutine>
#include <vector>

namespace ruvo {

namespace {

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

struct OpenWait {
    bool done = false;
    bool ok = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    int httpStatus = 0;
    std::coroutine_handle<> waiter;
};

// The status of a refused upgrade: this Qt reports it only inside the error text
// ("... Unhandled http status code: 401 (Unauthorized).").
int refusedStatus(const QString &errorText)
{
    static const QRegularExpression status(QStringLiteral("status code: ([1-5][0-9][0-9])\\b"));
    const QRegularExpressionMatch m = status.match(errorText);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

struct OpenAwaiter {
    std::shared_ptr<OpenWait> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace

// ---- RuvoWS ----

RuvoWS::RuvoWS() : m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest)) {}

RuvoWS::~RuvoWS()
{
    // The socket may be emitting right now: cut its connections and let the event loop delete it.
    m_socket->disconnect();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->deleteLater();
}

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

QCoro::Task<RuvoWS::Ptr> RuvoWS::open(QUrl url, AbortSignal abort, qint64 maxMessageBytes)
{
    Ptr ws(new RuvoWS());
    QWebSocket *socket = ws->m_socket;
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    // What is read from the network at a time holds the largest frame (with its header), no more:
    // a flood comes in as pieces the window can take.
    ws->m_readPiece = maxMessageBytes + 1024;
    socket->setReadBufferSize(ws->m_readPiece);
    auto st = std::make_shared<OpenWait>();
    // The waiter resumes inside the socket's signal, so it listens before any frame that came
    // with the handshake is read.
    auto finish = [st](bool ok, QAbstractSocket::SocketError error) {
        if (st->done)
            return;
        st->done = true;
        st->ok = ok;
        st->error = error;
        if (auto h = std::exchange(st->waiter, {}))
            h.resume();
    };
    const auto c1 = QObject::connect(socket, &QWebSocket::connected, socket,
                                     [finish] { finish(true, QAbstractSocket::UnknownSocketError); });
    const auto c2 = QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                                     [finish, st, socket](QAbstractSocket::SocketError e) {
                                         if (!st->done && e == QAbstractSocket::ConnectionRefusedError)
                                             st->httpStatus = refusedStatus(socket->errorString());
                                         finish(false, e);
                                     });
    const auto c3 = QObject::connect(socket, &QWebSocket::disconnected, socket,
                                     [finish] { finish(false, QAbstractSocket::RemoteHostClosedError); });
    // The socket lives as long as ws, which outlives the hook.
    const AbortSignal::Hook hook = abort.onAbort([socket, finish] {
        socket->abort();
        finish(false, QAbstractSocket::OperationError);
    });
    if (!st->done)
        socket->open(url);
    // Named awaiters only: GCC 12 destroys a temporary awaiter in co_await twice.
    OpenAwaiter opening{st};
    co_await opening;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    if (!st->ok)
        throw SocketError(SocketError::Kind::failed, st->error,
                          QStringLiteral("The realtime connection could not be made."), st->httpStatus);
    co_return ws;
}

void RuvoWS::add(const QString &text) { m_socket->sendTextMessage(text); }

void RuvoWS::readSlowly(bool slowly) { m_socket->setReadBufferSize(slowly ? 16 * 1024 : m_readPiece); }

void RuvoWS::listen(std::function<void(const QString &)> onData, std::function<void()> onDone,
                    std::function<void()> onError)
{
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, m_socket, std::move(onData));
    // A frame past the size limit or against the protocol makes this side close: the connection is
    // lost from then on, not once the peer agrees (it may still be sending).
    QObject::connect(m_socket, &QWebSocket::aboutToClose, m_socket, onDone);
    QObject::connect(m_socket, &QWebSocket::disconnected, m_socket, std::move(onDone));
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_socket,
                     [onError = std::move(onError)](QAbstractSocket::SocketError) { onError(); });
}

void RuvoWS::close()
{
    // A connection the network already broke has nobody to say goodbye to: writing the close
    // frame into it would only reach a dead socket.
    if (m_socket->isValid())
        m_socket->close();
    else
        m_socket->abort();
}

// ---- RuvoSocket ----

RuvoSocket::RuvoSocket(QString baseUrl, std::optional<QString> token, QString channelId, std::optional<QString> account,
                       ProfileUpdate onProfileUpdate, Timers &timers, QObject *parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_channelId(std::move(channelId)), m_token(std::move(token)),
      m_account(std::move(account)),
      m_connector([](QUrl url, AbortSignal abort) { return RuvoWS::open(std::move(url), std::move(abort)); }),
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

// The frames of one transport not read yet. A burst (a busy channel, a catch-up after a stall) is
// read this many per turn of the event loop, in order, so reading it never holds the window longer
// than a slice; a large frame counts as many small ones by its length, so a frame of a few hundred
// KB is read in a turn of its own. It lives with the transport's callbacks: a later transport's
// frames never mix in.
// Frames that come faster than that pile up here; past kFramesHeld the transport is read slowly
// until the wait is down to a quarter, so a flood waits with the network and the server rather
// than in this process.
constexpr int kFramesPerTurn = 100;
constexpr qsizetype kCharsPerFrameShare = 2'560; // 100 shares: about 256 K characters a turn
constexpr int kFramesHeld = 2'000;

struct FrameQueue : QObject {
    FrameQueue(std::weak_ptr<RuvoWS> transport, std::function<void(QString)> read)
        : transport(std::move(transport)), read(std::move(read))
    {}
    void push(const QString &text)
    {
        frames.push(text);
        if (!slowed && frames.waiting() > kFramesHeld)
            pace(true);
    }
    void take(QString text)
    {
        if (slowed && frames.waiting() < kFramesHeld / 4)
            pace(false);
        read(std::move(text));
    }
    void pace(bool slowly)
    {
        slowed = slowly;
        if (const RuvoWS::Ptr t = transport.lock())
            t->readSlowly(slowly);
    }

    std::weak_ptr<RuvoWS> transport;
    std::function<void(QString)> read;
    bool slowed = false;
    SlicedQueue<QString> frames{this, kFramesPerTurn, [this](QString text) { take(std::move(text)); },
                                [](const QString &text) {
                                    return int(
                                        std::min<qsizetype>(kFramesPerTurn, 1 + text.size() / kCharsPerFrameShare));
                                }};
};

} // namespace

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
        auto queue = std::make_shared<FrameQueue>(transport, [this, alive, raw](QString text) {
            if (alive)
                onFrame(raw, text);
        });
        // What came before a loss is read before the loss is told.
        const auto ended = [this, alive, raw, weak = std::weak_ptr<FrameQueue>(queue)] {
            if (const std::shared_ptr<FrameQueue> q = weak.lock(); q && alive)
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
