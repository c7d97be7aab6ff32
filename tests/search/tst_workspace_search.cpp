// Workspace search against the test workspace: which requests each scope sends, the 250 ms
// wait, stale answers dropped, accents folded on both sides, the limits and failures, and the
// result list built on the device (the 20-conversation cap, direct messages, work items).

#include "search/workspace_search.h"
#include "search_world.h"
#include "support/late_answers.h"
#include "support/run_sync.h"
#include "workspace/domains/search.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// One short line for a result, so that a whole list can be compared at once. A message result also
// carries its channel, so the message is looked at first; otherwise a hit in general would read
// "conversation:general" instead of "message:" and its body. A direct message without a peer gives
// a bare "dm:".
QString describe(const WorkspaceSearchPick &pick)
{
    return std::visit(
        [](const auto &r) -> QString {
            using T = std::decay_t<decltype(r)>;
            // These have to be compile-time branches: the lambda is instantiated for each
            // alternative of the variant, and the members read in one branch need not exist in the
            // other types.
            if constexpr (std::is_same_v<T, WorkspacePersonResult>)
                return QStringLiteral("person:") + r.user.username();
            else if constexpr (std::is_same_v<T, WorkspaceWorkSearchResult>)
                return r.kind + QLatin1Char(':') + r.title();
            else if (r.message)
                return QStringLiteral("message:") + r.message->body();
            else if (r.channel.isDm())
                return QStringLiteral("dm:") + (r.channel.peer() ? r.channel.peer()->username() : QString());
            else
                return QStringLiteral("conversation:") + r.channel.name();
        },
        pick);
}

QStringList describe(const QList<WorkspaceSearchPick> &list)
{
    QStringList out;
    for (const auto &p : list)
        out << describe(p);
    return out;
}

// Without a name the display name stays empty, which gives the tests a user known by username
// alone.
User person(const QString &id, const QString &username, const QString &name = {})
{
    User::Data d;
    d.id = id;
    d.username = username;
    d.displayName = name;
    return User(d);
}

Channel channelNamed(const QString &id, const QString &name)
{
    Channel::Data d;
    d.id = id;
    d.name = name;
    d.members = 3;
    return Channel(d);
}

// The peer's username doubles as the channel's name, while isDm is what makes describe() print it
// as a direct message.
Channel dmWith(const QString &id, const User &peer)
{
    Channel::Data d;
    d.id = id;
    d.isDm = true;
    d.peer = peer;
    d.name = peer.username();
    return Channel(d);
}

} // namespace

// Most tests go through the same steps: set the text, move the virtual clock over the wait so that
// the requests leave, then let the real event loop run until searching() is false. The order
// matters, as nothing is sent before the clock moves. conversationCapAndDirectMessages and
// workItemsOutsideTheConversationsAreDropped need neither server nor clock: they call the
// list-building functions on data made by hand.
class TestWorkspaceSearch : public QObject {
    Q_OBJECT
private slots:
    void requestsPerScope_data();
    void requestsPerScope();
    void staleAnswersAreDropped();
    void accentsFoldOnBothSides();
    void failuresAndTheLimit();
    void workSearchFailureAlone();
    void aQueryTooLongToSend_data();
    void aQueryTooLongToSend();
    void conversationCapAndDirectMessages();
    void workItemsOutsideTheConversationsAreDropped();
    void theWorkspaceFindsItsWorkItems();
    void findChannelMode();
};

// The two numbers are the requests expected at each endpoint. Decisions, tasks and files share the
// single work search, so each of them costs one request and no message search. People are matched
// on the device and cost none, and neither does a text of blanks under any scope that would
// otherwise ask both.
void TestWorkspaceSearch::requestsPerScope_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("work");
    QTest::newRow("everything") << search_text::everything << QStringLiteral("plan") << 1 << 1;
    QTest::newRow("messages") << search_text::messages << QStringLiteral("plan") << 1 << 0;
    QTest::newRow("people") << search_text::people << QStringLiteral("plan") << 0 << 0;
    QTest::newRow("decisions") << search_text::decisions << QStringLiteral("plan") << 0 << 1;
    QTest::newRow("tasks") << search_text::tasks << QStringLiteral("plan") << 0 << 1;
    QTest::newRow("files") << search_text::files << QStringLiteral("plan") << 0 << 1;
    QTest::newRow("blanks") << search_text::everything << QStringLiteral("   ") << 0 << 0;
}

