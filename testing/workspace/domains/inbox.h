#pragma once
// The inbox: per person, groups of things waiting for them (mentions, thread replies, missed
// calls) with the states new, waiting, later and done. Fed by the conversations and calls
// domains' signals.

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct InboxItemRec {
    QString id;
    QString kind;
    QString refId;
    QString anchorMessageId;
    QString actorId;
    qint64 waitingSinceUs = 0;
};

struct InboxGroupRec {
    QString id;
    QString userId;
    QString groupKey;
    QString kind;
    QString channelId;
    QString parentId;
    QString refId;
    QString anchorMessageId;
    QString actorId;
    QString preview;
    QString state; // "new", "waiting", "later", "done"
    qint64 waitingSinceUs = 0;
    qint64 lastAtUs = 0;
    std::optional<qint64> seenAtUs;
    std::optional<qint64> laterUntilUs;
    std::optional<qint64> doneAtUs;
    bool wakeOnReply = false;
    QString doneReason;
    QString doneBy;
    QList<InboxItemRec> items;
};

struct CallRec;
struct MessageRec;
class CallsDomain;
class ConversationsDomain;
class PeopleDomain;
class SettingsDomain;

class InboxDomain : public Domain {
    Q_OBJECT
public:
    explicit InboxDomain(WorkspaceState &state);

    json::Object inbox(const QString &userId);
    json::Object inboxAction(const QString &userId, const QString &groupId, const QString &action,
                             const json::Object &body);
    // Adds an inbox row for a user directly (kind by its wire name); answers the group id.
    QString addInboxItem(const QString &userId, const QString &kind, const QString &channelId,
                         const QString &messageId, const QString &actorId, const QString &preview);

    void addRoutes(ApiRouter &router) override;

private:
    bool enabled() const;
    void requireEnabled() const;
    json::Object groupJson(const InboxGroupRec &g) const;
    json::Object countsJson(const QString &userId) const;
    InboxGroupRec &groupFor(const QString &userId, const QString &groupKey, const QString &kind, const QString &channelId);
    void changed(const QString &userId, const InboxGroupRec &g, const QString &action);
    void onMessage(const MessageRec &m);
    void onMissedCall(const QString &userId, const CallRec &c);
    void onChannelGone(const QString &channelId);
    void wakeDueGroups(const QString &userId);

    SettingsDomain &m_settings;
    PeopleDomain &m_people;
    ConversationsDomain &m_conversations;
    CallsDomain &m_calls;
    QHash<QString, InboxGroupRec> m_groups;
    QStringList m_order;
};

} // namespace ruvo::testing
