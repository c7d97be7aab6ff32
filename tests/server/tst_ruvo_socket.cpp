/*
 * Runs RuvoSocket and its transport RuvoWS against real loopback connections and checks the
 * statuses, messages, frames, retries and close codes that result. FrameServer, built on
 * QWebSocketServer, plays a proper server for traffic and reconnects, while HandPeer works on raw
 * bytes, for malformed frames, odd handshakes and a peer that stops reading. A typical test builds
 * a peer, a FakeTime and a recorder, connects through runSync or drive, acts on the peer and waits
 * with waitUntil for what crosses the network. The client's timeouts and retry delays move with
 * time.advance, so a test steps to the exact millisecond before and after a limit.
 */
#include "base/async.h"
#include "server/loopback_connections.h"
#include "server/ruvo_ws_io.h"
#include "support/run_sync.h"
#include "support/silent_server.h"
#include "support/test_tls.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

// A WebSocket peer on loopback (ws, or wss with the test authority's certificate) whose behaviour
// each test sets: refuse connections, drop every connection at once, or stop accepting for a while.
class FrameServer : public QObject {
public:
    explicit FrameServer(bool secure = false)
        : m_server(QStringLiteral("frames"), secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
          m_secure(secure)
    {
        // Set before listening, so the first connection already meets the certificate.
        if (secure)
            m_server.setSslConfiguration(loopbackServerTls());
        // Port 0 lets the system choose a free port. If listening fails, QVERIFY records the
        // failure and leaves the constructor before newConnection is connected.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        // Kept apart from the server, because refuse() closes the listener and must come back on
        // the same port for the client's URL to stay valid.
        m_port = m_server.serverPort();
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // Drains the whole queue instead of taking one connection, so none is left waiting for
            // a later signal.
            while (QWebSocket *ws = m_server.nextPendingConnection()) {
                // The destructor finds the sockets through this parent, including those that have
                // left m_clients and wait for deleteLater.
                ws->setParent(this);
                ++opened;
                requests << ws->requestUrl();
                QObject::connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString &t) { frames << t; });
                QObject::connect(ws, &QWebSocket::pong, this,
                                 [this](quint64, const QByteArray &payload) { pongs << payload; });
                // Applied as a connection is accepted, so a test has to set frameSize before its
                // client connects.
                if (frameSize > 0)
                    ws->setOutgoingFrameSize(frameSize);
                // Keeps closed and m_clients in step. The socket is still emitting here, hence
                // deleteLater instead of a direct delete.
                QObject::connect(ws, &QWebSocket::disconnected, this, [this, ws] {
                    ++closed;
                    m_clients.removeAll(ws);
                    ws->deleteLater();
                });
                // Listed before the close below, so the disconnected handler has an entry to
                // remove however soon it runs.
                m_clients << ws;
                if (dropOnConnect)
                    ws->close();
            }
        });
    }

    ~FrameServer() override
    {
        // The server's own sockets report their end while it is destroyed: stop listening first.
        const auto sockets = findChildren<QWebSocket *>();
        // The child sockets are deleted by the QObject base, after members such as frames and
        // m_clients are already gone. A handler that ran then would write into destroyed members.
        for (QWebSocket *ws : sockets)
            ws->disconnect(this);
        m_server.disconnect(this);
    }

    // Gives the http form whatever m_secure says; tests of a secure server use url() instead.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString base() const { return RuvoSocket::socketBase(origin()); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/api/ws").arg(m_secure ? "wss" : "ws").arg(m_port));
    }
    // With m_clients empty the text goes nowhere, which is why tests wait for live() == 1 before
    // they send. A client may count as connected a little before the server has taken the
    // connection from its queue.
    void send(const QString &text)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendTextMessage(text);
    }
    void sendBinary(const QByteArray &bytes)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->sendBinaryMessage(bytes);
    }
    void ping(const QByteArray &payload)
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->ping(payload);
    }
    // Starts a closing handshake on each connection, in contrast to cutAll. The counter closed and
    // the list change when the disconnected signals arrive, so tests wait for them.
    void dropAll()
    {
        for (QWebSocket *c : std::as_const(m_clients))
            c->close();
    }
    // Ends every connection without a closing handshake, as a peer that went away does.
    void cutAll()
    {
        // A copy, since abort() can report disconnected at once, and that handler removes the
        // socket from m_clients while the loop is running.
        const QList<QWebSocket *> clients = m_clients;
        for (QWebSocket *c : clients)
            c->abort();
    }
    // Connections taken from the queue whose end has not been reported, so the value equals opened
    // minus closed.
    int live() const { return int(m_clients.size()); }
    // Stops the server from accepting, not the system: a client's TCP connection still succeeds
    // and waits in the listen queue, so the client sees an open connection whose handshake gets no
    // answer.
    void pause() { m_server.pauseAccepting(); }
    void resume() { m_server.resumeAccepting(); }
    // While paused: a client's handshake request waits in a connection not accepted yet.
    bool requestWaiting() const { return bytesWaitUnaccepted(m_port); }
    // Refused connections, not refused upgrades: a 401 or 403 there would stop the retries.
    void refuse(bool on)
    {
        // Closing the listener leaves established connections alone. Tests that want a lasting
        // loss therefore call dropAll as well.
        if (on)
            m_server.close();
        else
            QVERIFY(m_server.listen(QHostAddress::LocalHost, m_port));
    }

    // Read as each connection arrives, so setting it affects later connections; live ones need
    // dropAll.
    bool dropOnConnect = false;
    quint64 frameSize = 0; // what a message is cut into; 0: whole
    int opened = 0;
    int closed = 0;
    // The URL of each accepted handshake in order, one entry for every count of opened.
    QList<QUrl> requests;
    // Text messages from all connections in one list, so what a client sends after a reconnect is
    // appended to what it sent before.
    QStringList frames;
    QByteArrayList pongs;

private:
    QWebSocketServer m_server;
    bool m_secure;
    QList<QWebSocket *> m_clients;
    quint16 m_port = 0;
};

// A server frame as it stands on the wire, well formed or not.
QByteArray serverFrame(quint8 opcode, const QByteArray &payload, bool fin = true, quint8 firstByteExtra = 0,
                       bool masked = false, std::optional<quint64> claimedLength = std::nullopt)
{
    // The arguments allow frames a proper server would not send: firstByteExtra sets reserved
    // bits, and claimedLength writes a length that differs from the payload, so a test can
    // announce a huge body and send just the header.
    QByteArray f;
    // The final flag, the extra bits and the opcode share one byte: a whole text frame starts with
    // 0x81, its first fragment with 0x01, and a whole one with the extra bit 0x40 with 0xC1.
    f.append(char((fin ? 0x80 : 0) | firstByteExtra | opcode));
    const quint64 n = claimedLength.value_or(quint64(payload.size()));
    const char mask = masked ? char(0x80) : char(0);
    // The length takes the shortest of three forms, high byte first. 125 fits into the second byte
    // itself; 126 is written as the marker 126 and then 0x00 0x7E; 65536 needs the marker 127 and
    // eight bytes.
    if (n < 126) {
        f.append(char(mask | char(n)));
    } else if (n <= 0xFFFF) {
        f.append(char(mask | 126));
        f.append(char(n >> 8));
        f.append(char(n & 0xFF));
    } else {
        f.append(char(mask | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            f.append(char((n >> shift) & 0xFF));
    }
    if (masked)
        f.append(QByteArray(4, '\0')); // a zero mask: the payload reads as it is
    return f + payload;
}

QByteArray closePayload(quint16 code, const QByteArray &reason = {})
{
    // The code goes high byte first: 1001 becomes 0x03 0xE9. With no reason the payload is just
    // these two bytes.
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xFF));
    return payload + reason;
}

