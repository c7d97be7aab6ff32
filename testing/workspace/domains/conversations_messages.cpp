// Messages of the conversations domain: posting, history pages, threads, edits, deletions,
// reactions and read state.

#include "workspace/domains/conversations.h"

#include "workspace/core/api_error.h"
#include "workspace/core/wire.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

namespace {

// Compared with QString::size, which counts UTF-16 units: most emoji take two. A body of exactly
// 40000 still passes.
constexpr int kMaxBody = 40000;

// A message made at 1500 with id "m7" gives "1500:m7". As the time is part of it, messagesBefore
// can place the cursor without finding the message.
QString cursorOf(const MessageRec &m) { return QString::number(m.createdUs) + QLatin1Char(':') + m.id; }

json::Object attachmentJson(const AttachmentRec &a)
{
    json::Object o;
    o["id"] = json::value(a.id);
    o["name"] = json::value(a.name);
    o["content_type"] = json::value(a.contentType);
    o["size"] = a.size;
    // Judged by the declared content type alone: "image/png" counts, whatever the file's name is.
    o["is_image"] = a.contentType.startsWith(QLatin1String("image/"));
    // The record holds no dimensions, so width and height go out as zero for images as well.
    o["width"] = 0;
    o["height"] = 0;
    o["created_at"] = json::value(iso(a.createdUs));
    return o;
}

} // namespace

// ---------------------------------------------------------------- lookups

MessageRec &ConversationsDomain::editMessageRec(const QString &messageId)
{
    // Tests no access, so editMessage and toggleReaction call accessibleMessage before it. find
    // keeps an unknown id from creating a blank message.
    auto it = m_messages.find(messageId);
    if (it == m_messages.end())
        throw ApiError(404, QStringLiteral("Message not found."));
    return *it;
}

const MessageRec *ConversationsDomain::findMessage(const QString &messageId) const
{
    auto it = m_messages.constFind(messageId);
    return it == m_messages.constEnd() ? nullptr : &*it;
}

const MessageRec &ConversationsDomain::accessibleMessage(const QString &viewerId, const QString &messageId) const
{
    const MessageRec *m = findMessage(messageId);
    if (!m)
        throw ApiError(404, QStringLiteral("Message not found."));
    const ChannelRec *c = findChannel(m->channelId);
    // The same words as for an unknown id, so the answer does not tell that a hidden message
    // exists.
    if (!c || !canAccess(viewerId, *c))
        throw ApiError(404, QStringLiteral("Message not found."));
    return *m;
}

// The id settles ties, so two messages of the same microsecond keep a fixed order and a page
// boundary between them neither drops nor repeats one. Ids compare as text.
bool ConversationsDomain::historyBefore(const MessageRec &a, const MessageRec &b)
{
    return a.createdUs != b.createdUs ? a.createdUs < b.createdUs : a.id < b.id;
}

// Searches from the end, where a new message normally belongs, so only back-dated ones walk far.
// With times 10, 20 and 30, a message at 25 steps back once and goes in at index 2. The ids
// already listed must exist in m_messages, since operator[] would create blanks for them.
void ConversationsDomain::insertOrdered(QStringList &ids, const MessageRec &m)
{
    qsizetype pos = ids.size();
    while (pos > 0 && historyBefore(m, m_messages[ids[pos - 1]]))
        --pos;
    ids.insert(pos, m.id);
}

// ---------------------------------------------------------------- wire form

json::Object ConversationsDomain::reactionsJson(const MessageRec &m) const
{
    json::Object reactions;
    for (const auto &r : m.reactions) {
        json::Array names;
        for (const QString &n : r.second)
            names.push_back(json::value(n));
        reactions[json::jstr(r.first)] = names;
    }
    return reactions;
}

