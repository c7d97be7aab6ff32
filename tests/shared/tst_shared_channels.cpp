// Shared channels: the invite and externals calls against the test workspace, the records, and
// the store's flags, access events, relayed channel changes and replacement.
#include "guests/guest_api.h"
#include "guests/link_store_support.h"
#include "shared/shared_api.h"
#include "shared/shared_store.h"
#include "support/changes.h"
#include "testing/test_clients.h"

#include <QSignalSpy>
#include <QTest>
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;
using testing::SharedChannelsDomain;
namespace api = ruvo::SharedChannelsApi;

namespace {

// Starts from a record holding only an id and writes extra over it key by key, so a case names
// just the field it is about. For example, {"joins", 2} gives {"id": "ci1", "joins": 2}, and an
// "id" in extra would replace "ci1".
json::Object invite(json::Object extra = {})
{
    json::Object o{{"id", "ci1"}};
    for (const auto &kv : extra)
        o[kv.key()] = kv.value();
    return o;
}

} // namespace

// The class has no fields. Each test that needs a workspace builds its own Member, so no flag,
// script or request count carries over from one test to the next.
class TestSharedChannels : public QObject {
    Q_OBJECT
private slots:
    void invitesAndExternalsOnTheWorkspace();
    void joiningByTheLinkPostsTheJoinLineAndSharesTheChannel();
    void inviteRecords();
    void externalRecords();
    void listsMustHoldObjects();
    void idsInPathsAreEncodedOrRefused();
    void inviteLinkUrl();
    void flagsFollowTheConfig();
    void accessEventLeavesEnabledAloneUntilTheReload();
    void refusalTurnsAccessOffAndRereads();
    void channelChangesAreRelayed();
    void onlyTheLatestLoadApplies();
    void anotherAccountGetsANewStoreAndTheOldOneIsSilent();
};

// Takes one channel from its first invite to the end of outside work. The steps build on each
// other: the later list checks count on the two invites and two people made at the start.
void TestSharedChannels::invitesAndExternalsOnTheWorkspace()
{
    Member w;
    w.feature("shared_channels", true);
    w.permit(true);
    auto &shared = w.ws().get<SharedChannelsDomain>();
    const QString c = w.ws().addChannel(QStringLiteral("launch"), {}, true, w.aliceId);
    const QString invites = QStringLiteral("/api/channels/%1/invites").arg(c);

    // The spaces around the label must be gone before the request leaves. The body is compared
    // byte for byte, so it also shows that nothing but the label is sent.
    const ChannelInvite acme = runSync(api::createChannelInvite(*w.api, c, QStringLiteral("  Acme  ")));
    QCOMPARE(w.server.lastRequest("POST", invites)->body, QByteArray(R"({"label":"Acme"})"));
    QCOMPARE(acme.label(), QStringLiteral("Acme"));
    QCOMPARE(acme.joins(), 0);
    QVERIFY(acme.path().startsWith(u'/'));
    // Nobody joins by this second invite. It shows that joins are counted per invite, and it is
    // the one stopped by itself further down.
    const ChannelInvite beta = runSync(api::createChannelInvite(*w.api, c, QStringLiteral("Beta")));

    const QString dana = shared.join(acme.path(), QStringLiteral("Dana"));
    shared.join(acme.path(), QStringLiteral("Eli"));
    // The list has to be read again: acme is a record parsed from the create answer, and it still
    // says 0 joins after Dana and Eli come in.
    const QList<ChannelInvite> listed = runSync(api::channelInvites(*w.api, c));
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].joins(), 2);
    QCOMPARE(listed[1].id(), beta.id());

    QList<ExternalPerson> people = runSync(api::channelExternals(*w.api, c));
    QCOMPARE(people.size(), 2);
    QCOMPARE(people[0].user().id(), dana);
    QVERIFY(people[0].user().external());
    QCOMPARE(people[0].company(), QStringLiteral("Acme"));
    QVERIFY(people[0].joinedAt() && !people[0].removedAt());

    runSync(api::removeExternal(*w.api, c, dana));
    QCOMPARE(w.server.lastRequest("DELETE", QStringLiteral("/api/channels/%1/externals/%2").arg(c, dana))->body,
             QByteArray());
    // Removing someone marks their entry and keeps it in the list. Had Dana's entry been dropped,
    // Eli would now be first, with no removal date, and this check would fail.
    QVERIFY(runSync(api::channelExternals(*w.api, c))[0].removedAt());

    const ChannelInvite stopped = runSync(api::stopChannelInvite(*w.api, c, beta.id()));
    QVERIFY(stopped.stoppedAt());
    QVERIFY_THROWS_EXCEPTION(testing::ApiError, shared.join(beta.path()));

    runSync(api::endExternalWork(*w.api, c));
    QCOMPARE(w.server.lastRequest("POST", QStringLiteral("/api/channels/%1/externals/end").arg(c))->body, QByteArray());
    // One invite is already stopped and one person already removed at this point, so the two loops
    // cover those entries as well as the ones the end call itself has to close.
    for (const ChannelInvite &i : runSync(api::channelInvites(*w.api, c)))
        QVERIFY(i.stoppedAt());
    for (const ExternalPerson &p : runSync(api::channelExternals(*w.api, c)))
        QVERIFY(p.removedAt());

    // Without the permission the server refuses with the code the dialogs recognise.
    w.permit(false);
    // The exception is kept whole, whatever its type, because guestLinksRefused judges the
    // exception itself and not a status or a text taken from it.
    std::exception_ptr refusal;
    try {
        runSync(api::createChannelInvite(*w.api, c, QStringLiteral("Gamma")));
    } catch (...) {
        refusal = std::current_exception();
    }
    QVERIFY(guestLinksRefused(refusal));
}

