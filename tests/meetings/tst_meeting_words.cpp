// Meeting dates and texts on local calendar days, the day layout of the calendar, the 15-second
// beat and the editor's rules, in a pinned zone and once across a daylight-saving change.
#include "base/api_exception.h"
#include "base/time.h"
#include "meetings/meeting_clock.h"
#include "meetings/meeting_form.h"
#include "meetings/meeting_layout.h"
#include "meetings/meeting_words.h"
#include "server/api_models.h"
#include "server/meeting.h"

#include <QTest>
#include <ctime>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// tzset() makes the C library read TZ again; without it, conversions could go on with the zone
// read before. The setting holds for the whole process, so a pinned zone stays until the next
// call.
void pinZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

// A local wall-clock time of the pinned zone.
Timestamp local(const char *iso) { return *parseIso8601(QString::fromLatin1(iso)); }

// Builds an immutable meeting from two wall-clock texts, read in the zone pinned at the time of
// the call; both must parse, as local() dereferences the result directly. The length comes from
// the elapsed microseconds: 09:00 to 09:30 is 1,800,000,000 / 60,000,000 = 30 minutes.
MeetingPtr meeting(const QString &id, const char *start, const char *end,
                   const QString &title = QStringLiteral("Design review"))
{
    Meeting::Data d;
    d.id = id;
    d.channelId = QStringLiteral("c1");
    d.title = title;
    d.start = local(start);
    d.end = local(end);
    d.versionTime = d.start;
    d.durationMinutes = (d.end.us - d.start.us) / 60'000'000;
    return std::make_shared<const Meeting>(std::move(d));
}

} // namespace

