#pragma once
// Calls in conversations: a direct-message call rings the other person for 45 s, a channel call
// is open at once. Unanswered rings end as missed; the inbox hears of them through callMissed.

#include "workspace/core/state.h"

#include <QHash>

namespace ruvo::testing {

struct CallRec {
    QString id;
    QString channelId;
    QString kind;
    QString status; // "ringing", "active", "ended"
    QString callerId;
    QList<QPair<QString, QString>> participants; // user id -> state
    qint64 createdUs = 0;
    qint64 updatedUs = 0;
    qint64 expiresUs = 0;
};

class ConversationsDomain;
class PeopleDomain;

class CallsDomain : public Domain {
    Q_OBJECT
public:
    explicit CallsDomain(WorkspaceState &state);

    void setCallsEnabled(bool enabled);
    void setMediaUrl(const QString &url);

    json::Object startCall(const QString &userId, const QString &channelId,
                           const QString &kind = QStringLiteral("audio"));
    json::Object callAction(const QString &userId, const QString &callId, const QString &action);
    json::Array calls(const QString &viewerId);
    json::Object call(const QString &callId);
    // Ends the rings that ran out; reads call it first, so time moves calls on.
    void expireCalls();

    void addRoutes(ApiRouter &router) override;

signals:
    void callMissed(const QString &userId, const CallRec &call);

private:
    json::Object callJson(const CallRec &c) const;
    void toMembers(const CallRec &c);

    PeopleDomain &m_people;
    ConversationsDomain &m_conversations;
    bool m_callsEnabled = true;
    QString m_mediaUrl = QStringLiteral("ws://127.0.0.1:7880");
    QHash<QString, CallRec> m_calls;
    QStringList m_order;
};

} // namespace ruvo::testing
