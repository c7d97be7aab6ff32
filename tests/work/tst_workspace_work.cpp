// A channel's work data against the test workspace: records as the server sent them, the rights,
// one review on the wire, the latest load winning, each kind of failure, an account change, and
// disposal during a load.

#include "base/api_exception.h"
#include "server/tst_api_support.h"
#include "support/changes.h"
#include "work/work_world.h"
#include "work/workspace_work.h"

#include <QSignalSpy>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Runs one refresh to its end. A failed load does not throw here; it shows afterwards in the
// store's error() and gone().
void load(WorkspaceWorkData &data) { runSync(data.refresh(), 60000); }

// The ids in the order of the records, so comparing two lists checks their order too.
QStringList ids(const QList<json::Object> &records)
{
    QStringList out;
    for (const json::Object &o : records)
        out << json::str(o.at("id").as_string());
    return out;
}

json::Object objectOf(const char *text) { return json::parseObject(QByteArray(text)); }

} // namespace

class TestWorkspaceWork : public QObject {
    Q_OBJECT
private slots:
    void loadsRecordsAsTheServerSentThem()
    {
        WorkWorld w;
        const QString decision = w.decision();
        w.items().addTask({.channelId = w.general, .title = QStringLiteral("Book"), .ownerId = w.carol});
        WorkspaceWorkData alice(w.signIn(w.alice), Services{}, w.general);
        // A new store counts as loading before anyone has called refresh(), and until the first
        // load is in it grants no rights.
        QVERIFY(alice.loading());
        QVERIFY(!alice.canManage());
        load(alice);
        QVERIFY(!alice.loading());
        QVERIFY(!alice.gone());
        QVERIFY(!alice.error());
        QCOMPARE(ids(alice.decisions()), QStringList{decision});
        QCOMPARE(alice.tasks().size(), 1);
        QCOMPARE(alice.members().size(), 3);
        // Kept as the server's objects, keys in the server's order.
        const json::Array sent = w.items().decisionsJson(w.alice, w.general);
        // Comparing the bytes also catches a changed key order, which a comparison by key would
        // let pass.
        QCOMPARE(json::toBytes(alice.decisions().first()), json::toBytes(sent.front()));

        // This refers into alice's own list, so alice must not load again while it is in use.
        // Bob's and carol's stores are asked about the same record below: the answers differ by
        // account, not by record.
        const json::Object &d = alice.decisions().first();
        QVERIFY(alice.canManage());
        QVERIFY(!alice.isPrivate());
        QVERIFY(!alice.canDelete()); // not an admin
        QVERIFY(!alice.canReview(d));
        QVERIFY(alice.canEditDecision(d));
        QCOMPARE(json::str(alice.channel().at("name").as_string()), QStringLiteral("general"));

        WorkspaceWorkData bob(w.signIn(w.bob), Services{}, w.general);
        load(bob);
        QVERIFY(bob.canReview(d));
        QVERIFY(bob.canDelete());
        // A copy that differs only in its status. Bob may review the pending decision but not the
        // approved one, so the right depends on the record as well as on the person.
        json::Object approved = d;
        approved["status"] = "approved";
        QVERIFY(!bob.canReview(approved));

        WorkspaceWorkData carol(w.signIn(w.carol), Services{}, w.general);
        load(carol);
        // Carol is a member and owns a task, yet that gives her no right to manage or to edit this
        // decision.
        QVERIFY(!carol.canManage());
        QVERIFY(!carol.canEditDecision(d));
    }