json::Object ConversationsDomain::messageJson(const MessageRec &m) const
{
    // May be null for an author who can't be found; the message is then written with an empty
    // username.
    const UserRec *author = m_people.find(m.userId);
    json::Object o;
    o["id"] = json::value(m.id);
    o["channel_id"] = json::value(m.channelId);
    o["user_id"] = json::value(m.userId);
    o["username"] = json::value(author ? author->username : QString());
    o["body"] = json::value(m.body);
    o["parent_id"] = m.parentId.isEmpty() ? json::Value(nullptr) : json::value(m.parentId);
    o["client_id"] = m.clientId.isEmpty() ? json::Value(nullptr) : json::value(m.clientId);
    o["history_cursor"] = json::value(cursorOf(m));
    json::Array files;
    for (const QString &id : m.attachmentIds) {
        // An id without a file record is left out of the list rather than failing the whole
        // message.
        if (const AttachmentRec *a = findAttachment(id))
            files.push_back(attachmentJson(*a));
    }
    o["attachments"] = std::move(files);
    o["created_at"] = json::value(iso(m.createdUs));
    o["edited_at"] = isoOrNull(m.editedUs);
    o["reply_count"] = m.replyCount;
    o["reactions"] = reactionsJson(m);
    o["kind"] = json::value(m.kind);
    // The lookup is installed from outside and may not be set yet; calling an empty std::function
    // would throw, so the field is null until then.
    o["meeting"] =
        m.meetingId.isEmpty() || !m_meetingLookup ? json::Value(nullptr) : m_meetingLookup(m.meetingId, m.id);
    return o;
}

// ---------------------------------------------------------------- messages

