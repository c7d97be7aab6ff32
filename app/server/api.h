#pragma once
// RuvoApi: the client of one workspace server for one signed-in session. Every JSON request goes
// through one transport that maps failures to ApiException, takes rotated sessions, and tells the
// owner when the server rejects the session. It also keeps the profile directory, a small cache of
// profile photos, and relays the account socket's events.
//
// The session token is a secret: it goes into the Authorization header and nowhere else (no log,
// no exception text).

#include "base/api_exception.h"
#include "base/async.h"
#include "server/api_models.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/notifier.h"
#include "server/account_slot.h"
#include "server/ruvo_ws_io.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>

class QNetworkAccessManager;

namespace ruvo {

template <typename T>
class SharedTask;

// A TLS handshake that failed (a refused certificate, a peer that does not speak TLS). Kept apart
// from the transport sentences so the user is never told to "check the connection" for it.
class TlsError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// A workspace address the client cannot use.
class AddressError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

// Username to the latest record seen. A new map is published on every change.
using ProfileMap = QMap<QString, User>;
using ProfileDirectory = std::shared_ptr<const ProfileMap>;

// A realtime socket handed out by RuvoApi::connect. Dropping the last reference closes it.
using SocketPtr = std::shared_ptr<RuvoSocket>;

class RuvoApi : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kRequestTimeout{20'000};
    static constexpr Millis kPhotoTimeout{45'000};
    static constexpr int kPhotoCacheLimit = 64;
    static constexpr qint64 kPhotoMaxBytes = 5'242'880;
    static constexpr qint64 kPhotoErrorMaxBytes = 65'536;
    // The largest JSON answer read; a longer one fails as an answer that is not the workspace's.
    static constexpr qint64 kAnswerMaxBytes = 16 * 1'048'576;

    static inline const QString kUnreachable =
        QStringLiteral("Cannot reach your workspace. Check the address and your connection.");
    static inline const QString kTooSlow = QStringLiteral("Your workspace took too long to respond. Please try again.");
    static inline const QString kNotWorkspace =
        QStringLiteral("This address did not return a workspace response. Check your Server URL.");
    static inline const QString kBadAddress = QStringLiteral("Enter a valid workspace address beginning with https://");
    static inline const QString kDeviceName = QStringLiteral("Ruvo for Windows");

    // Throws AddressError unless the address is an https URL with a host and no user info, or an
    // http one on this machine (mayUsePlainHttp).
    explicit RuvoApi(const QString &address, Timers &timers, QObject *parent = nullptr);
    ~RuvoApi() override;

    // Scheme, "://", host and a port only when it is not the scheme's default.
    static std::optional<QString> originOf(const QString &address);

    // ---- session state ----
    const QString &origin() const { return m_origin; }
    const std::optional<QString> &token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    const std::optional<User> &me() const { return m_me; }
    std::optional<QString> meId() const;
    // A different account (null included) first empties the photo cache and the directory and
    // raises the epoch; the same account keeps both.
    void setMe(std::optional<User> user);
    qint64 sessionEpoch() const { return m_sessionEpoch; }
    // Current while owner lives and this client's session (origin, signed-in account and epoch)
    // is still the one of this moment: check it after every co_await before applying an answer.
    Guard guard(const QObject *owner) const;
    // The same session condition added to another guard (one attempt of a Generation, say).
    Guard guard(Guard base) const;

    // Run when the server rejects the current session (once per rejected request).
    void setOnSessionRejected(std::function<void()> callback) { m_onSessionRejected = std::move(callback); }
    // True while a session rotation is in flight; `sessionRotationsEnded` tells when the last ends.
    bool rotatingSession() const { return m_rotationDepth > 0; }
    bool recoveryCodeUsed() const { return m_recoveryCodeUsed; }
    void setRecoveryCodeUsed(bool used) { m_recoveryCodeUsed = used; }
    int accountConnects() const { return m_accountConnects; }

    // Limits of one exchange; tests shorten them.
    void setRequestTimeout(Millis limit) { m_requestTimeout = limit; }
    void setPhotoTimeout(Millis limit) { m_photoTimeout = limit; }
    void setAnswerLimit(qint64 bytes) { m_answerLimit = bytes; }
    Timers &timers() const { return m_timers; }

    // ---- profile directory and photos ----
    Notifier<ProfileDirectory> &profiles() { return *m_profiles; }
    QString nameOf(const QString &username) const;
    void rememberProfileUsers(const QList<User> &users);
    // A "profile_updated" user from a socket; throws json::ParseError for a malformed one.
    void applyProfileUpdate(const json::Object &user);
    void clearProfilePhotos();
    // The user's photo; callers asking for the same revision share one request.
    QCoro::Task<QByteArray> profilePhotoBytes(User user);
    int photoCacheSize() const { return int(m_photoCache.size()); }

    // ---- transport ----
    // An authenticated JSON request for other areas; path may carry a query.
    QCoro::Task<json::Object> requestJson(QString method, QString path,
                                          std::optional<json::Object> body = std::nullopt);

    // ---- the file transport (attachments) ----
    // A file call as it goes out: its request (origin and path, the session's headers, no redirect
    // followed, no JSON content type) and the session it carries.
    struct FileCall {
        QNetworkRequest request;
        std::optional<QString> token;
        std::optional<QString> account;
    };
    FileCall fileCall(const QString &pathAndQuery) const;
    // The connections file transfers share: one set per session (no handshake per file), apart
    // from the JSON calls so a large download never holds them up. Its replies end with this client.
    QNetworkAccessManager *fileConnections() const { return m_fileNam; }
    // The status a file call was answered with: a 401 for the session it carried is a rejected
    // session, as for every other call.
    void fileAnswered(int status, const FileCall &call);

    // ---- realtime ----
    // channelId "" is the account socket. The caller owns the socket.
    QCoro::Task<SocketPtr> connect(QString channelId);
    QCoro::Task<SocketPtr> connectAccount();

    // ---- sign-in and configuration ----
    QCoro::Task<json::Object> config();
    QCoro::Task<bool> inboxOffered();
    QCoro::Task<bool> agentsEnabled();
    // The second-step challenge when the server asks for one; nullopt when signed in.
    QCoro::Task<std::optional<QString>> login(QString username, QString password);
    QCoro::Task<> completeMfaLogin(QString challenge, QString code);
    QCoro::Task<> registerAccount(QString username, QString password, QString displayName, QString inviteCode);
    QCoro::Task<User> restoreSession();
    QCoro::Task<> logout();

    // ---- account and photo ----
    QCoro::Task<User> updateProfile(QString displayName);
    QCoro::Task<User> updateProfilePhoto(QByteArray bytes, QString contentType);
    QCoro::Task<User> removeProfilePhoto();

    // ---- security ----
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword,
                                 std::optional<QString> code = std::nullopt);
    QCoro::Task<> revokeSessions(QString password, std::optional<QString> code = std::nullopt);
    QCoro::Task<json::Object> securityStatus();
    QCoro::Task<QList<json::Object>> sessions();
    QCoro::Task<bool> revokeDeviceSession(QString sessionId);
    QCoro::Task<json::Object> enrollMfa(QString password, std::optional<QString> code);
    QCoro::Task<QStringList> confirmMfa(QString password, QString code);
    QCoro::Task<> disableMfa(QString password, QString code);
    QCoro::Task<QStringList> regenerateRecoveryCodes(QString password, QString code);

