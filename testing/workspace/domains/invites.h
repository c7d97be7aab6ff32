#pragma once
// Invitations to join the workspace: codes with a use limit and an expiry, made by admins.

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct InviteRec {
    QString id;
    QString code;
    int uses = 0;
    int maxUses = 1;
    std::optional<qint64> expiresUs;
    bool revoked = false;
    qint64 createdUs = 0;
    QString createdBy;
};

class PeopleDomain;

class InvitesDomain : public Domain {
    Q_OBJECT
public:
    explicit InvitesDomain(WorkspaceState &state);

    QString addInvite(const QString &code, int maxUses = 1, std::optional<qint64> expiresUs = {},
                      const QString &createdBy = {});
    json::Object createInvite(const QString &adminId, int expiresHours, int maxUses); // includes "code"
    json::Array invites() const;                                                      // codes are not listed
    void revokeInvite(const QString &inviteId);
    // Checks and uses one invitation; throws ApiError when it cannot be used.
    void redeemInvite(const QString &code);

    void addRoutes(ApiRouter &router) override;

private:
    PeopleDomain &m_people;
    QHash<QString, InviteRec> m_invites;
    QStringList m_order;
};

} // namespace ruvo::testing
