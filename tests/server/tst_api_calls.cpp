// Every server call of RuvoApi as the test workspace records it (method, path, query, headers,
// body), how their answers are read, and ids that must never become paths.

#include "tst_api_support.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

using Call = std::function<QString(RuvoApi &)>;

// Lets calls with different result types share one table: T is the type the task yields, and
// outcome() reduces any of them to text such as "ok", "parse", "argument" or "api 503 HTTP 503".
// Nothing is sent when the Call is built; the task is made each time the Call runs, on the client
// passed in then.
template <typename T>
Call call(std::function<QCoro::Task<T>(RuvoApi &)> make)
{
    // The maker is captured by value because the returned Call outlives this function's parameter.
    return [make](RuvoApi &api) { return outcome(make(api)); };
}

// Wrapping the lambda in std::function is what lets the compiler deduce T; a bare lambda would not
// match the parameter of call(). The lambda captures nothing, so the expression cannot use local
// variables. A row that needs one, such as prefs below, has to write its own lambda.
#define CALL(expr) call(std::function([](RuvoApi &api) { return api.expr; }))

// One client call and the single request it must cause. Rows are filled by position, so a row that
// sets a late field must also give the ones before it: the photo rows state auth and answer just
// to reach contentType.
struct Row {
    const char *name;
    Call run;
    // Together with path this is both the expected value and the key under which the row's answer
    // is scripted.
    const char *method;
    // An id is encoded as one segment: a space becomes %20 and a slash %2F, so the session id
    // "s/1" is expected as /api/me/sessions/s%2F1.
    const char *path;  // as sent, percent-encoded
    // Written without the question mark. Values are form-encoded, unlike the path: a space becomes
    // +, so "cur sor/2" is expected as cur+sor%2F2 and the á of "más" as %C3%A1.
    const char *query; // as sent
    // Compared byte for byte, so the order of the JSON keys and the lack of spaces between them
    // count too.
    QByteArray body;   // exact bytes; empty for none
    // When false, both the bearer token and the account header must be absent, although the client
    // holds a token and an account at that moment.
    bool auth = true;
    // Sent with status 200. The empty object is enough for calls that take a missing list as
    // empty; calls that need a user, session, channel or message set their own.
    json::Value answer = json::Object{};
    // The default also holds for requests without a body, GET included. Removing the photo is the
    // one row that expects no content type.
    QByteArray contentType = "application/json";
};

// A small message that the client accepts. An id alone would not do: answersAreRead expects the
// saved list to fail on such an element.
json::Object messageJson(const char *id)
{
    return json::Object{{"id", id}, {"channel_id", "c1"}, {"body", "hi"}, {"created_at", "2025-01-01T00:00:00Z"}};
}