// Someone from outside opens the invite as a browser would: they join under the company given (the
// invite's label otherwise), the channel gets their "joined" line, and it counts as shared while a
// link is open or someone from outside is in.
void TestSharedChannels::joiningByTheLinkPostsTheJoinLineAndSharesTheChannel()
{
    Member w;
    w.feature("shared_channels", true);
    w.permit(true);
    auto &conversations = w.ws().get<testing::ConversationsDomain>();
    const QString c = w.ws().addChannel(QStringLiteral("launch"), {}, true, w.aliceId);
    // The channel starts out unshared, so the check after the create call shows that an open
    // invite is enough to share it, before anyone has joined.
    QVERIFY(!conversations.findChannel(c)->shared);
    const ChannelInvite acme = runSync(api::createChannelInvite(*w.api, c, QStringLiteral("Acme")));
    QVERIFY(conversations.findChannel(c)->shared);

    // A separate client that is given only the server's origin, so the link is opened without
    // going through the member's own w.api.
    HttpClient browser(w.server.origin());
    const Answer opened = browser.get(acme.path() + QStringLiteral("?name=Ana%20Silva&company=Initech"));
    QCOMPARE(opened.status, 200);
    const QString ana = json::str(opened.json().at("user_id").as_string());
    // Eli gives no company, so he gets the invite's label, "Acme", while Ana keeps the "Initech"
    // from her query.
    const QString eli = w.ws().get<SharedChannelsDomain>().join(acme.path(), QStringLiteral("Eli"));
    const QList<ExternalPerson> people = runSync(api::channelExternals(*w.api, c));
    QCOMPARE(people.size(), 2);
    QCOMPARE(people[0].user().displayName(), QStringLiteral("Ana Silva"));
    QCOMPARE(people[0].company(), QStringLiteral("Initech"));
    QCOMPARE(people[1].company(), QStringLiteral("Acme"));
    QStringList joined;
    // Only messages of kind "joined" are collected, so other lines in the channel cannot upset the
    // result. The ids are compared as a list, which checks the order of joining as well as who
    // joined.
    for (const QString &m : conversations.messageIds(c)) {
        const json::Object message = w.ws().message(m);
        if (message.at("kind").as_string() == "joined")
            joined << json::str(message.at("user_id").as_string());
    }
    QCOMPARE(joined, (QStringList{ana, eli}));

    runSync(api::stopChannelInvite(*w.api, c, acme.id()));
    // The same path answered 200 before the stop. Now it answers 410, the HTTP status for
    // something that is gone.
    QCOMPARE(browser.get(acme.path()).status, 410);
    QVERIFY(conversations.findChannel(c)->shared); // Ana and Eli are still in
    // With the link already stopped, the people inside are the last thing that keeps the channel
    // shared, so ending their work clears the flag.
    runSync(api::endExternalWork(*w.api, c));
    QVERIFY(!conversations.findChannel(c)->shared);
}

