/*
 * Keeps the member's guest links current from three sources: full loads, changes made through the
 * store's own methods, and account envelopes. load() gathers its answers in locals and applies
 * them in one step, while setAccess, remember and forget change the state at once. Each change
 * ends in notifyListeners(), so readers look again at that point.
 */
#include "guests/guest_store.h"

#include "server/api.h"

#include <QCoreApplication>

namespace ruvo {

// The base class has connected the account signals by now, so a change that arrives during this
// first load is heard.
GuestLinkStore::GuestLinkStore(RuvoApi &api) : LinkAccessStore(api) { refresh(); }

GuestLinkStore::~GuestLinkStore() = default;

std::optional<GuestLink> GuestLinkStore::forChannel(const QString &channelId) const
{
    for (const GuestLink &link : m_links) {
        if (link.channelId() == channelId)
            return link;
    }
    return std::nullopt;
}

SharedTask<bool> GuestLinkStore::refresh() { return SharedTask<bool>(load()); }

// True means the answers were applied. False means the load could not start or was overtaken, and
// then it has changed nothing.
QCoro::Task<bool> GuestLinkStore::load()
{
    const std::optional<Guard> started = startLoad();
    if (!started)
        co_return false;
    const Guard guard = *started;

    QCoro::Task<bool> asking = GuestApi::guestsEnabled(*m_api);
    const bool enabled = co_await std::move(asking);
    // The guard is tested after each await and before any member is used, because the store may
    // have moved on in the meantime.
    if (!guard)
        co_return false;

    // Stays false when guests are off, which is also how a failed question reads. The known links
    // are kept in that case.
    bool allowed = false;
    QList<GuestLink> links = m_links;
    if (enabled) {
        QCoro::Task<bool> askingAllowed = GuestApi::guestLinksAllowed(*m_api);
        allowed = co_await std::move(askingAllowed);
        if (!guard)
            co_return false;
        // Loaded even when the member may not make links: existing guest chats still show.
        std::optional<QList<GuestLink>> fetched;
        try {
            QCoro::Task<QList<GuestLink>> listing = GuestApi::guestLinks(*m_api);
            fetched = co_await std::move(listing);
        } catch (...) {
            // A failed list keeps the links the store has when the answer comes.
        }
        if (!guard)
            co_return false;
        // Reads m_links again instead of keeping the copy from above: remember() and forget() do
        // not drop loads, so the list may have changed during the awaits.
        links = fetched ? std::move(*fetched) : m_links;
    }

    m_enabled = enabled;
    m_allowed = allowed;
    m_links = std::move(links);
    notifyListeners();
    co_return true;
}

void GuestLinkStore::setAccess(bool allowed)
{
    if (m_disposed)
        return;
    // Comes first, so that a load in flight cannot put the old flag back. The refresh at the end
    // then asks the server again.
    dropLoads();
    if (allowed)
        m_enabled = true;
    m_allowed = allowed;
    notifyListeners();
    refresh();
}

void GuestLinkStore::remember(const GuestLink &link)
{
    if (m_disposed)
        return;
    m_enabled = true;
    QList<GuestLink> next;
    next.reserve(m_links.size() + 1);
    // A link already known is taken out and added last: a, b, c with a changed b becomes a, c, b.
    for (const GuestLink &l : std::as_const(m_links)) {
        if (l.id() != link.id())
            next.push_back(l);
    }
    next.push_back(link);
    setLinks(std::move(next));
}

void GuestLinkStore::forget(const QString &id)
{
    if (m_disposed)
        return;
    // An id that is not in the list leaves it the same, yet listeners are still told.
    QList<GuestLink> next;
    for (const GuestLink &l : std::as_const(m_links)) {
        if (l.id() != id)
            next.push_back(l);
    }
    setLinks(std::move(next));
}

void GuestLinkStore::setLinks(QList<GuestLink> links)
{
    m_links = std::move(links);
    notifyListeners();
}

void GuestLinkStore::onEnvelope(const json::Object &envelope)
{
    if (m_disposed)
        return;
    // An envelope without a text type, or of a kind not named below, is ignored.
    const json::Value *type = json::find(envelope, "type");
    if (!type || !type->is_string())
        return;
    const std::string_view kind = type->get_string();
    if (kind == "guest_link_updated") {
        const json::Value *link = json::find(envelope, "link");
        if (!link || !link->is_object())
            return;
        try {
            remember(GuestLink::fromJson(link->get_object()));
        } catch (const json::ParseError &) {
            // A link that does not parse changes nothing.
        }
    } else if (kind == "guest_access_changed") {
        setAccess(json::flag(envelope, "guest_links"));
    }
}

namespace {

// Released on a later turn when the event loop runs, so a holder may drop it inside its signal.
void releaseGuestStore(GuestLinkStore *store)
{
    // deleteLater needs an event loop to act, so without an application object the store is
    // deleted directly.
    if (QCoreApplication::instance())
        store->deleteLater();
    else
        delete store;
}

} // namespace

GuestLinkStorePtr guestLinksFor(RuvoApi *api)
{
    if (!api)
        return nullptr;
    // The custom deleter must be given here, where the shared pointer is made; the default one
    // would delete the store at once.
    return api->accountStore<GuestLinkStore>(
        [](RuvoApi &a) { return GuestLinkStorePtr(new GuestLinkStore(a), releaseGuestStore); });
}

} // namespace ruvo
