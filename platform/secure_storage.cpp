#include "platform/secure_storage.h"

#include "base/async.h"
#include "base/json.h"
#include "base/url_encoding.h"
#include "platform/private_files.h"
#include "platform/stored_entries.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <deque>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvo::platform {

namespace {

// How long an operation waits for another process that holds the store's lock. A holder that ends
// frees the lock at once (the system drops it with the process); one that is alive is never
// overtaken, however long it holds.
constexpr int kLockWaitMs = 20'000;

QString writeFailure(int error)
{
    return error == ENOSPC || error == EDQUOT ? StorageTexts::deviceFull : StorageTexts::couldNotWrite;
}

QString stamp() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")); }

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The whole file, nullopt when there is none; StorageError when it cannot be read.
std::optional<QByteArray> readWhole(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw StorageError(StorageTexts::couldNotRead);
    }
    QByteArray out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw StorageError(StorageTexts::couldNotRead);
        }
        if (n == 0)
            break;
        out.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return out;
}

void makeFolder(const QString &folder)
{
    if (const int error = makeFolderPath(folder))
        throw StorageError(writeFailure(error));
}

// Open-file-description locks on ranges of the store's lock file: the system drops them when
// their holder ends, however it ends, and never because of their age. A key's operations hold
// that key's byte exclusively and byte 0 shared; choosing and moving the store holds the whole
// file, so it waits for every key and every key waits for it.
class StoreLock {
public:
    enum class Scope { whole, key };

    StoreLock(const QString &path, Scope scope, const QString &key = {})
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw StorageError(writeFailure(errno));
        QDeadlineTimer deadline(kLockWaitMs);
        for (;;) {
            const int error = scope == Scope::whole ? take(F_WRLCK, 0, 0) : takeKey(key);
            if (error == 0)
                return;
            if (error != EAGAIN && error != EACCES) {
                ::close(m_fd);
                throw StorageError(StorageTexts::couldNotWrite);
            }
            if (deadline.hasExpired()) {
                ::close(m_fd);
                throw StorageError(StorageTexts::locked);
            }
            QThread::msleep(5);
        }
    }
    ~StoreLock() { ::close(m_fd); }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    int take(short type, off_t start, off_t length)
    {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        lock.l_pid = 0; // required 0 for open-file-description locks
        int rc = -1;
        do {
            rc = ::fcntl(m_fd, F_OFD_SETLK, &lock);
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
    }
    int takeKey(const QString &key)
    {
        if (const int error = take(F_RDLCK, 0, 1))
            return error;
        // The same byte for the key in every process (a shared hash would not be).
        const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
        const quint32 slot = (quint32(uchar(digest[0])) << 24 | quint32(uchar(digest[1])) << 16
                              | quint32(uchar(digest[2])) << 8 | quint32(uchar(digest[3])))
                             & 0x3fffffff;
        if (const int error = take(F_WRLCK, off_t(slot) + 1, 1)) {
            take(F_UNLCK, 0, 1);
            return error;
        }
        return 0;
    }

    int m_fd = -1;
};

// Writes bytes to a new file in folder named base + "." + the time (and a number when taken); it
// is never replaced.
void writeDated(const QString &folder, const QString &base, const QByteArray &bytes)
{
    makeFolder(folder);
    const QString dated = base + QLatin1Char('.') + stamp();
    for (int n = 1;; ++n) {
        const QString path = folder + QLatin1Char('/') + (n == 1 ? dated : dated + QStringLiteral("-%1").arg(n));
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw StorageError(writeFailure(errno));
        qsizetype done = 0;
        int error = 0;
        while (done < bytes.size() && !error) {
            const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                error = w < 0 ? errno : ENOSPC;
            else
                done += w;
        }
        if (!error && ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
        if (error) {
            ::unlink(QFile::encodeName(path).constData());
            throw StorageError(writeFailure(error));
        }
        syncFolder(folder);
        return;
    }
}

// A file name for a key: its UTF-8 bytes with everything but letters, digits, "-", "_" and "."
// (not first) percent-encoded, so the key can be told from the name; a very long key is named by
// its SHA-256 after "#".
QString fileNameOf(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '_' || (c == '.' && i > 0);
        if (plain) {
            out.append(c);
        } else {
            out.append('%');
            out.append(QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper());
        }
    }
    if (out.size() > 200)
        return QStringLiteral("#")
               + QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(out);
}

