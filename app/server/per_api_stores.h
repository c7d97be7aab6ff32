#pragma once
// One store of a kind per RuvoApi and signed-in account: made on first use, replaced when the
// api's account changes, forgotten when the api goes. The table never keeps an api alive, and
// holders share a store's ownership, so a replaced store stays valid for as long as it is held.
//
// Store needs `void retire()`: from then on it is disposed (timers stopped, subscriptions cut,
// late answers dropped); whether its listeners hear of it once more is the store's own rule.

#include "server/account_slot.h"
#include "server/api.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace ruvo {

template <typename Store>
class PerApiStores {
public:
    using Ptr = std::shared_ptr<Store>;
    using Make = std::function<Ptr(RuvoApi &api)>;

    explicit PerApiStores(Make make) : m_make(std::move(make)) {}
    PerApiStores(const PerApiStores &) = delete;
    PerApiStores &operator=(const PerApiStores &) = delete;
    ~PerApiStores()
    {
        for (auto &[api, entry] : m_entries)
            QObject::disconnect(entry.gone);
    }

    // The store of the api's present account; null for a null api.
    Ptr of(RuvoApi *api)
    {
        if (!api)
            return nullptr;
        auto it = m_entries.find(api);
        if (it == m_entries.end()) {
            it = m_entries.emplace(api, Entry{}).first;
            it->second.gone = QObject::connect(api, &QObject::destroyed, [this, api] { forget(api); });
        }
        return it->second.slot.of(api->origin(), api->meId(), [&] { return m_make(*api); });
    }

    // The store the table holds for api now, without making or replacing one.
    Ptr peek(const RuvoApi *api) const
    {
        auto it = m_entries.find(api);
        return it == m_entries.end() ? nullptr : it->second.slot.peek();
    }

    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        AccountSlot<Store> slot;
        QMetaObject::Connection gone;
    };

    void forget(const RuvoApi *api)
    {
        auto it = m_entries.find(api);
        if (it == m_entries.end())
            return;
        AccountSlot<Store> slot = std::move(it->second.slot);
        m_entries.erase(it);
        slot.retire();
    }

    Make m_make;
    std::unordered_map<const RuvoApi *, Entry> m_entries;
};

} // namespace ruvo
