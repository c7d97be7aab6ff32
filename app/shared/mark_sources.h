#pragma once
// The stores a conversation's marks come from: the account's guest links and shared channels, and
// the device outbox. The conversation lists and the conversation screen follow them the same way
// and rebuild on any change.

#include "base/notifier.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace ruvo {

class GuestLinkStore;
class MessageOutbox;
class RuvoApi;
class SharedChannelsStore;

class MarkSources {
public:
    // Follows the api's stores and the outbox; `changed` runs (on owner) when any of them changes.
    // Stores already followed for the same api and the same outbox are kept.
    void follow(QObject *owner, const RuvoApi *before, RuvoApi *api, MessageOutbox *outbox,
                const std::function<void()> &changed);

    const std::shared_ptr<GuestLinkStore> &guests() const { return m_guests; }
    const std::shared_ptr<SharedChannelsStore> &shared() const { return m_shared; }
    // Guest links may be offered: the feature is on and this member may make them.
    bool guestLinksOffered() const;
    bool sharedEnabled() const;
    // A guest link for that conversation exists and nobody has opened it yet.
    bool waitingFor(const QString &conversationId) const;
    // waitingFor as a function that keeps the guest links it reads, for a list's input.
    std::function<bool(const QString &conversationId)> waiting() const;
    // The outbox followed; none before the first follow with one.
    MessageOutbox *outbox() const;

private:
    std::shared_ptr<GuestLinkStore> m_guests;
    std::shared_ptr<SharedChannelsStore> m_shared;
    QPointer<MessageOutbox> m_outbox;
    ChangeNotifier::Listener m_guestsListener, m_sharedListener, m_outboxListener;
};

} // namespace ruvo
