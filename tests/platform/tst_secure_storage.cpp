// The secure store: one entry per key, nothing lost to a damaged or unexpected value, the back-end
// recorded per profile and moved once, a lock that follows its holder's life, a full disk said as
// such.
#include "base/errors.h"
#include "base/json.h"
#include "compose/other_process_lock.h"
#include "keyring/secret_service.h"
#include "platform/secure_storage.h"
#include "platform/stored_entries.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::platform;
using ruvo::test::runSync;

namespace {

const QString kOutboxKey = QStringLiteral("ruvo.outbox.v1.https%3A%2F%2Fruvo.example.u1");
const QString kDraftsKey = QStringLiteral("ruvo.drafts.v1.https%3A%2F%2Fruvo.example.u1");

// A keyring of our own behind the interface: entries per profile, set-aside copies, the old block.
struct FakeKeyring final : Keyring {
    struct Items {
        QMap<QString, QMap<QString, QByteArray>> values; // profile → key → entry
        QList<std::pair<QString, QByteArray>> aside;     // key, entry
    };
    bool answering = true;
    std::shared_ptr<Items> items = std::make_shared<Items>();
    std::optional<QByteArray> legacy;

    struct Vault final : KeyVault {
        std::shared_ptr<Items> items;
        QString profile;
        std::optional<QByteArray> load(const QString &key) override
        {
            const auto &mine = items->values[profile];
            return mine.contains(key) ? std::optional<QByteArray>(mine.value(key)) : std::nullopt;
        }
        void save(const QString &key, const QByteArray &entry) override { items->values[profile].insert(key, entry); }
        void erase(const QString &key) override { items->values[profile].remove(key); }
        void keepAside(const QString &key, const QByteArray &entry) override { items->aside.append({key, entry}); }
    };

    bool answers() override { return answering; }
    std::unique_ptr<KeyVault> vault(const QString &profile) override
    {
        auto v = std::make_unique<Vault>();
        v->items = items;
        v->profile = profile;
        return v;
    }
    std::optional<QByteArray> legacyBlock() override { return legacy; }
    void removeLegacyBlock() override { legacy.reset(); }

    // Every entry of every profile, as "key=entry".
    QStringList all() const
    {
        QStringList out;
        for (const auto &profile : items->values)
            for (auto it = profile.cbegin(); it != profile.cend(); ++it)
                out.append(it.key() + QLatin1Char('=') + QString::fromUtf8(it.value()));
        return out;
    }
};

// How a read ends: its value, "none" or the kind of failure.
QString outcomeOf(QCoro::Task<std::optional<QString>> reading)
{
    try {
        const std::optional<QString> value = runSync(std::move(reading));
        return value ? *value : QStringLiteral("none");
    } catch (const UnreadableValueError &) {
        return QStringLiteral("unreadable");
    } catch (const StoreUnavailableError &e) {
        return QStringLiteral("unavailable: ") + e.message();
    } catch (const StorageError &e) {
        return QStringLiteral("failed: ") + e.message();
    }
}

QString readOutcome(SecureStorage &store, const QString &key) { return outcomeOf(store.read(key)); }

// Reads the keys at once, as start-up does, and tells how each ended.
QStringList readTogether(SecureStorage &store, const QStringList &keys)
{
    std::vector<QCoro::Task<std::optional<QString>>> readings;
    for (const QString &key : keys)
        readings.push_back(store.read(key));
    QStringList outcomes;
    for (auto &reading : readings)
        outcomes.append(outcomeOf(std::move(reading)));
    return outcomes;
}

// How the operation ends, once it does, added to the list.
QCoro::Task<> recordOutcome(QCoro::Task<> task, std::shared_ptr<QStringList> outcomes)
{
    try {
        co_await std::move(task);
        outcomes->append(QStringLiteral("ok"));
    } catch (const RuvoError &e) {
        outcomes->append(e.message());
    }
}

QString failure(QCoro::Task<> task)
{
    try {
        runSync(std::move(task));
        return QStringLiteral("ok");
    } catch (const RuvoError &e) {
        return e.message();
    }
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct StatMark {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const StatMark &o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};
StatMark markOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, st.st_mtim};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Child modes, run as separate processes.
int childWriter(const QString &folder, const QString &prefix, int count)
{
    auto store = makeProfileStorage(folder, nullptr);
    for (int i = 0; i < count; ++i)
        runSync(store->write(prefix + QString::number(i), QStringLiteral("v")));
    return 0;
}

// In a mount namespace of its own: a tiny disk, filled up. Exit 77 when no disk can be made here.
int childFullDisk(const QString &mountPoint)
{
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=256k,nr_inodes=64") != 0)
        return 77;
    QStringList said;
    auto before = makeProfileStorage(mountPoint + QStringLiteral("/used"), nullptr);
    runSync(before->write(QStringLiteral("k"), QStringLiteral("stored before")));
    // Fill every block, then every inode.
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray chunk(4096, 'x');
            while (filler.write(chunk) == chunk.size() && filler.flush()) {
            }
        }
    }
    for (int i = 0; QDir().mkdir(mountPoint + QStringLiteral("/d%1").arg(i)); ++i) {
    }
    said << failure(before->write(QStringLiteral("k"), QString(8000, QLatin1Char('n'))));
    said << readOutcome(*before, QStringLiteral("k"));
    auto fresh = makeProfileStorage(mountPoint + QStringLiteral("/d0/fresh"), nullptr);
    said << failure(fresh->write(QStringLiteral("k"), QStringLiteral("v")));
    std::printf("%s\n", qPrintable(said.join(QLatin1Char('|'))));
    return 0;
}

