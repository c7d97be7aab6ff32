/*
 * Implements conversations, messages, history reading, search and saved messages on top of the
 * shared in-memory state. Calls that name a viewer or actor check access through canAccess,
 * directly or by way of accessibleChannel and accessibleMessage. Changes are written to the
 * records and announced as frames to a channel's subscribers or to single accounts. A top-level
 * message is listed in history and a reply in replies under its parent, both sorted by before();
 * paging, unread counts and windows rely on that order. Posting and deleting must therefore keep
 * the message hash, these lists and the reply counts in step. Refusals are thrown as ApiError with
 * an HTTP status and a text for the user.
 */
#include "workspace/workspace_data.h"

#include <QRegularExpression>

namespace ruvo::testing {

namespace {

constexpr int kMaxBody = 40000;
constexpr int kMaxChannelName = 80;
constexpr int kSearchLimit = 50;

// Turns line breaks and runs of whitespace into single spaces, then caps the text at 140 UTF-16
// units. A text of 140 units stays whole; one of 141 keeps its first 139 plus the ellipsis, which
// is 140 again.
QString preview(const QString &body)
{
    QString flat = body.simplified();
    if (flat.size() > 140)
        flat = flat.left(139) + QChar(0x2026);
    return flat;
}

// Writes the full sort key, such as "1700:m5" for time 1700 and id m5. Since the key is complete,
// messagesBefore can place it even after the message has been deleted.
QString cursorOf(const MessageRec &m)
{
    return QString::number(m.createdUs) + QLatin1Char(':') + m.id;
}

} // namespace

// ---------------------------------------------------------------- Data helpers

ChannelRec &Workspace::Data::channelRec(const QString &id)
{
    // find() and not operator[], which would add an empty record for an unknown id.
    auto it = channels.find(id);
    if (it == channels.end())
        throw ApiError(404, QStringLiteral("Conversation not found."));
    return *it;
}

MessageRec &Workspace::Data::messageRec(const QString &id)
{
    auto it = messages.find(id);
    if (it == messages.end())
        throw ApiError(404, QStringLiteral("Message not found."));
    return *it;
}

// Membership is tested first and is enough on its own, so guests and external people do get into
// the channels that list them.
bool Workspace::Data::canAccess(const QString &userId, const ChannelRec &channel) const
{
    if (channel.members.contains(userId))
        return true;
    // Public channels are open to the workspace's own members, not to guests or people outside.
    if (channel.isDm || channel.isPrivate)
        return false;
    // An id that is not in users gets no access.
    auto it = users.constFind(userId);
    return it != users.constEnd() && it->kind == QLatin1String("human") && !it->external;
}

const ChannelRec &Workspace::Data::accessibleChannel(const QString &viewerId, const QString &channelId) const
{
    auto it = channels.constFind(channelId);
    // A conversation the viewer may not see answers like one that does not exist.
    if (it == channels.constEnd() || !canAccess(viewerId, *it))
        throw ApiError(404, QStringLiteral("Conversation not found."));
    return *it;
}

const MessageRec &Workspace::Data::accessibleMessage(const QString &viewerId, const QString &messageId) const
{
    auto it = messages.constFind(messageId);
    if (it == messages.constEnd())
        throw ApiError(404, QStringLiteral("Message not found."));
    // Failing the channel check gives the same answer as an unknown message id, so the reply does
    // not tell an outsider that the message exists.
    auto cit = channels.constFind(it->channelId);
    if (cit == channels.constEnd() || !canAccess(viewerId, *cit))
        throw ApiError(404, QStringLiteral("Message not found."));
    return *it;
}

// Strict order by time, then by id. Ids are compared as text, so at equal times m10 comes before
// m9. Lists, cursors and search all have to use this one rule to agree on positions.
bool Workspace::Data::before(const MessageRec &a, const MessageRec &b) const
{
    return a.createdUs != b.createdUs ? a.createdUs < b.createdUs : a.id < b.id;
}

// Walks back from the end, so a message with the newest time is placed after one comparison, and
// only a back-dated one goes further. With times 10, 20, 40 and a new 30, pos moves from 3 to 2
// and the id lands between 20 and 40. The ids already listed must exist in messages, as operator[]
// would otherwise add empty records.
void Workspace::Data::insertOrdered(QStringList &ids, const MessageRec &m)
{
    qsizetype pos = ids.size();
    while (pos > 0 && before(m, messages[ids[pos - 1]]))
        --pos;
    ids.insert(pos, m.id);
}

json::Object Workspace::Data::reactionsJson(const MessageRec &m) const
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

json::Object Workspace::Data::messageJson(const MessageRec &m) const
{
    // An author missing from users leaves the username empty; the message is still shown.
    const auto uit = users.constFind(m.userId);
    json::Object o;
    o["id"] = json::value(m.id);
    o["channel_id"] = json::value(m.channelId);
    o["user_id"] = json::value(m.userId);
    o["username"] = json::value(uit != users.constEnd() ? uit->username : QString());
    o["body"] = json::value(m.body);
    // Inside the records "none" is an empty string; on the wire it becomes null.
    o["parent_id"] = m.parentId.isEmpty() ? json::Value(nullptr) : json::value(m.parentId);
    o["client_id"] = m.clientId.isEmpty() ? json::Value(nullptr) : json::value(m.clientId);
    // A client passes this back to messagesBefore to fetch what is older than this message.
    o["history_cursor"] = json::value(cursorOf(m));
    o["attachments"] = json::Array();
    o["created_at"] = json::value(iso(m.createdUs));
    o["edited_at"] = m.editedUs ? json::value(iso(*m.editedUs)) : json::Value(nullptr);
    o["reply_count"] = m.replyCount;
    o["reactions"] = reactionsJson(m);
    o["kind"] = json::value(m.kind);
    o["meeting"] = nullptr;
    return o;
}

json::Object Workspace::Data::channelJson(const ChannelRec &c, const QString &viewerId) const
{
    // value() returns a temporary list, and binding it to a const reference keeps it alive until
    // the end of the method. An unknown channel gives an empty list.
    const QStringList &ids = history.value(c.id);
    const qint64 lastRead = c.lastReadUs.value(viewerId, 0);
    int unread = 0;
    std::optional<qint64> firstUnread;
    // Goes from newest to oldest and stops at the first message already read, which is only right
    // because history is sorted. With lastRead 20 and times 10, 20, 30, 40, where the viewer wrote
    // 30, the loop counts 40, passes over 30 and stops at 20, giving unread 1.
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        const MessageRec &m = messages[ids[i]];
        if (m.createdUs <= lastRead)
            break;
        if (m.userId != viewerId) {
            ++unread;
            // Overwritten on each step back, so it ends as the oldest unread message from someone
            // else.
            firstUnread = m.createdUs;
        }
    }
    // Dereferenced unchecked, which holds as long as an id leaves history whenever its message
    // leaves the hash.
    const MessageRec *last = ids.isEmpty() ? nullptr : &*messages.constFind(ids.last());

