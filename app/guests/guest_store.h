#pragma once
// The signed-in member's guest links and two flags: the workspace offers guest links, and this
// member may make them. One store per api and account (guestLinksFor); screens only listen.
//
// Loads and access changes are ordered by a generation: a load applies its answers only while no
// later load or access change came, the store is not retired and the api's session is the same.

#include "guests/guest_api.h"
#include "guests/link_access_store.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

class GuestLinkStore : public LinkAccessStore {
    Q_OBJECT
public:
    // Follows the api's account events and reconnects and starts the first load.
    explicit GuestLinkStore(RuvoApi &api);
    ~GuestLinkStore() override;

    // Replaced as a whole on every change, so a copy a reader holds stays as it was.
    const QList<GuestLink> &links() const { return m_links; }
    // The first link of that chat, or none; asks nothing of the server.
    std::optional<GuestLink> forChannel(const QString &channelId) const;

    // Reloads both flags and the links. Nobody needs to wait.
    SharedTask<bool> refresh() override;
    // Sets `allowed` at once (and `enabled` when true), drops loads in flight and reloads.
    void setAccess(bool allowed);
    // The server refused a link ("guest_links_not_allowed"): the member may no longer make them.
    void accessRefused() { setAccess(false); }
    // A link made or changed: it goes to the end of the list. Loads in flight may still replace it.
    void remember(const GuestLink &link);
    void forget(const QString &id);

private:
    QCoro::Task<bool> load();
    void onEnvelope(const json::Object &envelope) override;
    void setLinks(QList<GuestLink> links);

    QList<GuestLink> m_links;
};

using GuestLinkStorePtr = std::shared_ptr<GuestLinkStore>;

// The one store of the api's present account: made on first use, replaced (the old one retired)
// when another account signed in on it. Null for a null api.
GuestLinkStorePtr guestLinksFor(RuvoApi *api);

} // namespace ruvo