// Parses records directly, without a server, to pin down which odd values are tolerated and which
// reject the whole invite.
void TestSharedChannels::inviteRecords()
{
    // A missing or null count reads as 0. A fractional one is cut, not rounded, so 2.9 gives 2.
    const struct {
        const char *name;
        json::Object extra;
        qint64 joins;
    } rows[] = {
        {"joins absent", {}, 0},
        {"joins null", {{"joins", nullptr}}, 0},
        {"joins 2", {{"joins", 2}}, 2},
        {"joins 2.0", {{"joins", 2.0}}, 2},
        {"joins 2.9", {{"joins", 2.9}}, 2},
    };
    for (const auto &row : rows)
        QVERIFY2(ChannelInvite::fromJson(invite(row.extra)).joins() == row.joins, row.name);

    // created_at is a number here and the record still parses, whereas a label, path or channel_id
    // of the wrong type is refused below.
    const ChannelInvite full =
        ChannelInvite::fromJson(invite({{"label", "Acme"},
                                        {"path", "/join/x"},
                                        {"stopped_at", "2025-03-04T09:00:00Z"},
                                        {"created_by", json::Object{{"id", "u1"}, {"username", "alice"}}},
                                        {"created_at", 7}}));
    QCOMPARE(full.label(), QStringLiteral("Acme"));
    QCOMPARE(full.path(), QStringLiteral("/join/x"));
    QCOMPARE(full.stoppedAt(), parseIso8601(u"2025-03-04T09:00:00Z"));
    // A stopped_at that is not text reads as no date, so the invite counts as open, and a
    // created_by that is not an object does not fail the parse. Absent label and path come back
    // empty.
    const ChannelInvite bare = ChannelInvite::fromJson(invite({{"stopped_at", 5}, {"created_by", "alice"}}));
    QVERIFY(bare.label().isEmpty() && bare.path().isEmpty() && !bare.stoppedAt());

    // The first record lacks the id, the one field that invite() always supplies. A count given as
    // the text "2" is not converted. A created_by that is an object must be a complete user, so
    // one without a username fails, though the plain text "alice" passed above.
    const json::Object broken[] = {
        json::Object{{"label", "Acme"}}, invite({{"joins", "2"}}),
        invite({{"label", 5}}),          invite({{"path", json::Array{}}}),
        invite({{"channel_id", 3}}),     invite({{"created_by", json::Object{{"id", "u1"}}}}),
    };
    for (const json::Object &o : broken)
        QVERIFY_THROWS_EXCEPTION(json::ParseError, ChannelInvite::fromJson(o));
}

