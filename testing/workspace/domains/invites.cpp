/*
 * Keeps invitation records in memory and serves the admin routes that list, create and revoke
 * them. createInvite checks the admin and the limits, then hands over to addInvite, which stores a
 * record without those checks and can also be called directly. Records sit in a hash by id, with a
 * separate list of ids beside it, and both must be filled together. redeemInvite finds a record by
 * its code and counts the use.
 */
#include "workspace/domains/invites.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

namespace {
constexpr qint64 kHourUs = 3600LL * 1'000'000;
}

InvitesDomain::InvitesDomain(WorkspaceState &state) : Domain(state), m_people(state.get<PeopleDomain>()) {}

QString InvitesDomain::addInvite(const QString &code, int maxUses, std::optional<qint64> expiresUs,
                                 const QString &createdBy)
{
    InviteRec inv;
    inv.id = m_state.newId(QStringLiteral("i"));
    inv.code = code;
    // A limit of 0 or below becomes 1, so a new invitation has at least one use.
    inv.maxUses = qMax(1, maxUses);
    inv.expiresUs = expiresUs;
    inv.createdUs = m_state.now();
    inv.createdBy = createdBy;
    m_invites.insert(inv.id, inv);
    m_order << inv.id;
    return inv.id;
}

json::Object InvitesDomain::createInvite(const QString &adminId, int expiresHours, int maxUses)
{
    m_people.requireAdmin(adminId);
    if (expiresHours < 1 || expiresHours > 24 * 365)
        throw ApiError(400, QStringLiteral("Choose an expiry between 1 hour and 1 year."));
    if (maxUses < 1 || maxUses > 1000)
        throw ApiError(400, QStringLiteral("Choose a use limit between 1 and 1000."));
    const QString code = secureRandomHex(6);
    // 48 hours gives now plus 172,800,000,000 microseconds. The check above caps the span at 8,760
    // hours, far below what qint64 holds.
    const QString id = addInvite(code, maxUses, m_state.now() + qint64(expiresHours) * kHourUs, adminId);
    const InviteRec &inv = m_invites[id];
    json::Object o;
    o["id"] = json::value(inv.id);
    o["code"] = json::value(inv.code);
    o["uses"] = inv.uses;
    o["max_uses"] = inv.maxUses;
    // The expiry was passed to addInvite just above, so the optional holds a value here; invites()
    // also meets records without one and uses isoOrNull.
    o["expires_at"] = json::value(iso(*inv.expiresUs));
    o["revoked"] = false;
    o["created_at"] = json::value(iso(inv.createdUs));
    return o;
}

json::Array InvitesDomain::invites() const
{
    json::Array out;
    // Walks the id list because a QHash has no order of its own; this gives creation order.
    for (const QString &id : m_order) {
        const InviteRec &inv = m_invites[id];
        json::Object o;
        o["id"] = json::value(inv.id);
        o["uses"] = inv.uses;
        o["max_uses"] = inv.maxUses;
        o["expires_at"] = isoOrNull(inv.expiresUs);
        o["revoked"] = inv.revoked;
        o["created_at"] = json::value(iso(inv.createdUs));
        out.push_back(o);
    }
    return out;
}

void InvitesDomain::revokeInvite(const QString &inviteId)
{
    auto it = m_invites.find(inviteId);
    if (it == m_invites.end())
        throw ApiError(404, QStringLiteral("Invitation not found."));
    // The record stays and is still listed, and revoking it again succeeds as well.
    it->revoked = true;
}

void InvitesDomain::redeemInvite(const QString &code)
{
    if (code.trimmed().isEmpty())
        throw ApiError(400, QStringLiteral("Enter the code your admin shared."), QStringLiteral("invite_required"));
    for (auto &inv : m_invites) {
        if (inv.code != code.trimmed())
            continue;
        // The expiry moment itself already counts as expired, and with a limit of 3 the fourth
        // redemption stops here. Breaking out leads to the same 403 as an unknown code, so the
        // answer does not tell which check failed.
        if (inv.revoked || (inv.expiresUs && *inv.expiresUs <= m_state.now()) || inv.uses >= inv.maxUses)
            break;
        ++inv.uses;
        return;
    }
    throw ApiError(403, QStringLiteral("This invitation is not valid. Ask your admin for a new one."),
                   QStringLiteral("invite_invalid"));
}

void InvitesDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/admin/invites", ApiRouter::SignedIn, [this](ApiCall &c) {
        m_people.requireAdmin(c.userId);
        return jsonResponse(wrap("invites", invites()));
    });
    r.add("POST", "/api/admin/invites", ApiRouter::SignedIn, [this](ApiCall &c) {
        m_people.requireAdmin(c.userId);
        const qint64 hours = c.integer("expires_hours").value_or(48);
        const qint64 uses = c.integer("max_uses").value_or(1);
        // Clamped before narrowing to int, since 4294967297 would otherwise wrap to 1 and pass.
        // Both bounds lie outside what createInvite accepts, so a value out of range stays out of
        // range and is refused.
        return jsonResponse(createInvite(c.userId, int(qBound(qint64(-1), hours, qint64(1'000'000))),
                                         int(qBound(qint64(-1), uses, qint64(1'000'000)))));
    });
    r.add("DELETE", "/api/admin/invites/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        m_people.requireAdmin(c.userId);
        revokeInvite(c.params[0]);
        json::Object o;
        o["ok"] = true;
        o["id"] = json::value(c.params[0]);
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing
