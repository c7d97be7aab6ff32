#pragma once
// An in-memory store for tests and for running without a keyring: failures, hangs and a
// corrupt block can be injected.

#include "platform/secure_storage.h"

#include <QMap>
#include <coroutine>
#include <deque>
#include <functional>

namespace ruvo::platform {

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QMap<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    // While held, every operation waits (in call order) until release().
    void hold() { m_held = true; }
    void release();
    int operationCount() const { return m_operations; }

private:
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

// A vault over a byte array, to test the decoding and setting-aside rules of the real store.
class MemoryVault final : public BlobVault {
public:
    explicit MemoryVault(std::shared_ptr<std::optional<QByteArray>> block, std::shared_ptr<int> setAsideCount)
        : m_block(std::move(block)), m_setAside(std::move(setAsideCount))
    {
    }
    void lock() override {}
    void unlock() override {}
    std::optional<QByteArray> load() override { return *m_block; }
    void save(const QByteArray &b) override { *m_block = b; }
    void setAside() override
    {
        ++*m_setAside;
        m_block->reset();
    }

private:
    std::shared_ptr<std::optional<QByteArray>> m_block;
    std::shared_ptr<int> m_setAside;
};

} // namespace ruvo::platform
