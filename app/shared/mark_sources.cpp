/*
 * Holds one account's guest-link and shared-channel stores and the outbox under one change
 * callback. follow() picks and subscribes to them; the yes-or-no queries read what it left and
 * answer false while the store they need is null.
 */
#include "shared/mark_sources.h"

#include "compose/outbox.h"
#include "guests/guest_store.h"
#include "shared/shared_store.h"

namespace ruvo {

void MarkSources::follow(QObject *owner, const RuvoApi *before, RuvoApi *api, MessageOutbox *outbox,
                         const std::function<void()> &changed)
{
    // A null guest store also forces a fresh lookup, so the first call subscribes even when both
    // api pointers are equal. When the stores are kept, their listeners keep the earlier callback
    // and the new `changed` is not used.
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

MessageOutbox *MarkSources::outbox() const { return m_outbox.data(); }

bool MarkSources::guestLinksOffered() const { return m_guests && m_guests->enabled() && m_guests->allowed(); }

bool MarkSources::sharedEnabled() const { return m_shared && m_shared->enabled(); }

namespace {

bool waitingIn(const GuestLinkStore *guests, const QString &conversationId)
{
    if (!guests)
        return false;
    const std::optional<GuestLink> link = guests->forChannel(conversationId);
    return link && !link->claimedAt();
}

} // namespace

bool MarkSources::waitingFor(const QString &conversationId) const { return waitingIn(m_guests.get(), conversationId); }

std::function<bool(const QString &)> MarkSources::waiting() const
{
    // The captured shared_ptr keeps this store alive, so the function goes on reading the same
    // account after follow() has moved to another.
    return [guests = m_guests](const QString &id) { return waitingIn(guests.get(), id); };
}

} // namespace ruvo
