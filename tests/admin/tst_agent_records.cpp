// Agent records, their words and the agent calls: the status line at a fixed time, the activity
// and mode words, what a malformed answer does, what goes on the wire (encoded ids, the audit
// page size, the password as typed and the code trimmed) and how the test workspace issues,
// limits and keeps tokens.

#include "admin/agent_api.h"
#include "admin/agent_records.h"
#include "agent_world.h"
#include "base/api_exception.h"
#include "base/errors.h"
#include "workspace/domains/people.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

constexpr qint64 kHourUs = 3'600'000'000LL;
// 24 × 3,600,000,000 = 86,400,000,000 microseconds.
constexpr qint64 kDayUs = 24 * kHourUs;

// The parsed result is dereferenced unchecked, so only valid ISO 8601 text may be passed.
Timestamp at(const char *iso) { return *parseIso8601(QString::fromLatin1(iso)); }

json::Object object(const char *text) { return json::parseObject(QByteArray(text)); }

// Without an expiry the field is left out entirely, not set to null. The revocation date is fixed
// and lies before the "now" that statusWords() uses.
json::Object token(std::optional<qint64> expiresUs, bool revoked = false)
{
    json::Object t;
    t["id"] = "t";
    if (expiresUs)
        t["expires_at"] = json::value(Timestamp::fromUs(*expiresUs).toIso8601());
    if (revoked)
        t["revoked_at"] = "2026-03-01T00:00:00Z";
    return t;
}

} // namespace

class TestAgentRecords : public QObject {
    Q_OBJECT

private slots:
    // expiresIn and revoked run in parallel: the same index in both describes one token, so a
    // row's two lists must have the same length.
    void statusWords_data()
    {
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<QList<qint64>>("expiresIn"); // from now, µs; 0: a token without expiry
        QTest::addColumn<QList<bool>>("revoked");
        QTest::addColumn<QString>("words");
        QTest::newRow("suspended, a month left")
            << true << QList<qint64>{30 * kDayUs} << QList<bool>{false} << "Suspended";
        QTest::newRow("no tokens") << false << QList<qint64>{} << QList<bool>{} << "No active token";
        QTest::newRow("revoked") << false << QList<qint64>{30 * kDayUs} << QList<bool>{true} << "No active token";
        QTest::newRow("expired") << false << QList<qint64>{-kHourUs} << QList<bool>{false} << "No active token";
        QTest::newRow("undated") << false << QList<qint64>{0} << QList<bool>{false} << "No active token";
        // The token that runs out first decides, whatever its place in the list: 3 days and 5
        // hours beats 20 days, and the odd hours are dropped, giving 3.
        QTest::newRow("earliest decides") << false << QList<qint64>{20 * kDayUs, 3 * kDayUs + 5 * kHourUs}
                                          << QList<bool>{false, false} << "Token expires in 3 days";
        // Less than one whole day left counts as 0 days, which reads "today".
        QTest::newRow("23 h") << false << QList<qint64>{23 * kHourUs} << QList<bool>{false} << "Token expires today";
        // 36 hours is one and a half days, rounded down to 1, which also tests the singular "day".
        QTest::newRow("36 h") << false << QList<qint64>{36 * kHourUs} << QList<bool>{false} << "Token expires in 1 day";
        // One hour short of the limit: still counted in days, and rounded down to 13. Exactly 14
        // days, in the next row, is already "Active".
        QTest::newRow("13 d 23 h") << false << QList<qint64>{13 * kDayUs + 23 * kHourUs} << QList<bool>{false}
                                   << "Token expires in 13 days";
        QTest::newRow("14 d") << false << QList<qint64>{14 * kDayUs} << QList<bool>{false} << "Active";
    }
    void statusWords()
    {
        QFETCH(bool, suspended);
        QFETCH(QList<qint64>, expiresIn);
        QFETCH(QList<bool>, revoked);
        QFETCH(QString, words);
        // A fixed moment, so that the words don't depend on when the test runs.
        const Timestamp now = at("2026-03-10T12:00:00Z");
        json::Object o = object(R"({"id":"a1","username":"helper"})");
        if (suspended)
            o["suspended_at"] = "2026-03-09T08:00:00Z";
        json::Array tokens;
        // Offsets become absolute times by adding them to now. Since 0 stands for "no expiry", a
        // row can't describe a token that expires at this very moment.
        for (int i = 0; i < expiresIn.size(); ++i)
            tokens.push_back(token(expiresIn[i] ? std::optional(now.us + expiresIn[i]) : std::nullopt, revoked[i]));
        o["tokens"] = tokens;
        QCOMPARE(agentStatusWords(Agent::fromJson(o), now), words);
    }

