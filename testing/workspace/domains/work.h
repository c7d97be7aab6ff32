#pragma once
// Work items assigned to or waiting on a person. The test workspace has none yet: the lists of
// GET /api/me/work answer empty.

#include "workspace/core/state.h"

namespace ruvo::testing {

class PeopleDomain;

class WorkDomain : public Domain {
    Q_OBJECT
public:
    explicit WorkDomain(WorkspaceState &state);

    json::Object myWork(const QString &userId) const;

    void addRoutes(ApiRouter &router) override;

private:
    PeopleDomain &m_people;
};

} // namespace ruvo::testing