void TestSharedChannels::externalRecords()
{
    // The user's own company differs from the one in the record below, so the two checks show that
    // neither value overwrites the other.
    const json::Object user{{"id", "u5"}, {"username", "dana"}, {"external", true}, {"company", "Acme Inc"}};
    // "never" is text but not a date, so it reads as no removal date instead of failing the parse.
    const ExternalPerson p = ExternalPerson::fromJson(json::Object{
        {"user", user}, {"company", "Acme"}, {"joined_at", "2025-03-04T09:00:00Z"}, {"removed_at", "never"}});
    QCOMPARE(p.user().company(), QStringLiteral("Acme Inc"));
    QCOMPARE(p.company(), QStringLiteral("Acme"));
    QVERIFY(p.joinedAt() && !p.removedAt());

    // The first three cases show that the user is required, must be an object and needs more than
    // an id. The others add a field of the wrong type to a valid user.
    const json::Object broken[] = {
        json::Object{{"company", "Acme"}},
        json::Object{{"user", "u5"}},
        json::Object{{"user", json::Object{{"id", "u5"}}}},
        json::Object{{"user", user}, {"company", 1}},
        json::Object{{"user", user}, {"invite_id", 1}},
        json::Object{{"user", user}, {"invite_label", false}},
    };
    for (const json::Object &o : broken)
        QVERIFY_THROWS_EXCEPTION(json::ParseError, ExternalPerson::fromJson(o));
}

void TestSharedChannels::listsMustHoldObjects()
{
    Member w;
    const QString c = QStringLiteral("c1");
    // Each answer is given to both calls, and each call picks out its own key. A missing list
    // counts as empty, while one bad element fails the whole list instead of being skipped.
    const struct {
        const char *name;
        json::Object answer;
        const char *invites;   // outcome
        const char *externals; // outcome
    } rows[] = {
        {"absent", {}, "ok", "ok"},
        {"an element is not an object",
         {{"invites", json::Array{invite(), 1}}, {"externals", json::Array{"u5"}}},
         "parse",
         "parse"},
        {"not a list", {{"invites", "ci1"}, {"externals", json::Object{}}}, "parse", "parse"},
    };
    for (const auto &row : rows) {
        w.server.script("GET", "/api/channels/c1/invites", Reply::json(200, row.answer));
        w.server.script("GET", "/api/channels/c1/externals", Reply::json(200, row.answer));
        // Starts at -1 so that the later comparison with 0 shows the callback really received an
        // empty list.
        int invites = -1;
        QCOMPARE(
            outcome(api::channelInvites(*w.api, c), [&](const QList<ChannelInvite> &l) { invites = int(l.size()); }),
            QString::fromUtf8(row.invites));
        QCOMPARE(outcome(api::channelExternals(*w.api, c)), QString::fromUtf8(row.externals));
        // Wrapped in QByteArray to compare the text; a bare == between two char pointers would
        // compare addresses.
        if (QByteArray(row.invites) == "ok")
            QCOMPARE(invites, 0);
    }
    // The invite a create or stop answers is required.
    w.server.script("POST", "/api/channels/c1/invites", Reply::json(200, json::Object{{"id", "ci1"}}));
    // The scripted body is an invite record by itself, not one under an "invite" key like the stop
    // answer in the next test, so the call must fail to parse.
    QCOMPARE(outcome(api::createChannelInvite(*w.api, c, QStringLiteral("Acme"))), QStringLiteral("parse"));
}

void TestSharedChannels::idsInPathsAreEncodedOrRefused()
{
    Member w;
    w.server.script("DELETE", "/api/channels/*/invites/*", Reply::json(200, json::Object{{"invite", invite()}}));
    // Unencoded, the slash would split the id into two path segments and the question mark would
    // start a query. They must arrive as %2F and %3F.
    runSync(api::stopChannelInvite(*w.api, QStringLiteral("c/1"), QStringLiteral("i?2")));
    QCOMPARE(w.server.requests().last().path, QStringLiteral("/api/channels/c%2F1/invites/i%3F2"));

    // Cleared so that the final count of 0 shows the bad ids were refused before any request went
    // out.
    w.server.clearRequests();
    // Percent-encoding cannot help with these three: it leaves dots as they are, and "." and ".."
    // are path segments that URL handling may resolve away. An empty id would leave a segment with
    // nothing in it.
    const QString dots[] = {QString(), QStringLiteral("."), QStringLiteral("..")};
    for (const QString &bad : dots) {
        QCOMPARE(outcome(api::channelInvites(*w.api, bad)), QStringLiteral("argument"));
        QCOMPARE(outcome(api::removeExternal(*w.api, QStringLiteral("c1"), bad)), QStringLiteral("argument"));
        QCOMPARE(outcome(api::stopChannelInvite(*w.api, QStringLiteral("c1"), bad)), QStringLiteral("argument"));
        QCOMPARE(outcome(api::endExternalWork(*w.api, bad)), QStringLiteral("argument"));
    }
    QCOMPARE(w.server.requests().size(), 0);
}