QByteArray acceptProof(const QByteArray &key)
{
    // The handshake proof: the key is hashed as the text the client sent, not decoded first,
    // together with the protocol's fixed string. HandPeer puts it into right answers, and
    // refusedUpgrades into heads that are wrong in some other respect.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// A TCP server whose connections speak TLS with the loopback certificate when secure.
class MaybeTlsServer : public QTcpServer {
public:
    bool secure = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!secure)
            return QTcpServer::incomingConnection(descriptor);
        // The base class would wrap the descriptor in a plain QTcpSocket; TLS needs a QSslSocket
        // that takes over the same descriptor.
        auto *s = new QSslSocket(this);
        s->setSslConfiguration(loopbackServerTls());
        if (!s->setSocketDescriptor(descriptor))
            return delete s;
        // The socket is queued while its TLS handshake is still to run. Its readyRead later brings
        // decrypted bytes, so HandPeer::read works the same way with and without TLS.
        addPendingConnection(s);
        s->startServerEncryption();
    }
};

// A WebSocket peer written by hand on a TCP (or TLS) server: answers the upgrade with the head a
// test gives (the right one by default), writes the bytes a test gives, and reads back the frames
// the client sends, or stops reading anything while paused.
class HandPeer : public QObject {
public:
    // One frame from the client with its payload already unmasked. The final flag is not kept and
    // fragments are not joined, so each entry is a single frame on the wire.
    struct Frame {
        int opcode = 0;
        QByteArray payload;
        bool masked = false;
    };

    explicit HandPeer(bool secure = false)
    {
        m_server.secure = secure;
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                // Holds the newest connection alone; a HandPeer serves one client per test.
                m_socket = s;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this] { read(); });
                // The socket is not deleted here, so bytes it received before the end can still be
                // looked at.
                QObject::connect(s, &QTcpSocket::disconnected, this, [this] { clientGone = true; });
            }
        });
    }

    QUrl url() const
    {
        return QUrl(
            QStringLiteral("%1://127.0.0.1:%2/api/ws").arg(m_server.secure ? "wss" : "ws").arg(m_server.serverPort()));
    }
    // Paused, nothing more is taken from the network: what the client sends waits with it.
    void pauseReading(bool paused)
    {
        m_paused = paused;
        // In Qt a read buffer size of 0 means no limit. With 1 the socket takes next to nothing,
        // so the system's buffers fill up and the client's writes begin to queue on its own side.
        m_socket->setReadBufferSize(paused ? 1 : 0);
        // Bytes that arrived during the pause were already signalled and may not bring another
        // readyRead, so they are read by hand here.
        if (!paused && m_socket->isOpen())
            read();
    }
    // The client's process still holds its end of the connection, as the system sees it.
    bool clientHolds() const
    {
        // Looks for the client's end, whose local port is the port seen by this peer and whose
        // remote port is the server's. A row with inode 0 counts as let go, just like no row at
        // all. Useful once the request head was read, since m_clientPort is 0 until then.
        for (const LoopbackConnection &c : loopbackConnections())
            if (c.localPort == m_clientPort && c.remotePort == m_server.serverPort())
                return c.inode != 0;
        return false;
    }
    QByteArray lastPong() const
    {
        // Searches from the end because the client may answer fewer pings than it got; the latest
        // answer is what tells which ping it reached. Without any pong the result is empty.
        for (qsizetype i = frames.size() - 1; i >= 0; --i)
            if (frames[i].opcode == 0xA)
                return frames[i].payload;
        return {};
    }
    static QByteArray rightAnswer(const QByteArray &key)
    {
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: "
               + acceptProof(key) + "\r\n\r\n";
    }
    // Sends bytes after the upgrade; one at a time gives each its own turn of the event loop.
    void send(const QByteArray &bytes, bool oneAtATime)
    {
        // A whole write would overtake bytes that are still trickling, which is why
        // framesFromThePeer waits for sent() before it sends its last message.
        if (!oneAtATime) {
            m_socket->write(bytes);
            return;
        }
        m_trickle += bytes;
        // While the timer runs, further bytes just join the queue it is working through.
        if (!m_trickling.isActive()) {
            QObject::connect(&m_trickling, &QTimer::timeout, this, [this] {
                // Ends the trickle when the queue is empty or the socket object is gone, which the
                // QPointer shows as null.
                if (m_trickle.isEmpty() || !m_socket)
                    return m_trickling.stop();
                m_socket->write(m_trickle.first(1));
                // Pushes the byte out in this turn; otherwise several could gather in the socket's
                // buffer and reach the client together.
                m_socket->flush();
                m_trickle.remove(0, 1);
            });
            m_trickling.start(0);
        }
    }
    // Speaks for trickled bytes alone. Whole writes do not pass through m_trickle; written() tells
    // about those.
    bool sent() const { return m_trickle.isEmpty(); }
    // Everything sent has gone to the network.
    bool written() const
    {
        // A TLS socket has two queues, plain bytes not yet encrypted and encrypted bytes not yet
        // sent, and both must be empty. The cast gives null for a plain socket, which has just the
        // first.
        const auto *tls = qobject_cast<const QSslSocket *>(m_socket.data());
        return m_socket && m_socket->bytesToWrite() == 0 && (!tls || tls->encryptedBytesToWrite() == 0);
    }
    // The close frame the client sent: -1 none, 0 without a code, else its code.
    int closeCode() const
    {
        // The first close frame counts. The bytes go through uchar because 0xE9 as a signed char
        // would be negative and spoil the result: 0x03 0xE9 has to give 1001.
        for (const Frame &f : frames)
            if (f.opcode == 0x8)
                return f.payload.size() >= 2 ? (uchar(f.payload[0]) << 8 | uchar(f.payload[1])) : 0;
        return -1;
    }

    // Gets the client's key and returns the complete response head with its blank line. It runs
    // when the request arrives, so a test replaces it before connecting.
    std::function<QByteArray(const QByteArray &key)> answer = rightAnswer;
    QList<Frame> frames;
    // Set once the request head was read and is being answered, even when that answer is a
    // refusal.
    bool upgraded = false;
    bool clientGone = false;

private:
    // Collects the client's bytes in m_in, answers the request head once, then cuts complete
    // frames off the front. Whatever is incomplete stays in m_in for the next call, so the
    // boundaries between network reads do not matter.
    void read()
    {
        if (m_paused)
            return;
        m_in += m_socket->readAll();
        if (!upgraded) {
            // The head may come in pieces; nothing is answered until its blank line is there.
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The header name is matched in exactly this letter case. Without a match the key is
            // empty, and the proof made from it would not fit the client's key.
            static const QRegularExpression keyLine(QStringLiteral("Sec-WebSocket-Key: *([^\r]+)"));
            const QByteArray key = keyLine.match(QString::fromLatin1(m_in.left(end))).captured(1).toLatin1();
            // The 4 is the blank line itself. Bytes after it already belong to frames and go
            // through the loop below in the same call.
            m_in.remove(0, end + 4);
            upgraded = true;
            // Noted while connected, because the socket forgets its peer's port when the
            // connection ends and clientHolds() is asked after that.
            m_clientPort = m_socket->peerPort();
            m_socket->write(answer(key));
        }
        // The client's frames: always masked, so never longer than they say.
        qsizetype from = 0;
        // Each pass handles one frame and moves from past it. A masked frame with the text "end"
        // has two header bytes, four key bytes and three of payload: n is 3, at ends up as 6, and
        // from advances by 9.
        while (m_in.size() - from >= 2) {
            const auto *b = reinterpret_cast<const uchar *>(m_in.constData() + from);
            const qsizetype left = m_in.size() - from;
            quint64 n = b[1] & 0x7F;
            int at = 2;
            if (n == 126) {
                // The extended length has not fully arrived. Leaving the loop consumes nothing of
                // this frame, so its header is parsed again when more bytes come.
                if (left < 4)
                    break;
                n = quint64(b[2]) << 8 | b[3];
                at = 4;
            } else if (n == 127) {
                if (left < 10)
                    break;
                n = 0;
                for (int i = 0; i < 8; ++i)
                    n = n << 8 | b[2 + i];
                at = 10;
            }
            const bool masked = b[1] & 0x80;
            const int keyAt = at;
            at += masked ? 4 : 0;
            // The header is whole but the body is not; the frame stays in m_in untouched until the
            // rest is there.
            if (quint64(left) < at + n)
                break;
            QByteArray payload = m_in.mid(from + at, qsizetype(n));
            // The four key bytes repeat over the payload, and i & 3 picks the one for byte i: byte
            // 5 uses key byte 1.
            if (masked)
                for (qsizetype i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ b[keyAt + (i & 3)]);
            frames << Frame{b[0] & 0x0F, payload, masked};
            from += at + qsizetype(n);
        }
        // Removes all the finished frames at once, so the buffer is shifted once per read and not
        // once per frame.
        m_in.remove(0, from);
    }

    MaybeTlsServer m_server;
    QPointer<QTcpSocket> m_socket;
    quint16 m_clientPort = 0;
    bool m_paused = false;
    QByteArray m_in;
    QByteArray m_trickle;
    QTimer m_trickling;
};

