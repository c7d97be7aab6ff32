/*
 * Builds and checks the bytes of a client's WebSocket connection, without touching a socket
 * itself. For the handshake, one key goes first into upgradeRequest and then, once headEnd has
 * found the end of the answer, into checkUpgrade, which compares the server's proof with its own.
 * After that, readHeader takes incoming frame headers apart and clientFrame wraps outgoing
 * payloads. Nothing is remembered between calls, so the caller keeps the key and the bytes not yet
 * used up.
 */
#include "server/ws_wire.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <cstring>

namespace ruvo::ws {

namespace {

// Each header of the answer whose name is `name` (case-insensitive), trimmed; lines after the
// status line only.
QList<QByteArray> headerValues(QByteArrayView head, QByteArrayView name)
{
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon or with nothing before it, the blank line that ends the head
        // among them.
        if (colon <= 0)
            continue;
        if (line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values << line.mid(colon + 1).trimmed();
    }
    return values;
}

// Whether a comma-separated header holds the token (case-insensitive).
bool hasToken(const QList<QByteArray> &values, QByteArrayView token)
{
    for (const QByteArray &value : values)
        for (const QByteArray &part : value.split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

QByteArray newKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Four 32-bit words make 16 bytes, which become 24 base64 characters.
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64();
}

QByteArray acceptFor(const QByteArray &key)
{
    // The hash runs over the key's base64 text as it was sent, not over the 16 bytes behind it.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

QByteArray upgradeRequest(const QUrl &url, const QByteArray &key)
{
    // The encoded form keeps spaces and non-ASCII characters out of the request line, where a raw
    // space would end the target early.
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl gives an IPv6 host without its brackets; they are put back so that its colons cannot be
    // taken for the port separator.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("wss") ? 443 : 80;
    // An unset port compares equal to the default and is left out, so url.port() is read only when
    // the URL names one: wss on 443 sends the bare host, wss on 8443 adds ":8443".
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
           + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

qsizetype headEnd(QByteArrayView bytes)
{
    const qsizetype at = bytes.indexOf(QByteArrayView("\r\n\r\n"));
    return at < 0 ? -1 : at + 4;
}

UpgradeAnswer checkUpgrade(QByteArrayView head, const QByteArray &key)
{
    UpgradeAnswer answer;
    const qsizetype lineEnd = head.indexOf('\r');
    const QList<QByteArray> status = head.first(lineEnd < 0 ? head.size() : lineEnd).toByteArray().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1."))
        return answer;
    bool ok = false;
    const int code = status[1].toInt(&ok);
    if (!ok || status[1].size() != 3)
        return answer;
    // Stored before the 101 check, so a refusal such as 401 comes back as not accepted but with
    // its status.
    answer.status = code;
    if (code != 101)
        return answer;
    const QList<QByteArray> upgrade = headerValues(head, "Upgrade");
    const QList<QByteArray> accept = headerValues(head, "Sec-WebSocket-Accept");
    // Nothing was asked for: an extension or sub-protocol the server picks anyway would change
    // what the frames mean.
    for (const QByteArray &imposed :
         headerValues(head, "Sec-WebSocket-Extensions") + headerValues(head, "Sec-WebSocket-Protocol"))
        if (!imposed.isEmpty())
            return answer;
    // Upgrade and the proof must each appear exactly once, while Connection may be a list such as
    // "keep-alive, Upgrade". The proof is compared with case, since base64 depends on it.
    answer.accepted = upgrade.size() == 1 && upgrade[0].compare("websocket", Qt::CaseInsensitive) == 0
                      && hasToken(headerValues(head, "Connection"), "upgrade") && accept.size() == 1
                      && accept[0] == acceptFor(key);
    return answer;
}

// Leaves `out` untouched until the whole header is there, so the caller can try again from the
// same start when more bytes have come. For example, 81 7E 01 00 gives a final text frame of
// length 256 with a header size of 4.
bool readHeader(QByteArrayView bytes, FrameHeader &out)
{
    if (bytes.size() < 2)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    FrameHeader h;
    h.fin = b[0] & 0x80;
    h.reserved = b[0] & 0x70;
    h.opcode = b[0] & 0x0F;
    h.masked = b[1] & 0x80;
    const quint8 short_ = b[1] & 0x7F;
    int size = 2;
    if (short_ == 126) {
        if (bytes.size() < 4)
            return false;
        h.length = quint64(b[2]) << 8 | b[3];
        size = 4;
    } else if (short_ == 127) {
        if (bytes.size() < 10)
            return false;
        // Eight bytes, most significant first, shifted into a length that starts at zero.
        for (int i = 0; i < 8; ++i)
            h.length = h.length << 8 | b[2 + i];
        size = 10;
    } else {
        h.length = short_;
    }
    if (h.masked) {
        if (bytes.size() < size + 4)
            return false;
        // The mask key is only counted here, so `size` still points at the first payload byte.
        size += 4;
    }
    h.size = size;
    out = h;
    return true;
}

QByteArray clientFrame(quint8 opcode, QByteArrayView payload)
{
    const qsizetype n = payload.size();
    QByteArray frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask key.
    frame.reserve(14 + n);
    frame.append(char(0x80 | opcode));
    // The 0x80 in the length byte is the mask bit. A payload of 300 bytes takes the middle form:
    // FE 01 2C.
    if (n < 126) {
        frame.append(char(0x80 | n));
    } else if (n <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        frame.append(char(n >> 8));
        frame.append(char(n & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(n) >> shift) & 0xFF));
    }
    // Masks keep what this side sends from being read as something else by a proxy in between:
    // they must not be guessable.
    const quint32 mask = QRandomGenerator::system()->generate();
    char key[4];
    // The machine's byte order does not matter, because the same four bytes are sent and used for
    // masking.
    std::memcpy(key, &mask, 4);
    frame.append(key, 4);
    const qsizetype at = frame.size();
    frame.append(payload);
    char *out = frame.data() + at;
    // Masks the copy inside the frame, so the caller's payload stays as it was; i & 3 walks the
    // key in a circle.
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(out[i] ^ key[i & 3]);
    return frame;
}

// Needs the whole message: a character split between two fragments would count as cut if each were
// checked alone.
bool isUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        // `least` is the smallest code point that needs this many bytes. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        quint32 cp, least;
        if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The lead byte counts in end - p, so E2 82 at the end leaves 2 where 3 are needed and
        // fails before anything past the end is read.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

bool isSendableCloseCode(quint16 code)
{
    // The gap from 1004 to 1006 matters: 1005 and 1006 stand for a missing code and a lost
    // connection and may not travel in a frame.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

} // namespace ruvo::ws
