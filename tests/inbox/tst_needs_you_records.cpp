// Needs-you records: server times that keep their text and compare by microseconds, the rules of
// an /api/inbox answer and its groups, and the clock skew.

#include "inbox/needs_you_records.h"

#include <QTest>
#include <limits>
#include <time.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid times.
qint64 utcUs(const char *iso) { return parseIso8601(QString::fromLatin1(iso))->us; }

// A valid open group with every field; rows patch it.
json::Object baseGroup()
{
    return json::parseObject(R"({"id":"g1","group_key":"mention:m1","channel_id":"c1","state":"new",
        "waiting_since":"2025-03-04T09:00:00Z","last_at":"2025-03-04T09:05:00.123456Z","count":1,"kind":"mention",
        "items":[{"id":"i1","kind":"mention","ref_id":"m1","waiting_since":"2025-03-04T09:00:00Z"}],
        "channel_name":"general","is_dm":false,"parent_id":"","ref_id":"m1","anchor_message_id":"m1",
        "actor":{"id":"u2","username":"bob","display_name":"Bob"},"preview":"@alice look",
        "seen_at":null,"later_until":null,"done_at":null,"wake_on_reply":false,"done_reason":"","done_by":""})");
}

// The patch works on top-level members only: a nested object is replaced whole, so patching actor
// with just an id also removes its username. A null in the patch sets the member to null; it does
// not erase it.
json::Object patched(const QByteArray &patch)
{
    json::Object g = baseGroup();
    for (const auto &member : json::parseObject(patch))
        g[member.key()] = member.value();
    return g;
}

// What the tables compare of a group that was kept.
QString describe(const NeedsYouGroup &g)
{
    // A dash marks a value the group does not have, which lets one string show both that a group
    // was kept and which optional fields were left out.
    return QStringLiteral("kind=%1 items=%2 seen=%3 dm=%4 actor=%5")
        .arg(g.kind ? wireName(*g.kind) : QStringLiteral("-"))
        .arg(g.items.size())
        .arg(g.seenAt ? g.seenAt->raw() : QStringLiteral("-"))
        .arg(g.isDm ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(g.actor ? g.actor->username : QStringLiteral("-"));
}

} // namespace

