/*
 * Holds the conversation records of the testing workspace in memory and answers the HTTP routes
 * for them. Records sit in a hash by id, and a second list keeps their creation order, so creating
 * or deleting a conversation has to update both. A change is stored first and then announced by
 * small JSON frames to the accounts concerned; deletion announces first instead. Routes stay thin:
 * they read the request, call one or two domain methods with the signed-in user, and let a thrown
 * ApiError carry the refusal. Message routes lead to methods of the same class that share these
 * maps.
 */
#include "workspace/domains/conversations.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/accounts.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

namespace {

constexpr int kMaxChannelName = 80;
// Used only when the request names no limit. A limit above kMaxPage is refused, not cut down to
// it.
constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 200;

// Names the channel but not what changed, so one frame serves for creating, joining, leaving and
// sharing.
json::Object workspaceChanged(const QString &channelId)
{
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(channelId);
    return frame;
}

// A limit that is given must be a whole number from 1 to 200: "0", "201" and "abc" raise a 400,
// while leaving it out gives 50.
int pageLimit(const ApiCall &c)
{
    const auto text = c.query(QStringLiteral("limit"));
    if (!text)
        return kDefaultPage;
    bool ok = false;
    const int n = text->toInt(&ok);
    if (!ok || n < 1 || n > kMaxPage)
        throw ApiError(400, QStringLiteral("Ask for 1 to %1 messages at a time.").arg(kMaxPage));
    return n;
}

} // namespace

// Takes the people and accounts domains from the state while it is being built, so both must be
// obtainable by then.
ConversationsDomain::ConversationsDomain(WorkspaceState &state) : Domain(state), m_people(state.get<PeopleDomain>())
{
    // Everyone who joins takes part in the public channels.
    connect(&state.get<AccountsDomain>(), &AccountsDomain::memberJoined, this, [this](const QString &userId) {
        // addMember edits a record but adds no channel, so neither the order list nor the
        // reference c moves under this loop. Someone who is already a member is passed over there
        // without a second frame.
        for (const QString &cid : std::as_const(m_channelOrder)) {
            const ChannelRec &c = m_channels[cid];
            if (!c.isDm && !c.isPrivate)
                addMember(cid, userId);
        }
    });
}

// ---------------------------------------------------------------- lookups and access

ChannelRec &ConversationsDomain::editChannel(const QString &channelId)
{
    // find, unlike operator[], leaves no blank channel behind for an unknown id. The reference
    // handed out points into the hash, so don't keep it across an insert or removal of channels.
    auto it = m_channels.find(channelId);
    if (it == m_channels.end())
        throw ApiError(404, QStringLiteral("Conversation not found."));
    return *it;
}

// Null means unknown. The pointer leads into m_channels and holds only until a channel is inserted
// or removed.
const ChannelRec *ConversationsDomain::findChannel(const QString &channelId) const
{
    auto it = m_channels.constFind(channelId);
    return it == m_channels.constEnd() ? nullptr : &*it;
}

bool ConversationsDomain::canAccess(const QString &userId, const ChannelRec &channel) const
{
    // Membership is tested first, so a guest or outside person who was added gets in even though
    // the public rule below would turn them away.
    if (channel.members.contains(userId))
        return true;
    // Public channels are open to the workspace's own members, not to guests or people outside.
    if (channel.isDm || channel.isPrivate)
        return false;
    // An unknown user id gives null here and so no access, rather than an error.
    const UserRec *u = m_people.find(userId);
    return u && u->kind == QLatin1String("human") && !u->external;
}

bool ConversationsDomain::canAccess(const QString &userId, const QString &channelId) const
{
    const ChannelRec *c = findChannel(channelId);
    return c && canAccess(userId, *c);
}

// Passing does not mean the viewer is a member: a human of the workspace also passes for a public
// channel they have not joined. Callers that need membership must test it themselves.
const ChannelRec &ConversationsDomain::accessibleChannel(const QString &viewerId, const QString &channelId) const
{
    const ChannelRec *c = findChannel(channelId);
    // A conversation the viewer may not see answers like one that does not exist.
    if (!c || !canAccess(viewerId, *c))
        throw ApiError(404, QStringLiteral("Conversation not found."));
    return *c;
}

// ---------------------------------------------------------------- wire form

