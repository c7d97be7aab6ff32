#pragma once
// The shell's in-memory model of the signed-in workspace, read by the inbox instead of the
// shell's own fields. Never stored. Every collection is a copy taken at update time.

#include "server/api_models.h"
#include "base/json.h"
#include "base/notifier.h"
#include "base/time.h"
#include "base/ordered_map.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace ruvo {

class MessageOutbox;

using CallStates = OrderedMap<json::Object>; // call JSON by call id
using UsersById = OrderedMap<User>;

class WorkspaceSnapshot : public ChangeNotifier {
    Q_OBJECT
public:
    // Fields to replace; an absent one (or a null outbox) keeps its present value.
    struct Update {
        std::optional<QList<Channel>> channels;
        std::optional<QSet<QString>> online;
        std::optional<CallStates> callStates;
        MessageOutbox *outbox = nullptr;
        std::optional<User> me;
        std::optional<UsersById> usersById;
        std::optional<bool> connected;
        std::optional<Timestamp> lastRefreshedAt;
    };

    // outbox: the account's outbox, owned by the shell, which also owns this snapshot.
    WorkspaceSnapshot(std::optional<User> me, MessageOutbox *outbox, QObject *parent = nullptr);

    const QList<Channel> &channels() const { return m_channels; }
    const QSet<QString> &online() const { return m_online; }
    const CallStates &callStates() const { return m_callStates; }
    MessageOutbox *outbox() const { return m_outbox; }
    const std::optional<User> &me() const { return m_me; }
    const UsersById &usersById() const { return m_usersById; }
    bool connected() const { return m_connected; }
    // Local time of the last successful refresh.
    const std::optional<Timestamp> &lastRefreshedAt() const { return m_lastRefreshedAt; }

    // Replaces the given fields and notifies, also when nothing changed.
    void update(Update changes);

private:
    QList<Channel> m_channels;
    QSet<QString> m_online;
    CallStates m_callStates;
    MessageOutbox *m_outbox = nullptr;
    std::optional<User> m_me;
    UsersById m_usersById;
    bool m_connected = false;
    std::optional<Timestamp> m_lastRefreshedAt;
};

} // namespace ruvo
