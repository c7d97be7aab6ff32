// The tables of per-account stores (a shared table, and the one a client keeps): one per api and
// account, replaced on an account change, forgotten with the api, never keeping either alive.
#include "server/per_api_stores.h"

#include "base/json.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

struct FakeStore {
    explicit FakeStore(RuvoApi &api) : account(api.meId()) {}
    void retire() { ++retired; }
    std::optional<QString> account;
    int retired = 0;
};

User user(const char *id)
{
    return User::fromJson(json::parseObject(QStringLiteral(R"({"id":"%1","username":"u%1"})").arg(id).toUtf8()));
}

} // namespace

class TestPerApiStores : public QObject {
    Q_OBJECT
private slots:
    void oneStorePerApiAndAccount()
    {
        int made = 0;
        PerApiStores<FakeStore> table([&](RuvoApi &api) {
            ++made;
            return std::make_shared<FakeStore>(api);
        });
        RuvoApi a(QStringLiteral("https://a.example"), Timers::system()),
            b(QStringLiteral("https://b.example"), Timers::system());
        a.setMe(user("1"));
        b.setMe(user("1"));
        const auto first = table.of(&a);
        QCOMPARE(table.of(&a), first);
        QVERIFY(table.of(&b) != first);
        QCOMPARE(made, 2);
        QCOMPARE(table.of(nullptr), nullptr);
    }

    void anotherAccountReplacesAndRetiresTheStore()
    {
        PerApiStores<FakeStore> table([](RuvoApi &api) { return std::make_shared<FakeStore>(api); });
        RuvoApi api(QStringLiteral("https://a.example"), Timers::system());
        api.setMe(user("1"));
        const auto old = table.of(&api);
        api.setMe(user("2"));
        QCOMPARE(table.peek(&api), old); // nothing changes until asked
        const auto fresh = table.of(&api);
        QVERIFY(fresh != old);
        QCOMPARE(fresh->account, std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(old->retired, 1); // still valid while held
        QCOMPARE(fresh->retired, 0);
        api.setMe(std::nullopt);
        QVERIFY(table.of(&api) != fresh);
        QCOMPARE(fresh->retired, 1);
    }

    void theApiGoingForgetsAndRetiresItsStore()
    {
        PerApiStores<FakeStore> table([](RuvoApi &api) { return std::make_shared<FakeStore>(api); });
        auto api = std::make_unique<RuvoApi>(QStringLiteral("https://a.example"), Timers::system());
        api->setMe(user("1"));
        const auto held = table.of(api.get());
        QCOMPARE(table.size(), 1);
        api.reset();
        QCOMPARE(table.size(), 0);
        QCOMPARE(held->retired, 1);
    }

    // The stores a client keeps itself follow the same rules: one per kind and account, the old
    // one retired on another account, every one retired when the client goes, holders keep theirs.
    void aClientKeepsOneStoreOfAKindPerAccount()
    {
        int made = 0;
        const auto make = [&](RuvoApi &api) {
            ++made;
            return std::make_shared<FakeStore>(api);
        };
        auto api = std::make_unique<RuvoApi>(QStringLiteral("https://a.example"), Timers::system());
        api->setMe(user("1"));
        const auto first = api->accountStore<FakeStore>(make);
        QCOMPARE(api->accountStore<FakeStore>(make), first);
        QCOMPARE(made, 1);
        api->setMe(user("2"));
        const auto second = api->accountStore<FakeStore>(make);
        QVERIFY(second != first);
        QCOMPARE(second->account, std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(first->retired, 1);
        QCOMPARE(second->retired, 0);
        api.reset();
        QCOMPARE(second->retired, 1);
        QCOMPARE(first->retired, 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestPerApiStores)
#include "tst_per_api_stores.moc"
