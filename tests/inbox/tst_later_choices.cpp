// The Later choices for a clock reading, in a zone with daylight saving, and the bounds of picking
// a time by hand.

#include "inbox/later_choices.h"
#include "inbox_model_support.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Reads text as a clock time in the zone pinned by init(), so it must not be called before that.
QDateTime local(const QString &text)
{
    // "2025-03-08 10:00" has exactly 16 characters; longer text has seconds as well.
    const QString format =
        text.size() > 16 ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm");
    QDateTime t = QDateTime::fromString(text, format);
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

} // namespace

class TestLaterChoices : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before each test function and data row. Without the pinned zone the expected
    // clock times would depend on the machine. choices_data() runs before it, so its rows have to
    // stay plain text.
    void init() { pinZone("Europe/Berlin"); }

    void choices_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("expected"); // "label|detail|local until"
        // 2025-03-08 is a Saturday; summer time starts on Sunday 2025-03-30 at 02:00.
        QTest::newRow("Saturday 10:00") << "2025-03-08 10:00"
                                        << QStringList{"In an hour|11:00|2025-03-08 11:00",
                                                       "This afternoon|14:00|2025-03-08 14:00",
                                                       "Tomorrow|09:00|2025-03-09 09:00",
                                                       "Monday|09:00|2025-03-10 09:00"};
        // Tomorrow is already Monday the 10th, so no separate Monday is offered. It would be the
        // same moment twice.
        QTest::newRow("Sunday 18:00: Tomorrow is Monday")
            << "2025-03-09 18:00"
            << QStringList{"In an hour|19:00|2025-03-09 19:00", "Tomorrow|09:00|2025-03-10 09:00"};
        // On a Monday the choice means the one seven days on, the 17th, not today, even though
        // 09:00 has just passed.
        QTest::newRow("Monday 09:30: next week's Monday")
            << "2025-03-10 09:30"
            << QStringList{"In an hour|10:30|2025-03-10 10:30", "This afternoon|14:00|2025-03-10 14:00",
                           "Tomorrow|09:00|2025-03-11 09:00", "Monday|09:00|2025-03-17 09:00"};
        // The last minute with "This afternoon": 14:00 is 61 minutes away. At 13:00, in the next
        // row, it would be the same as "In an hour", and the evening takes its place.
        QTest::newRow("12:59") << "2025-03-05 12:59"
                               << QStringList{"In an hour|13:59|2025-03-05 13:59",
                                              "This afternoon|14:00|2025-03-05 14:00",
                                              "Tomorrow|09:00|2025-03-06 09:00", "Monday|09:00|2025-03-10 09:00"};
        QTest::newRow("13:00") << "2025-03-05 13:00"
                               << QStringList{"In an hour|14:00|2025-03-05 14:00",
                                              "This evening|18:00|2025-03-05 18:00", "Tomorrow|09:00|2025-03-06 09:00",
                                              "Monday|09:00|2025-03-10 09:00"};
        // The same rule for the evening: 18:00 is now just an hour away, so "This evening" is gone
        // and nothing replaces it.
        QTest::newRow("17:00") << "2025-03-05 17:00"
                               << QStringList{"In an hour|18:00|2025-03-05 18:00", "Tomorrow|09:00|2025-03-06 09:00",
                                              "Monday|09:00|2025-03-10 09:00"};
        QTest::newRow("seconds are cut") << "2025-03-05 10:45:30"
                                         << QStringList{"In an hour|11:45|2025-03-05 11:45",
                                                        "This afternoon|14:00|2025-03-05 14:00",
                                                        "Tomorrow|09:00|2025-03-06 09:00",
                                                        "Monday|09:00|2025-03-10 09:00"};
        // The hour crosses midnight, so its date is the 6th, while "Tomorrow" is still counted
        // from the 5th and gives the 6th as well.
        QTest::newRow("23:30 runs into tomorrow")
            << "2025-03-05 23:30"
            << QStringList{"In an hour|00:30|2025-03-06 00:30", "Tomorrow|09:00|2025-03-06 09:00",
                           "Monday|09:00|2025-03-10 09:00"};
        // "Tomorrow" keeps the clock reading, not a span: 09:00 on the 30th is 22 hours after
        // 10:00 on the 29th, because one hour is skipped that night.
        QTest::newRow("across the change to summer time")
            << "2025-03-29 10:00"
            << QStringList{"In an hour|11:00|2025-03-29 11:00", "This afternoon|14:00|2025-03-29 14:00",
                           "Tomorrow|09:00|2025-03-30 09:00", "Monday|09:00|2025-03-31 09:00"};
        // At 02:00 the clock jumps to 03:00, so one hour after 01:30 reads 03:30. It is a Sunday,
        // so Monday appears as "Tomorrow" alone.
        QTest::newRow("an hour over the skipped hour")
            << "2025-03-30 01:30"
            << QStringList{"In an hour|03:30|2025-03-30 03:30", "This afternoon|14:00|2025-03-30 14:00",
                           "Tomorrow|09:00|2025-03-31 09:00"};
    }
    void choices()
    {
        QFETCH(QString, now);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const LaterChoice &c : laterChoices(local(now)))
            got << c.label + u'|' + c.detail + u'|'
                       + c.until.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(got, expected);
        // A reading in another zone gives the same choices.
        QStringList utc;
        // The same instant given in UTC. Days and hours must be worked out in local time: for the
        // 23:30 row the UTC reading is 22:30, which would otherwise shift the choices.
        for (const LaterChoice &c : laterChoices(local(now).toUTC()))
            utc << c.label + u'|' + c.detail + u'|'
                       + c.until.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(utc, expected);
    }

    void anHourIsAFixedSpan()
    {
        const QDateTime now = local(QStringLiteral("2025-03-30 01:30"));
        // Counts elapsed seconds, while the two clock readings, 01:30 and 03:30, differ by two
        // hours. Adding an hour to the clock reading instead would miss this.
        QCOMPARE(now.secsTo(laterChoices(now).first().until), 3600);
    }

    void pickingByHand()
    {
        const LaterPickRange range = laterPickRange(local(QStringLiteral("2025-03-05 10:00")));
        QCOMPARE(range.first, QDate(2025, 3, 5));
        // Even 23:59 on that last day is less than 30 days after now, so a time picked on it stays
        // within the 30 days that "later" accepts.
        QCOMPARE(range.last, QDate(2025, 4, 3)); // 29 days on, across the change to summer time

        const QDateTime ten = local(QStringLiteral("2025-03-05 10:00"));
        // Today can be picked, but a time on it that has passed gives no value instead of being
        // moved to the next day.
        QCOMPARE(laterPickedTime(QDate(2025, 3, 5), QTime(9, 0), ten), std::nullopt);
        QCOMPARE(laterPickedTime(QDate(2025, 3, 5), QTime(10, 0), ten), std::nullopt); // not after now
        QCOMPARE(laterPickedTime(QDate(2025, 3, 5), QTime(10, 1), ten), local(QStringLiteral("2025-03-05 10:01")));
        // 09:00 is earlier on the clock than now, yet valid, because date and time are compared
        // together.
        QCOMPARE(laterPickedTime(QDate(2025, 3, 6), QTime(9, 0), ten), local(QStringLiteral("2025-03-06 09:00")));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLaterChoices)
#include "tst_later_choices.moc"