    json::Object o;
    o["id"] = json::value(c.id);
    o["name"] = json::value(c.isDm ? QString() : c.name);
    o["is_dm"] = c.isDm;
    o["members"] = qint64(c.members.size());
    o["unread"] = unread;
    json::Value peer = nullptr;
    // Leaves the member who is not the viewer; if that person is no longer in users, peer stays
    // null.
    if (c.isDm) {
        for (const QString &m : c.members) {
            if (m != viewerId && users.contains(m))
                peer = userJson(users[m]);
        }
    }
    o["peer"] = peer;
    o["last_message"] = json::value(last ? preview(last->body) : QString());
    o["last_message_username"] = json::value(last && users.contains(last->userId) ? users[last->userId].username : QString());
    o["last_message_at"] = last ? json::value(iso(last->createdUs)) : json::Value(nullptr);
    o["is_private"] = c.isPrivate;
    o["owner_id"] = json::value(c.ownerId);
    o["target_at"] = nullptr;
    o["version"] = c.version;
    // 0 stands for "never read" and goes out as null.
    o["last_read_at"] = lastRead > 0 ? json::value(iso(lastRead)) : json::Value(nullptr);
    // Thread replies are not in history, so the count above is already the top-level one.
    o["unread_top_level"] = unread;
    o["first_unread_at"] = firstUnread ? json::value(iso(*firstUnread)) : json::Value(nullptr);
    o["shared"] = c.shared;
    qint64 externals = 0;
    for (const QString &m : c.members) {
        if (users.contains(m) && users[m].external)
            ++externals;
    }
    o["external_count"] = externals;
    return o;
}