void TestSharedChannels::inviteLinkUrl()
{
    const RuvoApi a(QStringLiteral("https://ws.example"), Timers::system());
    // An empty path is not an error: it gives the workspace's origin.
    QCOMPARE(externalLinkUrl(a, QString()), std::optional<QString>(QStringLiteral("https://ws.example")));
    QCOMPARE(externalLinkUrl(a, QStringLiteral("/join/x")),
             std::optional<QString>(QStringLiteral("https://ws.example/join/x")));
    QCOMPARE(externalLinkUrl(a, QStringLiteral("@other.example/x")), std::nullopt);
    QCOMPARE(externalLinkUrl(a, QStringLiteral("//other.example/x")), std::nullopt);
}

// Shows that enabled comes from the config and allowed from /api/me, and that a failed read of
// either leaves its flag off.
void TestSharedChannels::flagsFollowTheConfig()
{
    const struct {
        const char *name;
        std::function<void(Member &)> setUp;
        bool enabled;
        bool allowed;
        // How often /api/me is expected to be read: not at all while the feature is off, once when
        // it is on.
        int meReads;
    } rows[] = {
        {"absent",
         [](Member &w) {
             w.features(json::Object{{"guests", true}});
         },
         false, false, 0},
        {"false", [](Member &w) { w.feature("shared_channels", false); }, false, false, 0},
        {"\"true\"",
         [](Member &w) {
             // The text "true" is not the boolean, so the feature must stay off.
             w.features(json::Object{{"shared_channels", "true"}});
         },
         false, false, 0},
        {"config down",
         [](Member &w) {
             w.server.script("GET", "/api/config", Reply::error(503, QStringLiteral("Down.")),
                             testing::WorkspaceServer::kAlways);
         },
         false, false, 0},
        {"true, not allowed",
         [](Member &w) {
             w.feature("shared_channels", true);
             w.permit(false);
         },
         true, false, 1},
        {"true and allowed", [](Member &w) { w.feature("shared_channels", true); }, true, true, 1},
        {"true, /api/me down",
         [](Member &w) {
             // The permission was granted before setUp ran, so allowed is off here purely because
             // the answer could not be read.
             w.feature("shared_channels", true);
             w.server.script("GET", "/api/me", Reply::error(500, QStringLiteral("Broken.")),
                             testing::WorkspaceServer::kAlways);
         },
         true, false, 1},
    };
    for (const auto &row : rows) {
        Member w;
        // Granted before setUp so that a row can take it back, and so that the rows with the
        // feature off show that the permission alone does not set allowed.
        w.permit(true);
        row.setUp(w);
        // Asked for only after setUp, so that the store's first load meets the row's config and
        // scripts.
        const SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
        QVERIFY2(finished(store->ready()), row.name); // the first load
        QVERIFY2(store->enabled() == row.enabled && store->allowed() == row.allowed, row.name);
        QVERIFY2(w.count("GET", "/api/me") == row.meReads, row.name);
    }
}

