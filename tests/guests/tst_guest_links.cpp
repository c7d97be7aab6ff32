// Guest links: the calls as the server receives them, the link builder, the refusal test, and the
// store's flags, list and ordering of loads against the test workspace.
#include "support/captured_output.h"
#include "guests/guest_api.h"
#include "guests/guest_store.h"
#include "guests/link_store_support.h"
#include "support/changes.h"

#include <QTest>
#include <cstdio>
#include <unistd.h>
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::GuestLinksDomain;
using testing::Reply;

namespace {

// Also the prefix of the per-link paths: an id is appended for DELETE, and "/reset" after that for
// a reset.
const QString kLinks = QStringLiteral("/api/guest-links");

// Blocks until the call is answered. A refusal comes out as an exception, which
// refusedCreateTurnsAccessOffAndRereads catches to inspect.
GuestLinkIssued create(Member &w, bool anonymous = false, const QString &label = {})
{
    return runSync(GuestApi::createGuestLink(*w.api, anonymous, label));
}

// Holds just the fields GuestLink::fromJson insists on; linkRecords shows that leaving out the id,
// the channel or the guest's username makes it throw. The guest is the same for each link, so
// tests tell links apart by id and channel.
json::Object linkJson(const QString &id, const QString &channelId, bool claimed = false)
{
    json::Object o{{"id", json::value(id)},
                   {"channel_id", json::value(channelId)},
                   {"guest", json::Object{{"id", "u-g"}, {"username", "guest-1"}, {"kind", "guest"}}}};
    // An unclaimed link has no "claimed_at" key at all, so claimedAt() stays empty.
    if (claimed)
        o["claimed_at"] = "2025-03-04T09:00:00Z";
    return o;
}

// The guest has opened the link that was changed last.
bool lastClaimed(const GuestLinkStore &store)
{
    // The empty check must come first, because last() on an empty QList is not allowed. Looking at
    // the last entry works because the store moves an updated link to the end of its list.
    return !store.links().isEmpty() && store.links().last().claimedAt().has_value();
}

// Keeps the order of the list, so comparing the result checks the order of the links as well as
// which ones are there.
QStringList ids(const QList<GuestLink> &links)
{
    QStringList out;
    for (const GuestLink &l : links)
        out << l.id();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared here. Tests that talk to a server build
// their own Member, so features, permissions, scripted replies and recorded requests do not leak
// from one to the next. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestGuestLinks : public QObject {
    Q_OBJECT
private slots:
    void callsAsTheServerReceivesThem();
    void idsInPathsAreEncodedOrRefused();
    void resetAndEndOnTheWorkspace();
    void linkRecords();
    void linkBuilder();
    void refusalIsRecognised();
    void refusedCreateTurnsAccessOffAndRereads();
    void flagsFollowTheConfig();
    void enabledButNotAllowedStillLoadsLinks();
    void listFailuresKeepTheOldList();
    void onlyTheLatestRefreshApplies();
    void linkEventsAndAccessEvents();
    void eventsFromTheWorkspaceSocket();
    void anotherAccountGetsANewStoreAndTheOldOneIsSilent();
    void linkPathsStayOutOfOutputAndRequests();
};

void TestGuestLinks::callsAsTheServerReceivesThem()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    // Create leaves out whatever has its default: a label is trimmed, and one that is blank
    // afterwards is not sent, nor is anonymous when false. So "   " with false gives "{}", and "
    // Dana from Acme  " with true gives both keys. Bodies are compared byte for byte, so the order
    // of the keys counts too.
    const struct {
        bool anonymous;
        const char *label;
        const char *body;
    } creates[] = {
        {false, "", "{}"},
        {false, "   ", "{}"},
        {true, "", R"({"anonymous":true})"},
        {true, "  Dana from Acme  ", R"({"label":"Dana from Acme","anonymous":true})"},
    };
    for (const auto &row : creates) {
        const GuestLinkIssued issued = create(w, row.anonymous, QString::fromUtf8(row.label));
        QCOMPARE(w.server.lastRequest("POST", kLinks)->body, QByteArray(row.body));
        QCOMPARE(issued.link.anonymous(), row.anonymous);
        // The host gets an alias exactly when the link is anonymous.
        QCOMPARE(issued.link.hostAlias().isEmpty(), !row.anonymous);
        QVERIFY(issued.path.startsWith(u'/'));
        QVERIFY(!issued.link.claimedAt());
    }

