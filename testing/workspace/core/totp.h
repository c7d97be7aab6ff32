#pragma once
// Time-based one-time codes (30 s steps, 6 digits, HMAC-SHA1) and the base32 form of their keys.

#include <QByteArray>
#include <QString>

namespace ruvo::testing::totp {

QByteArray newSecret();                     // 20 random bytes
QString toBase32(const QByteArray &bytes);  // RFC 4648 alphabet, no padding
QByteArray fromBase32(const QString &text); // ignores case, spaces and padding
qint64 stepAt(qint64 unixUs);               // 30-second step number
QString code(const QByteArray &secret, qint64 step);
bool isSixDigits(const QString &text);

} // namespace ruvo::testing::totp
