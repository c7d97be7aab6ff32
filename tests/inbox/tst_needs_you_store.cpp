// The needs-you store against the test workspace over loopback, on virtual time: life by
// listeners, debounced refreshes, the seen rule, Later wake-ups, ghosts, failed refreshes and the
// view it derives.

#include "needs_you_support.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;
using testing::Reply;
using testing::WorkspaceServer;

namespace {

// Times in these tests are microseconds, so a second is 1'000'000 and a day 86'400'000'000, which
// no longer fits in 32 bits.
constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kDay = 86'400 * kSecond;

// Builds one group the way the server sends it: microsecond times go in, ISO 8601 strings come
// out. The id is also worked into group_key, so groups with different ids never share a key.
json::Object group(const QString &id, const char *state, qint64 waitingSinceUs, qint64 lastAtUs,
                   std::optional<qint64> laterUntilUs = std::nullopt)
{
    json::Object g;
    g["id"] = json::value(id);
    g["group_key"] = json::value(QStringLiteral("mention:") + id);
    g["channel_id"] = "c1";
    g["state"] = state;
    g["waiting_since"] = json::value(Timestamp::fromUs(waitingSinceUs).toIso8601());
    g["last_at"] = json::value(Timestamp::fromUs(lastAtUs).toIso8601());
    g["count"] = 1;
    g["kind"] = "mention";
    // Without a time the later_until key is left out altogether, not sent as null.
    if (laterUntilUs)
        g["later_until"] = json::value(Timestamp::fromUs(*laterUntilUs).toIso8601());
    return g;
}

// Wraps groups into a whole inbox answer. The counts stay at zero whatever the groups are, so a
// test that scripts this answer should check the lists and not the counts. "now" is sent only when
// a server time is given.
json::Object answer(const json::Array &open, std::optional<qint64> nowUs = std::nullopt)
{
    json::Object o;
    if (nowUs)
        o["now"] = json::value(Timestamp::fromUs(*nowUs).toIso8601());
    o["counts"] = json::parseObject(R"({"new":0,"waiting":0,"later":0})");
    // Groups of each state travel in "open", the later ones too. Sorting them into open, older and
    // later is the store's work.
    o["open"] = open;
    o["done"] = json::Array();
    return o;
}

} // namespace

// Each test builds its own harness and so starts with a fresh server, clock and store. Requests
// travel over real loopback while timers run on virtual time. A test therefore advances the clock
// by hand and polls with waitUntil for the effect; to show that nothing was sent, it calls
// settle() before it counts.
class TestNeedsYouStore : public QObject {
    Q_OBJECT
private slots:
    void lifeByListeners()
    {
        NeedsYouHarness h;
        h.mention();
        // A second item, snoozed on the server for an hour before the store exists. The first load
        // then brings one open and one later row, and the later row is what gives the store a
        // wake-up timer to stop further down.
        const QString later = h.inbox().addInboxItem(h.alice, QStringLiteral("mention"), h.general,
                                                     QStringLiteral("m9"), h.bob, QStringLiteral("@alice later"));
        json::Object until;
        until["until"] = json::value(Timestamp::fromUs(h.time.nowUs() + 3600 * kSecond).toIso8601());
        h.inbox().inboxAction(h.alice, later, QStringLiteral("later"), until);

        auto store = h.stores.needsYouStoreFor(h.api.get());
        // One api has one store: asking again returns the same object, so its listeners share one
        // state and one set of fetches.
        QCOMPARE(h.stores.needsYouStoreFor(h.api.get()), store);
        NeedsYouHarness::settle();
        QCOMPARE(h.server.requests().size(), 0); // nobody listens

        auto listening = std::make_unique<Listening>(store);
        QVERIFY(listening->ready());
        // Config has to come first, because its answer decides whether the inbox is asked for at
        // all.
        QCOMPARE(h.server.requests().first().path, QStringLiteral("/api/config"));
        QCOMPARE(h.count("GET", "/api/config"), 1);
        QCOMPARE(h.count("GET", "/api/inbox"), 1);
        QCOMPARE(h.count("GET", "/api/me/work"), 1);
        QVERIFY(store->availability() == NeedsYouAvailability::on);
        QCOMPARE(store->view().open.size(), 1);
        QCOMPARE(store->view().later.size(), 1);
        QVERIFY(store->slot() == SlotState::lit);

        store->viewing(store->view().open.first());
        QVERIFY(h.time.pendingCount() >= 2); // the Later wake-up and the seen ticker
        listening.reset();
        QCOMPARE(h.time.pendingCount(), 0); // the last listener stops every timer
        QVERIFY(!store->isAwake());

        // Woken again with the inbox on: the last state shows at once, then both fetches.
        listening = std::make_unique<Listening>(store);
        QCOMPARE(store->view().open.size(), 1);
        QVERIFY(waitUntil([&] { return h.count("GET", "/api/inbox") == 2 && h.count("GET", "/api/me/work") == 2; }));
        NeedsYouHarness::settle();
        // Config stays at one request: a store that already knows the inbox is on goes straight to
        // the inbox and work fetches when it wakes.
        QCOMPARE(h.count("GET", "/api/config"), 1);
    }

