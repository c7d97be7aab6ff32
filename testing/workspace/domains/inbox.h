#pragma once
// The inbox: per person, groups of things waiting for them (mentions, thread replies, missed
// calls) with the states new, waiting, later and done. Fed by the conversations and calls
// domains' signals: a reply in a row's thread or conversation finishes the replier's row, and
// deleting the message or the conversation a row refers to finishes it for everyone.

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
    QString addInboxItem(const QString &userId, const QString &kind, const QString &channelId, const QString &messageId,
                         const QString &actorId, const QString &preview);
    // A missed call in the user's inbox, as the calls domain reports one; answers the group id.
    QString addMissedCall(const QString &userId, const CallRec &call);
    // When the user was last here before the present visit (a visit ends after 30 minutes without
    // an inbox read); tests and the demo set it directly.
    void setLastHere(const QString &userId, std::optional<qint64> us);

    void addRoutes(ApiRouter &router) override;

private:
    bool enabled() const;
    void requireEnabled() const;
    json::Object groupJson(const InboxGroupRec &g) const;
    json::Object countsJson(const QString &userId) const;
    // The user's row of that key, made or brought back by new activity; woke is set when the
    // activity brought a Later row that wakes on replies back early.
    InboxGroupRec &groupFor(const QString &userId, const QString &groupKey, const QString &kind,
                            const QString &channelId, bool *woke = nullptr);
    void changed(const QString &userId, const InboxGroupRec &g, const QString &action);
    void finish(InboxGroupRec &g, const QString &reason, const QString &byUserId);
    void onMessage(const MessageRec &m);
    void finishAnswered(const MessageRec &m);
    void onMessageGone(const MessageRec &m, const QString &actorId);
    void onChannelGone(const QString &channelId, const QString &actorId);
    void wakeDueGroups(const QString &userId);
    void visit(const QString &userId);

    SettingsDomain &m_settings;
    PeopleDomain &m_people;
    ConversationsDomain &m_conversations;
    CallsDomain &m_calls;
    QHash<QString, InboxGroupRec> m_groups;
    QStringList m_order;
    struct Visits {
        std::optional<qint64> lastHereUs;
        std::optional<qint64> lastReadUs;
    };
    QHash<QString, Visits> m_visits; // by user id
};

} // namespace ruvo::testing
