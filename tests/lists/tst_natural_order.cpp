// Name folding, natural comparison, the conversation comparators and the frozen order.
#include "lists/natural_order.h"

#include <QTest>
#include <algorithm>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Without lastUs the channel carries no last message time at all, which the activity comparator
// treats differently from an early time.
Channel channel(const QString &id, const QString &name, std::optional<qint64> lastUs = std::nullopt)
{
    Channel::Data d;
    d.id = id;
    d.name = name;
    if (lastUs)
        d.lastMessageAt = Timestamp::fromUs(*lastUs);
    return Channel(d);
}

// Builds a direct message whose label comes from its peer. An empty displayName is passed on as it
// is, so a caller can make the label fall back to the username.
Channel direct(const QString &id, const QString &displayName, const QString &username)
{
    User::Data u;
    u.id = QStringLiteral("u-") + id;
    u.username = username;
    u.displayName = displayName;
    Channel::Data d;
    d.id = id;
    d.isDm = true;
    d.peer = User(u);
    return Channel(d);
}

// Reduces a comparator's result to -1, 0 or 1, since the tables state only its direction: 7 gives
// 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

class TestNaturalOrder : public QObject {
    Q_OBJECT
private slots:
    void foldName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folded");
        QTest::newRow("accent and case") << QStringLiteral("Zoë") << QStringLiteral("zoe");
        QTest::newRow("stroke letters") << QStringLiteral("Łódź") << QStringLiteral("lodz");
        QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("strasse");
        QTest::newRow("ligature") << QStringLiteral("Æon") << QStringLiteral("aeon");
        QTest::newRow("combining mark dropped") << QStringLiteral("e\u0301") << QStringLiteral("e");
        // These letters have no plain counterpart in the fold, so they must come through unchanged
        // rather than vanish.
        QTest::newRow("outside the table") << QStringLiteral("ğþŋ") << QStringLiteral("ğþŋ");
        QTest::newRow("emoji kept") << QStringLiteral("a😀b") << QStringLiteral("a😀b");
        QTest::newRow("dotless i") << QStringLiteral("ı") << QStringLiteral("i");
        // A lone surrogate is one code point and stays; the mark after it still goes.
        QTest::newRow("lone high surrogate")
            << (QString(QChar(0xD83D)) + QStringLiteral("\u0301x")) << (QString(QChar(0xD83D)) + QStringLiteral("x"));
        QTest::newRow("lone low surrogate")
            << (QString(QChar(0xDE00)) + QStringLiteral("É")) << (QString(QChar(0xDE00)) + QStringLiteral("e"));
        QTest::newRow("empty") << QString() << QString();
    }
    void foldName()
    {
        QFETCH(QString, name);
        QFETCH(QString, folded);
        QCOMPARE(ruvo::foldName(name), folded);
    }

    void compareNatural_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected"); // sign
        // Compared character by character, "1" would put Room 10 first; digit runs are compared as
        // numbers, so 2 comes before 10.
        QTest::newRow("numbers by value") << "Room 2"
                                          << "Room 10" << -1;
        QTest::newRow("dotted versions") << "Build 1.9"
                                         << "Build 1.10" << -1;
        // Both runs are worth 1, so the natural comparison ties. The unfolded strings then decide
        // at the second character, where "0" is below "1".
        QTest::newRow("leading zeros tie, plain order decides") << "a01"
                                                                << "a1" << -1;
        QTest::newRow("room zeros") << "Room 01"
                                    << "Room 1" << -1;
        QTest::newRow("zero and zeros") << "0"
                                        << "000" << -1;
        // Both fold to "zoe". The tie is broken on the original text, where "Z" (0x5A) sorts below
        // "z" (0x7A).
        QTest::newRow("fold tie, upper first") << "Zoë"
                                               << "zoe" << -1;
        QTest::newRow("prefix first") << "abc"
                                      << "abcd" << -1;
        QTest::newRow("empty first") << ""
                                     << "a" << -1;
        QTest::newRow("equal") << "same"
                               << "same" << 0;
        // Against a non-digit, a digit is ordered by its character code: "-" (0x2D), "1" (0x31),
        // "_" (0x5F). This row and the next pin both sides.
        QTest::newRow("digit after hyphen") << "a-"
                                            << "a1" << -1;
        QTest::newRow("digit before underscore") << "a1"
                                                 << "a_" << -1;
        // Both numbers exceed the largest unsigned 64-bit value, about 1.8e19, so parsing them
        // into an integer would overflow. 20 digits must still sort before 21.
        QTest::newRow("long numbers beyond 64 bits") << "n99999999999999999999"
                                                     << "n100000000000000000000" << -1;
    }
    void compareNatural()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(sign(ruvo::compareNatural(a, b)), expected);
        // Swapping the arguments must flip the sign. std::sort needs such a consistent order, and
        // a tie-break that looked at one side only would fail here.
        QCOMPARE(sign(ruvo::compareNatural(b, a)), -expected);
    }

    // The key comparison stops before the plain-text tie-break: the same pairs that give -1 in
    // compareNatural give 0 here.
    void keysOfEqualFoldsCompareEqual()
    {
        QCOMPARE(compareNaturalKeys(QStringLiteral("a01"), QStringLiteral("a1")), 0);
        QCOMPARE(compareNaturalKeys(QStringLiteral("Zoë"), QStringLiteral("zoe")), 0);
    }

    void mixedNamesSortNaturally()
    {
        QStringList names{"room1", "Room 2", "2nd floor", "10th floor", "_misc", "Ärger", "arger"};
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return ruvo::compareNatural(a, b) < 0; });
        // Numbers lead by value, then "_" (0x5F) before the letters. "arger" and "Ärger" fold
        // alike, so the plain text decides. "room 2" precedes "room1" because a space sorts below
        // a digit.
        QCOMPARE(names, (QStringList{"2nd floor", "10th floor", "_misc", "arger", "Ärger", "Room 2", "room1"}));
    }

    void channelComparators()
    {
        // Same label: the id decides. A direct message without a display name uses the username.
        QVERIFY(compareChannelNames(channel("b", "ops"), channel("a", "ops")) > 0);
        // The ids alone would give the opposite answer, and so would an empty label; only "zed"
        // against "amy" yields a positive result.
        QVERIFY(compareChannelNames(direct("1", "", "zed"), direct("2", "Amy", "amy")) > 0);
        // By activity: latest first; with a time before without; neither: by name.
        const Channel older = channel("1", "z", 100), newer = channel("2", "a", 200), quiet = channel("3", "a");
        QVERIFY(compareByActivity(newer, older) < 0);
        QVERIFY(compareByActivity(older, quiet) < 0);
        QVERIFY(compareByActivity(quiet, older) > 0);
        // Neither has a time, so the names decide against the ids. The next check does the same
        // for two equal times.
        QVERIFY(compareByActivity(channel("4", "b"), channel("5", "a")) > 0);
        QVERIFY(compareByActivity(channel("6", "b", 100), channel("7", "a", 100)) > 0);
    }

    void frozenOrder()
    {
        FrozenOrder order;
        const auto id = [](const QString &s) { return s; };
        const QStringList abc{"a", "b", "c"};
        QCOMPARE(order.apply(abc, id), abc); // not frozen: unchanged
        order.freeze({"b", "a"});
        order.freeze({"x"}); // already frozen: nothing changes
        // "c" was not in the frozen keys, so it goes after them, and apply also records it there,
        // as the next check shows.
        QCOMPARE(order.apply(abc, id), (QStringList{"b", "a", "c"}));
        QCOMPARE(*order.keys(), (QStringList{"b", "a", "c"}));
        // Rows follow the frozen b, a, c order, not the input's. The absent "b" loses its place,
        // which is why it comes back last below.
        QCOMPARE(order.apply(QStringList{"c", "a"}, id), (QStringList{"a", "c"}));
        // A row that comes back joins at the end until the order thaws.
        QCOMPARE(order.apply(QStringList{"a", "b", "c"}, id), (QStringList{"a", "c", "b"}));
        order.thaw();
        QVERIFY(!order.isFrozen());
        QCOMPARE(order.apply(abc, id), abc);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_natural_order.moc"
