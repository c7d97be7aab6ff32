/*
 * Keeps key and value pairs in memory and can be made to hold, refuse or fail its operations. Each
 * operation is counted, passes the gate, and only then tests the switches and touches the data, so
 * a switch changed while it is held still applies to it.
 */
#include "platform/memory_secure_storage.h"

#include "base/errors.h"

namespace ruvo::platform {

void MemorySecureStorage::release()
{
    m_held = false;
    // Resumes in arrival order and stops if a resumed operation causes a new hold; the rest stay
    // queued. Each handle leaves the queue before it runs, as running it may change the queue.
    while (!m_waiting.empty() && !m_held) {
        auto h = m_waiting.front();
        m_waiting.pop_front();
        h.resume();
    }
}

void MemorySecureStorage::refuseWhenUnavailable(const QString &key, bool writing) const
{
    if (keyringSilent)
        throw StoreUnavailableError(StorageTexts::keyringSilent);
    // While locked, changes are refused for any key, but a read only for a key that exists;
    // reading an absent key goes on and can still answer nothing.
    if (keyringLocked && (writing || values.contains(key) || unreadable.contains(key)))
        throw StoreUnavailableError(StorageTexts::keyringLocked);
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key)
{
    ++m_operations;
    Gate gate{this};
    co_await gate;
    refuseWhenUnavailable(key, false);
    if (failReads)
        throw StorageError(QStringLiteral("The secure store could not be read."));
    if (unreadable.contains(key))
        throw UnreadableValueError(StorageTexts::unreadable);
    const auto it = values.constFind(key);
    if (it == values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStorage::write(QString key, QString value)
{
    ++m_operations;
    Gate gate{this};
    co_await gate;
    refuseWhenUnavailable(key, true);
    if (failWrites)
        throw StorageError(QStringLiteral("The secure store could not be written."));
    // An unreadable entry is recorded as set aside before the new value takes its key.
    if (unreadable.remove(key))
        asideKeys.append(key);
    values.insert(key, value);
}

QCoro::Task<> MemorySecureStorage::remove(QString key)
{
    ++m_operations;
    Gate gate{this};
    co_await gate;
    refuseWhenUnavailable(key, true);
    if (failWrites)
        throw StorageError(QStringLiteral("The secure store could not be written."));
    if (unreadable.remove(key))
        asideKeys.append(key);
    values.remove(key);
}

QCoro::Task<> MemorySecureStorage::setAside(QString key)
{
    ++m_operations;
    Gate gate{this};
    co_await gate;
    refuseWhenUnavailable(key, true);
    if (failWrites)
        throw StorageError(QStringLiteral("The secure store could not be written."));
    // A key found in neither place is no error and records nothing.
    if (unreadable.remove(key) || values.remove(key) > 0)
        asideKeys.append(key);
}

} // namespace ruvo::platform
