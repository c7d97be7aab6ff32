#pragma once
// The realtime side: WebSocket connections handed over by the HTTP layer after their upgrade
// request was authenticated, their channel subscriptions, and the fan-out of workspace frames.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace ruvo::testing {

class ConversationsDomain;
class Workspace;

struct SocketInfo {
    int id = 0;
    QString userId;
    QString sessionId;
    QStringList channels; // subscribed conversations; empty for an account socket
    bool isAccountSocket() const { return channels.isEmpty(); }
};

struct ReceivedFrame {
    int socketId = 0;
    QString userId;
    QString text;
};

class RealtimeHub : public QObject {
    Q_OBJECT
public:
    explicit RealtimeHub(Workspace &workspace, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // Completes the WebSocket handshake on a socket whose upgrade request is still unread.
    void adopt(QTcpSocket *socket, const QString &userId, const QString &sessionId);

    QList<SocketInfo> sockets() const;
    QList<ReceivedFrame> received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Sends a text frame as it is (broken frames included) to the sockets the filter accepts.
    int sendRaw(const QString &text, const std::function<bool(const SocketInfo &)> &filter = {});
    // Closes the sockets the filter accepts (all without one) with a normal close.
    int close(const std::function<bool(const SocketInfo &)> &filter = {});
    // Drops the TCP connections of the sockets without a closing handshake.
    int abort(const std::function<bool(const SocketInfo &)> &filter = {});

signals:
    void socketOpened(int socketId);
    void socketClosed(int socketId);
    void frameReceived(int socketId, const QString &text);

private:
    struct Conn {
        int id = 0;
        QPointer<QWebSocket> socket;
        QString userId;
        QString sessionId;
        QStringList channels;
    };
    struct Pending {
        QString userId;
        QString sessionId;
    };

    void onNewConnection();
    void onText(int id, const QString &text);
    void onClosed(int id);
    void send(Conn &c, const QByteArray &frame);
    ConversationsDomain &conversations() const;
    SocketInfo info(const Conn &c) const;
    int connectionsOf(const QString &userId) const;

    Workspace &m_workspace;
    QWebSocketServer *m_server = nullptr;
    QHash<QString, Pending> m_pending; // keyed by the peer's address and port
    QHash<int, Conn> m_conns;
    QList<ReceivedFrame> m_received;
    int m_nextId = 1;
};

} // namespace ruvo::testing
