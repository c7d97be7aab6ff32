// The engine's standard method codec, over the message codec:
//   a call:    the method name (a text value), then the arguments (one value; null for none);
//   an answer: 0x00 then the result value, or 0x01 then the error code (text), the error
//              message (text or null) and the details (any value);
//   an empty answer: "not implemented" (also what a channel without a handler answers).
#pragma once

#include "encodable_value.h"
#include "message_codec.h"

#include <optional>
#include <string>
#include <vector>

namespace ruvo::engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What came back for a call.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // Success
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;

    static MethodReply success(EncodableValue value = {});
    static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt,
                             EncodableValue details = {});
    static MethodReply notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

class MethodCodec {
public:
    static std::vector<uint8_t> encodeCall(const MethodCall &call);
    static MethodCall decodeCall(const uint8_t *data, size_t size);
    static MethodCall decodeCall(const std::vector<uint8_t> &bytes) { return decodeCall(bytes.data(), bytes.size()); }

    static std::vector<uint8_t> encodeSuccess(const EncodableValue &result);
    static std::vector<uint8_t> encodeError(const std::string &code, const std::optional<std::string> &message,
                                            const EncodableValue &details);
    // Not implemented is the empty answer.
    static std::vector<uint8_t> encodeReply(const MethodReply &reply);
    static MethodReply decodeReply(const uint8_t *data, size_t size);
    static MethodReply decodeReply(const std::vector<uint8_t> &bytes)
    {
        return decodeReply(bytes.data(), bytes.size());
    }
};

} // namespace ruvo::engine
