// A named method channel over a messenger, for hosts written in plain C++ (no Qt). The
// application's side of the same channels is platform/method_channel.h.
#pragma once

#include "method_codec.h"
#include "ruvo_messenger.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ruvo::engine {

// The one answer to one incoming call. Copies share the answer: the first one given counts,
// later ones are ignored. When the last copy goes away unanswered the call is answered
// "not implemented".
class MethodResponder {
public:
    void success(const EncodableValue &result = {});
    void error(const std::string &code, const std::optional<std::string> &message = std::nullopt,
               const EncodableValue &details = {});
    void notImplemented();
    void reply(const MethodReply &reply);
    bool answered() const;

    struct State;
    explicit MethodResponder(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, MethodResponder responder)>;
    // Hears the answer to a call. An answer that cannot be decoded arrives as the error
    // "malformed_reply".
    using ReplyCallback = std::function<void(const MethodReply &reply)>;

    // The messenger must outlive the channel and every responder it handed out.
    MethodChannel(RuvoMessengerRef messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return m_name; }

    // An empty handler removes it; calls then get "not implemented". A handler that throws
    // answers the error "error" with the exception's text, unless it answered already.
    void setMethodCallHandler(Handler handler);

    // Sends the call; false when the messenger refused it. Throws CodecError for arguments
    // that cannot be encoded.
    bool invokeMethod(const std::string &method, const EncodableValue &arguments = {}, ReplyCallback onReply = {});

private:
    static void onMessage(RuvoMessengerRef messenger, const char *channel, const uint8_t *data, size_t size,
                          RuvoMessageResponseRef response, void *userData);

    RuvoMessengerRef m_messenger;
    std::string m_name;
    Handler m_handler;
};

} // namespace ruvo::engine