// As start-up does: the keyring connected before there is an application object, then the store's
// first use. Prints what it read back.
int childWarmedKeyring(int argc, char **argv, const QString &folder)
{
    warmSystemKeyring();
    QCoreApplication app(argc, argv);
    auto store = makeProfileStorage(folder, systemKeyring());
    runSync(store->write(QStringLiteral("ruvo.layout.v1"), QStringLiteral("classic")));
    std::printf("%s\n", qPrintable(readOutcome(*store, QStringLiteral("ruvo.layout.v1"))));
    return 0;
}

} // namespace

class TestSecureStorage : public QObject {
    Q_OBJECT

    // The desktop's keyring, made at its first use.
    std::unique_ptr<testing::DesktopKeyring> m_desktop;
    testing::FakeSecretService &desktopKeyring() { return testing::desktopKeyringIn(m_desktop); }

private slots:
    void eachKeyIsItsOwnPrivateFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("profile"));
        auto store = makeProfileStorage(folder, nullptr);
        QCOMPARE(readOutcome(*store, QStringLiteral("a")), QStringLiteral("none"));
        runSync(store->write(QStringLiteral("a"), QStringLiteral("1")));
        runSync(store->write(QStringLiteral("b"), QStringLiteral("é\"2")));
        QCOMPARE(readOutcome(*store, QStringLiteral("b")), QStringLiteral("é\"2"));
        runSync(store->remove(QStringLiteral("a")));
        QCOMPARE(readOutcome(*store, QStringLiteral("a")), QStringLiteral("none"));

        const QString values = folder + QStringLiteral("/secure-store/values");
        QCOMPARE(filesIn(values), QStringList{"b"});
        QCOMPARE(readFile(values + QStringLiteral("/b")), QByteArray("{\"key\":\"b\",\"value\":\"é\\\"2\"}"));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(folder + QStringLiteral("/secure-store")), 0700);
        QCOMPARE(modeOf(values), 0700);
        QCOMPARE(modeOf(values + QStringLiteral("/b")), 0600);
        QCOMPARE(modeOf(folder + QStringLiteral("/secure-store/store.lock")), 0600);

        // Writing the queue never rewrites the drafts, and the other way round.
        runSync(store->write(kDraftsKey, QString(2'000'000, QLatin1Char('d'))));
        runSync(store->write(kOutboxKey, QStringLiteral("queue 0")));
        const QString draftsFile =
            values + QLatin1Char('/') + filesIn(values).filter(QStringLiteral("drafts")).value(0);
        const QString outboxFile =
            values + QLatin1Char('/') + filesIn(values).filter(QStringLiteral("outbox")).value(0);
        const StatMark drafts = markOf(draftsFile);
        const StatMark outbox = markOf(outboxFile);
        for (int i = 1; i <= 20; ++i)
            runSync(store->write(kOutboxKey, QStringLiteral("queue %1").arg(i)));
        runSync(store->remove(kOutboxKey));
        QVERIFY(markOf(draftsFile) == drafts);
        runSync(store->write(kDraftsKey, QStringLiteral("short")));
        QVERIFY(!(markOf(draftsFile) == drafts)); // replaced whole, by a new file
        QVERIFY(!QFile::exists(outboxFile));
        runSync(store->write(kOutboxKey, QStringLiteral("again")));
        QVERIFY(!(markOf(outboxFile) == outbox));
        QCOMPARE(filesIn(values).size(), 3); // no temporary file left behind

        // A value far too long for a file name still has its own file.
        const QString longKey = QStringLiteral("ruvo.outbox.v1.") + QString(300, QLatin1Char('%'));
        runSync(store->write(longKey, QStringLiteral("long")));
        auto again = makeProfileStorage(folder, nullptr);
        QCOMPARE(readOutcome(*again, longKey), QStringLiteral("long"));
        QCOMPARE(readOutcome(*again, kOutboxKey), QStringLiteral("again"));
    }

    void operationsRunInCallOrder()
    {
        QTemporaryDir dir;
        auto store = makeProfileStorage(dir.path(), nullptr);
        QStringList seen;
        auto op = [&](QString tag, QCoro::Task<> t) -> QCoro::Task<> {
            co_await std::move(t);
            seen << tag;
        };
        // Started without waiting; each must observe the one before it.
        op("w1", store->write("k", "1"));
        auto readAfterW1 = store->read("k");
        op("w2", store->write("k", "2"));
        op("del", store->remove("k"));
        auto readAfterDel = store->read("k");
        QCOMPARE(runSync(std::move(readAfterW1)), std::optional<QString>("1"));
        QCOMPARE(runSync(std::move(readAfterDel)), std::nullopt);
        QVERIFY(test::waitUntil([&] { return seen.size() == 3; }));
        QCOMPARE(seen, (QStringList{"w1", "w2", "del"}));
    }

    void aSlowKeyHoldsUpNoOther()
    {
        QTemporaryDir dir;
        auto store = makeProfileStorage(dir.path(), nullptr);
        runSync(store->write(QStringLiteral("small"), QStringLiteral("0")));
        // The queue's steps go on while a large draft is being written.
        bool draftDone = false;
        auto writeDraft = [&]() -> QCoro::Task<> {
            QCoro::Task<> writing = store->write(kDraftsKey, QString(30'000'000, QLatin1Char('d')));
            co_await std::move(writing);
            draftDone = true;
        };
        writeDraft();
        for (int i = 1; i <= 3; ++i)
            runSync(store->write(kOutboxKey, QString::number(i)));
        QVERIFY(!draftDone);
        QVERIFY(test::waitUntil([&] { return draftDone; }, 60000));
        QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("3"));
    }

    void anOlderSingleBlockIsSalvaged_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QStringList>("reads"); // session, drafts, outbox, "n"
        QTest::addColumn<bool>("whole");
        // Each value as the block holds it: JSON text inside a JSON string.
        auto member = [](const QString &key, const QString &value) {
            return json::toBytes(json::value(key)) + ':' + json::toBytes(json::value(value));
        };
        const QString sessionValue = R"({"server":"https://ruvo.example","token":"t"})";
        const QString draftsValue = R"({"drafts":{}})";
        const QString outboxValue = R"({"origin":"https://ruvo.example","messages":[]})";
        const QByteArray session = member(QStringLiteral("ruvo.session.v1"), sessionValue);
        const QByteArray drafts = member(kDraftsKey, draftsValue);
        const QByteArray outbox = member(kOutboxKey, outboxValue);
        QTest::newRow("whole") << "{" + session + "," + drafts + "," + outbox + "}"
                               << QStringList{sessionValue, draftsValue, outboxValue, "none"} << true;
        QTest::newRow("cut inside the outbox") << "{" + session + "," + drafts + "," + outbox.left(outbox.size() - 12)
                                               << QStringList{sessionValue, draftsValue, "unreadable", "none"} << false;
        QTest::newRow("cut after the outbox's key")
            << "{" + session + "," + drafts + ",\"" + kOutboxKey.toUtf8() + "\""
            << QStringList{sessionValue, draftsValue, "unreadable", "none"} << false;
        QTest::newRow("values of other types")
            << "{" + session + ",\"" + kOutboxKey.toUtf8() + "\":{\"origin\":\"x\"},\"n\":3}"
            << QStringList{sessionValue, "none", "unreadable", "unreadable"} << false;
        QTest::newRow("a broken member in the middle")
            << "{" + session + ",\"" + kOutboxKey.toUtf8() + "\":\"\\q\"," + drafts + "}"
            << QStringList{sessionValue, draftsValue, "unreadable", "none"} << false;
        QTest::newRow("not JSON") << QByteArray("\x01\x02garbage") << QStringList{"none", "none", "none", "none"}
                                  << false;
        // No key is empty: that member stays in the dated copy, and the rest is used.
        QTest::newRow("a member with an empty key")
            << "{\"\":\"x\"," + session + "}" << QStringList{sessionValue, "none", "none", "none"} << false;
    }
    void anOlderSingleBlockIsSalvaged()
    {
        QFETCH(QByteArray, block);
        QFETCH(QStringList, reads);
        QFETCH(bool, whole);
        QTemporaryDir dir;
        const QString legacy = dir.filePath(QStringLiteral("secure-store.json"));
        writeFile(legacy, block);
        const QStringList keys{QStringLiteral("ruvo.session.v1"), kDraftsKey, kOutboxKey, QStringLiteral("n")};
        // The same on the second start as on the first: nothing turns into an empty value.
        for (int start = 0; start < 2; ++start) {
            auto store = makeProfileStorage(dir.path(), nullptr);
            QStringList got;
            for (const QString &key : keys)
                got << readOutcome(*store, key);
            QCOMPARE(got, reads);
        }
        QVERIFY(!QFile::exists(legacy));
        const QString aside = dir.filePath(QStringLiteral("secure-store/aside"));
        const QStringList copies = filesIn(aside).filter(QStringLiteral("secure-store.json."));
        QCOMPARE(copies.size(), whole ? 0 : 1);
        if (!whole)
            QCOMPARE(readFile(aside + QLatin1Char('/') + copies[0]), block);
    }

    void whatCannotBeReadIsKeptUntilCleared()
    {
        QTemporaryDir dir;
        const QString aside = dir.filePath(QStringLiteral("secure-store/aside"));
        writeFile(dir.filePath(QStringLiteral("secure-store.json")),
                  "{\"a\":\"x\",\"" + kOutboxKey.toUtf8() + "\":{\"origin\":\"x\",\"messages\":[1]}}");
        {
            auto store = makeProfileStorage(dir.path(), nullptr);
            QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("unreadable"));
            // Writing other keys leaves it as it is.
            runSync(store->write(QStringLiteral("a"), QStringLiteral("y")));
            runSync(store->write(QStringLiteral("b"), QStringLiteral("z")));
            QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("unreadable"));
        }
        // A second damaged block from an older version: its copy joins the first, never replaces it.
        writeFile(dir.filePath(QStringLiteral("secure-store.json")), "{\"c\":\"1\",\"d\":");
        auto store = makeProfileStorage(dir.path(), nullptr);
        QCOMPARE(readOutcome(*store, QStringLiteral("c")), QStringLiteral("1"));
        QCOMPARE(readOutcome(*store, QStringLiteral("d")), QStringLiteral("unreadable"));
        QCOMPARE(readOutcome(*store, QStringLiteral("a")), QStringLiteral("y"));
        QCOMPARE(filesIn(aside).filter(QStringLiteral("secure-store.json.")).size(), 2);

        // A file damaged in place reads as unreadable; writing the key keeps the damaged bytes aside.
        const QString valueFile = dir.filePath(QStringLiteral("secure-store/values/b"));
        writeFile(valueFile, "{\"key\":\"b\",\"val");
        QCOMPARE(readOutcome(*store, QStringLiteral("b")), QStringLiteral("unreadable"));
        QCOMPARE(readFile(valueFile), QByteArray("{\"key\":\"b\",\"val"));
        runSync(store->write(QStringLiteral("b"), QStringLiteral("new")));
        QCOMPARE(readOutcome(*store, QStringLiteral("b")), QStringLiteral("new"));
        const QStringList bCopies = filesIn(aside).filter(QRegularExpression(QStringLiteral("^b\\.")));
        QCOMPARE(bCopies.size(), 1);
        QCOMPARE(readFile(aside + QLatin1Char('/') + bCopies[0]), QByteArray("{\"key\":\"b\",\"val"));

        // Clearing: the unreadable outbox is removed from use and kept as a dated copy.
        const int before = filesIn(aside).size();
        runSync(store->setAside(kOutboxKey));
        QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("none"));
        QCOMPARE(filesIn(aside).size(), before + 1);
        runSync(store->remove(QStringLiteral("d")));
        QCOMPARE(readOutcome(*store, QStringLiteral("d")), QStringLiteral("none"));
        QCOMPARE(filesIn(aside).size(), before + 2);
    }

    void theBackEndIsRecordedAndMovedOnce()
    {
        QTemporaryDir dir;
        auto keyring = std::make_shared<FakeKeyring>();

        // The first start finds no keyring: files, recorded.
        keyring->answering = false;
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            runSync(store->write(QStringLiteral("ruvo.session.v1"), QStringLiteral("s")));
            runSync(store->write(kDraftsKey, QStringLiteral("d")));
        }
        const QString values = dir.filePath(QStringLiteral("secure-store/values"));
        QCOMPARE(filesIn(values).size(), 2);
        // The drafts' file got damaged meanwhile.
        const QByteArray damaged("\x00\xff{\"key\":", 10);
        writeFile(values + QLatin1Char('/') + filesIn(values).filter(QStringLiteral("drafts")).value(0), damaged);

        // A later start finds one: everything moves in once, and leaves the files.
        keyring->answering = true;
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.session.v1")), QStringLiteral("s"));
            QCOMPARE(readOutcome(*store, kDraftsKey), QStringLiteral("unreadable"));
            runSync(store->write(kOutboxKey, QStringLiteral("q")));
        }
        QCOMPARE(filesIn(values), QStringList());
        QCOMPARE(keyring->all().size(), 3);
        // The damaged bytes stay with the files as they were.
        const QString aside = dir.filePath(QStringLiteral("secure-store/aside"));
        QCOMPARE(filesIn(aside).size(), 1);
        QCOMPARE(readFile(aside + QLatin1Char('/') + filesIn(aside).value(0)), damaged);

        // Then the keyring does not answer: said so, and nothing goes to the files instead.
        keyring->answering = false;
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            const QString silent = QStringLiteral("unavailable: ") + StorageTexts::keyringSilent;
            QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.session.v1")), silent);
            QCOMPARE(failure(store->write(QStringLiteral("ruvo.session.v1"), QStringLiteral("other"))),
                     StorageTexts::keyringSilent);
            // It answers again later in the same run.
            keyring->answering = true;
            QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("q"));
        }
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("secure-store/values"))), QStringList());

        // Another profile keeps its own values in the same keyring.
        QTemporaryDir other;
        auto otherStore = makeProfileStorage(other.path(), keyring);
        QCOMPARE(readOutcome(*otherStore, kOutboxKey), QStringLiteral("none"));
    }

    void olderBlocksOfBothPlacesMoveIn()
    {
        QTemporaryDir dir;
        auto keyring = std::make_shared<FakeKeyring>();
        keyring->legacy = QByteArray(R"({"ruvo.session.v1":"from the keyring","ruvo.installation.v1":"i"})");
        // A run without the keyring wrote the newer session to the file.
        writeFile(dir.filePath(QStringLiteral("secure-store.json")),
                  R"({"ruvo.session.v1":"from the file","ruvo.workspace.v1":"w"})");
        auto store = makeProfileStorage(dir.path(), keyring, true);
        QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.session.v1")), QStringLiteral("from the file"));
        QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.installation.v1")), QStringLiteral("i"));
        QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.workspace.v1")), QStringLiteral("w"));
        QVERIFY(!keyring->legacy);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("secure-store.json"))));
        // The value that lost is kept aside, not dropped.
        QCOMPARE(keyring->items->aside.size(), 1);
        QVERIFY(keyring->items->aside[0].second.contains("from the keyring"));

        // A profile in another data folder leaves the keyring's old block alone.
        keyring->legacy = QByteArray(R"({"ruvo.session.v1":"old"})");
        QTemporaryDir other;
        auto otherStore = makeProfileStorage(other.path(), keyring, false);
        QCOMPARE(readOutcome(*otherStore, QStringLiteral("ruvo.session.v1")), QStringLiteral("none"));
        QVERIFY(keyring->legacy);
    }

    void theLockFollowsItsHoldersLifeNotItsAge()
    {
        QTemporaryDir dir;
        auto store = makeProfileStorage(dir.path(), nullptr);
        runSync(store->write(QStringLiteral("k"), QStringLiteral("1")));
        const QString lockPath = dir.filePath(QStringLiteral("secure-store/store.lock"));
        test::OtherProcessLock holder(lockPath);
        QVERIFY(holder.holds());
        // Held for an hour already, by a process that is still alive: still held.
        struct utimbuf old {};
        old.actime = old.modtime = ::time(nullptr) - 3600;
        QVERIFY(::utime(QFile::encodeName(lockPath).constData(), &old) == 0);
        bool done = false;
        auto write = [&]() -> QCoro::Task<> {
            QCoro::Task<> writing = store->write(QStringLiteral("k"), QStringLiteral("2"));
            co_await std::move(writing);
            done = true;
        };
        write();
        test::quietPeriod(); // a lock taken for stale would let the write through at its first try
        QVERIFY(!done);
        // The holder ends (however it ends): the lock is free at once.
        holder.stop();
        QVERIFY(test::waitUntil([&] { return done; }, 5000));
        QCOMPARE(readOutcome(*store, QStringLiteral("k")), QStringLiteral("2"));
    }

    void aFullDiskIsSaidAndLosesNothing()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("no unshare to make a small disk with");
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVO_STORE_FULL_DISK"), dir.path());
        child.setProcessEnvironment(env);
        child.start(unshare, {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(),
                              QStringLiteral("tst_secure_storage")});
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() == 77 || child.exitCode() == 1)
            QSKIP("no mount namespace for a small disk here");
        QCOMPARE(child.exitCode(), 0);
        const QString full = StorageTexts::deviceFull;
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringList({full, QStringLiteral("stored before"), full}).join(QLatin1Char('|')));
    }

    // One pass over the block, however many members: a repeated key keeps its last value at its
    // last place.
    void aLargeOlderBlockIsSalvagedWhole()
    {
        const int count = 16'000;
        QByteArray block = "{";
        for (int i = 0; i < count; ++i)
            block += "\"k" + QByteArray::number(i % (count - 1)) + "\":\"v" + QByteArray::number(i) + "\",";
        block += "\"ruvo.session.v1\":\"s\"}";
        const entries::Salvaged salvaged = entries::salvageBlock(block);
        QVERIFY(salvaged.whole);
        QCOMPARE(salvaged.entries.size(), count);
        QCOMPARE(salvaged.entries.first().first, QStringLiteral("k1"));
        QCOMPARE(salvaged.entries[count - 2].first, QStringLiteral("k0"));
        QCOMPARE(entries::decode(QStringLiteral("k0"), salvaged.entries[count - 2].second),
                 std::optional<QString>(QStringLiteral("v%1").arg(count - 1)));
        QCOMPARE(salvaged.entries.last().first, QStringLiteral("ruvo.session.v1"));

        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("secure-store.json")), block);
        auto store = makeProfileStorage(dir.path(), nullptr);
        // The first use moves the block in; a generous ceiling on a loaded machine.
        QCOMPARE(runSync(store->read(QStringLiteral("ruvo.session.v1")), 120'000), std::optional<QString>("s"));
        QCOMPARE(readOutcome(*store, QStringLiteral("k7")), QStringLiteral("v7"));
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("secure-store/values"))).size(), count);
    }

    // A move into the keyring ended between recording it and removing the files: the next start
    // removes each file the keyring is seen to hold, and keeps one it does not.
    void filesLeftByAnEndedMoveGoOnceTheKeyringHoldsThem()
    {
        QTemporaryDir dir;
        auto keyring = std::make_shared<FakeKeyring>();
        keyring->answering = false;
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            runSync(store->write(QStringLiteral("ruvo.session.v1"), QStringLiteral("s")));
            runSync(store->write(kOutboxKey, QStringLiteral("q")));
            runSync(store->write(kDraftsKey, QStringLiteral("d")));
        }
        const QString values = dir.filePath(QStringLiteral("secure-store/values"));
        const QStringList files = filesIn(values);
        QCOMPARE(files.size(), 3);
        QMap<QString, QByteArray> leftovers;
        for (const QString &name : files)
            leftovers.insert(name, readFile(values + QLatin1Char('/') + name));
        keyring->answering = true;
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            QCOMPARE(readOutcome(*store, QStringLiteral("ruvo.session.v1")), QStringLiteral("s"));
        }
        QCOMPARE(filesIn(values), QStringList());
        // As the end came: the record says keyring, the files are back. One of them differs
        // from what the keyring holds.
        for (auto it = leftovers.cbegin(); it != leftovers.cend(); ++it)
            writeFile(values + QLatin1Char('/') + it.key(), it.value());
        const QString draftsFile = filesIn(values).filter(QStringLiteral("drafts")).value(0);
        writeFile(values + QLatin1Char('/') + draftsFile, entries::encode(kDraftsKey, QStringLiteral("other")));
        auto store = makeProfileStorage(dir.path(), keyring);
        QCOMPARE(readOutcome(*store, kOutboxKey), QStringLiteral("q"));
        QCOMPARE(filesIn(values), QStringList{draftsFile});
        QCOMPARE(readOutcome(*store, kDraftsKey), QStringLiteral("d"));
    }

    // The desktop's keyring locked, its unlock prompt dismissed: what it holds is there but cannot
    // be read. Never "nothing stored", and never written over until it has been read; also where
    // the keyring's search shows nothing of a locked collection.
    void aLockedKeyringIsUnavailableNeverEmpty_data()
    {
        QTest::addColumn<bool>("hides");
        QTest::newRow("locked items found") << false;
        QTest::newRow("locked items hidden") << true;
    }
    void aLockedKeyringIsUnavailableNeverEmpty()
    {
        QFETCH(bool, hides);
        testing::FakeSecretService &service = desktopKeyring();
        service.hidesLockedItems = hides;
        service.items.clear(); // each row's profile alone
        const int promptsBefore = service.prompts;
        QTemporaryDir dir;
        const std::shared_ptr<Keyring> keyring = systemKeyring();
        QVERIFY(keyring);
        const QMap<QString, QString> outboxItem{{QStringLiteral("key"), kOutboxKey},
                                                {QStringLiteral("kind"), QStringLiteral("value")}};
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            runSync(store->write(kOutboxKey, QStringLiteral("three queued")));
        }
        const QList<QByteArray> stored = service.secretsWhere(outboxItem);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].contains("three queued"));

        service.locked = true;
        service.unlockAccepted = false;
        auto store = makeProfileStorage(dir.path(), keyring);
        store->askToUnlockAgain(); // each row starts as a new start would
        const QString locked = StorageTexts::keyringLocked;
        const QString unavailable = QStringLiteral("unavailable: ") + locked;
        const QString landingKey = QStringLiteral("ruvo.landing.v1");
        // The reads at start meet the lock together: the person is asked once, and the dismissal
        // answers every one of them. Nor can a key with nothing stored be told apart meanwhile.
        QCOMPARE(readTogether(*store, {kOutboxKey, kDraftsKey, landingKey}),
                 (QStringList{unavailable, unavailable, unavailable}));
        QCOMPARE(service.prompts - promptsBefore, 1);
        // The dismissal stands: nothing asks again, nothing is written over.
        QCOMPARE(failure(store->write(kOutboxKey, QStringLiteral("one"))), locked);
        QCOMPARE(failure(store->remove(kOutboxKey)), locked);
        QCOMPARE(failure(store->write(kDraftsKey, QStringLiteral("new"))), locked);
        QCOMPARE(readOutcome(*store, kOutboxKey), unavailable);
        QCOMPARE(service.prompts - promptsBefore, 1);
        QCOMPARE(service.secretsWhere(outboxItem), stored);

        // The person tries again and unlocks it: one prompt serves every read.
        service.unlockAccepted = true;
        QCOMPARE(readOutcome(*store, kOutboxKey), unavailable); // not asked until they try again
        store->askToUnlockAgain();
        QCOMPARE(readTogether(*store, {kOutboxKey, kDraftsKey, landingKey}),
                 (QStringList{QStringLiteral("three queued"), QStringLiteral("none"), QStringLiteral("none")}));
        QCOMPARE(service.prompts - promptsBefore, 2);
        runSync(store->write(kDraftsKey, QStringLiteral("new")));
        QCOMPARE(readOutcome(*store, kDraftsKey), QStringLiteral("new"));
        // Signed out while locked: the session is cleared once the keyring opens, never said cleared
        // while it stays. A write asks through the same one prompt.
        service.locked = true;
        service.unlockAccepted = false;
        QCOMPARE(failure(store->remove(kDraftsKey)), locked);
        QCOMPARE(failure(store->write(landingKey, QStringLiteral("x"))), locked);
        QCOMPARE(service.prompts - promptsBefore, 3);
        service.unlockAccepted = true;
        store->askToUnlockAgain();
        runSync(store->remove(kDraftsKey));
        QCOMPARE(readOutcome(*store, kDraftsKey), QStringLiteral("none"));
        QCOMPARE(service.prompts - promptsBefore, 4);
        service.locked = false;
        service.hidesLockedItems = false;
    }

    // The window ends while the keyring's unlock prompt is still up: the store's end does not wait
    // for someone to answer it (nor dismisses it from here: that takes some keyring daemons down),
    // and nothing asks again afterwards. A later start in the process asks again, also over a
    // keyring of its own (as the engine makes one per start) that has not been used yet.
    void anUnlockPromptLeftUpDoesNotHoldTheEnd_data()
    {
        QTest::addColumn<bool>("nextHasItsOwnKeyring");
        QTest::newRow("same keyring") << false;
        QTest::newRow("keyring of its own") << true;
    }
    void anUnlockPromptLeftUpDoesNotHoldTheEnd()
    {
        QFETCH(bool, nextHasItsOwnKeyring);
        testing::FakeSecretService &service = desktopKeyring();
        service.items.clear();
        QTemporaryDir dir;
        const std::shared_ptr<Keyring> keyring = systemKeyring();
        {
            auto store = makeProfileStorage(dir.path(), keyring);
            runSync(store->write(kOutboxKey, QStringLiteral("queued")));
        }
        service.locked = true;
        service.unlockAccepted = false;
        service.promptsWait = true;
        const int promptsBefore = service.prompts;
        const int withdrawalsBefore = service.withdrawals;
        auto store = makeProfileStorage(dir.path(), keyring);
        store->askToUnlockAgain();
        const auto outcomes = std::make_shared<QStringList>();
        recordOutcome(store->write(kDraftsKey, QStringLiteral("typed")), outcomes);
        QTRY_COMPARE(service.prompts - promptsBefore, 1);
        recordOutcome(store->write(kOutboxKey, QStringLiteral("one more")), outcomes);

        std::atomic<bool> ended{false};
        std::thread ending([&] {
            store.reset();
            ended = true;
        });
        const bool endedAlone = QTest::qWaitFor([&] { return ended.load(); }, 10'000);
        // The process would end here. In this one the person answers at last.
        service.dismissWaitingPrompts();
        QTest::qWaitFor([&] { return ended.load(); }, 10'000);
        ending.join();
        QTRY_COMPARE(*outcomes, (QStringList{StorageTexts::keyringLocked, StorageTexts::keyringLocked}));
        service.promptsWait = false;
        service.locked = false;
        QVERIFY(endedAlone);
        QCOMPARE(service.prompts - promptsBefore, 1);
        QCOMPARE(service.withdrawals - withdrawalsBefore, 0);
        const QList<QByteArray> kept = service.secretsWhere({{QStringLiteral("key"), kOutboxKey}});
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0].contains("queued") && !kept[0].contains("one more"));

        // A store made after that end (a new start in this process) has someone to answer: it
        // asks once, as any start does.
        service.locked = true;
        service.unlockAccepted = true;
        auto next = makeProfileStorage(dir.path(), nextHasItsOwnKeyring ? systemKeyring() : keyring);
        QCOMPARE(readOutcome(*next, kOutboxKey), QStringLiteral("queued"));
        QCOMPARE(service.prompts - promptsBefore, 2);
        QVERIFY(!service.locked);
    }

    // The keyring connected at start-up, before the application object, serves the store: every
    // call over one session (each session costs the real service a key exchange).
    void theKeyringConnectedAtStartUpServesTheStoreOverOneSession()
    {
        testing::FakeSecretService &service = desktopKeyring();
        const int sessionsBefore = service.sessions;
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVO_STORE_WARM_CHILD"), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_secure_storage")});
        // The service answers on this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("classic"));
        QCOMPARE(service.sessions - sessionsBefore, 1);
    }

    void twoProcessesKeepEachOthersKeys()
    {
        QTemporaryDir dir;
        const int count = 25;
        QProcess a, b;
        for (auto [proc, prefix] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("RUVO_STORE_CHILD"),
                       QStringLiteral("%1|%2|%3").arg(dir.path(), prefix).arg(count));
            proc->setProcessEnvironment(env);
            proc->start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_secure_storage")});
        }
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        auto store = makeProfileStorage(dir.path(), nullptr);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(runSync(store->read(QStringLiteral("a%1").arg(i))), std::optional<QString>("v"));
            QCOMPARE(runSync(store->read(QStringLiteral("b%1").arg(i))), std::optional<QString>("v"));
        }
    }
};

int run(int argc, char **argv)
{
    const QByteArray warmed = qgetenv("RUVO_STORE_WARM_CHILD");
    if (!warmed.isEmpty())
        return childWarmedKeyring(argc, argv, QString::fromUtf8(warmed));
    QCoreApplication app(argc, argv);
    const QByteArray child = qgetenv("RUVO_STORE_CHILD");
    if (!child.isEmpty()) {
        const QStringList parts = QString::fromUtf8(child).split(QLatin1Char('|'));
        return childWriter(parts[0], parts[1], parts[2].toInt());
    }
    const QByteArray fullDisk = qgetenv("RUVO_STORE_FULL_DISK");
    if (!fullDisk.isEmpty())
        return childFullDisk(QString::fromUtf8(fullDisk));
    TestSecureStorage t;
    return QTest::qExec(&t, argc, argv);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_CUSTOM_MAIN(run)
#include "tst_secure_storage.moc"
