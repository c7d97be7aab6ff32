#pragma once
// Conversations and their messages: channels and direct messages, membership and access,
// history pages, threads, edits, deletions, reactions and read state, with their frames.
// Other domains hear of new, deleted and gone things through the signals.

#include "workspace/core/state.h"

#include <QHash>
#include <functional>
#include <optional>

namespace ruvo::testing {

struct PostOptions {
    QString parentId;                // a thread reply to this top-level message
    QString clientId;                // the sending device's id; repeats answer the first message
    QStringList attachmentIds;       // uploaded files of this conversation, not yet sent
    QString kind;                    // "", "joined" or "meeting"
    QString meetingId{};             // the meeting a "meeting" message announces
    std::optional<qint64> createdUs; // back-dated history for seeds
    bool notify = true;              // send frames, notifications and inbox items
};

struct ChannelRec {
    QString id;
    QString name;
    bool isDm = false;
    bool isPrivate = false;
    bool shared = false;
    QString ownerId;
    QStringList members;
    qint64 version = 1;
    qint64 createdUs = 0;
    QHash<QString, qint64> lastReadUs;
};

struct MessageRec {
    QString id;
    QString channelId;
    QString userId;
    QString body;
    QString parentId;
    QString clientId;
    QStringList attachmentIds;
    QString kind;
    QString meetingId;
    qint64 createdUs = 0;
    std::optional<qint64> editedUs;
    QList<QPair<QString, QStringList>> reactions; // emoji -> usernames, in first-use order
    int replyCount = 0;
};

// A file uploaded to a conversation; it belongs to the message that first names it.
struct AttachmentRec {
    QString id;
    QString channelId;
    QString uploaderId;
    QString name;
    QString contentType;
    qint64 size = 0;
    qint64 createdUs = 0;
    QString messageId; // empty while the file is only in a draft
};

class PeopleDomain;

class ConversationsDomain : public Domain {
    Q_OBJECT
public:
    explicit ConversationsDomain(WorkspaceState &state);

    // ---- conversations ----
    QString addChannel(const QString &name, const QStringList &memberIds, bool isPrivate = false,
                       const QString &ownerId = {});
    QString openDm(const QString &userId, const QString &peerId); // the existing one or a new one
    void addMember(const QString &channelId, const QString &userId);
    void removeMember(const QString &channelId, const QString &userId);
    void deleteChannel(const QString &channelId, const QString &actorId = {});
    // A change of the channel's access facts (owner, privacy); raises its version.
    void setAccess(const QString &channelId, const QString &ownerId, bool isPrivate);
    // Whether people from outside can reach the channel; members hear of a change.
    void setShared(const QString &channelId, bool shared);
    QString channelIdOf(const QString &name) const;
    bool hasChannel(const QString &channelId) const;
    bool canAccess(const QString &userId, const QString &channelId) const;
    bool canAccess(const QString &userId, const ChannelRec &channel) const;
    json::Object channel(const QString &channelId, const QString &viewerId) const;
    json::Array channelsFor(const QString &userId) const;
    QStringList memberIds(const QString &channelId) const;
    const ChannelRec *findChannel(const QString &channelId) const;
    // The conversation when the viewer may see it; otherwise ApiError(404) as if it did not exist.
    const ChannelRec &accessibleChannel(const QString &viewerId, const QString &channelId) const;

    // ---- messages ----
    // Posts as that user; answers the message id. Throws ApiError on refusal.
    QString postMessage(const QString &channelId, const QString &userId, const QString &body,
                        const PostOptions &options = {});
    json::Object message(const QString &messageId) const;
    bool hasMessage(const QString &messageId) const;
    const MessageRec *findMessage(const QString &messageId) const;
    const MessageRec &accessibleMessage(const QString &viewerId, const QString &messageId) const;
    const QHash<QString, MessageRec> &allMessages() const { return m_messages; }
    json::Object messageJson(const MessageRec &m) const;
    // A file as if that member had uploaded it to the conversation; answers its id.
    QString addAttachment(const QString &channelId, const QString &uploaderId, const QString &name,
                          const QString &contentType = QStringLiteral("application/octet-stream"), qint64 size = 1);
    const AttachmentRec *findAttachment(const QString &attachmentId) const;
    // History order: by time, then by id.
    static bool historyBefore(const MessageRec &a, const MessageRec &b);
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
    json::Array messagesBefore(const QString &viewerId, const QString &channelId, const QString &cursor,
                               int limit) const;
    json::Object messagesAround(const QString &viewerId, const QString &channelId, const QString &messageId,
                                int limit) const;
    json::Array thread(const QString &viewerId, const QString &messageId) const;

    // The typing frame a subscriber's {"type":"typing"} turns into; nullopt when not allowed.
    std::optional<json::Object> typingFrame(const QString &userId, const QString &channelId) const;

    // How a message's "meeting" is written: the meeting domain, installed later, tells.
    using MeetingLookup = std::function<json::Value(const QString &meetingId, const QString &messageId)>;
    void setMeetingLookup(MeetingLookup lookup) { m_meetingLookup = std::move(lookup); }

    void addRoutes(ApiRouter &router) override;

signals:
    // After the message is stored and its frames are out; not for quiet (seeded) posts.
    void messagePosted(const MessageRec &message);
    // actorId: who deleted it ("" when not told).
    void messageDeleted(const MessageRec &message, const QString &actorId);
    void channelDeleted(const ChannelRec &channel, const QString &actorId);

private:
    ChannelRec &editChannel(const QString &channelId);
    MessageRec &editMessageRec(const QString &messageId);
    json::Object channelJson(const ChannelRec &c, const QString &viewerId) const;
    json::Object reactionsJson(const MessageRec &m) const;
    void insertOrdered(QStringList &ids, const MessageRec &m);

    PeopleDomain &m_people;
    QHash<QString, ChannelRec> m_channels;
    QStringList m_channelOrder;
    QHash<QString, MessageRec> m_messages;
    QHash<QString, AttachmentRec> m_attachments;
    QHash<QString, QStringList> m_history;     // channel id -> top-level ids in history order
    QHash<QString, QStringList> m_replies;     // parent id -> reply ids in history order
    QHash<QString, qint64> m_deletedCreatedUs; // keeps cursors of deleted messages usable
    MeetingLookup m_meetingLookup;
};

} // namespace ruvo::testing
