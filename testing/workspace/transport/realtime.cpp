/*
 * Turns upgraded TCP sockets into WebSocket connections tied to a user and session, and fans
 * workspace frames out to them. The identity given to adopt waits under the peer's address and
 * port until the handshake is done; onNewConnection then picks it up and enters the connection in
 * m_conns. From there state signals push frames out, onText handles what the client sends, and
 * onClosed takes the entry away. Signal handlers carry the connection id instead of a pointer and
 * look it up again, because listeners and socket calls can change the table in between.
 */
#include "workspace/transport/realtime.h"

#include "base/json.h"
#include "workspace/workspace.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace ruvo::testing {

namespace {

// Both ends of the hand-over build this key: adopt from the TCP socket, onNewConnection from the
// finished WebSocket. They report the same peer, so port 50000 ends either key in "|50000".
QString peerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char('|') + QString::number(port);
}

} // namespace

RealtimeHub::RealtimeHub(Workspace &workspace, QObject *parent)
    : QObject(parent), m_workspace(workspace),
      m_server(new QWebSocketServer(QStringLiteral("ruvo-test-workspace"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &RealtimeHub::onNewConnection);

    WorkspaceState &state = m_workspace.state();
    // Only sockets without a subscription get account frames, so a socket's first successful
    // subscribe also ends its account feed.
    connect(&state, &WorkspaceState::accountFrame, this, [this](const QString &userId, const QByteArray &frame) {
        for (Conn &c : m_conns) {
            if (c.userId == userId && c.channels.isEmpty())
                send(c, frame);
        }
    });
    connect(&state, &WorkspaceState::channelFrame, this, [this](const QString &channelId, const QByteArray &frame) {
        for (Conn &c : m_conns) {
            // Access is checked again at every frame: a member removed since subscribing hears nothing.
            if (c.channels.contains(channelId) && conversations().canAccess(c.userId, channelId))
                send(c, frame);
        }
    });
    // Broadcasts ignore subscriptions and reach account and channel sockets alike.
    connect(&state, &WorkspaceState::broadcastFrame, this, [this](const QByteArray &frame) {
        for (Conn &c : m_conns)
            send(c, frame);
    });
    // An ended session takes its sockets with it. Capturing ids by reference is fine because close
    // has finished with the filter when it returns.
    connect(&m_workspace.get<AccountsDomain>(), &AccountsDomain::sessionsEnded, this, [this](const QStringList &ids) {
        close([&ids](const SocketInfo &s) { return ids.contains(s.sessionId); });
    });
}

// The workspace must still be alive here, since its signals are cut first. Each socket is
// disconnected from the hub before abort, so teardown does not re-enter onClosed and sends neither
// presence changes nor socketClosed.
RealtimeHub::~RealtimeHub()
{
    disconnect(&m_workspace.state(), nullptr, this, nullptr);
    disconnect(&m_workspace.get<AccountsDomain>(), nullptr, this, nullptr);
    const auto conns = m_conns;
    m_conns.clear();
    for (const Conn &c : conns) {
        if (QWebSocket *ws = c.socket) {
            ws->disconnect(this);
            ws->abort();
            delete ws;
        }
    }
}

void RealtimeHub::adopt(QTcpSocket *socket, const QString &userId, const QString &sessionId)
{
    const QString key = peerKey(socket->peerAddress(), socket->peerPort());
    // The entry has to be in place before handleConnection, because onNewConnection refuses a
    // socket it finds no entry for.
    m_pending.insert(key, {userId, sessionId});
    // A client that drops before the handshake is done must not leave its identity behind for a
    // later socket on the same port.
    connect(socket, &QTcpSocket::disconnected, this, [this, key] { m_pending.remove(key); });
    m_server->handleConnection(socket);
}

void RealtimeHub::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket *ws = m_server->nextPendingConnection();
        // The server owns the sockets it hands out; reparenting moves that ownership to the hub.
        ws->setParent(this);
        const QString key = peerKey(ws->peerAddress(), ws->peerPort());
        const auto it = m_pending.constFind(key);
        // No identity is waiting for this peer, so the socket is dropped without ever entering
        // m_conns, and no signal is emitted for it.
        if (it == m_pending.constEnd()) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        Conn c;
        c.id = m_nextId++;
        c.socket = ws;
        c.userId = it->userId;
        c.sessionId = it->sessionId;
        m_pending.erase(it);
        const int id = c.id;
        m_conns.insert(id, c);
        connect(ws, &QWebSocket::textMessageReceived, this, [this, id](const QString &text) { onText(id, text); });
        connect(ws, &QWebSocket::disconnected, this, [this, id] { onClosed(id); });
        connect(ws, &QWebSocket::bytesWritten, this, [this, id] { topUp(id); });
        // The new entry is already counted, so 1 means this is the user's first socket. A second
        // one leaves presence as it is.
        if (connectionsOf(c.userId) == 1)
            m_workspace.get<PresenceDomain>().setConnected(c.userId, true);
        emit socketOpened(id);
    }
}