    void anInboxNotOfferedIsOff()
    {
        NeedsYouHarness h;
        // Switched off before the store exists, so the very first config answer already says that
        // there is no inbox.
        h.ws().get<testing::SettingsDomain>().setFeature(QStringLiteral("inbox"), false);
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(waitUntil([&] { return store->availability() == NeedsYouAvailability::off; }));
        // Gives a stray inbox request time to reach the server, since a count of zero read
        // straight away would prove little.
        NeedsYouHarness::settle();
        QCOMPARE(h.count("GET", "/api/inbox"), 0);
        QVERIFY(store->slot() == SlotState::off);
        QVERIFY(!store->work());
    }

    // The quiet period is 250 ms and starts again with each envelope. The fourth mention comes 200
    // ms after the first three, so a timer that did not restart would fire 50 ms into the 249 ms
    // step and fail the count that follows it.
    void envelopeBurstsCostOneFetchPerQuietPeriod()
    {
        NeedsYouHarness h;
        const SocketPtr socket = runSync(h.api->connectAccount());
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        int envelopes = 0;
        // Envelopes arrive in real time but the debounce runs on virtual time. Counting them tells
        // the test when they are in; a clock advanced earlier would run before there was any quiet
        // period to measure.
        QObject::connect(h.api.get(), &RuvoApi::accountEnvelopes, h.api.get(), [&envelopes] { ++envelopes; });
        // A baseline, so that the checks below speak of requests added by the burst and not of
        // those made while loading.
        const int fetched = h.count("GET", "/api/inbox");

        h.mention(QStringLiteral("@alice one"));
        h.mention(QStringLiteral("@alice two"));
        h.mention(QStringLiteral("@alice three"));
        QVERIFY(waitUntil([&] { return envelopes == 6; })); // an item and a count each
        QCOMPARE(store->counts().newCount, qint64(3));      // the counts need no fetch
        h.time.advance(200ms);
        h.mention(QStringLiteral("@alice four")); // restarts the quiet period
        QVERIFY(waitUntil([&] { return envelopes == 8; }));
        h.time.advance(249ms);
        NeedsYouHarness::settle();
        QCOMPARE(h.count("GET", "/api/inbox"), fetched);
        h.time.advance(1ms);
        QVERIFY(waitUntil([&] { return store->snapshot()->open.size() == 4; }));
        NeedsYouHarness::settle();
        // One request for four mentions: the snapshot went to four open rows in a single refresh.
        QCOMPARE(h.count("GET", "/api/inbox"), fetched + 1);
    }