void TestWorkspaceSearch::requestsPerScope()
{
    QFETCH(QString, scope);
    QFETCH(QString, query);
    QFETCH(int, messages);
    QFETCH(int, work);
    SearchWorld world;
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    s.setScopeLabel(scope);
    s.setText(query);
    // One millisecond short of the wait: nothing may have left yet. The next step adds the missing
    // one, 249 + 1 = 250.
    world.time.advance(Millis(249));
    QCOMPARE(world.searches() + world.workSearches(), 0);
    // searching() is already true during the wait, but only if a request will follow: 1 + 1 under
    // "everything" gives true, 0 + 0 for people or blanks gives false.
    QCOMPARE(s.searching(), messages + work > 0);
    world.time.advance(Millis(1));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    // Once the answers are in, a search sent too early would have come before them; where none
    // is asked for, nothing answers.
    if (messages + work == 0)
        quietPeriod();
    // Exact counts, so a request sent twice fails here just as a missing one does.
    QCOMPARE(world.searches(), messages);
    QCOMPARE(world.workSearches(), work);
    QVERIFY(!s.error());
}

void TestWorkspaceSearch::staleAnswersAreDropped()
{
    SearchWorld world;
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("alpha launch"));
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("beta launch"));
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::messages, world.time);
    // Scripted for one request, so "alpha" is held for 400 ms and "beta" is answered without
    // delay.
    world.hold(QStringLiteral("GET"), QStringLiteral("/api/search"), 400);
    s.setText(QStringLiteral("alpha"));
    world.time.advance(Millis(250));
    // The first request must have reached the server before the text changes; otherwise there
    // would be no late answer to drop.
    QVERIFY(waitUntil([&] { return world.searches() == 1; }));
    // A newer query while the first is on its way; its answer comes first.
    s.setText(QStringLiteral("beta"));
    // No conversation or person is shown under the messages scope, and nothing found for another
    // query stays on screen, so the list is empty as soon as the text changes.
    QVERIFY(s.results().isEmpty());
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(describe(s.results()), QStringList{QStringLiteral("message:beta launch")});
    QVERIFY(lateAnswersLanded(world.w.server)); // the late "alpha" answer is dropped
    QCOMPARE(describe(s.results()), QStringList{QStringLiteral("message:beta launch")});
    QVERIFY(!s.error());
}

void TestWorkspaceSearch::accentsFoldOnBothSides()
{
    SearchWorld world;
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("Lunch with JOSÉ tomorrow?"));
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("nothing here"));
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    // start() loads the people. Waiting for them here is what lets the later "jose" find jgarcia
    // with no time passing.
    s.start();
    QVERIFY(waitUntil([&] { return !s.peopleLoading(); }));
    s.setText(QStringLiteral(" tomorrow jose "));
    // Words in any order, case and accents ignored by the workspace's search.
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(describe(s.results()), QStringList{QStringLiteral("message:Lunch with JOSÉ tomorrow?")});
    // The clock has not moved since the text was set, so whatever shows now was matched without a
    // request. The accent is missing from the query and present in both names, "josé-notes" and
    // "José García".
    s.setText(QStringLiteral("jose"));
    // On the device at once: the channel and the person (the outsider is never offered).
    QCOMPARE(describe(s.results()),
             (QStringList{QStringLiteral("conversation:josé-notes"), QStringLiteral("person:jgarcia")}));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    // Message hits come after the conversations and people matched on the device, hence the last
    // entry.
    QCOMPARE(describe(s.results()).last(), QStringLiteral("message:Lunch with JOSÉ tomorrow?"));
    // Olga exists in the workspace but is external, so she is left out. The title speaks of
    // searching because the wait for this text has begun and its requests are still to come.
    s.setText(QStringLiteral("olga"));
    QVERIFY(s.results().isEmpty());
    QCOMPARE(s.emptyTitle(), QStringLiteral("Searching your workspace\u2026"));
}