void RealtimeHub::onText(int id, const QString &text)
{
    auto it = m_conns.find(id);
    if (it == m_conns.end())
        return;
    // Logged before parsing, so received() also holds malformed text and frames of unknown type.
    m_received.append({id, it->userId, text});
    emit frameReceived(id, text);
    it = m_conns.find(id); // a listener may have closed sockets
    if (it == m_conns.end())
        return;

    json::Object frame;
    try {
        frame = json::parseObject(text.toUtf8());
    } catch (const json::ParseError &) {
        return; // the client sends only JSON objects; anything else is ignored
    }
    const auto *typeValue = frame.if_contains("type");
    const auto type = typeValue ? json::asString(*typeValue) : std::nullopt;
    // A missing or non-string channel_id becomes an empty id, which subscribe answers with an
    // error.
    const auto *channelValue = frame.if_contains("channel_id");
    const QString channelId = channelValue ? json::asString(*channelValue).value_or(QString()) : QString();
    if (!type)
        return;

    if (*type == QLatin1String("subscribe")) {
        json::Object answer;
        if (!channelId.isEmpty() && conversations().canAccess(it->userId, channelId)) {
            // Subscribing again to the same channel keeps a single entry, so its frames are not
            // doubled.
            if (!it->channels.contains(channelId))
                it->channels << channelId;
            // Success is silent unless the client sent "ack": true; a refusal is answered either
            // way.
            const auto *ack = frame.if_contains("ack");
            if (ack && ack->is_bool() && ack->as_bool()) {
                answer["type"] = "subscribed";
                answer["channel_id"] = json::value(channelId);
                send(*it, json::toBytes(answer));
            }
        } else {
            answer["type"] = "error";
            answer["channel_id"] = json::value(channelId);
            answer["error"] = "Conversation not found.";
            send(*it, json::toBytes(answer));
        }
    } else if (*type == QLatin1String("typing")) {
        if (!it->channels.contains(channelId))
            return;
        const auto typing = conversations().typingFrame(it->userId, channelId);
        if (!typing)
            return;
        const QByteArray bytes = json::toBytes(*typing);
        // The sender is left out by socket, not by user: another socket of the same user that is
        // subscribed here does get the frame.
        for (Conn &other : m_conns) {
            if (other.id != id && other.channels.contains(channelId)
                && conversations().canAccess(other.userId, channelId))
                send(other, bytes);
        }
    }
}

void RealtimeHub::onClosed(int id)
{
    auto it = m_conns.find(id);
    if (it == m_conns.end())
        return;
    // The user id is copied because erase destroys the entry, and the erase comes before the count
    // so that 0 really means the last socket is gone. deleteLater is needed as this runs inside a
    // signal of that very socket.
    const QString userId = it->userId;
    if (QWebSocket *ws = it->socket)
        ws->deleteLater();
    m_conns.erase(it);
    if (connectionsOf(userId) == 0)
        m_workspace.get<PresenceDomain>().setConnected(userId, false);
    emit socketClosed(id);
}

void RealtimeHub::send(Conn &c, const QByteArray &frame)
{
    // A frame for a socket that is closing or gone is dropped, not kept for later.
    if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState)
        c.socket->sendTextMessage(QString::fromUtf8(frame));
}

ConversationsDomain &RealtimeHub::conversations() const { return m_workspace.get<ConversationsDomain>(); }

