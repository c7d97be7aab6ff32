#pragma once
// An in-memory store for tests: failures, hangs and unreadable values can be injected.

#include "platform/secure_storage.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <coroutine>
#include <deque>
#include <functional>

namespace ruvo::platform {

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> setAside(QString key) override;

    QMap<QString, QString> values;
    // Keys holding something that cannot be read: reading them fails with UnreadableValueError; a
    // write, remove or setAside moves the key to asideKeys, as the real store keeps a dated copy.
    QSet<QString> unreadable;
    QStringList asideKeys;
    bool failReads = false;
    // Every operation fails as when the recorded keyring does not answer.
    bool keyringSilent = false;
    // As a locked keyring whose unlock prompt is dismissed: a key that holds something, and every
    // write, fail; a key that holds nothing reads as none.
    bool keyringLocked = false;
    bool failWrites = false;
    // How often the person was to be asked to unlock the keyring again.
    int unlockRequests = 0;
    void askToUnlockAgain() override { ++unlockRequests; }
    // While held, every operation waits (in call order) until release().
    void hold() { m_held = true; }
    void release();
    int operationCount() const { return m_operations; }
    // Operations waiting on hold().
    int heldCount() const { return int(m_waiting.size()); }

private:
    void refuseWhenUnavailable(const QString &key, bool writing) const;

    struct Gate {
        MemorySecureStorage *self;
        bool await_ready() const noexcept { return !self->m_held; }
        void await_suspend(std::coroutine_handle<> h) { self->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    bool m_held = false;
    int m_operations = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace ruvo::platform