    // The ticker beats every 250 ms. Three ticks (750 ms) send nothing and the fourth, at 1000 ms,
    // sends one POST. The same count is then broken by a loss of focus.
    void aRowOpenForFourFocusedTicksIsSeen()
    {
        NeedsYouHarness h;
        h.mention(QStringLiteral("@alice first"));
        h.mention(QStringLiteral("@alice second"));
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        const NeedsYouGroup first = store->view().open[0], second = store->view().open[1];

        store->viewing(first);
        h.time.advance(750ms);
        NeedsYouHarness::settle();
        QCOMPARE(h.count("POST", "/api/inbox/*/seen"), 0);
        h.time.advance(250ms); // the fourth tick
        QVERIFY(waitUntil([&] { return h.count("POST", "/api/inbox/*/seen") == 1; }));
        const auto sent = h.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/seen"));
        QCOMPARE(sent->path, QStringLiteral("/api/inbox/%1/seen").arg(first.id));
        // The body repeats the raw text of the row's lastAt byte for byte. A time parsed and
        // formatted again could differ in its digits and would fail here.
        QCOMPARE(sent->body, QByteArray(R"({"as_of":")") + first.lastAt.raw().toUtf8() + "\"}");
        // Looks at the snapshot, not only at the view, so the new state has to be in the stored
        // data too.
        QVERIFY(waitUntil([&] { return store->snapshot()->open[0].state == NeedsYouState::waiting; }));

        // A focus loss between ticks starts the count again.
        store->viewing(second);
        // Two ticks are counted here, and the next one falls while the app is inactive, which
        // throws them away. After the return the first tick only takes up the counting, the
        // following 750 ms give three ticks, and the last 250 ms give the fourth, which sends.
        h.time.advance(500ms);
        h.settings.setLifecycle(platform::LifecycleState::inactive);
        h.time.advance(250ms);
        h.settings.setLifecycle(platform::LifecycleState::resumed);
        h.time.advance(250ms); // focused again: counting resumes at the next tick
        h.time.advance(750ms);
        NeedsYouHarness::settle();
        QCOMPARE(h.count("POST", "/api/inbox/*/seen"), 1);
        h.time.advance(250ms);
        QVERIFY(waitUntil([&] { return h.count("POST", "/api/inbox/*/seen") == 2; }));
    }

    void aRefusedSeenWaitsForTheRowToOpenAgainOrTheConnection()
    {
        NeedsYouHarness h;
        h.mention();
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        const NeedsYouGroup row = store->view().open[0];
        // Two refusals are scripted; a third POST would reach the server's ordinary handling.
        // pendingScripts() falls from 2 to 1 to 0 as they are used up, which is how the test knows
        // that a refusal was really served.
        h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/seen"),
                        Reply::error(409, QStringLiteral("No.")), 2);

        store->viewing(row);
        h.time.advance(1000ms);
        QVERIFY(waitUntil([&] { return h.server.pendingScripts() == 1; }));
        QVERIFY(waitUntil([&] { return store->view().open[0].state == NeedsYouState::unseen; })); // rolled back
        QVERIFY(!store->toast());                                                                 // silently
        // Twelve more ticks, enough for three further tries if the refusal were not remembered.
        h.time.advance(3000ms);
        NeedsYouHarness::settle();
        QCOMPARE(h.count("POST", "/api/inbox/*/seen"), 1);

        // Calling viewing() with the very same row counts as opening it again: the refusal no
        // longer holds it back, and four fresh ticks lead to the second POST.
        store->viewing(row); // opened anew
        h.time.advance(1000ms);
        QVERIFY(waitUntil([&] { return h.server.pendingScripts() == 0; }));
        QVERIFY(waitUntil([&] { return store->view().open[0].state == NeedsYouState::unseen; }));
        h.time.advance(3000ms);
        NeedsYouHarness::settle();
        QCOMPARE(h.count("POST", "/api/inbox/*/seen"), 2);

