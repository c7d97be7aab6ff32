#pragma once
// The application's side of the host's notification channel "ruvo/notifications": requests to
// the host (status, permission, settings, push account, quiet hours, alerts), the host's toast
// activations checked against the bound account and handed to the shell, and the account
// (user id and server origin) that alerts are bound to.
//
// A host without the channel or an error answer never reaches the callers: each routine answers
// its default instead. Everything runs on the UI event loop.

#include "base/clock.h"
#include "base/json.h"
#include "platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

class NotifyNative : public QObject {
    Q_OBJECT
public:
    using CallActionHandler = std::function<void(const QString &callId, const QString &action)>;
    using MessageActionHandler = std::function<void(const json::Object &alert)>;
    using TokenHandler = std::function<void(const QString &token)>;

    // The host's answer to "setPushAccount" (and every other call) comes within this.
    static constexpr Millis kPushAccountLimit = platform::MethodChannel::kAnswerLimit;

    // One per process, made at start-up over the host's "ruvo/notifications" channel.
    NotifyNative(platform::MethodChannel &channel, Clock &clock, Timers &timers, QObject *parent = nullptr);
    ~NotifyNative() override;

    // The host's status map; when the host answers null {"supported": true, "enabled": false,
    // "push_configured": false, "reason": "unavailable"}, the same with "supported" false
    // without the channel and true for an error answer.
    QCoro::Task<json::Object> notificationStatus();
    QCoro::Task<bool> enableNotifications();
    QCoro::Task<bool> openNotificationSettings();
    // Opens the system's privacy settings of "microphone" or "camera"; false without the host, for
    // an error answer or for null.
    QCoro::Task<bool> openCallSettings(QString device);
    // Binds the account and tells the host; the host's push token, or nullopt.
    QCoro::Task<std::optional<QString>> setPushAccount(QString userId, QString serverUrl);
    QCoro::Task<> clearPushAccount();
    QCoro::Task<> setQuietHours(QString userId, QString serverUrl, json::Array intervals);
    QCoro::Task<> showMessageAlert(json::Object alert);
    QCoro::Task<> showIncomingCall(json::Object call, std::optional<QString> recipientId, QString serverUrl,
                                   bool waiting);
    QCoro::Task<> dismissCall(QString callId);

    // An empty handler unregisters; a pending action then stays in its slot.
    void setCallActionHandler(CallActionHandler handler);
    void setMessageActionHandler(MessageActionHandler handler);
    void setPushTokenHandler(TokenHandler handler);
    void setVoipPushTokenHandler(TokenHandler handler);

    // "scheme://host[:port]" in lower case, the port only when not the scheme's default; nullopt
    // unless the text is an http or https address with a host and nothing else but a "/" path.
    static std::optional<QString> notificationOrigin(const QString &url);
    bool matchesNotificationAccount(const json::Object &map) const;
    bool unexpired(const json::Object &map) const;
    bool validCallAction(const json::Object &map) const;

    const std::optional<QString> &boundUserId() const { return m_userId; }
    const std::optional<QString> &boundOrigin() const { return m_origin; }
    const std::optional<json::Object> &pendingCallAction() const { return m_pendingCall; }
    const std::optional<json::Object> &pendingMessageAction() const { return m_pendingMessage; }

private:
    QCoro::Task<> initialize();
    void startInitialize();
    platform::MethodResult onHostCall(const QString &method, const platform::EncodableValue &arguments);
    qint64 nowMs() const;

    platform::MethodChannel &m_channel;
    Clock &m_clock;
    Timers &m_timers;
    bool m_initialized = false;
    bool m_handlerInstalled = false;
    CallActionHandler m_callHandler;
    MessageActionHandler m_messageHandler;
    TokenHandler m_pushTokenHandler;
    TokenHandler m_voipPushTokenHandler;
    std::optional<json::Object> m_pendingCall;
    std::optional<json::Object> m_pendingMessage;
    std::optional<QString> m_userId;
    std::optional<QString> m_origin;
};

// Call integration of other platforms; here each completes at once and never touches the host.
struct OngoingCallOptions {
    bool camera = false;
    bool muted = false;
    bool screenShare = false;
};
QCoro::Task<> ruvoShowMissedCall(json::Object call);
QCoro::Task<bool> ruvoBeginOngoingCall(QString callId, QString label, OngoingCallOptions options = {});
QCoro::Task<> ruvoEndOngoingCall(QString callId);
QCoro::Task<> ruvoSetCallMuted(QString callId, bool muted);
QCoro::Task<bool> ruvoEnableCallMicrophone();
QCoro::Task<bool> ruvoRequestIgnoreBatteryOptimizations();
QCoro::Task<bool> ruvoOpenCallChannelSettings();
QCoro::Task<bool> ruvoOpenFullScreenIntentSettings();

} // namespace ruvo
