// The classic layout's list rules: plain ordering and filtering, chips, tile words, the
// overview's greeting and picks, and the activity rows.
#include "lists/classic/classic_lists.h"
#include "lists/list_fixtures.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Well after 1970 in every time zone: a missing time counts as local midnight of 1 January 1970.
constexpr qint64 kNow = 1'700'000'000'000'000;

QStringList ids(const QList<Channel> &channels)
{
    QStringList out;
    for (const Channel &c : channels)
        out << c.id();
    return out;
}

// Listed out of order, so that sorting has work to do. Times are t9 at +500, d-old at +100 and
// d-new at +900; the other four have none. Unread are t9 with 2 and d-new with 1.
QList<Channel> workspace()
{
    return {
        makeChannel({.id = QStringLiteral("t9"), .name = QStringLiteral("Team 9"), .lastUs = kNow + 500, .unread = 2}),
        makeDirect({.id = QStringLiteral("d-old"), .username = QStringLiteral("zed"), .lastUs = kNow + 100}),
        makeChannel({.id = QStringLiteral("t10"), .name = QStringLiteral("Team 10")}),
        makeDirect({.id = QStringLiteral("d-none-b"), .username = QStringLiteral("bea")}),
        makeDirect({.id = QStringLiteral("d-new"),
                    .username = QStringLiteral("alice"),
                    .displayName = QStringLiteral("Ms Liddell"),
                    .lastUs = kNow + 900,
                    .unread = 1}),
        makeChannel({.id = QStringLiteral("eq"), .name = QStringLiteral("Équipe"), .isPrivate = true}),
        makeDirect({.id = QStringLiteral("d-none-a"), .username = QStringLiteral("abe")}),
    };
}

} // namespace

