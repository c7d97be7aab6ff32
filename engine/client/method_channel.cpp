/*
 * Carries method calls and their answers over a binary messenger. Outgoing calls are encoded and
 * sent with a heap-held callback that decodes the answer; incoming ones reach onMessage(), which
 * decodes the call and hands the handler a responder. Responder copies share one State, whose flag
 * lets a single answer through and whose destructor sends the empty answer if none was given.
 */
#include "method_channel.h"

#include <exception>
#include <vector>

namespace ruvo::engine {

struct MethodResponder::State {
    RuvoMessengerRef messenger;
    RuvoMessageResponseRef response;
    bool answered = false;

    void send(const std::vector<uint8_t> &bytes)
    {
        if (answered)
            return;
        // Set before the messenger is called, so a nested attempt to answer stops at the check
        // above.
        answered = true;
        RuvoMessengerRespond(messenger, response, bytes.data(), bytes.size());
    }

    ~State() { send({}); }
};

void MethodResponder::success(const EncodableValue &result) { reply(MethodReply::success(result)); }

void MethodResponder::error(const std::string &code, const std::optional<std::string> &message,
                            const EncodableValue &details)
{
    reply(MethodReply::error(code, message, details));
}

void MethodResponder::notImplemented() { reply(MethodReply::notImplemented()); }

void MethodResponder::reply(const MethodReply &reply)
{
    if (m_state->answered)
        return;
    std::vector<uint8_t> bytes;
    try {
        bytes = MethodCodec::encodeReply(reply);
    } catch (const CodecError &e) {
        // A result that cannot be encoded still gets an answer: the caller receives this error
        // instead of the result. Nothing has been sent yet, since encoding comes before send().
        bytes = MethodCodec::encodeError("malformed_reply", std::string(e.what()), {});
    }
    m_state->send(bytes);
}

bool MethodResponder::answered() const { return m_state->answered; }

MethodChannel::MethodChannel(RuvoMessengerRef messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{}

MethodChannel::~MethodChannel()
{
    // A channel that only sends has no handler and leaves the registration alone, as another
    // channel may have set it under the same name.
    if (m_handler)
        RuvoMessengerSetHandler(m_messenger, m_name.c_str(), nullptr, nullptr);
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
    // The messenger keeps this as user data, so the channel must stay at the same address while
    // registered.
    RuvoMessengerSetHandler(m_messenger, m_name.c_str(), m_handler ? &MethodChannel::onMessage : nullptr, this);
}

bool MethodChannel::invokeMethod(const std::string &method, const EncodableValue &arguments, ReplyCallback onReply)
{
    const std::vector<uint8_t> bytes = MethodCodec::encodeCall(MethodCall{method, arguments});
    if (!onReply)
        return RuvoMessengerSend(m_messenger, m_name.c_str(), bytes.data(), bytes.size(), nullptr, nullptr) != 0;
    // The messenger passes back one plain pointer, so the callback moves to the heap. The reply
    // function takes ownership of it, and a refused send deletes it below.
    auto *box = new ReplyCallback(std::move(onReply));
    const auto reply = [](const uint8_t *data, size_t size, void *userData) {
        std::unique_ptr<ReplyCallback> cb(static_cast<ReplyCallback *>(userData));
        MethodReply r;
        try {
            r = MethodCodec::decodeReply(data, size);
        } catch (const CodecError &e) {
            r = MethodReply::error("malformed_reply", std::string(e.what()));
        }
        (*cb)(r);
    };
    if (!RuvoMessengerSend(m_messenger, m_name.c_str(), bytes.data(), bytes.size(), reply, box)) {
        delete box;
        return false;
    }
    return true;
}

void MethodChannel::onMessage(RuvoMessengerRef messenger, const char *, const uint8_t *data, size_t size,
                              RuvoMessageResponseRef response, void *userData)
{
    auto *self = static_cast<MethodChannel *>(userData);
    auto state = std::make_shared<MethodResponder::State>();
    state->messenger = messenger;
    state->response = response;
    // Made before decoding, so every early return below still leads to an answer.
    MethodResponder responder(std::move(state));
    MethodCall call;
    try {
        call = MethodCodec::decodeCall(data, size);
    } catch (const CodecError &e) {
        responder.error("malformed_call", std::string(e.what()));
        return;
    }
    // A copy: the handler may replace itself.
    const Handler handler = self->m_handler;
    // Returning drops the only responder, and State's destructor answers "not implemented".
    if (!handler)
        return;
    try {
        // The handler gets a copy of the responder and may keep it to answer later. The local one
        // remains for the catch blocks, where an error after an earlier answer is ignored.
        handler(call, responder);
    } catch (const std::exception &e) {
        responder.error("error", std::string(e.what()));
    } catch (...) {
        responder.error("error");
    }
}

} // namespace ruvo::engine