// One 0600 file per key in the 0700 folder "values"; dated copies in "aside".
class FileKeyVault final : public KeyVault {
public:
    explicit FileKeyVault(const QString &storeDir)
        : m_values(storeDir + QStringLiteral("/values")), m_aside(storeDir + QStringLiteral("/aside"))
    {}

    std::optional<QByteArray> load(const QString &key) override { return readWhole(pathOf(key)); }

    void save(const QString &key, const QByteArray &entry) override { replace(key, entry, true); }

    // One flush of the file system for the whole batch, not two per file: a block of thousands of
    // members moves in seconds.
    void saveInBatch(const QString &key, const QByteArray &entry) override
    {
        replace(key, entry, false);
        m_unflushed = true;
    }

    void flush() override
    {
        if (!m_unflushed)
            return;
        if (const int error = syncFileSystemOf(m_values))
            throw StorageError(writeFailure(error));
        m_unflushed = false;
    }

    void erase(const QString &key) override
    {
        if (::unlink(QFile::encodeName(pathOf(key)).constData()) != 0) {
            if (errno == ENOENT)
                return;
            throw StorageError(StorageTexts::couldNotWrite);
        }
        syncFolder(m_values);
    }

    void keepAside(const QString &key, const QByteArray &entry) override
    {
        writeDated(m_aside, fileNameOf(key), entry);
    }

    std::optional<QByteArray> fingerprint(const QString &key) override
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(pathOf(key)).constData(), &st) != 0)
            return std::nullopt;
        return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':'
               + QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec))
               + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    }

    // The keys that have a file, told by its name (or, for a long key, by what the file names).
    QStringList keys()
    {
        QStringList out;
        const QStringList names = QDir(m_values).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            if (name.startsWith(QLatin1Char('#'))) {
                const auto entry = readWhole(m_values + QLatin1Char('/') + name);
                const auto key = entry ? entries::keyOf(*entry) : std::nullopt;
                if (key && fileNameOf(*key) == name)
                    out.append(*key);
                continue;
            }
            const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(name.toLatin1()));
            if (fileNameOf(key) == name)
                out.append(key);
        }
        return out;
    }

private:
    QString pathOf(const QString &key) const { return m_values + QLatin1Char('/') + fileNameOf(key); }

    void replace(const QString &key, const QByteArray &entry, bool flush)
    {
        makeFolder(m_values);
        // Temporary files start with ".", which no key's file name does.
        const QString name = fileNameOf(key);
        if (const int error = replaceFileContent(pathOf(key), m_values + QStringLiteral("/.~") + name, entry, flush))
            throw StorageError(writeFailure(error));
    }

    QString m_values;
    QString m_aside;
    bool m_unflushed = false;
};

// Where a profile's values live, recorded in the data folder.
struct Record {
    bool keyring = false;
    QString profile; // names the profile's items in the keyring; made with the record
};

class VaultStorage final : public SecureStorage {
public:
    VaultStorage(QString dataFolder, std::shared_ptr<Keyring> keyring, bool adoptsLegacyKeyringBlock)
        : m_dataFolder(std::move(dataFolder)), m_storeDir(m_dataFolder + QStringLiteral("/secure-store")),
          m_keyring(std::move(keyring)), m_adoptsLegacyKeyringBlock(adoptsLegacyKeyringBlock)
    {
        // Never on the UI thread. Operations on one key run in call order; a slow write of one key
        // (a large draft) never holds up another (the outbox).
        m_pool.setMaxThreadCount(4);
        // A new store has someone to answer a prompt: what an earlier store's end settled for the
        // keyring's asks (no prompt once its window was gone) does not hold for this one.
        if (m_keyring)
            m_keyring->askToUnlockAgain();
    }
    ~VaultStorage() override { m_pool.waitForDone(); }

    // Whether the store must outlive its last holder: an unlock prompt is up, which no window is
    // left to answer. Its worker waits on it until someone answers or the process ends; the end of
    // the program must not wait on it. (Dismissing the prompt from here takes gnome-keyring 42
    // down.) No further prompt is shown either way.
    bool waitsOnAPrompt() { return m_keyring && busy() && m_keyring->endAsking(); }