    // A fifth link, after the four from the table, made with the defaults and so not anonymous.
    const QString id = create(w).link.id();
    const QString resetPath = kLinks + u'/' + id + QStringLiteral("/reset");
    // Without the third argument the body is empty, not "{}" as for create.
    runSync(GuestApi::resetGuestLink(*w.api, id));
    QCOMPARE(w.server.lastRequest("POST", resetPath)->body, QByteArray()); // the server keeps the setting
    QVERIFY(!w.ws().get<GuestLinksDomain>().find(id)->anonymous);
    const GuestLinkIssued anonymous = runSync(GuestApi::resetGuestLink(*w.api, id, true));
    QCOMPARE(w.server.lastRequest("POST", resetPath)->body, QByteArray(R"({"anonymous":true})"));
    QVERIFY(anonymous.link.anonymous());
    // An explicit false has to be sent here, unlike in create: for a reset, a missing value means
    // that the link keeps its setting, so dropping false would leave an anonymous link anonymous.
    runSync(GuestApi::resetGuestLink(*w.api, id, false));
    QCOMPARE(w.server.lastRequest("POST", resetPath)->body, QByteArray(R"({"anonymous":false})"));

    runSync(GuestApi::endGuestLink(*w.api, id));
    QCOMPARE(w.server.lastRequest("DELETE", kLinks + u'/' + id)->body, QByteArray());
    const QList<GuestLink> left = runSync(GuestApi::guestLinks(*w.api));
    // Five links were made and one ended, which leaves the four from the table.
    QCOMPARE(left.size(), 4);
    QVERIFY(!ids(left).contains(id));
}

void TestGuestLinks::idsInPathsAreEncodedOrRefused()
{
    Member w;
    // An id must stay one path segment. A raw "/" would split it, "?" would start the query and
    // "#" the fragment, so these are percent-encoded. An empty id would address the list itself,
    // and "." or ".." would be resolved away as a path step: "/api/guest-links/../reset" becomes
    // "/api/reset". Encoding does not help with dots, so those ids are refused.
    const struct {
        const char *id;
        const char *sent; // nullptr: refused before sending
    } rows[] = {
        {"gl-1_a.b~", "/api/guest-links/gl-1_a.b~"},
        {"a/b", "/api/guest-links/a%2Fb"},
        {"x?y#z", "/api/guest-links/x%3Fy%23z"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
    };
    for (const auto &row : rows) {
        const QString id = QString::fromUtf8(row.id);
        // Cleared for each row, so that the counts and positions below cover just this row's two
        // calls.
        w.server.clearRequests();
        // The outcome is taken as text, so a refused argument and a server error can be compared
        // alike. Reset runs before end, which fixes their places as requests 0 and 1.
        const QString reset = outcome(GuestApi::resetGuestLink(*w.api, id));
        const QString ended = outcome(GuestApi::endGuestLink(*w.api, id));
        if (!row.sent) {
            QCOMPARE(reset, QStringLiteral("argument"));
            QCOMPARE(ended, QStringLiteral("argument"));
            QCOMPARE(w.server.requests().size(), 0);
            continue;
        }
        const QString sent = QString::fromUtf8(row.sent);
        QCOMPARE(w.server.requests().size(), 2);
        QCOMPARE(w.server.requests()[0].path, sent + QStringLiteral("/reset"));
        QCOMPARE(w.server.requests()[1].path, sent);
        // No such link exists, so a 404 from the server shows that the encoded id got through to
        // the link lookup.
        QCOMPARE(ended, QStringLiteral("api 404 Guest link not found."));
    }
}

// The test workspace's side: a guest user and chat for every link, a reset kills the old path,
// ending deletes the chat.
void TestGuestLinks::resetAndEndOnTheWorkspace()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    // The server's own state, reached directly and not through the API, so that the test can play
    // the guest who opens a path.
    auto &links = w.ws().get<GuestLinksDomain>();
    const GuestLinkIssued first = create(w);
    const QList<Channel> channels = runSync(w.api->channels());
    QCOMPARE(channels.size(), 1);
    QCOMPARE(channels[0].id(), first.link.channelId());
    // The guest user and the chat exist as soon as the link is created, before anyone has opened
    // it.
    QVERIFY(channels[0].peer()->isGuest());

    const GuestLinkIssued renewed = runSync(GuestApi::resetGuestLink(*w.api, first.link.id()));
    QVERIFY(renewed.path != first.path);
    // A reset replaces the path but keeps the chat, so what was said in it stays with the link.
    QCOMPARE(renewed.link.channelId(), first.link.channelId());
    QVERIFY_THROWS_EXCEPTION(testing::ApiError, links.open(first.path));
    // Opening returns the id of the guest user, the same one the chat already has as its peer.
    QCOMPARE(links.open(renewed.path), channels[0].peer()->id());
    QVERIFY_THROWS_EXCEPTION(testing::ApiError, links.open(renewed.path)); // one guest per link
    // The claim made on the server side shows in the list the next time it is read.
    QVERIFY(runSync(GuestApi::guestLinks(*w.api))[0].claimedAt());

    runSync(GuestApi::endGuestLink(*w.api, first.link.id()));
    QVERIFY(runSync(w.api->channels()).isEmpty());
    QVERIFY(runSync(GuestApi::guestLinks(*w.api)).isEmpty());
    QVERIFY_THROWS_EXCEPTION(testing::ApiError, links.open(renewed.path));
}

