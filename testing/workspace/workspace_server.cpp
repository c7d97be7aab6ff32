/*
 * Accepts TCP connections for an in-process test server, records each parsed request and answers
 * it from a script or from the Workspace router. Every accepted socket is wrapped in an
 * HttpConnection whose signals lead to onRequest, onUpgrade, onRefused or the closing cleanup. A
 * scripted reply is looked up before the real answer is made, and an admitted WebSocket upgrade
 * takes the socket out of its HttpConnection and gives it to the RealtimeHub. Delayed work runs on
 * timers and is counted in m_delayed, so its objects are held by guarded pointers that may be null
 * when the timer fires.
 */
#include "workspace/workspace_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace ruvo::testing {

WorkspaceServer::WorkspaceServer(QObject *parent) : WorkspaceServer(Clock::system(), parent) {}

WorkspaceServer::WorkspaceServer(Clock &clock, QObject *parent)
    : QObject(parent), m_workspace(std::make_unique<Workspace>(clock)), m_tcp(new QTcpServer(this))
{
    // The hub takes the workspace by reference, so it is made here, after the initializer list has
    // built m_workspace.
    m_hub = new RealtimeHub(*m_workspace, this);
    connect(m_tcp, &QTcpServer::newConnection, this, &WorkspaceServer::onConnection);
    connect(m_hub, &RealtimeHub::socketOpened, this, &WorkspaceServer::socketOpened);
    connect(m_hub, &RealtimeHub::socketClosed, this, &WorkspaceServer::socketClosed);
    connect(m_hub, &RealtimeHub::frameReceived, this, &WorkspaceServer::frameReceived);
}

WorkspaceServer::~WorkspaceServer()
{
    m_tcp->close();
    // WebSockets go before the TCP sockets under them.
    delete m_hub;
    // The handover step in onUpgrade tests m_hub before it adopts a socket, so the pointer must
    // not dangle.
    m_hub = nullptr;
    const auto connections = m_connections;
    m_connections.clear();
    for (HttpConnection *c : connections) {
        // Disconnected before the abort: otherwise the closed handler could run and queue
        // deleteLater() for objects that this loop deletes directly.
        c->disconnect(this);
        if (QTcpSocket *s = c->release()) {
            s->abort();
            delete s;
        }
        delete c;
    }
}

bool WorkspaceServer::listen(quint16 port, const QHostAddress &address) { return m_tcp->listen(address, port); }

void WorkspaceServer::stop()
{
    // Listening ends before the drop, so a client that reconnects at once finds the port closed.
    m_tcp->close();
    dropConnections();
}

bool WorkspaceServer::isListening() const { return m_tcp->isListening(); }

quint16 WorkspaceServer::port() const { return m_tcp->serverPort(); }