    void askToUnlockAgain() override
    {
        if (m_keyring)
            m_keyring->askToUnlockAgain();
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Lambdas are named before co_await: GCC 12 destroys a lambda temporary of a co_await
        // expression twice.
        Op op = [this, key]() -> std::optional<QString> {
            KeyVault &vault = ready();
            const std::optional<QByteArray> entry = vault.load(key);
            if (!entry)
                return std::nullopt;
            std::optional<QString> value = entries::decode(key, *entry);
            if (!value)
                throw UnreadableValueError(StorageTexts::unreadable);
            remember(vault, key);
            return value;
        };
        auto running5 = run(key, std::move(op));
        co_return co_await std::move(running5);
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        Op op = [this, key, value]() -> std::optional<QString> {
            KeyVault &vault = ready();
            const StoreLock lock(lockPath(), StoreLock::Scope::key, key);
            keepUnreadableAside(vault, key);
            vault.save(key, entries::encode(key, value));
            remember(vault, key);
            return std::nullopt;
        };
        auto running4 = run(key, std::move(op));
        co_await std::move(running4);
    }

    QCoro::Task<> remove(QString key) override
    {
        Op op = [this, key]() -> std::optional<QString> {
            KeyVault &vault = ready();
            const StoreLock lock(lockPath(), StoreLock::Scope::key, key);
            keepUnreadableAside(vault, key);
            vault.erase(key);
            forget(key);
            return std::nullopt;
        };
        auto running3 = run(key, std::move(op));
        co_await std::move(running3);
    }

    QCoro::Task<> setAside(QString key) override
    {
        Op op = [this, key]() -> std::optional<QString> {
            KeyVault &vault = ready();
            const StoreLock lock(lockPath(), StoreLock::Scope::key, key);
            if (const std::optional<QByteArray> entry = vault.load(key)) {
                vault.keepAside(key, *entry);
                vault.erase(key);
            }
            forget(key);
            return std::nullopt;
        };
        auto running2 = run(key, std::move(op));
        co_await std::move(running2);
    }

private:
    using Op = std::function<std::optional<QString>()>;
    // How an operation ended; the error crosses the thread as a value, exceptions never leave the
    // worker.
    enum class Kind { storage, unreadable, unavailable };
    struct Outcome {
        std::optional<QString> value;
        std::optional<QString> error;
        Kind kind = Kind::storage;
    };

    // ---- on the worker

    QString lockPath()
    {
        makeFolder(m_storeDir);
        return m_storeDir + QStringLiteral("/store.lock");
    }

    // The vault of the recorded back-end, chosen and filled once per process.
    KeyVault &ready()
    {
        const std::lock_guard<std::mutex> choosing(m_readyMutex);
        if (m_vault)
            return *m_vault;
        const StoreLock lock(lockPath(), StoreLock::Scope::whole);
        const std::optional<Record> record = readRecord();
        if (record && record->keyring) {
            if (!m_keyring || !m_keyring->answers())
                throw StoreUnavailableError(StorageTexts::keyringSilent);
            std::unique_ptr<KeyVault> ring = m_keyring->vault(record->profile);
            adoptLegacyBlocks(*ring, true);
            removeMovedFiles(*ring);
            m_vault = std::move(ring);
            return *m_vault;
        }
        const Record files{false, record ? record->profile : secureRandomHex(16)};
        if (!record)
            writeRecord(files);
        auto fileVault = std::make_unique<FileKeyVault>(m_storeDir);
        if (m_keyring && m_keyring->answers()) {
            try {
                m_vault = moveIntoKeyring(*fileVault, files.profile);
                return *m_vault;
            } catch (const StoreUnavailableError &) {
                // A locked keyring: the files stay the recorded place, and the move is tried again
                // at the next start.
            }
        }
        adoptLegacyBlocks(*fileVault, false);
        m_vault = std::move(fileVault);
        return *m_vault;
    }

    // Values kept in files while no keyring answered move into it, once: copied and checked,
    // recorded, and only then removed from the files.
    std::unique_ptr<KeyVault> moveIntoKeyring(FileKeyVault &fileVault, const QString &profile)
    {
        std::unique_ptr<KeyVault> ring = m_keyring->vault(profile);
        adoptLegacyBlocks(*ring, true);
        const QStringList keys = fileVault.keys();
        for (const QString &key : keys) {
            const std::optional<QByteArray> entry = fileVault.load(key);
            if (!entry)
                continue;
            if (entries::decode(key, *entry)) {
                moveEntry(*ring, key, *entry);
            } else {
                // Bytes the keyring may not take: a dated copy stays with the files, and the key
                // keeps reading as unreadable.
                fileVault.keepAside(key, *entry);
                moveEntry(*ring, key, entries::unreadableEntry(key, *entry));
            }
        }
        ring->flush();
        writeRecord(Record{true, profile});
        for (const QString &key : keys)
            fileVault.erase(key);
        return ring;
    }

