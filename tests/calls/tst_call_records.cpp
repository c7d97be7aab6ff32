// Call records as every part reads them, and the start flow that joins a conversation's running
// call when the server says there already is one.
#include "calls/call_records.h"

#include "server/api.h"
#include "server/tst_api_support.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;

namespace {

// Equal to the updated_at of the record below and 30 seconds before its expires_at. The text must
// parse, because the result is dereferenced unchecked during static initialisation.
const Timestamp kNow = *parseIso8601(u"2025-03-04T09:00:00Z");

// JSON written with single quotes, which read as double quotes.
QString q(const char *text) { return QString::fromUtf8(text).replace(u'\'', u'"'); }

json::Object record(const QString &text) { return json::parseObject(text.toUtf8()); }

// A ringing direct-message call from bob to u1, changed by the replacements given.
json::Object ringing(const QString &replace = {}, const QString &with = {})
{
    // The replacement runs after q() has turned the quotes, so search texts need double quotes:
    // pass them through q() or write them escaped. A text that isn't found leaves the record as it
    // was, without any warning.
    QString text = q("{'id':'c1','status':'ringing','kind':'video','channel_id':'d1','is_dm':true,"
                     "'caller':{'id':'u2','username':'bob','display_name':'Bob'},"
                     "'participants':[{'user_id':'u2','state':'joined'},{'user_id':'u1','state':'ringing'}],"
                     "'expires_at':'2025-03-04T09:00:30Z','updated_at':'2025-03-04T09:00:00Z'}");
    // An empty search text would match at every position, so it means "no change" here.
    if (!replace.isEmpty())
        text.replace(replace, with);
    return record(text);
}

} // namespace

class TestCallRecords : public QObject {
    Q_OBJECT
private slots:
    // The first row rings; each later one changes a single thing in that record, so a failure
    // points at one condition.
    void ringingRule_data()
    {
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("rings");
        QTest::newRow("rings") << ""
                               << "" << true;
        // The trailing comma goes with the field, or the record would no longer parse.
        QTest::newRow("no expiry") << q("'expires_at':'2025-03-04T09:00:30Z',") << "" << false;
        QTest::newRow("unreadable expiry") << "2025-03-04T09:00:30Z"
                                           << "soon" << false;
        // One second before kNow. The searched time occurs only in expires_at, so updated_at stays
        // untouched.
        QTest::newRow("expired") << "2025-03-04T09:00:30Z"
                                 << "2025-03-04T08:59:59Z" << false;
        // The call as a whole still rings, but for u3; a ringing status is not enough without an
        // own entry.
        QTest::newRow("no entry for me") << q("{'user_id':'u1','state':'ringing'}")
                                         << q("{'user_id':'u3','state':'ringing'}") << false;
        // Only the caller's id matches, as "user_id" has no quote right before "id". u1 thus
        // becomes the caller while still listed as ringing, and being the caller must win.
        QTest::newRow("I called") << q("'id':'u2'") << q("'id':'u1'") << false;
        QTest::newRow("a channel call") << q("'is_dm':true") << q("'is_dm':false") << false;
        // u1's own entry still says ringing; the status of the call overrules it.
        QTest::newRow("answered") << q("'status':'ringing'") << q("'status':'active'") << false;
    }
    void ringingRule()
    {
        QFETCH(QString, replace);
        QFETCH(QString, with);
        QTEST(callRingsFor(ringing(replace, with), QStringLiteral("u1"), kNow), "rings");
    }

    void fields()
    {
        const json::Object call = ringing();
        QCOMPARE(callId(call), std::optional<QString>("c1"));
        QCOMPARE(callChannelId(call), std::optional<QString>("d1"));
        QVERIFY(isVideoCall(call));
        // The kind is compared exactly: capitals do not count as video.
        const json::Object upperCase = ringing(q("'kind':'video'"), q("'kind':'VIDEO'"));
        QVERIFY(!isVideoCall(upperCase));
        QCOMPARE(callerName(call), QStringLiteral("Bob"));
        // An empty display name is treated like a missing one and gives way to the username.
        // Without a caller at all, the fallback is "Someone".
        const json::Object unnamed = ringing(q("'display_name':'Bob'"), q("'display_name':''"));
        const json::Object noCaller = record(q("{'id':'c'}"));
        QCOMPARE(callerName(unnamed), QStringLiteral("bob"));
        QCOMPARE(callerName(noCaller), QStringLiteral("Someone"));
        QCOMPARE(callStateOf(call, QStringLiteral("u2")), std::optional<QString>("joined"));
        QCOMPARE(callStateOf(call, QStringLiteral("u9")), std::nullopt);
        // Fields of the wrong type, a number as id or a list as call, must read as absent instead
        // of throwing.
        const json::Object numberId = record(q("{'id':5}"));
        const json::Object listCall = record(q("{'type':'call','call':[1]}"));
        QVERIFY(!callId(numberId));
        QVERIFY(!callOfEnvelope(listCall));

        // Built from the call record alone: the name stays empty, and the caller, bob, becomes the
        // peer.
        const Channel placeholder = callPlaceholderChannel(call);
        QCOMPARE(placeholder.id(), QStringLiteral("d1"));
        QCOMPARE(placeholder.name(), QString());
        QVERIFY(placeholder.isDm());
        QCOMPARE(placeholder.peer()->username(), QStringLiteral("bob"));
    }

