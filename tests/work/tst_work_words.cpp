// The work panes' small texts: names shortened in the middle, dates, relative days in a fixed and
// in a daylight-saving zone, and people's names.

#include "work/middle_ellipsis.h"
#include "work/work_words.h"

#include <QTest>
#include <QTextBoundaryFinder>
#include <ctime>
#include <limits>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// 10 per user-perceived character.
qreal tenEach(const QString &text)
{
    // Counts boundaries between graphemes, not QChars, so a family emoji joined from several code
    // points is 10 wide, the same as "x". Widths in the rows below are therefore ten times the
    // number of visible characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return 10.0 * n;
}

// Reads the text as local time of the zone now in TZ and gives it back in UTC. In New York
// "2026-03-07T09:05:00" becomes "2026-03-07T14:05:00Z", so the zone must be set before the call.
QString localIso(const char *local)
{
    return QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate).toUTC().toString(Qt::ISODate);
}

} // namespace

class TestWorkWords : public QObject {
    Q_OBJECT
private slots:
    void middleEllipsis_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QString>("shown");
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::newRow("fits") << "notes.txt" << 90.0 << "notes.txt";
        // Neither an infinite nor an undefined width may shorten the name.
        QTest::newRow("no limit") << "quarterly-report-final.pdf" << std::numeric_limits<qreal>::infinity()
                                  << "quarterly-report-final.pdf";
        QTest::newRow("not a number") << "quarterly-report-final.pdf" << std::numeric_limits<qreal>::quiet_NaN()
                                      << "quarterly-report-final.pdf";
        // 120 is room for 12 characters: 4 of the head, the ellipsis, and 7 of the tail with the
        // extension in it.
        QTest::newRow("extension kept") << "quarterly-report-final.pdf" << 120.0 << "quar…nal.pdf";
        // Room for 6: the head keeps its 4 and the tail shrinks to 1, even though that gives up
        // the extension.
        QTest::newRow("tail gives way to the head") << "quarterly-report-final.pdf" << 60.0 << "quar…f";
        QTest::newRow("no spaces beside the cut") << "annual budget review notes" << 110.0 << "annual…otes";
        QTest::newRow("leading dot is no extension") << ".profile" << 70.0 << ".pro…le";
        QTest::newRow("long extension is none") << "backup.archive-2024" << 100.0 << "backu…2024";
        // The ellipsis is 10 wide as well and does not fit in 5, but it is still the answer.
        QTest::newRow("one character") << "x" << 5.0 << "…";
        // Room for 9: 4 whole families, the ellipsis and ".txt". Cutting inside a family would
        // leave broken emoji.
        QTest::newRow("emoji stay whole") << family.repeated(6) + ".txt" << 90.0 << family.repeated(4) + "….txt";
    }

    void middleEllipsis()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(QString, shown);
        QCOMPARE(ruvo::middleEllipsis(text, width, tenEach), shown);
    }

    void when_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        // New York moves its clocks on Sunday 8 March 2026; Kolkata never does.
        for (const char *zone : {"Asia/Kolkata", "America/New_York"}) {
            // Captures the zone by value, so each row name and zone column belong to the current
            // round of the loop.
            auto row = [zone](const char *name, const char *now, const char *value, const char *shown) {
                QTest::addRow("%s %s", zone, name) << QByteArray(zone) << QString::fromLatin1(now)
                                                   << QString::fromLatin1(value) << QString::fromUtf8(shown);
            };
            row("today", "2026-03-10T12:00:00", "2026-03-10T07:00:00", "Today 07:00");
            row("yesterday", "2026-03-10T12:00:00", "2026-03-09T14:30:00", "Yesterday 14:30");
            row("this week", "2026-03-10T12:00:00", "2026-03-07T08:00:00", "Saturday 08:00");
            // Past a week the weekday would be ambiguous, so a date is shown; the year appears
            // only when it differs, as in the next row.
            row("eight days", "2026-03-10T12:00:00", "2026-03-02T10:00:00", "2 Mar 10:00");
            row("last year", "2026-03-10T12:00:00", "2025-11-03T08:00:00", "3 Nov 2025 08:00");
            row("tomorrow", "2026-03-10T12:00:00", "2026-03-11T09:00:00", "11 Mar 09:00");
            // Less than 24 hours apart, yet on different calendar days: days are what counts.
            row("23 hours ago", "2026-03-10T00:30:00", "2026-03-09T01:30:00", "Yesterday 01:30");
            // Two calendar days apart but only 46 hours 45 minutes in New York, where an hour was
            // skipped. Dividing hours by 24 would give one day and wrongly say "Yesterday".
            row("across the clock change", "2026-03-10T00:30:00", "2026-03-08T00:45:00", "Sunday 00:45");
        }
    }

    void when()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        // The C library reads TZ again only after tzset(), so both calls come before any local
        // time is made.
        qputenv("TZ", zone);
        tzset();
        // Both are local times of the zone: the value goes over the wire in UTC.
        const QDateTime local = QDateTime::fromString(now, Qt::ISODate);
        QCOMPARE(workWhen(localIso(value.toLatin1().constData()), local), shown);
    }

    void unreadableValuesAndDates()
    {
        // Set again here because the zone is process-wide and would otherwise be whatever the last
        // test left.
        qputenv("TZ", "America/New_York");
        tzset();
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T00:30:00"), Qt::ISODate);
        QCOMPARE(workWhen(QStringLiteral("not a date"), now), QString());
        QCOMPARE(workDate(QStringLiteral("not a date")), QStringLiteral("No date set"));
        QCOMPARE(workDate(localIso("2026-03-07T09:05:00"), true), QStringLiteral("7 Mar 2026 · 09:05"));
        QCOMPARE(workDate(localIso("2026-03-07T09:05:00")), QStringLiteral("7 Mar 2026"));
    }

    void personNames()
    {
        const QList<User> members{
            User::fromJson(json::parseObject(QByteArray(R"({"id":"u1","username":"ann","display_name":"Ann Lee"})"))),
            User::fromJson(json::parseObject(QByteArray(R"({"id":"u2","username":"bo"})")))};
        QCOMPARE(workPersonName(members, QStringLiteral("u1")), QStringLiteral("Ann Lee"));
        QCOMPARE(workPersonName(members, QStringLiteral("u2")), QStringLiteral("bo"));
        QCOMPARE(workPersonName(members, QString()), QStringLiteral("Unassigned"));
        // An id that matches no member differs from an empty one: somebody owns the task, only the
        // name is not known.
        QCOMPARE(workPersonName(members, QStringLiteral("u9")), QStringLiteral("Workspace member"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestWorkWords)
#include "tst_work_words.moc"
