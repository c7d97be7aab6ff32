#pragma once
// Per-user secure key-value storage: the whole map of text values lives in one protected block.
// Operations of one process run one at a time, in the order they were called.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo::platform {

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // Failures throw ruvo::StorageError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// How the block is kept. Implementations are blocking and run on the store's own worker thread,
// never on the UI thread, so a slow keyring or disk cannot freeze the window.
class BlobVault {
public:
    virtual ~BlobVault() = default;
    // Takes the cross-process lock for one read-modify-write.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The stored block, or nullopt when there is none. Throws StorageError when it cannot be read.
    virtual std::optional<QByteArray> load() = 0;
    // Replaces the stored block atomically.
    virtual void save(const QByteArray &block) = 0;
    // Keeps an undecodable block aside (one copy) and removes it from use.
    virtual void setAside() = 0;
};

// A 0600 file (written by temporary file, flush and rename) guarded by a lock file.
std::unique_ptr<BlobVault> makeFileVault(const QString &path);

// The store over a vault: JSON map of text to text, undecodable blocks set aside and that
// operation failed, the next starting empty.
std::shared_ptr<SecureStorage> makeVaultStorage(std::unique_ptr<BlobVault> vault);

// The default for this platform: the Secret Service when one answers, else a private file in the
// user's data folder.
std::shared_ptr<SecureStorage> makeDefaultSecureStorage();

} // namespace ruvo::platform
