// What the test workspace answers: sign-in with the authenticator step, joining with invites,
// session rotation, history pages, message changes and their frames, access, calls, the inbox
// and preferences. Time-dependent rules run on FakeTime.

#include "workspace/core/totp.h"
#include "workspace/workspace_server.h"
#include "test_clients.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace ruvo::test;

namespace {

// Both person() and signedIn() use this password, so an account made by one can sign in through
// the other. The registration rows send it too, so that it is not the reason when they are
// refused.
const QString kPassword = QStringLiteral("correct horse battery");
// One minute in microseconds, the unit of nowUs(). The 64-bit type matters: 60 * kMinute is
// 3,600,000,000, more than a 32-bit int can hold.
constexpr qint64 kMinute = 60'000'000;

// Builds a request body in one expression. Numbers, bools and literals convert by themselves,
// while a QString has to go through json::value() first.
json::Object obj(std::initializer_list<std::pair<const char *, json::Value>> members)
{
    json::Object o;
    // Members are assigned in turn, so if a key is repeated its last value stays.
    for (const auto &m : members)
        o[m.first] = m.second;
    return o;
}

// Reads a member that must hold a string; callers use it on fields whose presence and type are
// part of what they check.
QString text(const json::Value &v) { return json::str(v.as_string()); }

// Keeps the order of the answer, so callers can check with first() and last() both which messages
// a page holds and that it runs from oldest to newest.
QStringList bodies(const json::Array &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << text(m.as_object().at("body"));
    return out;
}

} // namespace

// Runs each test against a real server on a local origin: requests go through HttpClient, pushed
// frames arrive on SocketClient, and the domains behind ws() are used directly to prepare state or
// to check what no route reports. Qt Test calls init() before and cleanup() after every test
// function and every data row, so nothing carries over between them. Within one test the steps do
// build on each other, and the clock moves only where the test advances it by hand.
class TestWorkspaceApi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTime> time;
    // Declared after the clock it is built on, so that member destruction also ends the server
    // first.
    std::unique_ptr<WorkspaceServer> server;
    // Ids, not names: requests put them into paths and the domains take them as keys. init()
    // assigns them anew for each test.
    QString alice, bob, general;

    // Reaches the server's state without a request, so no session, role or access check stands in
    // the way of a test's preparation.
    Workspace &ws() { return server->workspace(); }
    PeopleDomain &people() { return ws().get<PeopleDomain>(); }
    AccountsDomain &accounts() { return ws().get<AccountsDomain>(); }
    ConversationsDomain &conversations() { return ws().get<ConversationsDomain>(); }
    // Creates an account directly and returns its id. Registration mode and invites play no part
    // here, which lets the registration test set those up on its own.
    QString person(const QString &name, const QString &kind = QStringLiteral("human"))
    {
        UserSpec spec;
        spec.username = name;
        spec.password = kPassword;
        spec.kind = kind;
        return ws().addUser(spec);
    }
    // Returns a client that holds a fresh session. QVERIFY can't be used here because it returns
    // without a value, so a failed sign-in only prints a warning and shows up as a refusal in a
    // later request. Use it for accounts without an authenticator: with one, the first step also
    // answers 200 but brings no token, and no warning appears.
    std::unique_ptr<HttpClient> signedIn(const QString &name)
    {
        auto c = std::make_unique<HttpClient>(server->origin());
        const Answer a = c->signIn(name, kPassword);
        if (a.status != 200)
            qWarning() << "sign-in failed" << a.status << a.body;
        return c;
    }

