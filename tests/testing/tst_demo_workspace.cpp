// The demo workspace and the ruvo-test-workspace program: seeded content, what it prints, and
// what it never logs.

#include "workspace/core/totp.h"
#include "workspace/demo_seed.h"
#include "workspace/workspace_server.h"
#include "test_clients.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace ruvo::test;

class TestDemoWorkspace : public QObject {
    Q_OBJECT

private slots:
    void seededContent()
    {
        // Both workspaces below share this clock, so token expiry, authenticator codes and the
        // comparison of the two seedings use one time source.
        FakeTime time;
        Workspace ws(time);
        seedDemo(ws);
        const auto &people = ws.get<PeopleDomain>();
        const auto &conversations = ws.get<ConversationsDomain>();
        // Everyone but the guests of the demo's guest chats, the people from outside and the agents signs in with a printed
        // password; two agents have a live token and some activity.
        QStringList humans, agents;
        int guests = 0, fromOutside = 0;
        // Guests are sorted out first and people from outside next, so whoever remains is an agent
        // or a person expected to have a demo account. The order matters for a guest who is also
        // marked external: they count once, as a guest.
        for (const QString &id : people.userIds()) {
            const QString &kind = people.rec(id).kind;
            if (kind == QLatin1String("guest"))
                ++guests;
            else if (people.rec(id).external)
                ++fromOutside;
            else
                (kind == QLatin1String("agent") ? agents : humans) << id;
        }
        QCOMPARE(guests, 3);
        QCOMPARE(fromOutside, 2);
        // Ties the printed account list to the seeded people: an account seeded but not printed,
        // or printed but not seeded, changes one side of the comparison.
        QCOMPARE(humans.size(), demoAccounts().size());
        QCOMPARE(agents.size(), 2);
        for (const QString &id : std::as_const(agents)) {
            const AgentRec *agent = ws.get<AgentsDomain>().find(id);
            QVERIFY(agent);
            // A token is live when it was not revoked and expires after the fake clock's present
            // time. One such token per agent is enough; older or revoked ones may sit beside it.
            QVERIFY(std::any_of(agent->tokens.cbegin(), agent->tokens.cend(),
                                [&](const AgentTokenRec &t) { return !t.revokedUs && t.expiresUs > time.nowUs(); }));
            QVERIFY(agent->audit.size() >= 2);
        }
        int withKey = 0, mustEnrol = 0;
        for (const DemoAccount &a : demoAccounts()) {
            const QString id = ws.userIdOf(a.username);
            QVERIFY(ws.get<AccountsDomain>().checkPassword(id, a.password));
            // The printed role, authenticator state and enrolment flag are compared with the
            // workspace's own records, so the printed list cannot drift from what was seeded.
            QCOMPARE(json::str(ws.user(id).at("role").as_string()), a.role);
            // Each sign-in path has its person: the printed key drives their authenticator.
            QCOMPARE(ws.mfaEnabled(id), !a.authenticatorKey.isEmpty());
            QCOMPARE(ws.user(id).at("mfa_enrollment_required").as_bool(), a.enrolmentRequired);
            // Computes the code from the printed key, as an authenticator app would, and compares
            // it with the workspace's code for the same time step. A mismatch would mean the
            // printed key is not the one stored for that person.
            if (!a.authenticatorKey.isEmpty())
                QCOMPARE(totp::code(totp::fromBase32(a.authenticatorKey), totp::stepAt(time.nowUs())), ws.totpCode(id));
            withKey += !a.authenticatorKey.isEmpty();
            mustEnrol += a.enrolmentRequired;
        }
        // Exactly one account has a key, which is what lets the loop below check that its holder
        // is an admin.
        QCOMPARE(withKey, 1);
        // Two admins, the one with the key among them; a suspended member; bob's open guest chats.
        int admins = 0, suspended = 0;
        for (const DemoAccount &a : demoAccounts()) {
            admins += a.role == QLatin1String("admin");
            suspended += a.suspended;
            QCOMPARE(people.rec(ws.userIdOf(a.username)).suspended, a.suspended);
            if (!a.authenticatorKey.isEmpty())
                QCOMPARE(a.role, QStringLiteral("admin"));
        }
        QCOMPARE(admins, 2);
        QCOMPARE(suspended, 1);
        // Open guest chats are counted per host: bob has two here and alice has one below, which
        // together match the three guests counted above.
        QCOMPARE(ws.get<AdminMembersDomain>().openGuestChats(ws.userIdOf(QStringLiteral("bob"))), 2);
        QCOMPARE(mustEnrol, 1);
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        // Alice's guest chat, whose guest came in, and the channel shared with Acme: an open invite,
        // one person in and one removed, each with their "joined" line.
        QCOMPARE(ws.get<AdminMembersDomain>().openGuestChats(alice), 1);
        const QString launch = conversations.channelIdOf(QStringLiteral("acme-launch"));
        QVERIFY(conversations.findChannel(launch)->shared);
        const auto &shared = ws.get<SharedChannelsDomain>();
        QCOMPARE(shared.invites(alice, launch).size(), 1u);
        // The order of the result matters: the person still in the channel comes first, with a
        // null removed_at, and the removed one second.
        const json::Array outside = shared.externals(alice, launch);
        QCOMPARE(outside.size(), 2u);
        QVERIFY(outside[0].as_object().at("removed_at").is_null());
        QVERIFY(!outside[1].as_object().at("removed_at").is_null());
        // The removed person's "joined" line stays in the history, so the count is two although
        // one of them has left.
        int joinedLines = 0;
        for (const QString &m : conversations.messageIds(launch))
            joinedLines += ws.message(m).at("kind").as_string() == "joined";
        QCOMPARE(joinedLines, 2);
        const json::Array channels = conversations.channelsFor(alice);
        int dms = 0, messages = 0, replies = 0, reactions = 0, unread = 0;
        for (const auto &c : channels) {
            const auto &o = c.as_object();
            dms += o.at("is_dm").as_bool();
            unread += int(o.at("unread").as_int64());
        }
        // A channel shows up in the list of each person who can see it, so the ids go into a set
        // first. Without it, a channel seen by five people would have its messages counted five
        // times.
        QSet<QString> every;
        for (const QString &id : people.userIds()) {
            for (const auto &c : conversations.channelsFor(id))
                every.insert(json::str(c.as_object().at("id").as_string()));
        }
        for (const QString &cid : std::as_const(every)) {
            for (const QString &m : conversations.messageIds(cid)) {
                ++messages;
                // Replies are fetched through their root message and counted apart from the
                // channel's own messages. The reactions figure counts root messages that have at
                // least one reaction, not the reactions themselves.
                replies += int(conversations.replyIds(m).size());
                reactions += !ws.message(m).at("reactions").as_object().empty();
            }
        }
        QVERIFY(channels.size() >= 6);
        QVERIFY(dms >= 2);
        QVERIFY2(messages + replies >= 300, qPrintable(QString::number(messages + replies)));
        QVERIFY(replies >= 20);
        QVERIFY(reactions >= 20);
        QVERIFY(unread > 0); // something waits to be read
        QVERIFY(ws.get<PresenceDomain>().isOnline(ws.userIdOf(QStringLiteral("bob"))));

        // The same history on every start.
        Workspace again(time);
        seedDemo(again);
        const QString general = conversations.channelIdOf(QStringLiteral("general"));
        QCOMPARE(json::toQString(ws.message(conversations.messageIds(general).first()).at("body")),
                 json::toQString(again
                                     .message(again.get<ConversationsDomain>()
                                                  .messageIds(again.get<ConversationsDomain>().channelIdOf(
                                                      QStringLiteral("general")))
                                                  .first())
                                     .at("body")));
        // Joining works with the printed code.
        QVERIFY(ws.get<AccountsDomain>()
                    .registerAccount(QStringLiteral("newcomer"), QStringLiteral("a long enough secret"), {},
                                     demoInviteCode(), {})
                    .contains("token"));
    }

