/*
 * Reads HTTP requests from a socket and writes the answers, with helpers for headers,
 * percent-encoding and queries. A connection moves through phases: the head is parsed, then the
 * body is gathered by length or by chunks, and the finished request goes out as a signal while
 * reading pauses. respond() writes the answer and either returns to the head phase or closes.
 * Malformed or oversized input is answered here with an error and ends the connection, while an
 * upgrade is announced with its bytes still unread, so release() can pass the socket on.
 */
#include "workspace/transport/http.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <atomic>

namespace ruvo::testing {

namespace {

// Atomic, so connections created on different threads still get distinct ids.
std::atomic<quint64> g_nextConnectionId{1};

bool equalsNoCase(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding that leaves malformed escapes as they are.
QByteArray percentDecode(QByteArrayView in, bool plusAsSpace)
{
    const auto hex = hexDigit;
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Needs two characters after the percent sign, so a cut-off "%4" at the end is copied as
        // it stands. "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (c == '%' && i + 2 < in.size()) {
            const int hi = hex(in[i + 1]);
            const int lo = hex(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusAsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

} // namespace

QByteArray headerValue(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &h : headers) {
        if (equalsNoCase(h.first, name))
            return h.second;
    }
    return {};
}

bool HttpRequest::wantsUpgrade() const
{
    const QByteArray upgrade = header("Upgrade");
    return equalsNoCase(upgrade.trimmed(), "websocket");
}

// HTTP/1.0 closes unless the client asks to keep the connection; other versions keep it unless the
// client asks to close.
bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("Connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray serializeResponse(const HttpResponse &response, bool keepAlive)
{
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // These statuses carry no body by definition, so the body and the headers describing it are
    // left out even if the response has them set.
    const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!response.contentType.isEmpty() && !bodyless)
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!bodyless)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (!bodyless)
        out += response.body;
    return out;
}

QString decodePathSegment(const QString &segment) { return QString::fromUtf8(percentDecode(segment.toUtf8(), false)); }

QString decodeQueryValue(const QString &value) { return QString::fromUtf8(percentDecode(value.toUtf8(), true)); }

std::optional<QString> queryItem(const QString &query, const QString &name)
{
    // Splitting an empty string yields one empty item, which would count as a match for an empty
    // name.
    if (query.isEmpty())
        return std::nullopt;
    // Split before decoding, so an encoded "&" stays inside its value: "a=1%262" gives "1&2" for
    // "a".
    const auto items = QStringView(query).split(u'&');
    for (const auto item : items) {
        const qsizetype eq = item.indexOf(u'=');
        const QString key = decodeQueryValue((eq < 0 ? item : item.left(eq)).toString());
        // An item without "=" is present with an empty value, which differs from the nullopt of an
        // absent one.
        if (key == name)
            return eq < 0 ? QString() : decodeQueryValue(item.mid(eq + 1).toString());
    }
    return std::nullopt;
}

HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket), m_id(g_nextConnectionId++)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_phase == Phase::Released)
            return;
        m_phase = Phase::Closing;
        emit closed(this);
    });
    // Bytes that arrived before readyRead was connected may not be signalled again, so one read is
    // queued. Running it from the event loop lets the creator connect to this object's signals
    // first.
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_phase != Phase::Released;
}

void HttpConnection::readMore()
{
    m_readScheduled = false;
    // The socket pointer is null once the socket is deleted or released, and a queued read can
    // still arrive after that.
    if (!m_socket)
        return;
    // One request at a time: while an answer is pending, later bytes wait in the socket.
    while (m_phase == Phase::Head || m_phase == Phase::Body) {
        // A true result can leave the phase at Head, when only line breaks were skipped; the loop
        // then tries again. If a receiver answers inside the signal, the loop goes straight on to
        // the next request.
        if (m_phase == Phase::Head && !readHead())
            return;
        if (m_phase == Phase::Body && !readBody())
            return;
    }
}