    // Value files a move into the keyring left behind (ended between recording the keyring and
    // removing them): each goes once the keyring is seen to hold what it holds. One that differs
    // is not ours to judge and stays.
    void removeMovedFiles(KeyVault &ring)
    {
        FileKeyVault files(m_storeDir);
        const QStringList keys = files.keys();
        for (const QString &key : keys) {
            try {
                const std::optional<QByteArray> entry = files.load(key);
                if (!entry)
                    continue;
                const std::optional<QByteArray> held = ring.load(key);
                if (held && (*held == *entry || *held == entries::unreadableEntry(key, *entry)))
                    files.erase(key);
            } catch (const StoreUnavailableError &) {
                throw;
            } catch (const StorageError &) {
                // A file that cannot be read or removed now is looked at again next start.
            }
        }
    }

    std::optional<Record> readRecord()
    {
        const std::optional<QByteArray> bytes = readWhole(m_storeDir + QStringLiteral("/backend"));
        if (!bytes)
            return std::nullopt;
        try {
            const json::Object o = json::parseObject(*bytes);
            const QString backend = json::requireString(o, "backend");
            const QString profile = json::requireString(o, "profile");
            if ((backend == QLatin1String("keyring") || backend == QLatin1String("file")) && !profile.isEmpty())
                return Record{backend == QLatin1String("keyring"), profile};
        } catch (const json::ParseError &) {
        }
        // Guessing could put values where the next run does not look.
        throw StoreUnavailableError(StorageTexts::couldNotRead);
    }

    void writeRecord(const Record &record)
    {
        json::Object o;
        o["backend"] = record.keyring ? "keyring" : "file";
        o["profile"] = json::value(record.profile);
        const QString path = m_storeDir + QStringLiteral("/backend");
        if (const int error = replaceFileContent(path, m_storeDir + QStringLiteral("/.~backend"), json::toBytes(o)))
            throw StorageError(writeFailure(error));
    }

    // Puts an entry under key in target, one of a batch the caller flushes before it lets go of
    // the source; a different entry already there is kept aside first.
    void moveEntry(KeyVault &target, const QString &key, const QByteArray &entry)
    {
        const std::optional<QByteArray> existing = target.load(key);
        if (existing == entry)
            return;
        if (existing)
            target.keepAside(key, *existing);
        target.saveInBatch(key, entry);
        if (target.load(key) != entry)
            throw StorageError(StorageTexts::couldNotWrite);
    }

    // The single blocks of older versions: every member that can be told moves in; a block that
    // was not whole stays as a dated copy.
    void adoptLegacyBlocks(KeyVault &target, bool keyringReachable)
    {
        if (keyringReachable && m_adoptsLegacyKeyringBlock) {
            if (const std::optional<QByteArray> block = m_keyring->legacyBlock()) {
                const entries::Salvaged salvaged = entries::salvageBlock(*block);
                for (const auto &[key, entry] : salvaged.entries)
                    moveEntry(target, key, entry);
                target.flush();
                if (!salvaged.whole)
                    target.keepAside(QStringLiteral("secure-store"), *block);
                m_keyring->removeLegacyBlock();
            }
        }
        const QString legacy = m_dataFolder + QStringLiteral("/secure-store.json");
        if (const std::optional<QByteArray> block = readWhole(legacy)) {
            const entries::Salvaged salvaged = entries::salvageBlock(*block);
            for (const auto &[key, entry] : salvaged.entries)
                moveEntry(target, key, entry);
            target.flush();
            if (salvaged.whole) {
                if (::unlink(QFile::encodeName(legacy).constData()) != 0 && errno != ENOENT)
                    throw StorageError(StorageTexts::couldNotWrite);
            } else {
                writeDated(m_storeDir + QStringLiteral("/aside"), QStringLiteral("secure-store.json"), *block);
                if (::unlink(QFile::encodeName(legacy).constData()) != 0 && errno != ENOENT)
                    throw StorageError(StorageTexts::couldNotWrite);
            }
            syncFolder(m_dataFolder);
        }
    }

    // A key holding what cannot be read keeps a dated copy of it before it changes.
    void keepUnreadableAside(KeyVault &vault, const QString &key)
    {
        const std::optional<QByteArray> fingerprint = vault.fingerprint(key);
        if (fingerprint) {
            const std::lock_guard<std::mutex> knowing(m_knownMutex);
            if (m_known.value(key) == *fingerprint)
                return;
        }
        const std::optional<QByteArray> entry = vault.load(key);
        if (entry && !entries::decode(key, *entry))
            vault.keepAside(key, *entry);
    }