// Builds the message that paging starts from. With a cursor the request must carry that cursor;
// without one it falls back to the message id, and the space in "m 1" shows the encoding, as
// before=m+1.
Message messageWith(std::optional<QString> cursor)
{
    Message::Data d;
    d.id = QStringLiteral("m 1");
    d.channelId = QStringLiteral("c1");
    d.historyCursor = std::move(cursor);
    return Message(d);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Every slot builds its own SignedIn, so no
// token, account, scripted answer or recorded request passes from one test to the next.
class TestApiCalls : public QObject {
    Q_OBJECT
private slots:
    void everyCallAsRecorded();
    void answersAreRead();
    void photoUploadIsCheckedLocally();
    void idsNeverBecomePaths();
    void conversationRoundTrip();
};

// Runs a table of calls against one signed-in client and compares the single recorded request with
// the row. The rows also fix how input is prepared: a password keeps its outer spaces (" pw "
// stays as it is), while a code is trimmed at both ends but not inside, so " 123 456\t" is sent as
// "123 456".
void TestApiCalls::everyCallAsRecorded()
{
    SignedIn w;
    // Taken from the workspace, so answers that are read as a user have the shape the test server
    // itself produces.
    const json::Object user = w.server.workspace().user(w.aliceId);
    // The token differs from the signed-in one. The loop sets token and account again before each
    // row, so a row answered with this session cannot change what the next row expects.
    const json::Object session{{"token", "t-new"}, {"user", user}};
    json::Object rotationWithCodes = session;
    rotationWithCodes["recovery_codes"] = json::Array{"a1", "b2"};
    const json::Object channel{{"id", "c1"}, {"name", "design"}};
    const json::Object message = messageJson("m1");
    // "quiet_hours" comes before "enabled" on purpose of the check: the expected body has the same
    // order, so sorting the keys on the way out would fail the row.
    const json::Object prefs{{"quiet_hours", json::Object{{"start", "22:00"}}}, {"enabled", true}};

    // Optional values are left out of the body, not sent as null or empty. A null invitation gives
    // no "invite_code", a missing code gives no "code", and a message without parent or files has
    // neither "parent_id" nor "attachment_ids". Calls with nothing to say differ: markRead and
    // saveMessage send "{}", while logout and callAction send no body at all.
    const Row rows[] = {
        // Sign-in and configuration.
        {"config", CALL(config()), "GET", "/api/config", "", "", false},
        {"inboxOffered", CALL(inboxOffered()), "GET", "/api/config", "", "", false},
        {"agentsEnabled", CALL(agentsEnabled()), "GET", "/api/config", "", "", false},
        {"login", CALL(login(QStringLiteral("alice"), QStringLiteral(" pw "))), "POST", "/api/login", "",
         R"({"username":"alice","password":" pw ","supports_mfa":true,"device_name":"Ruvo for Windows"})", false,
         session},
        {"completeMfaLogin", CALL(completeMfaLogin(QStringLiteral("ch"), QStringLiteral(" 123 456\t"))), "POST",
         "/api/login/mfa", "", R"({"challenge":"ch","code":"123 456"})", false, session},
        {"register with invitation",
         CALL(registerAccount(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob"),
                              QStringLiteral("INV"))),
         "POST", "/api/register", "",
         R"({"username":"bob","password":"pw","display_name":"Bob","device_name":"Ruvo for Windows","supports_mfa":true,"invite_code":"INV"})",
         false, session},
        {"register without invitation",
         CALL(registerAccount(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob"), QString())), "POST",
         "/api/register", "",
         R"({"username":"bob","password":"pw","display_name":"Bob","device_name":"Ruvo for Windows","supports_mfa":true})",
         false, session},
        {"restoreSession", CALL(restoreSession()), "GET", "/api/me", "", "", true, user},
        {"logout", CALL(logout()), "POST", "/api/logout", "", ""},
        // Account and photo.
        {"updateProfile", CALL(updateProfile(QStringLiteral("Alice L."))), "PATCH", "/api/me", "",
         R"({"display_name":"Alice L."})", true, user},
        {"updateProfilePhoto", CALL(updateProfilePhoto(QByteArray("\x89PNG-bytes"), QStringLiteral("image/png"))),
         "PUT", "/api/me/avatar", "", "\x89PNG-bytes", true, user, "image/png"},
        {"removeProfilePhoto", CALL(removeProfilePhoto()), "DELETE", "/api/me/avatar", "", "", true, user, ""},
        // Security.
        {"changePassword", CALL(changePassword(QStringLiteral("old"), QStringLiteral("new"))), "POST",
         "/api/me/password", "", R"({"current_password":"old","new_password":"new"})", true, session},
        {"changePassword with code",
         CALL(changePassword(QStringLiteral("old"), QStringLiteral("new"), QStringLiteral(" 42 "))), "POST",
         "/api/me/password", "", R"({"current_password":"old","new_password":"new","code":"42"})", true, session},
        {"revokeSessions", CALL(revokeSessions(QStringLiteral("pw"), QStringLiteral("7 "))), "POST",
         "/api/me/revoke-sessions", "", R"({"password":"pw","code":"7"})", true, session},
        {"securityStatus", CALL(securityStatus()), "GET", "/api/me/security", "", ""},
        {"sessions", CALL(sessions()), "GET", "/api/me/sessions", "", "", true,
         json::Object{{"sessions", json::Array{}}}},
        {"revokeDeviceSession", CALL(revokeDeviceSession(QStringLiteral("s/1"))), "DELETE", "/api/me/sessions/s%2F1",
         "", ""},
        {"enrollMfa", CALL(enrollMfa(QStringLiteral("pw"), std::nullopt)), "POST", "/api/me/mfa/enroll", "",
         R"({"password":"pw"})"},
        {"enrollMfa with code", CALL(enrollMfa(QStringLiteral("pw"), QStringLiteral(" 1 "))), "POST",
         "/api/me/mfa/enroll", "", R"({"password":"pw","code":"1"})"},
        {"confirmMfa", CALL(confirmMfa(QStringLiteral("pw"), QStringLiteral(" 9 "))), "POST", "/api/me/mfa/confirm", "",
         R"({"password":"pw","code":"9"})", true, rotationWithCodes},
        {"disableMfa", CALL(disableMfa(QStringLiteral("pw"), QStringLiteral("9"))), "POST", "/api/me/mfa/disable", "",
         R"({"password":"pw","code":"9"})", true, session},
        {"regenerateRecoveryCodes", CALL(regenerateRecoveryCodes(QStringLiteral("pw"), QStringLiteral("9"))), "POST",
         "/api/me/mfa/recovery-codes", "", R"({"password":"pw","code":"9"})", true,
         json::Object{{"recovery_codes", json::Array{"x"}}}},
        // Devices and notifications.
        {"registerDevice",
         CALL(registerDevice(QStringLiteral("inst"), QStringLiteral("push"), QStringLiteral("windows"))), "POST",
         "/api/devices", "", R"({"installation_id":"inst","token":"push","platform":"windows"})"},
        {"unregisterDevice", CALL(unregisterDevice(QStringLiteral("0123abcd"))), "DELETE", "/api/devices/0123abcd", "",
         ""},
        {"notificationPreferences", CALL(notificationPreferences()), "GET", "/api/notification-preferences", "", ""},
        {"updateNotificationPreferences",
         call(std::function([prefs](RuvoApi &api) { return api.updateNotificationPreferences(prefs); })), "PATCH",
         "/api/notification-preferences", "", R"({"quiet_hours":{"start":"22:00"},"enabled":true})"},
        // Administration.
        {"adminMembers", CALL(adminMembers()), "GET", "/api/admin/members", "", ""},
        {"setMemberSuspended", CALL(setMemberSuspended(QStringLiteral("u 1"), true)), "PATCH",
         "/api/admin/members/u%201", "", R"({"suspended":true})", true,
         json::Object{{"member", json::Object{{"id", "u 1"}}}}},
        {"setMemberGuestLinks", CALL(setMemberGuestLinks(QStringLiteral("u1"), false)), "PATCH",
         "/api/admin/members/u1", "", R"({"guest_links":false})", true, json::Object{{"member", json::Object{}}}},
        {"invites", CALL(invites()), "GET", "/api/admin/invites", "", ""},
        {"createInvite", CALL(createInvite(48, 5)), "POST", "/api/admin/invites", "",
         R"({"expires_hours":48,"max_uses":5})"},
        {"revokeInvite", CALL(revokeInvite(QStringLiteral("7"))), "DELETE", "/api/admin/invites/7", "", ""},
        // People and conversations.
        {"users", CALL(users()), "GET", "/api/users", "", "", true, json::Object{{"users", json::Array{user}}}},
        {"presence", CALL(presence()), "GET", "/api/presence", "", ""},
        {"channels", CALL(channels()), "GET", "/api/channels", "", "", true,
         json::Object{{"channels", json::Array{channel}}}},
        {"createChannel",
         CALL(createChannel(QStringLiteral("design"), true, {QStringLiteral("u1"), QStringLiteral("u2")})), "POST",
         "/api/channels", "", R"({"name":"design","is_private":true,"member_ids":["u1","u2"]})", true, channel},
        {"openDM", CALL(openDM(QStringLiteral("bob"))), "POST", "/api/dms", "", R"({"username":"bob"})", true, channel},
        // History and messages.
        {"messages", CALL(messages(QStringLiteral("c1"))), "GET", "/api/channels/c1/messages", "", ""},
        {"messagesBefore with cursor",
         CALL(messagesBefore(QStringLiteral("c1"), messageWith(QStringLiteral("cur sor/2")))), "GET",
         "/api/channels/c1/messages", "before=cur+sor%2F2&limit=50", ""},
        {"messagesBefore without cursor", CALL(messagesBefore(QStringLiteral("c1"), messageWith(std::nullopt))), "GET",
         "/api/channels/c1/messages", "before=m+1&limit=50", ""},
        {"messagesAround", CALL(messagesAround(QStringLiteral("c1"), QStringLiteral("m&1"))), "GET",
         "/api/channels/c1/messages", "around=m%261&limit=50", ""},
        {"messagesAround with limit", CALL(messagesAround(QStringLiteral("c1"), QStringLiteral("m1"), 20)), "GET",
         "/api/channels/c1/messages", "around=m1&limit=20", ""},
        {"thread", CALL(thread(QStringLiteral("m1"))), "GET", "/api/messages/m1/thread", "", ""},
        {"sendQueuedMessage",
         CALL(sendQueuedMessage(QStringLiteral("c1"), QStringLiteral("hi"), {}, QStringLiteral("cid"), std::nullopt)),
         "POST", "/api/channels/c1/messages", "", R"({"body":"hi","client_id":"cid"})", true, message},
        {"sendQueuedMessage reply with files",
         CALL(sendQueuedMessage(QStringLiteral("c1"), QStringLiteral("hi"),
                                {QStringLiteral("a1"), QStringLiteral("a2")}, QStringLiteral("cid"),
                                QStringLiteral("p1"))),
         "POST", "/api/channels/c1/messages", "",
         R"({"body":"hi","client_id":"cid","parent_id":"p1","attachment_ids":["a1","a2"]})", true, message},
        {"markRead", CALL(markRead(QStringLiteral("c1"))), "POST", "/api/channels/c1/read", "", "{}"},
        {"editMessage", CALL(editMessage(QStringLiteral("m1"), QStringLiteral("new"))), "PATCH", "/api/messages/m1", "",
         R"({"body":"new"})", true, message},
        {"deleteMessage", CALL(deleteMessage(QStringLiteral("m1"))), "DELETE", "/api/messages/m1", "", ""},
        {"toggleReaction", CALL(toggleReaction(QStringLiteral("m1"), QStringLiteral("👍"))), "POST",
         "/api/messages/m1/reactions", "", R"({"emoji":"👍"})"},
        // Saved messages and search.
        {"savedMessages", CALL(savedMessages()), "GET", "/api/saved", "", ""},
        {"saveMessage", CALL(saveMessage(QStringLiteral("a/b"))), "POST", "/api/saved/a%2Fb", "", "{}"},
        {"unsaveMessage", CALL(unsaveMessage(QStringLiteral("m1"))), "DELETE", "/api/saved/m1", "", ""},
        {"search", CALL(search(QStringLiteral("hello world & más"))), "GET", "/api/search",
         "q=hello+world+%26+m%C3%A1s", ""},
        // Calls.
        {"calls", CALL(calls()), "GET", "/api/calls", "", ""},
        {"startCall", CALL(startCall(QStringLiteral("c1"))), "POST", "/api/channels/c1/calls", "",
         R"({"kind":"audio"})"},
        {"callAction", CALL(callAction(QStringLiteral("k1"), QStringLiteral("decline"))), "POST",
         "/api/calls/k1/decline", "", ""},
        {"answerCall", CALL(answerCall(QStringLiteral("k1"))), "POST", "/api/calls/k1/answer", "", ""},
        // Inbox.
        {"inbox", CALL(inbox()), "GET", "/api/inbox", "", ""},
        {"myWork", CALL(myWork()), "GET", "/api/me/work", "", ""},
        {"inboxAction", call(std::function([](RuvoApi &api) {
             // Both the id and the action become path segments, and the given object is the body
             // as it stands: "g 1" and "later" lead to /api/inbox/g%201/later, with "until" still
             // ahead of "a".
             return api.inboxAction(QStringLiteral("g 1"), QStringLiteral("later"),
                                    json::Object{{"until", "x"}, {"a", 1}});
         })),
         "POST", "/api/inbox/g%201/later", "", R"({"until":"x","a":1})"},
    };

    // For each row the order matters: restore the account, forget old requests, script the answer,
    // run the call, then check. A failed check leaves the whole test, so later rows are not run;
    // the row name in the message tells which one stopped it.
    for (const Row &row : rows) {
        const QString name = QString::fromUtf8(row.name);
        // All rows share this client, and sign-in, logout and session rows among them deal with
        // its token and account. Setting both here makes each row independent of the ones before
        // it.
        w.api->setToken(w.token);
        w.api->setMe(w.user(w.aliceId));
        // Without this the count below would include the requests of earlier rows.
        w.server.clearRequests();
        w.server.script(QString::fromLatin1(row.method), QString::fromUtf8(row.path), Reply::json(200, row.answer));
        const QString got = row.run(*w.api);
        // "ok" covers the answer as well as the request: a 200 whose body the client cannot read
        // gives "parse" here.
        QVERIFY2(got == QLatin1String("ok"), qPrintable(name + QStringLiteral(": ") + got));
        const auto recorded = w.server.requests();
        // Exactly one, so a repeated or additional request fails the row. The check also guards
        // recorded[0] below, because QVERIFY2 returns from the test when it fails.
        QVERIFY2(recorded.size() == 1,
                 qPrintable(name + QStringLiteral(": requests sent: ") + QString::number(recorded.size())));
        const auto &r = recorded[0];
        QVERIFY2(r.method == QLatin1String(row.method), qPrintable(name + QStringLiteral(": ") + r.method));
        QVERIFY2(r.path == QString::fromUtf8(row.path), qPrintable(name + QStringLiteral(": ") + r.path));
        QVERIFY2(r.query == QString::fromUtf8(row.query), qPrintable(name + QStringLiteral(": ") + r.query));
        QVERIFY2(r.body == row.body, qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(r.body)));
        QVERIFY2(r.header("Content-Type") == row.contentType,
                 qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(r.header("Content-Type"))));
        // An absent header is expected to read as an empty byte array, which is why rows without
        // sign-in compare with an empty value.
        const QByteArray bearer = row.auth ? "Bearer " + w.token.toUtf8() : QByteArray();
        const QByteArray account = row.auth ? w.aliceId.toUtf8() : QByteArray();
        // The failure text is just the row name, so the token does not end up in the test output.
        QVERIFY2(r.header("Authorization") == bearer, row.name);
        QVERIFY2(r.header("X-Ruvo-Account") == account, row.name);
    }
}

// Scripts one answer before each call and checks what the client makes of it. Result variables
// mostly start with a value other than the expected one, so a reader that never ran cannot pass as
// a correct result.
void TestApiCalls::answersAreRead()
{
    SignedIn w;
    auto &api = *w.api;
    // The status is always 200 here, so a "parse" outcome comes from the body and not from the
    // HTTP status.
    auto answer = [&](const char *method, const char *path, json::Value body) {
        w.server.script(QString::fromLatin1(method), QString::fromLatin1(path), Reply::json(200, body));
    };

    // Lists under a key: missing is empty, another type fails; one bad element fails the whole.
    answer("GET", "/api/channels", json::Object{});
    // Starts with one channel; the list can only be empty afterwards if the answer replaced it.
    QList<Channel> channels{Channel()};
    QCOMPARE(outcome(api.channels(), [&](const QList<Channel> &c) { channels = c; }), "ok");
    QVERIFY(channels.isEmpty());
    answer("GET", "/api/channels", json::Object{{"channels", json::Object{}}});
    QCOMPARE(outcome(api.channels()), "parse");
    // The first user is well formed and the second element is a number. The client must not return
    // the readable part of such a list.
    answer("GET", "/api/users", json::Object{{"users", json::Array{json::Object{{"id", "u"}, {"username", "u"}}, 3}}});
    QCOMPARE(outcome(api.users()), "parse");
    answer("GET", "/api/saved", json::Object{{"messages", json::Array{messageJson("m1"), json::Object{{"id", "m2"}}}}});
    QCOMPARE(outcome(api.savedMessages()), "parse");

    // Channels add their peers to the directory.
    const json::Object dm{{"id", "d1"},
                          {"is_dm", true},
                          {"peer", json::Object{{"id", "u-bob"}, {"username", "bob"}, {"display_name", "Bob B."}}}};
    // The second channel has neither peer nor name, and the list must still be accepted.
    answer("GET", "/api/channels", json::Object{{"channels", json::Array{dm, json::Object{{"id", "c2"}}}}});
    QCOMPARE(outcome(api.channels(), [&](const QList<Channel> &c) { channels = c; }), "ok");
    QCOMPARE(channels.size(), 2);
    // Looked up by username. The users answer above held no bob and failed to parse, so the
    // display name comes from the peer of the direct conversation.
    QCOMPARE(api.nameOf(QStringLiteral("bob")), QStringLiteral("Bob B."));

    // Copies of objects: "sessions" is required, "members" is not.
    answer("GET", "/api/me/sessions", json::Object{});
    QCOMPARE(outcome(api.sessions()), "parse");
    // For a required key null is no better than a missing one.
    answer("GET", "/api/me/sessions", json::Object{{"sessions", nullptr}});
    QCOMPARE(outcome(api.sessions()), "parse");
    QList<json::Object> objects{json::Object{}};
    answer("GET", "/api/admin/members", json::Object{});
    QCOMPARE(outcome(api.adminMembers(), [&](const QList<json::Object> &o) { objects = o; }), "ok");
    QVERIFY(objects.isEmpty());
    answer("GET", "/api/calls",
           json::Object{{"calls", json::Array{json::Object{{"id", "k1"}}, json::Object{{"id", "k2"}}}}});
    QCOMPARE(outcome(api.calls(), [&](const QList<json::Object> &o) { objects = o; }), "ok");
    QCOMPARE(objects.size(), 2);
    // "member" must be an object when it is present; here it is text. The table in
    // everyCallAsRecorded shows that an empty object is accepted.
    answer("PATCH", "/api/admin/members/u1", json::Object{{"member", "u1"}});
    QCOMPARE(outcome(api.setMemberSuspended(QStringLiteral("u1"), true)), "parse");

    // Presence: the ids of the objects under "users".
    QSet<QString> online;
    answer("GET", "/api/presence",
           json::Object{{"users", json::Array{json::Object{{"id", "a"}}, json::Object{{"id", "b"}}}}});
    QCOMPARE(outcome(api.presence(), [&](const QSet<QString> &s) { online = s; }), "ok");
    QCOMPARE(online, QSet<QString>({QStringLiteral("a"), QStringLiteral("b")}));
    // The id has to be text: the number 1 is not converted, and the whole answer fails. The next
    // answer fails as well, because its element is a bare id instead of an object.
    answer("GET", "/api/presence", json::Object{{"users", json::Array{json::Object{{"id", 1}}}}});
    QCOMPARE(outcome(api.presence()), "parse");
    answer("GET", "/api/presence", json::Object{{"users", json::Array{"a"}}});
    QCOMPARE(outcome(api.presence()), "parse");
    // Null counts as missing for this optional key. The set still holds "a" and "b" from the first
    // answer, so an empty set shows that it was replaced.
    answer("GET", "/api/presence", json::Object{{"users", nullptr}});
    QCOMPARE(outcome(api.presence(), [&](const QSet<QString> &s) { online = s; }), "ok");
    QVERIFY(online.isEmpty());

    // "signed_out" must be exactly true.
    const std::pair<json::Value, bool> signedOut[] = {
        {json::Object{{"signed_out", true}}, true},
        {json::Object{{"signed_out", "true"}}, false},
        {json::Object{}, false},
    };
    // The result starts as the opposite of the expected value, so the check also fails if no value
    // was delivered. A missing or mistyped flag means false; it does not make the call fail.
    for (const auto &[body, expected] : signedOut) {
        answer("DELETE", "/api/me/sessions/s1", body);
        bool result = !expected;
        QCOMPARE(outcome(api.revokeDeviceSession(QStringLiteral("s1")), [&](bool b) { result = b; }), "ok");
        QCOMPARE(result, expected);
    }

    // Reactions: missing is empty, the order is kept, another type fails.
    Reactions reactions = Reactions({{QStringLiteral("x"), {}}});
    answer("POST", "/api/messages/m1/reactions", json::Object{});
    QCOMPARE(outcome(api.toggleReaction(QStringLiteral("m1"), QStringLiteral("👍")),
                     [&](const Reactions &r) { reactions = r; }),
             "ok");
    QVERIFY(reactions.isEmpty());
    // Both orders are the reverse of a sorted one: 🙂 has the higher code point but comes first,
    // and "b" stands before "a". An emoji with no users still counts as an entry, hence two
    // entries.
    answer("POST", "/api/messages/m1/reactions",
           json::Object{{"reactions", json::Object{{"🙂", json::Array{"b", "a"}}, {"👍", json::Array{}}}}});
    QCOMPARE(outcome(api.toggleReaction(QStringLiteral("m1"), QStringLiteral("👍")),
                     [&](const Reactions &r) { reactions = r; }),
             "ok");
    QCOMPARE(reactions.entries().size(), 2);
    QCOMPARE(reactions.entries()[0].first, QStringLiteral("🙂"));
    QCOMPARE(reactions.users(QStringLiteral("🙂")), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    answer("POST", "/api/messages/m1/reactions", json::Object{{"reactions", json::Array{}}});
    QCOMPARE(outcome(api.toggleReaction(QStringLiteral("m1"), QStringLiteral("👍"))), "parse");

    // Recovery codes: a required list of text.
    answer("POST", "/api/me/mfa/recovery-codes", json::Object{{"recovery_codes", json::Array{"a", 1}}});
    QCOMPARE(outcome(api.regenerateRecoveryCodes(QStringLiteral("pw"), QStringLiteral("1"))), "parse");
    answer("POST", "/api/me/mfa/recovery-codes", json::Object{});
    QCOMPARE(outcome(api.regenerateRecoveryCodes(QStringLiteral("pw"), QStringLiteral("1"))), "parse");

    // History around a message.
    MessagesAround around;
    // The other fields are read leniently: an anchor id that is a number becomes empty text, and
    // "yes" is not true, so has_newer is false. Neither makes the call fail.
    answer(
        "GET", "/api/channels/c1/messages",
        json::Object{
            {"messages", json::Array{messageJson("m1")}}, {"anchor_id", 5}, {"has_older", true}, {"has_newer", "yes"}});
    QCOMPARE(outcome(api.messagesAround(QStringLiteral("c1"), QStringLiteral("m1")),
                     [&](const MessagesAround &a) { around = a; }),
             "ok");
    QCOMPARE(around.messages.size(), 1);
    QVERIFY(around.anchorId.isEmpty());
    QVERIFY(around.hasOlder && !around.hasNewer);

    // Feature switches: exactly true; agentsEnabled swallows failures, inboxOffered does not.
    bool on = true;
    // The text "true" leaves the inbox switched off. The variable starts as true, so the change to
    // false is visible.
    answer("GET", "/api/config", json::Object{{"features", json::Object{{"inbox", "true"}, {"agents", true}}}});
    QCOMPARE(outcome(api.inboxOffered(), [&](bool b) { on = b; }), "ok");
    QVERIFY(!on);
    answer("GET", "/api/config", json::Object{{"features", json::Object{{"inbox", "true"}, {"agents", true}}}});
    QCOMPARE(outcome(api.agentsEnabled(), [&](bool b) { on = b; }), "ok");
    QVERIFY(on);
    // The outcome text is "api", the status and then the message. With an empty body the message
    // is "HTTP 503", which is why the number appears twice.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"), Reply::empty(503));
    QCOMPARE(outcome(api.inboxOffered()), "api 503 HTTP 503");
    // The variable is still true from the check above, so false here shows that the failed request
    // was turned into a plain "no".
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"), Reply::empty(503));
    QCOMPARE(outcome(api.agentsEnabled(), [&](bool b) { on = b; }), "ok");
    QVERIFY(!on);

    // A profile edit answered after the account changed does not replace the new account.
    w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/me"), Reply::real().after(300));
    // The edit has to be running in the background, with its answer held back, so that the account
    // can change while it is under way.
    auto edit = inBackground(api.updateProfile(QStringLiteral("Late")));
    // Must come between the start of the edit and the wait. The edit itself still succeeds; just
    // the current account must stay "u-other" instead of going back to the edited user.
    api.setMe(User(User::Data{.id = QStringLiteral("u-other"), .username = QStringLiteral("other")}));
    QVERIFY(edit->wait());
    QCOMPARE(edit->result, "ok");
    QCOMPARE(api.me()->id(), QStringLiteral("u-other"));
}

// First the uploads that the client refuses by itself, then a full round trip of upload, download
// and removal against the workspace's own answers.
void TestApiCalls::photoUploadIsCheckedLocally()
{
    SignedIn w;
    const QString refused = QStringLiteral("api 400 Choose a JPEG or PNG photo up to 5 MB.");
    QCOMPARE(outcome(w.api->updateProfilePhoto(QByteArray(), QStringLiteral("image/png"))), refused);
    // 5 MB is 5 × 1024 × 1024 = 5,242,880 bytes, so this photo is one byte too large. The empty
    // photo above and the GIF below are refused with the same text.
    QCOMPARE(outcome(w.api->updateProfilePhoto(QByteArray(5'242'881, 'x'), QStringLiteral("image/jpeg"))), refused);
    QCOMPARE(outcome(w.api->updateProfilePhoto(QByteArray("GIF89a"), QStringLiteral("image/gif"))), refused);
    // The refusals look like a server's 400, but no request was recorded, so they were made in the
    // client.
    QCOMPARE(w.server.requests().size(), 0);

    // A real upload through the workspace: the new revision becomes me.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The 8-byte PNG signature plus 64 zero bytes, 72 in all. This is no complete image, so the
    // upload must not depend on decoding it, and the zero bytes show that binary data is not cut
    // short on the way.
    png += QByteArray(64, '\0');
    User updated;
    QCOMPARE(outcome(w.api->updateProfilePhoto(png, QStringLiteral("image/png")), [&](const User &u) { updated = u; }),
             "ok");
    QVERIFY(!updated.avatarRevision().isEmpty());
    // The client's own account has to follow the answer; otherwise it would keep the old revision
    // after an upload.
    QCOMPARE(w.api->me()->avatarRevision(), updated.avatarRevision());
    QByteArray bytes;
    // The photo is fetched for the user object that the upload returned and must match the
    // uploaded bytes exactly.
    QCOMPARE(outcome(w.api->profilePhotoBytes(updated), [&](const QByteArray &b) { bytes = b; }), "ok");
    QCOMPARE(bytes, png);
    QCOMPARE(outcome(w.api->removeProfilePhoto()), "ok");
    QVERIFY(w.api->me()->avatarRevision().isEmpty());
    // A photo answer that is not a user object fails.
    w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/me/avatar"),
                    Reply::raw(200, "[]", "application/json"));
    // "[]" is valid JSON with status 200, so the failure comes from its type alone.
    QCOMPARE(outcome(w.api->removeProfilePhoto()), "parse");
}

// Puts unusual ids into each listed call and checks that they are either refused or sent as one
// encoded segment. A new call that places an id in its path needs an entry in this list to be
// covered.
void TestApiCalls::idsNeverBecomePaths()
{
    SignedIn w;
    // Joined unencoded to /api/messages/, this would resolve to /api/admin/invites/7, and
    // deleteMessage would then send the very request that revokes an invite.
    const QString crafted = QStringLiteral("../admin/invites/7");
    // Only the slashes change, each to %2F. Dots need no encoding, which is why "." and ".." on
    // their own must be refused instead.
    const QString encoded = QStringLiteral("..%2Fadmin%2Finvites%2F7");
    // Each entry takes an id and returns a ready Call. The inner lambdas capture the id by value,
    // because the Call runs after the entry has returned. Where a call has two path arguments, as
    // callAction and inboxAction do, each position has its own entry.
    const std::function<Call(QString)> calls[] = {
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.deleteMessage(id); })); },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.editMessage(id, QStringLiteral("b")); }));
        },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.thread(id); })); },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.toggleReaction(id, QStringLiteral("x")); }));
        },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.messages(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.markRead(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.startCall(id); })); },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) {
                return api.sendQueuedMessage(id, QStringLiteral("b"), {}, QStringLiteral("c"), std::nullopt);
            }));
        },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.messagesAround(id, QStringLiteral("m")); }));
        },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.callAction(id, QStringLiteral("leave")); }));
        },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.callAction(QStringLiteral("k"), id); }));
        },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.inboxAction(id, QStringLiteral("done"), {}); }));
        },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.inboxAction(QStringLiteral("g"), id, {}); }));
        },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.unregisterDevice(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.revokeInvite(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.revokeDeviceSession(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.setMemberSuspended(id, true); })); },
        [](QString id) {
            return call(std::function([id](RuvoApi &api) { return api.setMemberGuestLinks(id, true); }));
        },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.saveMessage(id); })); },
        [](QString id) { return call(std::function([id](RuvoApi &api) { return api.unsaveMessage(id); })); },
    };
    // Counts from 1 in list order. The entries have no names, so this number is what identifies
    // the failing one.
    int index = 0;
    for (const auto &make : calls) {
        ++index;
        // Refused before anything is sent.
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            // An empty id would leave its segment blank, and "." or ".." would be resolved as path
            // steps. Encoding changes none of the three, so the call must end with "argument" and
            // the request list must stay empty.
            w.server.clearRequests();
            const QString got = make(bad)(*w.api);
            QVERIFY2(got == QLatin1String("argument"),
                     qPrintable(QStringLiteral("call %1 with '%2': %3").arg(index).arg(bad, got)));
            QCOMPARE(w.server.requests().size(), 0);
        }
        // Sent as one encoded segment: whatever the workspace answers, no other path is reached.
        w.server.clearRequests();
        // The outcome is ignored on purpose of the check: the workspace may well answer with an
        // error, and what counts is the path it received.
        make(crafted)(*w.api);
        const auto recorded = w.server.requests();
        QCOMPARE(recorded.size(), 1);
        // The recorded path is still percent-encoded, so the encoded id must appear in it and the
        // plain admin path must not.
        QVERIFY2(recorded[0].path.contains(encoded) && !recorded[0].path.contains(u"/admin/invites/7"),
                 qPrintable(QStringLiteral("call %1: %2").arg(index).arg(recorded[0].path)));
    }
    QCOMPARE(w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/admin/invites/7")), 0);
}

