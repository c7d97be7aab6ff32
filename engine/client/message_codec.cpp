/*
 * Turns one value into tagged bytes and back, and throws CodecError for values or input that break
 * the format. Encoding visits the value's variant with a Writer, which appends to the caller's
 * buffer and visits itself again for the contents of lists and maps. Decoding moves a Reader over
 * memory it does not own: its reads go through take(), which checks the length and advances the
 * position, and readValue() chooses a branch by tag. Both directions share the tags, the UTF-8
 * check and the nesting limit, so a format change on one side needs its match on the other.
 */
#include "message_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ruvo::engine {

namespace {

// These numbers are written into the output, so renumbering one changes the format for both Writer
// and readValue().
enum Tag : uint8_t {
    kNull = 0x00,
    kFalse = 0x01,
    kTrue = 0x02,
    kInt32 = 0x03,
    kInt64 = 0x04,
    kDouble = 0x05,
    kText = 0x06,
    kBytes = 0x07,
    kInt32List = 0x08,
    kInt64List = 0x09,
    kDoubleList = 0x0A,
    kList = 0x0B,
    kMap = 0x0C,
};

// Appends the low width bytes of v, lowest first: 0x0102 with width 4 gives 02 01 00 00. Shifting
// keeps the result the same whatever the machine's byte order.
void putLittleEndian(std::vector<uint8_t> &out, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t getLittleEndian(const uint8_t *p, size_t width)
{
    uint64_t v = 0;
    // Each byte is widened to 64 bits before the shift; left as an int, a shift by 32 or more
    // would be undefined.
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint64_t doubleBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

double bitsDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Writes seven bits per byte, lowest group first, with the top bit set while more follow: 300
// splits into 0x2C and 2 and is written AC 02. The loop body runs before its test, so 0 still
// takes one byte.
void putSize(std::vector<uint8_t> &out, size_t size)
{
    if (size > std::numeric_limits<uint32_t>::max())
        throw CodecError("value too large to encode");
    uint32_t v = uint32_t(size);
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out.push_back(byte);
    } while (v);
}

struct Writer {
    std::vector<uint8_t> &out;
    // Lists and maps open at the moment. Nested visits pass *this, so they all count in the same
    // Writer.
    int depth = 0;

    // Applies the same limit as readValue(), so nesting that can be written can also be read: 64
    // containers inside one another pass, the 65th throws.
    void enter()
    {
        if (depth >= MessageCodec::kMaxDepth)
            throw CodecError("values nested too deeply");
        ++depth;
    }

    void operator()(std::monostate) { out.push_back(kNull); }
    void operator()(bool b) { out.push_back(b ? kTrue : kFalse); }
    void operator()(int32_t i)
    {
        out.push_back(kInt32);
        putLittleEndian(out, uint32_t(i), 4);
    }
    void operator()(int64_t i)
    {
        out.push_back(kInt64);
        putLittleEndian(out, uint64_t(i), 8);
    }
    void operator()(double d)
    {
        out.push_back(kDouble);
        putLittleEndian(out, doubleBits(d), 8);
    }
    void operator()(const std::string &s)
    {
        // Checked before the tag goes out, so refused text adds no bytes of its own.
        if (!isValidUtf8(s.data(), s.size()))
            throw CodecError("text is not UTF-8");
        out.push_back(kText);
        putSize(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    void operator()(const std::vector<uint8_t> &b)
    {
        out.push_back(kBytes);
        putSize(out, b.size());
        out.insert(out.end(), b.begin(), b.end());
    }
    void operator()(const std::vector<int32_t> &l)
    {
        out.push_back(kInt32List);
        putSize(out, l.size());
        for (int32_t i : l)
            putLittleEndian(out, uint32_t(i), 4);
    }
    void operator()(const std::vector<int64_t> &l)
    {
        out.push_back(kInt64List);
        putSize(out, l.size());
        for (int64_t i : l)
            putLittleEndian(out, uint64_t(i), 8);
    }
    void operator()(const std::vector<double> &l)
    {
        out.push_back(kDoubleList);
        putSize(out, l.size());
        for (double d : l)
            putLittleEndian(out, doubleBits(d), 8);
    }
    void operator()(const EncodableList &l)
    {
        enter();
        out.push_back(kList);
        putSize(out, l.size());
        for (const auto &v : l)
            std::visit(*this, v.variant());
        --depth;
    }
    void operator()(const EncodableMap &m)
    {
        enter();
        out.push_back(kMap);
        // Counts entries, not values: a map of two entries writes 2 and then four values.
        putSize(out, m.size());
        for (const auto &[k, v] : m) {
            std::visit(*this, k.variant());
            std::visit(*this, v.variant());
        }
        --depth;
    }
};

} // namespace

// Rebuilds each code point from its lead byte and n continuation bytes, then checks its range. E2
// 82 AC starts as 2, grows to 0x82 and ends as 0x20AC, which passes. Empty input is valid.
bool isValidUtf8(const char *data, size_t size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(data);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and n more must be left. With n = 2 and two bytes left the sequence is cut
        // off, and the loop below would read past the end.
        if (size - i <= n)
            return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Smallest code point that needs n continuation bytes; anything lower is an overlong form.
        // C0 80 gives 0 with n = 1, below 0x80, and is refused. Index 0 is not used, since single
        // bytes are handled above.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Appends without clearing out, so several values can follow one another. If a nested value
// throws, the bytes written before it stay in out.
void MessageCodec::write(std::vector<uint8_t> &out, const EncodableValue &value)
{
    std::visit(Writer{out}, value.variant());
}

std::vector<uint8_t> MessageCodec::encode(const EncodableValue &value)
{
    std::vector<uint8_t> out;
    write(out, value);
    return out;
}

EncodableValue MessageCodec::decode(const uint8_t *data, size_t size)
{
    Reader reader(data, size);
    EncodableValue v = reader.readValue();
    if (!reader.atEnd())
        throw CodecError("bytes after the value");
    return v;
}

// Returns a pointer into the input, not a copy, so it is good only as long as the caller's buffer.
const uint8_t *MessageCodec::Reader::take(size_t n)
{
    // m_pos never passes m_size, so this subtraction cannot wrap, as m_pos + n might for a large
    // n.
    if (n > m_size - m_pos)
        throw CodecError("value cut short");
    const uint8_t *p = m_data + m_pos;
    m_pos += n;
    return p;
}

uint8_t MessageCodec::Reader::readByte() { return *take(1); }

uint32_t MessageCodec::Reader::readSize()
{
    // Five groups of seven bits make up to 35 bits, so the sum is kept in 64 and compared with the
    // 32-bit limit at the end.
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t byte = readByte();
        v |= uint64_t(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            // A final zero byte after the first adds nothing: 80 00 would be a second way to write
            // 0. Refusing it leaves one encoding for each size.
            if (i > 0 && byte == 0)
                throw CodecError("size not in its shortest form");
            if (v > std::numeric_limits<uint32_t>::max())
                throw CodecError("size out of range");
            return uint32_t(v);
        }
    }
    throw CodecError("size out of range");
}

std::string MessageCodec::Reader::readText()
{
    const uint32_t n = readSize();
    const auto *p = reinterpret_cast<const char *>(take(n));
    if (!isValidUtf8(p, n))
        throw CodecError("text is not UTF-8");
    return std::string(p, n);
}

template <typename T>
std::vector<T> MessageCodec::Reader::readFixedList(size_t width)
{
    const uint32_t count = readSize();
    // Dividing avoids the overflow that count * width could have. With 20 bytes left and width 8,
    // at most 2 elements are accepted, so the reserve below stays within what the input can fill.
    if (count > remaining() / width)
        throw CodecError("value cut short");
    std::vector<T> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bits = getLittleEndian(take(width), width);
        if constexpr (std::is_same_v<T, double>)
            out.push_back(bitsDouble(bits));
        else if constexpr (std::is_same_v<T, int32_t>)
            out.push_back(int32_t(uint32_t(bits)));
        else
            out.push_back(int64_t(bits));
    }
    return out;
}

EncodableValue MessageCodec::Reader::readValue() { return readValue(0); }

EncodableValue MessageCodec::Reader::readValue(int depth)
{
    const uint8_t tag = readByte();
    switch (tag) {
    case kNull:
        return EncodableValue();
    case kFalse:
        return EncodableValue(false);
    case kTrue:
        return EncodableValue(true);
    case kInt32:
        return EncodableValue(int32_t(uint32_t(getLittleEndian(take(4), 4))));
    case kInt64:
        return EncodableValue(int64_t(getLittleEndian(take(8), 8)));
    case kDouble:
        return EncodableValue(bitsDouble(getLittleEndian(take(8), 8)));
    case kText:
        return EncodableValue(readText());
    case kBytes: {
        const uint32_t n = readSize();
        const uint8_t *p = take(n);
        return EncodableValue(std::vector<uint8_t>(p, p + n));
    }
    case kInt32List:
        return EncodableValue(readFixedList<int32_t>(4));
    case kInt64List:
        return EncodableValue(readFixedList<int64_t>(8));
    case kDoubleList:
        return EncodableValue(readFixedList<double>(8));
    case kList:
    case kMap: {
        // Checked before the recursion, so the input cannot choose how deep the calls go.
        if (depth >= kMaxDepth)
            throw CodecError("values nested too deeply");
        const uint32_t count = readSize();
        // Every element takes at least one byte; a larger count is a lie, not a reason to allocate.
        if (count > remaining())
            throw CodecError("value cut short");
        if (tag == kList) {
            EncodableList list;
            // Reserves only what the budget still covers; a longer list grows through push_back.
            // The budget is spent and not given back, so all lists read by one Reader together
            // reserve no more bytes ahead than the input size.
            const size_t ahead = std::min<size_t>(count, m_reserveBudget / sizeof(EncodableValue));
            m_reserveBudget -= ahead * sizeof(EncodableValue);
            list.reserve(ahead);
            for (uint32_t i = 0; i < count; ++i)
                list.push_back(readValue(depth + 1));
            return EncodableValue(std::move(list));
        }
        EncodableMap map;
        for (uint32_t i = 0; i < count; ++i) {
            // Key and value are read in separate statements because the order in which function
            // arguments are evaluated is not fixed, and the key comes first in the bytes.
            EncodableValue key = readValue(depth + 1);
            EncodableValue value = readValue(depth + 1);
            map.append(std::move(key), std::move(value));
        }
        return EncodableValue(std::move(map));
    }
    default:
        throw CodecError("unknown value tag");
    }
}

} // namespace ruvo::engine