QString ConversationsDomain::postMessage(const QString &channelId, const QString &userId, const QString &body,
                                         const PostOptions &options)
{
    // Nothing below adds or removes a channel before the last use of c, so the reference stays
    // good through the whole method.
    const ChannelRec &c = accessibleChannel(userId, channelId);
    const UserRec &author = m_people.rec(userId);
    // A message with a file, or one with a kind such as "joined", may have an empty body.
    if (options.kind.isEmpty() && body.trimmed().isEmpty() && options.attachmentIds.isEmpty())
        throw ApiError(400, QStringLiteral("Write a message first."));
    if (body.size() > kMaxBody)
        throw ApiError(413, QStringLiteral("This message is too long. Split it into smaller messages."));
    // An empty client id skips this, or posts without one would be taken for repeats of each
    // other.
    if (!options.clientId.isEmpty()) {
        if (options.clientId.size() > 64)
            throw ApiError(400, QStringLiteral("The client id is too long."));
        // A repeated send from the same device answers the message it already stored, thread
        // replies and messages with files alike (their files already belong to it).
        for (const auto &m : std::as_const(m_messages)) {
            // All three must match: the same client id from another person or in another channel
            // is a new message.
            if (m.clientId == options.clientId && m.userId == userId && m.channelId == channelId)
                return m.id;
        }
    }
    if (!options.parentId.isEmpty()) {
        const MessageRec *parent = findMessage(options.parentId);
        // A parent in another channel is treated as missing, which keeps a thread inside one
        // conversation.
        if (!parent || parent->channelId != channelId)
            throw ApiError(404, QStringLiteral("The thread’s first message no longer exists."));
        // Keeps threads one level deep; counting replies, deleting a thread and centring a page on
        // its first message depend on that.
        if (!parent->parentId.isEmpty())
            throw ApiError(400, QStringLiteral("Replies go to the thread’s first message."));
    }

    if (options.attachmentIds.size() > 5)
        throw ApiError(400, QStringLiteral("A message takes at most 5 files."));
    // Checks the whole list before any file is claimed, so a bad second file leaves the first one
    // free to be sent again.
    for (qsizetype i = 0; i < options.attachmentIds.size(); ++i) {
        const AttachmentRec *a = findAttachment(options.attachmentIds[i]);
        // The indexOf test catches a file named twice: for "f1", "f1" the second has i = 1 but is
        // first found at 0.
        if (!a || a->channelId != channelId || a->uploaderId != userId || !a->messageId.isEmpty()
            || options.attachmentIds.indexOf(a->id) != i)
            throw ApiError(400, QStringLiteral("That file is no longer available. Attach it again."));
    }

    // The refusals are behind us: from here on the message is stored, ordered and counted
    // together.
    MessageRec m;
    m.id = m_state.newId(QStringLiteral("m"));
    m.channelId = channelId;
    m.userId = userId;
    m.body = body;
    m.parentId = options.parentId;
    m.clientId = options.clientId;
    m.attachmentIds = options.attachmentIds;
    // Claims the file, so a later message can't name it too. operator[] creates nothing here, as
    // the loop above found each id.
    for (const QString &id : options.attachmentIds)
        m_attachments[id].messageId = m.id;
    m.kind = options.kind;
    m.meetingId = options.meetingId;
    // A given time back-dates the message, and insertOrdered then places it among the older ones.
    m.createdUs = options.createdUs ? *options.createdUs : m_state.stamp();
    m_messages.insert(m.id, m);
    if (m.parentId.isEmpty()) {
        insertOrdered(m_history[channelId], m);
    } else {
        insertOrdered(m_replies[m.parentId], m);
        // Changes the stored parent, whose existence was checked above; the count travels in its
        // JSON as reply_count.
        m_messages[m.parentId].replyCount += 1;
    }
    // Writing in the conversation itself counts as reading up to here; a thread reply does not.
    if (m.parentId.isEmpty()) {
        ChannelRec &cw = m_channels[channelId];
        // qMax keeps a back-dated post from moving the mark back: with the mark at 500, a post at
        // 300 leaves it at 500.
        cw.lastReadUs[userId] = qMax(cw.lastReadUs.value(userId, 0), m.createdUs);
    }
    // A quiet post is fully stored by now, read mark included; only the frames and the signal are
    // left out.
    if (!options.notify)
        return m.id;

    json::Object frame;
    frame["type"] = "message";
    frame["channel_id"] = json::value(channelId);
    frame["message"] = messageJson(m);
    m_state.toChannel(channelId, frame);

    for (const QString &member : std::as_const(c.members)) {
        if (member == userId)
            continue;
        json::Object n;
        n["recipient_id"] = json::value(member);
        n["sender_id"] = json::value(userId);
        n["message_id"] = json::value(m.id);
        n["channel_id"] = json::value(channelId);
        // now() is in microseconds and the field in milliseconds: 2,000,000 µs becomes 2000, plus
        // 300,000 for five minutes gives 302,000.
        n["expires_at_ms"] = (m_state.now() / 1000) + 5 * 60 * 1000;
        n["sender_name"] = json::value(author.displayName.isEmpty() ? author.username : author.displayName);
        n["channel_name"] = json::value(c.isDm ? QString() : c.name);
        n["is_dm"] = c.isDm;
        json::Object event;
        event["type"] = "message_notification";
        event["channel_id"] = json::value(channelId);
        event["notification"] = n;
        m_state.toAccount(member, event);
    }
    // Sent last and with the stored record, so a listener that looks the message up finds the same
    // one.
    emit messagePosted(m_messages[m.id]);
    return m.id;
}

QString ConversationsDomain::addAttachment(const QString &channelId, const QString &uploaderId, const QString &name,
                                           const QString &contentType, qint64 size)
{
    // messageId stays empty, which marks the file as a draft until postMessage claims it. Channel
    // and uploader are not checked here; postMessage compares both when the file is sent.
    AttachmentRec a;
    a.id = m_state.newId(QStringLiteral("f"));
    a.channelId = channelId;
    a.uploaderId = uploaderId;
    a.name = name;
    a.contentType = contentType;
    a.size = size;
    a.createdUs = m_state.stamp();
    m_attachments.insert(a.id, a);
    return a.id;
}

const AttachmentRec *ConversationsDomain::findAttachment(const QString &attachmentId) const
{
    auto it = m_attachments.constFind(attachmentId);
    return it == m_attachments.constEnd() ? nullptr : &*it;
}

