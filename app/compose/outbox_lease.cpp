#include "compose/outbox_lease.h"

#include "base/errors.h"
#include "platform/file_lock.h"
#include "platform/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <cerrno>

namespace ruvo {

namespace {

// Paths of every lock file a lease of this process holds or is acquiring.
QSet<QString> &owned()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

ExclusiveOutboxFileLease::ExclusiveOutboxFileLease(FolderProvider folder)
    : ExclusiveOutboxFileLease(std::move(folder), platform::FileLocks::system())
{}

ExclusiveOutboxFileLease::ExclusiveOutboxFileLease(FolderProvider folder, platform::FileLocks &locks)
    : m_folder(std::move(folder)), m_locks(locks)
{}

ExclusiveOutboxFileLease::~ExclusiveOutboxFileLease()
{
    try {
        release();
    } catch (...) {
        // The file is closed either way, and with it the lock.
    }
}

QString ExclusiveOutboxFileLease::folderName() { return QStringLiteral("outbox-locks"); }

QString ExclusiveOutboxFileLease::lockFileName(const QString &storageKey)
{
    const QByteArray digest = QCryptographicHash::hash(storageKey.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex()) + QStringLiteral(".lock");
}

bool ExclusiveOutboxFileLease::acquire(const QString &storageKey)
{
    if (m_lock)
        return true;
    const QString folder = QDir(m_folder()).filePath(folderName());
    // Private to the user, like the data folder it is made in.
    if (const int error = platform::makeFolderPath(folder))
        throw StorageError(error == ENOSPC || error == EDQUOT ? platform::StorageTexts::deviceFull
                                                              : QStringLiteral("The lock folder could not be made."));
    const QString path = QDir(folder).filePath(lockFileName(storageKey));
    // Claimed before the file is touched, so two leases of this process never both get it.
    if (owned().contains(path))
        return false;
    owned().insert(path);
    std::unique_ptr<platform::HeldFileLock> lock;
    try {
        lock = m_locks.tryLockExclusive(path);
    } catch (...) {
        owned().remove(path);
        throw;
    }
    if (!lock) {
        owned().remove(path);
        return false;
    }
    m_lock = std::move(lock);
    m_path = path;
    return true;
}

void ExclusiveOutboxFileLease::release()
{
    auto lock = std::exchange(m_lock, nullptr);
    auto path = std::exchange(m_path, std::nullopt);
    if (!lock)
        return;
    if (path)
        owned().remove(*path);
    lock->unlock();
}

} // namespace ruvo