json::Object ConversationsDomain::channelJson(const ChannelRec &c, const QString &viewerId) const
{
    const QStringList &ids = m_history.value(c.id);
    // Zero stands for "has not read anything", which leaves the whole history unread and becomes a
    // null last_read_at below.
    const qint64 lastRead = c.lastReadUs.value(viewerId, 0);
    int unread = 0;
    std::optional<qint64> firstUnread;
    // Walks from the newest message back. With the read mark at 100 and messages at 90, 110, 120
    // (the viewer's own) and 130, it counts 130 and 110, skips 120 and stops at 90: two unread,
    // the first at 110.
    for (qsizetype i = ids.size() - 1; i >= 0; --i) {
        const MessageRec &m = m_messages[ids[i]];
        // The history is sorted by time, so once one message is read the older ones are too.
        if (m.createdUs <= lastRead)
            break;
        if (m.userId != viewerId) {
            ++unread;
            // Overwritten on the way back, so it ends as the oldest unread message.
            firstUnread = m.createdUs;
        }
    }
    // m_history lists top-level messages only, so a thread reply does not show up as the last
    // message, nor in the unread count.
    const MessageRec *last = ids.isEmpty() ? nullptr : findMessage(ids.last());
    const UserRec *lastAuthor = last ? m_people.find(last->userId) : nullptr;

    json::Object o;
    o["id"] = json::value(c.id);
    // A direct message has no name of its own; the client gets an empty one and the other person
    // as peer.
    o["name"] = json::value(c.isDm ? QString() : c.name);
    o["is_dm"] = c.isDm;
    o["members"] = qint64(c.members.size());
    o["unread"] = unread;
    json::Value peer = nullptr;
    if (c.isDm) {
        // The peer depends on who is looking, which is why the viewer's id has to come along. It
        // stays null when the other person can't be found.
        for (const QString &m : c.members) {
            if (m == viewerId)
                continue;
            if (const UserRec *u = m_people.find(m))
                peer = m_people.userJson(*u);
        }
    }
    o["peer"] = peer;
    o["last_message"] = json::value(last ? previewText(last->body) : QString());
    o["last_message_username"] = json::value(lastAuthor ? lastAuthor->username : QString());
    o["last_message_at"] = last ? json::value(iso(last->createdUs)) : json::Value(nullptr);
    o["is_private"] = c.isPrivate;
    o["owner_id"] = json::value(c.ownerId);
    o["target_at"] = nullptr;
    o["version"] = c.version;
    o["last_read_at"] = lastRead > 0 ? json::value(iso(lastRead)) : json::Value(nullptr);
    o["unread_top_level"] = unread;
    o["first_unread_at"] = isoOrNull(firstUnread);
    o["shared"] = c.shared;
    // Counted afresh from the people records, so the number follows a change of someone's external
    // flag without any update here.
    qint64 externals = 0;
    for (const QString &m : c.members) {
        const UserRec *u = m_people.find(m);
        if (u && u->external)
            ++externals;
    }
    o["external_count"] = externals;
    return o;
}

// ---------------------------------------------------------------- conversations

QString ConversationsDomain::addChannel(const QString &name, const QStringList &memberIds, bool isPrivate,
                                        const QString &ownerId)
{
    // Trimming comes before the length and duplicate tests, so a name of blanks is refused and "
    // general " clashes with "General".
    const QString clean = name.trimmed();
    if (clean.isEmpty() || clean.size() > kMaxChannelName)
        throw ApiError(400, QStringLiteral("Use a channel name of 1 to %1 characters.").arg(kMaxChannelName));
    if (!channelIdOf(clean).isEmpty())
        throw ApiError(409, QStringLiteral("A channel with that name already exists."));
    ChannelRec c;
    c.id = m_state.newId(QStringLiteral("c"));
    c.name = clean;
    c.isPrivate = isPrivate;
    c.ownerId = ownerId;
    c.createdUs = m_state.now();
    // The owner goes in first as a member. An empty ownerId makes a channel without an owner.
    if (!ownerId.isEmpty()) {
        // Called for the lookup alone. It runs before anything is stored, so an id it refuses
        // leaves no half-made channel.
        m_people.rec(ownerId);
        c.members << ownerId;
    }
    for (const QString &m : memberIds) {
        m_people.rec(m);
        // Keeps member ids unique, also when the owner is listed again; removeMember takes out a
        // single entry and relies on this.
        if (!c.members.contains(m))
            c.members << m;
    }
    m_channels.insert(c.id, c);
    // Listing, lookup by name and the search for an existing direct message walk this list, so a
    // channel missing here would exist but not be found by them.
    m_channelOrder << c.id;
    const json::Object frame = workspaceChanged(c.id);
    for (const QString &m : std::as_const(c.members))
        m_state.toAccount(m, frame);
    return c.id;
}