// What one RuvoWS handed on, and how it ended.
struct Taken {
    QStringList texts;
    int done = 0;
    int errors = 0;

    // The callbacks hold this object's address, so it must not be moved after this call. The
    // close-code tests expect an end caused by a protocol fault to arrive through done as well,
    // and errors to stay 0.
    void listen(RuvoWS &ws)
    {
        ws.listen([this](const QString &t) { texts << t; }, [this] { ++done; }, [this] { ++errors; });
    }
};

// What one socket reported, in order.
struct Record {
    QStringList statuses;
    QList<Message> messages;
    QStringList events;
    QList<QString> profiles;
    int closedSignals = 0;

    void attach(RuvoSocket &s)
    {
        // The socket is also the context object, so these connections end with it, and signals it
        // sends while being destroyed can still reach the Record.
        QObject::connect(&s, &RuvoSocket::statusChanged, &s, [this](const QString &st) { statuses << st; });
        QObject::connect(&s, &RuvoSocket::messageReceived, &s, [this](const Message &m) { messages << m; });
        // Events are kept as JSON text, so comparing with an expected string checks the order of
        // the keys as well as their values.
        QObject::connect(&s, &RuvoSocket::eventReceived, &s,
                         [this](const json::Object &e) { events << json::toQString(e); });
        QObject::connect(&s, &RuvoSocket::closed, &s, [this] { ++closedSignals; });
    }
};

// Three states: done false while connect() is waiting, done with a null error for a quiet end, and
// done with an error for a failure.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// Runs connect() without blocking the test, unlike runSync. A QCoro task starts at once and runs
// to its first suspension, so "connecting" is already reported when this returns. The tests drop
// the returned task; the coroutine goes on without it and writes to out when it ends, so out has
// to live until then.
QCoro::Task<> drive(RuvoSocket *socket, Outcome *out)
{
    try {
        auto connectTask = socket->connect();
        co_await std::move(connectTask);
    } catch (...) {
        // Nobody awaits this coroutine, so an exception is stored for the test to look at instead
        // of being thrown out of it.
        out->error = std::current_exception();
    }
    out->done = true;
}

// Token "tok" and account "u1" are fixed here; the subscribe test expects them back in the query
// as token=tok&account=u1.
std::unique_ptr<RuvoSocket> makeSocket(const FrameServer &server, FakeTime &time, const QString &channel,
                                       std::function<void(const json::Object &)> onProfile = {})
{
    return std::make_unique<RuvoSocket>(server.base(), QStringLiteral("tok"), channel, QStringLiteral("u1"),
                                        std::move(onProfile), time);
}

// The time lies one microsecond past a full second, so frames() can check that us % 1000000 is 1
// and thereby that nothing was rounded to milliseconds.
const QString kMessage = QStringLiteral(
    R"({"type":"message","message":{"id":"m1","channel_id":"c1","body":"hi","created_at":"2025-03-04T09:00:00.000001Z"}})");