// Tests no access. The posting route may use it because postMessage has just checked the same
// user.
json::Object ConversationsDomain::message(const QString &messageId) const
{
    const MessageRec *m = findMessage(messageId);
    if (!m)
        throw ApiError(404, QStringLiteral("Message not found."));
    return messageJson(*m);
}

bool ConversationsDomain::hasMessage(const QString &messageId) const { return m_messages.contains(messageId); }

QStringList ConversationsDomain::messageIds(const QString &channelId) const { return m_history.value(channelId); }

QStringList ConversationsDomain::replyIds(const QString &parentId) const { return m_replies.value(parentId); }

json::Object ConversationsDomain::editMessage(const QString &actorId, const QString &messageId, const QString &body)
{
    // Called for its check alone: someone who can't see the message gets 404 here, before the 403
    // below could tell them it exists.
    accessibleMessage(actorId, messageId);
    MessageRec &m = editMessageRec(messageId);
    if (m.userId != actorId)
        throw ApiError(403, QStringLiteral("You can only edit your own messages."));
    // Stricter than posting: an edit needs text even if the message carries files.
    if (body.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("Write a message first."));
    if (body.size() > kMaxBody)
        throw ApiError(413, QStringLiteral("This message is too long. Split it into smaller messages."));
    m.body = body;
    m.editedUs = m_state.stamp();
    // Built after the body and edit time are set, and used for both the frame and the answer, so
    // the two agree.
    const json::Object out = messageJson(m);
    json::Object frame;
    frame["type"] = "message_updated";
    frame["channel_id"] = json::value(m.channelId);
    frame["message"] = out;
    m_state.toChannel(m.channelId, frame);
    return out;
}

void ConversationsDomain::deleteMessage(const QString &actorId, const QString &messageId)
{
    // A copy, because the record is removed below while the frames and the signal still need its
    // fields.
    const MessageRec m = accessibleMessage(actorId, messageId);
    // An admin may delete other people's messages, but only in conversations they can access, as
    // the line above has already tested.
    if (m.userId != actorId && m_people.rec(actorId).role != QLatin1String("admin"))
        throw ApiError(403, QStringLiteral("You can only delete your own messages."));

    // A thread goes with its first message.
    for (const QString &rid : m_replies.value(messageId)) {
        // The time must be saved before the removal; afterwards operator[] would create a blank
        // record and give 0.
        m_deletedCreatedUs.insert(rid, m_messages[rid].createdUs);
        m_messages.remove(rid);
    }
    m_replies.remove(messageId);
    // Lets messagesBefore go on from this message's bare id after it is gone.
    m_deletedCreatedUs.insert(messageId, m.createdUs);
    m_messages.remove(messageId);
    if (m.parentId.isEmpty())
        m_history[m.channelId].removeOne(messageId);
    else
        m_replies[m.parentId].removeOne(messageId);

    json::Object frame;
    frame["type"] = "message_deleted";
    frame["channel_id"] = json::value(m.channelId);
    frame["message_id"] = json::value(messageId);
    if (!m.parentId.isEmpty())
        frame["parent_id"] = json::value(m.parentId);
    // One frame covers a whole thread: the replies removed with their first message get none of
    // their own.
    m_state.toChannel(m.channelId, frame);

    // Only deleting a reply comes in here. The parent goes out again as an update so that clients
    // see the lower reply count.
    if (!m.parentId.isEmpty() && m_messages.contains(m.parentId)) {
        MessageRec &parent = m_messages[m.parentId];
        parent.replyCount = qMax(0, parent.replyCount - 1);
        json::Object update;
        update["type"] = "message_updated";
        update["channel_id"] = json::value(parent.channelId);
        update["message"] = messageJson(parent);
        m_state.toChannel(parent.channelId, update);
    }
    // Also sent once for a whole thread, with the first message only, so a listener that tracks
    // replies must handle them from that.
    emit messageDeleted(m, actorId);
}

