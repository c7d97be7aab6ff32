// RuvoApi's session life against the test workspace: rejection and rotation, the signed-in user,
// the profile directory, the photo cache and its transport, and the account socket relay.

#include "tst_api_support.h"
#include "support/changes.h"

#include <QSignalSpy>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using ruvo::testing::WorkspaceServer;
using namespace std::chrono_literals;

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPassword = QStringLiteral("correct horse battery");
const QString kNewPassword = QStringLiteral("a much longer new passphrase");

// Builds a user locally, without adding an account to the test workspace. The revision defaults to
// empty, and a user without one has no photo to ask for, so photo tests must pass one.
User person(const QString &id, const QString &username, const QString &revision = {}, const QString &displayName = {})
{
    return User(User::Data{.id = id, .username = username, .displayName = displayName, .avatarRevision = revision});
}

// Joins id and revision without percent-encoding them, so it matches a request only when neither
// needs escaping. The test with a slash and a space in them spells out its path by hand.
QString avatarPath(const User &u) { return QStringLiteral("/api/users/%1/avatar/%2").arg(u.id(), u.avatarRevision()); }

} // namespace

// Qt Test runs each private slot as its own test function. Every slot builds its own client and,
// where it needs one, its own server, so no token, directory or photo cache carries over and the
// slots do not depend on their order.
class TestApiSession : public QObject {
    Q_OBJECT
private slots:
    void rejectionRunsOnceBeforeTheError();
    void rejectionNeedsTheSignedInSession();
    void rejectionOfAReplacedTokenIsDropped();
    void rejectionDuringRotationWaitsForIt();
    void rotationTakesTheNewSession();
    void malformedRotationChangesNothing();
    void rotationAfterSignOutIsNotTaken();
    void signInAndOut();
    void signedInUserAndEpoch();
    void directoryMerges();
    void staleListsStayOutOfTheDirectory();
    void photoCacheEvictsFirstIn();
    void photoRequestsAreSharedAndRetried();
    void photoTransportFailures();
    void photoAnswerAfterAccountChange();
    void accountSocketRelay();
    void reconnectAfterDrop();
    void guardFollowsTheSession();
};

void TestApiSession::rejectionRunsOnceBeforeTheError()
{
    SignedIn w;
    QStringList events;
    // The handler and the result of the request go into one list, so comparing the list checks the
    // order as well as the count. The handler writes while the request runs, and the outcome is
    // appended after it.
    w.api->setOnSessionRejected([&] { events << QStringLiteral("rejected"); });
    w.server.script(kGet, QStringLiteral("/api/a"), Reply::error(401, QStringLiteral("Sign in again.")));
    events << outcome(w.api->requestJson(kGet, QStringLiteral("/api/a")));
    QCOMPARE(events, QStringList({QStringLiteral("rejected"), QStringLiteral("api 401 Sign in again.")}));

    // A 403 rejects only with the enrolment code.
    events.clear();
    w.server.script(
        kGet, QStringLiteral("/api/b"),
        Reply::error(403, QStringLiteral("Set up an authenticator."), QStringLiteral("mfa_enrollment_required")));
    w.server.script(kGet, QStringLiteral("/api/c"), Reply::error(403, QStringLiteral("Admins only.")));
    events << outcome(w.api->requestJson(kGet, QStringLiteral("/api/b")));
    events << outcome(w.api->requestJson(kGet, QStringLiteral("/api/c")));
    QCOMPARE(events, QStringList({QStringLiteral("rejected"),
                                  QStringLiteral("api 403 Set up an authenticator. [mfa_enrollment_required]"),
                                  QStringLiteral("api 403 Admins only.")}));

    // The workspace's own refusal of an unknown token takes the same path.
    events.clear();
    // Only the token is swapped. The client still has a signed-in user, which is what makes the
    // coming 401 count as a rejection.
    w.api->setToken(QStringLiteral("not-a-session"));
    events << outcome(w.api->restoreSession());
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0], QStringLiteral("rejected"));
    // Only the status is compared, because the wording here is the workspace's own and not
    // scripted by the test.
    QVERIFY(events[1].startsWith(QStringLiteral("api 401 ")));
}

