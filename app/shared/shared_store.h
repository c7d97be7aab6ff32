#pragma once
// Whether the workspace offers shared channels and whether the signed-in member may make invite
// links for people from outside, and the server's word that a channel's people from outside
// changed. One store per api and account (sharedChannelsFor); screens only listen.
//
// A load applies its answers only while no later load, access event or refusal came, the store
// is not retired and the api's session is the same.

#include "base/async.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/notifier.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

class SharedChannelsStore : public ChangeNotifier {
    Q_OBJECT
public:
    // Subscribes to the api's account events and reconnects and starts the first load.
    explicit SharedChannelsStore(RuvoApi &api);
    ~SharedChannelsStore() override;

    const std::optional<QString> &userId() const { return m_userId; }
    bool enabled() const { return m_enabled; }
    bool allowed() const { return m_allowed; }
    bool disposed() const { return m_disposed; }
    quint64 generation() const { return m_generation.value(); }
    // The latest load; await it before a decision that needs both flags.
    SharedTask<bool> ready() const { return m_ready; }

    // Reloads both flags and keeps the load in ready(). True when the load was applied.
    SharedTask<bool> refresh();
    // The server refused an invite ("guest_links_not_allowed"): `allowed` off at once, then reload.
    void accessRefused();

    // Disposes the store: no more loads, events or notifications. It stays valid while held.
    void retire();

signals:
    // The people from outside of that channel changed; readers reload them. Silent once retired.
    void changes(const QString &channelId);

private:
    QCoro::Task<bool> load();
    void onEnvelope(const json::Object &envelope);

    QPointer<RuvoApi> m_api;
    std::optional<QString> m_userId;
    QMetaObject::Connection m_envelopes;
    QMetaObject::Connection m_reconnects;
    bool m_enabled = false;
    bool m_allowed = false;
    bool m_disposed = false;
    Generation m_generation;
    SharedTask<bool> m_ready;
};

using SharedChannelsStorePtr = std::shared_ptr<SharedChannelsStore>;

// The one store of the api's present account: made on first use, replaced (the old one retired)
// when another account signed in on it. Null for a null api.
SharedChannelsStorePtr sharedChannelsFor(RuvoApi *api);

} // namespace ruvo
