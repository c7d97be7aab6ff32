#include "workspace/domains/work.h"

#include "workspace/core/api_router.h"
#include "workspace/domains/people.h"

namespace ruvo::testing {

WorkDomain::WorkDomain(WorkspaceState &state) : Domain(state), m_people(state.get<PeopleDomain>()) {}

json::Object WorkDomain::myWork(const QString &userId) const
{
    m_people.rec(userId);
    json::Object o;
    o["tasks"] = json::Array();
    o["awaiting_approval"] = json::Array();
    o["waiting_on_others"] = json::Array();
    o["changes_requested"] = json::Array();
    return o;
}

void WorkDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/me/work", ApiRouter::SignedIn, [this](ApiCall &c) { return jsonResponse(myWork(c.userId)); });
}

} // namespace ruvo::testing