    // ---- devices and notifications ----
    QCoro::Task<json::Object> registerDevice(QString installationId, QString pushToken, QString platform);
    QCoro::Task<json::Object> unregisterDevice(QString installationId);
    QCoro::Task<json::Object> notificationPreferences();
    QCoro::Task<json::Object> updateNotificationPreferences(json::Object changes);

    // ---- workspace administration ----
    QCoro::Task<QList<json::Object>> adminMembers();
    QCoro::Task<json::Object> setMemberSuspended(QString userId, bool suspended);
    QCoro::Task<json::Object> setMemberGuestLinks(QString userId, bool guestLinks);
    QCoro::Task<QList<json::Object>> invites();
    QCoro::Task<json::Object> createInvite(qint64 expiresHours, qint64 maxUses);
    QCoro::Task<json::Object> revokeInvite(QString inviteId);

    // ---- people and conversations ----
    QCoro::Task<QList<User>> users();
    QCoro::Task<QSet<QString>> presence();
    QCoro::Task<QList<Channel>> channels();
    QCoro::Task<Channel> createChannel(QString name, bool isPrivate, QStringList memberIds);
    QCoro::Task<Channel> openDM(QString username);

    // ---- history and messages ----
    QCoro::Task<QList<Message>> messages(QString channelId);
    QCoro::Task<QList<Message>> messagesBefore(QString channelId, Message oldest);
    QCoro::Task<MessagesAround> messagesAround(QString channelId, QString messageId, int limit = 50);
    QCoro::Task<QList<Message>> thread(QString rootId);
    QCoro::Task<Message> sendQueuedMessage(QString channelId, QString body, QStringList attachmentIds, QString clientId,
                                           std::optional<QString> parentId);
    QCoro::Task<json::Object> markRead(QString channelId);
    QCoro::Task<Message> editMessage(QString messageId, QString body);
    QCoro::Task<json::Object> deleteMessage(QString messageId);
    QCoro::Task<Reactions> toggleReaction(QString messageId, QString emoji);

    // ---- saved messages and search ----
    QCoro::Task<QList<Message>> savedMessages();
    QCoro::Task<json::Object> saveMessage(QString messageId);
    QCoro::Task<json::Object> unsaveMessage(QString messageId);
    QCoro::Task<QList<Message>> search(QString query);