json::Object ConversationsDomain::toggleReaction(const QString &actorId, const QString &messageId, const QString &emoji)
{
    accessibleMessage(actorId, messageId);
    const QString e = emoji.trimmed();
    // The limit is in UTF-8 bytes, not characters. A simple emoji takes about 4, while joined ones
    // are much longer and need the room.
    if (e.isEmpty() || e.toUtf8().size() > 64)
        throw ApiError(400, QStringLiteral("Choose a reaction."));
    MessageRec &m = editMessageRec(messageId);
    // Reactions are kept by username, not user id, so the name is what decides below whether this
    // person has already reacted.
    const QString username = m_people.rec(actorId).username;
    bool added = true;
    qsizetype at = -1;
    for (qsizetype i = 0; i < m.reactions.size(); ++i) {
        if (m.reactions[i].first == e)
            at = i;
    }
    // Three cases: a new emoji starts a list with this person, a second tap takes them out, and
    // otherwise they join the end of the list.
    if (at < 0) {
        m.reactions.append({e, {username}});
    } else if (m.reactions[at].second.contains(username)) {
        added = false;
        m.reactions[at].second.removeOne(username);
        // Dropping the empty entry keeps emoji without people out of the JSON; if used again, the
        // emoji goes to the end.
        if (m.reactions[at].second.isEmpty())
            m.reactions.removeAt(at);
    } else {
        m.reactions[at].second.append(username);
    }
    json::Object frame;
    frame["type"] = "reaction";
    frame["channel_id"] = json::value(m.channelId);
    frame["message_id"] = json::value(m.id);
    frame["emoji"] = json::value(e);
    frame["user_id"] = json::value(actorId);
    frame["username"] = json::value(username);
    frame["action"] = added ? "add" : "remove";
    m_state.toChannel(m.channelId, frame);
    return reactionsJson(m);
}

void ConversationsDomain::markRead(const QString &userId, const QString &channelId)
{
    // Must come first: it proves the channel exists, so operator[] on the next line can't create a
    // blank one.
    accessibleChannel(userId, channelId);
    ChannelRec &c = m_channels[channelId];
    const QStringList &ids = m_history.value(channelId);
    // Read up to the newest message, so a later (even back-dated) one still counts as unread.
    const qint64 upTo = ids.isEmpty() ? m_state.now() : m_messages[ids.last()].createdUs;
    // The mark only moves forward. If it stands at 500 and the newest message left is from 400, it
    // stays at 500.
    c.lastReadUs[userId] = qMax(c.lastReadUs.value(userId, 0), upTo);
    json::Object frame;
    frame["type"] = "read";
    frame["channel_id"] = json::value(channelId);
    frame["user_id"] = json::value(userId);
    frame["last_read_at"] = json::value(iso(c.lastReadUs[userId]));
    // Sent even when the mark did not move.
    m_state.toChannel(channelId, frame);
}

int ConversationsDomain::unreadCount(const QString &userId, const QString &channelId) const
{
    const ChannelRec *c = findChannel(channelId);
    if (!c)
        throw ApiError(404, QStringLiteral("Conversation not found."));
    // Taken from the channel's JSON so that this number can't drift from the one clients get, at
    // the cost of building the whole object.
    return int(channelJson(*c, userId).at("unread").as_int64());
}

// ---------------------------------------------------------------- history

json::Array ConversationsDomain::latestMessages(const QString &viewerId, const QString &channelId, int limit) const
{
    accessibleChannel(viewerId, channelId);
    const QStringList &ids = m_history.value(channelId);
    json::Array out;
    // With 120 messages and a limit of 50 this starts at index 70. With 10 messages the difference
    // is -40, and qMax makes it 0.
    for (qsizetype i = qMax<qsizetype>(0, ids.size() - limit); i < ids.size(); ++i)
        out.push_back(messageJson(m_messages[ids[i]]));
    return out;
}

