#pragma once
// The in-memory state of one test workspace: people, sessions, conversations, messages, calls,
// the inbox and preferences. Every change goes through these methods, whether it came over HTTP
// or from a test, so the realtime frames always follow the state.

#include "base/clock.h"
#include "base/json.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ruvo::testing {

// A refusal with the HTTP status, the sentence for the user and an optional machine code.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString message, QString code = {})
        : std::runtime_error(message.toStdString()), m_status(status), m_message(std::move(message)), m_code(std::move(code))
    {
    }
    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }

private:
    int m_status;
    QString m_message;
    QString m_code;
};

struct UserSpec {
    QString username;
    QString password;
    QString displayName;
    QString role = QStringLiteral("member"); // "member" or "admin"
    QString kind = QStringLiteral("human");  // "human", "guest" or "agent"
    bool external = false;
    QString company;
};

struct PostOptions {
    QString parentId;               // a thread reply to this top-level message
    QString clientId;               // the sending device's id; repeats answer the first message
    QString kind;                   // "", "joined" or "meeting"
    std::optional<qint64> createdUs; // back-dated history for seeds
    bool notify = true;             // send frames, notifications and inbox items
};

// A signed-in session as the server knows it; the token itself is never kept.
struct SessionView {
    QString id;
    QString userId;
    QString deviceName;
};