// The calls against the workspace's own answers, so the client and the test workspace agree.
void TestApiCalls::conversationRoundTrip()
{
    // No answers are scripted in this test. The steps build on each other: the message sent below
    // is replied to, edited, reacted to, saved, found and finally deleted, so their order matters.
    SignedIn w;
    auto &ws = w.server.workspace();
    auto &api = *w.api;
    const QString bobId = ws.addUser({.username = QStringLiteral("bob"),
                                      .password = QStringLiteral("bob's long password"),
                                      .displayName = QStringLiteral("Bob")});
    const QString general = ws.addChannel(QStringLiteral("general"), {w.aliceId, bobId});
    // Sixty messages, one second apart and oldest first: number 0 is dated 100 seconds ago and
    // number 59 is dated 41 seconds ago. The distinct times make the paging check below exact, and
    // all of them lie before the messages sent later.
    for (int i = 0; i < 60; ++i)
        ws.postMessage(general, bobId, QStringLiteral("old %1").arg(i),
                       {.createdUs = ws.nowUs() - (100 - i) * 1'000'000LL, .notify = false});

    QList<Channel> channels;
    QCOMPARE(outcome(api.channels(), [&](const QList<Channel> &c) { channels = c; }), "ok");
    QVERIFY(std::any_of(channels.cbegin(), channels.cend(), [&](const Channel &c) { return c.id() == general; }));
    Channel dm;
    QCOMPARE(outcome(api.openDM(QStringLiteral("bob")), [&](const Channel &c) { dm = c; }), "ok");
    QVERIFY(dm.isDm());
    // Reading the users also fills the directory that nameOf looks in.
    QCOMPARE(outcome(api.users()), "ok");
    QCOMPARE(api.nameOf(QStringLiteral("bob")), QStringLiteral("Bob"));

    // Paging back through history with the server's cursor.
    QList<Message> page, older;
    QCOMPARE(outcome(api.messages(general), [&](const QList<Message> &m) { page = m; }), "ok");
    // This bound alone would still allow all sixty messages on one page. The non-empty older page
    // checked next is what shows that there was more history to fetch.
    QVERIFY(!page.isEmpty() && page.size() < 61);
    // Pages run from oldest to newest, so the first message is the one to page back from.
    QCOMPARE(outcome(api.messagesBefore(general, page.first()), [&](const QList<Message> &m) { older = m; }), "ok");
    QVERIFY(!older.isEmpty());
    // The newest message of the older page must be strictly earlier than the oldest of the current
    // one, so the two pages neither overlap nor come in the wrong order.
    QVERIFY(older.last().createdAt() < page.first().createdAt());

    Message sent;
    QCOMPARE(outcome(api.sendQueuedMessage(general, QStringLiteral("hello there"), {},
                                           QStringLiteral("0123456789abcdef0123456789abcdef"), std::nullopt),
                     [&](const Message &m) { sent = m; }),
             "ok");
    // The client id comes back with the stored message, so a queued message can be matched to its
    // answer.
    QCOMPARE(sent.clientId(), std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef")));
    Message reply;
    QCOMPARE(outcome(api.sendQueuedMessage(general, QStringLiteral("a reply"), {},
                                           QStringLiteral("fedcba9876543210fedcba9876543210"), sent.id()),
                     [&](const Message &m) { reply = m; }),
             "ok");
    QCOMPARE(reply.parentId(), std::optional<QString>(sent.id()));
    QList<Message> thread;
    QCOMPARE(outcome(api.thread(sent.id()), [&](const QList<Message> &m) { thread = m; }), "ok");
    QVERIFY(std::any_of(thread.cbegin(), thread.cend(), [&](const Message &m) { return m.id() == reply.id(); }));
    MessagesAround around;
    QCOMPARE(outcome(api.messagesAround(general, sent.id(), 10), [&](const MessagesAround &a) { around = a; }), "ok");
    // Here the workspace names the anchor itself, and it must be the message that was asked for.
    QCOMPARE(around.anchorId, sent.id());

    Message edited;
    QCOMPARE(outcome(api.editMessage(sent.id(), QStringLiteral("hello again")), [&](const Message &m) { edited = m; }),
             "ok");
    QCOMPARE(edited.body(), QStringLiteral("hello again"));
    Reactions reactions;
    QCOMPARE(outcome(api.toggleReaction(sent.id(), QStringLiteral("👍")), [&](const Reactions &r) { reactions = r; }),
             "ok");
    // Reactions list usernames, not user ids.
    QCOMPARE(reactions.users(QStringLiteral("👍")), QStringList({QStringLiteral("alice")}));
    QCOMPARE(outcome(api.saveMessage(sent.id())), "ok");
    QList<Message> saved, found;
    QCOMPARE(outcome(api.savedMessages(), [&](const QList<Message> &m) { saved = m; }), "ok");
    QCOMPARE(saved.size(), 1);
    // Searches for the text after the edit, so the search has to see the new body and not the one
    // first sent.
    QCOMPARE(outcome(api.search(QStringLiteral("hello again")), [&](const QList<Message> &m) { found = m; }), "ok");
    QVERIFY(std::any_of(found.cbegin(), found.cend(), [&](const Message &m) { return m.id() == sent.id(); }));
    QCOMPARE(outcome(api.unsaveMessage(sent.id())), "ok");
    QCOMPARE(outcome(api.markRead(general)), "ok");
    QCOMPARE(outcome(api.deleteMessage(sent.id())), "ok");
    // Deleting the same message again must be reported as an error. Just the first seven
    // characters, "api 404", are compared, so the wording of the server's message is left open.
    QCOMPARE(outcome(api.deleteMessage(sent.id())).left(7), QStringLiteral("api 404"));

    Channel created;
    QCOMPARE(
        outcome(api.createChannel(QStringLiteral("design"), true, {bobId}), [&](const Channel &c) { created = c; }),
        "ok");
    QVERIFY(created.isPrivate());
    // From here on the contents are not checked; "ok" shows that the client can read what the
    // workspace really sends for these calls.
    QCOMPARE(outcome(api.presence()), "ok");
    QCOMPARE(outcome(api.inbox()), "ok");
    QCOMPARE(outcome(api.myWork()), "ok");
    QCOMPARE(outcome(api.notificationPreferences()), "ok");
    QCOMPARE(outcome(api.securityStatus()), "ok");
    QCOMPARE(outcome(api.sessions()), "ok");
}

} // namespace RUVO_TEST_FILE

// The test class is defined in a .cpp file, so the moc output has to be included here, after the
// class. Without it the functions that Q_OBJECT declares would be missing at link time.
RUVO_TEST_GUILESS_MAIN(TestApiCalls)
#include "tst_api_calls.moc"
