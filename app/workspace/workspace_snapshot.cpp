/*
 * Holds the shell's current workspace state and replaces it field by field through update(), which
 * notifies once after all given fields are in place, so listeners never see half an update.
 */
#include "workspace/workspace_snapshot.h"

namespace ruvo {

WorkspaceSnapshot::WorkspaceSnapshot(std::optional<User> me, MessageOutbox *outbox, QObject *parent)
    : ChangeNotifier(parent), m_outbox(outbox), m_me(std::move(me))
{}

void WorkspaceSnapshot::update(Update changes)
{
    // Qt containers are shared copy-on-write: the caller's later edits detach from ours.
    if (changes.channels)
        m_channels = std::move(*changes.channels);
    if (changes.online)
        m_online = std::move(*changes.online);
    if (changes.callStates)
        m_callStates = std::move(*changes.callStates);
    // Null means "keep", so an update can swap the outbox but not clear it; likewise me, once set,
    // cannot become absent again.
    if (changes.outbox)
        m_outbox = changes.outbox;
    if (changes.me)
        m_me = std::move(changes.me);
    if (changes.usersById)
        m_usersById = std::move(*changes.usersById);
    if (changes.connected)
        m_connected = *changes.connected;
    if (changes.lastRefreshedAt)
        m_lastRefreshedAt = changes.lastRefreshedAt;
    notifyListeners();
}

} // namespace ruvo
