/*
 * Keeps two answers for an account, whether shared channels are on and whether this member may
 * make links, and tells listeners when they are set. load() asks the server for both; a refused
 * request or a server envelope changes the permission at once and then starts a new load. A load
 * checks its guard after each wait and leaves without writing once the guard no longer holds.
 */
#include "shared/shared_store.h"

#include "server/api.h"
#include "shared/shared_api.h"

#include <QCoreApplication>

namespace ruvo {

SharedChannelsStore::SharedChannelsStore(RuvoApi &api) : LinkAccessStore(api) { refresh(); }

SharedChannelsStore::~SharedChannelsStore() = default;

SharedTask<bool> SharedChannelsStore::refresh()
{
    // The shared task lets several callers wait for the same load. It gives true only when that
    // load stored its answers.
    m_ready = SharedTask<bool>(load());
    return m_ready;
}

QCoro::Task<bool> SharedChannelsStore::load()
{
    const std::optional<Guard> started = startLoad();
    if (!started)
        co_return false;
    const Guard guard = *started;

    QCoro::Task<bool> asking = SharedChannelsApi::sharedChannelsEnabled(*m_api);
    const bool enabled = co_await std::move(asking);
    if (!guard)
        co_return false;
    bool allowed = false;
    // The permission is asked only when the feature is on; otherwise it is stored as false without
    // a second request.
    if (enabled) {
        QCoro::Task<bool> askingAllowed = SharedChannelsApi::externalLinksAllowed(*m_api);
        allowed = co_await std::move(askingAllowed);
        if (!guard)
            co_return false;
    }
    // Both values are stored after the last wait, so listeners don't see a new `enabled` beside an
    // old `allowed`.
    m_enabled = enabled;
    m_allowed = allowed;
    notifyListeners();
    co_return true;
}

void SharedChannelsStore::accessRefused()
{
    if (m_disposed)
        return;
    // Running loads are dropped before the flag changes: one that asked before the refusal could
    // otherwise write the old permission back.
    dropLoads();
    m_allowed = false;
    notifyListeners();
    refresh();
}

void SharedChannelsStore::onEnvelope(const json::Object &envelope)
{
    if (m_disposed)
        return;
    const json::Value *type = json::find(envelope, "type");
    if (!type || !type->is_string())
        return;
    const std::string_view kind = type->get_string();
    if (kind == "guest_access_changed") {
        // Unlike the guest-link store, `enabled` stays as it is until the reload.
        dropLoads();
        m_allowed = json::flag(envelope, "guest_links");
        notifyListeners();
        refresh();
    } else if (kind == "channel_externals_changed") {
        // This touches neither flag and starts no load; it only passes the channel's id to readers
        // of the signal, and an envelope without a string id is ignored.
        const json::Value *channel = json::find(envelope, "channel_id");
        if (channel && channel->is_string())
            emit changes(json::str(channel->get_string()));
    }
}

void SharedChannelsStore::retired()
{
    // Readers of the channel signal hear nothing more either, a change still queued included.
    disconnect(this, &SharedChannelsStore::changes, nullptr, nullptr);
}

namespace {

// Released on a later turn when the event loop runs, so a holder may drop it inside its signal.
void releaseSharedStore(SharedChannelsStore *store)
{
    // deleteLater needs an event loop to carry it out; with no application object left, the store
    // is deleted directly.
    if (QCoreApplication::instance())
        store->deleteLater();
    else
        delete store;
}

} // namespace

SharedChannelsStorePtr sharedChannelsFor(RuvoApi *api)
{
    if (!api)
        return nullptr;
    // The pointer is built with its own deleter, which make_shared cannot take, so the last
    // holder's release goes through releaseSharedStore.
    return api->accountStore<SharedChannelsStore>(
        [](RuvoApi &a) { return SharedChannelsStorePtr(new SharedChannelsStore(a), releaseSharedStore); });
}

} // namespace ruvo