// ---------------------------------------------------------------- conversations

QString Workspace::addChannel(const QString &name, const QStringList &memberIds, bool isPrivate, const QString &ownerId)
{
    const QString clean = name.trimmed();
    // Checked after trimming, so a name made of spaces is refused as empty.
    if (clean.isEmpty() || clean.size() > kMaxChannelName)
        throw ApiError(400, QStringLiteral("Use a channel name of 1 to %1 characters.").arg(kMaxChannelName));
    // The lookup ignores case, so "General" is refused when "general" exists. Private channels
    // count too.
    if (!channelIdOf(clean).isEmpty())
        throw ApiError(409, QStringLiteral("A channel with that name already exists."));
    ChannelRec c;
    c.id = d->newId(QStringLiteral("c"));
    c.name = clean;
    c.isPrivate = isPrivate;
    c.ownerId = ownerId;
    c.createdUs = d->now();
    // userRec is called for its exception: an unknown owner or member stops the call before
    // anything is stored. The owner becomes a member even when memberIds leaves them out.
    if (!ownerId.isEmpty()) {
        d->userRec(ownerId);
        c.members << ownerId;
    }
    for (const QString &m : memberIds) {
        d->userRec(m);
        if (!c.members.contains(m))
            c.members << m;
    }
    d->channels.insert(c.id, c);
    d->channelOrder << c.id;
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(c.id);
    // Only the members are told, for a public channel as well.
    for (const QString &m : std::as_const(c.members))
        d->toAccount(m, frame);
    return c.id;
}

// Finds or creates the conversation of two people. A second call returns the same id, whichever of
// the two comes first, and sends no frame.
QString Workspace::openDm(const QString &userId, const QString &peerId)
{
    d->userRec(userId);
    d->userRec(peerId);
    if (userId == peerId)
        throw ApiError(400, QStringLiteral("Choose someone other than yourself."));
    for (const QString &id : std::as_const(d->channelOrder)) {
        const ChannelRec &c = d->channels[id];
        // A conversation that removeMember has reduced to one person no longer matches, so a new
        // one is opened.
        if (c.isDm && c.members.size() == 2 && c.members.contains(userId) && c.members.contains(peerId))
            return c.id;
    }
    ChannelRec c;
    c.id = d->newId(QStringLiteral("d"));
    c.isDm = true;
    c.isPrivate = true;
    c.members = {userId, peerId};
    c.createdUs = d->now();
    d->channels.insert(c.id, c);
    d->channelOrder << c.id;
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(c.id);
    d->toAccount(userId, frame);
    d->toAccount(peerId, frame);
    return c.id;
}

void Workspace::addMember(const QString &channelId, const QString &userId)
{
    ChannelRec &c = d->channelRec(channelId);
    d->userRec(userId);
    // Tested before membership, so adding someone who is already in the direct message also
    // throws.
    if (c.isDm)
        throw ApiError(400, QStringLiteral("Direct messages keep their two people."));
    if (c.members.contains(userId))
        return;
    c.members << userId;
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(channelId);
    d->toAccount(userId, frame);
}

// Does nothing for a non-member. The frame goes to the person removed, and on a public channel
// they may still pass canAccess as one of the workspace's own people.
void Workspace::removeMember(const QString &channelId, const QString &userId)
{
    ChannelRec &c = d->channelRec(channelId);
    if (!c.members.removeOne(userId))
        return;
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(channelId);
    d->toAccount(userId, frame);
}

