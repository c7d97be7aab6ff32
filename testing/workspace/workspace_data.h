/*
 * Holds the in-memory state behind Workspace: records for users, sessions, channels, messages,
 * invites, devices, calls and inbox groups, and the Data struct that keeps them. Records point at
 * one another by string id, so following a link means another hash lookup, which may find nothing.
 * The hashes answer by id and carry no order; the id lists beside them do, so adding or removing a
 * record has to touch both. Times are qint64 microseconds read through now() or stamp(). The
 * helpers declared on Data are the common ground for lookups, access checks, JSON output and
 * realtime frames.
 */
#pragma once
// Private records of the workspace state, shared by its implementation files only.

#include "workspace/workspace.h"

#include <QHash>
#include <QSet>

namespace ruvo::testing {

struct UserRec {
    QString id;
    // Reactions store this name rather than the id.
    QString username;
    QString displayName;
    // "admin" lets a user delete other people's messages; editing stays with the author.
    QString role;
    // canAccess opens public channels to non-members only when this is "human".
    QString kind;
    // An external user gets into a channel only by being listed in its members.
    bool external = false;
    QString company;
    bool removed = false;
    bool suspended = false;
    QByteArray salt;
    QByteArray passwordHash;
    QString avatarRevision;
    QByteArray avatarBytes;
    QByteArray avatarType;
    bool mfaEnrollmentRequired = false;
    bool mfaEnabled = false;
    QByteArray mfaSecret;
    qint64 lastTotpStep = -1; // a code is accepted once
    QList<QByteArray> recoveryHashes; // unused codes
    QStringList recoveryIssued;       // the last set in clear, kept only as a test fixture
    QByteArray pendingSecret;
    qint64 pendingExpiresUs = 0;
    // notification schedule
    bool quietEnabled = false;
    int quietStart = 1320;
    int quietEnd = 480;
    QString quietZone = QStringLiteral("UTC");
    QList<int> quietDays{1, 2, 3, 4, 5, 6, 7};
    std::optional<qint64> pausedUntilUs;
};

struct SessionRec {
    QString id;
    QByteArray tokenHash;
    QString userId;
    QString deviceName;
    qint64 createdUs = 0;
    qint64 lastSeenUs = 0;
    qint64 expiresUs = 0;
    std::optional<qint64> recoverySignInUs;
};

struct ChallengeRec {
    QString userId;
    QString deviceName;
    qint64 expiresUs = 0;
    int failures = 0;
};

struct ChannelRec {
    QString id;
    QString name;
    // openDm sets isPrivate along with this and leaves the name empty, so name lookups have to
    // skip these records.
    bool isDm = false;
    bool isPrivate = false;
    bool shared = false;
    QString ownerId;
    // User ids without duplicates. When addChannel is given an owner, the owner comes first.
    QStringList members;
    qint64 version = 1;
    qint64 createdUs = 0;
    // User id -> creation time of the newest message read. A missing entry counts as 0, which
    // makes the whole history unread. Posting and markRead only ever raise it.
    QHash<QString, qint64> lastReadUs;
};

struct MessageRec {
    QString id;
    QString channelId;
    QString userId;
    QString body;
    // Empty for a top-level message, otherwise the id of the thread's first message. That message
    // never has a parent itself, because postMessage refuses replies to replies.
    QString parentId;
    // Key chosen by the sender to recognise a repeated send; empty when there is none.
    QString clientId;
    QString kind;
    // The sort key of history and replies, with the id as tie-breaker. Changing it after insertion
    // would break the order of those lists.
    qint64 createdUs = 0;
    std::optional<qint64> editedUs;
    // An emoji is dropped together with its last username, so no entry has an empty list.
    QList<QPair<QString, QStringList>> reactions; // emoji -> usernames, in first-use order
    // Stored, not derived from the replies list, so posting and deleting a reply each have to
    // adjust it.
    int replyCount = 0;
};

struct InviteRec {
    QString id;
    QString code;
    int uses = 0;
    int maxUses = 1;
    std::optional<qint64> expiresUs;
    bool revoked = false;
    qint64 createdUs = 0;
    QString createdBy;
};

struct DeviceRec {
    QString userId;
    QString platform;
    QByteArray pushTokenHash;
    qint64 registeredUs = 0;
};

struct CallRec {
    QString id;
    QString channelId;
    QString kind;
    QString status; // "ringing", "active", "ended"
    QString callerId;
    QList<QPair<QString, QString>> participants; // user id -> state
    qint64 createdUs = 0;
    qint64 updatedUs = 0;
    qint64 expiresUs = 0;
};

struct InboxItemRec {
    QString id;
    QString kind;
    QString refId;
    QString anchorMessageId;
    QString actorId;
    qint64 waitingSinceUs = 0;
};

struct InboxGroupRec {
    QString id;
    QString userId;
    QString groupKey;
    QString kind;
    QString channelId;
    QString parentId;
    QString refId;
    QString anchorMessageId;
    QString actorId;
    QString preview;
    QString state; // "new", "waiting", "later", "done"
    qint64 waitingSinceUs = 0;
    qint64 lastAtUs = 0;
    std::optional<qint64> seenAtUs;
    std::optional<qint64> laterUntilUs;
    // Set together with state and doneReason when deleteChannel closes the group.
    std::optional<qint64> doneAtUs;
    bool wakeOnReply = false;
    QString doneReason;
    QString doneBy;
    QList<InboxItemRec> items;
};

struct Workspace::Data {
    Workspace *q = nullptr;
    // now() dereferences this without a check, so it must be set before anything reads the time.
    Clock *clock = nullptr;