class TestMeetingWords : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row, so a row that pinned New York leaves
    // nothing behind for the next one.
    void init() { pinZone("Europe/London"); }

    void weekStartCountsLocalDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("monday");
        QTest::newRow("sunday") << QByteArray("Europe/London") << "2025-03-09T23:30:00"
                                << "2025-03-03T00:00:00";
        QTest::newRow("monday") << QByteArray("Europe/London") << "2025-03-03T00:00:00"
                                << "2025-03-03T00:00:00";
        QTest::newRow("into previous month") << QByteArray("Europe/London") << "2025-03-02T08:00:00"
                                             << "2025-02-24T00:00:00";
        // The clocks go forward on Sunday 30 March: still the Monday six calendar days earlier.
        QTest::newRow("dst sunday") << QByteArray("Europe/London") << "2025-03-30T23:00:00"
                                    << "2025-03-24T00:00:00";
        // The clocks go back on this Sunday, so 22:00 comes 23 hours after midnight. Taking off 22
        // hours and six times 24 would end at 01:00 on Monday; going by calendar days ends at
        // 00:00.
        QTest::newRow("dst new york") << QByteArray("America/New_York") << "2025-11-02T22:00:00"
                                      << "2025-10-27T00:00:00";
    }
    void weekStartCountsLocalDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, at);
        QFETCH(QString, monday);
        // The texts carry no offset, so the zone has to be pinned before any of them is parsed; in
        // another zone they would be other instants.
        pinZone(zone.constData());
        const Timestamp w = weekStart(*parseIso8601(at));
        QCOMPARE(w.toLocal(), QDateTime::fromString(monday, Qt::ISODate));
        QCOMPARE(localDay(*parseIso8601(at)).toLocal().time(), QTime(0, 0));
    }

    void textsOfAMeeting()
    {
        const MeetingPtr m = meeting("m1", "2025-03-04T09:00:00", "2025-03-04T09:30:00");
        QCOMPARE(meetingWhen(*m), QStringLiteral("Tuesday 4 March · 09:00–09:30"));
        QCOMPARE(meetingDayLabel(m->start(), true), QStringLiteral("Tue 4 Mar"));
        // Part minutes count up: 61 s before the start reads 2 min and exactly 60 s reads 1. Half
        // a second before reads as now instead of 1 min, and so does a full minute after the
        // start.
        const qint64 s = m->start().us;
        QCOMPARE(meetingReminderLine(*m, Timestamp::fromUs(s - 61'000'000)),
                 QStringLiteral("Design review starts in 2 min"));
        QCOMPARE(meetingReminderLine(*m, Timestamp::fromUs(s - 60'000'000)),
                 QStringLiteral("Design review starts in 1 min"));
        QCOMPARE(meetingReminderLine(*m, Timestamp::fromUs(s - 500'000)), QStringLiteral("Design review starts now"));
        QCOMPARE(meetingReminderLine(*m, Timestamp::fromUs(s + 60'000'000)),
                 QStringLiteral("Design review starts now"));
    }

    void weekRangeLabels_data()
    {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<QString>("label");
        // The end is Monday plus six days, and what both ends share is written once: 3 + 6 = 9
        // shares month and year, 31 March + 6 = 6 April shares the year, 29 December + 6 = 4
        // January shares neither.
        QTest::newRow("one month") << QDate(2025, 3, 3) << "3 – 9 March 2025";
        QTest::newRow("two months") << QDate(2025, 3, 31) << "31 March – 6 April 2025";
        QTest::newRow("two years") << QDate(2025, 12, 29) << "29 December 2025 – 4 January 2026";
    }
    void weekRangeLabels()
    {
        QFETCH(QDate, monday);
        QFETCH(QString, label);
        QCOMPARE(weekRangeLabel(monday), label);
    }

    void clockBeatsOnTheWallClocksMarks()
    {
        // Shown at 10:00:07.250: first beat at 10:00:15.000, then every 15 s, none while hidden.
        FakeTime time(local("2025-03-04T10:00:07.250").us);
        QObject view;
        MeetingClock clock(time, time, &view);
        QList<QTime> beats;
        connect(&clock, &MeetingClock::beat, [&] { beats << clock.now().toLocal().time(); });
        QEvent show(QEvent::Show);
        // The clock follows the Show and Hide events of the view it was given. Sending them by
        // hand is enough, so a plain QObject can take the place of a widget.
        QCoreApplication::sendEvent(&view, &show);
        time.advance(std::chrono::milliseconds(7749));
        QVERIFY(beats.isEmpty());
        time.advance(std::chrono::milliseconds(1));
        // One step of 30 s passes two marks, and each must give its own beat with its own time,
        // 10:00:30 and 10:00:45, not one late beat for both.
        time.advance(std::chrono::seconds(30));
        QCOMPARE(beats, (QList<QTime>{QTime(10, 0, 15), QTime(10, 0, 30), QTime(10, 0, 45)}));
        QEvent hide(QEvent::Hide);
        QCoreApplication::sendEvent(&view, &hide);
        // Goes from 10:00:45 to 10:01:45 while hidden. The four marks passed on the way leave no
        // beats to be caught up later.
        time.advance(std::chrono::minutes(1));
        QCOMPARE(beats.size(), 3);
        // Shown again: a beat at once with the time now, then the marks again.
        QCoreApplication::sendEvent(&view, &show);
        QCOMPARE(beats.size(), 4);
        QCOMPARE(beats.last(), QTime(10, 1, 45));
        time.advance(std::chrono::seconds(15));
        QCOMPARE(beats.size(), 5);
        // A time exactly on a mark waits for the following one: the answer is 15000, not 0, which
        // would ask for a beat again at the same instant.
        QCOMPARE(MeetingClock::untilNextMark(15000), 15000);
        QCOMPARE(MeetingClock::untilNextMark(14999), 1);
    }

    void layoutDayPlacesOverlaps()
    {
        const Timestamp day = local("2025-03-04T00:00:00");
        const Timestamp next = local("2025-03-05T00:00:00");
        // Writes each placed meeting as id:column/columnCount in the order layoutDay() returns
        // them, so the comparisons below check the sorting as well as the columns.
        const auto columns = [&](const QList<MeetingPtr> &ms) {
            QStringList out;
            for (const PlacedMeeting &p : layoutDay(ms, day, next))
                out << QStringLiteral("%1:%2/%3").arg(p.meeting->id()).arg(p.column).arg(p.columnCount);
            return out.join(u' ');
        };
        // A overlaps both others, which don't overlap each other: B ends at 10:00 and C starts at
        // 10:30, so C takes over column 1. All three form one group and share its count of 2.
        QCOMPARE(columns({meeting("A", "2025-03-04T09:00:00", "2025-03-04T12:00:00"),
                          meeting("B", "2025-03-04T09:30:00", "2025-03-04T10:00:00"),
                          meeting("C", "2025-03-04T10:30:00", "2025-03-04T11:00:00")}),
                 QStringLiteral("A:0/2 B:1/2 C:1/2"));
        // Given in reverse order and returned by start. One ends at the minute the other starts,
        // which is no overlap, so each has the full width.
        QCOMPARE(columns({meeting("B", "2025-03-04T10:00:00", "2025-03-04T11:00:00"),
                          meeting("A", "2025-03-04T09:00:00", "2025-03-04T10:00:00")}),
                 QStringLiteral("A:0/1 B:0/1"));
        // With equal starts the longer meeting goes first and gets column 0.
        QCOMPARE(columns({meeting("short", "2025-03-04T14:00:00", "2025-03-04T14:30:00"),
                          meeting("long", "2025-03-04T14:00:00", "2025-03-04T15:00:00")}),
                 QStringLiteral("long:0/2 short:1/2"));
        QCOMPARE(columns({meeting("other day", "2025-03-05T09:00:00", "2025-03-05T10:00:00")}), QString());

        // Five minutes take fifteen of room and the 18 px minimum.
        const QList<PlacedMeeting> brief =
            layoutDay({meeting("x", "2025-03-04T08:00:00", "2025-03-04T08:05:00")}, day, next);
        QCOMPARE(brief.first().endMinute - brief.first().startMinute, 15.0);
        QCOMPARE(calendarBlockRect(brief.first(), 0, 100).height(), 18.0);
    }

    void nightMeetingsAndLateBlocks()
    {
        const MeetingPtr night = meeting("n", "2025-03-04T22:00:00", "2025-03-05T02:00:00");
        const QList<PlacedMeeting> first =
            layoutDay({night}, local("2025-03-04T00:00:00"), local("2025-03-05T00:00:00"));
        const QList<PlacedMeeting> second =
            layoutDay({night}, local("2025-03-05T00:00:00"), local("2025-03-06T00:00:00"));
        // Minutes count from the start of the day laid out and are cut at its bounds: 22:00 is
        // 1320 and runs to 1440 on the first day, and the rest is 0 to 120 on the second.
        QCOMPARE(first.first().startMinute, 22 * 60.0);
        QCOMPARE(first.first().endMinute, 24 * 60.0);
        QCOMPARE(second.first().startMinute, 0.0);
        QCOMPARE(second.first().endMinute, 2 * 60.0);

        // 23:50 takes 15 minutes of room past midnight; its block still ends inside the grid.
        const QList<PlacedMeeting> late = layoutDay({meeting("l", "2025-03-04T23:50:00", "2025-03-05T00:00:00")},
                                                    local("2025-03-04T00:00:00"), local("2025-03-05T00:00:00"));
        // 23:50 is minute 1430, and 15 minutes of room would reach 1445, five past the last minute
        // of the day.
        QVERIFY(calendarBlockRect(late.first(), 1, 100).bottom() <= kCalendarDayHeight);
        // 26 October 2025 has 25 hours in London: 23:30 is 1470 elapsed minutes.
        const QList<PlacedMeeting> longDay = layoutDay({meeting("d", "2025-10-26T23:30:00", "2025-10-26T23:59:00")},
                                                       local("2025-10-26T00:00:00"), local("2025-10-27T00:00:00"));
        // The hour repeated in the night counts: (23.5 + 1) × 60 = 1470, beyond the 1440 minutes
        // of an ordinary day. The start minute stays that large, and it is the block's rectangle
        // that is brought back inside the grid.
        QCOMPARE(longDay.first().startMinute, 1470.0);
        const QRectF r = calendarBlockRect(longDay.first(), 0, 100);
        QVERIFY(r.top() >= 0 && r.bottom() <= kCalendarDayHeight && r.height() >= kCalendarMinBlock);
    }

    void formStartsOnTheNextHalfHour_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("start");
        QTest::newRow("14:05") << "2025-03-04T14:05:00"
                               << "2025-03-04T14:30:00";
        QTest::newRow("14:30") << "2025-03-04T14:30:00"
                               << "2025-03-04T15:00:00";
        QTest::newRow("23:40") << "2025-03-04T23:40:00"
                               << "2025-03-05T00:00:00";
    }
    void formStartsOnTheNextHalfHour()
    {
        QFETCH(QString, now);
        QFETCH(QString, start);
        // With no day chosen the form goes by the current time, and a time already on a mark moves
        // to the next. Date and start are compared joined, so 23:40 has to give midnight with the
        // new date.
        const MeetingFormStart s = meetingFormStart(*parseIso8601(now), std::nullopt, nullptr);
        QCOMPARE(QDateTime(s.date, s.start), QDateTime::fromString(start, Qt::ISODate));
        QCOMPARE(s.duration, 30);
        // A future day opens at 10:00; today or earlier falls back to the next mark.
        const Timestamp n = *parseIso8601(now);
        QCOMPARE(meetingFormStart(n, addLocalDays(n, 6), nullptr).start, QTime(10, 0));
        QCOMPARE(meetingFormStart(n, addLocalDays(n, -1), nullptr).date, s.date);
    }

    void formValidation()
    {
        const Timestamp now = local("2025-03-04T14:00:00");
        const auto check = [&](MeetingFormInput in, const Meeting *existing = nullptr) {
            return validateMeetingForm(in, existing, now).value_or(QString());
        };
        const Timestamp soon = local("2025-03-04T15:00:00");
        QCOMPARE(check({"", "Sync", "", soon}), QStringLiteral("Choose where the meeting is."));
        QCOMPARE(check({"c1", "   ", "", soon}), QStringLiteral("Add a title."));
        // 100 emoji are within the 120-character input limit but 200 UTF-16 units.
        const QString emoji = QString(QStringLiteral("😀")).repeated(100);
        // Each emoji is a surrogate pair that makes one grapheme, so the validator, which goes by
        // UTF-16 units, turns down a title whose grapheme count is within bounds.
        QCOMPARE(graphemeCount(emoji), 100);
        QCOMPARE(check({"c1", emoji, "", soon}), QStringLiteral("Keep the title under 120 characters."));
        QCOMPARE(check({"c1", "Sync", QString(2001, u'x'), soon}),
                 QStringLiteral("Keep the notes under 2,000 characters."));
        // Four minutes in the past still passes and six, just below, does not: the grace ends
        // somewhere between.
        QCOMPARE(check({"c1", "Sync", "", local("2025-03-04T13:56:00")}), QString());
        QCOMPARE(check({"c1", "Sync", "", local("2025-03-04T13:54:00")}),
                 QStringLiteral("Pick a start time that is not in the past."));
        QCOMPARE(check({"c1", "Sync", "", local("2026-03-10T14:00:00")}),
                 QStringLiteral("Pick a date within the next year."));
        // An edit that keeps a past start passes; moving it to another past time does not.
        const MeetingPtr past = meeting("p", "2025-03-04T09:00:00", "2025-03-04T09:30:00");
        QCOMPARE(check({"c1", "Renamed", "", past->start()}, past.get()), QString());
        QCOMPARE(check({"c1", "Renamed", "", local("2025-03-04T10:00:00")}, past.get()),
                 QStringLiteral("Pick a start time that is not in the past."));
        // Cuts between graphemes: three emoji are six UTF-16 units, where a cut after three units
        // would split the second pair.
        QCOMPARE(graphemeLeft(emoji, 3), QString(QStringLiteral("😀")).repeated(3));
    }

    void editSendsOnlyChanges()
    {
        Meeting::Data d;
        d.id = QStringLiteral("m");
        d.channelId = QStringLiteral("c1");
        d.title = QStringLiteral("Sync");
        d.notes = QStringLiteral("Agenda");
        d.start = local("2025-03-04T09:00:00");
        d.end = local("2025-03-04T09:25:00");
        d.durationMinutes = 25;
        const Meeting m(d);
        // The title is trimmed before it is compared, so spaces around it are no change, and with
        // nothing changed there is no result at all.
        QVERIFY(!meetingEditChanges(m, QStringLiteral(" Sync "), QStringLiteral("Agenda"), m.start(), 25));
        const std::optional<MeetingChanges> notes =
            meetingEditChanges(m, QStringLiteral("Sync"), QStringLiteral("  "), m.start(), 25);
        // Blank notes clear the old ones: the field is present and holds an empty text, which
        // differs from an absent field, meaning unchanged.
        QVERIFY(notes && notes->notes == QString() && !notes->title && !notes->start && !notes->durationMinutes);
        const std::optional<MeetingChanges> moved =
            meetingEditChanges(m, QStringLiteral("Sync"), QStringLiteral("Agenda"), local("2025-03-04T10:00:00"), 25);
        QVERIFY(moved && moved->start && !moved->durationMinutes && !moved->notes);
    }

    void wronglyTypedMeetingLeavesTheMessageWithoutOne()
    {
        json::Object meetingValue;
        meetingValue["id"] = "m1";
        meetingValue["channel_id"] = "c1";
        meetingValue["starts_at"] = "2025-03-04T09:00:00Z";
        // A number where the title's text belongs. The meeting alone is dropped; the message keeps
        // its body.
        meetingValue["title"] = 5;
        json::Object o;
        o["id"] = "x1";
        o["channel_id"] = "c1";
        o["body"] = "Scheduled a meeting";
        o["created_at"] = "2025-03-04T08:00:00Z";
        o["kind"] = "meeting";
        o["meeting"] = meetingValue;
        const Message m = Message::fromJson(o);
        QCOMPARE(m.body(), QStringLiteral("Scheduled a meeting"));
        QVERIFY(!m.meeting());
        meetingValue["title"] = "Sync";
        o["meeting"] = meetingValue;
        QCOMPARE(Message::fromJson(o).meeting()->title(), QStringLiteral("Sync"));
    }

    void saveFailureTexts()
    {
        // e is taken by value with its own type, so the exception pointer holds exactly that type
        // and the function can tell an ApiException from other errors.
        const auto text = [](auto e) { return meetingSaveFailure(std::make_exception_ptr(e)); };
        QCOMPARE(text(ApiException(403, QStringLiteral("no"), QStringLiteral("meeting_not_allowed"))),
                 QStringLiteral("You can’t schedule a meeting here."));
        QCOMPARE(text(ApiException(422, QStringLiteral("no"), QStringLiteral("meeting_time_invalid"))),
                 QStringLiteral("Pick a start time that is not in the past."));
        // Without a code the server's own message is shown; when that is empty too, a general text
        // takes over. An error that is no ApiException gets the hint to check the connection.
        QCOMPARE(text(ApiException(409, QStringLiteral("Taken"))), QStringLiteral("Taken"));
        QCOMPARE(text(ApiException(500, QString())), QStringLiteral("The meeting couldn’t be saved."));
        QCOMPARE(text(std::runtime_error("x")),
                 QStringLiteral("The meeting couldn’t be saved. Check your connection."));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMeetingWords)
#include "tst_meeting_words.moc"