SocketInfo RealtimeHub::info(const Conn &c) const { return SocketInfo{c.id, c.userId, c.sessionId, c.channels}; }

int RealtimeHub::connectionsOf(const QString &userId) const
{
    int n = 0;
    for (const Conn &c : m_conns)
        n += c.userId == userId;
    return n;
}

QList<SocketInfo> RealtimeHub::sockets() const
{
    QList<SocketInfo> out;
    for (const Conn &c : m_conns)
        out << info(c);
    // QHash has no useful order; ids grow with each connection, so sorting by them lists the
    // sockets oldest first.
    std::sort(out.begin(), out.end(), [](const SocketInfo &a, const SocketInfo &b) { return a.id < b.id; });
    return out;
}

int RealtimeHub::sendRaw(const QString &text, const std::function<bool(const SocketInfo &)> &filter)
{
    int n = 0;
    for (Conn &c : m_conns) {
        if (filter && !filter(info(c)))
            continue;
        // Only sockets actually written to are counted, so the answer can be lower than the number
        // the filter accepted.
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState) {
            c.socket->sendTextMessage(text);
            ++n;
        }
    }
    return n;
}

int RealtimeHub::close(const std::function<bool(const SocketInfo &)> &filter)
{
    // Targets are gathered first because closing can lead to onClosed, which erases from m_conns
    // and would break a running loop. The QPointers turn null if a socket is destroyed meanwhile;
    // it still counts in the answer.
    QList<QPointer<QWebSocket>> targets;
    for (const Conn &c : std::as_const(m_conns)) {
        if (!filter || filter(info(c)))
            targets << c.socket;
    }
    for (const auto &ws : targets) {
        if (ws)
            ws->close(QWebSocketProtocol::CloseCodeNormal);
    }
    return int(targets.size());
}

int RealtimeHub::abort(const std::function<bool(const SocketInfo &)> &filter)
{
    // Two passes as in close: abort can emit disconnected at once, and that erases the entry.
    QList<QPointer<QWebSocket>> targets;
    for (const Conn &c : std::as_const(m_conns)) {
        if (!filter || filter(info(c)))
            targets << c.socket;
    }
    for (const auto &ws : targets) {
        if (ws)
            ws->abort();
    }
    return int(targets.size());
}

int RealtimeHub::flood(std::function<QString(qint64)> frame, qint64 count,
                       const std::function<bool(const SocketInfo &)> &filter)
{
    QList<int> ids;
    for (Conn &c : m_conns) {
        if (filter && !filter(info(c)))
            continue;
        // Each socket counts from frame 0 on its own, and a flood already running on it is
        // replaced.
        c.flood = std::make_shared<Flood>(Flood{frame, 0, count});
        ids << c.id;
    }
    for (int id : std::as_const(ids))
        topUp(id);
    return int(ids.size());
}

void RealtimeHub::stopFloods()
{
    for (Conn &c : m_conns)
        c.flood.reset();
}

// Runs once when a flood starts and again whenever the socket has written bytes, which is what
// keeps the flood going. The limit is checked before each frame, so the queue may pass it by one:
// with 10 KB frames the seventh still goes at 60 KB waiting, and the eighth has to wait.
void RealtimeHub::topUp(int id)
{
    // What may wait to be written before the next frames go.
    constexpr qint64 kQueued = 64 * 1024;
    const auto it = m_conns.find(id);
    if (it == m_conns.end() || !it->flood || !it->socket)
        return;
    // Holding a reference keeps the Flood alive while its frame function runs, even if that
    // function calls stopFloods or starts another flood.
    const std::shared_ptr<Flood> flood = it->flood;
    QWebSocket *ws = it->socket;
    while (ws->state() == QAbstractSocket::ConnectedState && ws->bytesToWrite() < kQueued
           && (flood->count == kEndless || flood->next < flood->count)) {
        ws->sendTextMessage(flood->frame(flood->next++));
        ++m_floodSent;
    }
    if (flood->count != kEndless && flood->next >= flood->count) {
        // The entry may have gone or been given a new flood during the loop; only the flood that
        // just finished is cleared.
        const auto again = m_conns.find(id);
        if (again != m_conns.end() && again->flood == flood)
            again->flood.reset();
    }
}

} // namespace ruvo::testing
