#include "base/errors.h"
#include "platform/memory_secure_storage.h"
#include "platform/secure_storage.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::platform;
using ruvo::test::runSync;

namespace {

// Child mode: write `count` keys with a prefix into the store at `path`, one operation each.
int childWriter(const QString &path, const QString &prefix, int count)
{
    auto store = makeVaultStorage(makeFileVault(path));
    for (int i = 0; i < count; ++i)
        runSync(store->write(prefix + QString::number(i), QStringLiteral("v")));
    return 0;
}

} // namespace

class TestSecureStorage : public QObject {
    Q_OBJECT
private slots:
    void roundTripAndDelete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.json"));
        auto store = makeVaultStorage(makeFileVault(path));
        QCOMPARE(runSync(store->read(QStringLiteral("a"))), std::nullopt);
        runSync(store->write(QStringLiteral("a"), QStringLiteral("1")));
        runSync(store->write(QStringLiteral("b"), QStringLiteral("é\"2")));
        QCOMPARE(runSync(store->read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("é\"2")));
        runSync(store->remove(QStringLiteral("a")));
        QCOMPARE(runSync(store->read(QStringLiteral("a"))), std::nullopt);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"b\":\"é\\\"2\"}"));
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                    | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    void operationsRunInCallOrder()
    {
        QTemporaryDir dir;
        auto store = makeVaultStorage(makeFileVault(dir.filePath(QStringLiteral("s.json"))));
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

    void undecodableBlockIsSetAsideAndThatOperationFails_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("\x01\x02garbage");
        QTest::newRow("json array") << QByteArray("[1,2]");
        QTest::newRow("truncated") << QByteArray("{\"ruvo.session.v1\":\"x");
    }
    void undecodableBlockIsSetAsideAndThatOperationFails()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto store = makeVaultStorage(makeFileVault(path));
        QVERIFY_THROWS_EXCEPTION(StorageError, runSync(store->read(QStringLiteral("k"))));
        // Kept aside, never silently deleted; the next operation starts empty.
        QFile aside(path + QStringLiteral(".corrupt"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);
        QCOMPARE(runSync(store->read(QStringLiteral("k"))), std::nullopt);
        runSync(store->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(runSync(store->read(QStringLiteral("k"))), std::optional<QString>("v"));
    }

    void nonTextMembersAreSkipped()
    {
        auto block = std::make_shared<std::optional<QByteArray>>(QByteArray(R"({"a":"x","b":3,"c":null})"));
        auto asideCount = std::make_shared<int>(0);
        auto store = makeVaultStorage(std::make_unique<MemoryVault>(block, asideCount));
        QCOMPARE(runSync(store->read("a")), std::optional<QString>("x"));
        QCOMPARE(runSync(store->read("b")), std::nullopt);
        runSync(store->write("d", "y"));
        QCOMPARE(**block, QByteArray(R"({"a":"x","d":"y"})"));
        QCOMPARE(*asideCount, 0);
    }

    void twoProcessesKeepEachOthersKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.json"));
        const int count = 25;
        QProcess a, b;
        for (auto [proc, prefix] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("RUVO_STORE_CHILD"), QStringLiteral("%1|%2|%3").arg(path, prefix).arg(count));
            proc->setProcessEnvironment(env);
            proc->start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_secure_storage")});
        }
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        auto store = makeVaultStorage(makeFileVault(path));
        for (int i = 0; i < count; ++i) {
            QCOMPARE(runSync(store->read(QStringLiteral("a%1").arg(i))), std::optional<QString>("v"));
            QCOMPARE(runSync(store->read(QStringLiteral("b%1").arg(i))), std::optional<QString>("v"));
        }
    }
};

int run(int argc, char **argv)
{
    const QByteArray child = qgetenv("RUVO_STORE_CHILD");
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        const QStringList parts = QString::fromUtf8(child).split(QLatin1Char('|'));
        return childWriter(parts[0], parts[1], parts[2].toInt());
    }
    QCoreApplication app(argc, argv);
    TestSecureStorage t;
    return QTest::qExec(&t, argc, argv);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_CUSTOM_MAIN(run)
#include "tst_secure_storage.moc"