void TestWorkspaceSearch::failuresAndTheLimit()
{
    SearchWorld world;
    // The script covers one request: the first load of the people fails and the one made by
    // retry() gets the real answer.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/users"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    s.start();
    QVERIFY(waitUntil([&] { return !s.peopleLoading(); }));
    // An error of the people list shows although no text has been entered.
    QCOMPARE(s.error(), std::optional(search_text::peopleError));
    QCOMPARE(s.emptyTitle(), QStringLiteral("Search paused"));
    // Not under "Messages"; "Retry" loads the people again.
    s.setScopeLabel(search_text::messages);
    QVERIFY(!s.error());
    // Back to a scope that shows people, so that retry() has the failed load to repeat.
    s.setScopeLabel(search_text::people);
    s.retry();
    QVERIFY(waitUntil([&] { return !s.peopleLoading(); }));
    QVERIFY(!s.error());
    QVERIFY(describe(s.results()).contains(QStringLiteral("person:jgarcia")));

    // A failed message search: the sentence whatever the scope, no results of that query.
    s.setScopeLabel(search_text::everything);
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/search"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    // "bob" would also match on the device, yet a failed message search still sets the error, and
    // there is no empty line beside it.
    s.setText(QStringLiteral("bob"));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(s.error(), std::optional(search_text::messageError));
    QVERIFY(!s.emptyLine());

    // No answer within 8 s counts the same.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/search"), testing::Reply::hanging());
    // Changing the scope clears the error and starts the search over, wait included: the next 250
    // ms bring the second request, counted after the one that failed.
    s.setScopeLabel(search_text::messages);
    QVERIFY(!s.error());
    world.time.advance(Millis(250));
    // The request has to be on its way before the clock jumps, so that the 8 seconds run against a
    // search that was really sent.
    QVERIFY(waitUntil([&] { return world.searches() == 2; }));
    // Real time passes while the virtual clock stands still, so the search must still be waiting:
    // its limit is measured on the virtual clock alone.
    quietPeriod();
    QVERIFY(s.searching());
    // The whole limit in one step, counted from the sending and not from the 250 ms wait before
    // it.
    world.time.advance(Millis(8000));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(s.error(), std::optional(search_text::messageError));
    QVERIFY(s.results().isEmpty());
}

void TestWorkspaceSearch::workSearchFailureAlone()
{
    SearchWorld world;
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("plan review at noon"));
    // Only the work search fails, and only once; the message search beside it is answered as
    // usual.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/work/search"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    s.setText(QStringLiteral("plan"));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    // Half a failure keeps the other half: the error names the work search and the message found
    // stays in the list.
    QCOMPARE(s.error(), std::optional(search_text::workError));
    QCOMPARE(describe(s.results()), QStringList{QStringLiteral("message:plan review at noon")});
    // "Retry" runs the query again; the workspace answers its empty lists now.
    s.retry();
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QVERIFY(!s.error());
    // The failed request and the one from retry(), which waits its 250 ms again before it is sent.
    QCOMPARE(world.workSearches(), 2);
}

// A query the server refuses for its length (20,000 accented letters make an address of 120 kB)
// is a failed search like any other: the scope's failure text, and "Retry" asks again.
void TestWorkspaceSearch::aQueryTooLongToSend_data()
{
    // The error column holds the sentence expected for the scope. "Everything" asks both endpoints
    // with the same long text, and the message error is the one that shows.
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("error");
    QTest::newRow("everything") << search_text::everything << search_text::messageError;
    QTest::newRow("messages") << search_text::messages << search_text::messageError;
    QTest::newRow("decisions") << search_text::decisions << search_text::workError;
}