class TestClassicLists : public QObject {
    Q_OBJECT
private slots:
    void visibleOrderAndFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("chip");
        QTest::addColumn<QStringList>("expected");
        // Channels by plain lower-cased label ("team 10" < "team 9"; "é" after ASCII), then direct
        // messages newest first, those without a message last by label.
        QTest::newRow("all") << QString() << int(ClassicChip::all)
                             << QStringList{"t10", "t9", "eq", "d-new", "d-old", "d-none-a", "d-none-b"};
        // Accents count: "Equipe" doesn't match the label "Équipe".
        QTest::newRow("no folding") << QStringLiteral("Equipe") << int(ClassicChip::all) << QStringList{};
        // Spaces around the filter are dropped and case is ignored for accented letters too, so
        // this reaches "Équipe".
        QTest::newRow("accented text") << QStringLiteral(" équipe ") << int(ClassicChip::all) << QStringList{"eq"};
        // This conversation's display name is "Ms Liddell", so the match can come only from the
        // peer's username.
        QTest::newRow("peer username") << QStringLiteral("ALICE") << int(ClassicChip::all) << QStringList{"d-new"};
        // d-new is 400 µs newer than t9 and still comes second, because channels precede direct
        // messages under this chip too.
        QTest::newRow("unread") << QString() << int(ClassicChip::unread) << QStringList{"t9", "d-new"};
        QTest::newRow("people") << QString() << int(ClassicChip::people)
                                << QStringList{"d-new", "d-old", "d-none-a", "d-none-b"};
        QTest::newRow("channels with filter")
            << QStringLiteral("team") << int(ClassicChip::channels) << QStringList{"t10", "t9"};
    }
    void visibleOrderAndFilter()
    {
        QFETCH(QString, filter);
        QFETCH(int, chip);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(classicVisible(workspace(), filter, ClassicChip(chip))), expected);
    }

    void counts()
    {
        QCOMPARE(classicBadgeText(1), QStringLiteral("1"));
        QCOMPARE(classicBadgeText(99), QStringLiteral("99"));
        // The cap starts at 100 and applies to the badge alone: the chip spells out 150 in full,
        // and drops the number at zero.
        QCOMPARE(classicBadgeText(100), QStringLiteral("99+"));
        QCOMPARE(classicChipText(ClassicChip::unread, 0), QStringLiteral("Unread"));
        QCOMPARE(classicChipText(ClassicChip::unread, 150), QStringLiteral("Unread 150"));
        // Adds up messages, not conversations: 2 for t9 and 1 for d-new.
        QCOMPARE(classicUnreadTotal(workspace()), 3);
    }

    void tileWords()
    {
        // lastUs has to be set, whatever its value: without it makeChannel would drop the text and
        // the author.
        const Channel mine = makeChannel({.id = QStringLiteral("c"),
                                          .name = QStringLiteral("design"),
                                          .lastUs = 1,
                                          .unread = 1,
                                          .lastMessage = QStringLiteral("ship it"),
                                          .lastAuthor = QStringLiteral("me")});
        // The second argument is the reader's username; when it equals the last author, "You"
        // replaces the name.
        QCOMPARE(classicPreview(mine, QStringLiteral("me")), QStringLiteral("You: ship it"));
        QCOMPARE(classicPreview(mine, QStringLiteral("other")), QStringLiteral("me: ship it"));
        QCOMPARE(classicTileAccessibleName(mine, false), QStringLiteral("design, Channel, 1 unread message"));
        // No message time, so the preview falls back to the member count, in the singular for 1.
        const Channel quiet = makeChannel({.id = QStringLiteral("q"), .name = QStringLiteral("ops"), .members = 1});
        QCOMPARE(classicPreview(quiet, std::nullopt), QStringLiteral("1 member · Open channel"));
        // Neither a message nor a display name: the preview invites the reader to start, and the
        // accessible name uses the username. The true flag gives "Online" in the place where a
        // channel says "Channel".
        const Channel dm = makeDirect({.id = QStringLiteral("d"), .username = QStringLiteral("bo"), .unread = 3});
        QCOMPARE(classicPreview(dm, std::nullopt), QStringLiteral("Start the conversation"));
        QCOMPARE(classicTileAccessibleName(dm, true), QStringLiteral("bo, Online, 3 unread messages"));
    }

    void greetingBoundaries_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("00:00") << QTime(0, 0) << QStringLiteral("Good morning");
        // The rows stand one second before and exactly on each change, 12:00 and 18:00, so a limit
        // counted to the wrong side shows up.
        QTest::newRow("11:59") << QTime(11, 59, 59) << QStringLiteral("Good morning");
        QTest::newRow("12:00") << QTime(12, 0) << QStringLiteral("Good afternoon");
        QTest::newRow("17:59") << QTime(17, 59, 59) << QStringLiteral("Good afternoon");
        QTest::newRow("18:00") << QTime(18, 0) << QStringLiteral("Good evening");
    }
    void greetingBoundaries()
    {
        QFETCH(QTime, time);
        QFETCH(QString, greeting);
        QCOMPARE(classicGreeting(time), greeting);
    }

    void overviewWords()
    {
        QCOMPARE(classicGreetingName(std::nullopt), QStringLiteral("there"));
        User::Data u;
        u.username = QStringLiteral("sam");
        // No display name is set, so the username stands in; with no user at all the word is
        // "there".
        QCOMPARE(classicGreetingName(User(u)), QStringLiteral("sam"));
        QCOMPARE(classicSummary(1),
                 QStringLiteral("1 conversation needs your attention. Pick up where your team left off."));
        QCOMPARE(classicSummary(8),
                 QStringLiteral("8 conversations need your attention. Pick up where your team left off."));
        QCOMPARE(classicSummary(0), QStringLiteral("You’re all caught up. Make room for your next good conversation."));
    }

    void overviewPicks()
    {
        // Eight unread: the first six in the shell's order.
        QList<Channel> unread;
        // kNow - i makes "0" the newest and "7" the oldest, so the records already stand newest
        // first and the limit of six cuts off "6" and "7".
        for (int i = 0; i < 8; ++i)
            unread << makeChannel(
                {.id = QString::number(i), .name = QString::number(i), .lastUs = kNow - i, .unread = 1});
        QCOMPARE(ids(classicOverviewPicks(unread)), (QStringList{"0", "1", "2", "3", "4", "5"}));
        // None unread: the most recent, newest first, those without a message last.
        QList<Channel> read{
            makeChannel({.id = QStringLiteral("never"), .name = QStringLiteral("n")}),
            makeChannel({.id = QStringLiteral("old"), .name = QStringLiteral("o"), .lastUs = kNow + 10}),
            makeChannel({.id = QStringLiteral("new"), .name = QStringLiteral("w"), .lastUs = kNow + 90})};
        QCOMPARE(ids(classicOverviewPicks(read)), (QStringList{"new", "old", "never"}));
        // One unread conversation: only that one, not the recent ones.
        read << makeChannel({.id = QStringLiteral("u"), .name = QStringLiteral("u"), .unread = 1});
        // The added record has no message time, so unread alone decides, and the three read
        // conversations don't fill the remaining places.
        QCOMPARE(ids(classicOverviewPicks(read)), QStringList{"u"});
    }

    void activityRows()
    {
        const QList<Channel> sorted = classicRecent(workspace());
        // true keeps unread conversations only, in the order given: d-new at +900 before t9 at
        // +500, channels and direct messages mixed.
        QCOMPARE(ids(classicActivityRows(sorted, true)), (QStringList{"d-new", "t9"}));
        // false adds the read ones, but only those with a message, so the four without a time stay
        // out.
        QCOMPARE(ids(classicActivityRows(sorted, false)), (QStringList{"d-new", "t9", "d-old"}));
        // Built by hand because makeChannel would replace the empty text with "hello"; a time
        // without text is what gives the file wording.
        Channel::Data d;
        d.lastMessageAt = Timestamp::fromUs(5);
        QCOMPARE(classicActivitySubtitle(Channel(d)), QStringLiteral("Shared a file"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestClassicLists)
#include "tst_classic_lists.moc"
