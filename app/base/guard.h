#pragma once
// One guard for work that resumes later (after a co_await, or in a late callback): its result is
// applied only while the owner lives, the owner's generation has not moved on, and every extra
// condition added (the same session, say) still holds. Check it after every co_await before
// touching the owner:
//
//     const Guard guard = m_loads.next(this);
//     QByteArray bytes = co_await fetch;
//     if (!guard)
//         co_return;

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ruvo {

class Generation;

class Guard {
public:
    // Never current.
    Guard() = default;
    // Current while owner lives.
    explicit Guard(const QObject *owner) : m_owner(owner), m_hasOwner(true) {}
    // Current while the shared object lives (for owners that are not QObjects).
    explicit Guard(std::weak_ptr<const void> owner) : m_shared(std::move(owner)), m_hasShared(true) {}

    // Adds a condition, checked only while the owner still lives (so it may read the owner).
    Guard &also(std::function<bool()> check) &
    {
        m_checks.push_back(std::move(check));
        return *this;
    }
    Guard &&also(std::function<bool()> check) &&
    {
        m_checks.push_back(std::move(check));
        return std::move(*this);
    }

    bool isCurrent() const
    {
        if (!m_hasOwner && !m_hasShared)
            return false;
        if (m_hasOwner && m_owner.isNull())
            return false;
        if (m_hasShared && m_shared.expired())
            return false;
        if (m_generation && *m_generation != m_generationValue)
            return false;
        for (const auto &check : m_checks)
            if (!check())
                return false;
        return true;
    }
    explicit operator bool() const { return isCurrent(); }

private:
    friend class Generation;
    QPointer<const QObject> m_owner;
    bool m_hasOwner = false;
    std::weak_ptr<const void> m_shared;
    bool m_hasShared = false;
    std::shared_ptr<const quint64> m_generation;
    quint64 m_generationValue = 0;
    std::vector<std::function<bool()>> m_checks;
};

// A counter of attempts: starting a new one lapses the guards of every earlier one.
class Generation {
public:
    // Begins a new attempt and answers its guard.
    Guard next(const QObject *owner)
    {
        ++*m_value;
        return current(owner);
    }
    // The guard of the present attempt.
    Guard current(const QObject *owner) const
    {
        Guard g(owner);
        g.m_generation = m_value;
        g.m_generationValue = *m_value;
        return g;
    }
    // Lapses every guard given so far.
    void invalidate() { ++*m_value; }
    quint64 value() const { return *m_value; }

private:
    std::shared_ptr<quint64> m_value = std::make_shared<quint64>(0);
};

} // namespace ruvo
