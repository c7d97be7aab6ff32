#include "session/appearance.h"
#include "base/errors.h"
#include "session/device_store.h"
#include "platform/memory_secure_storage.h"
#include "session/session_store.h"
#include "support/run_sync.h"

#include "support/changes.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;
using ruvo::test::runSync;

class TestAppearanceSession : public QObject {
    Q_OBJECT
    std::shared_ptr<platform::MemorySecureStorage> store;

    SessionStore sessions() const { return SessionStore(*store); }
    AppearanceController::Reader reader() const
    {
        const DeviceStore device(*store);
        return [device](QString key) { return device.readDeviceValue(std::move(key)); };
    }
    AppearanceController::Writer writer() const
    {
        const DeviceStore device(*store);
        return [device](QString key, std::optional<QString> value) {
            return device.writeDeviceValue(std::move(key), std::move(value));
        };
    }

    std::unique_ptr<AppearanceController> loadWith(FakeTime &time)
    {
        AppearanceController *c = nullptr;
        auto run = [&]() -> QCoro::Task<> {
            auto loadTask2 = AppearanceController::load(time, reader(), writer(), Brightness::light);
            c = co_await std::move(loadTask2);
        };
        run();
        time.advance(400ms);
        return std::unique_ptr<AppearanceController>(c);
    }

private slots:
    void init() { store = std::make_shared<platform::MemorySecureStorage>(); }