void TestGuestLinks::linkRecords()
{
    // Unused or odd extra fields do no harm: "created_at" is a number and "expires_at" is no date,
    // yet the record parses. A null label counts as no label.
    const GuestLink full = GuestLink::fromJson(json::parseObject(R"({
        "id": "gl1", "channel_id": "d1", "claimed_at": "2025-03-04T09:00:00.5Z", "anonymous": true,
        "host_alias": "Amber Heron", "label": null, "created_at": 5, "expires_at": "soon",
        "guest": {"id": "u9", "username": "guest-9", "kind": "guest"}})"));
    QCOMPARE(full.id(), QStringLiteral("gl1"));
    QCOMPARE(full.channelId(), QStringLiteral("d1"));
    // The fraction of a second is kept, in microseconds: ".5" adds 500'000 to the whole second.
    QCOMPARE(full.claimedAt()->us, parseIso8601(u"2025-03-04T09:00:00Z")->us + 500'000);
    QVERIFY(full.anonymous());
    QCOMPARE(full.hostAlias(), QStringLiteral("Amber Heron"));

    // A bad value in these optional fields reads as unset and does not fail the record:
    // "yesterday" gives no claim time and the string "yes" is not true.
    const GuestLink lenient = GuestLink::fromJson(json::parseObject(
        R"({"id": "gl1", "channel_id": "d1", "claimed_at": "yesterday", "anonymous": "yes", "guest": {"id": "u", "username": "g"}})"));
    QVERIFY(!lenient.claimedAt());
    QVERIFY(!lenient.anonymous());
    QCOMPARE(lenient.hostAlias(), QString());

    // What a record cannot do without: a string id, a channel id, and a guest object with a
    // username. The label and the host alias may be absent, but a value of another type fails the
    // record, where a wrong "anonymous" or "claimed_at" is tolerated.
    const char *broken[] = {
        R"({"channel_id": "d1", "guest": {"id": "u", "username": "g"}})",
        R"({"id": 1, "channel_id": "d1", "guest": {"id": "u", "username": "g"}})",
        R"({"id": "gl1", "guest": {"id": "u", "username": "g"}})",
        R"({"id": "gl1", "channel_id": "d1"})",
        R"({"id": "gl1", "channel_id": "d1", "guest": "u"})",
        R"({"id": "gl1", "channel_id": "d1", "guest": {"id": "u"}})",
        R"({"id": "gl1", "channel_id": "d1", "guest": {"id": "u", "username": "g"}, "label": 3})",
        R"({"id": "gl1", "channel_id": "d1", "guest": {"id": "u", "username": "g"}, "host_alias": false})",
    };
    for (const char *text : broken)
        QVERIFY_THROWS_EXCEPTION(json::ParseError, GuestLink::fromJson(json::parseObject(text)));

    const json::Object link = linkJson(QStringLiteral("gl1"), QStringLiteral("d1"));
    QCOMPARE(GuestLinkIssued::fromJson(json::Object{{"link", link}, {"path", "/g/x"}}).path, QStringLiteral("/g/x"));
    // Both halves are required: a link without its path could not be handed out, and a path
    // without its link could not be listed.
    QVERIFY_THROWS_EXCEPTION(json::ParseError, GuestLinkIssued::fromJson(json::Object{{"link", link}}));
    QVERIFY_THROWS_EXCEPTION(json::ParseError, GuestLinkIssued::fromJson(json::Object{{"path", "/g/x"}}));
}

// Appended to the origin, a path that does not start with exactly one "/" would name another
// host ("@other.example" as user info, "//other.example" as a host) on a link that gets shared.
void TestGuestLinks::linkBuilder()
{
    // The port shows what plain appending would do: "@other.example/x" would turn
    // "ws.example:8443" into a user name and password in front of another host.
    const QString origin = QStringLiteral("https://ws.example:8443");
    // An empty path is the one exception to the leading slash and gives the bare origin. The rest
    // must start with a single "/"; a query such as "?c=1" is carried over unchanged.
    const struct {
        const char *path;
        const char *url; // nullptr: no link
    } rows[] = {
        {"", "https://ws.example:8443"},
        {"/", "https://ws.example:8443/"},
        {"/join/x", "https://ws.example:8443/join/x"},
        {"/guest/ab?c=1", "https://ws.example:8443/guest/ab?c=1"},
        {"//evil.example/x", nullptr},
        {"@other.example/x", nullptr},
        {".other.example/x", nullptr},
        {":1/x", nullptr},
        {"x", nullptr},
    };
    for (const auto &row : rows) {
        const auto url = linkUrl(origin, QString::fromUtf8(row.path));
        if (row.url)
            QCOMPARE(url, std::optional<QString>(QString::fromUtf8(row.url)));
        else
            QVERIFY2(!url, row.path);
    }
}

void TestGuestLinks::refusalIsRecognised()
{
    // Takes the error by its concrete type, so that the exception pointer holds an ApiException or
    // a ParseError and not a sliced base.
    const auto refused = [](auto error) { return guestLinksRefused(std::make_exception_ptr(error)); };
    // Status and code must both match. A 403 with another code or none, the right code under 401
    // or 400, and another exception that merely has the code as its text are all no refusal.
    QVERIFY(refused(ApiException(403, QStringLiteral("No."), QStringLiteral("guest_links_not_allowed"))));
    QVERIFY(!refused(ApiException(403, QStringLiteral("No."), QStringLiteral("forbidden"))));
    QVERIFY(!refused(ApiException(403, QStringLiteral("No."))));
    QVERIFY(!refused(ApiException(401, QStringLiteral("No."), QStringLiteral("guest_links_not_allowed"))));
    QVERIFY(!refused(ApiException(400, QStringLiteral("No."), QStringLiteral("guest_links_not_allowed"))));
    QVERIFY(!refused(json::ParseError("guest_links_not_allowed")));
    // No exception at all is no refusal, so a caller may pass an empty pointer.
    QVERIFY(!guestLinksRefused(nullptr));
}

void TestGuestLinks::refusedCreateTurnsAccessOffAndRereads()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    const GuestLinkStorePtr store = guestLinksFor(w.api.get());
    QVERIFY(finished(store->refresh()));
    QVERIFY(store->enabled() && store->allowed());

    // Another code is no refusal.
    w.server.script("POST", kLinks,
                    Reply::error(403, QStringLiteral("Not in this plan."), QStringLiteral("plan_limit")));
    // Stays null if create does not throw, which then fails the check below. The scripted reply is
    // used up by this one call; the next create reaches the real handler.
    std::exception_ptr other;
    try {
        create(w);
    } catch (...) {
        other = std::current_exception();
    }
    QVERIFY(other && !guestLinksRefused(other));

    // The server no longer lets her; the store has not heard yet.
    w.permit(false);
    // No account socket is connected in this test, so no event can tell the store about the
    // change.
    QVERIFY(store->allowed());
    std::exception_ptr refusal;
    try {
        create(w);
    } catch (...) {
        refusal = std::current_exception();
    }
    QVERIFY(guestLinksRefused(refusal));

    // Counted before accessRefused(), which starts the new read, so that exactly one more read of
    // "/api/me" can be expected.
    const int meReads = w.count("GET", "/api/me");
    Heard heard(*store);
    // Drops only the permission; the feature itself stays on. It also starts a reload, so the
    // server has the last word.
    store->accessRefused();
    QVERIFY(!store->allowed()); // at once
    QVERIFY(store->enabled());
    // Listeners are not called from within the change but on a later turn, which this runs.
    deliverChanges();
    QCOMPARE(heard.times, 1);
    QVERIFY(
        waitUntil([&] { return w.count("GET", "/api/me") == meReads + 1 && w.count("GET", "/api/guest-links") > 0; }));
    // The first notice was for the permission going off, the second comes when the reload has been
    // applied.
    QVERIFY(waitUntil([&] { return heard.times == 2; }));
    QVERIFY(store->enabled() && !store->allowed());
}

