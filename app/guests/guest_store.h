#pragma once
// The signed-in member's guest links and two flags: the workspace offers guest links, and this
// member may make them. One store per api and account (guestLinksFor); screens only listen.
//
// Loads and access changes are ordered by a generation: a load applies its answers only while no
// later load or access change came, the store is not retired and the api's session is the same.

#include "base/async.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/notifier.h"
#include "guests/guest_api.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

class GuestLinkStore : public ChangeNotifier {
    Q_OBJECT
public:
    // Subscribes to the api's account events and reconnects and starts the first load.
    explicit GuestLinkStore(RuvoApi &api);
    ~GuestLinkStore() override;

    // The signed-in user the store was made for (none when signed out).
    const std::optional<QString> &userId() const { return m_userId; }
    bool enabled() const { return m_enabled; }
    bool allowed() const { return m_allowed; }
    bool disposed() const { return m_disposed; }
    quint64 generation() const { return m_generation.value(); }
    // Replaced as a whole on every change, so a copy a reader holds stays as it was.
    const QList<GuestLink> &links() const { return m_links; }
    // The first link of that chat, or none; asks nothing of the server.
    std::optional<GuestLink> forChannel(const QString &channelId) const;

    // Reloads both flags and the links. Completes when the load ended: true when it was applied,
    // false when a later change, the store's end or another session dropped it. Nobody needs to wait.
    SharedTask<bool> refresh();
    // Sets `allowed` at once (and `enabled` when true), drops loads in flight and reloads.
    void setAccess(bool allowed);
    // The server refused a link ("guest_links_not_allowed"): the member may no longer make them.
    void accessRefused() { setAccess(false); }
    // A link made or changed: it goes to the end of the list. Loads in flight may still replace it.
    void remember(const GuestLink &link);
    void forget(const QString &id);

    // Disposes the store: no more loads, events or notifications. It stays valid while held.
    void retire();

private:
    QCoro::Task<bool> load();
    void onEnvelope(const json::Object &envelope);
    void setLinks(QList<GuestLink> links);

    QPointer<RuvoApi> m_api;
    std::optional<QString> m_userId;
    QMetaObject::Connection m_envelopes;
    QMetaObject::Connection m_reconnects;
    bool m_enabled = false;
    bool m_allowed = false;
    bool m_disposed = false;
    Generation m_generation;
    QList<GuestLink> m_links;
};

using GuestLinkStorePtr = std::shared_ptr<GuestLinkStore>;

// The one store of the api's present account: made on first use, replaced (the old one retired)
// when another account signed in on it. Null for a null api.
GuestLinkStorePtr guestLinksFor(RuvoApi *api);

} // namespace ruvo