json::Array ConversationsDomain::messagesBefore(const QString &viewerId, const QString &channelId,
                                                const QString &cursor, int limit) const
{
    accessibleChannel(viewerId, channelId);
    // A cursor is "<created µs>:<id>"; a bare message id works too.
    MessageRec pivot;
    const qsizetype colon = cursor.indexOf(u':');
    bool ok = false;
    // A colon at the very start leaves no time to read, so such a cursor goes on to the id
    // lookups, as does one whose first part is not a number.
    if (colon > 0)
        pivot.createdUs = cursor.left(colon).toLongLong(&ok);
    if (ok) {
        // The id only breaks ties of time here, so the message it names need not exist any more.
        pivot.id = cursor.mid(colon + 1);
    } else if (const MessageRec *m = findMessage(cursor)) {
        pivot = *m;
    } else if (m_deletedCreatedUs.contains(cursor)) {
        // A deleted message still marks its old place by the time noted when it was removed.
        pivot.id = cursor;
        pivot.createdUs = m_deletedCreatedUs[cursor];
    } else {
        throw ApiError(400, QStringLiteral("That history position is not valid."));
    }
    const QStringList &ids = m_history.value(channelId);
    // Ends as the number of messages strictly before the pivot, which is itself left out. With
    // times 10, 20, 30 and 40, a cursor at 40 and a limit of 2, end is 3 and the page holds 20 and
    // 30.
    qsizetype end = 0;
    while (end < ids.size() && historyBefore(m_messages[ids[end]], pivot))
        ++end;
    json::Array out;
    for (qsizetype i = qMax<qsizetype>(0, end - limit); i < end; ++i)
        out.push_back(messageJson(m_messages[ids[i]]));
    return out;
}

json::Object ConversationsDomain::messagesAround(const QString &viewerId, const QString &channelId,
                                                 const QString &messageId, int limit) const
{
    accessibleChannel(viewerId, channelId);
    const MessageRec *target = findMessage(messageId);
    // The access check covered only the channel in the request, so a message from another one has
    // to be turned away here.
    if (!target || target->channelId != channelId)
        throw ApiError(404, QStringLiteral("Message not found."));
    // A reply is shown in its thread; the window centres on the thread's first message.
    const QString anchor = target->parentId.isEmpty() ? target->id : target->parentId;
    const QStringList &ids = m_history.value(channelId);
    const qsizetype at = ids.indexOf(anchor);
    if (at < 0)
        throw ApiError(404, QStringLiteral("Message not found."));
    const int n = qMax(1, limit);
    // Puts the anchor in the middle; with an even size the extra message falls on the newer side,
    // so 50 gives 24 before it and 25 after.
    qsizetype from = qMax<qsizetype>(0, at - (n - 1) / 2);
    qsizetype to = qMin<qsizetype>(ids.size(), from + n);
    // Moves the start back when the end was cut off. With 10 messages, n = 5 and the anchor at 8,
    // from is 6 and to is 10, so from becomes 5 and the page is full again.
    from = qMax<qsizetype>(0, to - n);
    json::Array list;
    for (qsizetype i = from; i < to; ++i)
        list.push_back(messageJson(m_messages[ids[i]]));
    json::Object o;
    o["messages"] = list;
    o["anchor_id"] = json::value(anchor);
    o["has_older"] = from > 0;
    o["has_newer"] = to < ids.size();
    return o;
}

json::Array ConversationsDomain::thread(const QString &viewerId, const QString &messageId) const
{
    const MessageRec &root = accessibleMessage(viewerId, messageId);
    if (!root.parentId.isEmpty())
        throw ApiError(400, QStringLiteral("Replies have no thread of their own."));
    json::Array out;
    // Holds the replies only, oldest first; the first message is not part of the answer. A message
    // without replies gives an empty list.
    for (const QString &id : m_replies.value(messageId))
        out.push_back(messageJson(m_messages[id]));
    return out;
}

} // namespace ruvo::testing
