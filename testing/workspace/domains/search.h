#pragma once
// Message search over what the viewer may see (the work items domain answers the work search).

#include "workspace/core/state.h"

namespace ruvo::testing {

class ConversationsDomain;

class SearchDomain : public Domain {
    Q_OBJECT
public:
    explicit SearchDomain(WorkspaceState &state);

    // Messages holding every word of the query anywhere in the body, case and accents ignored,
    // newest first, at most 50.
    json::Array search(const QString &viewerId, const QString &query) const;

    // Lower-cased with accents dropped: "José" -> "jose".
    static QString fold(const QString &text);

    void addRoutes(ApiRouter &router) override;

private:
    ConversationsDomain &m_conversations;
};

} // namespace ruvo::testing
