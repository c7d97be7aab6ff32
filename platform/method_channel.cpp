/*
 * Carries method calls between the application and the host as encoded bytes over a messenger. An
 * outgoing call gives the messenger a callback with a heap-held share of the call's state, then
 * suspends until the reply or the time limit finishes that state, whichever comes first. An
 * incoming call arrives at a static callback that finds its channel through the user data, runs
 * the handler and sends one encoded response. Channels made by name through the registry belong to
 * it as QObject children.
 */
#include "platform/method_channel.h"

#include <coroutine>
#include <map>
#include <utility>
#include <vector>

namespace ruvo::platform {

namespace {

std::string utf8(const QString &s) { return s.toStdString(); }

QString qstr(const std::string &s) { return QString::fromStdString(s); }

// Shared by the waiting coroutine and the box given to the messenger, so a reply that comes after
// the coroutine has ended still finds its state alive.
struct ReplyState {
    bool done = false;
    bool timedOut = false;
    std::vector<uint8_t> bytes;
    std::coroutine_handle<> waiter;
    Timer limit;

    // Resumes the waiter inline, so the results must be set before this is called. The waiter is
    // taken out first and can be resumed only once; when nobody waits yet, done alone lets the
    // later co_await pass straight through.
    void finish()
    {
        done = true;
        limit.cancel();
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

struct ReplyAwaiter {
    std::shared_ptr<ReplyState> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { st->waiter = h; }
    void await_resume() const noexcept {}
};

// Takes over the box made in invoke() and frees it on every path, the late one included.
void onReply(const uint8_t *data, size_t size, void *userData)
{
    std::unique_ptr<std::shared_ptr<ReplyState>> box(static_cast<std::shared_ptr<ReplyState> *>(userData));
    const std::shared_ptr<ReplyState> st = *box;
    if (st->done)
        return; // answered after the limit: nobody waits for it any more
    st->bytes.assign(data, data + size);
    st->finish();
}

} // namespace

MethodResult MethodResult::success(EncodableValue value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, EncodableValue details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResult MethodResult::fromReply(const engine::MethodReply &reply)
{
    switch (reply.kind) {
    case engine::MethodReply::Kind::Success:
        return success(reply.value);
    case engine::MethodReply::Kind::Error:
        return error(qstr(reply.errorCode), reply.errorMessage ? qstr(*reply.errorMessage) : QString(),
                     reply.errorDetails);
    case engine::MethodReply::Kind::NotImplemented:
        break;
    }
    return notImplemented();
}

// Tests isNull rather than isEmpty, so a message that is present but empty is sent as an empty
// text and only an absent one is left out.
engine::MethodReply MethodResult::toReply() const
{
    switch (kind) {
    case Kind::Success:
        return engine::MethodReply::success(value);
    case Kind::Error:
        return engine::MethodReply::error(
            utf8(errorCode), errorMessage.isNull() ? std::nullopt : std::optional<std::string>(utf8(errorMessage)),
            errorDetails);
    case Kind::NotImplemented:
        break;
    }
    return engine::MethodReply::notImplemented();
}

PlatformError::PlatformError(const MethodResult &result)
    : std::runtime_error(utf8(result.errorMessage.isEmpty()
                                  ? result.errorCode
                                  : result.errorCode + QStringLiteral(": ") + result.errorMessage)),
      m_code(result.errorCode), m_message(result.errorMessage)
{}

// m_nameUtf8 is built from the member, since the parameter has been moved from; this relies on
// m_name being declared before it.
MethodChannel::MethodChannel(RuvoMessengerRef messenger, QString name, Timers *timers, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_name(std::move(name)), m_timers(timers), m_nameUtf8(m_name.toUtf8())
{}

MethodChannel::~MethodChannel()
{
    // The messenger was given this object as user data, so the registration has to go before the
    // object does.
    if (m_handler)
        RuvoMessengerSetHandler(m_messenger, m_nameUtf8.constData(), nullptr, nullptr);
}

void MethodChannel::setMessenger(RuvoMessengerRef messenger)
{
    if (messenger == m_messenger)
        return;
    // Cleared while m_messenger still names the old messenger; otherwise calls from there would go
    // on reaching this channel.
    if (m_handler)
        RuvoMessengerSetHandler(m_messenger, m_nameUtf8.constData(), nullptr, nullptr);
    m_messenger = messenger;
    installHandler();
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
    installHandler();
}

void MethodChannel::installHandler()
{
    RuvoMessengerSetHandler(m_messenger, m_nameUtf8.constData(), m_handler ? &MethodChannel::onMessage : nullptr, this);
}

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, EncodableValue arguments)
{
    // Everything needed is copied first: the channel may be gone when the answer comes.
    const RuvoMessengerRef messenger = m_messenger;
    const QByteArray name = m_nameUtf8;
    Timers *timers = m_timers;
    const std::vector<uint8_t> bytes = engine::MethodCodec::encodeCall({utf8(method), std::move(arguments)});
    if (!messenger)
        co_return MethodResult::notImplemented();
    auto st = std::make_shared<ReplyState>();
    // Once the send is accepted the box belongs to onReply; when it is refused the box is freed
    // here.
    auto *box = new std::shared_ptr<ReplyState>(st);
    if (!RuvoMessengerSend(messenger, name.constData(), bytes.data(), bytes.size(), &onReply, box)) {
        delete box;
        co_return MethodResult::notImplemented();
    }
    if (timers && !st->done) {
        // Weak, because the state owns the timer: a strong capture would make the two keep each
        // other alive.
        std::weak_ptr<ReplyState> weak = st;
        st->limit = timers->start(kAnswerLimit, [weak] {
            if (auto s = weak.lock(); s && !s->done) {
                // Set before finish(), which resumes the coroutine at once and so lets it read
                // timedOut.
                s->timedOut = true;
                s->finish();
            }
        });
    }
    ReplyAwaiter awaiter{st};
    co_await awaiter;
    if (st->timedOut)
        co_return MethodResult::error(QStringLiteral("timeout"), QStringLiteral("The host did not answer in time."));
    co_return MethodResult::fromReply(engine::MethodCodec::decodeReply(st->bytes.data(), st->bytes.size()));
}

void MethodChannel::onMessage(RuvoMessengerRef messenger, const char *, const uint8_t *data, size_t size,
                              RuvoMessageResponseRef response, void *userData)
{
    auto *self = static_cast<MethodChannel *>(userData);
    std::vector<uint8_t> out;
    try {
        engine::MethodCall call;
        // A separate try, so only a call that cannot be decoded gets "malformed_call"; a failure
        // to encode the result ends in the outer handlers as "error".
        try {
            call = engine::MethodCodec::decodeCall(data, size);
        } catch (const engine::CodecError &e) {
            out = engine::MethodCodec::encodeError("malformed_call", std::string(e.what()), {});
            RuvoMessengerRespond(messenger, response, out.data(), out.size());
            return;
        }
        // A copy: the handler may replace itself.
        const Handler handler = self->m_handler;
        const MethodResult result =
            handler ? handler(qstr(call.method), call.arguments) : MethodResult::notImplemented();
        out = engine::MethodCodec::encodeReply(result.toReply());
    } catch (const std::exception &e) {
        out = engine::MethodCodec::encodeError("error", std::string(e.what()), {});
    } catch (...) {
        out = engine::MethodCodec::encodeError("error", std::nullopt, {});
    }
    RuvoMessengerRespond(messenger, response, out.data(), out.size());
}

LocalMessenger::LocalMessenger() : m_context(std::make_unique<QObject>())
{
    QObject *context = m_context.get();
    m_pair = std::make_unique<engine::MessengerPair>([context](std::function<void()> task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    });
}

LocalMessenger::~LocalMessenger()
{
    // The pair goes first: its deliveries are posted to the context by raw pointer. Deliveries
    // still queued are dropped with the context.
    m_pair.reset();
    m_context.reset();
}

MethodChannels::MethodChannels(RuvoMessengerRef messenger, Timers &timers, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_timers(timers)
{}

MethodChannels::~MethodChannels() = default;

MethodChannel &MethodChannels::channel(const QString &name)
{
    auto it = m_channels.find(name);
    if (it == m_channels.end())
        it = m_channels.emplace(name, new MethodChannel(m_messenger, name, &m_timers, this)).first;
    return *it->second;
}

} // namespace ruvo::platform
