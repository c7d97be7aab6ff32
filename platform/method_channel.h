#pragma once
// The application's side of the engine's method channels: calls to the host as awaitable tasks,
// and one handler for the calls the host makes. Values are engine::EncodableValue; see
// method_channel_json.h to move them to and from JSON.

#include "base/clock.h"
#include "encodable_value.h"
#include "messenger_pair.h"
#include "method_codec.h"
#include "ruvo_messenger.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace ruvo::platform {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// What a call came back with. NotImplemented is the empty answer: no handler on the other side
// (the engine's missing-plug-in case) or a handler that does not know the method.
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value;
    QString errorCode;
    QString errorMessage; // null when the error carried none
    EncodableValue errorDetails;

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(QString code, QString message = {}, EncodableValue details = {});
    static MethodResult notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }

    static MethodResult fromReply(const engine::MethodReply &reply);
    engine::MethodReply toReply() const;
};

// An error answer of the host, for callers that turn it into a failure.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const MethodResult &result);
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

class MethodChannel : public QObject {
    Q_OBJECT
public:
    // Answers one call from the host, on the UI thread. Throwing answers the error "error".
    using Handler = std::function<MethodResult(const QString &method, const EncodableValue &arguments)>;

    // The host answers within this, or the call ends with the error "timeout".
    static constexpr Millis kAnswerLimit{15'000};

    // Without timers a call waits for the host's answer however long it takes (tests only).
    MethodChannel(RuvoMessengerRef messenger, QString name, Timers *timers = nullptr, QObject *parent = nullptr);
    ~MethodChannel() override;

    const QString &name() const { return m_name; }
    RuvoMessengerRef messenger() const { return m_messenger; }
    // Moves the channel, and its handler, to another messenger (null: no host at all).
    void setMessenger(RuvoMessengerRef messenger);

    // Sends a call and waits for its answer. Without a messenger, or when the messenger refuses
    // the call, the answer is NotImplemented. A host that does not answer within kAnswerLimit
    // gives the error "timeout"; its late answer is dropped. Throws engine::CodecError for arguments that
    // cannot be encoded and for an answer that cannot be decoded. Safe to await after the
    // channel is gone: the answer does not touch it.
    QCoro::Task<MethodResult> invoke(QString method, EncodableValue arguments = {});

    // An empty handler removes it; the host's calls then get the empty answer.
    void setMethodCallHandler(Handler handler);
    bool hasMethodCallHandler() const { return bool(m_handler); }

private:
    static void onMessage(RuvoMessengerRef messenger, const char *channel, const uint8_t *data, size_t size,
                          RuvoMessageResponseRef response, void *userData);
    void installHandler();

    RuvoMessengerRef m_messenger;
    QString m_name;
    Timers *m_timers;
    QByteArray m_nameUtf8;
    Handler m_handler;
};

// The channels of one messenger, one per name, made on first use and kept until this goes. Made at
// start-up over the engine's messenger (tests make one over a LocalMessenger, or over none: then
// every call answers NotImplemented).
class MethodChannels : public QObject {
    Q_OBJECT
public:
    MethodChannels(RuvoMessengerRef messenger, Timers &timers, QObject *parent = nullptr);
    ~MethodChannels() override;
    RuvoMessengerRef messenger() const { return m_messenger; }
    MethodChannel &channel(const QString &name);

private:
    RuvoMessengerRef m_messenger;
    Timers &m_timers;
    std::map<QString, MethodChannel *> m_channels;
};

// Both ends of a messenger in this process, delivering on the Qt event loop: for tests, which
// play the host on host() while the application talks on app().
class LocalMessenger {
public:
    LocalMessenger();
    ~LocalMessenger();
    RuvoMessengerRef app() const { return m_pair->app(); }
    RuvoMessengerRef host() const { return m_pair->host(); }

private:
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<engine::MessengerPair> m_pair;
};

} // namespace ruvo::platform
