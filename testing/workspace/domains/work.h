#pragma once
// Work items assigned to or waiting on a person, as GET /api/me/work answers them: the channels'
// tasks and decisions (WorkItemsDomain), after a per-person fixture that tests and the demo fill.

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct WorkTaskRec {
    QString id = {}; // made when empty
    QString channelId = {};
    QString title = {};
    QString status = QStringLiteral("todo"); // "todo", "in_progress", "done"
    std::optional<qint64> dueUs = {};
    std::optional<qint64> updatedUs = {};
};

struct WorkDecisionRec {
    QString id = {}; // made when empty
    QString channelId = {};
    QString title = {};
    std::optional<qint64> updatedUs = {};
};

// The decision lists of My work.
enum class WorkDecisionList { awaitingApproval, waitingOnOthers, changesRequested };

class PeopleDomain;
class WorkItemsDomain;

class WorkDomain : public Domain {
    Q_OBJECT
public:
    explicit WorkDomain(WorkspaceState &state);

    json::Object myWork(const QString &userId) const;
    // Each answers the id of what it added.
    QString addTask(const QString &userId, WorkTaskRec task);
    QString addDecision(const QString &userId, WorkDecisionList list, WorkDecisionRec decision);

    void addRoutes(ApiRouter &router) override;

private:
    struct Lists {
        QList<WorkTaskRec> tasks;
        QList<WorkDecisionRec> decisions[3];
    };

    PeopleDomain &m_people;
    WorkItemsDomain &m_items;
    QHash<QString, Lists> m_lists; // by user id
};

} // namespace ruvo::testing