void TestApiSession::rejectionNeedsTheSignedInSession()
{
    SignedIn w;
    int rejected = 0;
    w.api->setOnSessionRejected([&] { ++rejected; });

    // A failed sign-in runs without authentication.
    QVERIFY(outcome(w.api->login(QStringLiteral("alice"), QStringLiteral("wrong password!!"))).startsWith(u"api 401"));
    QCOMPARE(rejected, 0);
    // Signed out (the sign-in cleared the session): a 401 is not a rejection.
    w.server.script(kGet, QStringLiteral("/api/a"), Reply::error(401, QStringLiteral("No.")));
    QCOMPARE(outcome(w.api->requestJson(kGet, QStringLiteral("/api/a"))), "api 401 No.");
    QCOMPARE(rejected, 0);
    // The configuration is asked without authentication even while signed in.
    w.api->setToken(w.token);
    // The failed sign-in cleared both token and user, so both are put back. Without them the 401
    // below would be ignored for being signed out, and would prove nothing about the configuration
    // request.
    w.api->setMe(w.user(w.aliceId));
    w.server.script(kGet, QStringLiteral("/api/config"), Reply::error(401, QStringLiteral("No.")));
    QCOMPARE(outcome(w.api->config()), "api 401 No.");
    QCOMPARE(rejected, 0);
}

void TestApiSession::rejectionOfAReplacedTokenIsDropped()
{
    SignedIn w;
    int rejected = 0;
    w.api->setOnSessionRejected([&] { ++rejected; });
    // The delay keeps this 401 back until the password change below has replaced the token the
    // request was sent with.
    w.server.script(kGet, QStringLiteral("/api/slow"), Reply::error(401, QStringLiteral("Old token.")).after(400));
    // Started in the background so that it leaves with the old token while the test goes on to
    // rotate it.
    auto slow = inBackground(w.api->requestJson(kGet, QStringLiteral("/api/slow")));
    QCOMPARE(outcome(w.api->changePassword(kPassword, kNewPassword)), "ok");
    // Proves that the rotation took place. If the token were still the old one, the zero count at
    // the end would say nothing about replaced tokens.
    QVERIFY(w.api->token() != w.token);
    QVERIFY(slow->wait());
    // The caller still gets its 401. Only the session handler is skipped, since the refused token
    // is no longer the one in use.
    QCOMPARE(slow->result, "api 401 Old token.");
    QCOMPARE(rejected, 0);
}

void TestApiSession::rejectionDuringRotationWaitsForIt()
{
    SignedIn w;
    int rejected = 0;
    w.api->setOnSessionRejected([&] { ++rejected; });

    // The password change fails: the token is still the rejected one, so the rejection runs, after it.
    w.server.script(kPost, QStringLiteral("/api/me/password"),
                    Reply::error(400, QStringLiteral("Wrong password.")).after(300));
    // Runs in the background so that the 401 below arrives while the rotation is undecided. Its
    // scripted answer is held for 300 ms.
    auto change = inBackground(w.api->changePassword(QStringLiteral("wrong"), kNewPassword));
    w.server.script(kGet, QStringLiteral("/api/a"), Reply::error(401, QStringLiteral("Ended.")));
    QCOMPARE(outcome(w.api->requestJson(kGet, QStringLiteral("/api/a"))), "api 401 Ended.");
    // The request has already failed but the handler has not run. At this point the client cannot
    // know whether the refused token is about to be replaced, so the decision waits for the
    // password change.
    QCOMPARE(rejected, 0);
    QVERIFY(change->wait());
    QCOMPARE(change->result, "api 400 Wrong password.");
    QCOMPARE(rejected, 1);

    // The password change succeeds: the rejected token was replaced, so nothing runs.
    w.server.script(kPost, QStringLiteral("/api/me/password"), Reply::real().after(300));
    // The count is not reset for this half, so the final value of 1 is the rejection from the
    // failed change above and nothing more. The blank third argument does not keep the change from
    // succeeding.
    change = inBackground(w.api->changePassword(kPassword, kNewPassword, QStringLiteral("  ")));
    w.server.script(kGet, QStringLiteral("/api/a"), Reply::error(401, QStringLiteral("Ended.")));
    QCOMPARE(outcome(w.api->requestJson(kGet, QStringLiteral("/api/a"))), "api 401 Ended.");
    QVERIFY(change->wait());
    QCOMPARE(change->result, "ok");
    QCOMPARE(rejected, 1);
}

void TestApiSession::rotationTakesTheNewSession()
{
    SignedIn w;
    const qint64 epoch = w.api->sessionEpoch();
    QCOMPARE(outcome(w.api->revokeSessions(kPassword)), "ok");
    QVERIFY(w.api->token() && *w.api->token() != w.token);
    QCOMPARE(w.api->me()->id(), w.aliceId);
    // A new token for the same account leaves the epoch alone, so work guarded by the epoch goes
    // on across a rotation.
    QCOMPARE(w.api->sessionEpoch(), epoch);
    // The new token works; the old one is gone at the workspace.
    QCOMPARE(outcome(w.api->restoreSession()), "ok");
    // A second client holds the old token, so the workspace can be asked about it without
    // disturbing the session under test.
    RuvoApi old(w.server.origin(), Timers::system());
    old.setToken(w.token);
    QVERIFY(outcome(old.restoreSession()).startsWith(u"api 401"));
}