bool HttpConnection::readHead()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    // Peeking leaves the bytes in place, so an incomplete head is parsed afresh when more arrives.
    // The extra 4 bytes leave room for the blank line after a head of exactly the maximum size.
    const QByteArray peeked = m_socket->peek(qMin<qint64>(available, kMaxHeadBytes + 4));
    // Tolerate stray line breaks between keep-alive requests.
    qsizetype start = 0;
    while (start < peeked.size() && (peeked[start] == '\r' || peeked[start] == '\n'))
        ++start;
    if (start > 0) {
        m_socket->skip(start);
        return true;
    }
    // A request starts with a method name. Anything else (a TLS handshake sent to this plain
    // port, above all) is refused at once, as web servers do, instead of waiting for a head that
    // never comes.
    const char first = peeked[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        reject(400, "Malformed request line.");
        return false;
    }
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // Below the limit the head is merely unfinished and waits for the next readyRead.
        if (peeked.size() > kMaxHeadBytes)
            reject(431, "Request head too large.");
        return false;
    }
    const QByteArray head = peeked.left(end);
    // Splitting at the line feed leaves a carriage return on the lines, which the later trimming
    // removes.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    // Exactly three parts are accepted: a doubled space makes an empty fourth part and is refused.
    if (parts.size() != 3 || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1.")) {
        reject(400, "Malformed request line.");
        return false;
    }
    m_request = HttpRequest{};
    m_request.method = parts[0];
    m_request.target = parts[1];
    m_request.version = parts[2];
    m_request.peer = m_socket->peerAddress().toString() + QLatin1Char(':') + QString::number(m_socket->peerPort());
    // Only the first "?" separates, so "/a?b=1?c" has the path "/a" and the query "b=1?c".
    const qsizetype q = m_request.target.indexOf('?');
    m_request.path = QString::fromLatin1(q < 0 ? m_request.target : m_request.target.left(q));
    m_request.query = q < 0 ? QString() : QString::fromLatin1(m_request.target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses both a line without a colon and one whose name is empty.
        if (colon <= 0) {
            reject(400, "Malformed header.");
            return false;
        }
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    if (m_request.wantsUpgrade()) {
        // The handshake bytes stay in the socket for the WebSocket layer.
        m_phase = Phase::Waiting;
        emit upgradeRequested(this, m_request);
        return false;
    }

    // The head is consumed only here, together with its 4-byte ending, so the next byte in the
    // socket belongs to the body.
    m_socket->skip(end + 4);
    // Remembered here because respond() decides by it whether the connection stays open.
    m_closeAfter = !m_request.keepAlive();
    const QByteArray encoding = m_request.header("Transfer-Encoding").toLower();
    m_chunked = encoding.contains("chunked");
    m_chunk = Chunk::Size;
    m_chunkLeft = 0;
    m_trailerBytes = 0;
    if (m_chunked) {
        // A chunked body finds its own end, so Content-Length is not read at all.
        m_contentLength = -1;
    } else {
        const QByteArray lengthText = m_request.header("Content-Length");
        bool ok = true;
        // A missing length counts as 0, so the body phase then delivers the request at once.
        m_contentLength = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || m_contentLength < 0) {
            reject(400, "Bad Content-Length.");
            return false;
        }
        // Checked on the announced length, before any of the body is read into memory.
        if (m_contentLength > kMaxBodyBytes) {
            reject(413, "Request body too large.");
            return false;
        }
    }
    m_phase = Phase::Body;
    return true;
}

bool HttpConnection::readBody()
{
    if (m_chunked)
        return readChunked();
    // Asks only for what this request still lacks: with length 10 and 4 bytes held, it reads at
    // most 6 and leaves a following request in the socket.
    const qint64 missing = m_contentLength - m_request.body.size();
    if (missing > 0)
        m_request.body += m_socket->read(missing);
    if (m_request.body.size() < m_contentLength)
        return false;
    deliver();
    return true;
}