    void words()
    {
        auto entry = [](const char *text) { return agentActivityWords(AgentAuditEntry::fromJson(object(text))); };
        // Actions are matched exactly, capitals included, and an unknown one gives the general
        // words without its channel.
        QCOMPARE(entry(R"({"action":"MESSAGE.POST","channel_name":"ops"})"), "Other activity");
        QCOMPARE(entry(R"({"action":""})"), "Other activity");
        // An empty channel name is treated as none, so no bare "#" is left at the end.
        QCOMPARE(entry(R"({"action":"message.post","channel_name":""})"), "Posted");
        QCOMPARE(entry(R"({"action":"message.post","channel_name":"ops"})"), "Posted in #ops");
        QCOMPARE(entry(R"({"action":"grant.add","channel_name":null})"), "Added to a channel");
        QCOMPARE(entry(R"({"action":"grant.add","channel_name":"ops"})"), "Added to #ops");
        QCOMPARE(entry(R"({"action":"token.revoke","channel_name":"ops"})"), "Token revoked");
        QCOMPARE(agentScopeWords(QStringLiteral("files:write")), "Upload files");
        // An unknown scope is shown as it came, so a scope added on the server is still visible to
        // the administrator.
        QCOMPARE(agentScopeWords(QStringLiteral("teleport:now")), "teleport:now");
        QCOMPARE(agentModeWords(QStringLiteral("all")), "All messages");
        // A mode that isn't recognised falls back to the narrower one.
        QCOMPARE(agentModeWords(QStringLiteral("ALL")), "Mentions only");
    }

