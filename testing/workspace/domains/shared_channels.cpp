/*
 * Lets members open a channel to people from outside through invite links, and keeps a record of
 * each link and each person who came in by one. Member actions first pass sharableChannel();
 * join() is instead admitted by the link's path. Stopping a link or removing a person sets a time
 * on the record and keeps it, so the lists still show past ones; records go away only with their
 * channel. After a change, updateShared() works out the channel's shared flag again, and
 * announce() does that and also notifies the members from inside.
 */
#include "workspace/domains/shared_channels.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/settings.h"

namespace ruvo::testing {

SharedChannelsDomain::SharedChannelsDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_settings(state.get<SettingsDomain>()),
      m_conversations(state.get<ConversationsDomain>())
{
    connect(&m_conversations, &ConversationsDomain::channelDeleted, this, [this](const ChannelRec &channel) {
        for (auto it = m_invites.begin(); it != m_invites.end();) {
            if (it->channelId == channel.id) {
                // m_inviteOrder has to lose the id too, since invites() looks up each id it lists.
                // This comes before the erase because the id is read from the entry being erased.
                m_inviteOrder.removeOne(it->id);
                it = m_invites.erase(it);
            } else {
                ++it;
            }
        }
        m_externals.removeIf([&](const ExternalRec &e) { return e.channelId == channel.id; });
    });
}

// The common gate for member actions. The feature switch is tested first, so with it off the
// answer is the same for every channel. People from outside are refused even in a channel they
// belong to, and so are guests and agents.
const ChannelRec &SharedChannelsDomain::sharableChannel(const QString &userId, const QString &channelId) const
{
    if (!m_settings.feature(QStringLiteral("shared_channels")))
        throw ApiError(404, QStringLiteral("Shared channels are turned off in this workspace."));
    const ChannelRec &c = m_conversations.accessibleChannel(userId, channelId);
    const UserRec *u = m_people.find(userId);
    if (!u || u->external || u->kind != QLatin1String("human"))
        throw ApiError(403, QStringLiteral("Only members of this workspace can do that."));
    if (c.isDm)
        throw ApiError(400, QStringLiteral("Direct messages can't have people from outside."));
    return c;
}

json::Object SharedChannelsDomain::createInvite(const QString &actorId, const QString &channelId, const QString &label)
{
    const ChannelRec &c = sharableChannel(actorId, channelId);
    // Making a link needs this permission on top of the gate; listing and stopping links do not.
    if (!m_people.mayMakeGuestLinks(actorId))
        throw ApiError(403, QStringLiteral("You can't make invite links. Ask an administrator."),
                       QStringLiteral("guest_links_not_allowed"));
    const QString clean = label.trimmed();
    if (clean.isEmpty() || clean.size() > 80)
        throw ApiError(400, QStringLiteral("Name the company or team in 1 to 80 characters."));
    ChannelInviteRec invite;
    invite.id = m_state.newId(QStringLiteral("ci"));
    invite.channelId = c.id;
    invite.label = clean;
    // The stored path includes the "/join/" prefix, and join() compares the whole string.
    invite.path = QStringLiteral("/join/") + secureRandomHex(24);
    invite.createdBy = actorId;
    invite.createdUs = m_state.stamp();
    m_invites.insert(invite.id, invite);
    m_inviteOrder << invite.id;
    // Must follow the insert, because the flag is worked out from m_invites. Only the flag is
    // updated here; no channel_externals_changed frame is sent.
    updateShared(c.id);
    return inviteJson(invite);
}

json::Object SharedChannelsDomain::stopInvite(const QString &actorId, const QString &channelId, const QString &inviteId)
{
    sharableChannel(actorId, channelId);
    auto it = m_invites.find(inviteId);
    // An invite of another channel is answered like an unknown one, as the gate above only covered
    // the channel in the request.
    if (it == m_invites.end() || it->channelId != channelId)
        throw ApiError(404, QStringLiteral("Invite link not found."));
    // Stopping twice keeps the first time and answers the same record. People who already joined
    // stay in the channel.
    if (!it->stoppedUs) {
        it->stoppedUs = m_state.stamp();
        updateShared(channelId);
    }
    return inviteJson(*it);
}

json::Array SharedChannelsDomain::invites(const QString &viewerId, const QString &channelId) const
{
    sharableChannel(viewerId, channelId);
    json::Array out;
    // m_invites is a lookup by id, so the separate order list gives the answer its creation order.
    // Stopped links are included.
    for (const QString &id : m_inviteOrder) {
        const ChannelInviteRec &invite = m_invites[id];
        if (invite.channelId == channelId)
            out.push_back(inviteJson(invite));
    }
    return out;
}

json::Array SharedChannelsDomain::externals(const QString &viewerId, const QString &channelId) const
{
    sharableChannel(viewerId, channelId);
    json::Array out;
    for (const ExternalRec &e : m_externals) {
        if (e.channelId == channelId)
            out.push_back(externalJson(e));
    }
    return out;
}

void SharedChannelsDomain::removeExternal(const QString &actorId, const QString &channelId, const QString &userId)
{
    sharableChannel(actorId, channelId);
    for (ExternalRec &e : m_externals) {
        // Entries with a removal time are passed over, so removing the same person again ends in
        // the 404 below.
        if (e.channelId == channelId && e.userId == userId && !e.removedUs) {
            // Set before announce(), which reads the removal times to decide whether the channel
            // is still shared.
            e.removedUs = m_state.stamp();
            m_conversations.removeMember(channelId, userId);
            announce(channelId);
            return;
        }
    }
    throw ApiError(404, QStringLiteral("That person is not in this channel."));
}

void SharedChannelsDomain::endExternalWork(const QString &actorId, const QString &channelId)
{
    sharableChannel(actorId, channelId);
    // One time for the whole action, so all links and people closed together carry the same value.
    // Those closed earlier keep their own.
    const qint64 now = m_state.stamp();
    for (ChannelInviteRec &invite : m_invites) {
        if (invite.channelId == channelId && !invite.stoppedUs)
            invite.stoppedUs = now;
    }
    for (ExternalRec &e : m_externals) {
        if (e.channelId == channelId && !e.removedUs) {
            e.removedUs = now;
            m_conversations.removeMember(channelId, e.userId);
        }
    }
    announce(channelId);
}

QString SharedChannelsDomain::join(const QString &path, const QString &displayName, const QString &company)
{
    for (ChannelInviteRec &invite : m_invites) {
        if (invite.path != path)
            continue;
        // A stopped link is still found and answers 410, while a path that matches nothing falls
        // through to the 404 at the end.
        if (invite.stoppedUs)
            throw ApiError(410, QStringLiteral("This invite link was stopped."));
        // A visitor who names no company is put under the invite's label.
        const QString from = company.trimmed().isEmpty() ? invite.label : company.trimmed();
        // Each call makes a new person, so opening one link twice gives two users and a join count
        // of 2. The role and kind keep their defaults, "member" and "human"; the external flag is
        // what sets visitors apart in the checks here and in mayMakeGuestLinks().
        const QString userId = m_people.add({.username = QStringLiteral("ext-") + secureRandomHex(4),
                                             .displayName = displayName,
                                             .external = true,
                                             .company = from});
        m_conversations.addMember(invite.channelId, userId);
        ++invite.joins;
        // Company and label are copied into the entry, so it can be shown without looking up the
        // invite.
        m_externals.push_back({invite.channelId, userId, from, invite.id, invite.label, m_state.stamp(), {}});
        m_conversations.postMessage(invite.channelId, userId, QString(), {.kind = QStringLiteral("joined")});
        // Comes last, once the entry is recorded, so that the shared flag takes the newcomer into
        // account.
        announce(invite.channelId);
        return userId;
    }
    throw ApiError(404, QStringLiteral("This invite link no longer works."));
}

void SharedChannelsDomain::updateShared(const QString &channelId)
{
    // Shared while an invite is open or someone from outside is still in.
    bool shared = false;
    // Worked out afresh from both lists instead of counted. With one open link and one visitor
    // inside, stopping the link leaves the channel shared; removing the visitor as well ends it.
    for (const ChannelInviteRec &invite : std::as_const(m_invites))
        shared = shared || (invite.channelId == channelId && !invite.stoppedUs);
    for (const ExternalRec &e : std::as_const(m_externals))
        shared = shared || (e.channelId == channelId && !e.removedUs);
    m_conversations.setShared(channelId, shared);
}

void SharedChannelsDomain::announce(const QString &channelId)
{
    // The flag is updated before the frames go out, so a client that reacts by asking again gets
    // the new state.
    updateShared(channelId);
    json::Object frame;
    frame["type"] = "channel_externals_changed";
    frame["channel_id"] = json::value(channelId);
    for (const QString &member : m_conversations.memberIds(channelId)) {
        const UserRec *u = m_people.find(member);
        // People from outside get no frame; sharableChannel() would refuse them the lists it is
        // about.
        if (u && !u->external)
            m_state.toAccount(member, frame);
    }
}

json::Object SharedChannelsDomain::inviteJson(const ChannelInviteRec &invite) const
{
    json::Object o;
    o["id"] = json::value(invite.id);
    o["channel_id"] = json::value(invite.channelId);
    o["label"] = json::value(invite.label);
    o["path"] = json::value(invite.path);
    o["joins"] = invite.joins;
    o["created_by"] =
        m_people.find(invite.createdBy) ? json::Value(m_people.user(invite.createdBy)) : json::Value(nullptr);
    o["created_at"] = json::value(iso(invite.createdUs));
    o["stopped_at"] = isoOrNull(invite.stoppedUs);
    return o;
}

json::Object SharedChannelsDomain::externalJson(const ExternalRec &e) const
{
    json::Object o;
    // Relies on the person still having a record, which holds after removal from the channel
    // because that ends only the membership.
    o["user"] = m_people.user(e.userId);
    o["company"] = json::value(e.company);
    o["invite_id"] = json::value(e.inviteId);
    o["invite_label"] = json::value(e.inviteLabel);
    o["joined_at"] = json::value(iso(e.joinedUs));
    o["removed_at"] = isoOrNull(e.removedUs);
    return o;
}

void SharedChannelsDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("GET", "/api/channels/{}/invites", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("invites", invites(c.userId, c.params[0]))); });
    r.add("POST", "/api/channels/{}/invites", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(wrap("invite", createInvite(c.userId, c.params[0], c.text("label"))));
    });
    r.add("DELETE", "/api/channels/{}/invites/{}", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("invite", stopInvite(c.userId, c.params[0], c.params[1]))); });
    r.add("GET", "/api/channels/{}/externals", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("externals", externals(c.userId, c.params[0]))); });
    r.add("DELETE", "/api/channels/{}/externals/{}", A::SignedIn, [this](ApiCall &c) {
        removeExternal(c.userId, c.params[0], c.params[1]);
        return jsonResponse(json::Object{{"ok", true}});
    });
    // The invite link itself, opened by someone from outside.
    r.add("GET", "/join/{}", A::Open, [this](ApiCall &c) {
        // A blank name becomes "Visitor" here; passed on as blank, it would end up as the
        // generated username. Names over 80 characters are cut when the user is added.
        const QString name = c.query(QStringLiteral("name")).value_or(QString()).trimmed();
        const QString userId =
            join(QStringLiteral("/join/") + c.params[0], name.isEmpty() ? QStringLiteral("Visitor") : name,
                 c.query(QStringLiteral("company")).value_or(QString()));
        return jsonResponse(json::Object{{"user_id", json::value(userId)}});
    });
    r.add("POST", "/api/channels/{}/externals/end", A::SignedIn, [this](ApiCall &c) {
        endExternalWork(c.userId, c.params[0]);
        return jsonResponse(json::Object{{"ok", true}});
    });
}

} // namespace ruvo::testing