    void newerRecords()
    {
        const json::Object held = ringing();
        // The closing brace in the search text ties it to updated_at, the last field. Against the
        // held 09:00:00, a record from 08:59:59 loses and one from 09:00:01 replaces it.
        QVERIFY(!callReplaces(ringing("09:00:00Z\"}", "08:59:59Z\"}"), held));
        QVERIFY(callReplaces(ringing("09:00:00Z\"}", "09:00:01Z\"}"), held));
        // Here the leading comma has to go along with the field. A record whose time is missing,
        // or unreadable as in the check after it, still replaces the held one: only a time known
        // to be older holds it back.
        const QString noUpdate = q(",'updated_at':'2025-03-04T09:00:00Z'");
        QVERIFY(callReplaces(ringing(noUpdate, QString()), held));
        QVERIFY(callReplaces(ringing("2025-03-04T09:00:00Z\"}", "later\"}"), held));
    }

    void credentials()
    {
        const json::Object complete = record(q("{'call':{},'url':'wss://m','token':'t'}"));
        // Both values must be there as texts; a missing token or a numeric one gives no
        // credentials at all, not half a set.
        const json::Object noToken = record(q("{'url':'wss://m'}"));
        const json::Object numberToken = record(q("{'url':'wss://m','token':5}"));
        const json::Object blank = record(q("{'url':' ','token':''}"));
        const auto both = callCredentials(complete);
        QCOMPARE(both->value("url"), QStringLiteral("wss://m"));
        QCOMPARE(both->value("token"), QStringLiteral("t"));
        QVERIFY(!callCredentials(noToken));
        QVERIFY(!callCredentials(numberToken));
        // Blank texts are for the join to refuse.
        QCOMPARE(callCredentials(blank)->value("url"), QStringLiteral(" "));
    }

    // Bob's call is going on in the channel: starting one there answers his instead.
    void startingWhereACallRunsJoinsIt()
    {
        test::SignedIn s;
        Workspace &ws = s.server.workspace();
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString channel = ws.addChannel(QStringLiteral("general"), {s.aliceId, bob});
        // Started directly on the workspace and not through the api, so it adds no line to the
        // request list compared below.
        const QString running = *callId(ws.get<CallsDomain>().startCall(bob, channel).at("call").as_object());

        const json::Object answer = test::runSync(startOrJoinCall(*s.api, channel));
        QCOMPARE(callId(answer.at("call").as_object()), std::optional<QString>(running));
        QVERIFY(callCredentials(answer));
        QStringList lines;
        for (const RecordedRequest &r : s.server.requests())
            lines << r.method + u' ' + r.path;
        // The whole request log in order: the start is refused, the list is searched for the
        // conversation's call, and that call is answered.
        QCOMPARE(lines, (QStringList{"POST /api/channels/" + channel + "/calls", "GET /api/calls",
                                     "POST /api/calls/" + running + "/answer"}));

        // A 409 with no call of that conversation listed fails with the 409 itself.
        s.server.script("POST", "/api/channels/*/calls",
                        Reply::error(409, "A call is already going on.", "call_exists"));
        // The workspace's running call belongs to #general. For this channel it must not be joined
        // in its place, so the original refusal comes through.
        const QString other = ws.addChannel(QStringLiteral("random"), {s.aliceId, bob});
        QCOMPARE(test::outcome(startOrJoinCall(*s.api, other)),
                 QStringLiteral("api 409 A call is already going on. [call_exists]"));
        // Other refusals are not retried.
        s.server.script("POST", "/api/channels/*/calls",
                        Reply::error(503, "Calls are not enabled on this workspace.", "calls_disabled"));
        // Counting from here shows that the 503 costs exactly one request: neither the list nor an
        // answer is tried.
        const qsizetype before = s.server.requests().size();
        QCOMPARE(test::outcome(startOrJoinCall(*s.api, other)),
                 QStringLiteral("api 503 Calls are not enabled on this workspace. [calls_disabled]"));
        QCOMPARE(s.server.requests().size(), before + 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestCallRecords)
#include "tst_call_records.moc"