private slots:
    // The order is fixed: the server is built on the clock, and it must listen before a client
    // asks for its origin or socket address.
    void init()
    {
        time = std::make_unique<FakeTime>();
        server = std::make_unique<WorkspaceServer>(*time);
        QVERIFY(server->listen());
        alice = person(QStringLiteral("alice"));
        // Alice is the only admin. The invite routes and the deletion of bob's message depend on
        // this role, while bob stands for an ordinary member.
        people().setRole(alice, QStringLiteral("admin"));
        bob = person(QStringLiteral("bob"));
        // The false makes the channel public; accessAndSearch() passes true for its private one.
        // Registration relies on this being the only public channel.
        general = ws().addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
    }
    void cleanup()
    {
        // The server goes first, since it was built on the clock that the next line destroys.
        server.reset();
        time.reset();
    }

    // Covers the ways the first sign-in step can fail, before any authenticator is involved.
    void signInRefusals()
    {
        HttpClient http(server->origin());
        const Answer wrong = http.signIn(QStringLiteral("alice"), QStringLiteral("nope"));
        const Answer unknown = http.signIn(QStringLiteral("zed"), kPassword);
        QCOMPARE(wrong.status, 401);
        // Unknown names and wrong passwords read the same.
        QCOMPARE(unknown.status, 401);
        // Comparing the whole body, not just the status, makes sure that no difference in wording
        // tells a caller which usernames exist.
        QCOMPARE(unknown.body, wrong.body);
        // Bob's password is right here, so the 403 comes from the suspension alone and differs
        // from the 401 for bad credentials.
        people().setSuspended(bob, true);
        QCOMPARE(http.signIn(QStringLiteral("bob"), kPassword).status, 403);
        // A number where a string belongs is a malformed request, answered 400, and is not treated
        // as a wrong password.
        QCOMPARE(http.post(QStringLiteral("/api/login"), obj({{"username", "alice"}, {"password", 5}})).status, 400);
    }

    // Walks one account through the second sign-in step. The clock stands still until the recovery
    // window is checked, so the early refusals can't come from anything expiring. Later steps
    // depend on which codes and challenges the earlier ones used up.
    void authenticatorStep()
    {
        const QString secret = ws().enableMfa(alice);
        // 20 bytes are 160 bits, which Base32 writes as 32 characters of five bits each.
        QCOMPARE(totp::fromBase32(secret).size(), 20);
        HttpClient http(server->origin());
        Answer a = http.signIn(QStringLiteral("alice"), kPassword);
        QCOMPARE(a.status, 200);
        // The password step succeeds with 200 yet hands out only a challenge. A client has to look
        // at mfa_required and not take the status as proof of a session.
        QVERIFY(a.json().at("mfa_required").as_bool());
        QVERIFY(!a.json().contains("token"));
        const QString challenge = text(a.json().at("challenge"));

        // A single wrong code doesn't end the challenge: the same one is accepted with the right
        // code just below.
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(challenge)}, {"code", "000000"}}));
        QCOMPARE(a.status, 401);
        // Kept in a variable because the same code is sent again on purpose, first on the spent
        // challenge and then on a new one.
        const QString code = ws().totpCode(alice);
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(challenge)}, {"code", json::value(code)}}));
        QCOMPARE(a.status, 200);
        QVERIFY(a.json().contains("token"));
        // A challenge works once.
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(challenge)}, {"code", json::value(code)}}));
        QCOMPARE(a.status, 401);

        // A code works once, even on a new challenge.
        QString next = text(http.signIn(QStringLiteral("alice"), kPassword).json().at("challenge"));
        // The clock hasn't moved, so the code still belongs to the current time step. It is
        // refused because it was already used, and the refusal leaves this challenge open for the
        // recovery code below.
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(next)}, {"code", json::value(code)}}));
        QCOMPARE(a.status, 401);

        // A recovery code signs in once and opens the 5-minute replacement window.
        const QString recovery = ws().recoveryCodes(alice).first();
        // The code is sent in capitals with a space on either side, which shows that neither case
        // nor surrounding blanks matter when it is typed in.
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(next)},
                           {"code", json::value(QLatin1Char(' ') + recovery.toUpper() + QLatin1Char(' '))}}));
        QCOMPARE(a.status, 200);
        // An enrolment hands out ten recovery codes, as requiredEnrolment() checks, so one use
        // leaves nine.
        QCOMPARE(accounts().recoveryCodesRemaining(alice), 9);
        // The security page needs a session, so the client takes over the one from the answer
        // first.
        http.adopt(a.json());
        QVERIFY(http.get(QStringLiteral("/api/me/security")).json().at("recovery_enrollment_available").as_bool());
        // One minute past the window. The same session asks again, so only the passing of time can
        // have closed it.
        time->advance(std::chrono::minutes(6));
        QVERIFY(!http.get(QStringLiteral("/api/me/security")).json().at("recovery_enrollment_available").as_bool());
        next = text(http.signIn(QStringLiteral("alice"), kPassword).json().at("challenge"));
        // A new challenge with the code already spent above: this refusal is about the code, not
        // the challenge.
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(next)}, {"code", json::value(recovery)}}));
        QCOMPARE(a.status, 401);

        // Five wrong codes end a challenge; so do five minutes.
        next = text(http.signIn(QStringLiteral("alice"), kPassword).json().at("challenge"));
        // The answers are ignored here because only the state after the fifth matters. The next
        // request sends the correct code, so its 401 shows that the challenge itself is finished.
        for (int i = 0; i < 5; ++i)
            http.post(QStringLiteral("/api/login/mfa"), obj({{"challenge", json::value(next)}, {"code", "111111"}}));
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(next)}, {"code", json::value(ws().totpCode(alice))}}));
        QCOMPARE(a.status, 401);
        next = text(http.signIn(QStringLiteral("alice"), kPassword).json().at("challenge"));
        // Exactly five minutes are enough: the end of the period no longer counts as valid.
        time->advance(std::chrono::minutes(5));
        a = http.post(QStringLiteral("/api/login/mfa"),
                      obj({{"challenge", json::value(next)}, {"code", json::value(ws().totpCode(alice))}}));
        QCOMPARE(a.status, 401);
        // The code is worked out after the clock moved, so it is current. The error code tells an
        // expired challenge from a wrong code, which has the same status.
        QCOMPARE(a.json().at("code").as_string(), "mfa_challenge_expired");
    }

    // Each row is one registration attempt in a fresh workspace: the mode, the three values sent
    // and the status expected. Among the refusals, 400 stands for bad or missing input, 403 for an
    // invitation or mode that doesn't let the person in, and 409 for a name already taken.
    void registration_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("invite");
        QTest::addColumn<int>("status");
        QTest::newRow("valid invite") << "invite"
                                      << "newbie" << kPassword << "good-code" << 200;
        // Blanks around a pasted code are dropped before it is looked up.
        QTest::newRow("code with spaces") << "invite"
                                          << "newbie" << kPassword << "  good-code " << 200;
        QTest::newRow("no code") << "invite"
                                 << "newbie" << kPassword << "" << 400;
        QTest::newRow("unknown code") << "invite"
                                      << "newbie" << kPassword << "other" << 403;
        QTest::newRow("used up") << "invite"
                                 << "newbie" << kPassword << "used-code" << 403;
        QTest::newRow("expired") << "invite"
                                 << "newbie" << kPassword << "old-code" << 403;
        QTest::newRow("revoked") << "invite"
                                 << "newbie" << kPassword << "revoked-code" << 403;
        QTest::newRow("open without code") << "open"
                                           << "newbie" << kPassword << "" << 200;
        // The code itself is good, so only the mode can refuse it.
        QTest::newRow("closed") << "closed"
                                << "newbie" << kPassword << "good-code" << 403;
        // Eleven characters are one too few, as the next row passes with twelve. The mode is open
        // so that no invitation rule gets in the way.
        QTest::newRow("short password") << "open"
                                        << "newbie"
                                        << "elevenchars"
                                        << "" << 400;
        // U+20AC takes three bytes in UTF-8, so this is 12 characters but 36 bytes. It passes: the
        // minimum is met in characters and the upper limit in bytes is not reached.
        QTest::newRow("12 three-byte characters") << "open"
                                                  << "newbie" << QString(12, QChar(0x20AC)) << "" << 200;
        // Each x is one byte in UTF-8, so 73 characters are 73 bytes, too long for a password.
        QTest::newRow("73 bytes") << "open"
                                  << "newbie" << QString(73, u'x') << "" << 400;
        QTest::newRow("bad username") << "open"
                                      << "-newbie" << kPassword << "" << 400;
        // init() has already created "alice", and usernames are compared without regard to case.
        QTest::newRow("taken, other case") << "open"
                                           << "ALICE" << kPassword << "" << 409;
    }
    // Prepares the same set of invitations for every row, so that the row's own code and mode
    // alone decide the outcome.
    void registration()
    {
        QFETCH(QString, mode);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, invite);
        QFETCH(int, status);
        ws().setRegistrationMode(mode);
        // One use only, which the second registration at the end of the test depends on.
        ws().addInvite(QStringLiteral("good-code"), 1);
        const QString used = ws().addInvite(QStringLiteral("used-code"), 1);
        // Takes the single use directly through the domain, without creating a member.
        ws().get<InvitesDomain>().redeemInvite(QStringLiteral("used-code"));
        Q_UNUSED(used);
        // Expired by one microsecond. With five uses left, only the expiry can be the reason for
        // refusing it.
        ws().addInvite(QStringLiteral("old-code"), 5, time->nowUs() - 1);
        // Unexpired and with five uses left, so only the revocation stands against it. addInvite()
        // returns the id that revokeInvite() needs.
        ws().get<InvitesDomain>().revokeInvite(ws().addInvite(QStringLiteral("revoked-code"), 5));

        HttpClient http(server->origin());
        json::Object body = obj({{"username", json::value(username)},
                                 {"password", json::value(password)},
                                 {"display_name", ""},
                                 {"device_name", "Ruvo for Windows"},
                                 {"supports_mfa", true}});
        // Rows without a code leave the member out altogether instead of sending an empty one.
        if (!invite.isEmpty())
            body["invite_code"] = json::value(invite);
        const Answer a = http.post(QStringLiteral("/api/register"), body);
        QCOMPARE(a.status, status);
        if (status == 200) {
            const auto user = a.json().at("user").as_object();
            QCOMPARE(text(user.at("display_name")), username); // a blank name falls back
            // Registering also signs the person in; the channel list is then read with that
            // session.
            http.adopt(a.json());
            // New members join the public channels.
            QCOMPARE(http.get(QStringLiteral("/api/channels")).json().at("channels").as_array().size(), size_t(1));
            // An invitation is used once.
            if (!invite.isEmpty()) {
                // Everything but the name stays the same, so the 403 can only mean that the
                // invitation's single use is gone.
                body["username"] = "second";
                QCOMPARE(http.post(QStringLiteral("/api/register"), body).status, 403);
            }
        } else {
            // Every refusal has to carry a message that a client can show.
            QVERIFY(!a.error_text().isEmpty());
        }
    }

    // Changing the password replaces all sessions of the account: the device that asked gets a new
    // token, the others are signed out, and sockets opened on an old token are closed.
    void rotationEndsEverySession()
    {
        // Two sessions of the same account, so that the effect on the asking device can be told
        // apart from the effect on another.
        auto first = signedIn(QStringLiteral("alice"));
        auto second = signedIn(QStringLiteral("alice"));
        SocketClient socket;
        // The socket uses the first client's token from before the change. It should close even
        // though that client carries on under a new token.
        QVERIFY(socket.open(server->socketUrl(first->token, first->account)));

        const json::Array sessions = first->get(QStringLiteral("/api/me/sessions")).json().at("sessions").as_array();
        QCOMPARE(sessions.size(), size_t(2));
        int current = 0;
        for (const auto &s : sessions) {
            // Each true adds one, so a total of 1 means that exactly one of the two sessions is
            // marked as the asking one.
            current += s.as_object().at("current").as_bool();
            QVERIFY(!json::toQString(s).contains(first->token)); // tokens are never listed
        }
        QCOMPARE(current, 1);

        Answer a = first->post(QStringLiteral("/api/me/password"),
                               obj({{"current_password", "wrong"}, {"new_password", "another long secret"}}));
        QCOMPARE(a.status, 400); // a wrong password is no session rejection
        a = first->post(QStringLiteral("/api/me/password"),
                        obj({{"current_password", json::value(kPassword)}, {"new_password", "another long secret"}}));
        QCOMPARE(a.status, 200);
        const QString oldToken = first->token;
        // The answer carries the replacement session. Without taking it over, the client's next
        // requests would go out with the ended token.
        first->adopt(a.json());
        QVERIFY(first->token != oldToken);
        QCOMPARE(first->get(QStringLiteral("/api/me")).status, 200);
        // This client still sends its old token, which no longer opens anything.
        QCOMPARE(second->get(QStringLiteral("/api/me")).status, 401);
        // The close arrives on its own connection some time after the HTTP answer, so the test
        // waits for it.
        QVERIFY(waitUntil([&] { return socket.closed; }));
        QVERIFY(accounts().checkPassword(alice, QStringLiteral("another long secret")));

        // Signing out this device from the list says so.
        const QString mine = text(
            first->get(QStringLiteral("/api/me/sessions")).json().at("sessions").as_array()[0].as_object().at("id"));
        a = first->del(QStringLiteral("/api/me/sessions/") + mine);
        QVERIFY(a.json().at("signed_out").as_bool());
        QCOMPARE(first->get(QStringLiteral("/api/me")).status, 401);

        // Sessions expire after 30 days.
        auto third = signedIn(QStringLiteral("bob"));
        // Exactly 30 days already count as expired; the last valid moment lies before that.
        time->advance(std::chrono::hours(24 * 30));
        QCOMPARE(third->get(QStringLiteral("/api/me")).status, 401);
    }

    // An account that must enrol can sign in and read its own profile, but the workspace stays
    // shut until an authenticator is confirmed.
    void requiredEnrolment()
    {
        ws().setMfaEnrollmentRequired(bob, true);
        auto http = signedIn(QStringLiteral("bob"));
        QVERIFY(http->get(QStringLiteral("/api/me")).json().at("mfa_enrollment_required").as_bool());
        Answer a = http->get(QStringLiteral("/api/channels"));
        QCOMPARE(a.status, 403);
        // The code lets a client lead the person to enrolment instead of showing a plain refusal.
        QCOMPARE(a.json().at("code").as_string(), "mfa_enrollment_required");

        a = http->post(QStringLiteral("/api/me/mfa/enroll"), obj({{"password", json::value(kPassword)}}));
        QCOMPARE(a.status, 200);
        QVERIFY(text(a.json().at("otpauth_url")).startsWith(QStringLiteral("otpauth://totp/")));
        // Works out the code from the returned secret, as an authenticator app would, and compares
        // it with the server's own. This checks the encoding of the secret and the time step
        // together.
        QCOMPARE(totp::code(totp::fromBase32(text(a.json().at("secret"))), totp::stepAt(time->nowUs())),
                 ws().pendingTotpCode(bob));

        // A bad code is answered 400 here. The person already has a session, and a 401 would read
        // as that session being rejected.
        a = http->post(QStringLiteral("/api/me/mfa/confirm"),
                       obj({{"password", json::value(kPassword)}, {"code", "123"}}));
        QCOMPARE(a.status, 400);
        a = http->post(QStringLiteral("/api/me/mfa/confirm"),
                       obj({{"password", json::value(kPassword)}, {"code", json::value(ws().pendingTotpCode(bob))}}));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json().at("recovery_codes").as_array().size(), size_t(10));
        QVERIFY(!a.json().at("user").as_object().at("mfa_enrollment_required").as_bool());
        // Confirming answers with session data as well, which the client adopts before it goes on.
        http->adopt(a.json());
        QCOMPARE(http->get(QStringLiteral("/api/channels")).status, 200);
        const json::Object security = http->get(QStringLiteral("/api/me/security")).json();
        QVERIFY(security.at("mfa_enabled").as_bool());
        QCOMPARE(security.at("recovery_codes_remaining").as_int64(), 10);

        // Replacing needs the current authenticator.
        a = http->post(QStringLiteral("/api/me/mfa/enroll"), obj({{"password", json::value(kPassword)}, {"code", ""}}));
        QCOMPARE(a.status, 400);
        // Moves on by one 30-second TOTP step. The code of the current step was used up by the
        // confirmation, and a code works only once.
        time->advance(std::chrono::seconds(30));
        // By now the secret is confirmed, so the code comes from totpCode() and no longer from
        // pendingTotpCode().
        a = http->post(QStringLiteral("/api/me/mfa/enroll"),
                       obj({{"password", json::value(kPassword)}, {"code", json::value(ws().totpCode(bob))}}));
        QCOMPARE(a.status, 200);
    }

    // Checks the two ways to move through history: pages before a cursor and a window around a
    // message.
    void historyPages()
    {
        // The bodies m0 to m119 carry the posting order, so a page can be recognised by its first
        // and last text. Bob writes the even ones, alice the odd ones.
        for (int i = 0; i < 120; ++i)
            ws().postMessage(general, i % 2 ? alice : bob, QStringLiteral("m%1").arg(i));
        auto http = signedIn(QStringLiteral("alice"));
        const QString base = QStringLiteral("/api/channels/%1/messages").arg(general);

        json::Array latest = http->get(base).json().at("messages").as_array();
        // Without a limit a page holds the newest 50 of the 120 messages, which are m70 to m119,
        // listed oldest first.
        QCOMPARE(latest.size(), size_t(50));
        QCOMPARE(bodies(latest).first(), QStringLiteral("m70"));
        QCOMPARE(bodies(latest).last(), QStringLiteral("m119"));

        // The oldest message on a page gives the cursor for the page before it. The cursor itself
        // is left out there: before m70 come m20 to m69.
        const QString cursor = text(latest[0].as_object().at("history_cursor"));
        json::Array older =
            http->get(base
                      + QStringLiteral("?before=%1&limit=50").arg(QString::fromLatin1(QUrl::toPercentEncoding(cursor))))
                .json()
                .at("messages")
                .as_array();
        QCOMPARE(bodies(older).first(), QStringLiteral("m20"));
        QCOMPARE(bodies(older).last(), QStringLiteral("m69"));
        // A message id works as a cursor too.
        const QString firstId = text(older[0].as_object().at("id"));
        // Only m0 to m19 come before m20, so the last page is shorter than the limit asked for.
        older = http->get(base + QStringLiteral("?before=%1&limit=50").arg(firstId)).json().at("messages").as_array();
        QCOMPARE(bodies(older).size(), 20);

        // Ids are listed in posting order, so index 60 is m60. A window of 11 puts five messages
        // on each side of it, m55 to m65.
        const QString anchor = conversations().messageIds(general)[60];
        json::Object around = http->get(base + QStringLiteral("?around=%1&limit=11").arg(anchor)).json();
        QCOMPARE(text(around.at("anchor_id")), anchor);
        QCOMPARE(bodies(around.at("messages").as_array()).first(), QStringLiteral("m55"));
        QCOMPARE(bodies(around.at("messages").as_array()).size(), 11);
        QVERIFY(around.at("has_older").as_bool() && around.at("has_newer").as_bool());
        // At the end the window shifts back and has nothing newer.
        around = http->get(base + QStringLiteral("?around=%1").arg(conversations().messageIds(general).last())).json();
        // A window centred on the last message would be half empty. It takes older messages
        // instead and still returns the full 50.
        QCOMPARE(bodies(around.at("messages").as_array()).size(), 50);
        QVERIFY(!around.at("has_newer").as_bool());
        // A reply anchors on its thread's first message.
        const QString reply =
            ws().postMessage(general, bob, QStringLiteral("a reply"), PostOptions{.parentId = anchor});
        around = http->get(base + QStringLiteral("?around=%1&limit=5").arg(reply)).json();
        QCOMPARE(text(around.at("anchor_id")), anchor);
        // Replies stay out of the channel's own history, so jumping to one shows the place where
        // its thread begins.
        QVERIFY(!bodies(around.at("messages").as_array()).contains(QStringLiteral("a reply")));

        // An id that matches no message is 404, while a cursor that can't be read is 400.
        QCOMPARE(http->get(base + QStringLiteral("?around=nope")).status, 404);
        // Limits outside the range, such as 0 and 201, are refused and not quietly changed to the
        // nearest valid one.
        QCOMPARE(http->get(base + QStringLiteral("?limit=0")).status, 400);
        QCOMPARE(http->get(base + QStringLiteral("?limit=201")).status, 400);
        QCOMPARE(http->get(base + QStringLiteral("?before=garbage")).status, 400);
    }

    // Follows one message from posting to deletion. Bob makes the changes over HTTP, alice's
    // socket shows which frames go out, and each part works on the message that bob posts at the
    // start.
    void messageChangesAndFrames()
    {
        auto a = signedIn(QStringLiteral("alice"));
        auto b = signedIn(QStringLiteral("bob"));
        SocketClient sock;
        QVERIFY(sock.open(server->socketUrl(a->token, a->account)));
        sock.subscribe(general);
        // Frames for a channel go to its subscribers, so the subscription has to be confirmed
        // before anything is posted.
        QVERIFY(sock.waitFor(QStringLiteral("subscribed")));
        const QString post = QStringLiteral("/api/channels/%1/messages").arg(general);

        const Answer root = b->post(post, obj({{"body", "root"}, {"client_id", "c1"}}));
        const QString rootId = text(root.json().at("id"));
        // The repeated client_id returns the first message's id, and the new text is not posted. A
        // client can therefore resend after a lost answer without making a duplicate.
        QCOMPARE(text(b->post(post, obj({{"body", "root again"}, {"client_id", "c1"}})).json().at("id")), rootId);
        QCOMPARE(b->post(post, obj({{"body", "   "}})).status, 400);
        // Too long has its own status, 413, apart from the 400 for a body that is only blanks.
        QCOMPARE(b->post(post, obj({{"body", json::value(QString(40001, u'x'))}})).status, 413);

        const Answer reply = a->post(post, obj({{"body", "reply"}, {"parent_id", json::value(rootId)}}));
        QCOMPARE(reply.status, 200);
        // Threads are one level deep: a reply can't be the parent of another message.
        QCOMPARE(a->post(post, obj({{"body", "x"}, {"parent_id", json::value(text(reply.json().at("id")))}})).status,
                 400);
        // The refused nested reply has left no trace in the count.
        QCOMPARE(ws().message(rootId).at("reply_count").as_int64(), 1);
        const json::Array thread =
            a->get(QStringLiteral("/api/messages/%1/thread").arg(rootId)).json().at("messages").as_array();
        // The thread route lists the replies without the message that started them.
        QCOMPARE(bodies(thread), QStringList{QStringLiteral("reply")});

        // Alice is an admin and may delete this message further down, but changing someone else's
        // words is refused even to her.
        QCOMPARE(a->patch(QStringLiteral("/api/messages/") + rootId, obj({{"body", "hijack"}})).status, 403);
        const Answer edited = b->patch(QStringLiteral("/api/messages/") + rootId, obj({{"body", "root, edited"}}));
        QCOMPARE(edited.status, 200);
        QVERIFY(!edited.json().at("edited_at").is_null());
        const auto update = sock.waitFor(QStringLiteral("message_updated"));
        QVERIFY(update);
        QCOMPARE(update->at("message").as_object().at("body").as_string(), "root, edited");

        Answer r = a->post(QStringLiteral("/api/messages/%1/reactions").arg(rootId), obj({{"emoji", "👍"}}));
        // Bob's party emoji is sent between the two thumbs on purpose, so that the check below can
        // tell the order of first use from any sorting.
        b->post(QStringLiteral("/api/messages/%1/reactions").arg(rootId), obj({{"emoji", "🎉"}}));
        r = b->post(QStringLiteral("/api/messages/%1/reactions").arg(rootId), obj({{"emoji", "👍"}}));
        // Emojis stand in the order in which they were first used, and names in the order in which
        // people reacted. Comparing the whole text fixes both.
        QCOMPARE(json::toQString(r.json().at("reactions")), QStringLiteral(R"({"👍":["alice","bob"],"🎉":["bob"]})"));
        // The same request by the same person a second time takes the reaction back, so only bob's
        // thumb remains.
        r = a->post(QStringLiteral("/api/messages/%1/reactions").arg(rootId), obj({{"emoji", "👍"}}));
        QCOMPARE(json::toQString(r.json().at("reactions")), QStringLiteral(R"({"👍":["bob"],"🎉":["bob"]})"));
        // Adding and removing share one frame type, so the filter on the action passes over the
        // additions that came before.
        const auto removed = sock.waitWhere(
            QStringLiteral("reaction"), [](const json::Object &f) { return f.at("action").as_string() == "remove"; });
        QVERIFY(removed);
        QCOMPARE(removed->at("username").as_string(), "alice");
        QCOMPARE(removed->at("message_id").as_string(), rootId.toStdString());

        // Bob's messages are unread for alice until she reads the conversation.
        QCOMPARE(conversations().unreadCount(alice, general), 1);
        QCOMPARE(a->post(QStringLiteral("/api/channels/%1/read").arg(general)).status, 200);
        QCOMPARE(conversations().unreadCount(alice, general), 0);

        // Deleting the first message takes its thread along; an admin may delete others' messages.
        QCOMPARE(a->del(QStringLiteral("/api/messages/") + rootId).status, 200);
        const auto gone = sock.waitFor(QStringLiteral("message_deleted"));
        QVERIFY(gone);
        QCOMPARE(gone->at("message_id").as_string(), rootId.toStdString());
        QVERIFY(!conversations().hasMessage(text(reply.json().at("id"))));
        QCOMPARE(a->get(QStringLiteral("/api/messages/%1/thread").arg(rootId)).status, 404);
        // The message was bob's own, so this is not a matter of rights; it simply no longer
        // exists.
        QCOMPARE(b->del(QStringLiteral("/api/messages/") + rootId).status, 404);
    }

    // Compares what a member outside a channel and a guest can reach. Carol and gus are added to
    // no channel, so whatever they see comes from the general rules.
    void accessAndSearch()
    {
        const QString carol = person(QStringLiteral("carol"));
        const QString guest = person(QStringLiteral("gus"), QStringLiteral("guest"));
        const QString secret = ws().addChannel(QStringLiteral("secret"), {alice}, true);
        ws().postMessage(secret, alice, QStringLiteral("the launch code"));
        const QString pub = ws().postMessage(general, alice, QStringLiteral("launch party friday"));
        auto c = signedIn(QStringLiteral("carol"));
        auto g = signedIn(QStringLiteral("gus"));
        Q_UNUSED(carol);
        Q_UNUSED(guest);

        // The answer is 404 and not 403, so it doesn't give away that a private channel exists.
        QCOMPARE(c->get(QStringLiteral("/api/channels/%1/messages").arg(secret)).status, 404);
        QCOMPARE(c->post(QStringLiteral("/api/channels/%1/messages").arg(secret), obj({{"body", "hi"}})).status, 404);
        // Public channels are open to members who have not joined, not to guests.
        QCOMPARE(c->get(QStringLiteral("/api/channels/%1/messages").arg(general)).status, 200);
        QCOMPARE(g->get(QStringLiteral("/api/channels/%1/messages").arg(general)).status, 404);
        // Both messages contain the word, but the one in the private channel is left out of
        // carol's results. The capitals show that case is ignored.
        QCOMPARE(bodies(c->get(QStringLiteral("/api/search?q=LAUNCH")).json().at("messages").as_array()),
                 QStringList{QStringLiteral("launch party friday")});
        // An empty search finds nothing; it is neither an error nor a match for everything.
        QCOMPARE(c->get(QStringLiteral("/api/search?q=")).json().at("messages").as_array().size(), size_t(0));
        QCOMPARE(g->post(QStringLiteral("/api/channels"), obj({{"name", "mine"}})).status, 403);

        QCOMPARE(c->post(QStringLiteral("/api/saved/") + pub).status, 200);
        QCOMPARE(bodies(c->get(QStringLiteral("/api/saved")).json().at("messages").as_array()),
                 QStringList{QStringLiteral("launch party friday")});
        // Saving follows the same access rule as reading: a message carol can't see is treated as
        // missing.
        QCOMPARE(c->post(QStringLiteral("/api/saved/") + conversations().messageIds(secret).first()).status, 404);
        QCOMPARE(c->del(QStringLiteral("/api/saved/") + pub).status, 200);
        // The first delete removed the entry, so a second one finds nothing to remove.
        QCOMPARE(c->del(QStringLiteral("/api/saved/") + pub).status, 404);

        const Answer dm = c->post(QStringLiteral("/api/dms"), obj({{"username", "alice"}}));
        QCOMPARE(dm.status, 200);
        QVERIFY(dm.json().at("is_dm").as_bool());
        QCOMPARE(dm.json().at("peer").as_object().at("username").as_string(), "alice");
        // Asking again for the same person returns the existing conversation, so two people share
        // one and not a new one each time.
        QCOMPARE(text(c->post(QStringLiteral("/api/dms"), obj({{"username", "alice"}})).json().at("id")),
                 text(dm.json().at("id")));
        QCOMPARE(c->post(QStringLiteral("/api/dms"), obj({{"username", "nobody"}})).status, 404);
        // "general" already exists, and channel names are compared without regard to case.
        QCOMPARE(c->post(QStringLiteral("/api/channels"), obj({{"name", "General"}})).status, 409);
    }

    // Takes one call from ringing to ended, lets a second go unanswered, and then switches calls
    // off.
    void calls()
    {
        const QString dm = conversations().openDm(alice, bob);
        auto a = signedIn(QStringLiteral("alice"));
        auto b = signedIn(QStringLiteral("bob"));
        SocketClient bobAccount;
        // Bob subscribes to no channel here. The ringing frame reaches him through his account's
        // own connection.
        QVERIFY(bobAccount.open(server->socketUrl(b->token, b->account)));

        Answer started = a->post(QStringLiteral("/api/channels/%1/calls").arg(dm), obj({{"kind", "audio"}}));
        QCOMPARE(started.status, 200);
        QVERIFY(started.json().contains("url") && started.json().contains("token"));
        const json::Object call = started.json().at("call").as_object();
        QCOMPARE(call.at("status").as_string(), "ringing");
        QVERIFY(call.at("is_dm").as_bool());
        const auto ring = bobAccount.waitFor(QStringLiteral("call"));
        QVERIFY(ring);
        // The person called stands second in the list, after the caller.
        QCOMPARE(ring->at("call").as_object().at("participants").as_array()[1].as_object().at("state").as_string(),
                 "ringing");
        // While a call is ringing, the conversation can't start another.
        QCOMPARE(a->post(QStringLiteral("/api/channels/%1/calls").arg(dm), obj({{"kind", "audio"}})).status, 409);

        const QString callId = text(call.at("id"));
        Answer answered = b->post(QStringLiteral("/api/calls/%1/answer").arg(callId));
        QCOMPARE(answered.status, 200);
        QCOMPARE(answered.json().at("call").as_object().at("status").as_string(), "active");
        QCOMPARE(b->get(QStringLiteral("/api/calls")).json().at("calls").as_array().size(), size_t(1));
        b->post(QStringLiteral("/api/calls/%1/leave").arg(callId));
        a->post(QStringLiteral("/api/calls/%1/leave").arg(callId));
        QCOMPARE(ws().get<CallsDomain>().call(callId).at("status").as_string(), "ended");
        // The id stays known after the call has ended, so answering it is a conflict, 409, and not
        // 404.
        QCOMPARE(b->post(QStringLiteral("/api/calls/%1/answer").arg(callId)).status, 409);

        // An unanswered call rings for 45 s, then counts as missed in the callee's inbox.
        started = a->post(QStringLiteral("/api/channels/%1/calls").arg(dm), obj({{"kind", "video"}}));
        // One second past the ringing time.
        time->advance(std::chrono::seconds(46));
        const json::Array open = b->get(QStringLiteral("/api/inbox")).json().at("open").as_array();
        // The answered call left nothing behind; only the second one appears in bob's inbox.
        QCOMPARE(open.size(), size_t(1));
        QCOMPARE(open[0].as_object().at("kind").as_string(), "missed_call");
        QCOMPARE(open[0].as_object().at("preview").as_string(), "");
        QCOMPARE(b->get(QStringLiteral("/api/calls")).json().at("calls").as_array().size(), size_t(0));

        // Comes last because it turns calls off for the whole workspace, but the next test gets a
        // new server.
        ws().get<CallsDomain>().setCallsEnabled(false);
        const Answer off = a->post(QStringLiteral("/api/channels/%1/calls").arg(general), obj({{"kind", "audio"}}));
        QCOMPARE(off.status, 503);
        QCOMPARE(off.json().at("code").as_string(), "calls_disabled");
    }

    // Follows one inbox row through its states: new, waiting, later, waiting again, done, and back
    // to waiting. The row's id and last_at from the first read are used for the steps that follow.
    void inbox()
    {
        auto a = signedIn(QStringLiteral("alice"));
        auto b = signedIn(QStringLiteral("bob"));
        SocketClient aliceAccount;
        QVERIFY(aliceAccount.open(server->socketUrl(a->token, a->account)));
        // The mention of alice by name is what puts the row into her inbox.
        b->post(QStringLiteral("/api/channels/%1/messages").arg(general), obj({{"body", "@alice can you review?"}}));
        const auto item = aliceAccount.waitFor(QStringLiteral("inbox_item"));
        QVERIFY(item);
        QCOMPARE(item->at("inbox").as_object().at("kind").as_string(), "mention");
        const auto count = aliceAccount.waitFor(QStringLiteral("inbox_count"));
        // A new row is counted under both "new" and "waiting". Marking it seen below lowers only
        // the first number.
        QCOMPARE(json::toQString(count->at("inbox_count")), QStringLiteral(R"({"new":1,"waiting":1,"later":0})"));

        json::Object inbox = a->get(QStringLiteral("/api/inbox")).json();
        // The answer brings the server's own time, which here is the fake clock, so a client need
        // not rely on its own.
        QCOMPARE(text(inbox.at("now")), Timestamp::fromUs(time->nowUs()).toIso8601());
        json::Object group = inbox.at("open").as_array()[0].as_object();
        const QString id = text(group.at("id"));
        const QString act = QStringLiteral("/api/inbox/%1/").arg(id);
        QCOMPARE(text(group.at("state")), QStringLiteral("new"));

        // as_of carries the time of the latest activity the client had on screen when it acted.
        Answer r = a->post(act + QStringLiteral("seen"), obj({{"as_of", group.at("last_at")}}));
        QCOMPARE(r.json().at("group").as_object().at("state").as_string(), "waiting");
        QCOMPARE(json::toQString(r.json().at("counts")), QStringLiteral(R"({"new":0,"waiting":1,"later":0})"));

        const QString until = Timestamp::fromUs(time->nowUs() + 60 * kMinute).toIso8601();
        r = a->post(act + QStringLiteral("later"),
                    obj({{"until", json::value(until)}, {"wake_on_reply", false}, {"as_of", group.at("last_at")}}));
        QCOMPARE(r.json().at("group").as_object().at("state").as_string(), "later");
        // One minute past the chosen time. The row comes back as waiting, not as new, since alice
        // has seen it before.
        time->advance(std::chrono::minutes(61));
        inbox = a->get(QStringLiteral("/api/inbox")).json();
        QCOMPARE(inbox.at("open").as_array()[0].as_object().at("state").as_string(), "waiting");

        r = a->post(act + QStringLiteral("done"), obj({{"as_of", group.at("last_at")}}));
        // The group is replaced by the updated one, because undoing needs its done_at.
        group = r.json().at("group").as_object();
        QCOMPARE(group.at("state").as_string(), "done");
        QCOMPARE(a->get(QStringLiteral("/api/inbox")).json().at("done").as_array().size(), size_t(1));
        // An undo has to name the exact time at which the row was marked done. Any other value is
        // a conflict and leaves the row as it is, which the matching undo right after relies on.
        QCOMPARE(a->post(act + QStringLiteral("undone"), obj({{"batch", "2020-01-01T00:00:00Z"}})).status, 409);
        r = a->post(act + QStringLiteral("undone"), obj({{"batch", group.at("done_at")}}));
        QCOMPARE(r.json().at("group").as_object().at("state").as_string(), "waiting");

        QCOMPARE(b->post(act + QStringLiteral("done"), obj({})).status, 404); // not bob's row
        QCOMPARE(a->post(act + QStringLiteral("explode"), obj({})).status, 404);
        const json::Object work = a->get(QStringLiteral("/api/me/work")).json();
        QVERIFY(work.at("tasks").is_array() && work.at("changes_requested").is_array());

        // A deleted conversation takes its open rows to done.
        conversations().deleteChannel(general);
        QVERIFY(aliceAccount.waitFor(QStringLiteral("channel_deleted")));
        inbox = a->get(QStringLiteral("/api/inbox")).json();
        QCOMPARE(inbox.at("open").as_array().size(), size_t(0));
        // The reason separates rows closed by the deletion from those a person marked as done.
        QCOMPARE(inbox.at("done").as_array()[0].as_object().at("done_reason").as_string(), "deleted");

        // With the feature switched off the route answers as if it didn't exist.
        ws().get<SettingsDomain>().setFeature(QStringLiteral("inbox"), false);
        QCOMPARE(a->get(QStringLiteral("/api/inbox")).status, 404);
    }

    // The changes are written as raw JSON so that rows can hold a null, a fraction or a value of
    // the wrong type exactly as it would be sent.
    void notificationPreferences_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<int>("status");
        // Minutes count from midnight: 1320 is 22 * 60, or 22:00, and 480 is 8 * 60, or 08:00. The
        // end lies before the start, so the quiet time runs across midnight.
        QTest::newRow("schedule") << QByteArray(
            R"({"enabled":true,"start_minute":1320,"end_minute":480,"timezone":"Europe/Paris","weekdays":[1,2,3,4,5,6,7]})")
                                  << 200;
        QTest::newRow("pause") << QByteArray(R"({"paused_until":"2025-01-01T03:00:00.000Z"})") << 200;
        QTest::newRow("end pause") << QByteArray(R"({"paused_until":null})") << 200;
        // A day has minutes 0 to 1439, so 1440 is the first value outside it.
        QTest::newRow("minute out of range") << QByteArray(R"({"start_minute":1440})") << 400;
        QTest::newRow("minute fractional") << QByteArray(R"({"end_minute":8.5})") << 400;
        QTest::newRow("unknown zone") << QByteArray(R"({"timezone":"Mars/Olympus"})") << 400;
        // Days run from 1 to 7. One bad entry is enough to refuse the change, although the 1
        // beside it is valid.
        QTest::newRow("weekday 8") << QByteArray(R"({"weekdays":[1,8]})") << 400;
        QTest::newRow("pause not a time") << QByteArray(R"({"paused_until":"soon"})") << 400;
    }
    void notificationPreferences()
    {
        QFETCH(QByteArray, change);
        QFETCH(int, status);
        auto a = signedIn(QStringLiteral("alice"));
        SocketClient account;
        QVERIFY(account.open(server->socketUrl(a->token, a->account)));
        const Answer r = a->send("PATCH", QStringLiteral("/api/notification-preferences"), json::parseObject(change));
        QCOMPARE(r.status, status);
        if (status != 200) {
            // After a refusal the preferences can still be read and are still switched off.
            QCOMPARE(a->get(QStringLiteral("/api/notification-preferences")).json().at("enabled").as_bool(), false);
            return;
        }
        // The change is also sent to the account's open sockets, so other devices of the same
        // person can follow it.
        QVERIFY(account.waitFor(QStringLiteral("notification_preferences")));
        const json::Object prefs = a->get(QStringLiteral("/api/notification-preferences")).json();
        // The answer to the change holds the complete preferences as stored, not only the members
        // that were sent.
        QCOMPARE(prefs, r.json());
        // Only the schedule row sends "enabled"; the pause rows have no intervals to check.
        if (json::parseObject(change).contains("enabled")) {
            // 2025-01-01 is a Wednesday; quiet from 22:00 Paris (21:00 UTC) to 08:00 (07:00 UTC).
            const json::Array intervals = prefs.at("quiet_intervals").as_array();
            // With all seven weekdays chosen, a week ahead has at least seven quiet nights. The
            // first one listed starts on the evening of 31 December, because the night belongs to
            // two dates.
            QVERIFY(intervals.size() >= 7);
            QCOMPARE(intervals[0].as_object().at("start").as_string(), "2024-12-31T21:00:00.000Z");
            QCOMPARE(intervals[0].as_object().at("end").as_string(), "2025-01-01T07:00:00.000Z");
        }
    }

    // Covers what other people see of a profile: changes are announced to them, and a photo is
    // read under a revision that changes along with it.
    void profileAndPhoto()
    {
        auto a = signedIn(QStringLiteral("alice"));
        auto b = signedIn(QStringLiteral("bob"));
        SocketClient bobAccount;
        QVERIFY(bobAccount.open(server->socketUrl(b->token, b->account)));
        // Blanks at both ends are removed, while the one inside the name stays.
        QCOMPARE(
            text(
                a->patch(QStringLiteral("/api/me"), obj({{"display_name", "  Alice A.  "}})).json().at("display_name")),
            QStringLiteral("Alice A."));
        QVERIFY(bobAccount.waitFor(QStringLiteral("profile_updated")));

        // The eight-byte PNG signature and 100 bytes of filler, 108 in all. The length is given
        // explicitly so that exactly the signature's bytes are taken.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
        // The photo goes out as raw bytes with its own content type, so the place for a JSON body
        // stays empty.
        Answer r = a->send("PUT", QStringLiteral("/api/me/avatar"), std::nullopt, 5000, "image/png", png);
        QCOMPARE(r.status, 200);
        const QString revision = text(r.json().at("avatar_revision"));
        QVERIFY(!revision.isEmpty());
        // The path names both the person and the revision. An address with any other revision,
        // like the one below, finds nothing.
        r = b->get(QStringLiteral("/api/users/%1/avatar/%2").arg(alice, revision));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, png);
        QCOMPARE(r.contentType, QByteArray("image/png"));
        QCOMPARE(b->get(QStringLiteral("/api/users/%1/avatar/old").arg(alice)).status, 404);
        // The bytes do match the declared type here; GIF is simply not an accepted format.
        QCOMPARE(a->send("PUT", QStringLiteral("/api/me/avatar"), std::nullopt, 5000, "image/gif", QByteArray("GIF89a"))
                     .status,
                 400);
        // The same bytes passed as PNG above. Declared as JPEG they are refused, so the type is
        // checked against the content.
        QCOMPARE(a->send("PUT", QStringLiteral("/api/me/avatar"), std::nullopt, 5000, "image/jpeg", png).status, 400);
        r = a->del(QStringLiteral("/api/me/avatar"));
        // Without a photo the revision is still a string, but an empty one; Qt treats a null and
        // an empty QString as equal.
        QCOMPARE(text(r.json().at("avatar_revision")), QString());
    }

    // An invitation's life from creation to revocation, as seen by an admin.
    void adminInvites()
    {
        auto a = signedIn(QStringLiteral("alice"));
        auto b = signedIn(QStringLiteral("bob"));
        // Bob is signed in but has no admin role, so he gets 403 and not 401.
        QCOMPARE(b->get(QStringLiteral("/api/admin/invites")).status, 403);
        const Answer created =
            a->post(QStringLiteral("/api/admin/invites"), obj({{"expires_hours", 48}, {"max_uses", 2}}));
        QCOMPARE(created.status, 200);
        const QString code = text(created.json().at("code"));
        QVERIFY(!code.isEmpty());
        const json::Array list = a->get(QStringLiteral("/api/admin/invites")).json().at("invites").as_array();
        QCOMPARE(list.size(), size_t(1));
        QVERIFY(!list[0].as_object().contains("code")); // codes are shown once, at creation
        // Since the list leaves the code out, revoking goes by id.
        QCOMPARE(a->del(QStringLiteral("/api/admin/invites/") + text(list[0].as_object().at("id"))).status, 200);
        // Both uses are left and the 48 hours haven't begun to pass, so only the revocation can
        // make this fail. The domain is called directly and therefore throws, where a route would
        // answer with a status.
        QVERIFY_THROWS_EXCEPTION(ApiError, ws().get<InvitesDomain>().redeemInvite(code));
    }
};

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc file has to
// be included after it.
RUVO_TEST_GUILESS_MAIN(TestWorkspaceApi)
#include "tst_workspace_api.moc"