void TestGuestLinks::flagsFollowTheConfig()
{
    // The permission is granted in each row, so only the config can keep the flags off. The
    // feature counts as on for a boolean true alone: a string, a number, a list in place of the
    // object or a failed read all mean off.
    const struct {
        const char *name;
        std::function<void(Member &)> setUp;
    } rows[] = {
        {"guests absent",
         [](Member &w) {
             w.features(json::Object{{"inbox", true}});
         }},
        {"guests false", [](Member &w) { w.feature("guests", false); }},
        {"guests \"true\"",
         [](Member &w) {
             w.features(json::Object{{"guests", "true"}});
         }},
        {"guests 1",
         [](Member &w) {
             w.features(json::Object{{"guests", 1}});
         }},
        {"features a list",
         [](Member &w) {
             w.ws().get<testing::SettingsDomain>().setConfigValue(QStringLiteral("features"), json::Array{"guests"});
         }},
        {"config down",
         [](Member &w) {
             w.server.script("GET", "/api/config", Reply::error(503, QStringLiteral("Down.")),
                             testing::WorkspaceServer::kAlways);
         }},
    };
    for (const auto &row : rows) {
        Member w;
        w.permit(true);
        row.setUp(w);
        const GuestLinkStorePtr store = guestLinksFor(w.api.get());
        // A config that cannot be read still completes the load, as "off", and is not reported as
        // a dropped one.
        QVERIFY2(finished(store->refresh()), row.name);
        QVERIFY2(!store->enabled() && !store->allowed(), row.name);
        QVERIFY(store->links().isEmpty());
        // With the feature off the load stops after the config: neither the account nor the list
        // is asked for.
        QVERIFY2(w.count("GET", "/api/me") == 0, row.name);
        QVERIFY2(w.count("GET", "/api/guest-links") == 0, row.name);
    }
}