void TestWorkspaceSearch::aQueryTooLongToSend()
{
    QFETCH(QString, scope);
    QFETCH(QString, error);
    SearchWorld world;
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("plan review at noon"));
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    s.setScopeLabel(scope);
    // U+00E9 takes two bytes in UTF-8 and each byte three characters once percent-encoded
    // (%C3%A9), so 20,000 letters become 20,000 × 6 = 120,000 characters.
    s.setText(QString(20000, QChar(0x00E9)));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(s.error(), std::optional(error));
    QCOMPARE(s.emptyTitle(), QStringLiteral("Search paused"));
    // "Retry" runs the query again, which the server refuses again.
    s.retry();
    // retry() clears the error and counts as searching at once, before the wait has passed and
    // anything is sent.
    QVERIFY(s.searching());
    QVERIFY(!s.error());
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QCOMPARE(s.error(), std::optional(error));

    // A new text clears the error straight away, and the short query then succeeds: the refusal
    // leaves nothing behind that blocks later searches.
    s.setText(QStringLiteral("plan"));
    QVERIFY(!s.error());
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QVERIFY(!s.error());
}

void TestWorkspaceSearch::conversationCapAndDirectMessages()
{
    // The input holds 26 conversations: Amy's direct message, 24 channels and Zed's direct
    // message, which is placed last so that it falls beyond the cap of 20. Carl has no direct
    // message and no display name.
    const User me = person(QStringLiteral("u0"), QStringLiteral("me"), QStringLiteral("Me"));
    const User amy = person(QStringLiteral("u1"), QStringLiteral("amy"), QStringLiteral("Amy"));
    const User zed = person(QStringLiteral("u2"), QStringLiteral("zed"), QStringLiteral("Zed"));
    const User carl = person(QStringLiteral("u3"), QStringLiteral("carl"));
    SearchListInput in;
    in.scope = search_text::everything;
    in.meId = me.id();
    // Deliberately out of order and with the user's own entry among them: the results drop that
    // one by meId and list the others as amy, carl, zed.
    in.people = {zed, me, carl, amy};
    in.channels << dmWith(QStringLiteral("d-amy"), amy);
    for (int i = 0; i < 24; ++i)
        in.channels << channelNamed(QStringLiteral("c%1").arg(i),
                                    QStringLiteral("team-%1").arg(i, 2, 10, QLatin1Char('0')));
    in.channels << dmWith(QStringLiteral("d-zed"), zed);

    const QStringList all = describe(workspaceSearchResults(in));
    // 20 conversations plus two people. Amy is not repeated as a person because her direct message
    // is already among the 20.
    QCOMPARE(all.size(), 22);
    QCOMPARE(all.first(), QStringLiteral("dm:amy"));
    // Index 0 is Amy's direct message, so indexes 1 to 19 hold team-00 to team-18, and team-19 to
    // team-23 are cut off.
    QCOMPARE(all.at(19), QStringLiteral("conversation:team-18"));
    // Amy shows once (among the 20); Zed's direct message lies beyond them and shows with the people.
    QCOMPARE(all.mid(20), (QStringList{QStringLiteral("person:carl"), QStringLiteral("dm:zed")}));

    // Under people no channel is listed, and whoever has a direct message appears as that
    // conversation instead of as a person.
    in.scope = search_text::people;
    QCOMPARE(describe(workspaceSearchResults(in)),
             (QStringList{QStringLiteral("dm:amy"), QStringLiteral("person:carl"), QStringLiteral("dm:zed")}));

    in.scope = search_text::everything;
    // The case is ignored and the match is on the text as a whole: team-02 and team-12 contain a 2
    // but not "team-2". The cap does not hide team-20 to team-23 here, so it counts matches, not
    // positions in the input.
    in.text = QStringLiteral("TEAM-2");
    QCOMPARE(describe(workspaceSearchResults(in)),
             (QStringList{QStringLiteral("conversation:team-20"), QStringLiteral("conversation:team-21"),
                          QStringLiteral("conversation:team-22"), QStringLiteral("conversation:team-23")}));
}

