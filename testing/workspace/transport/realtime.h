#pragma once
// The realtime side: WebSocket connections handed over by the HTTP layer after their upgrade
// request was authenticated, their channel subscriptions, and the fan-out of workspace frames.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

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
    // Sends the frames frame(0), frame(1), ... up to count (kEndless: until stopFloods) to each
    // socket the filter accepts, as fast as its client reads them: the next go out only once less
    // than a few dozen KB wait to be written, so a client that stops reading holds the flood back
    // with the network, not in this process. Answers how many sockets flood.
    static constexpr qint64 kEndless = -1;
    int flood(std::function<QString(qint64)> frame, qint64 count,
              const std::function<bool(const SocketInfo &)> &filter = {});
    void stopFloods();
    // Frames of floods written so far, over every socket.
    qint64 floodSent() const { return m_floodSent; }

signals:
    void socketOpened(int socketId);
    void socketClosed(int socketId);
    void frameReceived(int socketId, const QString &text);

private:
    struct Flood {
        std::function<QString(qint64)> frame;
        qint64 next = 0;
        qint64 count = 0;
    };
    struct Conn {
        int id = 0;
        QPointer<QWebSocket> socket;
        QString userId;
        QString sessionId;
        QStringList channels;
        std::shared_ptr<Flood> flood;
    };
    struct Pending {
        QString userId;
        QString sessionId;
    };

    void onNewConnection();
    void onText(int id, const QString &text);
    void onClosed(int id);
    void send(Conn &c, const QByteArray &frame);
    void topUp(int id);
    ConversationsDomain &conversations() const;
    SocketInfo info(const Conn &c) const;
    int connectionsOf(const QString &userId) const;

    Workspace &m_workspace;
    QWebSocketServer *m_server = nullptr;
    QHash<QString, Pending> m_pending; // keyed by the peer's address and port
    QHash<int, Conn> m_conns;
    QList<ReceivedFrame> m_received;
    int m_nextId = 1;
    qint64 m_floodSent = 0;
};

} // namespace ruvo::testing