void TestSharedChannels::accessEventLeavesEnabledAloneUntilTheReload()
{
    Member w;
    // Permission without the feature: the config keeps both flags off, so whatever turns on next
    // comes from the event alone.
    w.permit(true);
    const SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
    QVERIFY(finished(store->ready()));
    QVERIFY(!store->enabled() && !store->allowed());

    Heard heard(*store);
    const quint64 before = store->generation();
    // Emitted on the api object itself, so the store handles the envelope inside this call and its
    // flags can be checked with no wait.
    emit w.api->accountEnvelopes(json::Object{{"type", "guest_access_changed"}, {"guest_links", true}});
    QVERIFY(store->allowed()); // at once
    QVERIFY(!store->enabled());
    QVERIFY(store->generation() > before);
    // Listeners are told on a later turn, not during the emit, so the count is read only after
    // that turn has run.
    deliverChanges();
    QCOMPARE(heard.times, 1);
    QVERIFY(finished(store->ready())); // the reload the event started
    // The reload has the last word: the config still lacks the feature, so the access granted by
    // the event is dropped again, without a read of /api/me.
    QVERIFY(!store->enabled() && !store->allowed());
    QCOMPARE(w.count("GET", "/api/me"), 0);

    // Over the account socket, with the feature on: the administrator takes the permission.
    w.feature("shared_channels", true);
    QVERIFY(finished(store->refresh()));
    QVERIFY(store->enabled() && store->allowed());
    SocketPtr socket = runSync(w.api->connectAccount());
    // Taken away only once the socket is open, so that the news can travel over it. It arrives in
    // its own time, hence the wait.
    w.permit(false);
    QVERIFY(waitUntil([&] { return !store->allowed(); }));
    QVERIFY(store->enabled());
}

void TestSharedChannels::refusalTurnsAccessOffAndRereads()
{
    Member w;
    w.feature("shared_channels", true);
    w.permit(true);
    const SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
    QVERIFY(finished(store->ready()));
    QVERIFY(store->allowed());
    // Counted from here because the first load has already read /api/me once.
    const int meReads = w.count("GET", "/api/me");

    // Drops allowed at once, before any answer from the server, and starts a new load, which
    // ready() then follows.
    store->accessRefused();
    QVERIFY(!store->allowed());
    QVERIFY(store->enabled());
    QVERIFY(finished(store->ready()));
    QCOMPARE(w.count("GET", "/api/me"), meReads + 1);
    QVERIFY(store->allowed()); // the server still lets her
}

void TestSharedChannels::channelChangesAreRelayed()
{
    Member w;
    w.feature("shared_channels", true);
    w.permit(true);
    const SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
    QSignalSpy changes(store.get(), &SharedChannelsStore::changes);
    // Only text is a channel id: missing, a number, a list and null relay nothing.
    const std::optional<json::Value> channelIds[] = {json::Value("c1"), std::nullopt, json::Value(7),
                                                     json::Value(json::Array{"c1"}), json::Value(nullptr)};
    for (const auto &id : channelIds) {
        json::Object e{{"type", "channel_externals_changed"}};
        // nullopt leaves the key out altogether, which is a different case from an explicit null.
        if (id)
            e["channel_id"] = *id;
        emit w.api->accountEnvelopes(e);
    }
    // Five envelopes went out and only the first relays. No event loop runs in between, so the
    // relay happens inside the emit.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toString(), QStringLiteral("c1"));

    // From the workspace: someone from outside joins by an invite path.
    const QString c = w.ws().addChannel(QStringLiteral("launch"), {}, true, w.aliceId);
    const ChannelInvite acme = runSync(api::createChannelInvite(*w.api, c, QStringLiteral("Acme")));
    // Opened after the invite is made, so the second change counted below is the one from the
    // join.
    SocketPtr socket = runSync(w.api->connectAccount());
    w.ws().get<SharedChannelsDomain>().join(acme.path());
    QVERIFY(waitUntil([&] { return changes.size() == 2; }));
    QCOMPARE(changes[1][0].toString(), c);
}