    void aReviewGoesOutEncodedThenReloads()
    {
        WorkWorld w;
        // The slash in the channel id and the space in the decision id below would break the path
        // if they were sent as they are.
        WorkspaceWorkData data(w.signIn(w.alice), Services{}, QStringLiteral("c/1"));
        // Only the POST is scripted. The reload's GET goes to the test server itself, which has no
        // channel by this id.
        w.server.script("POST", "/api/channels/*/decisions/*/review", Reply::json(200, json::Object{}));
        const QString sent = outcome(data.review(objectOf(R"({"id":"d 1","version":3,"status":"pending"})"),
                                                 QStringLiteral("approve"), QString()));
        QCOMPARE(sent, QStringLiteral("ok"));
        const auto posts = w.server.requests("POST", "/api/channels/**");
        QCOMPARE(posts.size(), 1);
        // The slash became %2F and the space %20, so each id stays a single path segment.
        QCOMPARE(posts[0].path, QStringLiteral("/api/channels/c%2F1/decisions/d%201/review"));
        // The version is taken from the record that was passed in, and a null note goes out as an
        // empty string, not as null or left out.
        QCOMPARE(posts[0].body, QByteArray(R"({"version":3,"action":"approve","note":""})"));
        // The reload followed (and found no such channel).
        QCOMPARE(w.server.requests("GET", "/api/channels/c%2F1/workspace").size(), 1);
        QVERIFY(data.gone());

        // An id that cannot be one path segment never leaves.
        QCOMPARE(outcome(data.review(objectOf(R"({"id":"..","version":1})"), QStringLiteral("approve"), QString())),
                 QStringLiteral("error ") + WorkspaceWorkData::kUnreachable);
        // Still only the POST from above. As a path segment ".." means the parent, so the id is
        // refused before a request is made.
        QCOMPARE(w.server.requests("POST", "/api/channels/**").size(), 1);
    }

    void theLatestLoadWins()
    {
        WorkWorld w;
        const QString decision = w.decision();
        WorkspaceWorkData data(w.signIn(w.alice), Services{}, w.general);
        // This script serves one request and holds its answer for 500 ms. The first load gets the
        // stale list; the second reaches the real one.
        w.server.script("GET", "/api/channels/*/decisions",
                        Reply::json(200, objectOf(R"({"decisions":[{"id":"stale"}]})")).after(500));
        auto first = inBackground(data.refresh());
        // The first load's request must have arrived before the second load starts, or the second
        // could take the stale answer and the test would prove nothing.
        QVERIFY(waitUntil([&] { return w.server.requests("GET", "/api/channels/*/decisions").size() == 1; }));
        load(data);
        QCOMPARE(ids(data.decisions()), QStringList{decision});
        // Only now does the older load end. It reports success, but its "stale" record must not
        // replace the newer list, hence the same check before and after.
        QVERIFY(first->wait());
        QCOMPARE(first->result, QStringLiteral("ok"));
        QCOMPARE(ids(data.decisions()), QStringList{decision});
        QVERIFY(!data.loading());
    }

    // Each row names the request that fails, how it fails, and what the store should say
    // afterwards. A 404 or 403 on just one of the requests makes the whole workspace gone; the
    // other failures only set an error.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("error");
        const QString unreachable = WorkspaceWorkData::kUnreachable;
        QTest::newRow("404 on the files alone") << "files"
                                                << "404" << true << "Conversation not found.";
        QTest::newRow("403 on the access record") << "workspace"
                                                  << "403" << true << "Not yours.";
        QTest::newRow("server error") << "tasks"
                                      << "500" << false << "Boom.";
        QTest::newRow("no connection") << "decisions"
                                       << "drop" << false << RuvoApi::kUnreachable;
        // These last two rows answer with status 200 but with data of the wrong shape, and get the
        // store's own message instead of the api's.
        QTest::newRow("a list that is text") << "decisions"
                                             << "text" << false << unreachable;
        QTest::newRow("a member without a username") << "workspace"
                                                     << "member" << false << unreachable;
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(bool, gone);
        QFETCH(QString, error);
        WorkWorld w;
        const QString decision = w.decision();
        WorkspaceWorkData data(w.signIn(w.alice), Services{}, w.general);
        // A good load comes first, so that there is something to drop or to keep when the next one
        // fails.
        load(data);
        QVERIFY(!data.error());

        const QString pattern = QStringLiteral("/api/channels/*/") + path;
        if (kind == QLatin1String("404"))
            w.server.script("GET", pattern, Reply::error(404, QStringLiteral("Conversation not found.")));
        else if (kind == QLatin1String("403"))
            w.server.script("GET", pattern, Reply::error(403, QStringLiteral("Not yours.")));
        else if (kind == QLatin1String("500"))
            w.server.script("GET", pattern, Reply::error(500, QStringLiteral("Boom.")));
        else if (kind == QLatin1String("drop"))
            w.server.script("GET", pattern, Reply::dropped(), testing::ScriptBook::kAlways);
        else if (kind == QLatin1String("text"))
            w.server.script("GET", pattern, Reply::json(200, objectOf(R"({"decisions":"x"})")));
        else
            w.server.script("GET", pattern, Reply::json(200, objectOf(R"({"channel":{},"members":[{"id":"u1"}]})")));
        load(data);
        // The dropped connection is scripted for every request, so without this the good load at
        // the end would fail too.
        w.server.clearScripts();

