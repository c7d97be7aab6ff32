#pragma once
// Message search over what the viewer may see, and the work search (no work items to find until
// a domain that holds them answers it).

#include "workspace/core/state.h"

#include <functional>

namespace ruvo::testing {

class ConversationsDomain;

class SearchDomain : public Domain {
    Q_OBJECT
public:
    explicit SearchDomain(WorkspaceState &state);

    // Messages holding every word of the query anywhere in the body, case and accents ignored,
    // newest first, at most 50.
    json::Array search(const QString &viewerId, const QString &query) const;
    // {decisions, tasks, files}: empty lists until a work search is set.
    json::Object workSearch(const QString &viewerId, const QString &query) const;
    using WorkSearch = std::function<json::Object(const QString &viewerId, const QString &query)>;
    void setWorkSearch(WorkSearch search) { m_workSearch = std::move(search); }

    // Lower-cased with accents dropped: "José" -> "jose".
    static QString fold(const QString &text);

    void addRoutes(ApiRouter &router) override;

private:
    ConversationsDomain &m_conversations;
    WorkSearch m_workSearch;
};

} // namespace ruvo::testing
