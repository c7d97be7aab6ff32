/*
 * Checks time and text helpers by comparing their results with fixed values. ISO 8601 text is
 * parsed to microseconds since the epoch plus a UTC flag, and written back to text that must parse
 * to the same time. Timers and coroutines run on a FakeTime that moves when a test calls
 * advance(), so no real waiting takes place. The notifier tests keep their listeners in handles
 * and end a scope to detach them, with deliverChanges() standing for one turn of the event loop.
 * Local times depend on the zone that initTestCase() sets before the other slots run.
 */
#include "support/changes.h"
#include "base/async.h"
#include "base/clock.h"
#include "base/notifier.h"
#include "base/time.h"
#include "base/url_encoding.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;

namespace {

// Counts its first and last listeners; poke() tells a change.
struct CountingStore : ChangeNotifier {
    int starts = 0, stops = 0;
    void firstListenerAttached() override { ++starts; }
    void lastListenerDetached() override { ++stops; }
    void poke() { notifyListeners(); }
};

} // namespace

class TestTime : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the data functions and tests. The rows without an offset are
    // worked out for Berlin and would fail in another zone.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again. Setting the variable alone may leave a zone that was
        // loaded earlier in use.
        tzset();
    }

    // Column us holds microseconds since the epoch, and utc tells whether the text named a zone or
    // an offset. Rows with ok false carry placeholders in both, which iso() does not compare.
    void iso_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("us");
        QTest::addColumn<bool>("utc");
        const qint64 base = 1741078800LL * 1000000; // 2025-03-04T09:00:00Z
        QTest::newRow("zulu") << "2025-03-04T09:00:00Z" << true << base << true;
        QTest::newRow("compact") << "20250304T090000Z" << true << base << true;
        // The offset is subtracted: 10:30 at +01:30 is 09:00 UTC. In the next row 04:00 at -05:00
        // gives the same instant. A time with an offset counts as UTC afterwards.
        QTest::newRow("space and offset") << "2025-03-04 10:30:00+01:30" << true << base << true;
        QTest::newRow("offset no colon") << "2025-03-04T04:00:00-0500" << true << base << true;
        QTest::newRow("micros") << "2025-03-04T09:00:00.123456Z" << true << base + 123456 << true;
        // The seventh digit is dropped, so .9999996 becomes 999999 microseconds, one short of
        // base. Rounding would give base itself.
        QTest::newRow("truncates, never rounds") << "2025-03-04T08:59:59.9999996Z" << true << base - 1 << true;
        QTest::newRow("comma fraction") << "2025-03-04T09:00:00,5Z" << true << base + 500000 << true;
        // Without a zone the text is read as local time: 10:00 at +1 is 09:00 UTC, and the flag is
        // false.
        QTest::newRow("local winter (+1)") << "2025-03-04T10:00:00" << true << base << false;
        QTest::newRow("local summer (+2)") << "2025-07-01T12:00:00" << true << 1751364000LL * 1000000 << false;
        // A bare date means local midnight, here 23:00 UTC on 3 March, ten hours before base.
        QTest::newRow("date only local") << "2025-03-04" << true << 1741042800LL * 1000000 << false;
        QTest::newRow("lowercase z") << "2025-03-04T09:00:00z" << true << base << true;
        // Hour 24 is midnight at the end of the named day, so this is 00:00 on 4 March, nine hours
        // before base.
        QTest::newRow("24:00") << "2025-03-03T24:00:00Z" << true << base - 9LL * 3600 * 1000000 << true;
        QTest::newRow("garbage") << "yesterday" << false << 0LL << false;
        QTest::newRow("empty") << "" << false << 0LL << false;
        QTest::newRow("month 13") << "2025-13-01T00:00:00Z" << false << 0LL << false;
        QTest::newRow("trailing junk") << "2025-03-04T09:00:00Zx" << false << 0LL << false;
        QTest::newRow("dangling dot") << "2025-03-04T09:00:00.Z" << false << 0LL << false;
        QTest::newRow("minute 60") << "2025-03-04T09:60:00Z" << false << 0LL << false;
        // Times from outside stay within years 1 to 9999, so nothing later overflows on them.
        QTest::newRow("first instant of year 1") << "0001-01-01T00:00:00Z" << true << -62135596800LL * 1000000 << true;
        QTest::newRow("last instant of 9999") << "9999-12-31T23:59:59.999999Z" << true << 253402300799999999LL << true;
        QTest::newRow("year 0") << "0000-12-31T23:59:59Z" << false << 0LL << false;
        QTest::newRow("year -1") << "-0001-03-01T12:00:00Z" << false << 0LL << false;
        QTest::newRow("year 10000") << "10000-01-01T00:00:00Z" << false << 0LL << false;
        QTest::newRow("near the 64-bit minimum") << "-292277-01-01T00:00:00Z" << false << 0LL << false;
        QTest::newRow("local year 0") << "0000-06-01T12:00:00" << false << 0LL << false;
        // The years bound the instant once the offset is applied, so every time read writes back readably.
        QTest::newRow("a minute behind, past 9999") << "9999-12-31T23:59:59-00:01" << false << 0LL << false;
        QTest::newRow("24:00 at the end of 9999") << "9999-12-31T24Z" << false << 0LL << false;
        // In Berlin this is 23:00 UTC, still in 9999, yet it is refused: local text is bounded by
        // its local date, which would be 1 January 10000 when written back.
        QTest::newRow("local 24:00 at the end of 9999") << "9999-12-31T24:00:00" << false << 0LL << false;
        // Taking off the hour gives 23:30 on the last day of year 0, so a year that looks valid in
        // the text is not enough.
        QTest::newRow("year 1 ahead, before year 1") << "0001-01-01T00:30:00+01:00" << false << 0LL << false;
        QTest::newRow("year 10000 ahead, back in 9999")
            << "10000-01-01T00:59:59.999999+01:00" << true << 253402300799999999LL << true;
        // The reverse case: adding the hour gives 00:30 on the first day of year 1, 1800 seconds
        // after that year's first instant.
        QTest::newRow("year 0 behind, into year 1")
            << "0000-12-31T23:30:00-01:00" << true << -62135595000LL * 1000000 << true;
    }
    void iso()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, us);
        QFETCH(bool, utc);
        const auto t = parseIso8601(text);
        // QCOMPARE leaves the function on a mismatch, so when ok is true t is known to hold a
        // value below.
        QCOMPARE(t.has_value(), ok);
        if (ok) {
            QCOMPARE(t->us, us);
            QCOMPARE(t->isUtc, utc);
        }
    }
    void isoWrite()
    {
        // Written as ISO 8601 counts years (0000 is the year before 0001), also where reading refuses.
        QCOMPARE(Timestamp::fromUs(-62135596800LL * 1000000 - 1).toIso8601(),
                 QStringLiteral("0000-12-31T23:59:59.999999Z"));
        // The fraction has six digits when there are microseconds beyond whole milliseconds,
        // otherwise three, even if they are all zero as in the next check.
        QCOMPARE(parseIso8601(u"2025-03-04T09:00:00.000123Z")->toIso8601(),
                 QStringLiteral("2025-03-04T09:00:00.000123Z"));
        QCOMPARE(parseIso8601(u"2025-03-04T09:00:00Z")->toIso8601(), QStringLiteral("2025-03-04T09:00:00.000Z"));
    }

    // Every time of years 1 to 9999 reads back as itself.
    void isoRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("year 1") << "0001-01-01T00:00:00Z"
                                << "0001-01-01T00:00:00.000Z";
        // This is -1 microsecond. Splitting it into seconds and fraction has to go down to the
        // earlier second; cutting towards zero would give 1970 with a negative fraction.
        QTest::newRow("before the epoch") << "1969-12-31T23:59:59.999999Z"
                                          << "1969-12-31T23:59:59.999999Z";
        QTest::newRow("year 9999") << "9999-12-31T23:59:59.5Z"
                                   << "9999-12-31T23:59:59.500Z";
        // Local time is written without a Z, which is what makes the second reading local again.
        QTest::newRow("local year 1") << "0001-06-01T12:00:00.25"
                                      << "0001-06-01T12:00:00.250";
        // The offset itself is not kept: the instant is written in UTC, here an hour earlier and
        // in another year.
        QTest::newRow("offset into 9999") << "10000-01-01T00:59:59+01:00"
                                          << "9999-12-31T23:59:59.000Z";
        QTest::newRow("offset into year 1") << "0000-12-31T23:30:00-01:00"
                                            << "0001-01-01T00:30:00.000Z";
        QTest::newRow("local end of 9999") << "9999-12-31T23:59:59"
                                           << "9999-12-31T23:59:59.000";
    }
    void isoRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto t = parseIso8601(text);
        QVERIFY(t);
        QCOMPARE(t->toIso8601(), written);
        // Compares the instant and the flag as well as the text, since a lost Z would read back as
        // another time.
        const auto again = parseIso8601(t->toIso8601());
        QVERIFY(again);
        QCOMPARE(again->us, t->us);
        QCOMPARE(again->isUtc, t->isUtc);
    }

    void fakeTimersFireInOrder()
    {
        FakeTime t;
        QStringList log;
        Timer a = t.start(100ms, [&] { log << "a"; });
        Timer b = t.start(50ms, [&] { log << "b"; });
        // Logs the milliseconds since FakeTime's default start, so the first tick writes 40.
        Timer p = t.startPeriodic(40ms, [&] { log << QString::number((t.nowUs() - 1'735'689'600'000'000) / 1000); });
        Timer c = t.start(100ms, [&] { log << "c"; });
        c.cancel();
        t.advance(120ms);
        // Timers fire by due time and not by order of creation: b at 50 falls between the ticks at
        // 40 and 80. The tick due exactly at 120 belongs to the advance, and the cancelled c
        // leaves no entry though it was due together with a.
        QCOMPARE(log, (QStringList{"40", "b", "80", "a", "120"}));
        QVERIFY(!a.isActive());
        QVERIFY(p.isActive());
        // Replacing the handle stops its timer. Left running, it would add 25 ticks in the next
        // second.
        p = Timer();
        t.advance(1s);
        QCOMPARE(log.size(), 5);
    }

    void sharedTaskRunsOnce()
    {
        FakeTime t;
        int runs = 0;
        // The coroutine reaches its captures through this lambda object, so the lambda has to stay
        // alive until the coroutine ends. The same holds for waiter below.
        auto work = [&]() -> QCoro::Task<int> {
            ++runs;
            auto pause = sleep(t, 5ms);
            co_await std::move(pause);
            co_return 42;
        };
        SharedTask<int> shared(work());
        int a = 0, b = 0;
        auto waiter = [&](int &out) -> QCoro::Task<> { out = co_await shared; };
        // A QCoro task starts at once and runs to its first suspension, and dropping the returned
        // task does not stop it. Both waiters are therefore waiting on shared before time moves.
        waiter(a);
        waiter(b);
        t.advance(5ms);
        QCOMPARE(runs, 1);
        QCOMPARE(a, 42);
        QCOMPARE(b, 42);
        int c = 0;
        // The work is done by now, so the stored result comes back at once, without another
        // advance or run.
        waiter(c);
        QCOMPARE(c, 42);
    }

    void notifierCountsListeners()
    {
        CountingStore store;
        int heard = 0;
        {
            auto l1 = store.listen(nullptr, [&] { ++heard; });
            auto l2 = store.listen(nullptr, [&] { ++heard; });
            store.poke();
            store.poke(); // one turn, heard once by each listener
            // poke() does not call these listeners itself; they hear of it when changes are
            // delivered.
            QCOMPARE(heard, 0);
            test::deliverChanges();
            QCOMPARE(store.starts, 1);
            // Two listeners, once each: the two pokes were merged. The first-listener hook also
            // ran once, not per listener.
            QCOMPARE(heard, 2);
        }
        // Both handles are gone at the end of the scope, and the hook runs for the last of them
        // alone.
        QCOMPARE(store.stops, 1);
        store.poke();
        test::deliverChanges();
        QCOMPARE(heard, 2);
    }

    // follow() differs from listen() in timing: its callback runs inside poke(), once per change,
    // while a listener gets one merged call later.
    void theOwningScreenFollowsEveryChangeAtOnce()
    {
        CountingStore store;
        int followed = 0, heard = 0;
        {
            auto owner = store.follow(nullptr, [&] { ++followed; });
            QCOMPARE(store.starts, 1); // a follower counts as a listener
            auto other = store.listen(nullptr, [&] { ++heard; });
            store.poke();
            QCOMPARE(followed, 1);
            store.poke();
            QCOMPARE(followed, 2);
            QCOMPARE(heard, 0);
            test::deliverChanges();
            QCOMPARE(heard, 1); // everyone else still once a turn
            QCOMPARE(followed, 2);
        }
        QCOMPARE(store.stops, 1);
        store.poke();
        QCOMPARE(followed, 2);
    }

    void encoding_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("component");
        QTest::newRow("plain id") << "abc-1_2.3~"
                                  << "abc-1_2.3~";
        QTest::newRow("origin") << "https://w.example:8443"
                                << "https%3A%2F%2Fw.example%3A8443";
        // Slashes are escaped, so an id cannot add steps to a path. Dots stay as they are, which
        // is why pathSegment() has to refuse "." and ".." itself.
        QTest::newRow("traversal") << "../admin/invites/7"
                                   << "..%2Fadmin%2Finvites%2F7";
        // Escapes go byte by byte over UTF-8: two for the accented letter, one for the space, four
        // for the emoji.
        QTest::newRow("unicode") << "é 😀"
                                 << "%C3%A9%20%F0%9F%98%80";
        QTest::newRow("js marks") << "!*'()"
                                  << "!*'()";
    }
    void encoding()
    {
        QFETCH(QString, in);
        QFETCH(QString, component);
        QCOMPARE(encodeComponent(in), component);
    }
    void pathSegments()
    {
        QVERIFY(!pathSegment(QString()));
        QVERIFY(!pathSegment(QStringLiteral(".")));
        QVERIFY(!pathSegment(QStringLiteral("..")));
        QCOMPARE(*pathSegment(QStringLiteral("a/b")), QStringLiteral("a%2Fb"));
        // In a query a space becomes a plus sign, where encodeComponent() writes %20.
        QCOMPARE(encodeQueryComponent(QStringLiteral("a b&c=d")), QStringLiteral("a+b%26c%3Dd"));
        const QString hex = secureRandomHex(16);
        // Sixteen is the number of bytes, each written as two hex digits.
        QCOMPARE(hex.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(hex).hasMatch());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestTime)
#include "tst_time.moc"
