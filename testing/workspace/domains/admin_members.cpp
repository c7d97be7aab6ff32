/*
 * Lets an admin list the workspace's members, suspend or restore them and switch their guest-link
 * permission. The changes are made in the people and guest-link domains, and this class itself
 * keeps only the time of each suspension. The changing methods check the admin first, then that
 * the target is listed, and answer the member's fresh JSON, which the PATCH route passes on.
 */
#include "workspace/domains/admin_members.h"

#include "workspace/core/api_error.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/guest_links.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

AdminMembersDomain::AdminMembersDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_guestLinks(state.get<GuestLinksDomain>())
{}

// Decides who can be managed here. An unknown, removed or external user gives false, which the
// setters turn into a 404.
bool AdminMembersDomain::listed(const QString &userId) const
{
    const UserRec *u = m_people.find(userId);
    return u && !u->removed && !u->external && (u->kind == QLatin1String("human") || u->kind == QLatin1String("agent"));
}

int AdminMembersDomain::openGuestChats(const QString &userId) const { return int(m_guestLinks.linksOf(userId).size()); }

json::Object AdminMembersDomain::member(const QString &userId) const
{
    const UserRec &u = m_people.rec(userId);
    json::Object o;
    o["id"] = json::value(u.id);
    o["username"] = json::value(u.username);
    o["display_name"] = json::value(u.displayName);
    o["role"] = json::value(u.role);
    // A null kind stands for a person. Only people get the guest-link fields, so a client must not
    // expect them on an agent.
    if (u.kind == QLatin1String("human")) {
        o["kind"] = nullptr;
        o["guest_links"] = u.guestLinks;
        o["open_guest_chats"] = openGuestChats(u.id);
    } else {
        o["kind"] = json::value(u.kind);
    }
    // Falls back to the current time when the user is suspended but no time was recorded through
    // setSuspended.
    o["suspended_at"] = u.suspended ? json::value(iso(m_suspendedUs.value(u.id, m_state.now()))) : json::Value(nullptr);
    return o;
}

json::Array AdminMembersDomain::members(const QString &adminId) const
{
    m_people.requireAdmin(adminId);
    json::Array out;
    for (const QString &id : m_people.userIds()) {
        if (listed(id))
            out.push_back(member(id));
    }
    return out;
}

json::Object AdminMembersDomain::setSuspended(const QString &adminId, const QString &userId, bool suspended)
{
    m_people.requireAdmin(adminId);
    if (!listed(userId))
        throw ApiError(404, QStringLiteral("No such member."));
    const UserRec &u = m_people.rec(userId);
    // Acts only on a real change, so suspending someone twice keeps the first time.
    if (suspended && !u.suspended) {
        // Keeps an admin from locking themselves out.
        if (userId == adminId)
            throw ApiError(403, QStringLiteral("You can't suspend your own account."));
        // Stored before the people domain acts, so a member() call made during that step already
        // finds the time.
        m_suspendedUs.insert(userId, m_state.stamp());
        // Signs the member out on every device.
        m_people.setSuspended(userId, true);
    } else if (!suspended && u.suspended) {
        m_suspendedUs.remove(userId);
        m_people.setSuspended(userId, false);
    }
    return member(userId);
}

json::Object AdminMembersDomain::setGuestLinks(const QString &adminId, const QString &userId, bool allowed)
{
    m_people.requireAdmin(adminId);
    if (!listed(userId))
        throw ApiError(404, QStringLiteral("No such member."));
    // Agents are listed too, so they pass the check above and need their own refusal.
    if (m_people.rec(userId).kind != QLatin1String("human"))
        throw ApiError(400, QStringLiteral("Only members can make guest links."));
    if (!allowed) {
        // Their guest chats end with the permission.
        for (const auto &link : m_guestLinks.linksOf(userId))
            m_guestLinks.end(userId, json::stringOr(link.as_object(), "id"));
    }
    m_people.setGuestLinks(userId, allowed);
    return member(userId);
}

void AdminMembersDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/admin/members", ApiRouter::SignedIn, [this](ApiCall &c) {
        json::Object o;
        o["members"] = members(c.userId);
        return jsonResponse(o);
    });
    r.add("PATCH", "/api/admin/members/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        const QString id = c.params[0];
        // Checked before the body, so someone who isn't an admin gets the refusal and not a hint
        // about the fields.
        m_people.requireAdmin(c.userId);
        const bool hasSuspended = c.body.contains("suspended");
        const bool hasGuestLinks = c.body.contains("guest_links");
        if (!hasSuspended && !hasGuestLinks)
            throw ApiError(400, QStringLiteral("Nothing to change."));
        json::Object answer;
        if (hasSuspended)
            answer = setSuspended(c.userId, id, c.flag("suspended"));
        // With both fields sent, this answer replaces the first one. It is built after both
        // changes, so it shows both.
        if (hasGuestLinks)
            answer = setGuestLinks(c.userId, id, c.flag("guest_links"));
        json::Object o;
        o["member"] = answer;
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
