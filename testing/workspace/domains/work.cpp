/*
 * Builds one person's work list by joining two sources: lists stored per user id through addTask
 * and addDecision, and the channel records held by WorkItemsDomain. The stored lists are kept
 * here, while channel records are read afresh on every request, so a change in a channel shows up
 * without any syncing. Both sources pass through the same record types and are then turned into
 * JSON, stored entries first.
 */
#include "workspace/domains/work.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/work_items.h"

namespace ruvo::testing {

WorkDomain::WorkDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_items(state.get<WorkItemsDomain>())
{}

QString WorkDomain::addTask(const QString &userId, WorkTaskRec task)
{
    m_people.rec(userId);
    if (task.id.isEmpty())
        task.id = m_state.newId(QStringLiteral("task"));
    m_lists[userId].tasks << task;
    return task.id;
}

QString WorkDomain::addDecision(const QString &userId, WorkDecisionList list, WorkDecisionRec decision)
{
    m_people.rec(userId);
    if (decision.id.isEmpty())
        decision.id = m_state.newId(QStringLiteral("dec"));
    // The enum value is the index into the three-element array in Lists, so a new list needs both
    // the enum and the array size changed.
    m_lists[userId].decisions[int(list)] << decision;
    return decision.id;
}

json::Object WorkDomain::myWork(const QString &userId) const
{
    m_people.rec(userId);
    // This is a copy, and it has to be: the loops below append to it, and on the stored entry each
    // request would add the same channel records again. A person with no stored entry starts from
    // empty lists.
    Lists lists = m_lists.value(userId);
    // The channels' own records, where the person still has access.
    const auto &conversations = m_state.get<ConversationsDomain>();
    // Tasks are matched by owner and access only, so finished ones are listed too.
    for (const WorkItemTaskRec &t : m_items.tasks()) {
        if (t.ownerId == userId && conversations.canAccess(userId, t.channelId))
            lists.tasks << WorkTaskRec{t.id, t.channelId, t.title, t.status, t.dueUs, t.updatedUs};
    }
    for (const WorkItemDecisionRec &d : m_items.decisions()) {
        if (!conversations.canAccess(userId, d.channelId))
            continue;
        const bool mine = d.createdBy == userId || d.ownerId == userId;
        const WorkDecisionRec rec{d.id, d.channelId, d.title, d.updatedUs};
        // The first matching branch wins, so a decision lands in one list at most: an author who
        // is also the approver finds it under awaiting approval only. An approved decision, or a
        // pending one without an approver, is added to none.
        if (d.status == QLatin1String("pending") && d.approverId == userId)
            lists.decisions[int(WorkDecisionList::awaitingApproval)] << rec;
        else if (d.status == QLatin1String("pending") && mine && !d.approverId.isEmpty())
            lists.decisions[int(WorkDecisionList::waitingOnOthers)] << rec;
        else if (d.status == QLatin1String("changes_requested") && mine)
            lists.decisions[int(WorkDecisionList::changesRequested)] << rec;
    }
    json::Array tasks;
    for (const WorkTaskRec &t : lists.tasks) {
        json::Object o;
        o["id"] = json::value(t.id);
        o["channel_id"] = json::value(t.channelId);
        o["title"] = json::value(t.title);
        o["status"] = json::value(t.status);
        o["due_at"] = isoOrNull(t.dueUs);
        o["updated_at"] = isoOrNull(t.updatedUs);
        tasks.push_back(o);
    }
    auto decisions = [&lists](WorkDecisionList list) {
        json::Array out;
        for (const WorkDecisionRec &d : lists.decisions[int(list)]) {
            json::Object o;
            o["id"] = json::value(d.id);
            o["channel_id"] = json::value(d.channelId);
            o["title"] = json::value(d.title);
            o["updated_at"] = isoOrNull(d.updatedUs);
            out.push_back(o);
        }
        return out;
    };
    json::Object o;
    o["tasks"] = tasks;
    o["awaiting_approval"] = decisions(WorkDecisionList::awaitingApproval);
    o["waiting_on_others"] = decisions(WorkDecisionList::waitingOnOthers);
    o["changes_requested"] = decisions(WorkDecisionList::changesRequested);
    return o;
}

void WorkDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/me/work", ApiRouter::SignedIn, [this](ApiCall &c) { return jsonResponse(myWork(c.userId)); });
}

} // namespace ruvo::testing