void TestApiSession::malformedRotationChangesNothing()
{
    SignedIn w;
    const auto me = w.api->me();
    // The first answer has a usable token but no user, the second a valid user but a number as its
    // token. Each has one good half, which would show up if the client stored the fields one by
    // one.
    const json::Object noUser{{"token", "fresh"}};
    const json::Object numericToken{{"token", 5}, {"user", w.server.workspace().user(w.aliceId)}};
    for (const json::Object &answer : {noUser, numericToken}) {
        // The status is 200, so the failure can come only from reading the body.
        w.server.script(kPost, QStringLiteral("/api/me/password"), Reply::json(200, answer));
        QCOMPARE(outcome(w.api->changePassword(kPassword, kNewPassword)), "parse");
        // Token and user must stay as a pair. Taking either from a malformed answer would leave
        // the client with a session that does not match its user.
        QCOMPARE(w.api->token(), std::optional<QString>(w.token));
        QCOMPARE(w.api->me()->id(), me->id());
    }
}

void TestApiSession::rotationAfterSignOutIsNotTaken()
{
    SignedIn w;
    w.server.script(kPost, QStringLiteral("/api/me/password"), Reply::real().after(300));
    auto change = inBackground(w.api->changePassword(kPassword, kNewPassword));
    // Signs out on the client only, while the password change is still waiting for its delayed
    // answer.
    w.api->setToken(std::nullopt);
    w.api->setMe(std::nullopt);
    QVERIFY(change->wait());
    // The change itself succeeded at the workspace, so the caller is told so. What is held back is
    // the new session, which would otherwise sign the user in again after they had left.
    QCOMPARE(change->result, "ok");
    QVERIFY(!w.api->token());
    QVERIFY(!w.api->me());
}

void TestApiSession::signInAndOut()
{
    SignedIn w;
    auto &ws = w.server.workspace();
    // Bob signs in while Alice's session is still in place, so the checks below also cover moving
    // from one account to another.
    const QString bobId =
        ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("bob's long password")});
    QSignalSpy profiles(&w.api->profiles(), &ChangeNotifier::changed);

    // Starts with a value so that finding it empty later proves the callback ran and delivered no
    // challenge. An empty start would pass even if the callback had never been called.
    std::optional<QString> challenge = QStringLiteral("unset");
    QCOMPARE(outcome(w.api->login(QStringLiteral("bob"), QStringLiteral("bob's long password")),
                     [&](const std::optional<QString> &c) { challenge = c; }),
             "ok");
    QVERIFY(!challenge);
    QCOMPARE(w.api->me()->id(), bobId);
    QVERIFY(w.api->token() && *w.api->token() != w.token);
    QVERIFY(w.api->profiles().value()->contains(QStringLiteral("bob")));
    // Alice is gone, so signing in as someone else starts a new directory and does not merge into
    // the old one.
    QVERIFY(!w.api->profiles().value()->contains(QStringLiteral("alice")));

    // With an authenticator the client stays signed out until the second step.
    ws.enableMfa(bobId);
    QCOMPARE(outcome(w.api->login(QStringLiteral("bob"), QStringLiteral("bob's long password")),
                     [&](const std::optional<QString> &c) { challenge = c; }),
             "ok");
    QVERIFY(challenge && !challenge->isEmpty());
    QVERIFY(!w.api->me() && !w.api->token());
    // The code is passed with a space on each side, as a pasted one might be, and must still be
    // accepted.
    QCOMPARE(outcome(w.api->completeMfaLogin(*challenge, u' ' + ws.totpCode(bobId) + u' ')), "ok");
    QCOMPARE(w.api->me()->id(), bobId);

    // Odd answers: a challenge that is not text fails; "mfa_required" as text is no challenge.
    const json::Object user = ws.user(bobId);
    w.server.script(kPost, QStringLiteral("/api/login"), Reply::json(200, json::Object{{"mfa_required", true}}));
    // The answer asks for a second step but carries no challenge to take it with, so it is treated
    // as unreadable.
    QCOMPARE(outcome(w.api->login(QStringLiteral("bob"), QStringLiteral("x"))), "parse");
    QVERIFY(!w.api->me());
    w.server.script(kPost, QStringLiteral("/api/login"),
                    Reply::json(200, json::Object{{"mfa_required", "true"}, {"token", "t2"}, {"user", user}}));
    QCOMPARE(outcome(w.api->login(QStringLiteral("bob"), QStringLiteral("x"))), "ok");
    // The token is made up by the scripted answer and the workspace does not know it. That is
    // enough here, since only what the client stored is compared.
    QCOMPARE(w.api->token(), std::optional<QString>(QStringLiteral("t2")));

    // Sign-out against an unreachable server still signs the client out, then fails.
    w.server.script(kPost, QStringLiteral("/api/logout"), Reply::dropped(), WorkspaceServer::kAlways);
    const qint64 epoch = w.api->sessionEpoch();
    QCOMPARE(outcome(w.api->logout()), "api 0 Cannot reach your workspace. Check the address and your connection.");
    QVERIFY(!w.api->me() && !w.api->token());
    // Signing out counts as a change of account, so the epoch rises by one even though the request
    // failed.
    QCOMPARE(w.api->sessionEpoch(), epoch + 1);
    QVERIFY(w.api->profiles().value()->isEmpty());
    QVERIFY(profiles.size() > 0);
}

