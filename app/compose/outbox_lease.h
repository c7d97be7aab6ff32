#pragma once
// One owner per stored outbox or drafts value: a window may read, write or send an account's
// outbox, or save its drafts, only while it holds an exclusive lock on a lock file named after the
// value's storage key. Within one process only one lease object may hold a given lock. The lock is
// released by release(), by destruction, or by the system when the process ends.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

namespace platform {
class FileLocks;
class HeldFileLock;
} // namespace platform

class ExclusiveOutboxFileLease {
public:
    // Answers the application-support folder; asked at each acquire.
    using FolderProvider = std::function<QString()>;

    explicit ExclusiveOutboxFileLease(FolderProvider folder);
    ExclusiveOutboxFileLease(FolderProvider folder, platform::FileLocks &locks);
    ~ExclusiveOutboxFileLease();
    ExclusiveOutboxFileLease(const ExclusiveOutboxFileLease &) = delete;
    ExclusiveOutboxFileLease &operator=(const ExclusiveOutboxFileLease &) = delete;

    // True when this lease now holds the lock for the key, or already held a lock (the key is not
    // compared); false when another window or another lease of this process holds it. Throws
    // StorageError when the folder cannot be made or the file cannot be opened or locked.
    bool acquire(const QString &storageKey);
    // Gives the lock up; does nothing when none is held. Throws StorageError when unlocking fails
    // (the file is closed and the lease free all the same).
    void release();

    bool isHeld() const { return bool(m_lock); }
    // The held lock file's path, or nullopt.
    const std::optional<QString> &path() const { return m_path; }

    // "outbox-locks"
    static QString folderName();
    // The lowercase hexadecimal SHA-256 of the key's UTF-8 bytes, then ".lock".
    static QString lockFileName(const QString &storageKey);

private:
    FolderProvider m_folder;
    platform::FileLocks &m_locks;
    std::unique_ptr<platform::HeldFileLock> m_lock;
    std::optional<QString> m_path;
};

} // namespace ruvo
