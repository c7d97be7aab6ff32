#include "notify/ruvo_notify_native.h"

#include "base/async.h"
#include "base/guard.h"
#include "platform/method_channel_json.h"

#include <QUrl>
#include <array>
#include <limits>

namespace ruvo {

using platform::EncodableMap;
using platform::EncodableValue;
using platform::MethodResult;

namespace {

constexpr std::array<std::string_view, 8> kMessageAlertKeys = {
    "recipient_id", "server_url", "channel_id", "message_id", "expires_at_ms", "sender_name", "channel_name", "is_dm",
};

std::string utf8(const QString &s) { return s.toStdString(); }

bool textOfLength(const json::Object &map, std::string_view key, qsizetype min, qsizetype max)
{
    const auto text = json::textIf(map, key);
    return text && text->size() >= min && text->size() <= max;
}

json::Object unavailableStatus(bool supported)
{
    json::Object o;
    o["supported"] = supported;
    o["enabled"] = false;
    o["push_configured"] = false;
    o["reason"] = "unavailable";
    return o;
}

// A boolean answer: false for null, no channel or an error; any other kind is the host's fault.
bool booleanAnswer(const MethodResult &r, const char *what)
{
    if (!r.isSuccess() || r.value.isNull())
        return false;
    if (const bool *b = r.value.boolean())
        return *b;
    throw json::ParseError(std::string("the host's answer to ") + what + " is not a boolean");
}

} // namespace

NotifyNative::NotifyNative(platform::MethodChannel &channel, Clock &clock, Timers &timers, QObject *parent)
    : QObject(parent), m_channel(channel), m_clock(clock), m_timers(timers)
{}

NotifyNative::~NotifyNative()
{
    if (m_handlerInstalled)
        m_channel.setMethodCallHandler({});
}

qint64 NotifyNative::nowMs() const { return Timestamp::fromUs(m_clock.nowUs()).ms(); }

std::optional<QString> NotifyNative::notificationOrigin(const QString &url)
{
    // User information is refused even when empty ("http://@host"), which QUrl would drop.
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return std::nullopt;
    qsizetype authorityEnd = url.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = url.indexOf(stop, schemeEnd + 3);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    if (url.mid(schemeEnd + 3, authorityEnd - schemeEnd - 3).contains(u'@'))
        return std::nullopt;

    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    QString host = u.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment())
        return std::nullopt;
    const QString path = u.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return std::nullopt;
    const int port = u.port();
    if (port == 0 || port > 65535)
        return std::nullopt;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString origin = scheme + QLatin1String("://") + host;
    const int defaultPort = scheme == QLatin1String("http") ? 80 : 443;
    if (port > 0 && port != defaultPort)
        origin += u':' + QString::number(port);
    return origin;
}

bool NotifyNative::matchesNotificationAccount(const json::Object &map) const
{
    if (!m_userId || !m_origin)
        return false;
    const auto recipient = json::textIf(map, "recipient_id");
    if (!recipient || *recipient != *m_userId)
        return false;
    const auto server = json::textIf(map, "server_url");
    if (!server)
        return false;
    const auto origin = notificationOrigin(*server);
    return origin && *origin == *m_origin;
}

bool NotifyNative::unexpired(const json::Object &map) const
{
    const auto expiresAt = json::integerOrDecimalText(map.if_contains("expires_at_ms"));
    return expiresAt && *expiresAt > nowMs();
}

bool NotifyNative::validCallAction(const json::Object &map) const
{
    if (!matchesNotificationAccount(map) || !unexpired(map) || !textOfLength(map, "call_id", 1, 128))
        return false;
    const auto action = json::textIf(map, "action");
    return action
           && (*action == QLatin1String("open") || *action == QLatin1String("answer")
               || *action == QLatin1String("decline") || *action == QLatin1String("leave"));
}

QCoro::Task<> NotifyNative::initialize()
{
    if (m_initialized)
        co_return;
    // Set before the send, so callers meanwhile do not send "initialize" a second time.
    m_initialized = true;
    m_handlerInstalled = true;
    m_channel.setMethodCallHandler(
        [this](const QString &method, const EncodableValue &arguments) { return onHostCall(method, arguments); });
    const Guard guard(this);
    auto invokeTask = m_channel.invoke(QStringLiteral("initialize"));
    const MethodResult r = co_await std::move(invokeTask);
    if (!guard)
        co_return;
    if (r.isNotImplemented() || r.isError())
        m_initialized = false; // the next routine tries again
}

void NotifyNative::startInitialize() { detach(initialize()); }

