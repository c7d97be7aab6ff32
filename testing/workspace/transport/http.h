#pragma once
// A small HTTP/1.1 server side: one request at a time per connection, Content-Length or chunked
// bodies, keep-alive; requests sent back to back on one connection are answered in turn. WebSocket upgrade requests are handed on untouched (their bytes stay in the
// socket) so the WebSocket layer can read the handshake itself.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <optional>

namespace ruvo::testing {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// First header of that name, compared without regard to case; empty when absent.
QByteArray headerValue(const HeaderList &headers, QByteArrayView name);

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray version; // "HTTP/1.1"
    QString path;       // percent-encoded as sent
    QString query;      // without "?", encoded as sent
    HeaderList headers;
    QByteArray body;
    QString peer; // "address:port" of the client

    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    bool wantsUpgrade() const;
    bool keepAlive() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers;
};

QByteArray reasonPhrase(int status);
QByteArray serializeResponse(const HttpResponse &response, bool keepAlive);

// Percent-decoding of one path segment ("%2F" becomes "/"; "+" stays "+").
QString decodePathSegment(const QString &segment);
// Percent-decoding of a form-encoded query value ("+" becomes a space).
QString decodeQueryValue(const QString &value);
// The decoded value of the first query item with that name; nullopt when absent.
std::optional<QString> queryItem(const QString &query, const QString &name);

class HttpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // Room for the largest attachment (100 MiB) and the form around it.
    static constexpr qsizetype kMaxBodyBytes = 112 * 1024 * 1024;
    static constexpr qsizetype kMaxChunkLine = 1024;

    explicit HttpConnection(QTcpSocket *socket, QObject *parent = nullptr);
    ~HttpConnection() override;

    QTcpSocket *socket() const { return m_socket; }
    quint64 id() const { return m_id; }
    bool isOpen() const;

    // Answers the request in hand; the next request (keep-alive) is read afterwards.
    void respond(const HttpResponse &response);
    // Closes the connection at once without an answer.
    void abort();
    // Stops reading and hands the socket over (a WebSocket upgrade); this object is then inert.
    QTcpSocket *release();

signals:
    void requestReady(ruvo::testing::HttpConnection *connection, const ruvo::testing::HttpRequest &request);
    void upgradeRequested(ruvo::testing::HttpConnection *connection, const ruvo::testing::HttpRequest &head);
    void closed(ruvo::testing::HttpConnection *connection);
    // A request answered here with an error before it reached anyone (malformed, too large);
    // the request holds what was read of its head, maybe nothing.
    void requestRefused(ruvo::testing::HttpConnection *connection, const ruvo::testing::HttpRequest &partial,
                        int status);

private:
    enum class Phase { Head, Body, Waiting, Closing, Released };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void readMore();
    bool readHead();
    bool readBody();
    bool readChunked();
    void reject(int status, const QByteArray &message);
    void deliver();

    QPointer<QTcpSocket> m_socket;
    quint64 m_id;
    Phase m_phase = Phase::Head;
    HttpRequest m_request;
    qint64 m_contentLength = 0;
    bool m_chunked = false;
    Chunk m_chunk = Chunk::Size;
    qint64 m_chunkLeft = 0;
    qsizetype m_trailerBytes = 0;
    bool m_closeAfter = false;
    bool m_readScheduled = false;
};

} // namespace ruvo::testing