QString ConversationsDomain::openDm(const QString &userId, const QString &peerId)
{
    m_people.rec(userId);
    m_people.rec(peerId);
    if (userId == peerId)
        throw ApiError(400, QStringLiteral("Choose someone other than yourself."));
    // Looks for both people in either order, so A opening to B and B opening to A end in the same
    // conversation.
    for (const QString &id : std::as_const(m_channelOrder)) {
        const ChannelRec &c = m_channels[id];
        if (c.isDm && c.members.size() == 2 && c.members.contains(userId) && c.members.contains(peerId))
            return c.id;
    }
    ChannelRec c;
    c.id = m_state.newId(QStringLiteral("d"));
    c.isDm = true;
    // Marked private as well, so a test of privacy alone also keeps it out of the public channels.
    c.isPrivate = true;
    c.members = {userId, peerId};
    c.createdUs = m_state.now();
    m_channels.insert(c.id, c);
    m_channelOrder << c.id;
    const json::Object frame = workspaceChanged(c.id);
    m_state.toAccount(userId, frame);
    m_state.toAccount(peerId, frame);
    return c.id;
}

void ConversationsDomain::addMember(const QString &channelId, const QString &userId)
{
    ChannelRec &c = editChannel(channelId);
    m_people.rec(userId);
    // Comes before the membership test, so adding one of the two people again is refused too, not
    // ignored.
    if (c.isDm)
        throw ApiError(400, QStringLiteral("Direct messages keep their two people."));
    if (c.members.contains(userId))
        return;
    c.members << userId;
    m_state.toAccount(userId, workspaceChanged(channelId));
}

// Sets both facts at once: to change one, pass the current value of the other. The version rises
// even if nothing differs, no frame goes out, and the new owner is not made a member.
void ConversationsDomain::setAccess(const QString &channelId, const QString &ownerId, bool isPrivate)
{
    ChannelRec &c = editChannel(channelId);
    c.ownerId = ownerId;
    c.isPrivate = isPrivate;
    ++c.version;
}

void ConversationsDomain::setShared(const QString &channelId, bool shared)
{
    ChannelRec &c = editChannel(channelId);
    // Without this return, setting the same value again would raise the version and send frames
    // for no change.
    if (c.shared == shared)
        return;
    c.shared = shared;
    ++c.version;
    for (const QString &member : std::as_const(c.members))
        m_state.toAccount(member, workspaceChanged(channelId));
}

void ConversationsDomain::removeMember(const QString &channelId, const QString &userId)
{
    ChannelRec &c = editChannel(channelId);
    // The person's read mark stays in lastReadUs, so someone who is added again continues from
    // where they had read.
    if (!c.members.removeOne(userId))
        return;
    // Sent to the person who left, since the member list no longer names them.
    m_state.toAccount(userId, workspaceChanged(channelId));
}

void ConversationsDomain::deleteChannel(const QString &channelId, const QString &actorId)
{
    // A copy on purpose: the record leaves the hash below, while the signal at the end still needs
    // it.
    const ChannelRec c = editChannel(channelId);
    QStringList audience = c.members;
    // For a public channel the frame also goes to people who could open it without having joined.
    if (!c.isDm && !c.isPrivate) {
        for (const QString &id : m_people.userIds()) {
            if (!audience.contains(id) && canAccess(id, c))
                audience << id;
        }
    }
    // Frames first, so subscribers still pass the access check.
    json::Object frame;
    frame["type"] = "channel_deleted";
    frame["channel_id"] = json::value(channelId);
    m_state.toChannel(channelId, frame);
    for (const QString &id : std::as_const(audience))
        m_state.toAccount(id, frame);

    // value gives a copy of the id list, so taking entries out of the maps inside the loops does
    // not disturb them.
    for (const QString &mid : m_history.value(channelId)) {
        for (const QString &rid : m_replies.value(mid))
            m_messages.remove(rid);
        m_replies.remove(mid);
        m_messages.remove(mid);
    }
    m_history.remove(channelId);
    m_channels.remove(channelId);
    m_channelOrder.removeOne(channelId);
    // By now the channel and its messages are gone, so a listener must work from the record it is
    // given, not look it up.
    emit channelDeleted(c, actorId);
}