MethodResult NotifyNative::onHostCall(const QString &method, const EncodableValue &arguments)
{
    if (method == QLatin1String("callControl"))
        return MethodResult::success(false);
    const bool message = method == QLatin1String("messageAction");
    if (!message && method != QLatin1String("callAction"))
        return MethodResult::success(); // push tokens and anything else: nothing happens
    const EncodableMap *map = arguments.map();
    if (!map)
        return MethodResult::success();
    json::Object action = platform::toJsonObject(*map);

    if (message) {
        if (!matchesNotificationAccount(action))
            return MethodResult::success();
        for (const char *key : {"recipient_id", "server_url", "channel_id", "message_id"}) {
            if (!textOfLength(action, key, 1, std::numeric_limits<qsizetype>::max()))
                return MethodResult::success();
        }
        if (const MessageActionHandler handler = m_messageHandler)
            handler(action);
        else
            m_pendingMessage = std::move(action);
        return MethodResult::success();
    }

    if (!validCallAction(action))
        return MethodResult::success();
    if (const CallActionHandler handler = m_callHandler)
        handler(*json::textIf(action, "call_id"), *json::textIf(action, "action"));
    else
        m_pendingCall = std::move(action);
    return MethodResult::success();
}

QCoro::Task<json::Object> NotifyNative::notificationStatus()
{
    const Guard guard(this);
    auto initializeTask = initialize();
    co_await std::move(initializeTask);
    if (!guard)
        co_return unavailableStatus(true);
    auto invokeTask = m_channel.invoke(QStringLiteral("status"));
    const MethodResult r = co_await std::move(invokeTask);
    if (r.isNotImplemented())
        co_return unavailableStatus(false);
    if (r.isError() || r.value.isNull())
        co_return unavailableStatus(true);
    const EncodableMap *map = r.value.map();
    if (!map)
        throw json::ParseError("the host's status is not a map");
    co_return platform::toJsonObject(*map);
}

QCoro::Task<bool> NotifyNative::enableNotifications()
{
    const Guard guard(this);
    auto initializeTask = initialize();
    co_await std::move(initializeTask);
    if (!guard)
        co_return false;
    auto asking = m_channel.invoke(QStringLiteral("requestPermission"));
    co_return booleanAnswer(co_await std::move(asking), "requestPermission");
}

QCoro::Task<bool> NotifyNative::openNotificationSettings()
{
    auto opening = m_channel.invoke(QStringLiteral("openSettings"));
    co_return booleanAnswer(co_await std::move(opening), "openSettings");
}

QCoro::Task<bool> NotifyNative::openCallSettings(QString device)
{
    EncodableMap arguments;
    arguments.append("device", utf8(device));
    auto opening = m_channel.invoke(QStringLiteral("openCallSettings"), std::move(arguments));
    co_return booleanAnswer(co_await std::move(opening), "openCallSettings");
}

QCoro::Task<std::optional<QString>> NotifyNative::setPushAccount(QString userId, QString serverUrl)
{
    const auto origin = notificationOrigin(serverUrl);
    if (!origin || userId.trimmed().isEmpty())
        co_return std::nullopt; // nothing sent, the bound account stays
    // Bound before anything is sent, so actions arriving from now on match against it.
    m_userId = userId;
    m_origin = origin;
    const Guard guard(this);
    auto initializeTask = initialize();
    co_await std::move(initializeTask);
    if (!guard)
        co_return std::nullopt;
    EncodableMap arguments;
    arguments.append("user_id", utf8(userId));
    arguments.append("server_url", utf8(*origin));
    // The channel ends the call after 15 s (kPushAccountLimit) with an error; a late answer is dropped.
    auto invokeTask = m_channel.invoke(QStringLiteral("setPushAccount"), std::move(arguments));
    const MethodResult r = co_await std::move(invokeTask);
    if (!r.isSuccess() || r.value.isNull())
        co_return std::nullopt;
    if (const std::string *token = r.value.text())
        co_return QString::fromStdString(*token);
    throw json::ParseError("the host's push token is not a text");
}

QCoro::Task<> NotifyNative::clearPushAccount()
{
    m_userId.reset();
    m_origin.reset();
    m_pendingCall.reset();
    m_pendingMessage.reset();
    auto invokeTask = m_channel.invoke(QStringLiteral("clearPushAccount"));
    co_await std::move(invokeTask);
}

QCoro::Task<> NotifyNative::setQuietHours(QString userId, QString serverUrl, json::Array intervals)
{
    const QString server = notificationOrigin(serverUrl).value_or(serverUrl);
    EncodableMap arguments;
    arguments.append("user_id", utf8(userId));
    arguments.append("server_url", utf8(server));
    arguments.append("intervals", platform::toEncodable(json::Value(std::move(intervals))));
    auto invokeTask = m_channel.invoke(QStringLiteral("setQuietHours"), std::move(arguments));
    co_await std::move(invokeTask);
}

