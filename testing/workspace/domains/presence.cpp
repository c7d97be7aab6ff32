/*
 * Tracks who is online with two independent sets, one of forced users and one of connected users;
 * being in either is enough. Both setters pass their edit to change(), which compares the combined
 * answer before and after and tells everyone only when it flipped.
 */
#include "workspace/domains/presence.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

PresenceDomain::PresenceDomain(WorkspaceState &state) : Domain(state), m_people(state.get<PeopleDomain>()) {}

// The edit must happen inside apply(), between the two readings. When a forced user's socket
// closes, the answer stays true and no frame goes out.
void PresenceDomain::change(const QString &userId, const std::function<void()> &apply)
{
    const bool before = isOnline(userId);
    apply();
    if (before == isOnline(userId))
        return;
    json::Object frame;
    frame["type"] = "presence";
    frame["user_id"] = json::value(userId);
    frame["online"] = isOnline(userId);
    m_state.toAll(frame);
}

void PresenceDomain::setOnline(const QString &userId, bool online)
{
    change(userId, [&] {
        if (online)
            m_forcedOnline.insert(userId);
        else
            m_forcedOnline.remove(userId);
    });
}

void PresenceDomain::setConnected(const QString &userId, bool connected)
{
    change(userId, [&] {
        if (connected)
            m_connected.insert(userId);
        else
            m_connected.remove(userId);
    });
}

bool PresenceDomain::isOnline(const QString &userId) const
{
    return m_forcedOnline.contains(userId) || m_connected.contains(userId);
}

QStringList PresenceDomain::onlineUserIds() const
{
    QStringList out;
    // Walking the people list gives a stable order and skips ids in the sets that have no user
    // record, so the rec() lookup in the route finds each one.
    for (const QString &id : m_people.userIds()) {
        if (isOnline(id))
            out << id;
    }
    return out;
}

void PresenceDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/presence", ApiRouter::SignedIn, [this](ApiCall &) {
        json::Array users;
        for (const QString &id : onlineUserIds()) {
            json::Object u;
            u["id"] = json::value(id);
            u["username"] = json::value(m_people.rec(id).username);
            users.push_back(u);
        }
        return jsonResponse(wrap("users", users));
    });
}

} // namespace ruvo::testing