void TestApiSession::signedInUserAndEpoch()
{
    SignedIn w;
    const qint64 epoch = w.api->sessionEpoch();
    QSignalSpy changes(&w.api->profiles(), &ChangeNotifier::changed);

    // The same account, edited: epoch kept, one directory change.
    User edited = person(w.aliceId, QStringLiteral("alice"), {}, QStringLiteral("Alice L."));
    w.api->setMe(edited);
    QCOMPARE(w.api->sessionEpoch(), epoch);
    // The directory's value changes at once, but its change signal is delivered later. Counts of
    // the spy mean something only after this call.
    test::deliverChanges();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(w.api->nameOf(QStringLiteral("alice")), QStringLiteral("Alice L."));
    // Setting it again changes nothing.
    w.api->setMe(edited);
    test::deliverChanges();
    QCOMPARE(changes.size(), 1);

    // Another account: the directory starts again with only that user.
    w.api->setMe(person(QStringLiteral("u2"), QStringLiteral("carol"), {}, QStringLiteral("   ")));
    QCOMPARE(w.api->sessionEpoch(), epoch + 1);
    QCOMPARE(w.api->profiles().value()->keys(), QStringList({QStringLiteral("carol")}));
    QCOMPARE(w.api->nameOf(QStringLiteral("carol")), QStringLiteral("carol")); // blank display name
    QCOMPARE(w.api->nameOf(QStringLiteral("alice")), QStringLiteral("alice")); // unknown now
    w.api->clearProfilePhotos();
    // The user is the same as before, yet the epoch rises again, so clearing also ends work that
    // was started earlier in this session.
    QCOMPARE(w.api->sessionEpoch(), epoch + 2);
    QVERIFY(w.api->profiles().value()->isEmpty());
}

void TestApiSession::directoryMerges()
{
    SignedIn w;
    auto &api = *w.api;
    // The wildcards answer for any user and revision, and the reply is not used up, so this test
    // needs no script per person.
    w.server.script(kGet, QStringLiteral("/api/users/*/avatar/*"), Reply::raw(200, "png", "image/png"),
                    WorkspaceServer::kAlways);
    const User dan =
        person(QStringLiteral("u-dan"), QStringLiteral("dan"), QStringLiteral("r1"), QStringLiteral("Dan"));
    const User eve =
        person(QStringLiteral("u-eve"), QStringLiteral("eve"), QStringLiteral("r1"), QStringLiteral("Eve"));
    api.rememberProfileUsers({dan, eve});
    QCOMPARE(outcome(api.profilePhotoBytes(dan)), "ok");
    QCOMPARE(outcome(api.profilePhotoBytes(eve)), "ok");
    QCOMPARE(api.photoCacheSize(), 2);
    // Attached after the first entries and photos are in place, so the counts below are about the
    // later merges.
    QSignalSpy changes(&api.profiles(), &ChangeNotifier::changed);

    // Nothing new: no publication.
    api.rememberProfileUsers({dan, eve});
    test::deliverChanges();
    QCOMPARE(changes.size(), 0);
    // Company or removal changes the entry but keeps the photos.
    User::Data d = dan.data();
    d.company = QStringLiteral("Acme");
    d.removed = true;
    api.rememberProfileUsers({User(d), eve});
    test::deliverChanges();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(api.profiles().value()->value(QStringLiteral("dan")).company(), QStringLiteral("Acme"));
    QCOMPARE(api.photoCacheSize(), 2);
    // A new display name drops that person's photos only.
    d.displayName = QStringLiteral("Daniel");
    api.rememberProfileUsers({User(d)});
    test::deliverChanges();
    QCOMPARE(changes.size(), 2);
    // Two photos were held and Dan's was dropped, which leaves Eve's.
    QCOMPARE(api.photoCacheSize(), 1);
    QCOMPARE(api.nameOf(QStringLiteral("dan")), QStringLiteral("Daniel"));
    // A change of the signed-in user's own face empties the cache: every key holds their id.
    api.setMe(person(w.aliceId, QStringLiteral("alice"), QStringLiteral("new")));
    QCOMPARE(api.photoCacheSize(), 0);
    test::deliverChanges();
    QCOMPARE(changes.size(), 3);

    // A profile update from a socket: another user merges; the signed-in user becomes me.
    json::Object update = w.server.workspace().user(w.aliceId);
    update["display_name"] = "Alice Updated";
    api.applyProfileUpdate(update);
    QCOMPARE(api.me()->displayName(), QStringLiteral("Alice Updated"));
    // The update has to reach both places, the signed-in user and that user's directory entry, or
    // the two would show different names.
    QCOMPARE(api.nameOf(QStringLiteral("alice")), QStringLiteral("Alice Updated"));
}

