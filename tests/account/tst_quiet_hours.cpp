// Quiet hours: what the preferences answer reads as, and the two questions asked of it.
#include "account/quiet_hours.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The text has to be a valid time: the parsed optional is dereferenced without a check.
Timestamp at(const char *iso) { return *parseIso8601(QString::fromLatin1(iso)); }

QuietHoursPreferences parse(const char *text)
{
    return QuietHoursPreferences::fromJson(json::parseObject(QByteArray(text)));
}

} // namespace

class TestQuietHours : public QObject {
    Q_OBJECT
private slots:
    void defaultsForAnEmptyAnswer();
    void scheduleKeys();
    void wronglyTypedKeysFailTheParse();
    void intervalsKeepOnlyWellFormedOnes();
    void pauseAndIntervals();
    void quietUntilAnswersTheIntervalBeforeThePause();
    void clockLabels();
};

void TestQuietHours::defaultsForAnEmptyAnswer()
{
    // A missing key and an explicit null must read the same, so both texts go through the same
    // checks.
    for (
        const char *text :
        {"{}",
         R"({"enabled":null,"start_minute":null,"end_minute":null,"timezone":null,"weekdays":null,"quiet_intervals":null,"paused_until":null})"}) {
        const QuietHoursPreferences p = parse(text);
        QVERIFY(!p.enabled());
        // Minutes since midnight: 1320 / 60 is 22:00 and 480 / 60 is 08:00.
        QCOMPARE(p.startMinute(), qint64(1320));
        QCOMPARE(p.endMinute(), qint64(480));
        QCOMPARE(p.timezone(), QStringLiteral("UTC"));
        QCOMPARE(p.weekdays(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
        QVERIFY(!p.pausedUntil());
        QVERIFY(p.intervals().isEmpty());
        // 23:00 lies within the default hours, but quiet hours are off and there is neither a
        // quiet interval nor a pause.
        QVERIFY(!p.isQuietAt(at("2025-03-04T23:00:00Z")));
    }
}

void TestQuietHours::scheduleKeys()
{
    const QuietHoursPreferences p = parse(R"({"enabled": true, "start_minute": 60, "end_minute": 0,
        "timezone": "Europe/Berlin", "weekdays": [1, "2", 3, 4.0, null, 7], "other": {"x": 1}})");
    QVERIFY(p.enabled());
    QCOMPARE(p.startMinute(), qint64(60));
    // Zero is midnight and a real value, so it must not be replaced by the default of 480.
    QCOMPARE(p.endMinute(), qint64(0));
    QCOMPARE(p.timezone(), QStringLiteral("Europe/Berlin"));
    // Elements that are not integers are skipped one by one: the string, 4.0 and null go, and the
    // rest keeps its order.
    QCOMPARE(p.weekdays(), (QList<qint64>{1, 3, 7}));
    // An empty list stays empty, unlike a missing or null one, which means all seven days.
    QVERIFY(parse(R"({"weekdays": []})").weekdays().isEmpty());
    // Just the JSON value true switches quiet hours on. Other types read as off and do not fail
    // the parse.
    QVERIFY(!parse(R"({"enabled": "true"})").enabled());
    QVERIFY(!parse(R"({"enabled": 1})").enabled());
}

void TestQuietHours::wronglyTypedKeysFailTheParse()
{
    // Each row has a single key of the wrong type. For the lists it is the container that is
    // wrong; a bad element inside a proper weekday list is skipped instead.
    const char *rows[] = {
        R"({"timezone": 5})",
        R"({"start_minute": "60"})",
        R"({"end_minute": 60.5})",
        R"({"start_minute": true})",
        R"({"weekdays": "1,2"})",
        R"({"weekdays": {"1": true}})",
        R"({"quiet_intervals": {"start": "2025-03-04T22:00:00Z"}})",
    };
    for (const char *text : rows)
        QVERIFY_THROWS_EXCEPTION(json::ParseError, parse(text));
    // Not among the typed keys: a bad pause is no pause.
    QVERIFY(!parse(R"({"paused_until": 5})").pausedUntil());
    QVERIFY(!parse(R"({"paused_until": "tomorrow"})").pausedUntil());
}

void TestQuietHours::intervalsKeepOnlyWellFormedOnes()
{
    // The first, seventh and eighth entries survive. Dropped are the one that is no object, the
    // one without duration, the reversed one, the one without an end, the one with an unreadable
    // start and the one starting far before year 1.
    const QuietHoursPreferences p = parse(R"({"quiet_intervals": [
        {"start": "2025-03-04T22:00:00Z", "end": "2025-03-05T08:00:00Z"},
        "not an object",
        {"start": "2025-03-05T22:00:00Z", "end": "2025-03-05T22:00:00Z"},
        {"start": "2025-03-06T08:00:00Z", "end": "2025-03-05T22:00:00Z"},
        {"start": "2025-03-06T22:00:00Z"},
        {"start": "soon", "end": "2025-03-07T08:00:00Z"},
        {"start": "2025-03-06T23:00:00+01:00", "end": "2025-03-07T08:00:00.000001Z"},
        {"start": "2025-03-04T23:00:00Z", "end": "2025-03-05T09:00:00Z"},
        {"start": "-292277-01-01T00:00:00Z", "end": "2025-03-05T09:00:00Z"}
    ]})");
    // An interval that starts before year 1 is refused (it would not survive being converted for
    // the host).
    QCOMPARE(p.intervals().size(), 3);
    QCOMPARE(p.intervals()[0], (QuietInterval{at("2025-03-04T22:00:00Z"), at("2025-03-05T08:00:00Z")}));
    QCOMPARE(p.intervals()[1].start, at("2025-03-06T22:00:00Z")); // the same instant, in UTC
    // The end carries one microsecond, so the fraction must survive parsing in full.
    QCOMPARE(p.intervals()[1].end.us, at("2025-03-07T08:00:00Z").us + 1);
    QVERIFY(p.intervals()[1].start.isUtc);

    // Instants are compared: the start is quiet, the end is not.
    const QuietInterval later = p.intervals()[1];
    QVERIFY(p.isQuietAt(later.start));
    QVERIFY(p.isQuietAt(Timestamp::fromUs(later.end.us - 1)));
    QVERIFY(!p.isQuietAt(later.end));
    QVERIFY(!p.isQuietAt(Timestamp::fromUs(later.start.us - 1)));
    // With its offset this is 07:59:59 UTC, one second before the first interval ends.
    QVERIFY(p.isQuietAt(at("2025-03-05T08:59:59+01:00")));
    // Overlaps: the first matching interval in list order, not the latest end.
    QCOMPARE(p.quietUntilAt(at("2025-03-05T01:00:00Z")), at("2025-03-05T08:00:00Z"));
    // At 08:00 the first interval is over because its end is not part of it, so the overlapping
    // one answers with 09:00.
    QCOMPARE(p.quietUntilAt(at("2025-03-05T08:00:00Z")), at("2025-03-05T09:00:00Z"));
}

