#pragma once
// The client side of the WebSocket wire (RFC 6455): the upgrade request and the check of its
// answer, frame headers, masked frames out, and the UTF-8 check of text messages.

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <QtGlobal>

namespace ruvo::ws {

enum Opcode : quint8 {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// The close codes this side sends.
enum CloseCode : quint16 {
    protocolError = 1002,
    invalidData = 1007,
    tooBig = 1009,
};

// A fresh Sec-WebSocket-Key: 16 bytes from the secure random source, in base64.
QByteArray newKey();
// The Sec-WebSocket-Accept a server proves it read the key with.
QByteArray acceptFor(const QByteArray &key);
// The GET that asks for the upgrade: no extensions, no sub-protocols, no origin.
QByteArray upgradeRequest(const QUrl &url, const QByteArray &key);

// Where the HTTP head in bytes ends (just past its blank line), or -1 while it has not.
qsizetype headEnd(QByteArrayView bytes);

struct UpgradeAnswer {
    bool accepted = false;
    int status = 0; // the answer's HTTP status; 0 when there was no readable status line
};
// Reads the server's answer head: accepted only for a 101 that switches to "websocket" with the
// proof for this key and imposes neither an extension nor a sub-protocol.
UpgradeAnswer checkUpgrade(QByteArrayView head, const QByteArray &key);

struct FrameHeader {
    bool fin = false;
    quint8 reserved = 0; // the RSV1-3 bits, as they stand in the first byte
    quint8 opcode = 0;
    bool masked = false;
    quint64 length = 0;
    int size = 0; // bytes of the header, the mask key included
};
// Reads the header at the start of bytes; false while more bytes are needed.
bool readHeader(QByteArrayView bytes, FrameHeader &out);

// One whole frame from this side: FIN set, masked with a fresh key from the secure source.
QByteArray clientFrame(quint8 opcode, QByteArrayView payload);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequences.
bool isUtf8(QByteArrayView bytes);

// Whether a peer may close with this code (RFC 6455 7.4).
bool isSendableCloseCode(quint16 code);

} // namespace ruvo::ws
