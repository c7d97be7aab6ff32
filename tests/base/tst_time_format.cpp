/*
 * Checks the short time labels: a 24-hour clock, and the label of a conversation that depends on
 * how far its date lies from today. Rows give local date and time parts, which are turned into
 * instants before the formatter sees them, so the zone set in initTestCase() decides every
 * expected text. Many rows sit at midnight, at a new year or on the days when the clocks change,
 * where counting hours and counting calendar days give different answers.
 */
#include "base/time_format.h"

#include <QTest>
#include <QTimeZone>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Reads the parts in the process's zone, so it gives the intended instants once initTestCase() has
// run. Qt Test calls the data functions after that.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Drops the zone and keeps the instant, to the millisecond.
Timestamp instant(const QDateTime &dt) { return Timestamp::fromMs(dt.toMSecsSinceEpoch()); }

} // namespace

class TestTimeFormat : public QObject {
    Q_OBJECT
private slots:
    // Berlin: daylight saving starts 2025-03-30 02:00 (a 23-hour day) and ends 2025-10-26 03:00
    // (a 25-hour day).
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void clock_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("text");
        // Rounding to the nearest minute would show 09:06.
        QTest::newRow("seconds dropped, not rounded") << "2025-03-04T09:05:59.999999+01:00"
                                                      << "09:05";
        QTest::newRow("midnight") << "2025-03-04T00:00:00+01:00"
                                  << "00:00";
        QTest::newRow("24-hour clock") << "2025-03-04T23:07:00+01:00"
                                       << "23:07";
        // The clocks change at 01:00 UTC. This instant lies half an hour after it and gets +2; the
        // next row lies half an hour before it and gets +1, so the labels jump from 01:30 to
        // 03:30.
        QTest::newRow("UTC shown in local summer time") << "2025-03-30T01:30:00Z"
                                                        << "03:30";
        QTest::newRow("UTC shown in local winter time") << "2025-03-30T00:30:00Z"
                                                        << "01:30";
    }
    void clock()
    {
        QFETCH(QString, iso);
        QFETCH(QString, text);
        QCOMPARE(clockTime(*parseIso8601(iso)), text);
    }

    // The same date gives the clock time, the date before it gives "Yesterday", other dates of
    // now's year give day/month, and dates of another year add the year.
    void conversation_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // Two minutes apart, yet yesterday: the dates count, not the time between them.
        QTest::newRow("23:59 yesterday at 00:01")
            << local(2025, 5, 6, 23, 59) << local(2025, 5, 7, 0, 1) << "Yesterday";
        QTest::newRow("00:01 today") << local(2025, 5, 7, 0, 1) << local(2025, 5, 7, 23, 59) << "00:01";
        QTest::newRow("last day of previous month")
            << local(2025, 2, 28, 12, 0) << local(2025, 3, 1, 10, 0) << "Yesterday";
        // "Yesterday" is decided before the year is compared. A day later the same time falls to
        // the form with the year.
        QTest::newRow("31 December on 1 January")
            << local(2024, 12, 31, 8, 0) << local(2025, 1, 1, 10, 0) << "Yesterday";
        QTest::newRow("31 December on 2 January")
            << local(2024, 12, 31, 8, 0) << local(2025, 1, 2, 10, 0) << "31/12/2024";
        QTest::newRow("no leading zeros this year") << local(2025, 7, 3, 8, 0) << local(2025, 9, 1, 10, 0) << "3/7";
        QTest::newRow("other year") << local(2024, 7, 3, 8, 0) << local(2026, 7, 3, 10, 0) << "3/7/2024";
        // There is no word for tomorrow, so a future date takes the day/month form.
        QTest::newRow("tomorrow") << local(2025, 5, 8, 9, 0) << local(2025, 5, 7, 10, 0) << "8/5";
        QTest::newRow("later today") << local(2025, 5, 7, 22, 0) << local(2025, 5, 7, 10, 0) << "22:00";
        // 22h40m of real time across the 23-hour day, but two calendar days apart from the 29th 00:30
        QTest::newRow("spring day, under 24 h")
            << local(2025, 3, 29, 23, 50) << local(2025, 3, 30, 23, 30) << "Yesterday";
        // 46h40m of real time, but two calendar days
        QTest::newRow("spring day, two dates") << local(2025, 3, 29, 0, 30) << local(2025, 3, 31, 0, 10) << "29/3";
        QTest::newRow("on the spring day itself") << local(2025, 3, 30, 0, 30) << local(2025, 3, 30, 23, 50) << "00:30";
        // 25h29m of real time across the 25-hour day, still yesterday
        QTest::newRow("autumn day, over 24 h")
            << local(2025, 10, 25, 23, 30) << local(2025, 10, 26, 23, 59) << "Yesterday";
        // Nearly 25 hours of real time, since the hour from 02:00 to 03:00 happens twice on the
        // 26th.
        QTest::newRow("autumn day, after midnight")
            << local(2025, 10, 26, 0, 10) << local(2025, 10, 27, 0, 5) << "Yesterday";
        // 22:30 UTC on 10 June is 00:30 on 11 June in Berlin
        QTest::newRow("placed by local date")
            << QDateTime(QDate(2025, 6, 10), QTime(22, 30), QTimeZone::utc()) << local(2025, 6, 11, 12, 0) << "00:30";
        QTest::newRow("placed by local date, next day")
            << QDateTime(QDate(2025, 6, 10), QTime(22, 30), QTimeZone::utc()) << local(2025, 6, 12, 12, 0)
            << "Yesterday";
        // now's own date is used as given, without conversion
        QTest::newRow("now given in UTC")
            << local(2025, 6, 10, 14, 0) << QDateTime(QDate(2025, 6, 10), QTime(23, 30), QTimeZone::utc()) << "14:00";
    }
    void conversation()
    {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        // The time is passed as a bare instant, while now keeps the zone its row gave it and with
        // it its own date.
        QCOMPARE(conversationTime(instant(time), now), text);
    }

    // The overload that takes a clock must agree with the one that takes a date and time, also for
    // a missing time, which gives an empty text.
    void conversationFromClock()
    {
        FakeTime fake(instant(local(2025, 5, 7, 0, 1)).us);
        QCOMPARE(conversationTime(std::nullopt, fake), QString());
        QCOMPARE(conversationTime(std::nullopt, local(2025, 5, 7, 0, 1)), QString());
        QCOMPARE(conversationTime(instant(local(2025, 5, 6, 23, 59)), fake), QStringLiteral("Yesterday"));
        QCOMPARE(conversationTime(instant(local(2025, 5, 7, 0, 0)), fake), QStringLiteral("00:00"));
        // Now is 00:01 on 8 May, so 6 May is two dates back and loses "Yesterday".
        fake.advance(std::chrono::hours(24));
        QCOMPARE(conversationTime(instant(local(2025, 5, 6, 23, 59)), fake), QStringLiteral("6/5"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestTimeFormat)
#include "tst_time_format.moc"
