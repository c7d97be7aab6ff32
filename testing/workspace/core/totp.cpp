/*
 * Makes random keys, converts them to and from base32 and derives the six-digit code for a key and
 * a time step. A code is found by passing the time through stepAt and the resulting step, with the
 * raw key bytes, to code.
 */
#include "workspace/core/totp.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>
#include <cstring>

namespace ruvo::testing::totp {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

QByteArray newSecret()
{
    QByteArray raw(20, Qt::Uninitialized);
    for (auto &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw;
}

// Bits gather in the buffer and leave five at a time from the top; a remainder is filled up with
// zero bits. The byte 0xFF gives 31 and then 111 padded to 28, so "74".
QString toBase32(const QByteArray &bytes)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char ch : bytes) {
        buffer = (buffer << 8) | quint8(ch);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

QByteArray fromBase32(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar qc : text) {
        const char c = char(qc.toUpper().toLatin1());
        if (c == ' ' || c == '=' || c == '-')
            continue;
        const char *at = std::strchr(kAlphabet, c);
        // strchr also finds the terminating zero, so c == 0 needs its own test; characters outside
        // Latin-1 arrive as 0. A bad character yields an empty result, the same as empty input.
        if (!at || c == 0)
            return {};
        buffer = (buffer << 5) | quint32(at - kAlphabet);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// Plain division rounds towards zero, so negative times are shifted to round down: -1 us is second
// -1 and step -1, not 0.
qint64 stepAt(qint64 unixUs)
{
    const qint64 seconds = unixUs >= 0 ? unixUs / 1'000'000 : (unixUs - 999'999) / 1'000'000;
    return seconds >= 0 ? seconds / 30 : (seconds - 29) / 30;
}

QString code(const QByteArray &secret, qint64 step)
{
    QByteArray counter(8, '\0');
    qToBigEndian<quint64>(quint64(step), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    // The offset is at most 15, so the four bytes read end at index 18 at the latest, inside the
    // 20-byte MAC. Masking the top bit keeps the number within 31 bits.
    const int offset = mac[mac.size() - 1] & 0x0f;
    const quint32 binary = (quint32(quint8(mac[offset]) & 0x7f) << 24) | (quint32(quint8(mac[offset + 1])) << 16)
                           | (quint32(quint8(mac[offset + 2])) << 8) | quint32(quint8(mac[offset + 3]));
    // Zero padding keeps six digits: 2000000042 gives "000042".
    return QStringLiteral("%1").arg(binary % 1'000'000, 6, 10, QLatin1Char('0'));
}

bool isSixDigits(const QString &text)
{
    if (text.size() != 6)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace ruvo::testing::totp