void TestGuestLinks::enabledButNotAllowedStillLoadsLinks()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    const QString id = create(w).link.id();
    // Taken away after the link was made, since creating needs it. Links that exist must still be
    // listed, so that they can be found and ended.
    w.permit(false);
    const GuestLinkStorePtr store = guestLinksFor(w.api.get());
    QVERIFY(finished(store->refresh()));
    QVERIFY(store->enabled());
    QVERIFY(!store->allowed());
    QCOMPARE(ids(store->links()), QStringList{id});
    QCOMPARE(store->forChannel(store->links()[0].channelId())->id(), id);
    QVERIFY(!store->forChannel(QStringLiteral("elsewhere")));
}

void TestGuestLinks::listFailuresKeepTheOldList()
{
    // A list that is there but cannot be read is a failure and keeps the old one, and a single bad
    // element spoils the whole list. A missing "links" key is a valid answer and means an empty
    // list.
    const struct {
        const char *name;
        Reply reply;
        bool kept; // else: the answer's empty list
    } rows[] = {
        {"an element is not an object", Reply::json(200, json::Object{{"links", json::Array{1}}}), true},
        {"an element does not parse", Reply::json(200, json::Object{{"links", json::Array{json::Object{{"id", "x"}}}}}),
         true},
        {"links not a list", Reply::json(200, json::Object{{"links", "none"}}), true},
        {"server error", Reply::error(500, QStringLiteral("Broken.")), true},
        {"links absent", Reply::json(200, json::Object{}), false},
    };
    for (const auto &row : rows) {
        Member w;
        w.feature("guests", true);
        w.permit(true);
        const QString id = create(w).link.id();
        const GuestLinkStorePtr store = guestLinksFor(w.api.get());
        QVERIFY(finished(store->refresh()));
        // A copy as a reader would hold it, compared again after the second load.
        const QList<GuestLink> before = store->links();
        QCOMPARE(ids(before), QStringList{id});

        // Changed between the loads, so that allowed() turning false proves the second load was
        // applied although its list failed.
        w.permit(false);
        w.server.script("GET", kLinks, row.reply);
        QVERIFY2(finished(store->refresh()), row.name);
        QVERIFY2(!store->allowed(), row.name); // the flags of the load still apply
        QCOMPARE(ids(store->links()), row.kept ? QStringList{id} : QStringList{});
        QCOMPARE(ids(before), QStringList{id}); // a list a reader holds never changes
    }
}

