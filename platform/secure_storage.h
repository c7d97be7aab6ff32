#pragma once
// Per-user secure key-value storage. Each key persists on its own (one secret item per key in the
// system keyring, else one 0600 file per key in 0700 folders), so writing one key never rewrites
// another. Operations on one key run one at a time, in the order they were called, on the store's
// own worker threads; a slow operation on one key never holds up another key.
//
// Nothing stored is ever lost to a failure: a value that cannot be read is kept as it is and its
// key reads as unreadable (UnreadableValueError); writing, removing or setting the key aside keeps
// a dated copy of it that the program never deletes.

#include "base/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvo {

// A key of the secure store holds something that cannot be read. It stays as it is until the key
// is written, removed or set aside, each of which keeps a dated copy of it.
class UnreadableValueError : public StorageError {
public:
    using StorageError::StorageError;
};

// The keyring the profile's values are recorded to live in does not answer, or stays locked.
// Nothing falls back to another place and nothing is read as absent: the operation fails until it
// answers again.
class StoreUnavailableError : public StorageError {
public:
    using StorageError::StorageError;
};

namespace platform {

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // Failures throw StorageError; a key holding something that cannot be read throws
    // UnreadableValueError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Keeps a dated copy of whatever the key holds (readable or not) and removes the key: how a
    // person clears a document the application cannot use, without losing it.
    virtual QCoro::Task<> setAside(QString key) = 0;
    // A locked keyring asks its person to unlock it once; after a dismissal every operation fails
    // at once (StoreUnavailableError) until this is called, when the person chose to try again.
    virtual void askToUnlockAgain() {}
};

// The sentences of the store's failures.
struct StorageTexts {
    static inline const QString couldNotRead = QStringLiteral("The secure store could not be read.");
    static inline const QString couldNotWrite = QStringLiteral("The secure store could not be written.");
    static inline const QString deviceFull =
        QStringLiteral("The secure store could not be written because this device is full.");
    static inline const QString locked = QStringLiteral("The secure store is locked.");
    static inline const QString unreadable = QStringLiteral("A value in the secure store could not be read.");
    static inline const QString keyringSilent = QStringLiteral(
        "Your system keyring isn’t answering, so Ruvo can’t reach what it keeps on this device. Unlock or start "
        "the keyring, then try again.");
    static inline const QString keyringLocked = QStringLiteral(
        "Your system keyring is locked, so Ruvo can’t reach what it keeps on this device. Unlock the keyring, then "
        "try again.");
};

// The entries of one back-end, each the stored form of one key. Blocking: called on the store's
// worker threads only, never for one key from two threads at once.
class KeyVault {
public:
    virtual ~KeyVault() = default;
    // The stored entry, or nullopt when the key has none. StorageError when it cannot be reached;
    // StoreUnavailableError when it is there but locked.
    virtual std::optional<QByteArray> load(const QString &key) = 0;
    // Replaces the key's entry atomically.
    virtual void save(const QString &key, const QByteArray &entry) = 0;
    // The same, for one of many entries moved at once: it may be lost to a crash until flush().
    virtual void saveInBatch(const QString &key, const QByteArray &entry) { save(key, entry); }
    // Every entry saved in a batch is kept from here on.
    virtual void flush() {}
    virtual void erase(const QString &key) = 0;
    // Keeps a dated copy beside the entries; the program never reads or deletes it.
    virtual void keepAside(const QString &key, const QByteArray &entry) = 0;
    // Changes whenever the key's entry changes (for a cheap "still the entry we know"), or nullopt
    // when the vault cannot tell.
    virtual std::optional<QByteArray> fingerprint(const QString &key) { return std::nullopt; }
};

// The system keyring as a home for profiles' values.
class Keyring {
public:
    virtual ~Keyring() = default;
    // Whether the keyring answers now.
    virtual bool answers() = 0;
    // The entries of one profile.
    virtual std::unique_ptr<KeyVault> vault(const QString &profile) = 0;
    // The single block in which older versions kept every value, and its removal.
    virtual std::optional<QByteArray> legacyBlock() = 0;
    virtual void removeLegacyBlock() = 0;
    // See SecureStorage::askToUnlockAgain().
    virtual void askToUnlockAgain() {}
    // Nobody is left to answer an unlock prompt: none is shown until askToUnlockAgain(). Answers
    // whether one is up now.
    virtual bool endAsking() { return false; }
};

// The store of the profile whose data folder is given. At the profile's first use its values go to
// the keyring when one answers, else to files; the choice is recorded in the data folder and kept:
// a keyring that stops answering is reported (StoreUnavailableError), never replaced by files, and
// values in files move to the keyring once (copied, checked, then removed) when one answers. The
// blocks of older versions (the file "secure-store.json" in the data folder, and the keyring's
// block when adoptsLegacyKeyringBlock) are moved in the same way at the first use, every member
// that can still be read salvaged; what cannot be read is kept.
std::shared_ptr<SecureStorage> makeProfileStorage(const QString &dataFolder, std::shared_ptr<Keyring> keyring,
                                                  bool adoptsLegacyKeyringBlock = false);

// The system keyring (the Secret Service), or null where there is none to ask.
std::shared_ptr<Keyring> systemKeyring();

// Starts connecting to the system keyring on a thread of its own, once, and returns at once: its
// module, the bus and the service's first answer take tens of milliseconds, which the keyring's
// first use then waits out instead of paying again. Needs no QCoreApplication.
void warmSystemKeyring();

} // namespace platform
} // namespace ruvo
