// The conversation engine against the test workspace: real HTTP and WebSocket on loopback,
// virtual time for its own timers.

#include "conversation_world.h"

#include "compose/outbox.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

InboxItemTarget itemAt(const QString &channelId, const QString &messageId, const QString &parentId = {})
{
    InboxItemTarget t;
    t.channelId = channelId;
    t.rowKey = channelId + QStringLiteral("|g");
    t.kind = QStringLiteral("mention");
    t.messageId = messageId;
    t.parentId = parentId;
    return t;
}

std::optional<int> limitAsked(const testing::RecordedRequest &r)
{
    const auto v = r.queryItem(QStringLiteral("limit"));
    return v ? std::optional(v->toInt()) : std::nullopt;
}

// A connect that counts itself once it ended, either way; the engine takes its outcome then.
QCoro::Task<SocketPtr> counted(QCoro::Task<SocketPtr> connecting, std::shared_ptr<int> ended)
{
    try {
        SocketPtr socket = co_await std::move(connecting);
        ++*ended;
        co_return socket;
    } catch (...) {
        ++*ended;
        throw;
    }
}

} // namespace

class TestConversationEngine : public QObject {
    Q_OBJECT
private slots:
    // ---- history ----

    void firstLoadAndOlderPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("older");
        QTest::addColumn<int>("newIndex"); // -1: no divider
        QTest::addColumn<int>("afterOlder");
        QTest::newRow("60, three unread") << 60 << 3 << 50 << true << 47 << 60;
        QTest::newRow("exactly 50: older page comes back empty") << 50 << 0 << 50 << true << -1 << 50;
        QTest::newRow("unread beyond the page") << 10 << 20 << 10 << false << -1 << 10;
    }
    void firstLoadAndOlderPages()
    {
        QFETCH(int, count);
        QFETCH(int, unread);
        QFETCH(int, loaded);
        QFETCH(bool, older);
        QFETCH(int, newIndex);
        QFETCH(int, afterOlder);
        ConversationWorld world;
        const QStringList ids = world.post(count);
        auto e = world.started({}, nullptr, unread);
        QVERIFY(!e->loading());
        QVERIFY(e->historyReady());
        QCOMPARE(e->messages().size(), loaded);
        QCOMPARE(e->messages().last().id(), ids.last());
        QCOMPARE(e->hasOlder(), older);
        QCOMPARE(e->newIndex().value_or(-1), newIndex);

        runSync(e->loadOlder());
        QCOMPARE(e->messages().size(), afterOlder);
        QCOMPARE(idsOf(e->messages()), ids.mid(count - afterOlder));
        QVERIFY(!e->hasOlder());
        QVERIFY(!e->loadingOlder());
    }

    // After three older pages a quiet reload walks back to the oldest loaded message; an older
    // page that fails leaves the history and says so.
    void reloadKeepsTheLoadedRangeAndOlderFailure()
    {
        ConversationWorld world;
        const QStringList ids = world.post(220);
        auto e = world.started();
        for (int i = 0; i < 3; ++i)
            runSync(e->loadOlder());
        QCOMPARE(e->messages().size(), 200);
        world.w.server.clearRequests();
        runSync(e->reloadHistory(true));
        QCOMPARE(idsOf(e->messages()), ids.mid(20));
        QCOMPARE(world.historyGets(), 4); // latest and three pages back, no further
        QVERIFY(e->hasOlder());

        world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"),
                              testing::Reply::error(500, QStringLiteral("Down.")));
        runSync(e->loadOlder());
        QCOMPARE(e->olderError().value_or(QString()), ConversationEngine::kOlderError);
        QCOMPARE(e->messages().size(), 200);
    }

    // "Load earlier messages" pressed while a reload runs, or outrun by a reload that replaces
    // the history (the catch-up after connecting), still reads its page once the reload is over;
    // opening another inbox item meanwhile forgets the press.
    void anOlderPageIsNotLostToAReload_data()
    {
        QTest::addColumn<bool>("pressFirst");
        QTest::addColumn<bool>("switchAway");
        QTest::newRow("pressed while a reload runs") << false << false;
        QTest::newRow("outrun by a replacing reload") << true << false;
        QTest::newRow("another item opened meanwhile") << false << true;
    }
    void anOlderPageIsNotLostToAReload()
    {
        QFETCH(bool, pressFirst);
        QFETCH(bool, switchAway);
        ConversationWorld world;
        const QStringList ids = world.post(120);
        auto e = world.started();
        QCOMPARE(e->messages().size(), 50);
        world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 300);
        const int before = world.historyGets();
        std::shared_ptr<Background> older, reload;
        if (pressFirst) {
            older = inBackground(e->loadOlder());
            QVERIFY(waitUntil([&] { return world.historyGets() == before + 1; }));
            reload = inBackground(e->reloadHistory(true));
        } else {
            reload = inBackground(e->reloadHistory(true));
            QVERIFY(waitUntil([&] { return world.historyGets() == before + 1; }));
            older = inBackground(e->loadOlder());
        }
        if (switchAway)
            e->switchTo(itemAt(world.general, ids[60]), std::nullopt);
        QVERIFY(older->wait());
        QVERIFY(reload->wait());
        world.w.server.clearRequests();
        const auto settled = [&] {
            return !e->loading() && !e->reloading() && !e->loadingOlder() && e->historyReadsInFlight() == 0;
        };
        if (switchAway) {
            QVERIFY(waitUntil(settled));
            QCOMPARE(e->inboxAnchor().value_or(QString()), ids[60]);
            // A later reload ends with no page of the old press.
            runSync(e->reloadHistory(true));
            quietPeriod();
            QVERIFY(waitUntil(settled));
            for (const testing::RecordedRequest &r : world.w.server.requests())
                QVERIFY2(!r.queryItem(QStringLiteral("before")), qPrintable(r.query));
        } else {
            QVERIFY(waitUntil([&] { return settled() && e->messages().size() == 100; }));
            QCOMPARE(idsOf(e->messages()), ids.mid(20));
            QVERIFY(!e->olderError());
        }
    }

    // Messages that arrive, change or go while a reload is in flight survive the reload.
    void liveChangesDuringAReload()
    {
        ConversationWorld world;
        const QStringList ids = world.post(5);
        const QString reply =
            world.ws().postMessage(world.general, world.bobId, QStringLiteral("reply"), {.parentId = ids[2]});
        auto e = world.started();
        world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 400);
        const int before = world.historyGets();
        auto reload = inBackground(e->reloadHistory(true));
        QVERIFY(waitUntil([&] { return world.historyGets() == before + 1; }));

        const QString arrived = world.ws().postMessage(world.general, world.bobId, QStringLiteral("late"));
        const QString liveReply =
            world.ws().postMessage(world.general, world.bobId, QStringLiteral("live reply"), {.parentId = ids[3]});
        world.conv().editMessage(world.bobId, ids[1], QStringLiteral("edited"));
        world.conv().deleteMessage(world.bobId, ids[2]);
        QVERIFY(waitUntil(
            [&] { return e->hasSeen(arrived) && e->hasSeen(liveReply) && !idsOf(e->messages()).contains(ids[2]); }));
        QVERIFY(!reload->done);

        QVERIFY(reload->wait());
        QCOMPARE(reload->result, QStringLiteral("ok"));
        QCOMPARE(bodiesOf(e->messages()), (QStringList{"m0", "edited", "m3", "m4", "late"}));
        // The page was read before the reply: its count comes from the replayed arrival.
        QCOMPARE(e->messages()[2].replyCount(), 1);
        QVERIFY(e->hasSeen(arrived));
        QVERIFY(!idsOf(e->messages()).contains(reply));
    }

    // An older page takes the changes made while it was read (an edit, a deletion) and goes in
    // front of what is loaded; a message that arrived meanwhile stays where it is, once.
    void liveChangesDuringAnOlderPage()
    {
        ConversationWorld world;
        const QStringList ids = world.post(60);
        auto e = world.started();
        QCOMPARE(e->messages().size(), 50);
        world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 400);
        const int before = world.historyGets();
        auto older = inBackground(e->loadOlder());
        QVERIFY(waitUntil([&] { return world.historyGets() == before + 1; }));
        world.conv().editMessage(world.bobId, ids[3], QStringLiteral("edited"));
        world.conv().deleteMessage(world.bobId, ids[5]);
        const QString arrived = world.ws().postMessage(world.general, world.bobId, QStringLiteral("late"));
        QVERIFY(waitUntil([&] { return e->hasSeen(arrived); }));
        QVERIFY(older->wait());

        QStringList expected = ids;
        expected.removeAt(5);
        expected << arrived;
        QCOMPARE(idsOf(e->messages()), expected);
        QCOMPARE(e->messages()[3].body(), QStringLiteral("edited"));
        QVERIFY(!e->hasOlder());
    }

    // At the end, history far behind the view is let go (in steps) and read again page by page;
    // reading further up keeps all that is loaded, arrivals included. A reload then covers only
    // what is kept.
    void farHistoryIsLetGoAtTheEnd()
    {
        ConversationWorld world;
        QStringList ids = world.post(700);
        auto e = world.started();
        e->setView(false, false);
        while (e->messages().size() < 650)
            runSync(e->loadOlder());
        const auto arrive = [&](int n) {
            const QStringList posted = world.post(n, QStringLiteral("new "));
            ids << posted;
            QVERIFY(waitUntil([&] { return e->hasSeen(posted.last()); }));
        };
        arrive(1);
        QCOMPARE(e->messages().size(), 651);

        e->setView(true, false);
        const int kept = ConversationEngine::kKeptAtEnd, step = ConversationEngine::kLetGoStep;
        QCOMPARE(idsOf(e->messages()), ids.mid(ids.size() - kept));
        QVERIFY(e->hasOlder());
        QVERIFY(!e->hasSeen(ids[ids.size() - kept - 1]));

        arrive(step);
        QCOMPARE(e->messages().size(), kept + step);
        arrive(1);
        QCOMPARE(idsOf(e->messages()), ids.mid(ids.size() - kept));

        runSync(e->loadOlder());
        QCOMPARE(idsOf(e->messages()), ids.mid(ids.size() - kept - ConversationEngine::kPageSize));
        world.w.server.clearRequests();
        runSync(e->reloadHistory(true));
        QCOMPARE(world.historyGets(), (kept + ConversationEngine::kPageSize) / ConversationEngine::kPageSize);
        QCOMPARE(e->messages().size(), kept + ConversationEngine::kPageSize);
    }

    // Away from the end (read further up, or held at an inbox mention), live messages past the
    // bound are let go: the list ends before the latest and counts every arrival new. They are
    // read again a window at a time as the view comes to the end of what is loaded, or at once by
    // the new-messages button: nothing lost, repeated or out of order, the count kept on the way.
    void newerMessagesAwayFromTheEndAreLetGo_data()
    {
        QTest::addColumn<bool>("atMention");
        QTest::addColumn<bool>("byButton");
        QTest::newRow("read further up, scrolled back") << false << false;
        QTest::newRow("held at a mention, scrolled back") << true << false;
        QTest::newRow("read further up, new-messages button") << false << true;
    }
    void newerMessagesAwayFromTheEndAreLetGo()
    {
        QFETCH(bool, atMention);
        QFETCH(bool, byButton);
        ConversationWorld world;
        QStringList all = world.post(60);
        ConversationEngine::Options options;
        if (atMention) // near the end: its window reaches the latest message
            options.item = itemAt(world.general, all[55]);
        auto e = world.started(options);
        QVERIFY(!e->hasNewer());
        if (atMention)
            QVERIFY(e->pinAnchored());
        else
            e->setView(false, false);
        const qsizetype loaded = e->messages().size();

        const int kept = ConversationEngine::kKeptAway, flood = kept + 320;
        const QStringList posted = world.post(flood, QStringLiteral("flood "));
        all << posted;
        QVERIFY(waitUntil([&] { return e->unseen() == flood; }));
        QCOMPARE(idsOf(e->messages()), all.mid(all.size() - flood - loaded, loaded + kept));
        QVERIFY(e->hasNewer());
        QVERIFY(!e->hasSeen(posted.last()));

        const auto inOrder = [&] {
            const QStringList shown = idsOf(e->messages());
            return !shown.isEmpty() && all.mid(all.indexOf(shown.first()), shown.size()) == shown;
        };
        if (byButton) {
            world.w.server.clearRequests();
            runSync(e->jumpToLatest());
            QCOMPARE(world.historyGets(), 1);
            QCOMPARE(idsOf(e->messages()), all.mid(all.size() - ConversationEngine::kPageSize));
        } else {
            // The person scrolls on: each time the view comes to the end of what is loaded, the
            // next messages are read; the view then stands above them.
            int reads = 0;
            while (e->hasNewer() && reads < 10) {
                const QString newest = e->messages().last().id();
                e->userInput();
                e->setView(true, false);
                QVERIFY(waitUntil([&] { return e->historyReadsInFlight() == 0 && !e->reloading(); }));
                e->setView(false, false);
                ++reads;
                QVERIFY2(inOrder(), qPrintable(QString::number(reads)));
                QVERIFY(all.indexOf(e->messages().last().id()) > all.indexOf(newest));
                if (e->hasNewer())
                    QCOMPARE(e->unseen(), flood);
            }
            QCOMPARE(reads, 4); // 320 let go, about 100 a read
            QCOMPARE(e->messages().last().id(), posted.last());
            e->setView(true, false);
        }
        QVERIFY(inOrder());
        QVERIFY(!e->hasNewer());
        QCOMPARE(e->unseen(), 0);

        // At the latest again, arrivals are loaded as before.
        const QString late = world.ws().postMessage(world.general, world.bobId, QStringLiteral("late"));
        QVERIFY(waitUntil([&] { return e->hasSeen(late); }));
        QCOMPARE(e->messages().last().id(), late);
    }

    // A view held to the end while it is behind it (a glide under way, a layout catching up)
    // still follows the end: far history is let go behind it, nothing newer.
    void aViewPinnedBehindTheEndLetsOnlyFarHistoryGo()
    {
        ConversationWorld world;
        world.post(50);
        auto e = world.started();
        e->setView(false, false, true);
        const QStringList posted = world.post(ConversationEngine::kKeptAway + ConversationEngine::kKeptAtEnd);
        QVERIFY(waitUntil([&] { return e->hasSeen(posted.last()); }));
        QVERIFY(!e->hasNewer());
        const QStringList shown = idsOf(e->messages());
        QVERIFY(shown.size() <= ConversationEngine::kKeptAtEnd + ConversationEngine::kLetGoStep);
        QCOMPARE(shown, posted.mid(posted.size() - shown.size()));
    }

    // The server's pages must move back in time; one that does not fails the reload.
    void reloadThatDoesNotMoveBackFails()
    {
        ConversationWorld world;
        world.post(120);
        auto e = world.started();
        runSync(e->loadOlder());
        // The page back repeats the latest page.
        const json::Object latest = runSync(world.w.api->requestJson(
            QStringLiteral("GET"), QStringLiteral("/api/channels/") + world.general + QStringLiteral("/messages")));
        world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"),
                              testing::Reply::real());
        world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"),
                              testing::Reply::json(200, latest));
        runSync(e->reloadHistory(true));
        QCOMPARE(e->loadError().value_or(QString()), ConversationEngine::kNotSynchronized);
        QCOMPARE(e->messages().size(), 100);
    }

    void refusedReloadEmptiesAndCloses()
    {
        ConversationWorld world;
        world.post(3);
        auto e = world.started();
        QVERIFY(e->socketOpen());
        world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"),
                              testing::Reply::error(403, QStringLiteral("No access.")));
        runSync(e->reloadHistory());
        QVERIFY(e->accessDenied());
        QVERIFY(e->loadError());
        QVERIFY(e->messages().isEmpty());
        QVERIFY(!e->socketOpen());
        QVERIFY(!e->loading());
        world.time.advance(Millis(60'000));
        QVERIFY(!e->socketOpen());
    }

    // ---- the inbox window ----

    void inboxAnchors_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("window");
        QTest::newRow("at a message in the middle") << "middle" << true;
        QTest::newRow("anchor gone (404)") << "deleted" << false;
        QTest::newRow("only a thread parent given") << "parent" << true;
    }
    void inboxAnchors()
    {
        QFETCH(QString, how);
        QFETCH(bool, window);
        ConversationWorld world;
        const QStringList ids = world.post(300);
        QString anchor = ids[150];
        InboxItemTarget item = itemAt(world.general, anchor);
        if (how == QLatin1String("deleted")) {
            world.conv().deleteMessage(world.bobId, anchor);
        } else if (how == QLatin1String("parent")) {
            item.messageId.clear();
            item.parentId = anchor;
        }
        auto e = world.started({.item = item}, nullptr, 5);
        QCOMPARE(e->inboxWindow(), window);
        if (window) {
            QCOMPARE(e->inboxAnchor().value_or(QString()), anchor);
            QVERIFY(idsOf(e->messages()).contains(anchor));
            QVERIFY(e->messages().last().id() != ids.last());
            QVERIFY(!e->newIndex()); // no "New" divider in a window with newer messages
            QVERIFY(e->pinAnchored());
        } else {
            QVERIFY(!e->inboxAnchor());
            QCOMPARE(e->messages().last().id(), ids.last());
            QCOMPARE(e->newIndex().value_or(-1), 45);
        }
    }

    // The window reload asks for as many messages as are loaded, 50 to 200; a vanished anchor
    // moves the window to its neighbour; live top-level messages only count as unseen.
    void windowReload()
    {
        ConversationWorld world;
        const QStringList ids = world.post(600);
        auto e = world.started({.item = itemAt(world.general, ids[300])});
        QVERIFY(e->inboxWindow());

        const QString late = world.ws().postMessage(world.general, world.bobId, QStringLiteral("late"));
        QVERIFY(waitUntil([&] { return e->unseen() == 1; }));
        QVERIFY(!idsOf(e->messages()).contains(late));

        const auto askedLimit = [&] {
            world.w.server.clearRequests();
            runSync(e->reloadInboxWindow());
            const auto r =
                world.w.server.lastRequest(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"));
            return r ? limitAsked(*r) : std::nullopt;
        };
        QCOMPARE(askedLimit().value_or(-1), 50);
        for (int i = 0; i < 3; ++i)
            runSync(e->loadOlder());
        QCOMPARE(e->messages().size(), 200);
        QCOMPARE(askedLimit().value_or(-1), 200);
        runSync(e->loadOlder());
        QVERIFY(e->messages().size() > 200);
        QCOMPARE(askedLimit().value_or(-1), 200);

        world.conv().deleteMessage(world.bobId, ids[300]);
        QVERIFY(waitUntil([&] { return !idsOf(e->messages()).contains(ids[300]); }));
        runSync(e->reloadInboxWindow());
        QCOMPARE(e->windowAnchorId().value_or(QString()), ids[301]);
        QCOMPARE(e->inboxAnchor().value_or(QString()), ids[300]); // the first anchor stays highlighted
        QVERIFY(e->inboxWindow());

        // Jumping to the latest leaves the window; two callers share one load.
        world.w.server.clearRequests();
        auto a = inBackground(e->jumpToLatest());
        auto b = inBackground(e->jumpToLatest());
        QVERIFY(a->wait() && b->wait());
        QCOMPARE(world.historyGets(), 1);
        QVERIFY(!e->inboxWindow());
        QVERIFY(!e->inboxAnchor());
        QCOMPARE(e->unseen(), 0);
        QCOMPARE(e->messages().last().id(), late);
    }

    void quietReloadDuringAnInboxOpenRunsOnceAfter()
    {
        ConversationWorld world;
        const QStringList ids = world.post(200);
        auto e = world.make({.item = itemAt(world.general, ids[100])});
        world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 300);
        auto starting = inBackground(e->start());
        QVERIFY(waitUntil([&] { return world.historyGets() == 1; }));
        runSync(e->reloadHistory(true));
        runSync(e->reloadHistory(true));
        QCOMPARE(world.historyGets(), 1);
        QVERIFY(starting->wait());
        world.settle(*e);
        // The load, then one deferred window reload (the subscription's may join it).
        QVERIFY(world.historyGets() >= 2 && world.historyGets() <= 3);
    }

    void switchToAnotherItemDropsTheOldLoad()
    {
        ConversationWorld world;
        const QStringList ids = world.post(300);
        auto e = world.make({.item = itemAt(world.general, ids[50])});
        world.hold(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"), 300);
        auto first = inBackground(e->start());
        QVERIFY(waitUntil([&] { return world.historyGets() == 1; }));
        e->switchTo(itemAt(world.general, ids[250]), std::nullopt);
        QVERIFY(first->wait());
        world.settle(*e);
        QCOMPARE(e->inboxAnchor().value_or(QString()), ids[250]);
        QVERIFY(idsOf(e->messages()).contains(ids[250]));
        QVERIFY(!idsOf(e->messages()).contains(ids[50]));
    }

    // ---- live updates ----

    // The outbox's delivery and the socket's frame of the same message show it once; a thread
    // reply raises its parent's count once.
    void deliveredAndSocketShowOnce()
    {
        ConversationWorld world;
        world.post(3);
        MessageOutbox outbox(*world.w.api, world.services());
        runSync(outbox.takeOver());
        auto e = world.started({}, &outbox);
        QSignalSpy delivered(&outbox, &MessageOutbox::delivered);
        QSignalSpy activity(e.get(), &ConversationEngine::activity);

        runSync(outbox.enqueue({}, QStringLiteral("mine"), world.general, QStringLiteral("general")));
        runSync(outbox.flush());
        QVERIFY(waitUntil([&] { return delivered.size() == 1 && activity.size() >= 1; }));
        QVERIFY(world.markerThrough(*e)); // the socket's copy came before it
        QCOMPARE(bodiesOf(e->messages()).count(QStringLiteral("mine")), 1);
        QCOMPARE(e->unseen(), 0);

        const QString parent = e->messages().first().id();
        runSync(outbox.enqueue({}, QStringLiteral("a reply"), world.general, QStringLiteral("general"),
                               {.parentId = parent}));
        runSync(outbox.flush());
        QVERIFY(waitUntil([&] { return delivered.size() == 2; }));
        world.settle(*e); // the socket's copy taken in, and what it started done
        QCOMPARE(e->messages().first().replyCount(), 1);
        QVERIFY(!bodiesOf(e->messages()).contains(QStringLiteral("a reply")));
    }

    void eventsFromTheSocket()
    {
        ConversationWorld world;
        const QStringList ids = world.post(3);
        auto e = world.started();
        QSignalSpy presence(e.get(), &ConversationEngine::presence);
        const auto send = [&](const QString &frame) { world.w.server.sendRaw(frame); };
        // A message of another conversation, and broken events, change nothing.
        Message::Data other = e->messages().first().data();
        other.id = QStringLiteral("elsewhere");
        other.channelId = QStringLiteral("c-other");
        send(QStringLiteral(R"({"type":"message","message":%1})").arg(json::toQString(Message(other).toJson())));
        send(QStringLiteral(R"({"type":"reaction","message_id":"%1","emoji":7,"username":"bob","action":"add"})")
                 .arg(ids[0]));
        send(QStringLiteral(R"({"type":"presence","user_id":"u9","online":"yes"})"));
        send(QStringLiteral(R"({"type":"presence","user_id":"u9"})"));
        send(QStringLiteral(R"({"type":"reaction","message_id":"%1","emoji":"👍","username":"bob","action":"add"})")
                 .arg(ids[0]));
        send(QStringLiteral(R"({"type":"reaction","message_id":"%1","emoji":"🎉","username":"bob","action":"add"})")
                 .arg(ids[0]));
        send(QStringLiteral(R"({"type":"reaction","message_id":"%1","emoji":"👍","username":"zed","action":"remove"})")
                 .arg(ids[0]));
        send(QStringLiteral(R"({"type":"presence","user_id":"u9","online":false})"));
        QVERIFY(waitUntil([&] { return presence.size() == 1; }));
        QCOMPARE(presence.first().at(1).toBool(), false);
        QCOMPARE(e->messages().size(), 3);
        QVERIFY(!e->hasSeen(QStringLiteral("elsewhere")));
        const Reactions r = e->messages().first().reactions();
        QCOMPARE(r.size(), 2);
        QCOMPARE(r.entries().first().first, QString::fromUtf8("👍"));
        QCOMPARE(r.users(QString::fromUtf8("👍")), QStringList{"bob"});
    }

    // A burst from the socket is taken a share per turn of the event loop, in the order it came:
    // every message of it arrives once and in order (a repeat is not shown again, also once
    // history far behind the end is let go), an event about a message of the burst finds it, a
    // deletion mid-burst removes a message still held, and the window gets turns in between.
    void socketBurstTakenInSlices()
    {
        ConversationWorld world;
        const QStringList loaded = world.post(3);
        auto e = world.make();
        SocketPtr socket;
        e->setConnector([&](QString id) -> QCoro::Task<SocketPtr> {
            QCoro::Task<SocketPtr> connecting = world.w.api->connect(std::move(id));
            SocketPtr made = co_await std::move(connecting);
            socket = made;
            co_return made;
        });
        runSync(e->start());
        world.settle(*e);
        QVERIFY(socket);
        QVERIFY(runSync(nextTurn(e.get()))); // a fresh turn

        const int share = ConversationEngine::kSocketItemsPerTurn;
        // Longer than what the end keeps: history behind it is let go while the burst comes.
        const int burst = 3 * share + 17;
        QVERIFY(loaded.size() + burst > ConversationEngine::kKeptAtEnd + ConversationEngine::kLetGoStep);
        const QString edited = QStringLiteral("b%1").arg(share + 5);
        const QString deleted = QStringLiteral("b%1").arg(share + 10);
        QStringList arrived, held;
        bool heldWhenDeleted = false;
        connect(e.get(), &ConversationEngine::arrived, this, [&](const QString &id) { arrived << id; });
        connect(e.get(), &ConversationEngine::messageDeleted, this,
                [&](const QString &id) { heldWhenDeleted = id == deleted && held.contains(id); });
        const Message model = e->messages().last();
        const auto arrival = [&](int i) {
            Message::Data d = model.data();
            d.id = QStringLiteral("b%1").arg(i);
            d.body = QStringLiteral("burst %1").arg(i);
            d.createdAt = Timestamp::fromUs(model.createdAt().us + qint64(i + 1) * 1000);
            return Message(d);
        };
        const auto event = [](const char *type, const char *key, json::Value value) {
            json::Object o;
            o["type"] = type;
            o[key] = std::move(value);
            return o;
        };
        QStringList expected;
        for (int i = 0; i < burst; ++i) {
            emit socket->messageReceived(arrival(i));
            expected << QStringLiteral("b%1").arg(i);
            if (i == share + 5) // right behind its message, in a later slice
                emit socket->eventReceived(event("message_updated", "message",
                                                 arrival(i).copyWith({.body = QStringLiteral("edited")}).toJson()));
            if (i == 2 * share) // taken a slice after the message it deletes
                emit socket->eventReceived(event("message_deleted", "message_id", json::value(deleted)));
        }
        emit socket->messageReceived(arrival(0)); // a repeat

        QVERIFY(e->messages().size() <= loaded.size() + share);
        QVERIFY(e->socketItemsWaiting() > 0);
        int turns = 0;
        qsizetype shown = e->messages().size();
        int largestStep = 0;
        while (e->socketItemsWaiting() > 0 && turns < 100) {
            held = idsOf(e->messages());
            QCoreApplication::processEvents();
            ++turns;
            if (turns == 1) { // a frame of a later turn goes behind those still waiting
                QVERIFY(e->socketItemsWaiting() > 0);
                emit socket->messageReceived(arrival(burst));
                expected << QStringLiteral("b%1").arg(burst);
            }
            largestStep = std::max(largestStep, int(e->messages().size() - shown));
            shown = e->messages().size();
        }
        QCOMPARE(e->socketItemsWaiting(), 0);
        QVERIFY2(turns >= 3, qPrintable(QString::number(turns)));
        QVERIFY(largestStep <= share);
        QCOMPARE(arrived, expected);
        QVERIFY(heldWhenDeleted);
        expected.removeOne(deleted);
        const QStringList kept = idsOf(e->messages());
        QVERIFY(kept.size() < loaded.size() + expected.size()); // history was let go
        QCOMPARE(kept, expected.mid(expected.size() - kept.size()));
        QVERIFY(kept.contains(edited));
        QCOMPARE(e->messages()[kept.indexOf(edited)].body(), QStringLiteral("edited"));
    }

    // "channel_deleted" ends the conversation once: empty, socket closed, the shell told.
    void channelDeletedOnce()
    {
        ConversationWorld world;
        world.post(3);
        auto e = world.started();
        QSignalSpy removed(e.get(), &ConversationEngine::removeChannel);
        world.conv().deleteChannel(world.general, world.bobId);
        QVERIFY(waitUntil([&] { return removed.size() == 1; }));
        QCOMPARE(removed.first().at(0).toString(), world.general);
        QVERIFY(e->channelDeleted());
        QVERIFY(e->messages().isEmpty());
        QVERIFY(!e->socketOpen());
        e->handleChannelDeleted();
        runSync(e->reloadHistory());
        world.time.advance(Millis(60'000));
        QCOMPARE(removed.size(), 1);
        QVERIFY(!e->socketOpen());
    }

    // ---- the socket's connection ----

    // Failed connects retry after 2, 4, 8, 16 and 30 s, then stop; "offline" meanwhile.
    void connectRetries()
    {
        ConversationWorld world;
        world.post(2);
        world.w.server.refuseUpgrades(true, 503);
        auto e = world.make();
        int attempts = 0;
        const auto ended = std::make_shared<int>(0);
        e->setConnector([&](QString id) {
            ++attempts;
            return counted(world.w.api->connect(std::move(id)), ended);
        });
        runSync(e->start());
        QCOMPARE(attempts, 1);
        QCOMPARE(e->socketStatus(), ConversationEngine::kOffline);
        for (const int wait : {2, 4, 8, 16, 30}) {
            const int before = attempts;
            world.time.advance(Millis(wait * 1000 - 1));
            QCOMPARE(attempts, before);
            world.time.advance(Millis(1));
            QVERIFY(waitUntil([&] { return attempts == before + 1 && (before + 1 == 6 || e->retryScheduled()); }));
        }
        QVERIFY(waitUntil([&] { return *ended == 6; })); // the last attempt's failure
        QVERIFY(!e->retryScheduled());
        world.time.advance(Millis(120'000));
        QCOMPARE(attempts, 6);

        // A reload that finds no socket starts again from a fresh count.
        world.w.server.refuseUpgrades(false);
        runSync(e->reloadHistory(true));
        QVERIFY(waitUntil([&] { return e->socketOpen(); }));
        QCOMPARE(e->socketStatus(), ConversationEngine::kOnline);
    }

    // Each connection reloads once: the first open reads the latest page and reloads once when
    // subscribed; a lost socket's return reloads once, over the whole loaded range.
    void oneReloadPerConnection()
    {
        ConversationWorld world;
        world.post(120);
        auto e = world.started();
        QCOMPARE(world.historyGets(), 2);
        runSync(e->loadOlder());
        runSync(e->loadOlder());
        QCOMPARE(e->messages().size(), 120);

        world.w.server.clearRequests();
        QCOMPARE(world.w.server.closeSockets(), 1);
        QVERIFY(waitUntil([&] { return e->socketStatus() == ConversationEngine::kOffline; }));
        world.time.advance(Millis(2000));
        QVERIFY(waitUntil([&] { return e->socketStatus() == ConversationEngine::kOnline; }));
        world.settle(*e);
        QCOMPARE(world.historyGets(), 3); // 120 loaded: the latest page and two back
        QCOMPARE(e->messages().size(), 120);
        world.time.advance(ConversationEngine::kSubscribedWait);
        // A reload the wait started would be reading now.
        QVERIFY(!e->reloading());
        QCOMPARE(e->historyReadsInFlight(), 0);
        QCOMPARE(world.historyGets(), 3);
    }

    // A refused call or a refused handshake: the token is not offered again.
    void refusedConnectStops_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("handshake");
        for (const int status : {401, 403, 404, 409}) {
            QTest::addRow("handshake %d", status) << status << true;
            QTest::addRow("call %d", status) << status << false;
        }
    }
    void refusedConnectStops()
    {
        QFETCH(int, status);
        QFETCH(bool, handshake);
        ConversationWorld world;
        world.w.server.refuseUpgrades(true, status);
        auto e = world.make();
        int attempts = 0;
        e->setConnector([&](QString id) -> QCoro::Task<SocketPtr> {
            ++attempts;
            if (!handshake)
                throw ApiException(status, QStringLiteral("Not a member."));
            return world.w.api->connect(std::move(id));
        });
        runSync(e->start());
        QVERIFY(e->accessDenied());
        QVERIFY(!e->retryScheduled());
        world.time.advance(Millis(120'000));
        QCOMPARE(attempts, 1);
        QVERIFY(!e->socketOpen());
    }

    // ---- typing ----

    void typingSentAtMostEvery3s()
    {
        ConversationWorld world;
        auto e = world.started();
        world.w.server.clearReceivedFrames();
        e->inputChanged(QStringLiteral("h"));
        world.time.advance(Millis(1000));
        e->inputChanged(QStringLiteral("he"));
        world.time.advance(Millis(2500));
        e->inputChanged(QStringLiteral("hel"));
        world.time.advance(Millis(5000));
        e->inputChanged(QString()); // cleared: nothing to signal
        // The socket's close follows whatever it sent: once the workspace saw it, all of it arrived.
        e.reset();
        QVERIFY(waitUntil([&] { return !world.subscribed(); }));
        QCOMPARE(world.typingSent(), 2);
    }

    void typingShownFor4sAfterTheLast()
    {
        ConversationWorld world;
        auto e = world.started();
        const auto typing = [&](const QString &userId, const QString &name) {
            world.w.server.sendRaw(
                QStringLiteral(R"({"type":"typing","channel_id":"%1","user_id":"%2","username":"%3"})")
                    .arg(world.general, userId, name));
        };
        typing(world.w.aliceId, QStringLiteral("alice")); // our own: ignored
        typing(world.bobId, QStringLiteral("bob"));
        QVERIFY(waitUntil([&] { return e->typingUser() == QStringLiteral("bob"); }));
        world.time.advance(Millis(3000));
        typing(world.bobId, QStringLiteral("bob"));
        QVERIFY(world.markerThrough(*e));
        world.time.advance(Millis(3999));
        QCOMPARE(e->typingUser().value_or(QString()), QStringLiteral("bob"));
        world.time.advance(Millis(1));
        QVERIFY(!e->typingUser());
    }

    // ---- read marking ----

    void readGateTimings()
    {
        ConversationWorld world;
        world.post(3);
        world.settings.setLifecycle(platform::LifecycleState::paused);
        auto e = world.started();
        QCOMPARE(world.readMarks(), 0);
        world.time.advance(Millis(5000)); // in the background: nothing
        QCOMPARE(world.readMarks(), 0);

        world.settings.setLifecycle(platform::LifecycleState::resumed);
        world.time.advance(Millis(500));
        e->setView(false, false); // scrolled away at 0.5 s
        e->setView(true, false);  // and back: a new full second
        world.time.advance(Millis(999));
        QVERIFY(e->readGate().isTiming());
        QVERIFY(!e->readMarkInFlight()); // a mark starts as the gate fires, not later
        QCOMPARE(world.readMarks(), 0);
        world.time.advance(Millis(1));
        QVERIFY(waitUntil([&] { return world.readMarks() == 1 && !e->readMarkInFlight(); }));
        world.time.advance(Millis(3000));
        e->userInput();
        QVERIFY(!e->readMarkInFlight());
        QCOMPARE(world.readMarks(), 1); // once only
    }

    void readOnInputClassicAndFailure()
    {
        ConversationWorld world;
        world.post(3);
        {
            auto e = world.started();
            e->setView(false, false);
            world.time.advance(Millis(5000));
            QCOMPARE(world.readMarks(), 0);
            e->userInput(); // wherever the view is
            QVERIFY(waitUntil([&] { return world.readMarks() == 1; }));
        }
        world.w.server.clearRequests();
        // Classic: read as soon as the history loaded; a failed mark is not repeated.
        world.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"),
                              testing::Reply::error(500, QStringLiteral("Down.")));
        auto e = world.started({.readGated = false});
        QSignalSpy activity(e.get(), &ConversationEngine::activity);
        QVERIFY(waitUntil([&] { return world.readMarks() == 1 && !e->readMarkInFlight(); }));
        world.time.advance(Millis(60'000));
        QVERIFY(!e->readMarkInFlight()); // not tried again
        QCOMPARE(world.readMarks(), 1);
        QCOMPARE(activity.size(), 0);
        // The next trigger: a message followed at the end.
        world.ws().postMessage(world.general, world.bobId, QStringLiteral("new"));
        QVERIFY(waitUntil([&] { return world.readMarks() == 2; }));
    }

    // A burst of arrivals at the end keeps one read mark in flight and sends one more after it,
    // not one per message.
    void readMarksOfABurst()
    {
        ConversationWorld world;
        world.post(3);
        auto e = world.started({.readGated = false});
        QVERIFY(waitUntil([&] { return world.readMarks() == 1; }));
        world.hold(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"), 300, 2);
        world.post(30, QStringLiteral("burst"));
        QVERIFY(waitUntil([&] { return e->messages().size() == 33; }));
        QVERIFY(waitUntil([&] { return world.readMarks() == 3; }));
        // The next arrival is marked again, once.
        world.post(1, QStringLiteral("later"));
        QVERIFY(waitUntil([&] { return e->messages().size() == 34 && world.readMarks() == 4; }));
    }

    // ---- threads ----

    void threadOpening()
    {
        ConversationWorld world;
        const QStringList ids = world.post(3);
        world.ws().postMessage(world.general, world.bobId, QStringLiteral("r1"), {.parentId = ids[0]});
        auto e = world.started();
        const auto thread = QStringLiteral("/api/messages/*/thread");

        // A reply has no thread of its own: no request.
        Message::Data reply = e->messages().first().data();
        reply.parentId = ids[0];
        runSync(e->openThread(Message(reply)));
        QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), thread), 0);

        // Two quick openings: the second wins, though the first answers last.
        world.hold(QStringLiteral("GET"), thread, 300);
        auto first = inBackground(e->openThread(e->messages()[0]));
        auto second = inBackground(e->openThread(e->messages()[1]));
        QVERIFY(first->wait() && second->wait());
        QCOMPARE(e->threadParent()->id(), ids[1]);
        QVERIFY(e->threadReplies().isEmpty());

        // A reply arriving during the load is in the thread once.
        world.hold(QStringLiteral("GET"), thread, 300);
        auto opening = inBackground(e->openThread(e->messages()[0]));
        QVERIFY(waitUntil([&] { return world.w.server.requestCount(QStringLiteral("GET"), thread) == 3; }));
        world.ws().postMessage(world.general, world.bobId, QStringLiteral("r2"), {.parentId = ids[0]});
        QVERIFY(opening->wait());
        QCOMPARE(bodiesOf(e->threadReplies()), (QStringList{"r1", "r2"}));
        QCOMPARE(e->messages()[0].replyCount(), 2);

        // Offline: opens with the notice and no replies.
        world.w.server.script(QStringLiteral("GET"), thread, testing::Reply::error(503, QStringLiteral("Down.")));
        runSync(e->openThread(e->messages()[2]));
        QCOMPARE(e->threadParent()->id(), ids[2]);
        QCOMPARE(e->threadNotice().value_or(QString()), ConversationEngine::kThreadOffline);
    }

    void threadLoadOvertaken_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("info pane opened") << "pane";
        QTest::newRow("parent deleted by someone else") << "deleted";
        QTest::newRow("conversation deleted") << "channel";
    }
    void threadLoadOvertaken()
    {
        QFETCH(QString, meanwhile);
        ConversationWorld world;
        const QStringList ids = world.post(2);
        auto e = world.started();
        const auto thread = QStringLiteral("/api/messages/*/thread");
        world.hold(QStringLiteral("GET"), thread, 300);
        auto opening = inBackground(e->openThread(e->messages()[0]));
        QVERIFY(waitUntil([&] { return world.w.server.requestCount(QStringLiteral("GET"), thread) == 1; }));
        if (meanwhile == QLatin1String("pane")) {
            e->paneOpened();
        } else if (meanwhile == QLatin1String("deleted")) {
            world.conv().deleteMessage(world.bobId, ids[0]);
            QVERIFY(waitUntil([&] { return e->messages().size() == 1; }));
        } else {
            e->handleChannelDeleted();
        }
        QVERIFY(opening->wait());
        QVERIFY(!e->threadParent());
    }

    // An item about a reply opens that reply's thread once the window around its parent is in.
    void inboxItemAboutAReplyOpensItsThread()
    {
        ConversationWorld world;
        const QStringList ids = world.post(120);
        const QString reply =
            world.ws().postMessage(world.general, world.bobId, QStringLiteral("the reply"), {.parentId = ids[60]});
        auto e = world.started({.item = itemAt(world.general, reply)});
        QVERIFY(waitUntil([&] { return e->threadParent().has_value(); }));
        QCOMPARE(e->threadParent()->id(), ids[60]);
        QCOMPARE(bodiesOf(e->threadReplies()), QStringList{"the reply"});

        const auto threadReads = [&] {
            return world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/messages/*/thread"));
        };
        const int before = threadReads();
        auto top = world.started({.item = itemAt(world.general, ids[30])});
        // Started and settled: a thread it opened after its window would have been read by now.
        QCOMPARE(threadReads(), before);
        QVERIFY(!top->threadParent());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestConversationEngine)
#include "tst_conversation_engine.moc"
