/*
 * Keeps guest links as records in a hash keyed by link id, next to a list of ids that holds the
 * order of creation; both must change together. Creating a link makes the guest user, opens a
 * direct conversation with the host and stores the record with the hash of a fresh path. Opening
 * finds the record by that hash and marks it claimed, while a reset swaps the hash and clears the
 * mark. Calls by a host on an existing link pass one ownership check. A link goes away through an
 * explicit end or when its channel is deleted elsewhere.
 */
#include "workspace/domains/guest_links.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/settings.h"

namespace ruvo::testing {

namespace {

// The first two hex digits pick the first word and the next two the second: "1f" is 31, and 31 % 6
// is 1, so "Quiet"; "0a" is 10, remainder 4, so "River". The divisor must match the length of both
// arrays. With 36 combinations and no check for repeats, two links can share an alias.
QString newAlias()
{
    static const char *const kFirst[] = {"Amber", "Quiet", "Swift", "Silver", "Bright", "Calm"};
    static const char *const kSecond[] = {"Heron", "Otter", "Falcon", "Maple", "River", "Lynx"};
    const QString hex = secureRandomHex(2);
    const int a = hex.left(2).toInt(nullptr, 16) % 6;
    const int b = hex.mid(2, 2).toInt(nullptr, 16) % 6;
    return QString::fromLatin1(kFirst[a]) + u' ' + QString::fromLatin1(kSecond[b]);
}

} // namespace

GuestLinksDomain::GuestLinksDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_settings(state.get<SettingsDomain>()),
      m_conversations(state.get<ConversationsDomain>())
{
    // A guest chat deleted some other way takes its link with it.
    connect(&m_conversations, &ConversationsDomain::channelDeleted, this, [this](const ChannelRec &channel) {
        // erase() returns the following iterator, so the loop steps forward itself only when
        // nothing was removed. When end() starts the deletion, its record is already out of
        // m_links and no match is left here.
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (it->channelId == channel.id) {
                m_order.removeOne(it->id);
                it = m_links.erase(it);
            } else {
                ++it;
            }
        }
    });
}

// The feature switch is tested first, so with guests turned off even a permitted member gets the
// 404. create() and reset() call this but end() does not: a host who lost the permission can still
// close a guest chat.
void GuestLinksDomain::requirePermission(const QString &userId) const
{
    if (!m_settings.feature(QStringLiteral("guests")))
        throw ApiError(404, QStringLiteral("Guest links are turned off in this workspace."));
    if (!m_people.mayMakeGuestLinks(userId))
        throw ApiError(403, QStringLiteral("You can't make guest links. Ask an administrator."),
                       QStringLiteral("guest_links_not_allowed"));
}

// Overwrites the hash in the given record, which is what makes the former path stop matching in
// open(). The hash covers the whole string including "/guest/", so a lookup has to hash exactly
// that form.
QString GuestLinksDomain::issuePath(GuestLinkRec &link)
{
    const QString path = QStringLiteral("/guest/") + secureRandomHex(24);
    link.pathHash = hashOf(path);
    return path;
}

IssuedGuestLink GuestLinksDomain::create(const QString &hostId, bool anonymous, const QString &label)
{
    requirePermission(hostId);
    GuestLinkRec link;
    link.id = m_state.newId(QStringLiteral("gl"));
    link.hostId = hostId;
    // Trimming comes before the cut, so leading spaces don't use up the 80 characters.
    link.label = label.trimmed().left(80);
    link.anonymous = anonymous;
    if (anonymous)
        link.hostAlias = newAlias();
    link.createdUs = m_state.stamp();
    // The guest must exist before the conversation is opened, because openDm() needs its id.
    link.guestId = m_people.add({.username = QStringLiteral("guest-") + secureRandomHex(4),
                                 .displayName = link.label.isEmpty() ? QStringLiteral("Guest") : link.label,
                                 .kind = QStringLiteral("guest")});
    link.channelId = m_conversations.openDm(hostId, link.guestId);
    // The hash has to be set before the insert: m_links stores a copy, and a later change to the
    // local record would not reach it.
    const QString path = issuePath(link);
    m_links.insert(link.id, link);
    m_order << link.id;
    return {link.id, path};
}

// An unknown id and another host's link give the same 404, so a caller can't tell that a foreign
// link exists. The returned reference points into m_links and must not be used after an insert or
// removal there.
GuestLinkRec &GuestLinksDomain::hostLink(const QString &hostId, const QString &linkId)
{
    auto it = m_links.find(linkId);
    if (it == m_links.end() || it->hostId != hostId)
        throw ApiError(404, QStringLiteral("Guest link not found."));
    return *it;
}