    // ---- calls ----
    QCoro::Task<QList<json::Object>> calls();
    QCoro::Task<json::Object> startCall(QString channelId);
    // stop: the caller gives up on the request (a bounded leave); it is aborted at once.
    QCoro::Task<json::Object> callAction(QString callId, QString action, AbortSignal stop = AbortSignal());
    QCoro::Task<json::Object> answerCall(QString callId);

    // ---- inbox ----
    QCoro::Task<json::Object> inbox();
    QCoro::Task<json::Object> myWork();
    QCoro::Task<json::Object> inboxAction(QString itemId, QString action, json::Object body);

    // The store of a kind that lives with this client and its present account (guest links,
    // shared channels): made on first use, replaced when the account changes and retired when
    // the client goes. Holders share its ownership, so a replaced store stays valid while held.
    // Store needs `void retire()`.
    template <typename Store>
    std::shared_ptr<Store> accountStore(const std::function<std::shared_ptr<Store>(RuvoApi &api)> &make)
    {
        AccountStore &kind = m_accountStores[std::type_index(typeid(Store))];
        if (!kind.slot) {
            auto slot = std::make_shared<AccountSlot<Store>>();
            kind.slot = slot;
            kind.retire = [slot] { slot->retire(); };
        }
        return static_cast<AccountSlot<Store> *>(kind.slot.get())->of(origin(), meId(), [&] { return make(*this); });
    }

signals:
    // Account events relayed from the account socket (and a guest's channel sockets).
    void accountEnvelopes(const ruvo::json::Object &envelope);
    // The account connection was made again or came back after a drop.
    void accountReconnects();
    // The last session rotation in flight ended, with or without a new session.
    void sessionRotationsEnded();

private:
    struct PhotoEntry;
    // An AccountSlot<Store> of each kind asked for, and how to retire what it holds.
    struct AccountStore {
        std::shared_ptr<void> slot;
        std::function<void()> retire;
    };
    std::unordered_map<std::type_index, AccountStore> m_accountStores;
    // What "still current" compares: the signed-in account, the origin and the session epoch.
    struct SessionMark {
        std::optional<QString> userId;
        QString origin;
        qint64 epoch = 0;
    };
    SessionMark mark() const;
    bool isStillCurrent(const SessionMark &mark) const;

    QNetworkRequest baseRequest(const QString &path, bool auth) const;
    QCoro::Task<json::Object> jsonCall(QString method, QString path, bool auth = true,
                                       std::optional<json::Object> body = std::nullopt,
                                       AbortSignal stop = AbortSignal());
    QCoro::Task<QByteArray> profilePhotoRequest(QByteArray method, QString path, std::optional<QByteArray> bytes = {},
                                                QString contentType = {});
    QCoro::Task<QByteArray> fetchPhoto(QString key, quint64 serial, QString path);
    void forgetPhoto(const QString &key, quint64 serial);
    QCoro::Task<json::Object> rotateSession(QString path, json::Object body);
    void acceptSession(const json::Object &answer);
    void sessionRejected(const std::optional<QString> &token, const std::optional<QString> &accountId);
    void relayAccount(RuvoSocket *socket, const Guard &current);
    void publishProfiles(ProfileMap map);

    QString m_origin;
    std::optional<QString> m_token;
    std::optional<User> m_me;
    Notifier<ProfileDirectory> *m_profiles = nullptr;
    QList<std::shared_ptr<PhotoEntry>> m_photoCache; // oldest first
    quint64 m_photoSerial = 0;
    qint64 m_sessionEpoch = 0;
    std::function<void()> m_onSessionRejected;
    bool m_recoveryCodeUsed = false;
    int m_rotationDepth = 0;
    struct PendingRejection {
        std::optional<QString> token;
        std::optional<QString> accountId;
    };
    std::optional<PendingRejection> m_pendingRejection;
    int m_accountConnects = 0;

    Timers &m_timers;
    Millis m_requestTimeout = kRequestTimeout;
    Millis m_photoTimeout = kPhotoTimeout;
    qint64 m_answerLimit = kAnswerMaxBytes;
    QNetworkAccessManager *m_nam = nullptr;
    // Photos have their own connections, so a screen of avatars never queues the JSON calls.
    QNetworkAccessManager *m_photoNam = nullptr;
    QNetworkAccessManager *m_fileNam = nullptr;
};

// A signed-in (or signing-in) client shared by the pages that hand it on. It is released with
// deleteLater(), so dropping the last reference inside one of its own answers is safe.
using RuvoApiPtr = std::shared_ptr<RuvoApi>;

// Throws AddressError when the address is not an http or https URL with a host.
RuvoApiPtr makeRuvoApi(const QString &address, Timers &timers);

} // namespace ruvo