void TestGuestLinks::onlyTheLatestRefreshApplies()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    const QString id = create(w).link.id();
    const GuestLinkStorePtr store = guestLinksFor(w.api.get());
    QVERIFY(finished(store->refresh()));

    const int lists = w.count("GET", "/api/guest-links");
    // The slow answer is an empty list, so if it were applied late, the link would vanish from the
    // store.
    w.server.script("GET", kLinks, Reply::json(200, json::Object{{"links", json::Array{}}}).after(300));
    const SharedTask<bool> first = store->refresh();
    // The first load must have asked for the list before the second starts; otherwise the second
    // could take the scripted answer meant for the first.
    QVERIFY(waitUntil([&] { return w.count("GET", "/api/guest-links") == lists + 1; }));
    const SharedTask<bool> second = store->refresh();
    QVERIFY(finished(second));
    // The task of a load that was overtaken ends with false, and its answer is thrown away.
    QVERIFY(!finished(first));
    QCOMPARE(ids(store->links()), QStringList{id});

    // An access change drops a load in flight just the same.
    w.server.script("GET", "/api/config", Reply::real().after(200));
    const SharedTask<bool> dropped = store->refresh();
    // The config answer is held back for 200 ms, so this falls in the middle of the load. Without
    // the drop, the older answer could overwrite the newer access.
    store->setAccess(false);
    QVERIFY(!finished(dropped));
}

void TestGuestLinks::linkEventsAndAccessEvents()
{
    Member w;
    w.permit(true);
    w.feature("guests", true);
    const QString a = create(w).link.id();
    const QString b = create(w).link.id();
    // The links were made while the feature was on; turning it off before the store exists makes
    // its first load find nothing.
    w.feature("guests", false);
    const GuestLinkStorePtr store = guestLinksFor(w.api.get());
    QVERIFY(finished(store->refresh()));
    QVERIFY(!store->enabled()); // the list stays empty too: nothing was asked
    w.feature("guests", true);
    QVERIFY(finished(store->refresh()));
    QCOMPARE(ids(store->links()), (QStringList{a, b}));
    const QString channelA = store->links()[0].channelId();

    // Emits the signal that the socket would cause, without a connection. The store takes it at
    // once, so its state can be checked right after.
    const auto send = [&](const json::Object &e) { emit w.api->accountEnvelopes(e); };
    const json::Object claimedA = linkJson(a, channelA, true);
    // The rows build on each other, starting from a, b. The ignored ones name b, so handling one
    // by mistake would move b to the end and give a, b instead of b, a.
    const struct {
        const char *name;
        json::Object envelope;
        QStringList order;
    } rows[] = {
        {"a known link moves to the end", {{"type", "guest_link_updated"}, {"link", claimedA}}, {b, a}},
        {"a link that does not parse",
         {{"type", "guest_link_updated"}, {"link", json::Object{{"id", json::value(b)}}}},
         {b, a}},
        {"no link object", {{"type", "guest_link_updated"}, {"link", json::value(b)}}, {b, a}},
        {"another type", {{"type", "guest_ended"}, {"link", linkJson(b, QStringLiteral("d"))}}, {b, a}},
        {"a new link is appended",
         {{"type", "guest_link_updated"}, {"link", linkJson(QStringLiteral("n"), QStringLiteral("d9"))}},
         {b, a, QStringLiteral("n")}},
    };
    for (const auto &row : rows) {
        send(row.envelope);
        QVERIFY2(ids(store->links()) == row.order, row.name);
    }
    // The record from the event replaced the old one: a is now second and carries the claim time.
    QVERIFY(store->links()[1].claimedAt());
    QCOMPARE(store->forChannel(channelA)->id(), a);
    store->forget(a);
    QCOMPARE(ids(store->links()), (QStringList{b, QStringLiteral("n")}));

    // The feature off: the flags go, the list stays.
    w.feature("guests", false);
    QVERIFY(finished(store->refresh()));
    QVERIFY(!store->enabled() && !store->allowed());
    QCOMPARE(ids(store->links()), (QStringList{b, QStringLiteral("n")}));

    // Access: at once, then read again from the server, where the feature is still off.
    Heard heard(*store);
    send(json::Object{{"type", "guest_access_changed"}, {"guest_links", true}});
    QVERIFY(store->enabled() && store->allowed());
    // Turning access off leaves the feature on; turning it on, as above, sets both flags.
    send(json::Object{{"type", "guest_access_changed"}, {"guest_links", false}});
    QVERIFY(store->enabled() && !store->allowed());
    // Only a boolean true grants access; the string does not.
    send(json::Object{{"type", "guest_access_changed"}, {"guest_links", "true"}});
    QVERIFY(store->enabled() && !store->allowed());
    send(json::Object{{"type", "guest_access_changed"}, {"guest_links", true}});
    deliverChanges();
    // Four events came before the listeners had a turn, and they are told once for all of them.
    QCOMPARE(heard.times, 1);
    // The read that the events started finds the feature off in the config, and that answer
    // overrides what the events said.
    QVERIFY(waitUntil([&] { return !store->enabled(); }));
    QVERIFY(!store->allowed());

    // A link remembered while the workspace seems off turns it on.
    store->remember(GuestLink::fromJson(linkJson(QStringLiteral("m"), QStringLiteral("d8"))));
    QVERIFY(store->enabled());
    QCOMPARE(ids(store->links()), (QStringList{b, QStringLiteral("n"), QStringLiteral("m")}));
}