void TestApiSession::staleListsStayOutOfTheDirectory()
{
    SignedIn w;
    auto &ws = w.server.workspace();
    ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("bob's long password")});
    // Current: merged.
    QCOMPARE(outcome(w.api->users()), "ok");
    QVERIFY(w.api->profiles().value()->contains(QStringLiteral("bob")));

    // Answered after the account changed: still answered, but kept out of the new directory.
    w.server.script(kGet, QStringLiteral("/api/users"), Reply::real().after(300));
    QList<User> answered;
    auto late = inBackground(w.api->users());
    // Switches the account while the list is on its way. The caller's own answer is unaffected,
    // but the epoch it was asked under is over.
    w.api->setMe(person(QStringLiteral("other"), QStringLiteral("zed")));
    QVERIFY(late->wait());
    QCOMPARE(late->result, "ok");
    // Compares the whole key list, so a single name merged from the late answer would fail it.
    QCOMPARE(w.api->profiles().value()->keys(), QStringList({QStringLiteral("zed")}));
}

void TestApiSession::photoCacheEvictsFirstIn()
{
    SignedIn w;
    w.server.script(kGet, QStringLiteral("/api/users/*/avatar/*"), Reply::raw(200, "png", "image/png"),
                    WorkspaceServer::kAlways);
    QList<User> people;
    for (int i = 0; i < 66; ++i)
        people << person(QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i), QStringLiteral("r%1").arg(i));
    // Fills the cache exactly to its limit of 64 with p0 to p63. Nothing has been evicted yet.
    for (int i = 0; i < 64; ++i)
        QCOMPARE(outcome(w.api->profilePhotoBytes(people[i])), "ok");
    QCOMPARE(w.api->photoCacheSize(), 64);
    // A hit does not make the first photo younger.
    QCOMPARE(outcome(w.api->profilePhotoBytes(people[0])), "ok");
    // The number of requests at the server tells a hit from a miss: still 1 means this second call
    // was answered from the cache.
    QCOMPARE(w.server.requestCount(kGet, avatarPath(people[0])), 1);
    // The 65th photo pushes out p0, which came in first, although it was also the last one read.
    QCOMPARE(outcome(w.api->profilePhotoBytes(people[64])), "ok");
    QCOMPARE(w.api->photoCacheSize(), 64);
    QCOMPARE(outcome(w.api->profilePhotoBytes(people[1])), "ok");
    // This separates first-in eviction from least-recently-used. Had the hit on p0 refreshed it,
    // p64 would have pushed out p1 and this count would be 2.
    QCOMPARE(w.server.requestCount(kGet, avatarPath(people[1])), 1);
    QCOMPARE(outcome(w.api->profilePhotoBytes(people[0])), "ok");
    // The second request shows that p0 had really been evicted. Storing it again fills the cache
    // past its limit once more, so another photo has to go.
    QCOMPARE(w.server.requestCount(kGet, avatarPath(people[0])), 2);
    // Asking for p0 again evicted p1, the oldest left.
    QCOMPARE(outcome(w.api->profilePhotoBytes(people[1])), "ok");
    QCOMPARE(w.server.requestCount(kGet, avatarPath(people[1])), 2);
}