    void remember(KeyVault &vault, const QString &key)
    {
        const std::optional<QByteArray> fingerprint = vault.fingerprint(key);
        const std::lock_guard<std::mutex> knowing(m_knownMutex);
        if (fingerprint)
            m_known.insert(key, *fingerprint);
        else
            m_known.remove(key);
    }

    void forget(const QString &key)
    {
        const std::lock_guard<std::mutex> knowing(m_knownMutex);
        m_known.remove(key);
    }

    // ---- crossing to the workers

    bool busy()
    {
        const std::lock_guard<std::mutex> lanes(m_lanesMutex);
        for (const Lane &lane : std::as_const(m_lanes))
            if (lane.running)
                return true;
        return false;
    }

    // Runs the job after the key's earlier ones, on a worker.
    void submit(const QString &key, std::function<void()> job)
    {
        const std::lock_guard<std::mutex> lanes(m_lanesMutex);
        Lane &lane = m_lanes[key];
        lane.waiting.push_back(std::move(job));
        if (lane.running)
            return;
        lane.running = true;
        m_pool.start([this, key] { drain(key); });
    }

    void drain(const QString &key)
    {
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> lanes(m_lanesMutex);
                Lane &lane = m_lanes[key];
                if (lane.waiting.empty()) {
                    lane.running = false;
                    return;
                }
                job = std::move(lane.waiting.front());
                lane.waiting.pop_front();
            }
            job();
        }
    }

    // std::function, not a lambda type: GCC 12 mishandles lambda-typed coroutine parameters.
    QCoro::Task<std::optional<QString>> run(QString key, Op fn)
    {
        auto work = [fn]() -> Outcome {
            try {
                return {fn(), std::nullopt};
            } catch (const UnreadableValueError &e) {
                return {std::nullopt, e.message(), Kind::unreadable};
            } catch (const StoreUnavailableError &e) {
                return {std::nullopt, e.message(), Kind::unavailable};
            } catch (const RuvoError &e) {
                return {std::nullopt, e.message()};
            } catch (const std::exception &) {
                return {std::nullopt, QStringLiteral("The secure store failed.")};
            }
        };
        auto promise = std::make_shared<QPromise<Outcome>>();
        QFuture<Outcome> future = promise->future();
        promise->start();
        submit(key, [promise, work] {
            promise->addResult(work());
            promise->finish();
        });
        auto awaitFutureTask = awaitFuture(future);
        const Outcome out = co_await std::move(awaitFutureTask);
        if (out.error) {
            if (out.kind == Kind::unreadable)
                throw UnreadableValueError(*out.error);
            if (out.kind == Kind::unavailable)
                throw StoreUnavailableError(*out.error);
            throw StorageError(*out.error);
        }
        co_return out.value;
    }

    const QString m_dataFolder;
    const QString m_storeDir;
    const std::shared_ptr<Keyring> m_keyring;
    const bool m_adoptsLegacyKeyringBlock;
    // Workers' state.
    std::mutex m_readyMutex;
    std::unique_ptr<KeyVault> m_vault;
    std::mutex m_knownMutex;
    QHash<QString, QByteArray> m_known; // key → fingerprint of an entry known to be readable
    // Each key's operations waiting their turn, and whether one of them runs.
    struct Lane {
        std::deque<std::function<void()>> waiting;
        bool running = false;
    };
    std::mutex m_lanesMutex;
    QHash<QString, Lane> m_lanes;
    QThreadPool m_pool;
};

} // namespace

std::shared_ptr<SecureStorage> makeProfileStorage(const QString &dataFolder, std::shared_ptr<Keyring> keyring,
                                                  bool adoptsLegacyKeyringBlock)
{
    return std::shared_ptr<VaultStorage>(new VaultStorage(dataFolder, std::move(keyring), adoptsLegacyKeyringBlock),
                                         [](VaultStorage *store) {
                                             if (!store->waitsOnAPrompt()) {
                                                 delete store;
                                                 return;
                                             }
                                             // Kept to the end of the process, where its worker ends with it.
                                             static std::mutex keeping;
                                             static std::vector<VaultStorage *> *kept = new std::vector<VaultStorage *>;
                                             const std::lock_guard<std::mutex> one(keeping);
                                             kept->push_back(store);
                                         });
}

} // namespace ruvo::platform