class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~Workspace() override;

    Clock &clock() const;
    qint64 nowUs() const;

    // ---- configuration (/api/config) ----
    void setWorkspaceName(const QString &name);
    void setFeature(const QString &name, bool on); // "inbox", "meetings", "agents", "guests", "shared_channels"
    bool feature(const QString &name) const;
    void setRegistrationMode(const QString &mode); // "invite" (default), "open" or "closed"
    QString registrationMode() const;
    void setPasswordMinLength(int length);
    int passwordMinLength() const;
    // Every member must enrol an authenticator; those without one are asked to at their next call.
    void setMfaRequired(bool required);
    bool mfaRequired() const;
    void setCallsEnabled(bool enabled);
    void setMediaUrl(const QString &url);
    // Any further key of the configuration answer, or a replacement of one above.
    void setConfigValue(const QString &key, const json::Value &value);
    json::Object config() const;

    // ---- people ----
    QString addUser(const UserSpec &spec); // throws ApiError on a bad or taken username
    QString userIdOf(const QString &username) const; // empty when unknown
    bool hasUser(const QString &userId) const;
    json::Object user(const QString &userId) const; // the wire form
    QStringList userIds() const;
    void setRole(const QString &userId, const QString &role);
    void setSuspended(const QString &userId, bool suspended);
    void setMfaEnrollmentRequired(const QString &userId, bool required);
    bool checkPassword(const QString &userId, const QString &password) const;
    void setPassword(const QString &userId, const QString &password);
    void updateProfile(const QString &userId, const QString &displayName);
    void setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType);
    void removeAvatar(const QString &userId);
    // Bytes and content type of the photo of that revision; nullopt when it is not the current one.
    std::optional<QPair<QByteArray, QByteArray>> avatar(const QString &userId, const QString &revision) const;

    // ---- authenticator ----
    // Turns the authenticator on with a new key and ten recovery codes; answers the base32 key.
    QString enableMfa(const QString &userId);
    void disableMfa(const QString &userId);
    bool mfaEnabled(const QString &userId) const;
    // The code the user's authenticator shows now (stepOffset moves by 30 s steps).
    QString totpCode(const QString &userId, int stepOffset = 0) const;
    // The code of an enrolment that is started but not confirmed yet.
    QString pendingTotpCode(const QString &userId, int stepOffset = 0) const;
    // The recovery codes issued last, in clear (a test fixture); used ones included.
    QStringList recoveryCodes(const QString &userId) const;
    int recoveryCodesRemaining(const QString &userId) const;

    // ---- sessions ----
    QString createSession(const QString &userId, const QString &deviceName = QStringLiteral("Test device"));
    // The session of a bearer token; nullopt when unknown, ended or expired.
    std::optional<SessionView> sessionForToken(const QString &token);
    void endSession(const QString &sessionId);
    void endSessions(const QString &userId, const QString &exceptSessionId = {});
    QList<SessionView> sessions(const QString &userId) const;

    // ---- sign-in and account security (the answers of the API) ----
    json::Object login(const QString &username, const QString &password, bool supportsMfa, const QString &deviceName);
    json::Object completeMfaLogin(const QString &challenge, const QString &code);
    json::Object registerAccount(const QString &username, const QString &password, const QString &displayName,
                                 const QString &inviteCode, const QString &deviceName);
    // Each answers {"token", "user"} of the new session that replaces the caller's.
    json::Object changePassword(const QString &sessionId, const QString &current, const QString &next,
                                const std::optional<QString> &code);
    json::Object revokeOtherSessions(const QString &sessionId, const QString &password,
                                     const std::optional<QString> &code);
    json::Object securityStatus(const QString &sessionId) const;
    json::Array sessionList(const QString &sessionId) const;
    json::Object revokeSession(const QString &sessionId, const QString &targetSessionId);
    json::Object enrollMfa(const QString &sessionId, const QString &password, const std::optional<QString> &code);
    json::Object confirmMfa(const QString &sessionId, const QString &password, const QString &code);
    json::Object disableMfa(const QString &sessionId, const QString &password, const QString &code);
    json::Object regenerateRecoveryCodes(const QString &sessionId, const QString &password, const QString &code);

    // ---- presence ----
    // Forces a user online or lets presence follow their open sockets again.
    void setOnline(const QString &userId, bool online);
    bool isOnline(const QString &userId) const;
    QStringList onlineUserIds() const;
    // Called by the realtime layer when a user's first socket opens or last one closes.
    void setConnected(const QString &userId, bool connected);

    // ---- conversations ----
    QString addChannel(const QString &name, const QStringList &memberIds, bool isPrivate = false,
                       const QString &ownerId = {});
    QString openDm(const QString &userId, const QString &peerId); // the existing one or a new one
    void addMember(const QString &channelId, const QString &userId);
    void removeMember(const QString &channelId, const QString &userId);
    void deleteChannel(const QString &channelId);
    QString channelIdOf(const QString &name) const;
    bool hasChannel(const QString &channelId) const;
    bool canAccess(const QString &userId, const QString &channelId) const;
    json::Object channel(const QString &channelId, const QString &viewerId) const;
    json::Array channelsFor(const QString &userId) const;
    QStringList memberIds(const QString &channelId) const;

    // ---- messages ----
    // Posts as that user; answers the message id. Throws ApiError on refusal.
    QString postMessage(const QString &channelId, const QString &userId, const QString &body,
                        const PostOptions &options = {});
    json::Object message(const QString &messageId) const;
    bool hasMessage(const QString &messageId) const;
    // Top-level message ids of a conversation in history order.
    QStringList messageIds(const QString &channelId) const;
    QStringList replyIds(const QString &parentId) const;
    json::Object editMessage(const QString &actorId, const QString &messageId, const QString &body);
    void deleteMessage(const QString &actorId, const QString &messageId);
    json::Object toggleReaction(const QString &actorId, const QString &messageId, const QString &emoji);
    void markRead(const QString &userId, const QString &channelId);
    int unreadCount(const QString &userId, const QString &channelId) const;

    // History pages as the API answers them (top-level messages only, oldest first).
    json::Array latestMessages(const QString &viewerId, const QString &channelId, int limit) const;
    json::Array messagesBefore(const QString &viewerId, const QString &channelId, const QString &cursor, int limit) const;
    json::Object messagesAround(const QString &viewerId, const QString &channelId, const QString &messageId,
                                int limit) const;
    json::Array thread(const QString &viewerId, const QString &messageId) const;
    json::Array search(const QString &viewerId, const QString &query) const;

    // ---- saved messages ----
    void saveMessage(const QString &userId, const QString &messageId);
    void unsaveMessage(const QString &userId, const QString &messageId);
    json::Array savedMessages(const QString &userId) const;

    // ---- invites ----
    QString addInvite(const QString &code, int maxUses = 1, std::optional<qint64> expiresUs = {},
                      const QString &createdBy = {});
    json::Object createInvite(const QString &adminId, int expiresHours, int maxUses); // includes "code"
    json::Array invites() const;
    void revokeInvite(const QString &inviteId);
    // Checks and uses one invitation; throws ApiError when it cannot be used.
    void redeemInvite(const QString &code);

    // ---- devices and notification preferences ----
    json::Object registerDevice(const QString &userId, const QString &installationId, const QString &pushToken,
                                const QString &platform);
    json::Object unregisterDevice(const QString &userId, const QString &installationId);
    bool hasDevice(const QString &installationId) const;
    json::Object notificationPreferences(const QString &userId) const;
    json::Object updateNotificationPreferences(const QString &userId, const json::Object &changes);

    // ---- calls ----
    json::Object startCall(const QString &userId, const QString &channelId, const QString &kind = QStringLiteral("audio"));
    json::Object callAction(const QString &userId, const QString &callId, const QString &action);
    json::Array calls(const QString &viewerId) const;
    json::Object call(const QString &callId) const;

    // ---- inbox ----
    json::Object inbox(const QString &userId) const;
    json::Object inboxAction(const QString &userId, const QString &groupId, const QString &action,
                             const json::Object &body);
    json::Object myWork(const QString &userId) const;
    // Adds an inbox row for a user directly (kind by its wire name); answers the group id.
    QString addInboxItem(const QString &userId, const QString &kind, const QString &channelId,
                         const QString &messageId, const QString &actorId, const QString &preview);

    // ---- realtime ----
    // An account event for every account socket of that user.
    void emitAccountEvent(const QString &userId, const json::Object &frame);
    // A frame for every socket subscribed to that conversation.
    void emitChannelEvent(const QString &channelId, const json::Object &frame);
    // A frame for every open socket.
    void emitToAll(const json::Object &frame);
    // The typing frame a subscriber's {"type":"typing"} turns into; nullopt when not allowed.
    std::optional<json::Object> typingFrame(const QString &userId, const QString &channelId) const;

signals:
    void accountFrame(const QString &userId, const QByteArray &frame);
    void channelFrame(const QString &channelId, const QByteArray &frame);
    void broadcastFrame(const QByteArray &frame);
    // Sessions that ended (sign-out, rotation, revocation): their sockets are closed.
    void sessionsEnded(const QStringList &sessionIds);

private:
    struct Data;
    std::unique_ptr<Data> d;

    friend struct WorkspaceAccess;
};

} // namespace ruvo::testing