void TestQuietHours::pauseAndIntervals()
{
    const QuietHoursPreferences paused = parse(R"({"paused_until": "2025-03-04T23:00:00Z"})");
    const Timestamp end = at("2025-03-04T23:00:00Z");
    // A pause has no start of its own, so the moments before its end are quiet; the end itself is
    // not.
    QVERIFY(paused.isQuietAt(Timestamp::fromUs(end.us - 1)));
    QVERIFY(!paused.isQuietAt(end));
    QCOMPARE(paused.quietUntilAt(Timestamp::fromUs(end.us - 1)), end);
    QCOMPARE(paused.quietUntilAt(end), std::nullopt);

    // A pause that has ended changes nothing.
    const QuietHoursPreferences past = parse(R"({"paused_until": "2025-03-04T10:00:00Z",
        "quiet_intervals": [{"start": "2025-03-04T22:00:00Z", "end": "2025-03-05T08:00:00Z"}]})");
    QVERIFY(!past.isQuietAt(at("2025-03-04T21:00:00Z")));
    QCOMPARE(past.quietUntilAt(at("2025-03-04T21:00:00Z")), std::nullopt);
    // The ended pause does not hide the interval, which answers from its first instant.
    QCOMPARE(past.quietUntilAt(at("2025-03-04T22:00:00Z")), at("2025-03-05T08:00:00Z"));
}

void TestQuietHours::quietUntilAnswersTheIntervalBeforeThePause()
{
    const QuietHoursPreferences p = parse(R"({"paused_until": "2025-03-04T23:00:00Z",
        "quiet_intervals": [{"start": "2025-03-04T22:00:00Z", "end": "2025-03-05T08:00:00Z"}]})");
    // At 21:00 the pause alone applies and answers 23:00. At 22:30 both apply and the interval
    // wins with 08:00. At 07:00 the pause is over, and at 08:00 nothing is left.
    const struct {
        const char *t;
        const char *until; // nullptr: not quiet
    } rows[] = {
        {"2025-03-04T21:00:00Z", "2025-03-04T23:00:00Z"},
        {"2025-03-04T22:30:00Z", "2025-03-05T08:00:00Z"},
        {"2025-03-05T07:00:00Z", "2025-03-05T08:00:00Z"},
        {"2025-03-05T08:00:00Z", nullptr},
    };
    for (const auto &row : rows) {
        const auto until = p.quietUntilAt(at(row.t));
        // The time is passed as the message, so a failure names its row.
        QVERIFY2(until == (row.until ? std::optional<Timestamp>(at(row.until)) : std::nullopt), row.t);
        // The two questions have to agree: there is an end time exactly when the moment is quiet.
        QVERIFY2(p.isQuietAt(at(row.t)) == bool(row.until), row.t);
    }
}

void TestQuietHours::clockLabels()
{
    // 485 is 8 * 60 + 5 and gives 08:05, padded to two digits. Hours do not wrap at a day: 1500
    // gives 25:00, and 6000 gives 100:00 with three digits.
    const struct {
        qint64 minutes;
        const char *label;
    } rows[] = {{0, "00:00"}, {1320, "22:00"}, {485, "08:05"}, {1439, "23:59"}, {1500, "25:00"}, {6000, "100:00"}};
    for (const auto &row : rows)
        QCOMPARE(hhmm(row.minutes), QString::fromLatin1(row.label));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestQuietHours)
#include "tst_quiet_hours.moc"