void Workspace::deleteChannel(const QString &channelId)
{
    const ChannelRec c = d->channelRec(channelId);
    QStringList audience = c.members;
    // A public channel can be open in front of people who never joined, so everyone who passes
    // canAccess is told as well. For private channels and direct messages the members are the
    // whole audience.
    if (!c.isDm && !c.isPrivate) {
        for (const QString &id : std::as_const(d->userOrder)) {
            if (!audience.contains(id) && d->canAccess(id, c))
                audience << id;
        }
    }
    // Frames first, so subscribers still pass the access check.
    json::Object frame;
    frame["type"] = "channel_deleted";
    frame["channel_id"] = json::value(channelId);
    d->toChannel(channelId, frame);
    for (const QString &id : std::as_const(audience))
        d->toAccount(id, frame);

    // Replies can be found only through their parent's entry, so they are removed before that
    // entry goes. Both loops run over copies from value(), which lets the hashes change
    // underneath.
    for (const QString &mid : d->history.value(channelId)) {
        for (const QString &rid : d->replies.value(mid))
            d->messages.remove(rid);
        d->replies.remove(mid);
        d->messages.remove(mid);
    }
    d->history.remove(channelId);
    d->channels.remove(channelId);
    d->channelOrder.removeOne(channelId);
    // Groups are closed, not removed. One that is already done keeps its earlier time and reason.
    for (auto &g : d->groups) {
        if (g.channelId == channelId && g.state != QLatin1String("done"))
        {
            g.state = QStringLiteral("done");
            g.doneAtUs = d->now();
            g.doneReason = QStringLiteral("deleted");
        }
    }
}

