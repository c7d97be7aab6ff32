// The inbox's words: what a row is about, why it was finished, and the time words, which count
// local calendar days (a daylight-saving day included).

#include "inbox/inbox_labels.h"

#include <QTest>
#include <time.h>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

void pinZone(const char *zone)
{
    // The environment is shared by the whole process, so a zone set by one test row stays until
    // something sets another. tzset() comes second because it reads the value just written.
    qputenv("TZ", zone);
    tzset();
}

// "2025-03-05 10:00" in the pinned local zone.
Timestamp local(const QString &text)
{
    // The text names no zone, so Qt reads it as local time. The same text is therefore a different
    // instant under another zone, and pinZone() has to run before this.
    const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    return Timestamp::fromMs(dt.toMSecsSinceEpoch());
}

// An empty ref stands for an item that does not say which message or call it came from.
NeedsYouItem item(const char *id, NeedsYouKind kind, const char *ref = "")
{
    return NeedsYouItem{QString::fromLatin1(id), kind, QString::fromLatin1(ref)};
}

} // namespace

// Most slots come in pairs: the _data slot lists named rows and the slot of the same name runs
// once per row, fetching the columns by name. A column renamed in one of the two must be renamed
// in the other.
class TestInboxLabels : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() before each data row too, so a row that pinned Tokyo or Berlin does not
    // affect the next one.
    void init() { pinZone("UTC"); }
    // Covers the zone left behind by the last row, after which no init() follows.
    void cleanupTestCase() { pinZone("UTC"); }

    void kindLabel_data()
    {
        // The kind travels as an int so that a row can also carry -1, which is no enum value;
        // kindLabel() casts it back.
        QTest::addColumn<int>("kind"); // -1: none
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QList<NeedsYouItem>>("items");
        QTest::addColumn<QString>("label");
        using K = NeedsYouKind;
        // Distinct refs are counted, not items: m1 and m2 make 2 mentions and m3 makes 1 reply.
        // The group's own count of 4 does not appear.
        QTest::newRow("two mentions (one sent twice) and a reply")
            << int(K::mention) << qint64(4)
            << QList<NeedsYouItem>{item("i1", K::mention, "m1"), item("i2", K::mention, "m1"),
                                   item("i3", K::mention, "m2"), item("i4", K::threadReply, "m3")}
            << "2 mentions, 1 reply";
        // Both items point at m1, and the mention wins although the reply comes first and the
        // group itself is a reply group.
        QTest::newRow("a reply that mentions counts once, as a mention")
            << int(K::threadReply) << qint64(2)
            << QList<NeedsYouItem>{item("i1", K::threadReply, "m1"), item("i2", K::mention, "m1")} << "1 mention";
        // Without refs the ids i1 and i2 tell the replies apart; keyed by the empty ref they would
        // collapse into one.
        QTest::newRow("replies keyed by item id without a ref")
            << int(K::threadReply) << qint64(2)
            << QList<NeedsYouItem>{item("i1", K::threadReply), item("i2", K::threadReply)} << "2 replies";
        // With no items to count, a mention group falls back to the bare word and ignores its
        // count of 3, unlike the missed calls below.
        QTest::newRow("mention group without sources")
            << int(K::mention) << qint64(3) << QList<NeedsYouItem>{} << "Mention";
        QTest::newRow("missed calls by count when no call items")
            << int(K::missedCall) << qint64(2) << QList<NeedsYouItem>{} << "2 missed calls";
        // Call items take precedence over the group's count: both name k1, so the label says 1 and
        // not 3.
        QTest::newRow("missed calls by distinct call")
            << int(K::missedCall) << qint64(3)
            << QList<NeedsYouItem>{item("i1", K::missedCall, "k1"), item("i2", K::missedCall, "k1")} << "1 missed call";
        // Approvals and requested changes are worded without a number, whether the count is 1 or
        // 5.
        QTest::newRow("one approval") << int(K::approvalRequest) << qint64(1) << QList<NeedsYouItem>{} << "Approval";
        QTest::newRow("many changes requested")
            << int(K::changesRequested) << qint64(5) << QList<NeedsYouItem>{} << "Changes requested";
        // The group's kind decides first: without one, the mention among its items changes
        // nothing.
        QTest::newRow("no kind") << -1 << qint64(3) << QList<NeedsYouItem>{item("i1", K::mention, "m1")} << "Needs you";
    }
    void kindLabel()
    {
        QFETCH(int, kind);
        QFETCH(qint64, count);
        QFETCH(QList<NeedsYouItem>, items);
        QFETCH(QString, label);
        NeedsYouGroup g;
        // For -1 the kind keeps the value a new group starts with, which is the case the last row
        // checks.
        if (kind >= 0)
            g.kind = NeedsYouKind(kind);
        g.count = count;
        g.items = items;
        QCOMPARE(g.kindLabel(), label);
    }

    // Each row checks two wordings of one reason: the short word on a finished group, and the
    // longer line for the ghost, which may add who did it and when.
    void finishedWords_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("byMe");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("doneWord");
        QTest::addColumn<QString>("ghostLine");
        QTest::newRow("deleted by someone named") << "deleted" << false << "Bob" << true << "Deleted"
                                                  << "Deleted by Bob · 09:41";
        QTest::newRow("deleted, no name") << "deleted" << false << "" << true << "Deleted"
                                          << "Deleted · 09:41";
        QTest::newRow("deleted, no time") << "deleted" << false << "Bob" << false << "Deleted"
                                          << "Deleted by Bob";
        QTest::newRow("edited") << "source_changed" << false << "" << false << "Edited"
                                << "Edited";
        // The two wordings differ here: the group says "Approved", while the ghost line uses the
        // general "Resolved by".
        QTest::newRow("anything else resolved") << "approved" << false << "Bob" << true << "Approved"
                                                << "Resolved by Bob · 09:41";
        // For the user's own actions the name and the time are both dropped, even though this row
        // supplies them.
        QTest::newRow("mine, replied") << "replied" << true << "Me" << true << "Answered"
                                       << "Answered · moved to Done";
        QTest::newRow("mine, called back") << "called_back" << true << "" << true << "Called back"
                                           << "Called back · moved to Done";
        // The plain reason gets a line of its own; the pattern above would have said "Done · moved
        // to Done".
        QTest::newRow("mine, other") << "done" << true << "" << true << "Done"
                                     << "Moved to Done";
    }
    void finishedWords()
    {
        QFETCH(QString, reason);
        QFETCH(bool, byMe);
        QFETCH(QString, name);
        QFETCH(bool, withTime);
        QFETCH(QString, doneWord);
        QFETCH(QString, ghostLine);
        NeedsYouGroup g;
        g.doneReason = reason;
        QCOMPARE(needsYouDoneReason(g), doneWord);
        // "u2" is only an id and must not reach the text: the name is a separate argument, and
        // with an empty one the line is just "Deleted".
        NeedsYouGhost ghost{g, reason, QStringLiteral("u2"), byMe, std::nullopt, std::nullopt};
        // 59.9 seconds past 09:41 must still read 09:41, so the minute is cut off and not rounded
        // up.
        if (withTime)
            ghost.doneAt = ServerTime::parse(QStringLiteral("2025-03-05T09:41:59.9Z"));
        QCOMPARE(needsYouGhostLabel(ghost, name), ghostLine);
    }

    // The which column selects the function under test. The rows sit on both sides of each limit:
    // same day, next day, within six days, further away, and another year.
    void timeWords_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("words");
        // 2025-03-05 is a Wednesday.
        const QString wed10 = QStringLiteral("2025-03-05 10:00"), wed15 = QStringLiteral("2025-03-05 15:00");
        QTest::newRow("back today") << QByteArray("UTC") << "back"
                                    << "2025-03-05 15:00" << wed10 << "Back at 15:00";
        // A return time that has already passed gets no day at all, even when it was yesterday.
        QTest::newRow("back already past") << QByteArray("UTC") << "back"
                                           << "2025-03-04 15:00" << wed10 << "Back at 15:00";
        QTest::newRow("back tomorrow") << QByteArray("UTC") << "back"
                                       << "2025-03-06 09:00" << wed10 << "Back tomorrow 09:00";
        QTest::newRow("back next Monday") << QByteArray("UTC") << "back"
                                          << "2025-03-10 09:00" << wed10 << "Back Mon 09:00";
        // Six days is the furthest a weekday name can reach without doubt. Seven days ahead of a
        // Wednesday is a Wednesday again, so the next row expects a date.
        QTest::newRow("back in six days") << QByteArray("UTC") << "back"
                                          << "2025-03-11 09:00" << wed10 << "Back Tue 09:00";
        QTest::newRow("back in seven days") << QByteArray("UTC") << "back"
                                            << "2025-03-12 09:00" << wed10 << "Back 12/3 09:00";
        QTest::newRow("back in 20 days") << QByteArray("UTC") << "back"
                                         << "2025-03-25 09:00" << wed10 << "Back 25/3 09:00";
        // The year is added only when it differs from the current one; compare "25/3" above.
        QTest::newRow("back next year") << QByteArray("UTC") << "back"
                                        << "2026-01-02 09:00" << wed10 << "Back 2/1/2026 09:00";
        QTest::newRow("due today") << QByteArray("UTC") << "due"
                                   << "2025-03-05 17:00" << wed15 << "due 17:00";
        // Being overdue depends on the time and not just the day: 09:00 is past at 15:00 on the
        // same date.
        QTest::newRow("overdue today") << QByteArray("UTC") << "due"
                                       << "2025-03-05 09:00" << wed15 << "overdue · 09:00";
        // Yesterday has no word of its own here, though tomorrow does; it shows as a weekday.
        QTest::newRow("overdue yesterday") << QByteArray("UTC") << "due"
                                           << "2025-03-04 10:00" << wed15 << "overdue · Tue 10:00";
        QTest::newRow("due tomorrow") << QByteArray("UTC") << "due"
                                      << "2025-03-06 08:00" << wed15 << "due tomorrow 08:00";
        QTest::newRow("due in ten days") << QByteArray("UTC") << "due"
                                         << "2025-03-15 08:00" << wed15 << "due 15/3 08:00";
        QTest::newRow("overdue ten days") << QByteArray("UTC") << "due"
                                          << "2025-02-23 08:00" << wed15 << "overdue · 23/2 08:00";
        QTest::newRow("here today") << QByteArray("UTC") << "here"
                                    << "2025-03-05 08:05" << wed10 << "You were last here today at 08:05.";
        QTest::newRow("here Sunday") << QByteArray("UTC") << "here"
                                     << "2025-03-02 18:30" << wed10 << "You were last here Sunday at 18:30.";
        QTest::newRow("here long ago") << QByteArray("UTC") << "here"
                                       << "2024-12-20 18:30" << wed10 << "You were last here on 20/12/2024 at 18:30.";
        QTest::newRow("row today") << QByteArray("UTC") << "row"
                                   << "2025-03-05 08:05" << wed10 << "08:05";
        // Only 10 hours and 1 minute lie between the two times, but midnight does too, so the row
        // shows the day and not the time.
        QTest::newRow("row yesterday") << QByteArray("UTC") << "row"
                                       << "2025-03-04 23:59" << wed10 << "Tue";
        QTest::newRow("row a week ago") << QByteArray("UTC") << "row"
                                        << "2025-02-26 09:00" << wed10 << "26/2";
        // In Tokyo 00:30 is 15:30 UTC of the day before, so counting UTC days would give "Tue".
        QTest::newRow("local days, not UTC days") << QByteArray("Asia/Tokyo") << "row"
                                                  << "2025-03-05 00:30" << wed10 << "00:30";
        // Sunday 30 March 2025 has 23 hours in Berlin: Monday 00:30 is 24 hours after Saturday
        // 23:30, yet two calendar days ahead.
        QTest::newRow("daylight saving") << QByteArray("Europe/Berlin") << "back"
                                         << "2025-03-31 00:30"
                                         << "2025-03-29 23:30"
                                         << "Back Mon 00:30";
        // Only 23 hours 15 minutes pass between these times, so dividing by 24 hours would give
        // zero days and lose "tomorrow".
        QTest::newRow("daylight saving, tomorrow") << QByteArray("Europe/Berlin") << "back"
                                                   << "2025-03-30 23:45"
                                                   << "2025-03-29 23:30"
                                                   << "Back tomorrow 23:45";
    }
    void timeWords()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, which);
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(QString, words);
        // Has to come before the local() calls, which read their text in the pinned zone.
        pinZone(zone.constData());
        const Timestamp t = local(time), n = local(now);
        // Saturday 23:30 is UTC+1 and Monday 00:30 is UTC+2, both 22:30 UTC, exactly 24 hours
        // apart. The LL suffix keeps the product, 86,400,000,000 microseconds, from overflowing a
        // 32-bit int.
        if (QTest::currentDataTag() == QByteArray("daylight saving"))
            QCOMPARE(n.us + 24LL * 3600 * 1'000'000, t.us); // the fixture is what it claims
        // Any tag other than the first three ends up in the row-time function, so a misspelt one
        // is not reported as such.
        const QString got = which == QLatin1String("back")   ? needsYouBackLabel(t, n)
                            : which == QLatin1String("due")  ? needsYouDueLabel(t, n)
                            : which == QLatin1String("here") ? needsYouLastHere(t, n)
                                                             : needsYouRowTime(t, n);
        QCOMPARE(got, words);
    }

    void countsAndGlyphs()
    {
        const QString none = QStringLiteral("(none)");
        // The third number alone gives no label, and a zero part is left out instead of being
        // shown as "0 new".
        QCOMPARE(needsYouCountsLabel({0, 0, 4}).value_or(none), none);
        QCOMPARE(needsYouCountsLabel({2, 5, 0}).value_or(none), QStringLiteral("2 new · 5 waiting"));
        QCOMPARE(needsYouCountsLabel({0, 5, 0}).value_or(none), QStringLiteral("5 waiting"));
        // Requested changes share the approval glyph, and a group without a kind falls back to the
        // inbox glyph.
        QVERIFY(needsYouGlyph(NeedsYouKind::changesRequested) == RuvoGlyph::approval);
        QVERIFY(needsYouGlyph(NeedsYouKind::missedCall) == RuvoGlyph::missedCall);
        QVERIFY(needsYouGlyph(std::nullopt) == RuvoGlyph::inbox);
    }
};

} // namespace RUVO_TEST_FILE

// The class has Q_OBJECT and is defined in this source file, so the moc output must be included
// below it; Qt Test finds the slots through that.
RUVO_TEST_GUILESS_MAIN(TestInboxLabels)
#include "tst_inbox_labels.moc"
