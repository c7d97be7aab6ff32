#pragma once
// Saved messages: each person's list, newest first.

#include "workspace/core/state.h"

#include <QHash>

namespace ruvo::testing {

class ConversationsDomain;

class SavedDomain : public Domain {
    Q_OBJECT
public:
    explicit SavedDomain(WorkspaceState &state);

    void saveMessage(const QString &userId, const QString &messageId);
    void unsaveMessage(const QString &userId, const QString &messageId);
    // The messages the user still may see.
    json::Array savedMessages(const QString &userId) const;

    void addRoutes(ApiRouter &router) override;

private:
    ConversationsDomain &m_conversations;
    QHash<QString, QStringList> m_saved; // user id -> message ids, newest first
};

} // namespace ruvo::testing