void TestApiSession::photoRequestsAreSharedAndRetried()
{
    SignedIn w;
    auto &api = *w.api;
    // The slash and the space must both be escaped in the request path. An unescaped slash would
    // split the id into two path segments.
    const User dan = person(QStringLiteral("u/dan"), QStringLiteral("dan"), QStringLiteral("rev 1"));
    const QString path = QStringLiteral("/api/users/u%2Fdan/avatar/rev%201");
    w.server.script(kGet, path, Reply::raw(200, "jpeg-bytes", "image/jpeg").after(200));
    QByteArray first, second;
    auto a = inBackground(api.profilePhotoBytes(dan));
    // Asks for the same photo while the first request is held for 200 ms. It has to join that
    // request, which the single request counted below confirms.
    QCOMPARE(outcome(api.profilePhotoBytes(dan), [&](const QByteArray &b) { second = b; }), "ok");
    QVERIFY(a->wait());
    QCOMPARE(a->result, "ok");
    QCOMPARE(second, QByteArray("jpeg-bytes"));
    QCOMPARE(w.server.requestCount(kGet, path), 1);
    const auto request = w.server.lastRequest(kGet, path);
    QCOMPARE(request->header("Authorization"), "Bearer " + w.token.toUtf8());
    QCOMPARE(request->header("X-Ruvo-Account"), w.aliceId.toUtf8());
    QVERIFY(request->header("Content-Type").isEmpty());

    // A failure is not kept: the next caller asks again.
    const User eve = person(QStringLiteral("u-eve"), QStringLiteral("eve"), QStringLiteral("r1"));
    // Replies scripted for one path are used in order: the first call gets the 404, the second the
    // photo. The third call needs no request, so the count ends at 2.
    w.server.script(kGet, avatarPath(eve), Reply::error(404, QStringLiteral("No profile photo.")));
    w.server.script(kGet, avatarPath(eve), Reply::raw(200, "png", "image/png"));
    QCOMPARE(outcome(api.profilePhotoBytes(eve)), "api 404 No profile photo.");
    QCOMPARE(outcome(api.profilePhotoBytes(eve)), "ok");
    QCOMPARE(outcome(api.profilePhotoBytes(eve)), "ok");
    QCOMPARE(w.server.requestCount(kGet, avatarPath(eve)), 2);

    // No revision, or nobody signed in: refused without a request.
    const int before = int(w.server.requests().size());
    QCOMPARE(outcome(api.profilePhotoBytes(person(QStringLiteral("x"), QStringLiteral("x")))),
             "api 404 No profile photo.");
    api.setMe(std::nullopt);
    QCOMPARE(outcome(api.profilePhotoBytes(eve)), "api 404 No profile photo.");
    QCOMPARE(outcome(api.removeProfilePhoto()), "api 401 Sign in to change your profile.");
    QCOMPARE(int(w.server.requests().size()), before);
}

void TestApiSession::photoTransportFailures()
{
    SignedIn w;
    auto &api = *w.api;
    int rejected = 0;
    api.setOnSessionRejected([&] { ++rejected; });
    const QString failed = QStringLiteral("Could not update this profile photo. Please try again.");
    // One byte more than 5 × 1024 × 1024 = 5,242,880. Together with the row of exactly that size
    // it pins the limit as inclusive.
    const QByteArray big(5'242'881, 'x');
    // One byte more than 64 × 1024 = 65,536, the smaller limit for error answers. Passing it
    // replaces the server's 404 with the client's own 413.
    const QByteArray bigError(65'537, ' ');
    const struct {
        const char *name;
        Reply reply;
        QString expected;
    } rows[] = {
        {"photo above 5 MB", Reply::raw(200, big, "image/png"), "api 413 This profile photo is too large."},
        {"photo of exactly 5 MB", Reply::raw(200, QByteArray(5'242'880, 'x'), "image/png"), "ok"},
        {"error answer above 64 KiB", Reply::raw(404, bigError, "text/plain"),
         "api 413 This profile photo is too large."},
        {"error text", Reply::error(404, QStringLiteral("Gone.")), "api 404 Gone."},
        {"error not text", Reply::json(500, json::Object{{"error", 1}}), "api 500 " + failed},
        {"html error", Reply::raw(502, "<html>"), "api 502 " + failed},
        {"2xx other than 200", Reply::empty(204), "api 204 " + failed},
        {"dropped", Reply::dropped(), "api 0 Connect to your workspace to update your photo."},
        {"hanging", Reply::hanging(), "api 0 Photo upload took too long. Check your connection and try again."},
        {"401 rejects", Reply::error(401, QStringLiteral("Ended.")), "api 401 Ended."},
    };
    int i = 0;
    for (const auto &row : rows) {
        // Each row has its own user and so its own path and cache key. The photo or the script of
        // one row cannot answer another.
        const User u = person(QStringLiteral("p%1").arg(i), QStringLiteral("p%1").arg(i), QStringLiteral("r"));
        ++i;
        // A dropped connection is scripted for every request to the path. If the request were sent
        // again, it would be dropped again and not get a different answer.
        w.server.script(kGet, avatarPath(u), row.reply, row.reply.drop ? WorkspaceServer::kAlways : 1);
        // The hanging row ends only through the timeout, so it gets a short one. The others get 20
        // s, enough for the 5 MB photo to arrive on a slow machine.
        api.setPhotoTimeout(row.reply.hang ? 300ms : 20s);
        QByteArray bytes;
        const QString got = outcome(api.profilePhotoBytes(u), [&](const QByteArray &b) { bytes = b; });
        if (got != row.expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.name), got)));
        if (got == QLatin1String("ok"))
            QCOMPARE(bytes.size(), 5'242'880);
    }
    // One rejection for the whole table, from the 401 row. The other failures, including 404, 413
    // and 502, leave the session alone, and the photo transport reports its 401 as ordinary
    // requests do.
    QCOMPARE(rejected, 1);
}

