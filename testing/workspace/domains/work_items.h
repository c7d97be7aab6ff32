#pragma once
// The work of each channel that is not a direct message: its access facts (owner, target date,
// privacy, members), decisions with their reviews, tasks, and the files shared in it with their
// version chains. Every write checks the record's version (a stale one is a 409), bumps it and
// tells the channel's subscribers "workspace_changed".

#include "workspace/core/state.h"
#include "workspace/domains/conversations.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct WorkHistoryRec {
    QString actorId;
    QString action; // "proposed", "updated", "approved", "changes_requested"
    qint64 atUs = 0;
    QString note;
};

struct WorkItemDecisionRec {
    QString id = {}; // made when empty
    QString channelId = {};
    QString title = {};
    QString body = {};
    QString status = QStringLiteral("pending"); // "pending", "approved", "changes_requested"
    QString ownerId = {};
    QString approverId = {};
    QString createdBy = {};
    qint64 createdUs = 0; // now when 0
    QStringList sourceMessageIds = {};
    QStringList evidenceIds = {};
    QStringList taskIds = {};
    QList<WorkHistoryRec> history = {};
    qint64 version = 1;
    qint64 updatedUs = 0;
};

struct WorkItemTaskRec {
    QString id = {}; // made when empty
    QString channelId = {};
    QString title = {};
    QString ownerId = {};
    QString status = QStringLiteral("todo"); // "todo", "in_progress", "done"
    std::optional<qint64> dueUs = {};
    QString createdBy = {};
    qint64 version = 1;
    qint64 updatedUs = 0;
};

// One version of a shared file; the attachment itself lives with the conversations.
struct WorkFileRec {
    QString attachmentId;
    QString channelId;
    QString rootId; // the first file of its chain (its own id when it starts one)
    int version = 1;
};

class PeopleDomain;

class WorkItemsDomain : public Domain {
    Q_OBJECT
public:
    explicit WorkItemsDomain(WorkspaceState &state);

    // Seeds and fixtures; each answers the id of what it added. Nothing is checked or announced.
    QString addDecision(WorkItemDecisionRec decision);
    QString addTask(WorkItemTaskRec task);
    // A file of the channel (an attachment a message there names) starting its own chain.
    void addFile(const QString &attachmentId);
    // Links replacementId as the next version of fileId's chain, as the revisions POST does.
    void linkRevision(const QString &actorId, const QString &channelId, const QString &fileId,
                      const QString &replacementId, std::optional<qint64> version);
    const WorkItemDecisionRec *decision(const QString &id) const;
    const WorkItemTaskRec *task(const QString &id) const;
    QList<WorkItemDecisionRec> decisions() const;
    QList<WorkItemTaskRec> tasks() const;
    std::optional<qint64> targetUs(const QString &channelId) const
    {
        // A channel without a target has none, not the epoch.
        const auto it = m_targets.constFind(channelId);
        return it == m_targets.constEnd() ? std::nullopt : std::optional<qint64>(*it);
    }

    // The answers of the GETs, as the viewer sees them (ApiError(404) when they may not).
    json::Object workspace(const QString &viewerId, const QString &channelId) const;
    json::Array decisionsJson(const QString &viewerId, const QString &channelId) const;
    json::Array tasksJson(const QString &viewerId, const QString &channelId) const;
    json::Array filesJson(const QString &viewerId, const QString &channelId) const;
    // The work search: {decisions, tasks, files} of the channels the viewer may read whose text
    // (a decision's title and body, a task's title, the latest version's file name) holds every
    // word of the query, case and accents ignored, each item with its "channel_id", at most 50 of
    // each kind in the channel's own order.
    json::Object search(const QString &viewerId, const QString &query) const;

    void addRoutes(ApiRouter &router) override;

private:
    const ChannelRec &workChannel(const QString &viewerId, const QString &channelId) const;
    bool canManage(const QString &userId, const ChannelRec &channel) const;
    WorkItemDecisionRec &editDecision(const QString &channelId, const QString &id);
    WorkItemTaskRec &editTask(const QString &channelId, const QString &id);
    void checkVersion(std::optional<qint64> sent, qint64 current, const QString &what) const;
    void checkMember(const ChannelRec &channel, const QString &userId, bool allowEmpty) const;
    void changed(const QString &channelId);
    json::Object decisionJson(const WorkItemDecisionRec &d) const;
    json::Object taskJson(const WorkItemTaskRec &t) const;
    json::Object fileJson(const QString &viewerId, const WorkFileRec &f) const;
    QStringList chainOf(const QString &rootId) const;

    PeopleDomain &m_people;
    ConversationsDomain &m_conversations;
    QHash<QString, WorkItemDecisionRec> m_decisions;
    QStringList m_decisionOrder;
    QHash<QString, WorkItemTaskRec> m_tasks;
    QStringList m_taskOrder;
    QHash<QString, WorkFileRec> m_files; // by attachment id
    QStringList m_fileOrder;
    QHash<QString, qint64> m_targets; // channel id -> target date
};

} // namespace ruvo::testing