// Ignores case but does not trim, so callers pass a clean name. Direct messages are skipped, and
// the result is empty when nothing matches.
QString Workspace::channelIdOf(const QString &name) const
{
    for (const QString &id : std::as_const(d->channelOrder)) {
        const ChannelRec &c = d->channels[id];
        if (!c.isDm && c.name.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return {};
}

bool Workspace::hasChannel(const QString &channelId) const
{
    return d->channels.contains(channelId);
}

bool Workspace::canAccess(const QString &userId, const QString &channelId) const
{
    auto it = d->channels.constFind(channelId);
    return it != d->channels.constEnd() && d->canAccess(userId, *it);
}

json::Object Workspace::channel(const QString &channelId, const QString &viewerId) const
{
    return d->channelJson(d->accessibleChannel(viewerId, channelId), viewerId);
}

// Lists memberships only: a public channel the user could open but has not joined is left out. The
// order is that of creation.
json::Array Workspace::channelsFor(const QString &userId) const
{
    json::Array out;
    for (const QString &id : std::as_const(d->channelOrder)) {
        const ChannelRec &c = d->channels[id];
        if (c.members.contains(userId))
            out.push_back(d->channelJson(c, userId));
    }
    return out;
}

// Makes no access check and throws 404 for an unknown channel.
QStringList Workspace::memberIds(const QString &channelId) const
{
    return d->channelRec(channelId).members;
}

// ---------------------------------------------------------------- messages

QString Workspace::postMessage(const QString &channelId, const QString &userId, const QString &body,
                               const PostOptions &options)
{
    // Both references are used down to the notification loop, so no step in between may add to
    // channels or users.
    const ChannelRec &c = d->accessibleChannel(userId, channelId);
    const UserRec &author = d->userRec(userId);
    // A message with a kind may have an empty body; an ordinary one needs text.
    if (options.kind.isEmpty() && body.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("Write a message first."));
    if (body.size() > kMaxBody)
        throw ApiError(413, QStringLiteral("This message is too long. Split it into smaller messages."));
    // A repeat returns here, before anything is stored or sent, so nobody is notified twice.
    // Sender, channel and client id must all match; the body is not compared, so the first text
    // stands.
    if (!options.clientId.isEmpty()) {
        if (options.clientId.size() > 64)
            throw ApiError(400, QStringLiteral("The client id is too long."));
        // A repeated send from the same device answers the message it already stored.
        for (const auto &m : std::as_const(d->messages)) {
            if (m.clientId == options.clientId && m.userId == userId && m.channelId == channelId)
                return m.id;
        }
    }
    // The parent must be a top-level message of the same channel, which keeps threads one level
    // deep and their replies in one list.
    if (!options.parentId.isEmpty()) {
        auto pit = d->messages.constFind(options.parentId);
        if (pit == d->messages.constEnd() || pit->channelId != channelId)
            throw ApiError(404, QStringLiteral("The thread’s first message no longer exists."));
        if (!pit->parentId.isEmpty())
            throw ApiError(400, QStringLiteral("Replies go to the thread’s first message."));
    }

    MessageRec m;
    m.id = d->newId(QStringLiteral("m"));
    m.channelId = channelId;
    m.userId = userId;
    m.body = body;
    m.parentId = options.parentId;
    m.clientId = options.clientId;
    m.kind = options.kind;
    // A time given by the caller is used as it is and may fall in the middle of the history;
    // otherwise stamp() supplies a strictly rising one.
    m.createdUs = options.createdUs ? *options.createdUs : d->stamp();
    d->messages.insert(m.id, m);
    // operator[] creates the list for the first message of a channel or the first reply of a
    // thread.
    if (m.parentId.isEmpty()) {
        d->insertOrdered(d->history[channelId], m);
    } else {
        d->insertOrdered(d->replies[m.parentId], m);
        d->messages[m.parentId].replyCount += 1;
    }
    // Writing in the conversation itself counts as reading up to here; a thread reply does not.
    if (m.parentId.isEmpty()) {
        ChannelRec &cw = d->channels[channelId];
        // qMax keeps a back-dated post from moving the marker back: with the marker at 50 and a
        // message at 30 it stays at 50.
        cw.lastReadUs[userId] = qMax(cw.lastReadUs.value(userId, 0), m.createdUs);
    }

    // Without notify the message is stored and counted, but no frame or inbox entry results.
    if (options.notify) {
        json::Object frame;
        frame["type"] = "message";
        frame["channel_id"] = json::value(channelId);
        frame["message"] = d->messageJson(m);
        d->toChannel(channelId, frame);

        // Members other than the author get a personal notification. Readers of a public channel
        // who have not joined get only the channel frame above.
        for (const QString &member : std::as_const(c.members)) {
            if (member == userId)
                continue;
            json::Object n;
            n["recipient_id"] = json::value(member);
            n["sender_id"] = json::value(userId);
            n["message_id"] = json::value(m.id);
            n["channel_id"] = json::value(channelId);
            // now() is in microseconds and this field in milliseconds, hence the division. At
            // 2,000,000 µs the result is 2,000 + 300,000 = 302,000, five minutes ahead.
            n["expires_at_ms"] = (d->now() / 1000) + 5 * 60 * 1000;
            n["sender_name"] = json::value(author.displayName.isEmpty() ? author.username : author.displayName);
            n["channel_name"] = json::value(c.isDm ? QString() : c.name);
            n["is_dm"] = c.isDm;
            json::Object event;
            event["type"] = "message_notification";
            event["channel_id"] = json::value(channelId);
            event["notification"] = n;
            d->toAccount(member, event);
        }
        d->notifyInbox(m);
    }
    return m.id;
}

// Takes no viewer and makes no access check; an unknown id throws 404.
json::Object Workspace::message(const QString &messageId) const
{
    return d->messageJson(d->messageRec(messageId));
}

bool Workspace::hasMessage(const QString &messageId) const
{
    return d->messages.contains(messageId);
}

// Top-level ids only, oldest first; an unknown channel gives an empty list, not an error.
QStringList Workspace::messageIds(const QString &channelId) const
{
    return d->history.value(channelId);
}

QStringList Workspace::replyIds(const QString &parentId) const
{
    return d->replies.value(parentId);
}

json::Object Workspace::editMessage(const QString &actorId, const QString &messageId, const QString &body)
{
    // Called for its check alone: someone without access gets 404 before the ownership test could
    // answer 403. The record is then fetched again because a writable reference is needed.
    d->accessibleMessage(actorId, messageId);
    MessageRec &m = d->messageRec(messageId);
    if (m.userId != actorId)
        throw ApiError(403, QStringLiteral("You can only edit your own messages."));
    if (body.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("Write a message first."));
    if (body.size() > kMaxBody)
        throw ApiError(413, QStringLiteral("This message is too long. Split it into smaller messages."));
    m.body = body;
    // createdUs stays as it was, so the message keeps its place in history and its cursor.
    m.editedUs = d->stamp();
    const json::Object out = d->messageJson(m);
    json::Object frame;
    frame["type"] = "message_updated";
    frame["channel_id"] = json::value(m.channelId);
    frame["message"] = out;
    d->toChannel(m.channelId, frame);
    return out;
}

void Workspace::deleteMessage(const QString &actorId, const QString &messageId)
{
    d->accessibleMessage(actorId, messageId);
    // A copy, because the record is removed below while its channel, parent and time are still
    // needed.
    const MessageRec m = d->messageRec(messageId);
    const UserRec &actor = d->userRec(actorId);
    // An admin may delete for others, but has already had to pass the access check above.
    if (m.userId != actorId && actor.role != QLatin1String("admin"))
        throw ApiError(403, QStringLiteral("You can only delete your own messages."));

    // A thread goes with its first message.
    for (const QString &rid : d->replies.value(messageId)) {
        // The time has to be saved before the record goes, so that a client still holding this id
        // can page from it.
        d->deletedCreatedUs.insert(rid, d->messages[rid].createdUs);
        d->messages.remove(rid);
    }
    d->replies.remove(messageId);
    d->deletedCreatedUs.insert(messageId, m.createdUs);
    d->messages.remove(messageId);
    if (m.parentId.isEmpty())
        d->history[m.channelId].removeOne(messageId);
    else
        d->replies[m.parentId].removeOne(messageId);
    for (auto &list : d->saved)
        list.removeAll(messageId);

    json::Object frame;
    frame["type"] = "message_deleted";
    frame["channel_id"] = json::value(m.channelId);
    frame["message_id"] = json::value(messageId);
    if (!m.parentId.isEmpty())
        frame["parent_id"] = json::value(m.parentId);
    d->toChannel(m.channelId, frame);

    // Sent after the deletion frame, so clients also receive the parent with its lowered reply
    // count. A deleted top-level message has no parent and skips this.
    if (!m.parentId.isEmpty() && d->messages.contains(m.parentId)) {
        MessageRec &parent = d->messages[m.parentId];
        parent.replyCount = qMax(0, parent.replyCount - 1);
        json::Object update;
        update["type"] = "message_updated";
        update["channel_id"] = json::value(parent.channelId);
        update["message"] = d->messageJson(parent);
        d->toChannel(parent.channelId, update);
    }
}

json::Object Workspace::toggleReaction(const QString &actorId, const QString &messageId, const QString &emoji)
{
    d->accessibleMessage(actorId, messageId);
    const QString e = emoji.trimmed();
    // The limit is in UTF-8 bytes after trimming: sixteen characters of four bytes each just fit.
    if (e.isEmpty() || e.toUtf8().size() > 64)
        throw ApiError(400, QStringLiteral("Choose a reaction."));
    MessageRec &m = d->messageRec(messageId);
    const QString username = d->userRec(actorId).username;
    bool added = true;
    // -1 means nobody has used this emoji on the message yet.
    qsizetype at = -1;
    for (qsizetype i = 0; i < m.reactions.size(); ++i) {
        if (m.reactions[i].first == e)
            at = i;
    }
    if (at < 0) {
        // New emoji go to the end, which keeps the list in first-use order.
        m.reactions.append({e, {username}});
    } else if (m.reactions[at].second.contains(username)) {
        added = false;
        m.reactions[at].second.removeOne(username);
        // Dropping the emptied entry means that the same emoji, if used again, starts over at the
        // end of the list.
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
    d->toChannel(m.channelId, frame);
    return d->reactionsJson(m);
}

void Workspace::markRead(const QString &userId, const QString &channelId)
{
    d->accessibleChannel(userId, channelId);
    ChannelRec &c = d->channels[channelId];
    const QStringList &ids = d->history.value(channelId);
    // Read up to the newest message, so a later (even back-dated) one still counts as unread.
    const qint64 upTo = ids.isEmpty() ? d->now() : d->messages[ids.last()].createdUs;
    // Never moves back. If the newest message is at 100 while the clock says 500, the marker
    // becomes 100, and a message later back-dated to 200 is still unread. An empty channel has no
    // such message, so the current time is used.
    c.lastReadUs[userId] = qMax(c.lastReadUs.value(userId, 0), upTo);
    json::Object frame;
    frame["type"] = "read";
    frame["channel_id"] = json::value(channelId);
    frame["user_id"] = json::value(userId);
    frame["last_read_at"] = json::value(iso(c.lastReadUs[userId]));
    d->toChannel(channelId, frame);
}

int Workspace::unreadCount(const QString &userId, const QString &channelId) const
{
    // Takes the number from channelJson so that both follow one counting rule; "unread" must stay
    // a signed integer there. Access is not checked.
    const auto o = d->channelJson(d->channelRec(channelId), userId);
    return int(o.at("unread").as_int64());
}

// ---------------------------------------------------------------- history

json::Array Workspace::latestMessages(const QString &viewerId, const QString &channelId, int limit) const
{
    d->accessibleChannel(viewerId, channelId);
    const QStringList &ids = d->history.value(channelId);
    json::Array out;
    // Returns the last limit messages, oldest first: 120 messages and a limit of 50 give indexes
    // 70 to 119. A shorter history is returned whole, and a limit of zero or less gives an empty
    // array.
    for (qsizetype i = qMax<qsizetype>(0, ids.size() - limit); i < ids.size(); ++i)
        out.push_back(d->messageJson(d->messages[ids[i]]));
    return out;
}

json::Array Workspace::messagesBefore(const QString &viewerId, const QString &channelId, const QString &cursor,
                                      int limit) const
{
    d->accessibleChannel(viewerId, channelId);
    // A cursor is "<created µs>:<id>"; a bare message id works too.
    MessageRec pivot;
    const qsizetype colon = cursor.indexOf(u':');
    bool ok = false;
    // "1700:m5" gives time 1700 and id m5, and m5 need not exist any more. When the part before
    // the colon is not a number, ok stays false and the whole text is tried as a message id.
    if (colon > 0)
        pivot.createdUs = cursor.left(colon).toLongLong(&ok);
    if (ok) {
        pivot.id = cursor.mid(colon + 1);
    } else if (d->messages.contains(cursor)) {
        pivot = d->messages[cursor];
    } else if (d->deletedCreatedUs.contains(cursor)) {
        pivot.id = cursor;
        pivot.createdUs = d->deletedCreatedUs[cursor];
    } else {
        throw ApiError(400, QStringLiteral("That history position is not valid."));
    }
    const QStringList &ids = d->history.value(channelId);
    // end becomes the index of the first message not older than the pivot, so the pivot itself is
    // left out. With times 10, 20, 30, 40, a cursor at 30 and a limit of 1, end is 2 and only 20
    // is returned.
    qsizetype end = 0;
    while (end < ids.size() && d->before(d->messages[ids[end]], pivot))
        ++end;
    json::Array out;
    for (qsizetype i = qMax<qsizetype>(0, end - limit); i < end; ++i)
        out.push_back(d->messageJson(d->messages[ids[i]]));
    return out;
}

json::Object Workspace::messagesAround(const QString &viewerId, const QString &channelId, const QString &messageId,
                                       int limit) const
{
    d->accessibleChannel(viewerId, channelId);
    auto it = d->messages.constFind(messageId);
    if (it == d->messages.constEnd() || it->channelId != channelId)
        throw ApiError(404, QStringLiteral("Message not found."));
    // A reply is shown in its thread; the window centres on the thread's first message.
    const QString anchor = it->parentId.isEmpty() ? it->id : it->parentId;
    const QStringList &ids = d->history.value(channelId);
    const qsizetype at = ids.indexOf(anchor);
    if (at < 0)
        throw ApiError(404, QStringLiteral("Message not found."));
    // At least one message, so the anchor is shown even for a limit of zero or less.
    const int n = qMax(1, limit);
    qsizetype from = qMax<qsizetype>(0, at - (n - 1) / 2);
    qsizetype to = qMin<qsizetype>(ids.size(), from + n);
    // Slides the window back when it hits the newest end, to keep it full. With 100 messages, the
    // anchor at 98 and n = 10, from starts at 94, to is cut to 100 and from becomes 90. In
    // mid-history, at 50, the window is 46 to 55: four older and five newer.
    from = qMax<qsizetype>(0, to - n);
    json::Array list;
    for (qsizetype i = from; i < to; ++i)
        list.push_back(d->messageJson(d->messages[ids[i]]));
    json::Object o;
    o["messages"] = list;
    o["anchor_id"] = json::value(anchor);
    o["has_older"] = from > 0;
    o["has_newer"] = to < ids.size();
    return o;
}

// Returns the replies only, oldest first, without the first message itself.
json::Array Workspace::thread(const QString &viewerId, const QString &messageId) const
{
    const MessageRec &root = d->accessibleMessage(viewerId, messageId);
    if (!root.parentId.isEmpty())
        throw ApiError(400, QStringLiteral("Replies have no thread of their own."));
    json::Array out;
    for (const QString &id : d->replies.value(messageId))
        out.push_back(d->messageJson(d->messages[id]));
    return out;
}

json::Array Workspace::search(const QString &viewerId, const QString &query) const
{
    const QString q = query.trimmed();
    json::Array out;
    // An empty text is contained in every body, so without this a blank query would match
    // everything.
    if (q.isEmpty())
        return out;
    // Pointers into the message hash, valid only while nothing is added or removed, which holds
    // inside this method.
    QList<const MessageRec *> hits;
    for (const auto &m : std::as_const(d->messages)) {
        // Checked for each message, since the scan runs over all channels. Thread replies are
        // searched too.
        auto cit = d->channels.constFind(m.channelId);
        if (cit == d->channels.constEnd() || !d->canAccess(viewerId, *cit))
            continue;
        if (m.body.contains(q, Qt::CaseInsensitive))
            hits << &m;
    }
    // The arguments are swapped to put the newest first. Sorting comes before the cut at
    // kSearchLimit, because the hash has no order and an earlier cut would keep arbitrary hits.
    std::sort(hits.begin(), hits.end(), [this](const MessageRec *a, const MessageRec *b) { return d->before(*b, *a); });
    for (qsizetype i = 0; i < hits.size() && i < kSearchLimit; ++i)
        out.push_back(d->messageJson(*hits[i]));
    return out;
}

// ---------------------------------------------------------------- saved

void Workspace::saveMessage(const QString &userId, const QString &messageId)
{
    d->accessibleMessage(userId, messageId);
    QStringList &list = d->saved[userId];
    // Removing first keeps the id unique, so saving again just moves the message to the front.
    list.removeAll(messageId);
    list.prepend(messageId);
}

void Workspace::unsaveMessage(const QString &userId, const QString &messageId)
{
    // removeAll returns how many entries went, and 0 means it was not saved. Access is not
    // checked, so a user can still clear a message from a channel they have left.
    if (!d->saved[userId].removeAll(messageId))
        throw ApiError(404, QStringLiteral("This message is not saved."));
}

json::Array Workspace::savedMessages(const QString &userId) const
{
    json::Array out;
    for (const QString &id : d->saved.value(userId)) {
        auto it = d->messages.constFind(id);
        // Deleting a channel does not touch the saved lists, so ids without a message are passed
        // over here.
        if (it == d->messages.constEnd())
            continue;
        auto cit = d->channels.constFind(it->channelId);
        // Access is judged at reading time. The id stays in the list, so the message shows up
        // again if the user regains access.
        if (cit == d->channels.constEnd() || !d->canAccess(userId, *cit))
            continue;
        out.push_back(d->messageJson(*it));
    }
    return out;
}

} // namespace ruvo::testing