void TestApiSession::photoAnswerAfterAccountChange()
{
    SignedIn w;
    const User dan = person(QStringLiteral("u-dan"), QStringLiteral("dan"), QStringLiteral("r1"));
    w.server.script(kGet, avatarPath(dan), Reply::raw(200, "png", "image/png").after(300));
    auto pending = inBackground(w.api->profilePhotoBytes(dan));
    w.api->setMe(person(QStringLiteral("u-other"), QStringLiteral("other")));
    QVERIFY(pending->wait());
    // Unlike a late user list, which still reaches its caller, a late photo fails. The received
    // bytes are not handed out and do not enter the new account's cache.
    QCOMPARE(pending->result, "api 409 Your account changed. Please try again.");
    QCOMPARE(w.api->photoCacheSize(), 0);
}

void TestApiSession::accountSocketRelay()
{
    SignedIn w;
    auto &ws = w.server.workspace();
    QList<json::Object> envelopes;
    int reconnects = 0;
    QObject::connect(w.api.get(), &RuvoApi::accountEnvelopes, w.api.get(),
                     [&](const json::Object &e) { envelopes << e; });
    QObject::connect(w.api.get(), &RuvoApi::accountReconnects, w.api.get(), [&] { ++reconnects; });

    SocketPtr first = runSync(w.api->connectAccount());
    QCOMPARE(w.api->accountConnects(), 1);
    // The first connection is not a reconnect. Only a later one is announced, so listeners know
    // there was a gap to catch up on.
    QCOMPARE(reconnects, 0);
    SocketPtr second = runSync(w.api->connectAccount());
    QCOMPARE(w.api->accountConnects(), 2);
    QCOMPARE(reconnects, 1);
    // Leaves one socket open, so the events below cannot arrive twice and spoil the counts.
    second.reset();

    const json::Object inboxItem{{"type", "inbox_item"}, {"item", json::Object{{"id", "g1"}}}};
    // The two events that must not be relayed are sent before the one that must. Once the inbox
    // item is in, they have been handled, so a count of 1 shows they were filtered and not merely
    // late.
    ws.emitAccountEvent(w.aliceId, json::Object{{"type", "message_notification"}, {"channel_id", "c1"}});
    ws.emitAccountEvent(w.aliceId, json::Object{{"type", "call"}, {"call", json::Object{}}});
    ws.emitAccountEvent(w.aliceId, inboxItem);
    QVERIFY(waitUntil([&] { return !envelopes.isEmpty(); }));
    QCOMPARE(envelopes.size(), 1);
    QCOMPARE(envelopes[0], inboxItem);

    // Profile updates reach the directory while the session is current.
    ws.updateProfile(w.aliceId, QStringLiteral("Alice from the socket"));
    QVERIFY(waitUntil([&] { return w.api->me()->displayName() == QLatin1String("Alice from the socket"); }));

    // After the account changed, nothing more is relayed.
    w.api->setMe(person(QStringLiteral("u-other"), QStringLiteral("other")));
    ws.emitAccountEvent(w.aliceId, inboxItem);
    ws.emitAccountEvent(w.aliceId, json::Object{{"type", "workspace_changed"}});
    // Frames on one socket come in order: once this one is in, the two above were handled.
    bool marked = false;
    // Listens on the socket itself, which still delivers events after the account changed. The
    // marker is a call event, a type that is not relayed, so it leaves the envelope count alone.
    QObject::connect(first.get(), &RuvoSocket::eventReceived, w.api.get(), [&](const json::Object &e) {
        marked = marked || e == json::Object{{"type", "call"}, {"call", json::Object{{"id", "marker"}}}};
    });
    ws.emitAccountEvent(w.aliceId, json::Object{{"type", "call"}, {"call", json::Object{{"id", "marker"}}}});
    QVERIFY(waitUntil([&] { return marked; }));
    QCOMPARE(envelopes.size(), 1);
    // Lets go of the socket while the locals its handlers write to still exist.
    first.reset();
}