QString WorkspaceServer::origin() const
{
    const QHostAddress a = m_tcp->serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                             : a.toString();
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

QString WorkspaceServer::localhostOrigin() const { return QStringLiteral("http://localhost:%1").arg(port()); }

QUrl WorkspaceServer::url(const QString &pathAndQuery) const { return QUrl(origin() + pathAndQuery); }

QUrl WorkspaceServer::socketUrl(const QString &token, const QString &account) const
{
    // The "&" is added only when a token came first, and the "?" only when the query holds
    // something. Token "a b" with account "u1" gives "?token=a%20b&account=u1"; two empty
    // arguments give a bare /api/ws.
    QString query;
    if (!token.isEmpty())
        query += QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    if (!account.isEmpty())
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("account=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(account));
    QString base = origin();
    base.replace(0, 4, QStringLiteral("ws"));
    return QUrl(base + QStringLiteral("/api/ws") + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
}

Workspace &WorkspaceServer::workspace() { return *m_workspace; }

// ---------------------------------------------------------------- connections

void WorkspaceServer::onConnection()
{
    // Drains the whole queue, since several clients may be waiting by the time this slot runs.
    while (m_tcp->hasPendingConnections()) {
        QTcpSocket *socket = m_tcp->nextPendingConnection();
        auto *connection = new HttpConnection(socket, this);
        m_connections << connection;
        connect(connection, &HttpConnection::requestReady, this, &WorkspaceServer::onRequest);
        connect(connection, &HttpConnection::upgradeRequested, this, &WorkspaceServer::onUpgrade);
        connect(connection, &HttpConnection::requestRefused, this, &WorkspaceServer::onRefused);
        // The socket is read before forget(), which also disconnects this handler and queues the
        // connection for deletion. It is then deleted on its own, if the connection still has one.
        connect(connection, &HttpConnection::closed, this, [this](HttpConnection *c) {
            QTcpSocket *socket = c->socket();
            forget(c);
            if (socket)
                socket->deleteLater();
        });
    }
}

// Runs inside signals that the connection itself emits, so the object is deleted later; deleting
// it here would destroy the sender in the middle of its own call.
void WorkspaceServer::forget(HttpConnection *connection)
{
    m_connections.removeOne(connection);
    connection->disconnect(this);
    connection->deleteLater();
}

RecordedRequest WorkspaceServer::record(const HttpRequest &request, bool upgrade)
{
    RecordedRequest r;
    // Numbering starts at 1 and goes on after clearRequests(), so a sequence number is not used
    // twice by one server.
    r.sequence = ++m_sequence;
    r.method = QString::fromLatin1(request.method);
    r.path = request.path;
    r.query = request.query;
    r.headers = request.headers;
    r.body = request.body;
    r.upgrade = upgrade;
    // Stored before the signal goes out, so a slot that calls requests() already finds this one.
    m_requests << r;
    emit requestReceived(r);
    return r;
}

void WorkspaceServer::onRequest(HttpConnection *connection, const HttpRequest &request)
{
    record(request, false);
    const QString method = QString::fromLatin1(request.method);
    Reply reply;
    if (const auto scripted = m_scripts.take(method, request.path)) {
        reply = *scripted;
    } else {
        reply.passThrough = true;
    }
    // A pass-through reply takes status, body, content type and headers from the router but keeps
    // its own hang, delay and drop. The router has therefore already acted on the workspace even
    // when the client gets its answer late or not at all.
    if (reply.passThrough) {
        const HttpResponse real = m_workspace->router().handle(request);
        reply.status = real.status;
        reply.body = real.body;
        reply.contentType = real.contentType;
        reply.headers = real.headers;
    }
    // Reported with status 0, then left open and unanswered; hanging wins over a delay or a drop
    // in the same reply.
    if (reply.hang) {
        emit requestAnswered(method, request.path, 0);
        return;
    }
    if (reply.delayMs > 0) {
        // The client may leave during the wait and take the connection with it. The count still
        // goes down in that case, so delayedAnswers() can return to 0.
        QPointer<HttpConnection> guard(connection);
        ++m_delayed;
        QTimer::singleShot(reply.delayMs, this, [this, guard, request, reply] {
            --m_delayed;
            if (guard)
                finish(guard, request, reply);
        });
        return;
    }
    finish(connection, request, reply);
}

void WorkspaceServer::finish(HttpConnection *connection, const HttpRequest &request, const Reply &reply)
{
    const QString method = QString::fromLatin1(request.method);
    // Checked here and not in onRequest, so a reply with both a delay and a drop breaks the
    // connection only after the delay.
    if (reply.drop) {
        emit requestAnswered(method, request.path, 0);
        connection->abort();
        return;
    }
    HttpResponse response;
    response.status = reply.status;
    response.body = reply.body;
    response.contentType = reply.contentType;
    response.headers = reply.headers;
    emit requestAnswered(method, request.path, reply.status);
    connection->respond(response);
}

// Only reports the refusal: such a request does not go through record(), so requests() and
// requestCount() leave it out.
void WorkspaceServer::onRefused(HttpConnection *, const HttpRequest &partial, int status)
{
    emit requestAnswered(QString::fromLatin1(partial.method), partial.path, status);
}

void WorkspaceServer::onUpgrade(HttpConnection *connection, const HttpRequest &head)
{
    record(head, true);
    const QString method = QString::fromLatin1(head.method);
    // Refusals answer over the raw socket: the handshake bytes are still unread, and the answer
    // closes the connection.
    auto answerAndClose = [&](const HttpResponse &response) {
        emit requestAnswered(method, head.path, response.status);
        QTcpSocket *s = connection->socket();
        if (!s)
            return;
        // Closing a TCP socket with unread input can reset the connection, and the client might
        // then lose the answer. disconnectFromHost() below still waits for the written bytes to go
        // out.
        s->readAll();
        s->write(serializeResponse(response, false));
        s->disconnectFromHost();
    };
    auto refuse = [&](int status, const QString &message) { answerAndClose(errorResponse(status, message)); };
    // A pass-through script falls to the normal checks below. The script's own delay is not read
    // for upgrades; delayUpgrades() sets that wait.
    if (const auto scripted = m_scripts.take(method, head.path); scripted && !scripted->passThrough) {
        if (scripted->drop) {
            emit requestAnswered(method, head.path, 0);
            connection->abort();
        } else if (!scripted->hang) {
            HttpResponse r;
            r.status = scripted->status;
            r.body = scripted->body;
            r.contentType = scripted->contentType;
            r.headers = scripted->headers;
            answerAndClose(r);
        }
        return;
    }
    // Tested before the refusal switch, so an upgrade on another path gets 404 even while
    // refuseUpgrades() is on.
    if (head.path != QLatin1String("/api/ws") || head.method != "GET")
        return refuse(404, QStringLiteral("Not found."));
    if (m_refuseStatus > 0)
        return refuse(m_refuseStatus, QStringLiteral("Realtime is not available right now."));
    SessionView session;
    try {
        // A missing token or account goes in as an empty string, and an ApiError becomes a plain
        // HTTP answer because no handshake has happened yet.
        session = m_workspace->get<AccountsDomain>().admit(
            queryItem(head.query, QStringLiteral("token")).value_or(QString()),
            queryItem(head.query, QStringLiteral("account")).value_or(QString()));
    } catch (const ApiError &e) {
        return refuse(e.status(), e.message());
    }

    emit requestAnswered(method, head.path, 101);
    // The socket leaves the connection before forget() queues that connection for deletion. The
    // guarded pointer covers a socket destroyed during the upgrade delay.
    QPointer<QTcpSocket> socket = connection->release();
    forget(connection);
    const QString userId = session.userId;
    const QString sessionId = session.id;
    auto hand = [this, socket, userId, sessionId] {
        // A client that left during the delay is not given to the hub; its socket is only deleted.
        if (socket && socket->state() == QAbstractSocket::ConnectedState && m_hub)
            m_hub->adopt(socket, userId, sessionId);
        else if (socket)
            socket->deleteLater();
    };
    if (m_upgradeDelayMs > 0) {
        ++m_delayed;
        QTimer::singleShot(m_upgradeDelayMs, this, [this, hand] {
            --m_delayed;
            hand();
        });
    } else {
        hand();
    }
}

// ---------------------------------------------------------------- fault injection

void WorkspaceServer::script(const QString &method, const QString &pathPattern, const Reply &reply, int times)
{
    m_scripts.add(method, pathPattern, reply, times);
}

void WorkspaceServer::clearScripts() { m_scripts.clear(); }

int WorkspaceServer::pendingScripts() const { return m_scripts.pending(); }

// Zero is the off state, so refuseUpgrades(true, 0) refuses nothing.
void WorkspaceServer::refuseUpgrades(bool refuse, int status) { m_refuseStatus = refuse ? status : 0; }

void WorkspaceServer::delayUpgrades(int ms) { m_upgradeDelayMs = qMax(0, ms); }

int WorkspaceServer::closeSockets() { return m_hub->close(); }

void WorkspaceServer::dropConnections()
{
    m_hub->abort();
    // A copy, because an abort can lead to the closed handler, which removes the entry from
    // m_connections during the loop.
    const auto connections = m_connections;
    for (HttpConnection *c : connections)
        c->abort();
}

int WorkspaceServer::sendRaw(const QString &text, const std::function<bool(const SocketInfo &)> &filter)
{
    return m_hub->sendRaw(text, filter);
}

int WorkspaceServer::flood(std::function<QString(qint64)> frame, qint64 count,
                           const std::function<bool(const SocketInfo &)> &filter)
{
    return m_hub->flood(std::move(frame), count, filter);
}

void WorkspaceServer::stopFloods() { m_hub->stopFloods(); }

qint64 WorkspaceServer::floodSent() const { return m_hub->floodSent(); }

QList<SocketInfo> WorkspaceServer::sockets() const { return m_hub->sockets(); }

QList<ReceivedFrame> WorkspaceServer::receivedFrames() const { return m_hub->received(); }

void WorkspaceServer::clearReceivedFrames() { m_hub->clearReceived(); }

// ---------------------------------------------------------------- record

QList<RecordedRequest> WorkspaceServer::requests() const { return m_requests; }

QList<RecordedRequest> WorkspaceServer::requests(const QString &method, const QString &pathPattern) const
{
    QList<RecordedRequest> out;
    for (const auto &r : m_requests) {
        // The wanted method is put in upper case, so "post" finds a recorded "POST"; the recorded
        // method is compared as it came.
        if (r.method == method.toUpper() && ScriptBook::matches(pathPattern, r.path))
            out << r;
    }
    return out;
}

std::optional<RecordedRequest> WorkspaceServer::lastRequest(const QString &method, const QString &pathPattern) const
{
    const auto list = requests(method, pathPattern);
    if (list.isEmpty())
        return std::nullopt;
    // Requests are appended as they arrive, so the last match is the newest.
    return list.last();
}

int WorkspaceServer::requestCount(const QString &method, const QString &pathPattern) const
{
    return int(requests(method, pathPattern).size());
}

void WorkspaceServer::clearRequests() { m_requests.clear(); }

} // namespace ruvo::testing
