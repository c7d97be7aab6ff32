#pragma once
// Exclusive, non-waiting locks on small lock files. A lock belongs to one open file: on Linux an
// open-file-description lock, so two opens of the same file conflict even inside one process, and
// the system drops the lock when the process ends, however it ends.

#include <QString>
#include <memory>

namespace ruvo::platform {

// A lock held on an open file. Destroying it closes the file, which gives the lock up.
class HeldFileLock {
public:
    virtual ~HeldFileLock() = default;
    // Gives the lock up and closes the file; the file is closed even when unlocking fails, which
    // throws StorageError.
    virtual void unlock() = 0;
};

class FileLocks {
public:
    virtual ~FileLocks() = default;
    // Opens path for appending (creating it when missing) and tries an exclusive lock on its first
    // byte without waiting. Null when another holder has the lock; StorageError for any other
    // failure (the file cannot be opened, the system refuses the lock call).
    virtual std::unique_ptr<HeldFileLock> tryLockExclusive(const QString &path) = 0;

    // The operating system's locks.
    static FileLocks &system();
};

} // namespace ruvo::platform
