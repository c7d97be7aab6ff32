#pragma once
// Workspace administration of members: the admin's member list, suspension (which ends every
// session of the member) and the guest-link permission (turning it off ends the member's guest
// chats).

#include "workspace/core/state.h"

#include <QHash>

namespace ruvo::testing {

class PeopleDomain;
class GuestLinksDomain;

class AdminMembersDomain : public Domain {
    Q_OBJECT
public:
    explicit AdminMembersDomain(WorkspaceState &state);

    // The members an admin manages: people of the workspace and its agents, never guests or
    // people from outside. Throws ApiError(403) for anyone but an admin.
    json::Array members(const QString &adminId) const;
    json::Object member(const QString &userId) const;
    // Suspending your own account is refused (403).
    json::Object setSuspended(const QString &adminId, const QString &userId, bool suspended);
    json::Object setGuestLinks(const QString &adminId, const QString &userId, bool allowed);
    // Guest chats the member's links keep open.
    int openGuestChats(const QString &userId) const;

    void addRoutes(ApiRouter &router) override;

private:
    bool listed(const QString &userId) const;

    PeopleDomain &m_people;
    GuestLinksDomain &m_guestLinks;
    QHash<QString, qint64> m_suspendedUs;
};

} // namespace ruvo::testing
