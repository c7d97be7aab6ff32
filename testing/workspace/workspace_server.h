#pragma once
// The test workspace: one loopback port serving the JSON interface under /api and the realtime
// WebSocket at /api/ws, over an in-memory Workspace. Tests start it in-process on an ephemeral
// port; the ruvo-test-workspace program serves it to people.
//
//   WorkspaceServer server;
//   server.listen();
//   auto &ws = server.workspace();
//   const QString alice = ws.addUser({.username = "alice", .password = "correct horse battery"});
//   server.script("POST", "/api/login", Reply::error(503, "Down for maintenance."));
//   ... drive the client against server.origin() ...
//   QCOMPARE(server.requests("POST", "/api/login").size(), 1);

#include "workspace/faults.h"
#include "workspace/transport/http.h"
#include "workspace/transport/realtime.h"
#include "workspace/workspace.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <memory>

class QTcpServer;

namespace ruvo::testing {

class WorkspaceServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kAlways = ScriptBook::kAlways;

    explicit WorkspaceServer(QObject *parent = nullptr);
    explicit WorkspaceServer(Clock &clock, QObject *parent = nullptr);
    ~WorkspaceServer() override;

    // Listens on the address (loopback by default) and port (0 = ephemeral).
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    bool isListening() const;
    // Stops listening and drops every connection; the state stays, and listen() on the same port
    // brings the workspace back.
    void stop();
    quint16 port() const;
    QString origin() const;          // "http://127.0.0.1:PORT"
    QString localhostOrigin() const; // "http://localhost:PORT", the form a person types
    QUrl url(const QString &pathAndQuery) const;
    // The realtime URL as clients build it: ws origin, /api/ws, "token" then "account".
    QUrl socketUrl(const QString &token, const QString &account = {}) const;

    Workspace &workspace();

    // ---- fault injection ----
    // The next `times` requests of that method whose raw path matches the pattern get this
    // reply (kAlways: every one until cleared). "*" matches one path segment.
    void script(const QString &method, const QString &pathPattern, const Reply &reply, int times = 1);
    void clearScripts();
    int pendingScripts() const;
    // Answers every WebSocket upgrade with this HTTP status instead (0 turns refusing off).
    void refuseUpgrades(bool refuse, int status = 503);
    // Holds each accepted WebSocket handshake this long before completing it.
    void delayUpgrades(int ms);
    // Delayed answers and handshakes not given yet: 0 once every late one went out.
    int delayedAnswers() const { return m_delayed; }
    // Closes every WebSocket with a normal close; answers how many.
    int closeSockets();
    // Drops every connection at once, HTTP (including hanging requests) and WebSocket.
    void dropConnections();
    // Sends a text frame as given, broken frames included, to the sockets the filter accepts.
    int sendRaw(const QString &text, const std::function<bool(const SocketInfo &)> &filter = {});
    // Floods the sockets the filter accepts with frame(0), frame(1), ... as fast as each client
    // reads (RealtimeHub::flood); count RealtimeHub::kEndless floods until stopFloods().
    int flood(std::function<QString(qint64)> frame, qint64 count,
              const std::function<bool(const SocketInfo &)> &filter = {});
    void stopFloods();
    qint64 floodSent() const;
    QList<SocketInfo> sockets() const;
    // Frames the clients sent ("subscribe", "typing", ...), in arrival order.
    QList<ReceivedFrame> receivedFrames() const;
    void clearReceivedFrames();

    // ---- the record of requests ----
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &method, const QString &pathPattern) const;
    std::optional<RecordedRequest> lastRequest(const QString &method, const QString &pathPattern) const;
    int requestCount(const QString &method, const QString &pathPattern) const;
    void clearRequests();

signals:
    void requestReceived(const ruvo::testing::RecordedRequest &request);
    // For logs: the method, the path without query, and the status (0 when dropped or held).
    // Requests refused before a full head was read come with what was read of them, maybe nothing.
    void requestAnswered(const QString &method, const QString &path, int status);
    void socketOpened(int socketId);
    void socketClosed(int socketId);
    void frameReceived(int socketId, const QString &text);

private:
    void onConnection();
    void onRequest(HttpConnection *connection, const HttpRequest &request);
    void onUpgrade(HttpConnection *connection, const HttpRequest &head);
    void onRefused(HttpConnection *connection, const HttpRequest &partial, int status);
    void finish(HttpConnection *connection, const HttpRequest &request, const Reply &reply);
    RecordedRequest record(const HttpRequest &request, bool upgrade);
    void forget(HttpConnection *connection);

    std::unique_ptr<Workspace> m_workspace;
    QTcpServer *m_tcp = nullptr;
    RealtimeHub *m_hub = nullptr;
    QList<HttpConnection *> m_connections;
    ScriptBook m_scripts;
    QList<RecordedRequest> m_requests;
    qint64 m_sequence = 0;
    int m_refuseStatus = 0;
    int m_upgradeDelayMs = 0;
    int m_delayed = 0;
};

} // namespace ruvo::testing
