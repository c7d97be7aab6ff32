/*
 * Takes an exclusive lock on a file without waiting, by locking its first byte with an
 * open-file-description lock. Such a lock belongs to the opened file, not to the process, so a
 * second open in the same program conflicts too. The returned holder owns the descriptor and ends
 * the lock through unlock, which reports errors, or through its destructor, which does not.
 */
#include "platform/file_lock.h"

#include "base/errors.h"
#include "platform/secure_storage.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ruvo::platform {

namespace {

struct flock firstByte(short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // The byte need not exist, so an empty file can be locked.
    lock.l_len = 1;
    lock.l_pid = 0; // required 0 for open-file-description locks
    return lock;
}

QString failure(const char *what, int error)
{
    // A full disk is what the person can act on, not the lock.
    if (error == ENOSPC || error == EDQUOT)
        return StorageTexts::deviceFull;
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(error)));
}

class OfdLock final : public HeldFileLock {
public:
    explicit OfdLock(int fd) : m_fd(fd) {}
    ~OfdLock() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void unlock() override
    {
        if (m_fd < 0)
            return;
        struct flock lock = firstByte(F_UNLCK);
        const int rc = ::fcntl(m_fd, F_OFD_SETLK, &lock);
        // Saved at once, since close may overwrite errno. The descriptor is closed and marked gone
        // before the throw, so the destructor does not close it again.
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (rc != 0)
            throw StorageError(failure("The lock file could not be unlocked", error));
    }

private:
    int m_fd;
};

class SystemFileLocks final : public FileLocks {
public:
    std::unique_ptr<HeldFileLock> tryLockExclusive(const QString &path) override
    {
        const QByteArray native = QFile::encodeName(path);
        int fd = -1;
        do {
            // Existing content is not truncated, and O_CLOEXEC keeps a program started by exec
            // from holding the lock through an inherited descriptor.
            fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throw StorageError(failure("The lock file could not be opened", errno));
        struct flock lock = firstByte(F_WRLCK);
        int rc = -1;
        do {
            rc = ::fcntl(fd, F_OFD_SETLK, &lock);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0)
            return std::make_unique<OfdLock>(fd);
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return nullptr; // another holder
        throw StorageError(failure("The lock file could not be locked", error));
    }
};

} // namespace

FileLocks &FileLocks::system()
{
    static SystemFileLocks locks;
    return locks;
}

} // namespace ruvo::platform