// Reads a chunked body as it arrives, taking from the socket only the bytes of this request, so
// a request sent right behind it stays there for the next head.
bool HttpConnection::readChunked()
{
    // Progress lives in m_chunk, m_chunkLeft and m_trailerBytes, so returning false in the middle
    // is fine: the next call resumes at the same step. A break leaves only the switch and the loop
    // goes on.
    while (true) {
        switch (m_chunk) {
        case Chunk::Size: {
            if (!m_socket->canReadLine()) {
                // Without this limit, a size line that never ends would pile up in the socket
                // buffer.
                if (m_socket->bytesAvailable() > kMaxChunkLine)
                    reject(400, "Bad chunk size.");
                return false;
            }
            QByteArray line = m_socket->readLine();
            if (line.size() > kMaxChunkLine) {
                reject(400, "Bad chunk size.");
                return false;
            }
            if (const qsizetype semi = line.indexOf(';'); semi >= 0)
                line.truncate(semi); // chunk extensions
            line = line.trimmed();
            // Hex digits only, and never more than a whole body may hold: the value cannot overflow.
            qint64 size = 0;
            bool ok = !line.isEmpty();
            for (const char c : std::as_const(line)) {
                const int digit = hexDigit(c);
                // Dividing first keeps size * 16 + digit within the limit. For "1A" the value goes
                // from 1 to 1 * 16 + 10 = 26.
                if (digit < 0 || size > (kMaxBodyBytes - digit) / 16) {
                    ok = false;
                    break;
                }
                size = size * 16 + digit;
            }
            if (!ok) {
                reject(400, "Bad chunk size.");
                return false;
            }
            // The digit check bounds a single chunk; this one bounds the sum of them all.
            if (m_request.body.size() + size > kMaxBodyBytes) {
                reject(413, "Request body too large.");
                return false;
            }
            m_chunkLeft = size;
            // A chunk of size 0 is the last one, so Data is entered only with at least one byte to
            // read.
            m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            // May return fewer bytes than asked for; the rest stays counted in m_chunkLeft for the
            // next call.
            const QByteArray part = m_socket->read(m_chunkLeft);
            m_request.body += part;
            m_chunkLeft -= part.size();
            if (m_chunkLeft > 0)
                return false;
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            // The line break after the data is not part of the chunk size. It is read only when
            // both bytes are there, so it is never half consumed.
            if (m_socket->bytesAvailable() < 2)
                return false;
            if (m_socket->read(2) != "\r\n") {
                reject(400, "Bad chunk.");
                return false;
            }
            m_chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            // Trailer fields are ignored; an empty line ends the body.
            if (!m_socket->canReadLine()) {
                // Counts the trailer lines already consumed plus the unfinished one, so many short
                // lines meet the same limit as one long line.
                if (m_trailerBytes + m_socket->bytesAvailable() > kMaxHeadBytes)
                    reject(431, "Request head too large.");
                return false;
            }
            const QByteArray line = m_socket->readLine();
            m_trailerBytes += line.size();
            if (m_trailerBytes > kMaxHeadBytes) {
                reject(431, "Request head too large.");
                return false;
            }
            if (!line.trimmed().isEmpty())
                break;
            deliver();
            return true;
        }
        }
    }
}

void HttpConnection::deliver()
{
    // Set before the signal, because a receiver may call respond() from inside it and respond()
    // ignores calls in other phases. The request is passed by reference and respond() clears it,
    // so a receiver that needs it after answering must copy it.
    m_phase = Phase::Waiting;
    emit requestReady(this, m_request);
}

void HttpConnection::reject(int status, const QByteArray &message)
{
    // After an error the start of the next request is unknown, so the connection cannot be reused.
    m_closeAfter = true;
    m_phase = Phase::Waiting;
    // Sent before respond(), which clears the partial request that the signal passes on.
    emit requestRefused(this, m_request, status);
    HttpResponse response;
    response.status = status;
    // The message is inserted without escaping, so callers must pass text free of quotes and
    // backslashes.
    response.body = "{\"error\":\"" + message + "\"}";
    respond(response);
}

void HttpConnection::respond(const HttpResponse &response)
{
    // Makes a second answer, or one that comes after the connection closed, do nothing.
    if (m_phase != Phase::Waiting || !m_socket)
        return;
    const bool keep = !m_closeAfter;
    m_socket->write(serializeResponse(response, keep));
    m_request = HttpRequest{};
    if (!keep) {
        m_phase = Phase::Closing;
        // Closes only after the pending answer is written; the closed signal follows from the
        // socket's disconnected signal.
        m_socket->disconnectFromHost();
        return;
    }
    m_phase = Phase::Head;
    // Bytes of a following request may already be buffered and bring no new readyRead, so a read
    // is queued. Queueing avoids recursion when respond() runs inside readMore(), and the flag
    // prevents piling up several reads.
    if (!m_readScheduled) {
        m_readScheduled = true;
        QTimer::singleShot(0, this, &HttpConnection::readMore);
    }
}

void HttpConnection::abort()
{
    if (m_phase == Phase::Released || !m_socket)
        return;
    // Set first, since aborting the socket can emit disconnected before the call returns.
    m_phase = Phase::Closing;
    m_socket->abort();
}

QTcpSocket *HttpConnection::release()
{
    m_phase = Phase::Released;
    QTcpSocket *socket = m_socket;
    // Cuts the socket's signals to this object, so later data or a disconnect no longer reaches
    // it. The caller gets null if the socket is already gone or was released before.
    if (socket)
        socket->disconnect(this);
    m_socket = nullptr;
    return socket;
}

} // namespace ruvo::testing
