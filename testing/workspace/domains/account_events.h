#pragma once
// Channel deletion over HTTP (DELETE /api/channels/{id}, by the channel's owner or an admin),
// and raw account frames for tests that need an event the workspace would never send as such.

#include "base/json.h"
#include "workspace/core/state.h"

namespace ruvo::testing {

class ConversationsDomain;
class PeopleDomain;

class AccountEventsDomain : public Domain {
    Q_OBJECT
public:
    explicit AccountEventsDomain(WorkspaceState &state);

    // One frame to every account socket of the user, as given.
    void send(const QString &userId, const json::Object &frame);

    void addRoutes(ApiRouter &router) override;

private:
    ConversationsDomain &m_conversations;
    PeopleDomain &m_people;
};

} // namespace ruvo::testing
