#pragma once
// Whether the workspace offers shared channels and whether the signed-in member may make invite
// links for people from outside, and the server's word that a channel's people from outside
// changed. One store per api and account (sharedChannelsFor); screens only listen.
//
// A load applies its answers only while no later load, access event or refusal came, the store
// is not retired and the api's session is the same.

#include "guests/link_access_store.h"

#include <QString>
#include <memory>

namespace ruvo {

class RuvoApi;

class SharedChannelsStore : public LinkAccessStore {
    Q_OBJECT
public:
    // Follows the api's account events and reconnects and starts the first load.
    explicit SharedChannelsStore(RuvoApi &api);
    ~SharedChannelsStore() override;

    // The latest load; await it before a decision that needs both flags.
    SharedTask<bool> ready() const { return m_ready; }

    // Reloads both flags and keeps the load in ready().
    SharedTask<bool> refresh() override;
    // The server refused an invite ("guest_links_not_allowed"): `allowed` off at once, then reload.
    void accessRefused();

signals:
    // The people from outside of that channel changed; readers reload them. Silent once retired.
    void changes(const QString &channelId);

private:
    QCoro::Task<bool> load();
    void onEnvelope(const json::Object &envelope) override;
    void retired() override;

    SharedTask<bool> m_ready;
};

using SharedChannelsStorePtr = std::shared_ptr<SharedChannelsStore>;

// The one store of the api's present account: made on first use, replaced (the old one retired)
// when another account signed in on it. Null for a null api.
SharedChannelsStorePtr sharedChannelsFor(RuvoApi *api);

} // namespace ruvo