QCoro::Task<> NotifyNative::showMessageAlert(json::Object alert)
{
    if (!matchesNotificationAccount(alert) || !unexpired(alert) || !textOfLength(alert, "channel_id", 1, 128)
        || !textOfLength(alert, "message_id", 1, 128))
        co_return;
    const Guard guard(this);
    auto initializeTask = initialize();
    co_await std::move(initializeTask);
    if (!guard)
        co_return;
    EncodableMap arguments;
    for (const std::string_view key : kMessageAlertKeys) {
        const json::Value *v = alert.if_contains(key);
        if (!v)
            continue;
        if (key == "server_url")
            arguments.append(std::string(key), utf8(*notificationOrigin(json::str(v->get_string()))));
        else
            arguments.append(std::string(key), platform::toEncodable(*v));
    }
    auto invokeTask = m_channel.invoke(QStringLiteral("showMessage"), std::move(arguments));
    co_await std::move(invokeTask);
}

QCoro::Task<> NotifyNative::showIncomingCall(json::Object call, std::optional<QString> recipientId, QString serverUrl,
                                             bool waiting)
{
    const Guard guard(this);
    auto initializeTask = initialize();
    co_await std::move(initializeTask);
    if (!guard)
        co_return;
    json::Object account;
    account["recipient_id"] = recipientId ? json::value(*recipientId) : json::Value(nullptr);
    account["server_url"] = json::value(serverUrl);
    if (!matchesNotificationAccount(account))
        co_return;

    const auto id = json::textIf(call, "id");
    if (!id || id->isEmpty())
        co_return;
    const auto expiresText = json::optString(call, "expires_at");
    const auto expiry = expiresText ? parseIso8601(*expiresText) : std::nullopt;
    if (expiry && expiry->us <= m_clock.nowUs())
        co_return;

    json::Object caller;
    if (const json::Value *c = json::find(call, "caller")) {
        if (!c->is_object())
            throw json::ParseError("caller is not a map");
        caller = c->get_object();
    }
    QString title = QStringLiteral("Someone");
    if (const auto displayName = json::optString(caller, "display_name"); displayName && !displayName->isEmpty())
        title = *displayName;
    else if (const auto username = json::optString(caller, "username"))
        title = *username;

    const json::Value *kind = call.if_contains("kind");
    const bool video = kind && kind->is_string() && kind->get_string() == "video";
    EncodableMap arguments;
    arguments.append("id", utf8(*id));
    arguments.append("title", utf8(title));
    arguments.append("body", video ? "Video call in Ruvo" : "Voice call in Ruvo");
    arguments.append("expires_at", expiry ? expiry->ms() : nowMs() + 45'000);
    arguments.append("video", video);
    if (const auto channelId = json::textIf(call, "channel_id"))
        arguments.append("channel_id", utf8(*channelId));
    if (waiting)
        arguments.append("waiting", true);
    if (recipientId)
        arguments.append("recipient_id", utf8(*recipientId));
    arguments.append("server_url", utf8(*notificationOrigin(serverUrl)));
    auto invokeTask = m_channel.invoke(QStringLiteral("showCall"), std::move(arguments));
    co_await std::move(invokeTask);
}

QCoro::Task<> NotifyNative::dismissCall(QString callId)
{
    EncodableMap arguments;
    arguments.append("id", utf8(callId));
    auto invokeTask = m_channel.invoke(QStringLiteral("cancelCall"), std::move(arguments));
    co_await std::move(invokeTask);
}

void NotifyNative::setCallActionHandler(CallActionHandler handler)
{
    m_callHandler = std::move(handler);
    startInitialize();
    if (!m_callHandler || !m_pendingCall)
        return;
    const json::Object pending = *std::exchange(m_pendingCall, std::nullopt);
    // Checked again: it may have expired, or the account changed, while it waited.
    if (validCallAction(pending))
        m_callHandler(*json::textIf(pending, "call_id"), *json::textIf(pending, "action"));
}

void NotifyNative::setMessageActionHandler(MessageActionHandler handler)
{
    m_messageHandler = std::move(handler);
    startInitialize();
    if (!m_messageHandler || !m_pendingMessage)
        return;
    const json::Object pending = *std::exchange(m_pendingMessage, std::nullopt);
    if (matchesNotificationAccount(pending))
        m_messageHandler(pending);
}

void NotifyNative::setPushTokenHandler(TokenHandler handler)
{
    m_pushTokenHandler = std::move(handler);
    startInitialize();
}

void NotifyNative::setVoipPushTokenHandler(TokenHandler handler) { m_voipPushTokenHandler = std::move(handler); }

QCoro::Task<> ruvoShowMissedCall(json::Object) { co_return; }

QCoro::Task<bool> ruvoBeginOngoingCall(QString, QString, OngoingCallOptions) { co_return true; }

QCoro::Task<> ruvoEndOngoingCall(QString) { co_return; }

QCoro::Task<> ruvoSetCallMuted(QString, bool) { co_return; }

QCoro::Task<bool> ruvoEnableCallMicrophone() { co_return false; }

QCoro::Task<bool> ruvoRequestIgnoreBatteryOptimizations() { co_return false; }

QCoro::Task<bool> ruvoOpenCallChannelSettings() { co_return false; }

QCoro::Task<bool> ruvoOpenFullScreenIntentSettings() { co_return false; }

} // namespace ruvo
