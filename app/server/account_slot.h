#pragma once
// One store for a client's present account: kept while the origin and the account stay the same,
// made again when either changes, the old one retired (holders share a store's ownership, so a
// retired store stays valid while it is held). Store needs `void retire()`.

#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace ruvo {

template <typename Store>
class AccountSlot {
public:
    template <typename Make>
    std::shared_ptr<Store> of(const QString &origin, const std::optional<QString> &account, Make &&make)
    {
        if (m_store && m_origin == origin && m_account == account)
            return m_store;
        std::shared_ptr<Store> old = std::exchange(m_store, make());
        m_origin = origin;
        m_account = account;
        if (old)
            old->retire();
        return m_store;
    }
    const std::shared_ptr<Store> &peek() const { return m_store; }
    // Empties the slot and retires what it held.
    void retire()
    {
        if (std::shared_ptr<Store> store = std::exchange(m_store, nullptr))
            store->retire();
    }

private:
    QString m_origin;
    std::optional<QString> m_account;
    std::shared_ptr<Store> m_store;
};

} // namespace ruvo
