#pragma once
// What the guest-link and shared-channel stores share: one store per api and account, made for
// the signed-in user, holding whether the workspace offers the feature and whether this member
// may make links. Loads are ordered by a generation: a load applies its answers only while no
// later load or access change came, the store is not retired and the api's session is the same.
// The account's events and reconnects reach the store until it is retired.

#include "base/async.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/notifier.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

class LinkAccessStore : public ChangeNotifier {
    Q_OBJECT
public:
    ~LinkAccessStore() override;

    // The signed-in user the store was made for (none when signed out).
    const std::optional<QString> &userId() const { return m_userId; }
    bool enabled() const { return m_enabled; }
    bool allowed() const { return m_allowed; }
    bool disposed() const { return m_disposed; }
    quint64 generation() const { return m_generation.value(); }

    // Reloads. Completes when the load ended: true when it was applied, false when a later change,
    // the store's end or another session dropped it.
    virtual SharedTask<bool> refresh() = 0;
    // Disposes the store: no more loads, events or notifications. It stays valid while held.
    void retire();

protected:
    // Follows the api's account events and reconnects (a reconnect refreshes); starts no load.
    explicit LinkAccessStore(RuvoApi &api);

    virtual void onEnvelope(const json::Object &envelope) = 0;
    // What a store also cuts when it is retired.
    virtual void retired() {}
    // The guard of a new load, which drops the loads in flight; none once retired or without api.
    std::optional<Guard> startLoad();
    // An access change: the loads in flight are dropped.
    void dropLoads() { m_generation.invalidate(); }

    QPointer<RuvoApi> m_api;
    bool m_enabled = false;
    bool m_allowed = false;
    bool m_disposed = false;

private:
    std::optional<QString> m_userId;
    QMetaObject::Connection m_envelopes;
    QMetaObject::Connection m_reconnects;
    Generation m_generation;
};

} // namespace ruvo
