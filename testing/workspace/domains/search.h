#pragma once
// Message search over what the viewer may see.

#include "workspace/core/state.h"

namespace ruvo::testing {

class ConversationsDomain;

class SearchDomain : public Domain {
    Q_OBJECT
public:
    explicit SearchDomain(WorkspaceState &state);

    // Messages containing the query (any case), newest first, at most 50.
    json::Array search(const QString &viewerId, const QString &query) const;

    void addRoutes(ApiRouter &router) override;

private:
    ConversationsDomain &m_conversations;
};

} // namespace ruvo::testing