// Most tests here are tables: a row changes one thing in valid input, and the expected text tells
// whether the whole answer is refused, a group dropped or only a field left out.
class TestNeedsYouRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Texts without a zone read in local time: pin one that is not UTC.
        qputenv("TZ", "Asia/Tokyo");
        // The C library takes up the new TZ only here. QTest runs initTestCase before the test
        // functions and their data functions, so the expected values are computed under the same
        // zone.
        tzset();
    }

    void serverTimeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros"); // -1: absent
        const qint64 nine = utcUs("2025-03-04T09:00:00Z");
        // Digits past the sixth are cut, not rounded: .123456789 gives 123456, where rounding
        // would give 123457.
        QTest::newRow("nine fraction digits keep six") << "2025-03-04T09:00:00.123456789Z" << nine + 123456;
        QTest::newRow("one digit 5 is half a second") << "2025-03-04T09:00:00.5Z" << nine + 500000;
        QTest::newRow("blank for T") << "2025-03-04 09:00:00.5Z" << nine + 500000;
        // 10:00 at one hour ahead of UTC is 09:00 UTC, and the fraction adds a single microsecond.
        QTest::newRow("offset") << "2025-03-04T10:00:00.000001+01:00" << nine + 1;
        // Tokyo is nine hours ahead of UTC with no summer time, so 18:00 there is 09:00 UTC on any
        // date.
        QTest::newRow("no zone is local time") << "2025-03-04T18:00:00" << nine;
        // The time lies half a millisecond before the epoch, hence -500. Going through whole
        // milliseconds would give 0 or -1000 instead.
        QTest::newRow("before the epoch keeps its sub-millisecond digits")
            << "1969-12-31T23:59:59.9995Z" << qint64(-500);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("not a time") << "yesterday" << qint64(-1);
        QTest::newRow("month 13") << "2025-13-04T09:00:00Z" << qint64(-1);
    }
    void serverTimeParse()
    {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        const auto t = ServerTime::parse(json::value(text));
        // Using -1 for absent works because no valid row of the table lies exactly one microsecond
        // before the epoch.
        QCOMPARE(t.has_value(), micros != -1);
        if (t) {
            QCOMPARE(t->micros(), micros);
            QCOMPARE(t->raw(), text); // sent back unchanged
        }
    }

    void serverTimeComparesByMicrosAlone()
    {
        const auto a = ServerTime::parse(QStringLiteral("2025-03-04T09:00:00Z"));
        // The same instant as the first time, written with an offset and a fraction: the texts
        // differ, the microseconds do not.
        const auto b = ServerTime::parse(QStringLiteral("2025-03-04T10:00:00.000+01:00"));
        const auto later = ServerTime::parse(QStringLiteral("2025-03-04T09:00:00.000001Z"));
        QVERIFY(a && b && later);
        QCOMPARE(*a, *b);
        // Values that compare equal must hash equal, or a QHash or QSet would keep both of them.
        QCOMPARE(qHash(*a), qHash(*b));
        QVERIFY(*a < *later);
        // Only text is read as a server time; a JSON number gives nothing.
        QVERIFY(!ServerTime::parse(json::Value(1741078800)));
        // A device time is written in UTC.
        const ServerTime device = ServerTime::fromDevice(Timestamp::fromUs(utcUs("2025-03-04T09:00:00Z") + 7, false));
        // Seven microseconds become .000007, with six digits and a Z, although the local zone is
        // Tokyo.
        QCOMPARE(device.raw(), QStringLiteral("2025-03-04T09:00:00.000007Z"));
    }

    void answerRules_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // "refused", or the open ids and done ids kept
        const QByteArray group = QByteArray::fromStdString(json::serialize(baseGroup()));
        // Joins the parts as raw text, so a row can put in a part of the wrong JSON type. The
        // lists default to empty, which leaves the counts as the only thing that can be wrong.
        auto with = [&](const char *counts, const QByteArray &open = "[]", const QByteArray &done = "[]") {
            return QByteArray(R"({"counts":)") + counts + R"(,"open":)" + open + R"(,"done":)" + done + "}";
        };
        const char *ok = R"({"new":1,"waiting":1,"later":0})";
        QTest::newRow("valid") << with(ok, "[" + group + "]") << "open=g1 done=";
        // New rows are part of the waiting ones, so 2 new with 1 waiting contradicts itself and
        // the whole answer is refused.
        QTest::newRow("waiting below new") << with(R"({"new":2,"waiting":1,"later":0})") << "refused";
        QTest::newRow("count as text") << with(R"({"new":"1","waiting":1,"later":0})") << "refused";
        // JSON text 2.0 parses as a floating-point number, and counts accept integers only, even
        // when the value is whole.
        QTest::newRow("count 2.0 is no integer") << with(R"({"new":2.0,"waiting":2,"later":0})") << "refused";
        QTest::newRow("negative later") << with(R"({"new":0,"waiting":0,"later":-1})") << "refused";
        QTest::newRow("counts missing") << QByteArray(R"({"open":[],"done":[]})") << "refused";
        QTest::newRow("open not an array") << with(ok, "{}") << "refused";
        QTest::newRow("done not an array") << with(ok, "[]", "null") << "refused";
        // A group in the wrong list costs only that group, not the answer. The counts still say 1
        // waiting while the open list ends up empty, so they are not checked against the rows.
        QTest::newRow("a done group in open is dropped, not moved")
            << with(ok, "[" + json::toBytes(patched(R"({"id":"g2","state":"done"})")) + "]") << "open= done=";
        QTest::newRow("an open group in done is dropped") << with(ok, "[]", "[" + group + "]") << "open= done=";
        // The ids run d2, d1, so sorting by id would show up here.
        QTest::newRow("done groups stay in order")
            << with(ok, "[" + group + "]",
                    "[" + json::toBytes(patched(R"({"id":"d2","state":"done"})")) + ","
                        + json::toBytes(patched(R"({"id":"d1","state":"done"})")) + "]")
            << "open=g1 done=d2,d1";
    }
    void answerRules()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        QString got;
        try {
            // The receive time can be 0 because these answers carry no "now", and the skew is not
            // looked at.
            const NeedsYouSnapshot s = NeedsYouSnapshot::fromJson(json::parseObject(answer), Timestamp::fromUs(0));
            QStringList open, done;
            for (const auto &g : s.open)
                open << g.id;
            for (const auto &g : s.done)
                done << g.id;
            got = QStringLiteral("open=%1 done=%2").arg(open.join(u','), done.join(u','));
        } catch (const json::ParseError &e) {
            // A refusal must carry this one text whichever rule was broken.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Not an Inbox answer"));
            got = QStringLiteral("refused");
        }
        QCOMPARE(got, expected);
    }

    void groupRules_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("expected"); // "dropped" or describe() of the kept group
        QTest::newRow("as sent") << QByteArray("{}") << "kind=mention items=1 seen=- dm=false actor=bob";
        // A group needs a whole count of at least 1, a known state, an id, a text key and two
        // readable times. Failing one of these drops the group; the optional fields further down
        // are only left out.
        QTest::newRow("count 0") << QByteArray(R"({"count":0})") << "dropped";
        // The patch sets the count to null, so this covers a null value rather than a missing
        // member.
        QTest::newRow("no count") << QByteArray(R"({"count":null})") << "dropped";
        QTest::newRow("count 1.0") << QByteArray(R"({"count":1.0})") << "dropped";
        QTest::newRow("unknown state") << QByteArray(R"({"state":"snoozed"})") << "dropped";
        QTest::newRow("empty id") << QByteArray(R"({"id":""})") << "dropped";
        QTest::newRow("group key not text") << QByteArray(R"({"group_key":7})") << "dropped";
        QTest::newRow("last_at empty") << QByteArray(R"({"last_at":""})") << "dropped";
        QTest::newRow("waiting_since a number") << QByteArray(R"({"waiting_since":1741078800})") << "dropped";
        QTest::newRow("waiting_since unparsable") << QByteArray(R"({"waiting_since":"soon"})") << "dropped";
        // An unknown kind is tolerated, unlike an unknown state: the row stays and merely has no
        // kind.
        QTest::newRow("unknown kind kept without one")
            << QByteArray(R"({"kind":"poll"})") << "kind=- items=1 seen=- dm=false actor=bob";
        QTest::newRow("seen_at unparsable only leaves it out")
            << QByteArray(R"({"seen_at":"soon"})") << "kind=mention items=1 seen=- dm=false actor=bob";
        // The blank in place of T survives, because the text is kept beside the parsed time.
        QTest::newRow("seen_at kept raw") << QByteArray(R"({"seen_at":"2025-03-04 09:06:00Z"})")
                                          << "kind=mention items=1 seen=2025-03-04 09:06:00Z dm=false actor=bob";
        QTest::newRow("is_dm as text is false")
            << QByteArray(R"({"is_dm":"true"})") << "kind=mention items=1 seen=- dm=false actor=bob";
        // Of the four entries only i1 counts: the second has an empty id, the third no
        // waiting_since, and 5 is no object. The first is kept without a kind or ref_id, so an
        // item can do without those.
        QTest::newRow("bad items skipped one by one")
            << QByteArray(R"({"items":[{"id":"i1","waiting_since":"2025-03-04T09:00:00Z"},{"id":""},{"id":"i3"},5]})")
            << "kind=mention items=1 seen=- dm=false actor=bob";
        QTest::newRow("items not an array")
            << QByteArray(R"({"items":{}})") << "kind=mention items=0 seen=- dm=false actor=bob";
        // The username is what makes an actor; with only an id the group is kept and has no actor.
        QTest::newRow("actor without username")
            << QByteArray(R"({"actor":{"id":"u2"}})") << "kind=mention items=1 seen=- dm=false actor=-";
    }
    void groupRules()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, expected);
        const auto g = NeedsYouGroup::fromJson(patched(patch));
        QCOMPARE(g ? describe(*g) : QStringLiteral("dropped"), expected);
    }

    void groupFields()
    {
        const auto g = NeedsYouGroup::fromJson(
            patched(R"({"state":"done","done_at":"2025-03-04T09:10:00Z","done_reason":"replied"})"));
        QVERIFY(g);
        // The row key is the channel id and the group key joined by a bar.
        QCOMPARE(g->rowKey(), QStringLiteral("c1|mention:m1"));
        QCOMPARE(g->lastAt.raw(), QStringLiteral("2025-03-04T09:05:00.123456Z"));
        // Undo needs both a reason the server takes back and a done time. The copies below take
        // away one of the two at a time, starting afresh from the valid group.
        QVERIFY(g->canUndo());
        NeedsYouGroup other = *g;
        other.doneReason = QStringLiteral("deleted");
        QVERIFY(!other.canUndo());
        other = *g;
        other.doneAt.reset();
        QVERIFY(!other.canUndo());
        // A bare JSON string is not an object, so it yields no group and throws nothing.
        QVERIFY(!NeedsYouGroup::fromJson(json::Value("g1")));
        QCOMPARE(NeedsYouCounts({2, 5, 1}).toString(), QStringLiteral("NeedsYouCounts(2 new, 5 waiting, 1 later)"));
    }

    void skew()
    {
        const json::Object answer = json::parseObject(
            R"({"now":"2025-03-04T09:01:30Z","counts":{"new":0,"waiting":0,"later":0},"open":[],"done":[]})");
        // The server runs 90 s ahead; the answer took 2 s to arrive.
        const Timestamp received = Timestamp::fromUs(utcUs("2025-03-04T09:00:02Z"));
        const NeedsYouSnapshot s = NeedsYouSnapshot::fromJson(answer, received);
        // Skew is the server's "now" minus the receive time: 09:01:30 less 09:00:02 is 88 s. The 2
        // s on the way are not corrected, which is why it is not 90.
        QCOMPARE(s.skew(), qint64(88'000'000));
        // The skew is added to a device time: 10:00:00 plus 88 s is 10:01:28.
        QCOMPARE(s.serverTime(Timestamp::fromUs(utcUs("2025-03-04T10:00:00Z"))).us, utcUs("2025-03-04T10:01:28Z"));

        json::Object noNow = answer;
        noNow.erase("now");
        // Without a usable "now" the skew is 0, so device times are taken as they are; the answer
        // itself is still accepted.
        QCOMPARE(NeedsYouSnapshot::fromJson(noNow, received).skew(), qint64(0));
        noNow["now"] = "later today";
        QCOMPARE(NeedsYouSnapshot::fromJson(noNow, received).skew(), qint64(0));
        // A "now" at the far end of 64-bit microseconds is no time: no skew, so open rows do not
        // all fall under "Older".
        noNow["now"] = "-292277-01-01T00:00:00Z";
        QCOMPARE(NeedsYouSnapshot::fromJson(noNow, received).skew(), qint64(0));
        // Skews that reach the ends saturate instead of wrapping round.
        noNow["now"] = "0001-01-01T00:00:00Z";
        const NeedsYouSnapshot early =
            NeedsYouSnapshot::fromJson(noNow, Timestamp::fromUs(std::numeric_limits<qint64>::max()));
        // Year 1 lies about 62 billion seconds before the epoch. Taking the largest 64-bit value
        // from that falls below the smallest one, so the result stops there; wrapping would give a
        // large positive skew.
        QCOMPARE(early.skew(), std::numeric_limits<qint64>::min());
        // Adding -1 to the smallest value would overflow as well, so this sum has to saturate too.
        QCOMPARE(early.serverTime(Timestamp::fromUs(-1)).us, std::numeric_limits<qint64>::min());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNeedsYouRecords)
#include "tst_needs_you_records.moc"