    QString name = QStringLiteral("Ruvo Test Workspace");
    QString registrationMode = QStringLiteral("invite");
    int passwordMinLength = 12;
    bool mfaRequired = false;
    bool callsEnabled = true;
    QString mediaUrl = QStringLiteral("ws://127.0.0.1:7880");
    // A list of pairs, not a hash, so the flags keep the order written here.
    QList<QPair<QString, bool>> features{{QStringLiteral("inbox"), true},
                                         {QStringLiteral("meetings"), false},
                                         {QStringLiteral("agents"), false},
                                         {QStringLiteral("guests"), false},
                                         {QStringLiteral("shared_channels"), false}};
    json::Object extraConfig;

    // One counter serves all prefixes, so a channel c1 may be followed by a message m2, and gaps
    // within one kind are normal.
    qint64 nextId = 1;
    qint64 lastStampUs = 0;

    // Adding to one of these hashes may move its records, so a reference taken earlier must not be
    // used after an insert into the same hash.
    QHash<QString, UserRec> users;
    QStringList userOrder;
    QHash<QString, SessionRec> sessions;
    QHash<QByteArray, QString> sessionByToken;
    QHash<QString, ChallengeRec> challenges;
    QHash<QString, ChannelRec> channels;
    QStringList channelOrder;
    QHash<QString, MessageRec> messages;
    // Each id listed here must also be a key of messages, because readers dereference the lookup
    // unchecked.
    QHash<QString, QStringList> history; // channel id -> top-level ids in history order
    QHash<QString, QStringList> replies; // parent id -> reply ids in history order
    // Filled by deleteMessage and read by messagesBefore when it is handed a bare message id.
    QHash<QString, qint64> deletedCreatedUs; // keeps cursors of deleted messages usable
    QHash<QString, QStringList> saved;   // user id -> message ids, newest first
    QHash<QString, InviteRec> invites;
    QStringList inviteOrder;
    QHash<QString, DeviceRec> devices;
    QHash<QString, CallRec> calls;
    QStringList callOrder;
    QHash<QString, InboxGroupRec> groups;
    QStringList groupOrder;
    QSet<QString> forcedOnline;
    QSet<QString> connected;

    // ids, time
    QString newId(const QString &prefix) { return prefix + QString::number(nextId++); }
    qint64 now() const { return clock->nowUs(); }
    qint64 stamp(); // now, strictly after the previous stamp

    // lookups that throw ApiError
    UserRec &userRec(const QString &id);
    const UserRec &userRec(const QString &id) const;
    ChannelRec &channelRec(const QString &id);
    MessageRec &messageRec(const QString &id);
    SessionRec &sessionRec(const QString &id);
    const ChannelRec &accessibleChannel(const QString &viewerId, const QString &channelId) const;
    const MessageRec &accessibleMessage(const QString &viewerId, const QString &messageId) const;
    bool canAccess(const QString &userId, const ChannelRec &channel) const;

    // wire forms
    json::Object userJson(const UserRec &u) const;
    json::Object channelJson(const ChannelRec &c, const QString &viewerId) const;
    json::Object messageJson(const MessageRec &m) const;
    json::Object callJson(const CallRec &c) const;
    json::Object groupJson(const InboxGroupRec &g) const;
    json::Object countsJson(const QString &userId) const;
    json::Object prefsJson(const UserRec &u) const;
    json::Object reactionsJson(const MessageRec &m) const;

    // sessions and secrets
    QString newSession(const QString &userId, const QString &deviceName, std::optional<qint64> recoverySignIn = {});
    json::Object sessionAnswer(const QString &token, const QString &userId) const;
    json::Object rotate(const QString &sessionId); // ends every session of the user, answers a new one
    void endSessionIds(const QStringList &ids);
    bool verifyTotp(UserRec &u, const QByteArray &secret, const QString &code);
    bool useRecoveryCode(UserRec &u, const QString &code);
    QStringList issueRecoveryCodes(UserRec &u);
    void checkPassword(const UserRec &u, const QString &password) const; // throws 400
    void validateNewPassword(const QString &password) const;

    // realtime
    void toAccount(const QString &userId, const json::Object &frame);
    void toChannel(const QString &channelId, const json::Object &frame);
    void toAll(const json::Object &frame);
    void profileChanged(const UserRec &u);

    // messages and inbox helpers
    void insertOrdered(QStringList &ids, const MessageRec &m);
    bool before(const MessageRec &a, const MessageRec &b) const;
    void notifyInbox(const MessageRec &m);
    void inboxChanged(const QString &userId, const InboxGroupRec &g, const QString &action);
    InboxGroupRec &groupFor(const QString &userId, const QString &groupKey, const QString &kind,
                            const QString &channelId);
    void wakeDueGroups(const QString &userId);
    void expireCalls();
};

QString iso(qint64 us);
// Parses an ISO-8601 text; nullopt when it does not parse.
std::optional<qint64> parseTime(const QString &text);

} // namespace ruvo::testing