// The workspace's own events over the account socket: the guest opens a link, an administrator
// takes the permission.
void TestGuestLinks::eventsFromTheWorkspaceSocket()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    const GuestLinkIssued a = create(w);
    const GuestLinkIssued b = create(w);
    const GuestLinkStorePtr store = guestLinksFor(w.api.get());
    QVERIFY(finished(store->refresh()));
    // Connected after the first load, and held in a variable because the events below arrive over
    // it.
    SocketPtr socket = runSync(w.api->connectAccount());

    w.ws().get<GuestLinksDomain>().open(a.path);
    // The event crosses the socket, so the store learns of it some turns later and has to be
    // waited for.
    QVERIFY(waitUntil([&] { return lastClaimed(*store); }));
    QCOMPARE(ids(store->links()), (QStringList{b.link.id(), a.link.id()}));
    QVERIFY(!store->forChannel(b.link.channelId())->claimedAt());

    w.permit(false);
    QVERIFY(waitUntil([&] { return !store->allowed(); }));
    w.permit(true);
    QVERIFY(waitUntil([&] { return store->allowed(); }));
    QVERIFY(store->enabled());
}

void TestGuestLinks::anotherAccountGetsANewStoreAndTheOldOneIsSilent()
{
    Member w;
    w.feature("guests", true);
    w.permit(true);
    const QString bobId =
        w.ws().addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});

    w.server.script("GET", "/api/config", Reply::real().after(200)); // her first load still runs
    const GuestLinkStorePtr alices = guestLinksFor(w.api.get());
    // As long as the account stays the same, callers share one store.
    QCOMPARE(guestLinksFor(w.api.get()), alices);
    QCOMPARE(alices->userId(), std::optional<QString>(w.aliceId));
    Heard heard(*alices);
    alices->remember(GuestLink::fromJson(linkJson("w", "d"))); // told on the next turn, if at all

    // Token and user are both switched on the same API object, which is what makes the next
    // guestLinksFor() replace the store and dispose of the old one.
    w.api->setToken(w.ws().createSession(bobId));
    w.api->setMe(w.user(bobId));
    const GuestLinkStorePtr bobs = guestLinksFor(w.api.get());
    QVERIFY(bobs != alices);
    QVERIFY(alices->disposed());
    QCOMPARE(bobs->userId(), std::optional<QString>(bobId));

    emit w.api->accountEnvelopes(json::Object{{"type", "guest_access_changed"}, {"guest_links", true}});
    emit w.api->accountEnvelopes(json::Object{{"type", "guest_link_updated"}, {"link", linkJson("x", "d")}});
    // Both stores were made for this API object, but only the one of the current account takes its
    // events.
    QCOMPARE(ids(bobs->links()), QStringList{QStringLiteral("x")});
    // On a disposed store these calls do nothing, and a refresh ends with false.
    alices->setAccess(true);
    alices->remember(GuestLink::fromJson(linkJson("y", "d")));
    QVERIFY(!finished(alices->refresh()));
    // Her delayed config answer has to be in before the checks; otherwise they would pass merely
    // because it had not arrived yet.
    QVERIFY(lateAnswersLanded(w.server)); // her first load's answer
    deliverChanges();
    // Not even the change from "w" is told, although it was made before the store was disposed of.
    QCOMPARE(heard.times, 0);
    // Enabled comes from remembering "w" while the store was alive; the later setAccess(true)
    // would have set allowed as well.
    QVERIFY(alices->enabled() && !alices->allowed());
    QCOMPARE(ids(alices->links()), QStringList{QStringLiteral("w")});

    // A store made while signed out is replaced once someone signs in.
    auto api = std::make_unique<RuvoApi>(w.server.origin(), Timers::system());
    const GuestLinkStorePtr nobodys = guestLinksFor(api.get());
    QCOMPARE(nobodys->userId(), std::nullopt);
    QCOMPARE(guestLinksFor(api.get()), nobodys);
    api->setToken(w.token);
    api->setMe(w.user(w.aliceId));
    QVERIFY(guestLinksFor(api.get()) != nobodys);
    QVERIFY(nobodys->disposed());
}