// Sent after the frame under test. Messages keep their order, so once this one arrives as an event
// the earlier frame has been dealt with, even if it produced nothing that could be waited for.
const QString kSentinel = QStringLiteral(R"({"type":"read","n":1})");

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows its namesake runs
// with, one run per row. A failed check returns from the slot at once, so cleaning up is left to
// the destructors of the locals.
class TestRuvoSocket : public QObject {
    Q_OBJECT
private slots:
    void socketBase_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("base");
        QTest::newRow("http with port") << "http://example.test:8080"
                                        << "ws://example.test:8080";
        QTest::newRow("https") << "https://chat.example.test"
                               << "wss://chat.example.test";
    }
    void socketBase()
    {
        QFETCH(QString, origin);
        QFETCH(QString, base);
        QCOMPARE(RuvoSocket::socketBase(origin), base);
    }

    void url_data()
    {
        // Optional, so that an absent parameter is distinct from an empty one: absent means that
        // its name does not appear in the URL either.
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("account");
        QTest::addColumn<QString>("url");
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "wss://h.test/api/ws";
        QTest::newRow("token only") << std::optional<QString>("t1") << std::optional<QString>()
                                    << "wss://h.test/api/ws?token=t1";
        QTest::newRow("account only") << std::optional<QString>() << std::optional<QString>("u1")
                                      << "wss://h.test/api/ws?account=u1";
        // A space becomes +, so a real plus has to be %2B. The & in the account becomes %26, as it
        // would otherwise end the value and begin a new parameter. The é is two UTF-8 bytes,
        // %C3%A9.
        QTest::newRow("both, encoded") << std::optional<QString>("a b+c/=") << std::optional<QString>("é&1")
                                       << "wss://h.test/api/ws?token=a+b%2Bc%2F%3D&account=%C3%A9%261";
    }
    void url()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, account);
        QFETCH(QString, url);
        RuvoSocket s(QStringLiteral("wss://h.test"), token, QString(), account, {}, Timers::system());
        QCOMPARE(s.connectUrl().toString(QUrl::FullyEncoded), url);
    }

    // A channel socket subscribes on every connection, before it reports "online"; the account
    // socket never does.
    void subscribeOnEveryConnection()
    {
        FrameServer server;
        FakeTime time;
        Record rec; // outlives the socket, which reports its close
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QVERIFY(s->isOnline());
        QCOMPARE(server.requests.value(0).path(), QStringLiteral("/api/ws"));
        QCOMPARE(server.requests.value(0).query(QUrl::FullyEncoded), QStringLiteral("token=tok&account=u1"));
        const QString subscribe = QStringLiteral(R"({"type":"subscribe","channel_id":"c1","ack":true})");
        // "online" is known on the client's side before the frame has crossed to the server, so
        // its arrival is waited for.
        QVERIFY(waitUntil([&] { return server.frames.size() == 1; }));
        QCOMPARE(server.frames, QStringList({subscribe}));

        server.dropAll();
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
        QVERIFY(s->isRetryScheduled());
        // The first retry is due after 2 s. It adds "connecting" and "online", which takes the
        // list from three entries to five.
        time.advance(2s);
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 5; }));
        QCOMPARE(rec.statuses.mid(3), QStringList({"connecting", "online"}));
        QVERIFY(waitUntil([&] { return server.frames.size() == 2; }));
        QCOMPARE(server.frames, QStringList({subscribe, subscribe}));

        s->sendTyping();
        QVERIFY(waitUntil([&] { return server.frames.size() == 3; }));
        QCOMPARE(server.frames.last(), QStringLiteral(R"({"type":"typing","channel_id":"c1"})"));
    }

    void accountSocketSendsNothing()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        // The empty channel id makes this an account socket. With neither token nor account the
        // URL has no query, which is compared below.
        RuvoSocket s(server.base(), std::nullopt, QString(), std::nullopt, {}, time);
        rec.attach(s);
        runSync(s.connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        // The round trip of this event gives an unwanted subscribe frame time to show up before
        // the list of frames is checked to be empty.
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.size() == 1; }));
        QCOMPARE(server.requests.value(0).toString(QUrl::FullyEncoded), server.base() + QStringLiteral("/api/ws"));
        QVERIFY(server.frames.isEmpty());
        s.sendTyping(); // the typing frame of the account socket carries an empty channel id
        QVERIFY(waitUntil([&] { return server.frames.size() == 1; }));
    }

    // Which frames become messages, events or nothing, and which break the connection.
    void frames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("outcome"); // "lost", "none", "message", or the event's JSON
        QTest::addColumn<int>("profileCalls");
        // JSON that is malformed or is not an object costs the connection, while the objects with
        // an unknown, absent or non-text type further down are skipped and leave it standing.
        QTest::newRow("not JSON") << "hello"
                                  << "lost" << 0;
        QTest::newRow("array") << "[1]"
                               << "lost" << 0;
        QTest::newRow("string") << R"("message")"
                                << "lost" << 0;
        QTest::newRow("unknown type") << R"({"type":"mystery","x":1})"
                                      << "none" << 0;
        QTest::newRow("no type") << R"({"message":{}})"
                                 << "none" << 0;
        QTest::newRow("type not text") << R"({"type":1})"
                                       << "none" << 0;
        QTest::newRow("message without message") << R"({"type":"message"})"
                                                 << "none" << 0;
        // A null message counts as absent and is ignored. Text in its place, or an object that
        // cannot be turned into a Message, breaks the connection, as the next two rows show.
        QTest::newRow("message null") << R"({"type":"message","message":null})"
                                      << "none" << 0;
        QTest::newRow("message text") << R"({"type":"message","message":"hi"})"
                                      << "lost" << 0;
        QTest::newRow("message that fails") << R"({"type":"message","message":{"id":"m1"}})"
                                            << "lost" << 0;
        QTest::newRow("message") << kMessage << "message" << 0;
        QTest::newRow("typing whole") << R"({"type":"typing","channel_id":"c1","user_id":"u2"})"
                                      << R"({"type":"typing","channel_id":"c1","user_id":"u2"})" << 0;
        QTest::newRow("meeting reminder whole") << R"({"type":"meeting_reminder","meeting":{"id":"x"}})"
                                                << R"({"type":"meeting_reminder","meeting":{"id":"x"}})" << 0;
        // A channel id that is not text is left out, and so are body and sender: of four keys only
        // type remains.
        QTest::newRow("notification, numeric channel")
            << R"({"type":"message_notification","channel_id":5,"body":"b","sender":"ann"})"
            << R"({"type":"message_notification"})" << 0;
        // The event has a fixed key order whatever the order in the frame, loses the outer body
        // and keeps the notification object whole.
        QTest::newRow("notification kept for alerts")
            << R"({"notification":{"title":"t","body":"b"},"body":"x","channel_id":"c1","type":"message_notification"})"
            << R"({"type":"message_notification","channel_id":"c1","notification":{"title":"t","body":"b"}})" << 0;
        QTest::newRow("notification not an object dropped")
            << R"({"type":"message_notification","channel_id":"c1","notification":"t"})"
            << R"({"type":"message_notification","channel_id":"c1"})" << 0;
        // A user that is not an object is still passed on as an event, but the profile callback is
        // not called for it.
        QTest::newRow("profile user text") << R"({"type":"profile_updated","user":"ann"})"
                                           << R"({"type":"profile_updated","user":"ann"})" << 0;
        QTest::newRow("profile user object") << R"({"type":"profile_updated","user":{"id":"u2","username":"b"}})"
                                             << R"({"type":"profile_updated","user":{"id":"u2","username":"b"}})" << 1;
        // The callback runs once and throws. That counts as a loss of the connection, and no event
        // is reported.
        QTest::newRow("profile callback fails") << R"({"type":"profile_updated","user":{"id":"u2"}})"
                                                << "lost" << 1;
    }
    void frames()
    {
        QFETCH(QString, frame);
        QFETCH(QString, outcome);
        QFETCH(int, profileCalls);
        FrameServer server;
        FakeTime time;
        int calls = 0;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"), [&](const json::Object &user) {
            ++calls;
            User::fromJson(user); // throws for a user without username, as the client's callback does
        });
        rec.attach(*s);
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.send(frame);
        if (outcome == QLatin1String("lost")) {
            QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
            QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
            QVERIFY(s->isRetryScheduled());
            QVERIFY(waitUntil([&] { return server.closed == 1; }));
            // A frame that breaks the connection must not be handed on first, not even in part.
            QVERIFY(rec.events.isEmpty() && rec.messages.isEmpty());
            QCOMPARE(calls, profileCalls);
            // The reconnect follows after the first step.
            time.advance(1999ms);
            QCOMPARE(rec.statuses.size(), 3);
            time.advance(1ms);
            QVERIFY(waitUntil([&] { return rec.statuses.size() == 5; }));
            QCOMPARE(rec.statuses.last(), QStringLiteral("online"));
            return;
        }
        // Follows the frame under test on the same connection, so it also shows that the
        // connection survived that frame.
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.contains(kSentinel); }));
        // Still two statuses: a short loss and reconnect would have added "offline" at least.
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QVERIFY(s->isOnline());
        QCOMPARE(calls, profileCalls);
        if (outcome == QLatin1String("message")) {
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages[0].id(), QStringLiteral("m1"));
            QCOMPARE(rec.messages[0].createdAt().us % 1000000, 1);
            QCOMPARE(rec.events, QStringList({kSentinel}));
        } else if (outcome == QLatin1String("none")) {
            QVERIFY(rec.messages.isEmpty());
            QCOMPARE(rec.events, QStringList({kSentinel}));
        } else {
            QVERIFY(rec.messages.isEmpty());
            QCOMPARE(rec.events, QStringList({outcome, kSentinel}));
        }
    }

    void binaryFramesIgnored()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        // The bytes would be a valid message as text, so the binary frame type alone is the reason
        // why nothing comes of them.
        server.sendBinary(kMessage.toUtf8());
        server.send(kSentinel);
        QVERIFY(waitUntil([&] { return rec.events.size() == 1; }));
        QVERIFY(rec.messages.isEmpty());
        QVERIFY(s->isOnline());
    }

    // After a loss, refused reconnections wait 2, 4, 8, 16, 30, 30 s; a success resets the step.
    void backOff()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        // Before dropAll, so that the first retry already finds no listener.
        server.refuse(true);
        server.dropAll();
        QVERIFY(waitUntil([&] { return rec.statuses.size() == 3; }));
        // Each pass adds "connecting" and "offline", so the count goes 3, 5, 7 and on. For step 2
        // the clock moves 1999 ms with no change, then 1 ms more starts the attempt.
        for (int step : {2, 4, 8, 16, 30, 30, 30}) {
            const qsizetype before = rec.statuses.size();
            time.advance(std::chrono::milliseconds(step * 1000 - 1));
            QCOMPARE(rec.statuses.size(), before);
            time.advance(1ms);
            // Checked without waiting: the attempt reports "connecting" while the clock is being
            // advanced. Only its refusal has to come from the network.
            QCOMPARE(rec.statuses.value(before), QStringLiteral("connecting"));
            QVERIFY2(waitUntil([&] { return rec.statuses.size() == before + 2; }), qPrintable(QString::number(step)));
            QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
            QVERIFY(s->isRetryScheduled());
        }
        server.refuse(false);
        // A full 30 s, because the failures above have driven the delay to its ceiling.
        time.advance(30s);
        QVERIFY(waitUntil([&] { return s->isOnline(); }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("online"));

        // A server that accepts and then drops every connection is retried every 2 s.
        server.dropOnConnect = true;
        server.dropAll();
        for (int round = 0; round < 3; ++round) {
            // Each connection opens before it is dropped, which resets the delay. The wait is
            // therefore 2 s in all three rounds and not 2, 4 and 8.
            QVERIFY(waitUntil([&] { return !s->isOnline() && s->isRetryScheduled(); }));
            const int opened = server.opened;
            time.advance(1999ms);
            QCOMPARE(server.opened, opened);
            time.advance(1ms);
            QVERIFY(waitUntil([&] { return server.opened == opened + 1; }));
            QVERIFY(waitUntil([&] { return rec.statuses.last() == QLatin1String("offline"); }));
        }
    }

    // A peer gone without a goodbye: the socket goes offline and tries again, without writing a
    // closing frame into the dead connection.
    void aConnectionCutByThePeerEndsQuietly()
    {
        // Turns any Qt warning that mentions QSocketNotifier into a failure; otherwise it would
        // just be printed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier")));
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        server.cutAll();
        QVERIFY(waitUntil([&] { return !s->isOnline() && s->isRetryScheduled(); }));
        QCOMPARE(rec.statuses.last(), QStringLiteral("offline"));
        time.advance(2s);
        QVERIFY(waitUntil([&] { return s->isOnline(); }));
    }

    // A connection accepted after 21 s: the attempt fails at 20 s and the late transport is
    // closed as soon as it opens.
    void lateAcceptIsClosed()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        server.pause();
        Outcome out;
        drive(s.get(), &out);
        QCOMPARE(rec.statuses, QStringList({"connecting"}));
        // The clock moves after the request has reached the server's queue, so it is the
        // unanswered handshake that times out and not a connection still being made.
        QVERIFY(waitUntil([&] { return server.requestWaiting(); }));
        time.advance(19999ms);
        QVERIFY(!out.done);
        time.advance(1ms);
        // No waiting: the attempt has to end inside the advance that reaches 20 s.
        QVERIFY(out.done);
        QVERIFY(out.error);
        try {
            std::rethrow_exception(out.error);
        } catch (const SocketError &e) {
            QCOMPARE(e.kind(), SocketError::Kind::timedOut);
            // The URL carries the token in its query, and an error text may end up in logs or on
            // screen, so it must not quote the token.
            QVERIFY(!e.message().contains(QLatin1String("tok")));
        }
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(!s->isRetryScheduled()); // an outside connect leaves retrying to its caller
        // Brings the fake clock to 21 s, one second past the failed attempt, before the server
        // accepts the connection.
        time.advance(1s);
        server.resume();
        // Both counters matter: the server did accept the late connection, and the client then
        // ended it.
        QVERIFY(waitUntil([&] { return server.opened == 1 && server.closed == 1; }));
        QVERIFY(!s->isOnline());
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(server.frames.isEmpty()); // never subscribed
    }

    // A server that accepts the connection and never answers the handshake: every attempt that
    // times out ends its connection, also while the socket retries, and closing or dropping the
    // socket ends the handshake in flight.
    void unansweredHandshakesLeaveNoConnection()
    {
        SilentServer silent;
        FrameServer server;
        FakeTime time;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        // The first connection reaches the frame server, every later one the silent peer.
        int opens = 0;
        const QUrl silentUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(silent.port()));
        // The post-increment makes the first call see 0 and keep the socket's own URL; later calls
        // go to the silent peer. Passing on the same FakeTime lets the test decide when a
        // handshake times out.
        s->setConnector([&opens, silentUrl, &time](QUrl url, AbortSignal abort) {
            return RuvoWS::open(opens++ == 0 ? url : silentUrl, abort, time);
        });
        runSync(s->connect());
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isRetryScheduled(); }));
        // One pass is one retry: the step starts the attempt, 20 s more end it, and the next delay
        // is twice as long. The connection count has to go from 1 back to 0 each time.
        for (int step : {2, 4, 8}) {
            const int before = silent.accepted;
            time.advance(std::chrono::seconds(step));
            QVERIFY(waitUntil([&] { return silent.accepted == before + 1; }));
            QCOMPARE(silent.open(), 1);
            time.advance(20s);
            QVERIFY2(waitUntil([&] { return silent.open() == 0; }), qPrintable(QString::number(step)));
            QVERIFY(s->isRetryScheduled());
        }
        // The next delay after 2, 4 and 8 s. This fourth attempt is still waiting for its answer
        // when close() is called.
        time.advance(16s);
        QVERIFY(waitUntil([&] { return silent.accepted == 4; }));
        s->close();
        QVERIFY(waitUntil([&] { return silent.open() == 0; }));

        // Dropped while an outside connect waits: the handshake ends and the wait ends quietly.
        auto t = std::make_unique<RuvoSocket>(
            RuvoSocket::socketBase(QStringLiteral("http://127.0.0.1:%1").arg(silent.port())), QStringLiteral("tok"),
            QStringLiteral("c1"), QStringLiteral("u1"), RuvoSocket::ProfileUpdate(), time);
        Outcome out;
        drive(t.get(), &out);
        QVERIFY(waitUntil([&] { return silent.accepted == 5 && silent.open() == 1; }));
        // Destroying the socket has to resume the waiting connect() before reset() returns, as
        // out.done is checked with no turn of the event loop between.
        t.reset();
        QVERIFY(out.done);
        QVERIFY(!out.error);
        QVERIFY(waitUntil([&] { return silent.open() == 0; }));
    }

    void closeWhileConnecting()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        server.pause();
        Outcome out;
        drive(s.get(), &out);
        QVERIFY(waitUntil([&] { return server.requestWaiting(); }));
        s->close();
        // The closed signal comes within close() itself, although the handshake is still under
        // way.
        QCOMPARE(rec.closedSignals, 1);
        server.resume();
        QVERIFY(waitUntil([&] { return out.done; }));
        QVERIFY(!out.error);
        // Once it accepts again, the server finds the abandoned request in its queue, so the
        // connection is opened there and then seen to end.
        QVERIFY(waitUntil([&] { return server.opened == 1 && server.closed == 1; }));
        // A deliberate close reports neither "online" nor "offline", so the first status stays the
        // last.
        QCOMPARE(rec.statuses, QStringList({"connecting"}));
        QVERIFY(!s->isOnline());
        // A second close is allowed and must not repeat the signal.
        s->close();
        QCOMPARE(rec.closedSignals, 1);
    }

    void connectSharing()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        Outcome a, b;
        // The second call joins the attempt begun by the first. Both waits end, yet the server
        // sees one connection and the list has one "connecting".
        drive(s.get(), &a);
        drive(s.get(), &b);
        QVERIFY(waitUntil([&] { return a.done && b.done; }));
        QVERIFY(!a.error && !b.error);
        QCOMPARE(server.opened, 1);
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        // online: completes at once and changes nothing
        runSync(s->connect());
        QCOMPARE(rec.statuses.size(), 2);
        s->close();
        QVERIFY(waitUntil([&] { return server.closed == 1; }));
        // closed: completes at once, connects nothing (an attempt says "connecting" as it starts)
        runSync(s->connect());
        QCOMPARE(rec.statuses.size(), 2);
        QCOMPARE(server.live(), 0);
        QCOMPARE(server.opened, 1);
    }

    // connect() during a scheduled retry tries at once; its failure goes to the caller and
    // nothing more is scheduled.
    void outsideConnectCancelsRetry()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        server.refuse(true);
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isRetryScheduled(); }));
        // The listener is closed, so this immediate attempt is refused, and the caller gets the
        // exception instead of a new retry.
        QVERIFY_THROWS_EXCEPTION(SocketError, runSync(s->connect()));
        QVERIFY(!s->isRetryScheduled());
        QCOMPARE(rec.statuses, QStringList({"connecting", "online", "offline", "connecting", "offline"}));
        // Twice the longest retry delay, so any timer still pending would have fired and added a
        // status.
        time.advance(60s);
        QCOMPARE(rec.statuses.size(), 5);
    }

    void refusedConnectionFails()
    {
        FakeTime time;
        quint16 port = 0;
        {
            // Takes a free port and gives it up again at the end of the block, which leaves a port
            // nobody listens on.
            FrameServer gone;
            port = QUrl(gone.origin()).port();
        }
        Record rec;
        RuvoSocket s(QStringLiteral("ws://127.0.0.1:%1").arg(port), QStringLiteral("secret-token"),
                     QStringLiteral("c1"), QStringLiteral("u1"), {}, time);
        rec.attach(s);
        try {
            runSync(s.connect());
            // QFAIL returns from the slot; without it a connect that succeeds would pass
            // unnoticed.
            QFAIL("connect succeeded");
        } catch (const SocketError &e) {
            QCOMPARE(e.kind(), SocketError::Kind::failed);
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1String("secret-token")));
        }
        QCOMPARE(rec.statuses, QStringList({"connecting", "offline"}));
        QVERIFY(!s.isRetryScheduled());
    }

    void closeEndsEverything()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        runSync(s->connect());
        s->close();
        QVERIFY(!s->isOnline());
        QVERIFY(waitUntil([&] { return server.closed == 1; }));
        QCOMPARE(rec.statuses, QStringList({"connecting", "online"}));
        QCOMPARE(rec.closedSignals, 1);
        // Longer than the longest retry delay, so a reconnect left behind by close() would show up
        // in opened.
        time.advance(60s);
        QCOMPARE(server.opened, 1);
    }

    // A listener that reconnects on "offline" gets one attempt, with no retry timer beside it.
    void connectFromOfflineListener()
    {
        FrameServer server;
        FakeTime time;
        Record rec;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        rec.attach(*s);
        // Connected after rec, and slots run in the order they were connected. That way "offline"
        // is recorded before the connect() below reports its own "connecting".
        QObject::connect(s.get(), &RuvoSocket::statusChanged, s.get(), [&](const QString &st) {
            if (st == QLatin1String("offline"))
                detach(s->connect());
        });
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.dropAll();
        QVERIFY(waitUntil([&] { return s->isOnline() && rec.statuses.size() == 5; }));
        QVERIFY(!s->isRetryScheduled());
        time.advance(60s);
        // Two in all, the first connection and the listener's. A retry timer that had survived
        // beside it would have led to more.
        QCOMPARE(server.opened, 2);
    }

    // A listener may close the socket from inside its status or event handler.
    void closeFromListener()
    {
        FrameServer server;
        FakeTime time;
        int statuses = 0;
        auto s = makeSocket(server, time, QStringLiteral("c1"));
        // The socket is closed while it is still delivering the event, so it must not rely on
        // being open once the handler returns.
        QObject::connect(s.get(), &RuvoSocket::eventReceived, s.get(), [&](const json::Object &) { s->close(); });
        QObject::connect(s.get(), &RuvoSocket::statusChanged, s.get(), [&](const QString &) { ++statuses; });
        runSync(s->connect());
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        server.send(R"({"type":"channel_deleted","channel_id":"c1"})");
        QVERIFY(waitUntil([&] { return s->isClosed() && server.closed == 1; }));
        // "connecting" and "online"; closing from the handler adds no third status.
        QCOMPARE(statuses, 2);
    }

    // A reader held for a few turns after every message, over ws, wss and ws cut into 1000-byte
    // fragments: every message of every size up to the cap comes once and in order (the ones
    // larger than what is read ahead while held included), pings are answered, and the connection
    // stays however the holds fall.
    void heldReaderTakesFramesOfEverySize_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<int>("fragment");
        QTest::newRow("ws") << false << 0;
        QTest::newRow("wss") << true << 0;
        QTest::newRow("ws in fragments") << false << 1000;
    }
    void heldReaderTakesFramesOfEverySize()
    {
        QFETCH(bool, secure);
        QFETCH(int, fragment);
        if (secure && !QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        FrameServer server(secure);
        server.frameSize = quint64(fragment);
        // Values on both sides of the points where the length field changes its form, 125 to 126
        // and 65535 to 65536, and one just under the cap. The loop below adds the powers of two
        // that do not exceed the cap.
        QList<qint64> sizes{0, 124, 125, 126, 127, 65534, 65535, 65536, 65537, RuvoWS::kMaxMessageBytes - 1};
        for (qint64 n = 1; n <= RuvoWS::kMaxMessageBytes; n *= 2)
            sizes << n;
        QStringList sent;
        // The letter follows the index, so equal sizes can be told apart: 65536 is at index 7 as
        // "h" and again at index 26 as "a". Swapped or repeated messages would therefore be
        // noticed.
        for (qsizetype i = 0; i < sizes.size(); ++i)
            sent << QString(sizes[i], QChar(char16_t(u'a' + i % 26)));
        // Characters of two to four bytes, cut wherever a fragment ends.
        sent << QString::fromUtf8("\u00e9\u20ac\U0001F600").repeated(7282);

        FakeTime time;
        RuvoWS::Ptr ws = runSync(RuvoWS::open(server.url(), AbortSignal(), time, {.tls = trustingTestAuthority()}));
        QStringList taken;
        int ended = 0;
        QObject turns;
        // Counts down through zero timers, each of which needs another turn of the event loop, so
        // releaseAfter(3) lifts the hold three turns later.
        std::function<void(int)> releaseAfter = [&](int left) {
            if (left == 0)
                return ws->hold(false);
            QTimer::singleShot(0, &turns, [&releaseAfter, left] { releaseAfter(left - 1); });
        };
        ws->listen(
            [&](const QString &text) {
                taken << text;
                // Set inside the callback, so the next message must wait even if it has already
                // been read.
                ws->hold(true);
                releaseAfter(3);
            },
            [&] { ++ended; }, [&] { ++ended; });
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
        // Every message is followed by a ping, so as many pongs as messages are due, and they must
        // come although the reader is held most of the time.
        for (qsizetype i = 0; i < sent.size(); ++i) {
            server.send(sent[i]);
            server.ping(QByteArray::number(i));
        }
        QVERIFY(waitUntil([&] { return taken.size() == sent.size(); }, 60'000));
        // Compared with QVERIFY2 and a short text, so that a mismatch names the index and size
        // instead of printing strings of up to the cap's length.
        for (qsizetype i = 0; i < sent.size(); ++i)
            QVERIFY2(taken[i] == sent[i],
                     qPrintable(QStringLiteral("message %1 of %2 characters").arg(i).arg(sent[i].size())));
        QVERIFY(waitUntil([&] { return server.pongs.size() == sent.size(); }));
        QCOMPARE(ended, 0);
        QCOMPARE(server.live(), 1);
        ws->close();
        QVERIFY(waitUntil([&] { return server.live() == 0; }));
    }

    // The client's side of the protocol against frames a peer writes by hand: what is handed on,
    // what is answered, and which frames end the connection with which close code (-1: it stays).
    void framesFromThePeer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("oneAtATime");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArrayList>("pongs");
        QTest::addColumn<int>("closeCode");
        // Opcode 1 begins a text message and opcode 0 continues it; fin false leaves it open for
        // more.
        const auto text = [](const QByteArray &t, bool fin = true) { return serverFrame(0x1, t, fin); };
        const auto more = [](const QByteArray &t, bool fin = true) { return serverFrame(0x0, t, fin); };
        // A ping sits between "wor" and "ld" and must be answered without disturbing the message,
        // which arrives as "world". The unasked pong and the binary frame leave no trace, and the
        // 126 letters bring in the two-byte length.
        const QByteArray mixed = text("hello") + text("wor", false) + serverFrame(0x9, "p") + more("ld")
                                 + serverFrame(0xA, "unasked") + text(QByteArray(126, 'a')) + serverFrame(0x2, "binary")
                                 + text("after");
        const QStringList mixedTexts{"hello", "world", QString(126, u'a'), "after"};
        QTest::newRow("one byte a turn") << mixed << true << mixedTexts << QByteArrayList{"p"} << -1;
        QTest::newRow("all at once") << mixed << false << mixedTexts << QByteArrayList{"p"} << -1;
        // The two bytes of é are invalid each by itself, so UTF-8 can be judged only across the
        // fragments.
        QTest::newRow("character cut between fragments")
            << text("\xC3", false) + more("\xA9") << true << QStringList{QStringLiteral("é")} << QByteArrayList{} << -1;
        QTest::newRow("masked by the server") << text("before") + serverFrame(0x1, "x", true, 0, true) << false
                                              << QStringList{"before"} << QByteArrayList{} << 1002;
        QTest::newRow("reserved bit") << serverFrame(0x1, "x", true, 0x40) << false << QStringList{} << QByteArrayList{}
                                      << 1002;
        QTest::newRow("unknown data opcode")
            << serverFrame(0x3, "x") << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("unknown control opcode")
            << serverFrame(0xB, "x") << false << QStringList{} << QByteArrayList{} << 1002;
        // Control frames may carry 125 bytes at most, so 126 is the first size that is too long.
        QTest::newRow("control frame too long")
            << serverFrame(0x9, QByteArray(126, 'p')) << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("control frame in fragments")
            << serverFrame(0x9, "p", false) << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("continuation of nothing") << more("x") << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("new message amid fragments")
            << text("a", false) + text("b") << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("length with its top bit") << serverFrame(0x1, {}, true, 0, false, quint64(1) << 63) << false
                                                 << QStringList{} << QByteArrayList{} << 1002;
        // C0 AF spends two bytes on a character that has a one-byte form, and ED A0 80 encodes
        // half of a surrogate pair. Both must be refused though their bit patterns look regular.
        QTest::newRow("overlong UTF-8") << text("\xC0\xAF") << false << QStringList{} << QByteArrayList{} << 1007;
        QTest::newRow("UTF-16 surrogate") << text("\xED\xA0\x80") << false << QStringList{} << QByteArrayList{} << 1007;
        QTest::newRow("UTF-8 cut at the end")
            << text("a\xE2\x82") << false << QStringList{} << QByteArrayList{} << 1007;
        // Only the header comes: the client must not wait for a body it will not take.
        QTest::newRow("past the cap") << text("before")
                                             + serverFrame(0x1, {}, true, 0, false,
                                                           quint64(RuvoWS::kMaxMessageBytes) + 1)
                                      << false << QStringList{"before"} << QByteArrayList{} << 1009;
        // The first fragment brings 600,000 bytes and the second merely announces as many. The sum
        // of 1,200,000 has to be refused from the header, before any of the second body exists.
        QTest::newRow("fragments past the cap together")
            << text(QByteArray(600'000, 'a'), false) + serverFrame(0x0, {}, true, 0, false, 600'000) << false
            << QStringList{} << QByteArrayList{} << 1009;
        // The client answers with the code it was sent, and "late", which follows the close frame,
        // is not handed on.
        QTest::newRow("close with code and reason")
            << text("before") + serverFrame(0x8, closePayload(1001, "going away")) + text("late") << false
            << QStringList{"before"} << QByteArrayList{} << 1001;
        QTest::newRow("close without code") << serverFrame(0x8, {}) << false << QStringList{} << QByteArrayList{} << 0;
        QTest::newRow("close of one byte")
            << serverFrame(0x8, "x") << false << QStringList{} << QByteArrayList{} << 1002;
        // 1005 stands for a close that had no code, so it may not appear in a frame itself.
        QTest::newRow("close with a code no peer sends")
            << serverFrame(0x8, closePayload(1005)) << false << QStringList{} << QByteArrayList{} << 1002;
        QTest::newRow("close reason not UTF-8")
            << serverFrame(0x8, closePayload(1000, "\xFF")) << false << QStringList{} << QByteArrayList{} << 1007;
    }
    void framesFromThePeer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, oneAtATime);
        QFETCH(QStringList, texts);
        QFETCH(QByteArrayList, pongs);
        QFETCH(int, closeCode);
        HandPeer peer;
        FakeTime time;
        RuvoWS::Ptr ws = runSync(RuvoWS::open(peer.url(), AbortSignal(), time));
        Taken taken;
        // The listener is in place before the peer sends its first byte.
        taken.listen(*ws);
        peer.send(bytes, oneAtATime);
        QVERIFY(waitUntil([&] { return peer.sent(); }));
        const auto pongsOf = [&] {
            QByteArrayList out;
            for (const HandPeer::Frame &f : peer.frames)
                if (f.opcode == 0xA)
                    out << f.payload;
            return out;
        };
        if (closeCode < 0) {
            // Still open: a last message comes after everything before it.
            peer.send(serverFrame(0x1, "end"), false);
            QVERIFY(waitUntil([&] { return taken.texts.contains(QStringLiteral("end")); }));
            QCOMPARE(taken.texts, texts + QStringList{"end"});
            // Pongs travel on their own and may reach the peer after the client has handed on
            // "end".
            QVERIFY(waitUntil([&] { return pongsOf().size() >= pongs.size(); }));
            QCOMPARE(pongsOf(), pongs);
            QCOMPARE(taken.done + taken.errors, 0);
            QCOMPARE(peer.closeCode(), -1);
        } else {
            // Both sides are checked: the client reports the end once, and its close frame reaches
            // the peer.
            QVERIFY(waitUntil([&] { return taken.done == 1 && peer.closeCode() >= 0; }));
            QCOMPARE(peer.closeCode(), closeCode);
            QVERIFY(waitUntil([&] { return peer.clientGone; }));
            QCOMPARE(taken.texts, texts);
            QCOMPARE(taken.errors, 0);
        }
        // A client has to mask every frame, the pongs and close frames included.
        for (const HandPeer::Frame &f : std::as_const(peer.frames))
            QVERIFY(f.masked);
    }

    // A peer that pings without end and reads nothing: what waits to be written stays bounded
    // (while the network takes nothing, only the latest ping waits for its answer), over ws and
    // wss. A peer that reads again gets the latest ping's answer, then the close frame; for one
    // that never does, the client lets the closing connection go after the wait.
    void pingsOfAPeerThatReadsNothing_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("readsAgain");
        QTest::newRow("ws, reads again") << false << true;
        QTest::newRow("ws, never reads") << false << false;
        QTest::newRow("wss, reads again") << true << true;
        QTest::newRow("wss, never reads") << true << false;
    }
    void pingsOfAPeerThatReadsNothing()
    {
        QFETCH(bool, secure);
        QFETCH(bool, readsAgain);
        if (secure && !QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        HandPeer peer(secure);
        FakeTime time;
        RuvoWS::Ptr ws = runSync(RuvoWS::open(peer.url(), AbortSignal(), time, {.tls = trustingTestAuthority()}));
        Taken taken;
        taken.listen(*ws);
        // The client's request must be read before the pause, as a paused peer would not answer
        // it.
        QVERIFY(waitUntil([&] { return peer.upgraded; }));
        peer.pauseReading(true);
        // 32 MiB: far more than the system's buffers of both sides hold.
        constexpr int kPings = 256 * 1024;
        QByteArray flood;
        // A ping is 2 header bytes and 125 of payload, so 262,144 of them make 33,292,288 bytes.
        flood.reserve(kPings * 127 + 16);
        QByteArray last;
        for (int i = 0; i < kPings; ++i) {
            // The number makes each payload unique, so the last pong can be matched to the last
            // ping; the dots fill it up to the longest a control frame allows.
            last = QByteArray::number(i).leftJustified(125, '.');
            flood += serverFrame(0x9, last);
        }
        peer.send(flood + serverFrame(0x1, "end"), false);
        // The text stands behind all the pings, so its arrival means that the client has processed
        // each of them, and the backlog measured next is what the whole flood left.
        QVERIFY(waitUntil([&] { return taken.texts == QStringList{"end"}; }, 60'000));
        // The bound, and what the TLS layer's records add to the answers it let through.
        QVERIFY2(ws->bytesToWrite() <= RuvoWS::kWriteBacklog * 5 / 4, qPrintable(QString::number(ws->bytesToWrite())));
        if (readsAgain) {
            peer.pauseReading(false);
            QVERIFY(waitUntil([&] { return peer.lastPong() == last; }, 30'000));
            ws->close();
            QVERIFY(waitUntil([&] { return peer.clientGone && peer.closeCode() >= 0; }));
            // 0 means a close frame without a code, which is what close() sends here.
            QCOMPARE(peer.closeCode(), 0);
        } else {
            ws->close();
            // The caller's handle goes away at once, yet the closing connection has to stay until
            // the wait is over; the checks on both sides of kCloseWait show this.
            ws.reset();
            time.advance(RuvoWS::kCloseWait - 1ms);
            QVERIFY(peer.clientHolds());
            time.advance(1ms);
            QVERIFY(waitUntil([&] { return !peer.clientHolds(); }));
        }
        QCOMPARE(taken.done + taken.errors, 0);
    }

    // Large messages read ahead together are checked and decoded one a turn, with a turn between:
    // a window taking a burst of them (and parsing each after) never does two such pieces of work
    // at once. The small message after them keeps its place.
    void largeMessagesAreDecodedATurnEach()
    {
        HandPeer peer;
        FakeTime time;
        RuvoWS::Options options;
        // Must be larger than the burst, or the wait for all of its bytes below would never end.
        options.readAhead = 4 * 1024 * 1024; // the whole burst in hand at once
        RuvoWS::Ptr ws = runSync(RuvoWS::open(peer.url(), AbortSignal(), time, options));
        int turn = 0;
        QList<std::pair<int, qsizetype>> taken; // the turn, the size
        ws->listen([&](const QString &text) { taken.append({turn, text.size()}); }, [] {}, [] {});
        QVERIFY(waitUntil([&] { return peer.upgraded; }));
        // Nothing is handed on while the burst arrives, so all four messages are ready at the
        // moment of release.
        ws->hold(true);
        QByteArray burst;
        for (char c : {'a', 'b', 'c'})
            burst += serverFrame(0x1, QByteArray(300'000, c));
        burst += serverFrame(0x1, "end");
        peer.send(burst, false);
        // Each large frame has a 10-byte header and "end" a 2-byte one: 3 × 300,010 + 5 = 900,035
        // bytes that have to be waiting unread.
        QVERIFY(waitUntil([&] { return ws->bytesToRead() == burst.size(); }));

        QObject ticks;
        // Queues itself again on every call, so turn grows by one with each pass of the event
        // loop. The calls are bound to ticks and stop when it is destroyed.
        std::function<void()> tick = [&] {
            ++turn;
            QMetaObject::invokeMethod(&ticks, tick, Qt::QueuedConnection);
        };
        tick();
        ws->hold(false);
        QVERIFY(waitUntil([&] { return taken.size() == 4; }));
        QCOMPARE(taken[0].second, 300'000);
        QCOMPARE(taken[1].second, 300'000);
        QCOMPARE(taken[2].second, 300'000);
        QCOMPARE(taken[3].second, 3);
        // Demands a free turn between large messages: turns 5 and 7 pass, 5 and 6 do not. The
        // small message at index 3 is exempt and is checked for its place alone.
        for (int i = 1; i < 3; ++i)
            QVERIFY2(taken[i].first >= taken[i - 1].first + 2,
                     qPrintable(QStringLiteral("turns %1 and %2").arg(taken[i - 1].first).arg(taken[i].first)));
    }

    // A message past the cap whose body the peer is still sending, reading nothing meanwhile: once
    // the peer reads again, it finds the close frame with 1009 before the connection's end (the
    // client takes and drops the rest of the message instead of resetting the connection).
    void tooBigIsToldBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("ws") << false;
        QTest::newRow("wss") << true;
    }
    void tooBigIsToldBeforeTheEnd()
    {
        QFETCH(bool, secure);
        if (secure && !QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // Whether a reset would overtake the close frame depends on timing, so one good run proves
        // little.
        for (int run = 0; run < 6; ++run) {
            HandPeer peer(secure);
            FakeTime time;
            RuvoWS::Ptr ws = runSync(RuvoWS::open(peer.url(), AbortSignal(), time, {.tls = trustingTestAuthority()}));
            Taken taken;
            taken.listen(*ws);
            QVERIFY(waitUntil([&] { return peer.upgraded; }));
            peer.pauseReading(true);
            // The whole body is really sent, four times the cap, and not just announced. The
            // client can tell from the header that it is too big while most of it is still on its
            // way.
            peer.send(serverFrame(0x1, QByteArray(4 * RuvoWS::kMaxMessageBytes, 'a')), false);
            QVERIFY(waitUntil([&] { return taken.done == 1; }));
            // What the socket does with a lost transport.
            ws->close();
            ws.reset();
            // The peer can finish writing only if the client goes on taking the rest. An early end
            // is let through here too, so that it fails at the check of the close code and not in
            // this wait.
            QVERIFY(waitUntil([&] { return peer.written() || peer.clientGone; }));
            peer.pauseReading(false);
            QVERIFY(waitUntil([&] { return peer.clientGone; }));
            QVERIFY2(peer.closeCode() == 1009, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(peer.closeCode())));
        }
    }

    // Upgrades the client must not take: the refused status is kept (401 and 403 refuse the
    // session), and a 101 that does not prove it read the key or imposes what was not asked for
    // fails too, with the connection ended.
    void refusedUpgrades_data()
    {
        QTest::addColumn<QByteArray>("head"); // "KEY" stands for the client's key's proof
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refusesSession");
        // Has no blank line yet, so that each row can add its own headers and then end the head.
        const QByteArray upgraded = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
        QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n") << 401 << true;
        QTest::newRow("403") << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") << 403 << true;
        QTest::newRow("redirect not followed")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:1/api/ws\r\nContent-Length: 0\r\n\r\n") << 302
            << false;
        // A well-formed value that was not computed from this client's key, as an answer from
        // something that never read the request might carry.
        QTest::newRow("wrong proof") << upgraded + "Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                                     << 0 << false;
        QTest::newRow("no proof") << upgraded + "\r\n" << 0 << false;
        // The proof is right in this row and the two after it, so the refusal must come from the
        // one header that is wrong.
        QTest::newRow("imposed extension")
            << upgraded + "Sec-WebSocket-Accept: KEY\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n"
            << 0 << false;
        QTest::newRow("imposed sub-protocol")
            << upgraded + "Sec-WebSocket-Accept: KEY\r\nSec-WebSocket-Protocol: chat\r\n\r\n"
            << 0 << false;
        QTest::newRow("another protocol")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: KEY\r\n\r\n")
            << 0 << false;
        // The status is 0 here and in the faulty 101 rows, as the server did not refuse with an
        // HTTP status of its own.
        QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n") << 0 << false;
    }
    void refusedUpgrades()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(bool, refusesSession);
        HandPeer peer;
        peer.answer = [head](const QByteArray &key) {
            QByteArray h = head;
            // Puts in the proof for the actual key; heads without the word KEY go out unchanged.
            return h.replace("KEY", acceptProof(key));
        };
        FakeTime time;
        try {
            runSync(RuvoWS::open(peer.url(), AbortSignal(), time));
            QFAIL("the upgrade was taken");
        } catch (const SocketError &e) {
            QCOMPARE(e.kind(), SocketError::Kind::failed);
            QCOMPARE(e.httpStatus(), status);
            QCOMPARE(e.refusesSession(), refusesSession);
        }
        // Besides reporting the failure, the client has to end the connection and not leave it
        // open with the peer.
        QVERIFY(waitUntil([&] { return peer.clientGone; }));
    }

    // A server whose certificate nobody trusts: the connection fails as the TLS failure it is,
    // and the same server passes once its authority is trusted.
    void untrustedCertificateIsRefused()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        FrameServer server(true);
        FakeTime time;
        try {
            runSync(RuvoWS::open(server.url(), AbortSignal(), time));
            QFAIL("an untrusted certificate was taken");
        } catch (const SocketError &e) {
            QCOMPARE(e.socketError(), QAbstractSocket::SslHandshakeFailedError);
            QCOMPARE(e.httpStatus(), 0);
        }
        // The TLS handshake failed before any WebSocket request was read, so the server has no
        // connection to report.
        QCOMPARE(server.opened, 0);
        // Same server and same certificate; the added authority is the one difference, so the
        // refusal above was about trust and nothing else.
        RuvoWS::Ptr ws = runSync(RuvoWS::open(server.url(), AbortSignal(), time, {.tls = trustingTestAuthority()}));
        QVERIFY(waitUntil([&] { return server.live() == 1; }));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestRuvoSocket)
#include "tst_ruvo_socket.moc"