    void loadsStoredValues_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("expectAppearance");
        QTest::addColumn<int>("expectLayout");
        QTest::newRow("nothing stored") << QString() << QString() << int(RuvoAppearance::system)
                                        << int(RuvoLayout::clearDesk);
        QTest::newRow("dark classic") << "dark"
                                      << "classic" << int(RuvoAppearance::dark) << int(RuvoLayout::classic);
        QTest::newRow("unknown names") << "sepia"
                                       << "compact" << int(RuvoAppearance::system) << int(RuvoLayout::clearDesk);
        QTest::newRow("system is never stored")
            << "system"
            << "clearDesk" << int(RuvoAppearance::system) << int(RuvoLayout::clearDesk);
    }
    void loadsStoredValues()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, layout);
        QFETCH(int, expectAppearance);
        QFETCH(int, expectLayout);
        if (!appearance.isNull())
            store->values.insert(AppearanceController::appearanceKey, appearance);
        if (!layout.isNull())
            store->values.insert(AppearanceController::layoutKey, layout);
        FakeTime time;
        auto c = loadWith(time);
        QVERIFY(c);
        QCOMPARE(int(c->appearance()), expectAppearance);
        QCOMPARE(int(c->layout()), expectLayout);
    }

    void hangingStoreCostsAtMost400ms()
    {
        store->values.insert(AppearanceController::appearanceKey, "dark");
        store->hold();
        FakeTime time;
        AppearanceController *c = nullptr;
        auto run = [&]() -> QCoro::Task<> {
            auto loadTask = AppearanceController::load(time, reader(), writer(), Brightness::dark);
            c = co_await std::move(loadTask);
        };
        run();
        time.advance(399ms);
        QVERIFY(!c);
        time.advance(1ms);
        QVERIFY(c);
        QCOMPARE(c->appearance(), RuvoAppearance::system);
        QCOMPARE(c->layout(), RuvoLayout::clearDesk);
        store->release(); // the late answers change nothing
        QCOMPARE(c->appearance(), RuvoAppearance::system);
        delete c;
    }

    void failingReadsGiveDefaults()
    {
        store->failReads = true;
        FakeTime time;
        auto c = loadWith(time);
        QCOMPARE(c->appearance(), RuvoAppearance::system);
    }

    // A keyring unlocked only after the start: what it keeps applies once the store answers, apart
    // from a choice the person made meanwhile; what the start did read is not read again.
    void unreadAtStartIsReadAgainOnceTheStoreAnswers()
    {
        store->values.insert(AppearanceController::appearanceKey, "dark");
        store->values.insert(AppearanceController::layoutKey, "classic");
        store->failReads = true;
        FakeTime time;
        auto c = loadWith(time);
        QCOMPARE(c->layout(), RuvoLayout::clearDesk);
        runSync(c->chooseAppearance(RuvoAppearance::light));
        runSync(c->readAgainIfUnread()); // still out of reach
        QCOMPARE(c->layout(), RuvoLayout::clearDesk);
        store->failReads = false;
        store->values.insert(AppearanceController::appearanceKey, "dark");
        QSignalSpy spy(c.get(), &ChangeNotifier::changed);
        runSync(c->readAgainIfUnread());
        QCOMPARE(c->layout(), RuvoLayout::classic);
        QCOMPARE(c->appearance(), RuvoAppearance::light);
        QTRY_COMPARE(spy.size(), 1);
        store->values.insert(AppearanceController::layoutKey, "clearDesk");
        runSync(c->readAgainIfUnread());
        QCOMPARE(c->layout(), RuvoLayout::classic);
    }

    void choosingWritesAndNotifies()
    {
        FakeTime time;
        auto c = loadWith(time);
        QSignalSpy spy(c.get(), &ChangeNotifier::changed);
        runSync(c->chooseAppearance(RuvoAppearance::dark));
        QCOMPARE(store->values.value(AppearanceController::appearanceKey), QStringLiteral("dark"));
        QCOMPARE(c->themeMode(), ThemeMode::dark);
        test::deliverChanges();
        runSync(c->chooseAppearance(RuvoAppearance::system));
        QVERIFY(!store->values.contains(AppearanceController::appearanceKey));
        test::deliverChanges();
        QCOMPARE(spy.count(), 2);
        // Same layout: nothing written, no one told.
        const int ops = store->operationCount();
        runSync(c->chooseLayout(RuvoLayout::clearDesk));
        QCOMPARE(store->operationCount(), ops);
        test::deliverChanges();
        QCOMPARE(spy.count(), 2);
        runSync(c->chooseLayout(RuvoLayout::classic));
        QCOMPARE(store->values.value(AppearanceController::layoutKey), QStringLiteral("classic"));
        runSync(c->chooseLayout(RuvoLayout::clearDesk));
        QCOMPARE(store->values.value(AppearanceController::layoutKey), QStringLiteral("clearDesk"));
    }

    void classicIsAlwaysLight()
    {
        FakeTime time;
        auto c = loadWith(time);
        runSync(c->chooseAppearance(RuvoAppearance::dark));
        runSync(c->chooseLayout(RuvoLayout::classic));
        QCOMPARE(c->themeMode(), ThemeMode::light);
        QCOMPARE(c->appearance(), RuvoAppearance::dark);
        runSync(c->chooseLayout(RuvoLayout::clearDesk));
        QCOMPARE(c->themeMode(), ThemeMode::dark);
    }

    void refusedWriteKeepsChoiceAndSetsNotSaved()
    {
        FakeTime time;
        auto c = loadWith(time);
        store->failWrites = true;
        QSignalSpy spy(c.get(), &ChangeNotifier::changed);
        runSync(c->chooseAppearance(RuvoAppearance::light));
        QCOMPARE(c->appearance(), RuvoAppearance::light);
        QVERIFY(c->notSaved());
        test::deliverChanges();
        QCOMPARE(spy.count(), 1); // the choice and "not saved" in one turn: heard once
        store->failWrites = false;
        runSync(c->chooseAppearance(RuvoAppearance::dark));
        QVERIFY(!c->notSaved());
        test::deliverChanges();
        QCOMPARE(spy.count(), 2);
    }

    void brightnessReports()
    {
        FakeTime time;
        auto c = loadWith(time);
        QSignalSpy spy(c.get(), &ChangeNotifier::changed);
        c->updateSystemBrightness(Brightness::light);
        test::deliverChanges();
        QCOMPARE(spy.count(), 0);
        c->updateSystemBrightness(Brightness::dark);
        test::deliverChanges();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(c->effectiveBrightness(), Brightness::dark);
        c->dispose();
        c->updateSystemBrightness(Brightness::light);
        test::deliverChanges();
        QCOMPARE(spy.count(), 1);
    }

    void sessionRules()
    {
        // Malformed values are set aside (a dated copy the store keeps) and read as none.
        int setAside = 0;
        for (const QString &bad : {QStringLiteral("not json"), QStringLiteral("{\"server\":\"x\"}"),
                                   QStringLiteral(R"({"server":1,"token":"t"})"), QStringLiteral("[]")}) {
            store->values.insert(SessionStore::sessionKey, bad);
            QCOMPARE(runSync(sessions().read()).has_value(), false);
            QVERIFY(!store->values.contains(SessionStore::sessionKey));
            QCOMPARE(store->asideKeys.size(), ++setAside);
        }
        runSync(sessions().save("https://w.example", "tok"));
        const QString expected =
            QStringLiteral("{\"server\":\"https:/") + QStringLiteral("/w.example\",\"token\":\"tok\"}");
        QCOMPARE(store->values.value(SessionStore::sessionKey), expected);
        runSync(sessions().save("https://other", QString()));
        QCOMPARE(runSync(sessions().read())->server, QStringLiteral("https://w.example"));

        // The remembered workspace falls back to the session's server and writes it.
        store->values.insert(SessionStore::workspaceKey, QString());
        QCOMPARE(runSync(sessions().rememberedWorkspace()), std::optional<QString>("https://w.example"));
        QCOMPARE(store->values.value(SessionStore::workspaceKey), QStringLiteral("https://w.example"));
        runSync(sessions().clear());
        store->values.remove(SessionStore::workspaceKey);
        QCOMPARE(runSync(sessions().rememberedWorkspace()), std::nullopt);

        // A store failure reaches the caller.
        store->failReads = true;
        QVERIFY_THROWS_EXCEPTION(StorageError, runSync(sessions().read()));
    }

    void installationIdIsStable()
    {
        const QString id = runSync(sessions().installationId());
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        runSync(sessions().clear());
        QCOMPARE(runSync(sessions().installationId()), id);
    }

    void nullWriteDeletes()
    {
        const DeviceStore device(*store);
        runSync(device.writeDeviceValue("k", QStringLiteral("v")));
        runSync(device.writeDeviceValue("k", std::nullopt));
        QCOMPARE(runSync(device.readDeviceValue("k")), std::nullopt);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestAppearanceSession)
#include "tst_appearance_session.moc"