void TestWorkspaceSearch::workItemsOutsideTheConversationsAreDropped()
{
    // Four items, each with its own twist: t1 lies in c9, which is not among the channels below,
    // t2 has a name in place of a title, and f1 has neither and gets the text "Shared file".
    const json::Object answer = json::parseObject(R"({
        "decisions": [{"id": "d1", "title": "Ship it", "channel_id": "c1"}],
        "tasks": [{"id": "t1", "title": "Elsewhere", "channel_id": "c9"}, {"id": "t2", "name": "Named", "channel_id": "c1"}],
        "files": [{"id": "f1", "channel_id": "c1"}]
    })");
    const QList<Channel> channels{channelNamed(QStringLiteral("c1"), QStringLiteral("design"))};
    const QList<WorkspaceWorkSearchResult> work = workSearchResults(answer, channels);
    // Three of the four are left, t1 being dropped while the answer is read and not later when the
    // list is built.
    QCOMPARE(work.size(), 3);
    QCOMPARE(work.at(0).id(), QStringLiteral("d1"));
    SearchListInput in;
    in.channels = channels;
    in.work = work;
    in.scope = search_text::everything;
    // The text is empty, so nothing is filtered out; conversations lead, followed by decisions,
    // tasks and files.
    QCOMPARE(describe(workspaceSearchResults(in)),
             (QStringList{QStringLiteral("conversation:design"), QStringLiteral("decision:Ship it"),
                          QStringLiteral("task:Named"), QStringLiteral("file:Shared file")}));
    in.scope = search_text::files;
    QCOMPARE(describe(workspaceSearchResults(in)), QStringList{QStringLiteral("file:Shared file")});
    // A missing list is empty.
    QVERIFY(workSearchResults(json::parseObject("{}"), channels).isEmpty());
}

// The work results come from the workspace itself: its decisions, tasks and shared files.
void TestWorkspaceSearch::theWorkspaceFindsItsWorkItems()
{
    SearchWorld world;
    auto &items = world.ws().get<testing::WorkItemsDomain>();
    items.addDecision(
        {.channelId = world.general, .title = QStringLiteral("Ship the roadmap"), .ownerId = world.w.aliceId});
    items.addTask(
        {.channelId = world.general, .title = QStringLiteral("Draft the roadmap"), .ownerId = world.w.aliceId});
    // The file is uploaded by Bob and then attached to a message of his in general, where Alice is
    // a member too.
    const QString file = world.ws().get<testing::AttachmentsDomain>().upload(
        world.bobId, world.general, QStringLiteral("Roadmap.pdf"), "%PDF-1.4\n");
    // The body avoids the word searched for, so the message itself is no hit and the expected list
    // holds work items alone.
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("attached"), {.attachmentIds = {file}});
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::everything, world.time);
    // Lower case on purpose: the file is called "Roadmap.pdf" and must be found all the same.
    s.setText(QStringLiteral("roadmap"));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !s.searching(); }));
    QVERIFY(!s.error());
    QCOMPARE(describe(s.results()),
             (QStringList{QStringLiteral("decision:Ship the roadmap"), QStringLiteral("task:Draft the roadmap"),
                          QStringLiteral("file:Roadmap.pdf")}));
}

void TestWorkspaceSearch::findChannelMode()
{
    SearchWorld world;
    // The channels scope is given at construction and is what turns off both the server searches
    // and the loading of people.
    WorkspaceSearch s(world.w.api.get(), world.channels(), WorkspaceSearchScope::channels, world.time);
    s.start();
    s.setText(QStringLiteral("JOSE"));
    // Past the 250 ms wait, so a search that was wrongly scheduled would have been sent by now and
    // be counted below.
    world.time.advance(Millis(300));
    QTRY_COMPARE_WITH_TIMEOUT(describe(s.results()), QStringList{QStringLiteral("conversation:josé-notes")}, 20000);
    quietPeriod(); // time for a server search that must not come
    QCOMPARE(world.searches() + world.workSearches(), 0);
    // start() was called above, yet in this mode it must not ask for the users.
    QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/users")), 0);
    // Without text every channel is listed in the order given, but not the direct message with
    // Bob, which is no channel to find.
    s.setText(QString());
    QCOMPARE(describe(s.results()),
             (QStringList{QStringLiteral("conversation:general"), QStringLiteral("conversation:josé-notes")}));
    s.setText(QStringLiteral("zzz"));
    // No request is pending in this mode, so the title says at once that nothing matches, instead
    // of that a search is running.
    QCOMPARE(s.emptyTitle(), QStringLiteral("No matches yet"));
    QCOMPARE(s.emptyLine(), std::optional(QStringLiteral("Try part of a channel name.")));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkspaceSearch)
#include "tst_workspace_search.moc"