        QCOMPARE(data.gone(), gone);
        QCOMPARE(data.error().value_or(QString()), error);
        QVERIFY(!data.loading());
        // Losing access empties the store, rights included. After a passing failure the records of
        // the last good load stay, here one decision and three members.
        if (gone) {
            QVERIFY(!data.workspace());
            QVERIFY(data.decisions().isEmpty() && data.tasks().isEmpty() && data.files().isEmpty());
            QVERIFY(data.members().isEmpty());
            QVERIFY(!data.canManage());
        } else {
            QVERIFY(data.workspace());
            QCOMPARE(ids(data.decisions()), QStringList{decision});
            QCOMPARE(data.members().size(), 3);
        }
        // The next good load clears both.
        load(data);
        QVERIFY(!data.gone());
        QVERIFY(!data.error());
    }

    void anotherAccountStopsLoadsAndWrites()
    {
        WorkWorld w;
        const QString decision = w.decision();
        RuvoApi &api = w.signIn(w.bob);
        WorkspaceWorkData data(api, Services{}, w.general);
        // The api now belongs to carol while the store was made for bob. From here on the store
        // must neither read nor write with it.
        api.setMe(w.user(w.carol));
        QSignalSpy changed(&data, &ChangeNotifier::changed);
        // Signing in may have made requests of its own; clearing them lets the zero at the end
        // cover only what follows the switch.
        w.server.clearRequests();
        load(data);
        deliverChanges();
        QCOMPARE(changed.count(), 0);
        // The refresh ended without touching the store, which is still in its first state and told
        // no listener.
        QVERIFY(data.loading());

        try {
            // The store never loaded, so the decision is taken straight from the test server's
            // data, as bob sees it.
            runSync(data.review(w.items().decisionsJson(w.bob, w.general).front().as_object(),
                                QStringLiteral("approve"), QString()));
            QFAIL("the review went out");
        } catch (const ApiException &e) {
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.message(), QStringLiteral("Your account changed. Reopen this workspace."));
        }
        // No request went out, so the 401 above was raised on this side and did not come from the
        // server.
        QCOMPARE(w.server.requests().size(), 0);
        QCOMPARE(w.items().decision(decision)->status, QStringLiteral("pending"));
    }

    void disposeDuringALoadTellsNobody()
    {
        WorkWorld w;
        w.decision();
        RuvoApi &api = w.signIn(w.alice);
        // The real answer is held back for 300 ms, for two requests, one for each store below.
        // Both are therefore still loading when they are disposed.
        w.server.script("GET", "/api/channels/*/workspace", Reply::real().after(300), 2);

        // This store has the test object as its parent and stays alive after dispose(). The second
        // one has no parent and is deleted by hand in the middle of its load.
        auto *kept = new WorkspaceWorkData(api, Services{}, w.general, this);
        QSignalSpy changed(kept, &ChangeNotifier::changed);
        auto keptLoad = inBackground(kept->refresh());
        auto *dropped = new WorkspaceWorkData(api, Services{}, w.general);
        auto droppedLoad = inBackground(dropped->refresh());
        kept->dispose();
        dropped->dispose();
        delete dropped; // its answer arrives to nobody

        // Both loads must still come to an end, even the one whose store no longer exists.
        QVERIFY(keptLoad->wait());
        QVERIFY(droppedLoad->wait());
        // Changes are delivered before counting, so that a notice still in the queue would be
        // seen.
        deliverChanges();
        QCOMPARE(changed.count(), 0);
        QVERIFY(kept->decisions().isEmpty());
        QVERIFY(!kept->workspace());
        load(*kept); // a disposed store stays as it was
        QVERIFY(!kept->workspace());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestWorkspaceWork)
#include "tst_workspace_work.moc"
