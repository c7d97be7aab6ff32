/*
 * Percent-encodes text for URLs byte by byte over its UTF-8 form, and makes random hex strings.
 * The public encoders share one loop and differ in the punctuation they keep and in how a space is
 * written.
 */
#include "base/url_encoding.h"

#include <QRandomGenerator>
#include <cstring>

namespace ruvo {

namespace {

QString encode(const QString &text, const char *keep, bool spaceAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also matches the terminating zero, so a NUL byte is ruled out first and comes out
        // as %00.
        if (alnum || (c < 0x80 && c != 0 && std::strchr(keep, c))) {
            out += QLatin1Char(char(c));
        } else if (spaceAsPlus && c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xf]);
        }
    }
    return out;
}

} // namespace

QString encodeComponent(const QString &text) { return encode(text, "-_.!~*'()", false); }

QString encodeQueryComponent(const QString &text) { return encode(text, "-_.*~", true); }

std::optional<QString> pathSegment(const QString &id)
{
    // The encoder leaves dots as they are, so these two would act as path steps, not names.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    return encodeComponent(id);
}

// Two lowercase hex digits for each byte: 16 bytes give 32 characters.
QString secureRandomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(gen->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace ruvo