QString ConversationsDomain::channelIdOf(const QString &name) const
{
    for (const QString &id : m_channelOrder) {
        const ChannelRec &c = m_channels[id];
        // Direct messages are skipped because their names are empty. The given name is not trimmed
        // here; addChannel does that before asking.
        if (!c.isDm && c.name.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return {};
}

bool ConversationsDomain::hasChannel(const QString &channelId) const { return m_channels.contains(channelId); }

json::Object ConversationsDomain::channel(const QString &channelId, const QString &viewerId) const
{
    return channelJson(accessibleChannel(viewerId, channelId), viewerId);
}

// Membership decides here, not access: a public channel the user could open but has not joined is
// left out.
json::Array ConversationsDomain::channelsFor(const QString &userId) const
{
    json::Array out;
    for (const QString &id : m_channelOrder) {
        const ChannelRec &c = m_channels[id];
        if (c.members.contains(userId))
            out.push_back(channelJson(c, userId));
    }
    return out;
}

// Takes no viewer and tests no access, so a caller that answers a person must do that first.
QStringList ConversationsDomain::memberIds(const QString &channelId) const
{
    const ChannelRec *c = findChannel(channelId);
    if (!c)
        throw ApiError(404, QStringLiteral("Conversation not found."));
    return c->members;
}

std::optional<json::Object> ConversationsDomain::typingFrame(const QString &userId, const QString &channelId) const
{
    const ChannelRec *c = findChannel(channelId);
    // Gives no frame instead of throwing, as typing that isn't allowed is simply not passed on.
    if (!c || !canAccess(userId, *c))
        return std::nullopt;
    const UserRec &u = m_people.rec(userId);
    json::Object frame;
    frame["type"] = "typing";
    frame["channel_id"] = json::value(channelId);
    frame["user_id"] = json::value(u.id);
    frame["username"] = json::value(u.username);
    return frame;
}

// ---------------------------------------------------------------- routes

void ConversationsDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("GET", "/api/channels", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("channels", channelsFor(c.userId))); });
    r.add("POST", "/api/channels", A::SignedIn, [this](ApiCall &c) {
        if (m_people.rec(c.userId).kind != QLatin1String("human"))
            throw ApiError(403, QStringLiteral("Guests cannot create channels."));
        const QStringList members = c.textList("member_ids");
        // Tested up front so that an unknown person gives this 400 before addChannel starts.
        for (const QString &id : members) {
            if (!m_people.hasUser(id))
                throw ApiError(400, QStringLiteral("One of the chosen people is not in this workspace."));
        }
        // The creator is passed as owner and so becomes a member, which lets the read on the next
        // line pass the access check even for a private channel.
        const QString id = addChannel(c.text("name"), members, c.flag("is_private"), c.userId);
        return jsonResponse(channel(id, c.userId));
    });
    r.add("POST", "/api/dms", A::SignedIn, [this](ApiCall &c) {
        const QString peer = m_people.userIdOf(c.text("username").trimmed());
        if (peer.isEmpty())
            throw ApiError(404, QStringLiteral("No one with that username is in this workspace."));
        // Naming oneself is refused inside openDm. An existing conversation is answered just like
        // a new one.
        const QString id = openDm(c.userId, peer);
        return jsonResponse(channel(id, c.userId));
    });

    r.add("GET", "/api/channels/{}/messages", A::SignedIn, [this](ApiCall &c) {
        const QString channelId = c.params[0];
        // Read before the channel is looked at, so a bad limit gives 400 even for a channel that
        // does not exist.
        const int limit = pageLimit(c);
        const auto before = c.query(QStringLiteral("before"));
        const auto around = c.query(QStringLiteral("around"));
        if (before && around)
            throw ApiError(400, QStringLiteral("Ask for messages before or around one message, not both."));
        // This answer is the full object with its anchor and has_older and has_newer flags; the
        // other two forms wrap a plain list.
        if (around)
            return jsonResponse(messagesAround(c.userId, channelId, *around, limit));
        if (before)
            return jsonResponse(wrap("messages", messagesBefore(c.userId, channelId, *before, limit)));
        return jsonResponse(wrap("messages", latestMessages(c.userId, channelId, limit)));
    });
    r.add("POST", "/api/channels/{}/messages", A::SignedIn, [this](ApiCall &c) {
        // Only these three options come from the request. Kind, meeting, back-dating and quiet
        // posting keep their defaults, so a message sent this way is ordinary and notifies.
        PostOptions options;
        options.clientId = c.optText("client_id").value_or(QString());
        options.attachmentIds = c.textList("attachment_ids");
        options.parentId = c.optText("parent_id").value_or(QString());
        const QString id = postMessage(c.params[0], c.userId, c.text("body"), options);
        return jsonResponse(message(id));
    });
    r.add("POST", "/api/channels/{}/read", A::SignedIn, [this](ApiCall &c) {
        markRead(c.userId, c.params[0]);
        json::Object o;
        o["ok"] = true;
        o["channel_id"] = json::value(c.params[0]);
        // Can be a constant: markRead has just moved the mark to the newest top-level message or
        // beyond.
        o["unread"] = 0;
        return jsonResponse(o);
    });

    r.add("GET", "/api/messages/{}/thread", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("messages", thread(c.userId, c.params[0]))); });
    r.add("PATCH", "/api/messages/{}", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(editMessage(c.userId, c.params[0], c.text("body"))); });
    r.add("DELETE", "/api/messages/{}", A::SignedIn, [this](ApiCall &c) {
        deleteMessage(c.userId, c.params[0]);
        json::Object o;
        o["deleted"] = true;
        o["id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
    r.add("POST", "/api/messages/{}/reactions", A::SignedIn, [this](ApiCall &c) {
        json::Object o;
        o["message_id"] = json::value(c.params[0]);
        o["reactions"] = toggleReaction(c.userId, c.params[0], c.text("emoji"));
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