IssuedGuestLink GuestLinksDomain::reset(const QString &hostId, const QString &linkId, std::optional<bool> anonymous)
{
    GuestLinkRec &link = hostLink(hostId, linkId);
    requirePermission(hostId);
    if (anonymous) {
        link.anonymous = *anonymous;
        // An alias is made once and then kept, so switching anonymity off and on again shows the
        // guest the same name.
        if (link.anonymous && link.hostAlias.isEmpty())
            link.hostAlias = newAlias();
    }
    // A new link for the same chat: whoever opens it next is the guest again.
    link.claimedUs.reset();
    return {link.id, issuePath(link)};
}

void GuestLinksDomain::end(const QString &hostId, const QString &linkId)
{
    // Taken as a copy, since the next line destroys the stored record while its channel id is
    // still needed.
    const GuestLinkRec link = hostLink(hostId, linkId);
    m_links.remove(linkId);
    m_order.removeOne(linkId);
    if (m_conversations.hasChannel(link.channelId))
        m_conversations.deleteChannel(link.channelId);
}

QString GuestLinksDomain::open(const QString &path)
{
    // Records are keyed by id, so finding a path means comparing its hash with each link in turn.
    // A replaced or ended path matches none of them and ends in the 404 below; a claimed one gets
    // the 410.
    const QByteArray hash = hashOf(path);
    for (GuestLinkRec &link : m_links) {
        if (link.pathHash != hash)
            continue;
        if (link.claimedUs)
            throw ApiError(410, QStringLiteral("This guest link was already used."));
        // Claimed before the frame is built, so that the host receives the link with its
        // claimed_at filled in.
        link.claimedUs = m_state.stamp();
        json::Object frame;
        frame["type"] = "guest_link_updated";
        frame["link"] = linkJson(link);
        m_state.toAccount(link.hostId, frame);
        return link.guestId;
    }
    throw ApiError(404, QStringLiteral("This guest link no longer works."));
}

// Null for an unknown id. The pointer is good only until m_links changes.
const GuestLinkRec *GuestLinksDomain::find(const QString &linkId) const
{
    auto it = m_links.constFind(linkId);
    return it == m_links.constEnd() ? nullptr : &*it;
}

json::Array GuestLinksDomain::linksOf(const QString &hostId) const
{
    json::Array out;
    // Walks m_order because a QHash has no dependable order. In a const method m_links[id] inserts
    // nothing and yields a copy, which the reference keeps alive.
    for (const QString &id : m_order) {
        const GuestLinkRec &link = m_links[id];
        if (link.hostId == hostId)
            out.push_back(linkJson(link));
    }
    return out;
}

json::Object GuestLinksDomain::linkJson(const GuestLinkRec &link) const
{
    json::Object o;
    o["id"] = json::value(link.id);
    o["channel_id"] = json::value(link.channelId);
    o["guest"] = m_people.user(link.guestId);
    o["label"] = json::value(link.label);
    o["anonymous"] = link.anonymous;
    o["host_alias"] = json::value(link.hostAlias);
    o["created_at"] = json::value(iso(link.createdUs));
    o["claimed_at"] = isoOrNull(link.claimedUs);
    o["expires_at"] = nullptr;
    o["last_activity_at"] = isoOrNull(link.claimedUs);
    return o;
}

json::Object GuestLinksDomain::issuedJson(const IssuedGuestLink &issued) const
{
    json::Object o;
    o["link"] = linkJson(m_links[issued.linkId]);
    o["path"] = json::value(issued.path);
    return o;
}

void GuestLinksDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("GET", "/api/guest-links", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("links", linksOf(c.userId))); });
    r.add("POST", "/api/guest-links", A::SignedIn, [this](ApiCall &c) {
        const IssuedGuestLink issued = create(c.userId, c.flag("anonymous"), c.optText("label").value_or(QString()));
        return jsonResponse(issuedJson(issued));
    });
    r.add("POST", "/api/guest-links/{}/reset", A::SignedIn, [this](ApiCall &c) {
        std::optional<bool> anonymous;
        // A missing or null value leaves the optional empty, which tells reset() to keep the
        // setting; an explicit false turns anonymity off.
        if (const json::Value *v = c.body.if_contains("anonymous"); v && !v->is_null())
            anonymous = c.flag("anonymous");
        const IssuedGuestLink issued = reset(c.userId, c.params[0], anonymous);
        return jsonResponse(issuedJson(issued));
    });
    // The link itself, opened by the guest.
    r.add("GET", "/guest/{}", A::Open, [this](ApiCall &c) {
        // The route parameter holds only the part after the prefix, so the prefix is put back to
        // get the string that issuePath() hashed.
        return jsonResponse(json::Object{{"user_id", json::value(open(QStringLiteral("/guest/") + c.params[0]))}});
    });
    r.add("DELETE", "/api/guest-links/{}", A::SignedIn, [this](ApiCall &c) {
        end(c.userId, c.params[0]);
        return jsonResponse(json::Object{{"ok", true}});
    });
}

} // namespace ruvo::testing
