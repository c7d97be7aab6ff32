// The lease on an outbox or drafts value: one holder per lock file, across lease objects of one
// process and across processes, with the lock file named the same way in every window.
#include "compose/outbox_lease.h"

#include "base/errors.h"
#include "compose/other_process_lock.h"
#include "platform/file_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Fails every lock attempt with an error other than "held elsewhere".
class BrokenLocks final : public platform::FileLocks {
public:
    std::unique_ptr<platform::HeldFileLock> tryLockExclusive(const QString &) override
    {
        ++attempts;
        throw StorageError(QStringLiteral("The lock file could not be opened: Permission denied"));
    }
    int attempts = 0;
};

} // namespace

class TestOutboxLease : public QObject {
    Q_OBJECT
private slots:
    void lockFileNameIsTheKeysDigest_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << "abc"
                               << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.lock";
        QTest::newRow("utf-8 bytes") << QStringLiteral("drafts é")
                                     << "4ac04a54bd05e53502da60d3fac6643da5530b5376183bdaea984eaadccd201d.lock";
    }
    void lockFileNameIsTheKeysDigest()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(ExclusiveOutboxFileLease::lockFileName(key), name);
    }

    void oneLeaseOfThisProcessHoldsALock()
    {
        QTemporaryDir dir;
        const QString profile = dir.filePath(QStringLiteral("profile"));
        const auto folder = [&] { return profile; };
        ExclusiveOutboxFileLease first(folder), second(folder);
        const QString key = QStringLiteral("ruvo.outbox.v1.a.b");
        const QString locks = QDir(profile).filePath(QStringLiteral("outbox-locks"));
        const QString path = QDir(locks).filePath(ExclusiveOutboxFileLease::lockFileName(key));

        QVERIFY(first.acquire(key));
        // Made private to the user: the folders 0700, the lock file 0600.
        for (const auto &[made, mode] : {std::pair{profile, 0700}, std::pair{locks, 0700}, std::pair{path, 0600}}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), mode);
        }
        QVERIFY(first.acquire(key));
        QVERIFY(first.acquire(QStringLiteral("another key"))); // already holding: the key is not compared
        QCOMPARE(first.path(), std::optional<QString>(path));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFileInfo(path).size(), 0);

        QVERIFY(!second.acquire(key));
        QVERIFY(!second.isHeld());

        first.release();
        first.release();
        QVERIFY(!first.isHeld());
        QVERIFY(second.acquire(key));

        ExclusiveOutboxFileLease never(folder);
        never.release();
        QVERIFY(!never.isHeld());
    }

    void anotherProcessHoldsTheLockUntilItEnds()
    {
        QTemporaryDir dir;
        const QString key = QStringLiteral("ruvo.drafts.v1.a.b");
        const QString folder = dir.filePath(QStringLiteral("outbox-locks"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(ExclusiveOutboxFileLease::lockFileName(key));

        ExclusiveOutboxFileLease lease([&] { return dir.path(); });
        {
            test::OtherProcessLock other(path);
            QVERIFY(other.holds());
            QVERIFY(!lease.acquire(key));
            QVERIFY(!lease.acquire(key)); // a refused attempt leaves nothing claimed behind
            other.stop();                 // the system drops the lock of an ended process
            QVERIFY(lease.acquire(key));
        }
        test::OtherProcessLock late(path);
        QVERIFY(!late.holds());
        late.stop();
        lease.release();
        test::OtherProcessLock afterRelease(path);
        QVERIFY(afterRelease.holds());
    }

    void failuresAreRaisedAndLeaveTheLockFree()
    {
        QTemporaryDir dir;
        const QString key = QStringLiteral("k");

        // A file where the folder should be.
        QFile blocker(dir.filePath(QStringLiteral("outbox-locks")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ExclusiveOutboxFileLease noFolder([&] { return dir.path(); });
        QVERIFY_THROWS_EXCEPTION(StorageError, noFolder.acquire(key));
        QVERIFY(QFile::remove(blocker.fileName()));

        BrokenLocks broken;
        ExclusiveOutboxFileLease failing([&] { return dir.path(); }, broken);
        QVERIFY_THROWS_EXCEPTION(StorageError, failing.acquire(key));
        QVERIFY_THROWS_EXCEPTION(StorageError, failing.acquire(key)); // tried again, not refused as owned
        QCOMPARE(broken.attempts, 2);
        QVERIFY(!failing.isHeld());

        ExclusiveOutboxFileLease working([&] { return dir.path(); });
        QVERIFY(working.acquire(key));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestOutboxLease)
#include "tst_outbox_lease.moc"