void TestSharedChannels::onlyTheLatestLoadApplies()
{
    Member w;
    w.permit(true);
    const SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
    QVERIFY(finished(store->ready()));

    const int reads = w.count("GET", "/api/config");
    // Answers a single read, 300 ms late, and says the feature is on. The next read gets the real
    // config, where it is off, so the flag tells which load was applied.
    w.server.script("GET", "/api/config",
                    Reply::json(200, json::Object{{"features", json::Object{{"shared_channels", true}}}}).after(300));
    const SharedTask<bool> first = store->refresh();
    // The first load's request must have reached the server before the second starts; otherwise
    // the second could take the delayed answer.
    QVERIFY(waitUntil([&] { return w.count("GET", "/api/config") == reads + 1; }));
    const SharedTask<bool> second = store->refresh();
    // ready() follows the latest load. The overtaken one does not count as finished, and its "on"
    // must not show in the store.
    QVERIFY(finished(store->ready()));
    QVERIFY(!finished(first));
    QVERIFY(!store->enabled());
    Q_UNUSED(second);
}

void TestSharedChannels::anotherAccountGetsANewStoreAndTheOldOneIsSilent()
{
    Member w;
    w.feature("shared_channels", true);
    w.permit(true);
    const QString bobId =
        w.ws().addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
    w.server.script("GET", "/api/config", Reply::real().after(200)); // her first load still runs
    const SharedChannelsStorePtr alices = sharedChannelsFor(w.api.get());
    // For the same account the same store is handed out again, so its users share one set of
    // flags.
    QCOMPARE(sharedChannelsFor(w.api.get()), alices);
    Heard heard(*alices);
    QSignalSpy alicesChanges(alices.get(), &SharedChannelsStore::changes);
    alices->accessRefused(); // told on the next turn, if at all

    w.api->setToken(w.ws().createSession(bobId));
    w.api->setMe(w.user(bobId));
    // Asking for the store under the new account is what creates Bob's and disposes of Alice's.
    const SharedChannelsStorePtr bobs = sharedChannelsFor(w.api.get());
    QVERIFY(bobs != alices);
    QVERIFY(alices->disposed());
    QCOMPARE(bobs->userId(), std::optional<QString>(bobId));
    QSignalSpy bobsChanges(bobs.get(), &SharedChannelsStore::changes);

    // Both stores were made for the same api object, so these envelopes would reach Alice's too if
    // it were still listening. The counts below expect one change for Bob's and none for hers.
    emit w.api->accountEnvelopes(json::Object{{"type", "channel_externals_changed"}, {"channel_id", "c1"}});
    emit w.api->accountEnvelopes(json::Object{{"type", "guest_access_changed"}, {"guest_links", true}});
    alices->accessRefused();
    // A disposed store finishes neither its pending load nor a new one.
    QVERIFY(!finished(alices->ready()));
    QVERIFY(!finished(alices->refresh()));
    // ready() is asked for afresh on each try, because the access event starts a reload that can
    // overtake the load being waited for.
    QVERIFY(waitUntil([&] { return finished(bobs->ready()); }));
    // Without this wait the zero counts below would prove little, as her delayed answer might
    // still be on its way.
    QVERIFY(lateAnswersLanded(w.server)); // her first load's answer
    deliverChanges();
    QCOMPARE(heard.times, 0);
    QCOMPARE(alicesChanges.size(), 0);
    QCOMPARE(bobsChanges.size(), 1);
    QVERIFY(!alices->enabled() && !alices->allowed());
    QVERIFY(finished(bobs->ready()));
    QVERIFY(bobs->enabled() && !bobs->allowed()); // bob has no permission
}

} // namespace RUVO_TEST_FILE

// Nothing here uses widgets, so the variant without a GUI is enough. The moc output is included
// after it because a Q_OBJECT class defined in a .cpp file needs its meta-object code in the same
// file.
RUVO_TEST_GUILESS_MAIN(TestSharedChannels)
#include "tst_shared_channels.moc"