// Link paths are secrets: they reach the dialog that shows them and nothing else, not the
// output, not a later request, not an error text.
void TestGuestLinks::linkPathsStayOutOfOutputAndRequests()
{
    // Declared outside the block, so that the Member and its socket are gone before the capture
    // stops and anything printed while they shut down is searched too.
    QStringList paths;
    QStringList errors;
    CapturedOutput output;
    {
        Member w;
        w.feature("guests", true);
        w.permit(true);
        const GuestLinkStorePtr store = guestLinksFor(w.api.get());
        QVERIFY(finished(store->refresh())); // no older list arrives after the events below
        SocketPtr socket = runSync(w.api->connectAccount());
        const GuestLinkIssued issued = create(w, true, QStringLiteral("Dana"));
        store->remember(issued.link);
        paths << issued.path;
        const GuestLinkIssued renewed = runSync(GuestApi::resetGuestLink(*w.api, issued.link.id()));
        paths << renewed.path;
        w.ws().get<GuestLinksDomain>().open(renewed.path);
        QVERIFY(waitUntil([&] { return lastClaimed(*store); }));
        // Makes the next reset fail, to get an error text from a call about this link. The second
        // error comes from opening the path that the reset replaced.
        w.permit(false);
        try {
            runSync(GuestApi::resetGuestLink(*w.api, issued.link.id()));
        } catch (const RuvoError &e) {
            errors << e.message();
        }
        try {
            w.ws().get<GuestLinksDomain>().open(issued.path);
        } catch (const testing::ApiError &e) {
            errors << e.message();
        }
        // Both calls must have thrown, or the search through the error texts below would pass with
        // nothing to search.
        QCOMPARE(errors.size(), 2);
        QVERIFY(finished(store->refresh()));
        for (const testing::RecordedRequest &r : w.server.requests()) {
            for (const QString &path : std::as_const(paths)) {
                const QByteArray secret = path.toUtf8();
                // The old path and the renewed one are looked for in each part of each recorded
                // request.
                QVERIFY(!r.path.contains(path) && !r.query.contains(path) && !r.body.contains(secret));
                for (const auto &h : r.headers)
                    QVERIFY(!h.second.contains(secret));
            }
        }
        qInfo("guest link flow done"); // proves the capture sees Qt's messages
    }
    const QByteArray text = output.stop();
    QVERIFY(text.contains("guest link flow done"));
    QCOMPARE(paths.size(), 2);
    for (const QString &path : std::as_const(paths)) {
        // Only the part after the last "/" is searched for, so that it is found even when printed
        // without the rest of the path.
        const QByteArray secret = path.mid(path.lastIndexOf(u'/') + 1).toUtf8();
        // The length matters for the search: an empty string is contained in any text, and a very
        // short one could turn up by chance.
        QVERIFY(secret.size() >= 32);
        QVERIFY(!text.contains(secret));
        for (const QString &e : std::as_const(errors))
            QVERIFY(!e.contains(QString::fromUtf8(secret)));
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestGuestLinks)
#include "tst_guest_links.moc"