    // Lenient where the records give defaults, strict where they require a type.
    void parse()
    {
        // Each odd value here has a default: a blank display name gives way to the username, the
        // string "true" doesn't count as true, and null reads as an empty list or as 0.
        const Agent lenient = Agent::fromJson(object(
            R"({"id":"a","username":"bot","display_name":"  ","dms_enabled":"true","tokens":null,"other_private_channels":null,
                "channels":[{"id":"c","name":"ops"}]})"));
        QCOMPARE(lenient.name(), "bot");
        QVERIFY(!lenient.dmsEnabled);
        QVERIFY(lenient.tokens.isEmpty());
        QCOMPARE(lenient.otherPrivateChannels, 0);
        QCOMPARE(lenient.channels.value(0).mode, "mentions");
        // An expiry that can't be read leaves the token not live, even at a date as early as 1971,
        // instead of making it one without a limit.
        QVERIFY(!AgentToken::fromJson(object(R"({"id":"t","expires_at":"soon"})")).live(at("1971-01-01T00:00:00Z")));

        // From here on the wrong types must throw: a number given as a string, an object in place
        // of a list, a list entry that isn't an object, and an issued token without its text.
        QVERIFY_THROWS_EXCEPTION(json::ParseError,
                                 Agent::fromJson(object(R"({"id":"a","username":"b","other_private_channels":"3"})")));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, Agent::fromJson(object(R"({"id":"a","username":"b","tokens":{}})")));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, ChannelAgents::fromJson(object(R"({"agents":[1]})")));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, IssuedAgentToken::fromJson(object(R"({"id":"t"})")));

        const ChannelAgents channel = ChannelAgents::fromJson(
            object(R"({"agents":[{"id":"a","username":"bot"}],"available":null,"can_manage":1})"));
        QCOMPARE(channel.agents.value(0).mode, "mentions");
        // The JSON doesn't mark the user as an agent; reading it as part of ChannelAgents does.
        QVERIFY(channel.agents.value(0).user.isAgent());
        QVERIFY(!channel.canManage);
    }

    void onTheWire()
    {
        AgentWorld w;
        RuvoApi &api = w.signIn(w.ada);
        // No such agent exists, so the call fails, but the server has recorded the request, and
        // that is what the test reads.
        QVERIFY_THROWS_EXCEPTION(ApiException, runSync(AgentApi::agentAudit(api, QStringLiteral("odd id/1"))));
        const auto audit = w.server.lastRequest(QStringLiteral("GET"), QStringLiteral("/api/admin/agents/*/audit"));
        QVERIFY(audit);
        // The space becomes %20 and the slash %2F. An unencoded slash would split the id into two
        // path segments and address something else.
        QCOMPARE(audit->path, "/api/admin/agents/odd%20id%2F1/audit");
        QCOMPARE(audit->query, "limit=20");
        // Encoding wouldn't change "..", which as a path segment means the level above, so the
        // call has to refuse it before sending. The unchanged request count shows that it did.
        const qsizetype before = w.server.requests().size();
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 runSync(AgentApi::revokeAgentToken(api, QStringLiteral("a"), QStringLiteral(".."))));
        QCOMPARE(w.server.requests().size(), before);

        const QString helper = w.agent(QStringLiteral("helper"));
        const IssuedAgentToken issued = runSync(AgentApi::createAgentToken(
            api, helper, kAdaPassword, QStringLiteral("  ") + w.code() + QStringLiteral(" \t")));
        const json::Object body =
            w.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/admin/agents/*/tokens"))->json();
        // The password goes out exactly as typed; kAdaPassword has white space at an edge, and
        // tokenRules() shows that its trimmed form is refused. The code, by contrast, loses the
        // spaces and the tab added around it.
        QCOMPARE(json::stringOr(body, "password"), kAdaPassword);
        QCOMPARE(json::stringOr(body, "code"), w.code());
        QCOMPARE(w.agents().agentForToken(issued.token), helper);
        const QList<Agent> listed = runSync(AgentApi::adminAgents(api));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].tokens.value(0).id, issued.id);
        // The call names no scopes, so the eight come from the server.
        QCOMPARE(listed[0].tokens.value(0).scopes.size(), 8);
        // The token's text is given out once, in the answer to its creation; the agent's record
        // must not contain it.
        QVERIFY(!json::toQString(w.agents().agentJson(*w.agents().find(helper), w.ada)).contains(issued.token));
    }

    // The server issues a token only to an admin with the right password and a fresh code, two
    // unrevoked at most; a suspended agent's tokens stop working.
    void tokenRules()
    {
        AgentWorld w;
        RuvoApi &ada = w.signIn(w.ada);
        RuvoApi &max = w.signIn(w.max);
        const QString helper = w.agent(QStringLiteral("helper"));
        // Runs the call and turns its outcome into a status: that of the ApiException, or 200 when
        // nothing was thrown. Any other exception passes through and fails the test.
        auto refusal = [](QCoro::Task<IssuedAgentToken> task) {
            try {
                runSync(std::move(task));
            } catch (const ApiException &e) {
                return e.status();
            }
            return 200;
        };
        QCOMPARE(refusal(AgentApi::createAgentToken(ada, helper, kAdaPassword.trimmed(), w.code())), 400);
        QCOMPARE(refusal(AgentApi::createAgentToken(ada, helper, kAdaPassword, QStringLiteral("000000"))), 400);
        QCOMPARE(refusal(AgentApi::createAgentToken(max, helper, QStringLiteral("correct horse battery"), w.code())),
                 403);
        // None of the three refused calls may leave a token behind, as it would count towards the
        // limit tested next.
        QVERIFY(w.agents().find(helper)->tokens.isEmpty());

        const QString first = runSync(AgentApi::createAgentToken(ada, helper, kAdaPassword, w.code())).token;
        auto &accounts = w.ws().get<testing::AccountsDomain>();
        // The second token is asked for with another code, since each one issued needs a fresh
        // code.
        runSync(AgentApi::createAgentToken(ada, helper, kAdaPassword, accounts.totpCode(w.ada, 1)));
        // Password and code are in order here, so 409 can only come from the two tokens already
        // held.
        QCOMPARE(refusal(AgentApi::createAgentToken(ada, helper, kAdaPassword, accounts.totpCode(w.ada, 2))), 409);

        // Checked before the suspension as well, so that the failure afterwards is known to come
        // from it.
        QVERIFY(w.agents().agentForToken(first));
        w.ws().get<testing::PeopleDomain>().setSuspended(helper, true);
        QVERIFY(!w.agents().agentForToken(first));
        QVERIFY(runSync(AgentApi::adminAgents(ada)).value(0).suspended());

        // Left to the end, because with the feature off the agent calls above would fail too.
        w.ws().get<testing::SettingsDomain>().setFeature(QStringLiteral("agents"), false);
        QVERIFY_THROWS_EXCEPTION(ApiException, runSync(AgentApi::adminAgents(ada)));
    }
};

} // namespace RUVO_TEST_FILE

// Nothing here creates a window or a widget, so the test runs without a GUI application.
RUVO_TEST_GUILESS_MAIN(TestAgentRecords)
#include "tst_agent_records.moc"
