// The engine's standard message codec: one value as bytes.
//
// A value is one tag byte followed by its payload; numbers are little-endian, sizes and counts
// are unsigned LEB128 (minimal form, below 2^32):
//   0x00 null          0x01 false        0x02 true
//   0x03 int32 (4 bytes, two's complement)   0x04 int64 (8 bytes)   0x05 double (8 bytes, IEEE 754)
//   0x06 text: size, UTF-8 bytes       0x07 bytes: size, bytes
//   0x08 int32 list: count, 4 bytes each    0x09 int64 list: count, 8 bytes each
//   0x0A double list: count, 8 bytes each   0x0B list: count, values
//   0x0C map: count, then key and value for each entry, in order
#pragma once

#include "encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruvo::engine {

// Bytes that are not a well-formed value, or a value that cannot be written.
class CodecError : public std::runtime_error {
public:
    explicit CodecError(const std::string &what) : std::runtime_error(what) {}
};

class MessageCodec {
public:
    // Deeper nesting than this is refused when reading, so hostile bytes cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    static std::vector<uint8_t> encode(const EncodableValue &value);
    // The whole buffer must be exactly one value.
    static EncodableValue decode(const uint8_t *data, size_t size);
    static EncodableValue decode(const std::vector<uint8_t> &bytes) { return decode(bytes.data(), bytes.size()); }

    // Piecewise use, for envelopes that hold several values in a row.
    static void write(std::vector<uint8_t> &out, const EncodableValue &value);
    class Reader {
    public:
        Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size), m_reserveBudget(size) {}
        EncodableValue readValue();
        uint8_t readByte();
        bool atEnd() const { return m_pos == m_size; }
        size_t remaining() const { return m_size - m_pos; }

    private:
        EncodableValue readValue(int depth);
        uint32_t readSize();
        const uint8_t *take(size_t n);
        std::string readText();
        template <typename T>
        std::vector<T> readFixedList(size_t width);

        const uint8_t *m_data;
        size_t m_size;
        size_t m_pos = 0;
        // Bytes that lists may still reserve ahead of their elements. A count is only a claim, and
        // nested lists each claiming the rest of the input would otherwise reserve many times its size.
        size_t m_reserveBudget;
    };
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const char *data, size_t size);

} // namespace ruvo::engine