        // The connection came back: the refusal is forgotten, and the row is counted again from the
        // first change the reload brings (a view made after it is a new one).
        const std::shared_ptr<const NeedsYouView> before = store->sharedView();
        emit h.api->accountReconnects();
        QVERIFY(waitUntil([&] { return h.count("GET", "/api/inbox") == 2 && h.count("GET", "/api/me/work") == 2; }));
        // A reconnect asks for config again, unlike a plain wake-up, which goes straight to the
        // other two fetches.
        QCOMPARE(h.count("GET", "/api/config"), 2);
        // Compared by pointer. Because "before" keeps the old view alive, a new view cannot be
        // placed at its address and be taken for it.
        QVERIFY(waitUntil([&] { return store->sharedView() != before; }));
        h.time.advance(1000ms);
        // This third POST comes without another call to viewing(): the row is still the open one,
        // and only the refusal had stopped it.
        QVERIFY(waitUntil([&] { return h.count("POST", "/api/inbox/*/seen") == 3; }));
    }

    void laterWakeUps_data()
    {
        // The rows pin down the wait as the due time plus one second, kept between 30 s and six
        // hours. 300 s gives 301'000 ms, ten hours (36'000 s) is cut to 21'600'000 ms, and a time
        // 300 s in the past is raised to 30'000 ms.
        QTest::addColumn<qint64>("dueInUs");
        QTest::addColumn<int>("wakeMs");
        QTest::newRow("ten hours ahead waits six hours") << 10 * 3600 * kSecond << 21'600'000;
        QTest::newRow("already past waits 30 s") << -300 * kSecond << 30'000;
        QTest::newRow("five minutes ahead and a second") << 300 * kSecond << 301'000;
    }
    void laterWakeUps()
    {
        QFETCH(qint64, dueInUs);
        QFETCH(int, wakeMs);
        NeedsYouHarness h;
        const qint64 now = h.time.nowUs();
        // The two groups fall due a day apart, and the earlier one has to set the wake-up.
        const json::Object snapshot =
            answer({group(QStringLiteral("g1"), "later", now - kDay, now - kDay, now + dueInUs),
                    group(QStringLiteral("g2"), "later", now - kDay, now - kDay, now + dueInUs + kDay)});
        // Scripted for every request, as the refresh after the wake-up needs an answer too.
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::json(200, snapshot),
                        WorkspaceServer::kAlways);
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        QCOMPARE(store->view().later.size(), 2);
        // Stops one millisecond short, so the pair of steps shows the exact moment and not merely
        // that a refresh comes at some time.
        h.time.advance(std::chrono::milliseconds(wakeMs - 1));
        NeedsYouHarness::settle();
        QCOMPARE(h.count("GET", "/api/inbox"), 1);
        h.time.advance(1ms);
        QVERIFY(waitUntil([&] { return h.count("GET", "/api/inbox") == 2; }));
    }

    void aLongAnswerIsReadOverTurns()
    {
        NeedsYouHarness h;
        const qint64 now = h.time.nowUs();
        // Three full slices and seven groups over, so the reading has to cross several turns and
        // end on a slice that is not full.
        const int groups = int(NeedsYouStore::kGroupsPerTurn) * 3 + 7;
        json::Array open;
        // Waiting times lie a second apart with g0 the oldest, so arrival order is index order. If
        // slices were joined in the wrong order or one were lost, the first id, the last id or the
        // size would be off.
        for (int i = 0; i < groups; ++i)
            open.push_back(group(QStringLiteral("g%1").arg(i), "waiting", now - kSecond * (groups - i), now - kSecond));
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::json(200, answer(open)),
                        WorkspaceServer::kAlways);
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        // Each slice after the first waits for a turn of its own, and nothing is installed half read.
        QVERIFY(!waitUntil([&] { return store->snapshot().has_value(); }, 500));
        // A single request: what takes so long is reading the answer, not asking for it again.
        QCOMPARE(h.count("GET", "/api/inbox"), 1);
        // Advancing by 0 ms leaves the clock where it is but lets the waiting slices have their
        // turn. It is done on each poll because every slice queues the next one.
        QVERIFY(waitUntil([&] {
            h.time.advance(0ms);
            return store->snapshot().has_value();
        }));
        QVERIFY(listening.ready());
        QCOMPARE(store->snapshot()->open.size(), groups);
        QCOMPARE(store->view().open.first().id, QStringLiteral("g0"));
        QCOMPARE(store->view().open.last().id, QStringLiteral("g%1").arg(groups - 1));
    }

    void aGhostOutlivesTheNextRefreshForItsTime()
    {
        NeedsYouHarness h;
        const QString message = h.mention();
        const SocketPtr socket = runSync(h.api->connectAccount());
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        // Taken by value, since the view it comes from is replaced as soon as the deletion
        // arrives.
        const NeedsYouGroup row = store->view().open[0];

        h.ws().get<testing::ConversationsDomain>().deleteMessage(h.bob, message);
        QVERIFY(waitUntil([&] { return store->view().ghosts.contains(row.rowKey()); }));
        const NeedsYouGhost ghost = store->view().ghosts.value(row.rowKey());
        QCOMPARE(ghost.doneReason, QStringLiteral("deleted"));
        QCOMPARE(ghost.doneBy, h.bob);
        // Someone else ended the row, so there is nothing for this user to undo, yet the time it
        // ended is known.
        QVERIFY(!ghost.byMe && !ghost.undoId && ghost.doneAt);

        h.time.advance(250ms); // the debounced refresh
        QVERIFY(waitUntil([&] { return store->snapshot()->open.isEmpty(); }));
        QCOMPARE(idsOf(store->view().open), QStringList{row.id}); // still shown, as a ghost
        // The ghost lives 1200 ms from the deletion: 250 ms went by until the refresh, 949 ms
        // bring it to 1199, and the next millisecond ends it. The refresh neither shortens nor
        // restarts that time.
        h.time.advance(949ms);
        QCOMPARE(store->view().open.size(), 1);
        h.time.advance(1ms);
        // Checked without waiting, because the ghost ends by a timer on virtual time and not by an
        // answer from the server.
        QVERIFY(store->view().open.isEmpty());
        QVERIFY(store->view().ghosts.isEmpty());
    }

    void aFailedRefreshKeepsTheSnapshot_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("off");
        QTest::newRow("html 502") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                                  << QByteArray("text/html") << false;
        // Status 200 and valid JSON are not enough: a wrong shape must count as a failed refresh,
        // or an empty inbox would replace the good one.
        QTest::newRow("open not an array")
            << 200 << QByteArray(R"({"counts":{"new":0,"waiting":0,"later":0},"open":{},"done":[]})")
            << QByteArray("application/json") << false;
        QTest::newRow("not an object") << 200 << QByteArray("[]") << QByteArray("application/json") << false;
        // A 404 is taken as an answer and not as a failure: the inbox is not offered.
        QTest::newRow("404 turns the inbox off")
            << 404 << QByteArray(R"({"error":"Not enabled."})") << QByteArray("application/json") << true;
    }
    void aFailedRefreshKeepsTheSnapshot()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(bool, off);
        NeedsYouHarness h;
        h.mention();
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        // Scripted only after the first good load, so there is a snapshot to keep, and for one
        // request only, so the refresh at the end gets a good answer again.
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::raw(status, body, type));
        runSync(store->refresh());
        if (off) {
            QVERIFY(store->availability() == NeedsYouAvailability::off);
            // Turning off drops the data and the stale mark with it, since nothing is left that
            // could be out of date.
            QVERIFY(!store->snapshot() && !store->work() && !store->stale());
            QVERIFY(store->view().open.isEmpty());
            return;
        }
        QVERIFY(store->stale());
        QVERIFY(store->availability() == NeedsYouAvailability::on);
        QCOMPARE(store->view().open.size(), 1);
        runSync(store->refresh()); // the next good answer clears it
        QVERIFY(!store->stale());
    }

    void theWaitingCountFallingToZeroRaisesClearCount()
    {
        NeedsYouHarness h;
        h.mention();
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        const QString id = store->view().open[0].id;
        // Done on the server behind the store's back. No account socket is connected here, so the
        // store learns of it from the refresh that follows.
        h.inbox().inboxAction(h.alice, id, QStringLiteral("done"), {});
        runSync(store->refresh());
        // clearCount() counts falls to zero, not refreshes that find zero: the first refresh
        // raises it to 1 and the second leaves it there.
        QCOMPARE(store->clearCount(), qint64(1));
        runSync(store->refresh()); // from zero to zero
        QCOMPARE(store->clearCount(), qint64(1));
    }

    void theView()
    {
        // The server's clock runs a day ahead of the device's: the 14-day cut-off is the server's.
        NeedsYouHarness h;
        const qint64 device = h.time.nowUs(), server = device + kDay;
        // "old-waiting" has waited 15 days by the server's clock but exactly 14 by the device's;
        // the recent rows stand at 13 days and an hour by the server's. The recent pair and the
        // later pair are each sent in reverse, so the order checked below has to come from the
        // store.
        const json::Array open{
            group(QStringLiteral("old-new"), "new", server - 20 * kDay, server - 20 * kDay),
            group(QStringLiteral("old-waiting"), "waiting", server - 15 * kDay, server - 15 * kDay),
            group(QStringLiteral("recent-b"), "waiting", server - 13 * kDay - 3600 * kSecond, server),
            group(QStringLiteral("recent-a"), "waiting", server - 13 * kDay - 3600 * kSecond, server),
            group(QStringLiteral("later-2"), "later", server - kDay, server - kDay, server + 7200 * kSecond),
            group(QStringLiteral("later-1"), "later", server - kDay, server - kDay, server + 3600 * kSecond),
        };
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), Reply::json(200, answer(open, server)),
                        WorkspaceServer::kAlways);
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        // Exact equality holds because the virtual clock has not moved since the answer came.
        QCOMPARE(store->serverNow().us, server);
        const NeedsYouView &v = store->view();
        // "old-new" is 20 days old and still stays in open: only a row already seen moves to
        // older. The recent rows tie on both times, so their ids decide, a before b.
        QCOMPARE(idsOf(v.open), (QStringList{"old-new", "recent-a", "recent-b"}));
        QCOMPARE(idsOf(v.older), QStringList{"old-waiting"});
        // Later rows are ordered by when they come back, the soonest first.
        QCOMPARE(idsOf(v.later), (QStringList{"later-1", "later-2"}));
    }

    // Open rows that nothing local changes, in arrival order, are the snapshot's own list: thousands
    // of open mentions are not held twice. A move on one of them gives the view lists of its own.
    void anUntouchedViewIsTheSnapshotsList()
    {
        NeedsYouHarness h;
        for (int i = 0; i < 3; ++i)
            h.mention(QStringLiteral("@alice number %1").arg(i + 1));
        auto store = h.stores.needsYouStoreFor(h.api.get());
        Listening listening(store);
        QVERIFY(listening.ready());
        // This refers to the store's own list and holds only while that snapshot is installed, so
        // its last use comes before runSync() lets the event loop turn again.
        const QList<NeedsYouGroup> &snapshot = store->snapshot()->open;
        QCOMPARE(store->view().open.size(), 3);
        // isSharedWith() asks whether both lists use the same memory; equal rows in a copy would
        // not pass.
        QVERIFY(store->view().open.isSharedWith(snapshot));

        const NeedsYouGroup second = store->view().open[1];
        // The task starts running at the call and is kept, not awaited, so the next two checks see
        // the move before any answer has come. It is run to its end below so that it does not
        // outlive the test unfinished.
        QCoro::Task<> snoozing = store->snooze(second, Timestamp::fromUs(h.time.nowUs() + 3600 * kSecond), false);
        QCOMPARE(idsOf(store->view().open), (QStringList{snapshot[0].id, snapshot[2].id}));
        QCOMPARE(idsOf(store->view().later), QStringList{second.id});
        runSync(std::move(snoozing));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNeedsYouStore)
#include "tst_needs_you_store.moc"