void TestApiSession::reconnectAfterDrop()
{
    // Declared before the client that uses it, so it is destroyed after it. The client is built by
    // hand here to be given this clock, which moves only when the test advances it.
    FakeTime time;
    testing::WorkspaceServer server;
    QVERIFY(server.listen());
    auto &ws = server.workspace();
    const QString aliceId = ws.addUser({.username = QStringLiteral("alice"), .password = kPassword});
    RuvoApi api(server.origin(), time);
    api.setToken(ws.createSession(aliceId));
    api.setMe(User::fromJson(ws.user(aliceId)));
    int reconnects = 0;
    QObject::connect(&api, &RuvoApi::accountReconnects, &api, [&] { ++reconnects; });

    SocketPtr socket = runSync(api.connectAccount());
    // Collected only after the first connection is up, so an "online" that follows "offline" must
    // come from the reconnect.
    QStringList statuses;
    QObject::connect(socket.get(), &RuvoSocket::statusChanged, socket.get(), [&](const QString &s) { statuses << s; });
    QCOMPARE(server.closeSockets(), 1);
    QVERIFY(waitUntil([&] { return statuses.contains(QStringLiteral("offline")); }));
    // Losing the connection is not yet a reconnect. The next attempt waits for the fake clock,
    // which has not moved.
    QCOMPARE(reconnects, 0);
    // Passes the wait before the next attempt without spending real time.
    time.advance(30s);
    QVERIFY(waitUntil([&] { return reconnects == 1; }));
    QCOMPARE(statuses.last(), QStringLiteral("online"));
    // The socket came back by itself, so the number of connectAccount calls stays at 1 while the
    // reconnect is announced. In the relay test a second call raised both.
    QCOMPARE(api.accountConnects(), 1);
}

// The guard that work above the client checks after every co_await: current while its owner lives,
// the client lives and the session (origin, account, epoch) is unchanged; an extra base adds its own.
void TestApiSession::guardFollowsTheSession()
{
    const User alice = person(QStringLiteral("u1"), QStringLiteral("alice"));
    const struct {
        const char *name;
        // The change receives the owning pointers by reference, so a row can destroy the client or
        // the owner and not only alter them.
        std::function<void(std::unique_ptr<RuvoApi> &, std::unique_ptr<QObject> &, Generation &)> change;
        bool current;
    } rows[] = {
        {"nothing changes", [](auto &, auto &, auto &) {}, true},
        {"same account edited",
         [&](auto &api, auto &, auto &) {
             api->setMe(person(QStringLiteral("u1"), QStringLiteral("alice"), {}, QStringLiteral("Al")));
         },
         true},
        {"token rotated", [](auto &api, auto &, auto &) { api->setToken(QStringLiteral("t2")); }, true},
        {"another account",
         [](auto &api, auto &, auto &) { api->setMe(person(QStringLiteral("u2"), QStringLiteral("bob"))); }, false},
        {"signed out", [](auto &api, auto &, auto &) { api->setMe(std::nullopt); }, false},
        {"epoch raised", [](auto &api, auto &, auto &) { api->clearProfilePhotos(); }, false},
        {"owner ended", [](auto &, auto &owner, auto &) { owner.reset(); }, false},
        {"client ended", [](auto &api, auto &, auto &) { api.reset(); }, false},
        {"next attempt", [](auto &, auto &, auto &loads) { loads.invalidate(); }, false},
    };
    for (const auto &row : rows) {
        auto api = std::make_unique<RuvoApi>(QStringLiteral("http://127.0.0.1:9"), Timers::system());
        api->setToken(QStringLiteral("t1"));
        api->setMe(alice);
        auto owner = std::make_unique<QObject>();
        Generation loads;
        // Two guards over the same session: this one is tied to the owner alone, the next also to
        // the current attempt of the generation.
        const Guard plain = api->guard(owner.get());
        const Guard attempt = api->guard(loads.next(owner.get()));
        // Both must hold before the change. Otherwise the rows that expect an ended guard would
        // pass without the change having done anything.
        QVERIFY(plain && attempt);
        row.change(api, owner, loads);
        // Starting over ends the attempt but not the session, so this is the one row where the two
        // guards differ. In the others they stay or end together.
        const bool expectPlain = row.current || QByteArray(row.name) == "next attempt";
        // In the row that destroys the client, the guards are read after it is gone. A guard must
        // therefore be able to answer without reaching into the client.
        QVERIFY2(bool(plain) == expectPlain, row.name);
        QVERIFY2(bool(attempt) == row.current, row.name);
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestApiSession)
#include "tst_api_session.moc"
