// One account of one api: calls refused before and after an account change, events passed only
// while the account holds, and the table that replaces a store when the account changes.

#include "needs_you_support.h"

#include "server/api_models.h"
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Runs a call to its end and turns the result into text. The StateError branch comes first so that
// its bare message is returned; other exceptions get a prefix and cannot be mistaken for it.
QString outcomeOf(QCoro::Task<json::Object> task)
{
    try {
        runSync(std::move(task));
        return QStringLiteral("ok");
    } catch (const StateError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

// Records how a call left running in the background ended.
QCoro::Task<> recordOutcome(std::shared_ptr<std::optional<QString>> out, QCoro::Task<json::Object> task)
{
    // Both parameters are taken by value and live in the coroutine's frame, so the shared result
    // outlasts the test function if the call is still running.
    QString result = QStringLiteral("ok");
    try {
        co_await std::move(task);
    } catch (const StateError &e) {
        result = e.message();
    } catch (...) {
        result = QStringLiteral("other");
    }
    *out = result;
}

// Wraps the yes-or-no answer in an object so that this call fits the same table as the others. The
// source is held by reference and must outlive the task.
QCoro::Task<json::Object> offered(RuvoApiNeedsYouSource &source)
{
    QCoro::Task<bool> asking = source.inboxOffered();
    const bool on = co_await std::move(asking);
    json::Object o;
    o["on"] = on;
    co_return o;
}

using Call = std::function<QCoro::Task<json::Object>(RuvoApiNeedsYouSource &)>;

} // namespace

} // namespace RUVO_TEST_FILE
// The macro specialises a template in Qt's global namespace, so the test namespace is closed
// around it and opened again. Without it Call could not be a test column.
Q_DECLARE_METATYPE(RUVO_TEST_FILE::Call)
namespace RUVO_TEST_FILE {

// A source belongs to the account that was signed in when it was built, and the store table hands
// out one store per api for as long as that account stays. The tests switch accounts with setMe
// before, during and after calls.
class TestNeedsYouSource : public QObject {
    Q_OBJECT
private slots:
    void callsAfterAnAccountChangeNeverReachTheServer_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::newRow("inbox") << Call([](RuvoApiNeedsYouSource &s) { return s.fetchInbox(); }) << "/api/inbox";
        QTest::newRow("my work") << Call([](RuvoApiNeedsYouSource &s) { return s.fetchMyWork(); }) << "/api/me/work";
        QTest::newRow("offered") << Call([](RuvoApiNeedsYouSource &s) { return offered(s); }) << "/api/config";
        QTest::newRow("act") << Call([](RuvoApiNeedsYouSource &s) {
            return s.act(QStringLiteral("g1"), QStringLiteral("seen"), {});
        }) << "/api/inbox/g1/seen";
    }
    void callsAfterAnAccountChangeNeverReachTheServer()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        NeedsYouHarness h;
        RuvoApiNeedsYouSource source(*h.api);
        QVERIFY(source.current());
        h.api->setMe(h.user(h.bob));
        QVERIFY(!source.current());
        QCOMPARE(outcomeOf(call(source)), QStringLiteral("The signed-in account changed."));
        h.api->setMe(h.user(h.alice)); // the same account again counts as the same
        QVERIFY(source.current());
        // Counted at the end, so it shows that the refused call sent nothing at all, rather than
        // sending and then dropping the answer.
        QCOMPARE(h.server.requests().size(), 0);
    }

    void anAnswerAfterAnAccountChangeIsDropped()
    {
        NeedsYouHarness h;
        RuvoApiNeedsYouSource source(*h.api);
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::real().after(300));
        auto outcome = std::make_shared<std::optional<QString>>();
        recordOutcome(outcome, source.fetchInbox());
        // The account may change only once the request is at the server; any earlier, the call
        // would be refused before sending, which is a different case.
        QVERIFY(waitUntil([&] { return h.count("GET", "/api/inbox") == 1; }));
        h.api->setMe(h.user(h.bob));
        QVERIFY(waitUntil([&] { return outcome->has_value(); }));
        QCOMPARE(**outcome, QStringLiteral("The signed-in account changed."));
    }

    void eventsPassOnlyWhileTheAccountHolds()
    {
        NeedsYouHarness h;
        RuvoApiNeedsYouSource source(*h.api);
        int envelopes = 0, reconnects = 0;
        QObject::connect(&source, &RuvoApiNeedsYouSource::envelopes, &source, [&envelopes] { ++envelopes; });
        QObject::connect(&source, &RuvoApiNeedsYouSource::reconnects, &source, [&reconnects] { ++reconnects; });
        const json::Object item =
            json::parseObject(R"({"type":"inbox_count","inbox_count":{"new":1,"waiting":1,"later":0}})");
        // The signals are raised on the api directly, with no server involved. One pair goes out
        // for each account, and a count of 1 shows that the second pair was held back.
        emit h.api->accountEnvelopes(item);
        emit h.api->accountReconnects();
        h.api->setMe(h.user(h.bob));
        emit h.api->accountEnvelopes(item);
        emit h.api->accountReconnects();
        QCOMPARE(envelopes, 1);
        QCOMPARE(reconnects, 1);
    }

    void anAccountChangeRetiresTheStoreOnce()
    {
        NeedsYouHarness h;
        h.mention();
        // This reference keeps the retired store alive after the table has replaced it, so that
        // its state can still be checked.
        const std::shared_ptr<NeedsYouStore> old = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(old);
        QVERIFY(listening.ready());
        // Delivers the notices left over from loading, so that the count taken below grows only
        // through what happens afterwards.
        deliverChanges();
        // A fetch is out when the account changes; its answer comes late.
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::real().after(300));
        detach(old->refresh());
        QVERIFY(waitUntil([&] { return h.count("GET", "/api/inbox") == 2; }));
        const int heard = listening.heard;
        const int requests = int(h.server.requests().size());

        h.api->setMe(h.user(h.bob));
        const auto fresh = h.stores.needsYouStoreFor(h.api.get());
        QVERIFY(fresh != old);
        // Asking again under the same account returns the same store, so only a change of account
        // replaces it.
        QCOMPARE(h.stores.needsYouStoreFor(h.api.get()), fresh);
        QVERIFY(old->isRetired());
        QVERIFY(!old->snapshot() && !old->work());
        QVERIFY(old->availability() == NeedsYouAvailability::off);
        QCOMPARE(listening.heard, heard); // not inside this frame
        deliverChanges();
        QCOMPARE(listening.heard, heard + 1);

        // Late answers and events change nothing and tell nobody.
        QVERIFY(lateAnswersLanded(h.server));
        emit h.api->accountReconnects();
        // On a retired store a refresh and a move do nothing. The unchanged request count at the
        // end covers them, and the fresh store too.
        detach(old->refresh());
        detach(old->markDone(NeedsYouGroup()));
        deliverChanges();
        QCOMPARE(listening.heard, heard + 1);
        QVERIFY(!old->snapshot());
        QCOMPARE(int(h.server.requests().size()), requests);
    }

    void aHolderMayLetGoInsideTheNotice()
    {
        NeedsYouHarness h;
        std::shared_ptr<NeedsYouStore> held = h.stores.needsYouStoreFor(h.api.get());
        // A plain pointer, copied into the callback, because the callback releases the shared one;
        // it is used only before that release.
        NeedsYouStore *const store = held.get();
        QPointer<NeedsYouStore> watch(store);
        int heard = 0;
        auto listener = std::make_unique<ChangeNotifier::Listener>();
        *listener = held->listen(nullptr, [&, store] {
            // Notices from loading come through here too; only the one for the retirement is to be
            // counted.
            if (!store->isRetired())
                return;
            ++heard;
            listener.reset(); // the listener goes
            held.reset();     // and with it the last reference, inside the store's own signal
        });
        QVERIFY(waitUntil([&] { return store->availability() == NeedsYouAvailability::on; }));
        h.api->setMe(h.user(h.bob));
        // The returned store is not needed: asking for one under the new account is what retires
        // the old.
        h.stores.needsYouStoreFor(h.api.get());
        // The store may still be inside its own signal when the last reference goes, so its end is
        // waited for rather than expected at once.
        QVERIFY(waitUntil([&] { return watch.isNull(); }));
        QCOMPARE(heard, 1);
    }

    void theApiGoingRetiresItsStore()
    {
        NeedsYouHarness h;
        const auto store = h.stores.needsYouStoreFor(h.api.get());
        QCOMPARE(h.stores.size(), 1);
        h.api.reset();
        // The table drops its entry when the api is destroyed, without being asked for a store
        // first.
        QCOMPARE(h.stores.size(), 0);
        QVERIFY(store->isRetired());
        // The store is still held here and has outlived its api, so asking its source must work
        // without the api and say no.
        QVERIFY(!store->source().current());
        QVERIFY(!h.stores.needsYouStoreFor(nullptr));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNeedsYouSource)
#include "tst_needs_you_source.moc"
