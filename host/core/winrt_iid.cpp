/*
 * Computes interface ids at run time from signature text. ParameterizedSignature joins a generic
 * id and its arguments, and ParameterizedInterfaceId hashes the result behind a fixed namespace
 * and shapes the digest into an id. The hash covers each character, so a change of letter case,
 * brace or semicolon in a signature gives another id. Nothing is cached: each call hashes again.
 */
#include "winrt_iid.h"

#include <cstdio>

namespace ruvo::host {

namespace {

constexpr std::string_view kTypedEventHandler = "9de1c534-6ae1-11e0-84e1-18a905bcc53f";
constexpr std::string_view kReference = "61c17706-2d65-11e0-9ae8-d48564015472";
constexpr std::string_view kToastNotification =
    "rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80})";
constexpr std::string_view kToastFailedEventArgs =
    "rc(Windows.UI.Notifications.ToastFailedEventArgs;{35176862-cfd4-44f8-ad64-f500fd896c3b})";
constexpr std::string_view kObject = "cinterface(IInspectable)";
constexpr std::string_view kDateTime = "struct(Windows.Foundation.DateTime;i8)";

// The namespace of these name-based ids, 11f47ad5-7b73-42c0-abae-878b1e16adee, in byte order.
constexpr uint8_t kNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                    0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

// n must be 1 to 31, since 0 would shift by 32, which is undefined; the calls here use 1, 5 and
// 30.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

std::array<uint8_t, 20> Sha1(std::string_view bytes)
{
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    std::string data(bytes);
    // Taken from the input before padding, because the digest covers the original length in bits.
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    data.push_back(char(0x80));
    // Stops 8 bytes short of a block to leave room for the length. A 3-byte input gets 0x80, 52
    // zeros and the length, 64 bytes in all; a 60-byte one spills into a second block.
    while (data.size() % 64 != 56)
        data.push_back(0);
    for (int i = 7; i >= 0; --i)
        data.push_back(char(uint8_t(bits >> (i * 8))));
    for (size_t block = 0; block < data.size(); block += 64) {
        uint32_t w[80];
        // Assembling words byte by byte reads them big-endian whatever the machine's own order.
        for (int i = 0; i < 16; ++i) {
            const auto *p = reinterpret_cast<const uint8_t *>(data.data() + block + size_t(i) * 4);
            w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5a827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ed9eba1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
            else
                f = b ^ c ^ d, k = 0xca62c1d6;
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            // The order matters: each variable takes its neighbour's old value before that
            // neighbour is overwritten, and t was computed from all five beforehand.
            e = d, d = c, c = rotl(b, 30), b = a, a = t;
        }
        // Adding to the running state carries each block's result into the next.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i)
        out[size_t(i)] = uint8_t(h[i / 4] >> (24 - (i % 4) * 8));
    return out;
}

InterfaceId ParameterizedInterfaceId(std::string_view signature)
{
    // The length is passed because the namespace is raw bytes without a terminator.
    std::string input(reinterpret_cast<const char *>(kNamespace), sizeof kNamespace);
    input.append(signature);
    std::array<uint8_t, 20> b = Sha1(input);
    // Keeps the low four bits and sets the high ones, so 0x2c becomes 0x5c and the third printed
    // group starts with 5.
    b[6] = uint8_t((b[6] & 0x0f) | 0x50); // version 5: name-based with SHA-1
    b[8] = uint8_t((b[8] & 0x3f) | 0x80); // the standard variant
    InterfaceId id;
    // Digest bytes are read high byte first, so the printed id shows them in digest order; the
    // last four of the twenty are unused.
    id.data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    id.data2 = uint16_t(b[4] << 8 | b[5]);
    id.data3 = uint16_t(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i)
        id.data4[i] = b[size_t(8 + i)];
    return id;
}

std::string ParameterizedSignature(std::string_view genericId, std::initializer_list<std::string_view> arguments)
{
    std::string out = "pinterface({";
    out.append(genericId);
    out += '}';
    for (std::string_view argument : arguments) {
        out += ';';
        out.append(argument);
    }
    return out + ')';
}

std::string FormatInterfaceId(const InterfaceId &id)
{
    // The text takes 36 characters and a terminator, which fits in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(id.data1),
                  unsigned(id.data2), unsigned(id.data3), id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                  id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
    return buf;
}

InterfaceId ToastActivatedHandlerId()
{
    // Argument order is part of the hashed text: the sender's type comes first, then that of the
    // event arguments.
    return ParameterizedInterfaceId(ParameterizedSignature(kTypedEventHandler, {kToastNotification, kObject}));
}

InterfaceId ToastFailedHandlerId()
{
    return ParameterizedInterfaceId(
        ParameterizedSignature(kTypedEventHandler, {kToastNotification, kToastFailedEventArgs}));
}

InterfaceId DateTimeReferenceId() { return ParameterizedInterfaceId(ParameterizedSignature(kReference, {kDateTime})); }

} // namespace ruvo::host