    // Every sign-in path against the program as a person starts it, and its request log: one
    // line per request, never a query, body, token, password or code.
    void programServesAndLogsNoSecrets()
    {
        // The path is relative to the directory of the test binary, so the test does not depend on
        // the current working directory.
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../testing/ruvo-test-workspace");
        if (!QFileInfo::exists(program))
            QSKIP("ruvo-test-workspace is not built");
        QProcess process;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port
        // is read from the program's output.
        process.start(program, {QStringLiteral("--demo"), QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        QRegularExpression address(QStringLiteral("listening at http://localhost:(\\d+)"));
        QRegularExpressionMatch match;
        // Output can arrive in pieces, so it is accumulated and the whole text searched again on
        // each pass. Waiting for the address alone could leave the banner incomplete; the
        // invitation code must have appeared too.
        QVERIFY(waitUntil(
            [&] {
                out += process.readAllStandardOutput();
                match = address.match(QString::fromUtf8(out));
                return match.hasMatch() && out.contains("Invitation code");
            },
            10000));
        const QString banner = QString::fromUtf8(out);
        const quint16 port = quint16(match.captured(1).toUInt());
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // Returns the first captured group, or an empty string when the pattern is not in the
        // banner. The emptiness checks below therefore catch a changed banner before any sign-in
        // is tried.
        auto printed = [&](const QString &pattern) { return QRegularExpression(pattern).match(banner).captured(1); };
        const QString password = printed(QStringLiteral("alice\\s+/\\s+(\\S+)"));
        const QString fridaPassword = printed(QStringLiteral("frida\\s+/\\s+(\\S+)"));
        const QString gabrielPassword = printed(QStringLiteral("gabriel\\s+/\\s+(\\S+)"));
        // The pattern skips any text up to the colon and then takes base32 characters, A to Z and
        // 2 to 7, which is the form totp::fromBase32 decodes.
        const QString key = printed(QStringLiteral("set-up key for frida[^:]*: ([A-Z2-7]+)"));
        const QStringList recovery =
            printed(QStringLiteral("Recovery codes for frida[^:]*: ([^\\n]+)")).split(u' ', Qt::SkipEmptyParts);
        QVERIFY(!password.isEmpty() && !fridaPassword.isEmpty() && !gabrielPassword.isEmpty());
        QVERIFY(!key.isEmpty());
        QCOMPARE(recovery.size(), 10);

        HttpClient http(origin);
        QCOMPARE(http.get(QStringLiteral("/api/config")).status, 200);
        QCOMPARE(http.signIn(QStringLiteral("alice"), password).status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/search?q=secret-query-text")).status, 200);
        // A guest link made and opened: the link's path is its secret.
        const Answer made = http.post(QStringLiteral("/api/guest-links"));
        QCOMPARE(made.status, 200);
        const QString guestPath = json::str(made.json().at("path").as_string());
        // Two fresh clients that never signed in open the same link. The first gets in, and the
        // second gets 410 because the link was used up.
        QCOMPARE(HttpClient(origin).get(guestPath).status, 200);
        QCOMPARE(HttpClient(origin).get(guestPath).status, 410);

        // The authenticator person: a code computed from the printed key, then a printed recovery code.
        HttpClient frida(origin);
        // The program runs in its own process, so the code is computed from the system clock and
        // not from a FakeTime.
        const QString code = totp::code(totp::fromBase32(key), totp::stepAt(Clock::system().nowUs()));
        QStringList fridaTokens;
        // Each round signs in anew, because the second step needs the challenge handed out by that
        // round's password step. The first round answers with the computed code, the second with a
        // recovery code, and both tokens are kept for the search through the log.
        for (const QString &second : {code, recovery.first()}) {
            const Answer step = frida.signIn(QStringLiteral("frida"), fridaPassword);
            QCOMPARE(step.status, 200);
            const json::Object challenge{{"challenge", step.json().at("challenge")}, {"code", json::value(second)}};
            const Answer done = frida.post(QStringLiteral("/api/login/mfa"), challenge);
            QCOMPARE(done.status, 200);
            fridaTokens << json::str(done.json().at("token").as_string());
        }

        // The person who must enrol first gets in, and is stopped everywhere but the enrolment.
        HttpClient gabriel(origin);
        // The password step succeeds with 200; the restriction shows only on the next request,
        // whose error code tells the client to start enrolment.
        QCOMPARE(gabriel.signIn(QStringLiteral("gabriel"), gabrielPassword).status, 200);
        const Answer stopped = gabriel.get(QStringLiteral("/api/channels"));
        QCOMPARE(stopped.status, 403);
        QCOMPARE(stopped.json().at("code").as_string(), "mfa_enrollment_required");

        // Refused before it reaches the workspace, and logged without its query.
        QVERIFY(rawExchange(port,
                            "POST /api/login?token=leak-me HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "7fffffffffffffff\r\n")
                    .startsWith("HTTP/1.1 400"));

        SocketClient socket;
        // The socket carries its token in the URL, so this request would expose it if queries were
        // logged.
        QVERIFY(socket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/api/ws?token=%2&account=%3").arg(port).arg(http.token, http.account))));
        socket.ws.close();
        // The request line has to be read before the program is told to stop, or it might end
        // before writing it.
        QVERIFY(waitUntil([&] {
            out += process.readAllStandardOutput();
            return out.contains("GET /api/ws");
        }));
        process.terminate();
        process.waitForFinished(3000);
        // Standard error is added as well, so the comparison and the search for secrets cover both
        // streams.
        out += process.readAllStandardOutput() + process.readAllStandardError();

        // The log begins after the line with the invitation code. The banner before it prints
        // passwords and keys on purpose and must be cut off, or the search below would find them
        // there.
        const QByteArray log = out.mid(out.indexOf('\n', out.indexOf("Invitation code")) + 1);
        // The full list is compared in order, so an extra, missing or reordered line fails. The
        // guest path appears shortened to an ellipsis, frida's two rounds give two pairs of login
        // and mfa lines, and the login answered with 400 is the raw request.
        const QList<QByteArray> expected{
            "GET /api/config 200", "POST /api/login 200",     "GET /api/search 200", "POST /api/guest-links 200",
            "GET /guest/… 200",    "GET /guest/… 410",        "POST /api/login 200", "POST /api/login/mfa 200",
            "POST /api/login 200", "POST /api/login/mfa 200", "POST /api/login 200", "GET /api/channels 403",
            "POST /api/login 400", "GET /api/ws 101",
        };
        QCOMPARE(log.trimmed().split('\n'), expected);
        // The values used in this run are searched for literally. "token=" also catches a logged
        // query whose token is not in the list, and mid(7) drops "/guest/", which is seven
        // characters, to leave the secret part of the path.
        const QStringList secrets = QStringList{http.token,
                                                gabriel.token,
                                                password,
                                                fridaPassword,
                                                gabrielPassword,
                                                code,
                                                recovery.first(),
                                                key,
                                                QStringLiteral("secret-query-text"),
                                                QStringLiteral("leak-me"),
                                                QStringLiteral("token="),
                                                guestPath.mid(7)}
                                    + fridaTokens;
        for (const QString &secret : secrets)
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(secret));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestDemoWorkspace)
#include "tst_demo_workspace.moc"
