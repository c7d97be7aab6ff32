/*
 * Keeps hold of the guest link store, the shared channel store and the outbox, and answers the
 * lists' questions from them. follow() has to be called when the api or the outbox changes; it
 * moves the listeners over, and a missing store makes the answers false or empty.
 */
#include "lists/list_sources.h"

#include "compose/outbox.h"
#include "guests/guest_store.h"
#include "lists/conversation_list.h"
#include "lists/list_model.h"
#include "shared/shared_store.h"

namespace ruvo {

void ListSources::follow(QObject *owner, const RuvoApi *before, RuvoApi *api, MessageOutbox *outbox,
                         const std::function<void()> &changed)
{
    // A missing guest store is looked up again on each call, even with the same api.
    if (api != before || !m_guests) {
        m_guestsListener.reset();
        m_sharedListener.reset();
        m_guests = guestLinksFor(api);
        m_shared = sharedChannelsFor(api);
        if (m_guests)
            m_guestsListener = m_guests->listen(owner, changed);
        if (m_shared)
            m_sharedListener = m_shared->listen(owner, changed);
    }
    if (m_outbox != outbox) {
        m_outbox = outbox;
        m_outboxListener.reset();
        if (m_outbox)
            m_outboxListener = m_outbox->listen(owner, changed);
    }
}

bool ListSources::guestLinksOffered() const
{
    return m_guests && m_guests->enabled() && m_guests->allowed();
}

bool ListSources::sharedEnabled() const
{
    return m_shared && m_shared->enabled();
}

namespace {

bool waitingIn(const GuestLinkStore *guests, const QString &conversationId)
{
    if (!guests)
        return false;
    const std::optional<GuestLink> link = guests->forChannel(conversationId);
    return link && !link->claimedAt();
}

} // namespace

bool ListSources::waitingFor(const QString &conversationId) const { return waitingIn(m_guests.get(), conversationId); }

void ListSources::fillMarks(ListInput &input) const
{
    input.notSent = m_outbox ? notSentConversationIds(m_outbox->items()) : QSet<QString>();
    input.guestLinksOffered = guestLinksOffered();
    // Copies the store pointer instead of capturing this, so the function can be called without
    // this object.
    input.waitingFor = [guests = m_guests](const QString &id) { return waitingIn(guests.get(), id); };
}

} // namespace ruvo
