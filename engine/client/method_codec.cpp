/*
 * Puts method calls and answers into bytes by writing message codec values one after another. A
 * call is two values; an answer is a kind byte with one value for success or three for an error,
 * and no bytes at all for "not implemented". The decoders read in the same order through one
 * Reader and throw CodecError if the types do not fit or bytes are left over.
 */
#include "method_codec.h"

namespace ruvo::engine {

namespace {
// Read with readByte() before any value, so these do not clash with value tags of the same number.
constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kError = 0x01;
} // namespace

MethodReply MethodReply::success(EncodableValue value)
{
    MethodReply r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message, EncodableValue details)
{
    MethodReply r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

// A method named "a" with null arguments becomes 06 01 61 00: text tag, size, letter, null tag.
std::vector<uint8_t> MethodCodec::encodeCall(const MethodCall &call)
{
    std::vector<uint8_t> out;
    MessageCodec::write(out, EncodableValue(call.method));
    MessageCodec::write(out, call.arguments);
    return out;
}

MethodCall MethodCodec::decodeCall(const uint8_t *data, size_t size)
{
    MessageCodec::Reader reader(data, size);
    EncodableValue method = reader.readValue();
    const std::string *name = method.text();
    if (!name)
        throw CodecError("method call without a method name");
    // Braces evaluate left to right, and the Reader already stands after the name, so this reads
    // the arguments.
    MethodCall call{*name, reader.readValue()};
    if (!reader.atEnd())
        throw CodecError("bytes after the method call");
    return call;
}

std::vector<uint8_t> MethodCodec::encodeSuccess(const EncodableValue &result)
{
    std::vector<uint8_t> out{kSuccess};
    MessageCodec::write(out, result);
    return out;
}

std::vector<uint8_t> MethodCodec::encodeError(const std::string &code, const std::optional<std::string> &message,
                                              const EncodableValue &details)
{
    std::vector<uint8_t> out{kError};
    MessageCodec::write(out, EncodableValue(code));
    // A missing message is written as null, not left out, because decodeReply() expects three
    // values after the kind byte.
    MessageCodec::write(out, message ? EncodableValue(*message) : EncodableValue());
    MessageCodec::write(out, details);
    return out;
}

std::vector<uint8_t> MethodCodec::encodeReply(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        return encodeSuccess(reply.value);
    case MethodReply::Kind::Error:
        return encodeError(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::NotImplemented:
        break;
    }
    // Empty bytes cannot be mistaken for a success without a result, which is 00 00: the kind byte
    // and a null value.
    return {};
}

MethodReply MethodCodec::decodeReply(const uint8_t *data, size_t size)
{
    // Tested first because reading the kind byte from an empty answer would throw.
    if (size == 0)
        return MethodReply::notImplemented();
    MessageCodec::Reader reader(data, size);
    const uint8_t kind = reader.readByte();
    MethodReply reply;
    if (kind == kSuccess) {
        reply = MethodReply::success(reader.readValue());
    } else if (kind == kError) {
        // The three reads must keep the order encodeError() writes; nothing in the bytes names the
        // fields.
        EncodableValue code = reader.readValue();
        EncodableValue message = reader.readValue();
        EncodableValue details = reader.readValue();
        // The code must be text, while the message may also be null, which becomes nullopt below.
        // An empty text stays a present but empty message.
        if (!code.text() || !(message.text() || message.isNull()))
            throw CodecError("malformed error answer");
        reply = MethodReply::error(*code.text(),
                                   message.text() ? std::optional<std::string>(*message.text()) : std::nullopt,
                                   std::move(details));
    } else {
        throw CodecError("unknown answer kind");
    }
    if (!reader.atEnd())
        throw CodecError("bytes after the answer");
    return reply;
}

} // namespace ruvo::engine
