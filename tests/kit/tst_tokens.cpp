/*
 * Checks the colour token sets as plain values, without opening a window. The three base sets are
 * read through their static accessors and tested for completeness, for exact colours, and for
 * flags and shadows. The later tests cover what is derived from them: onDesk(), which recolours a
 * set for use on the desk, and lerp(), which blends two sets. Equality and hashing come last, and
 * the onDesk() and lerp() tests rely on that same equality when they compare whole sets.
 */
#include "kit/theme/tokens.h"

#include <QSet>
#include <QTest>
#include <cmath>
#include <limits>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Casts each index from 0 to count() - 1 to a Token, so the enum's values must run from 0 without
// gaps.
QList<Token> allTokens()
{
    QList<Token> out;
    for (int i = 0; i < RuvoTokens::count(); ++i)
        out.append(static_cast<Token>(i));
    return out;
}

} // namespace

class TestTokens : public QObject {
    Q_OBJECT
private slots:
    // The desk variants are listed beside their base sets because onDesk() builds a new set, which
    // must be just as complete.
    void everyTokenResolvesInEverySet_data()
    {
        QTest::addColumn<RuvoTokens>("set");
        QTest::newRow("clearDeskLight") << RuvoTokens::clearDeskLight();
        QTest::newRow("clearDeskDark") << RuvoTokens::clearDeskDark();
        QTest::newRow("classic") << RuvoTokens::classic();
        QTest::newRow("light on desk") << RuvoTokens::clearDeskLight().onDesk();
        QTest::newRow("dark on desk") << RuvoTokens::clearDeskDark().onDesk();
        QTest::newRow("classic on desk") << RuvoTokens::classic().onDesk();
    }
    void everyTokenResolvesInEverySet()
    {
        QFETCH(RuvoTokens, set);
        QSet<QString> names;
        for (Token t : allTokens()) {
            const QString name = RuvoTokens::name(t);
            QVERIFY2(!name.isEmpty(), "a token without a name");
            names.insert(name);
            QVERIFY2(set.colour(t).isValid(), qPrintable(name));
        }
        // The names are gathered in a set, so two tokens sharing a name would give 33 and fail.
        // Adding or removing a token means changing this number too.
        QCOMPARE(names.size(), 34);
        QVERIFY(!set.shadow.isEmpty());
        QVERIFY(!set.deepShadow.isEmpty());
    }

    // The table's corners and a few rows, to catch a column or a row wired to the wrong field.
    void valuesFollowTheTable_data()
    {
        QTest::addColumn<Token>("token");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        QTest::addColumn<QRgb>("classic");
        // Values are alpha, red, green, blue, so a leading FF is opaque. Each row gives the light,
        // dark and classic colour in that order.
        QTest::newRow("desk") << Token::desk << 0xFF16233Fu << 0xFF0A1221u << 0xFF16233Fu;
        QTest::newRow("deskInkFaint") << Token::deskInkFaint << 0xFF9AA6BAu << 0xFF8D98ACu << 0xFFB3BDCEu;
        QTest::newRow("canvas") << Token::canvas << 0xFFF8F5EFu << 0xFF0F192Cu << 0xFFF8F5EFu;
        QTest::newRow("strongLine") << Token::strongLine << 0xFF6E7789u << 0xFF5F6C85u << 0xFFDEDCD5u;
        QTest::newRow("accent") << Token::accent << 0xFF16233Fu << 0xFFA9C0E7u << 0xFF16233Fu;
        QTest::newRow("signal") << Token::signal << 0xFFE4B65Au << 0xFFE8BF66u << 0xFF16233Fu;
        QTest::newRow("onSignal") << Token::onSignal << 0xFF151C2Bu << 0xFF0A1221u << 0xFFFFFFFFu;
        // Only the light set has a visible edge; the zeros are fully transparent. The u suffix
        // matters here: a plain 0 literal is an int, and the test data would then not match the
        // QRgb column.
        QTest::newRow("signalEdge") << Token::signalEdge << 0xFF755413u << 0x00000000u << 0x00000000u;
        QTest::newRow("highlight") << Token::highlight << 0xFFFBF0D8u << 0xFF352E1Du << 0xFFE2E7F0u;
        QTest::newRow("onDeskDanger") << Token::onDeskDanger << 0xFF0A1221u << 0xFF0A1221u << 0xFF0A1221u;
    }
    void valuesFollowTheTable()
    {
        QFETCH(Token, token);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        QFETCH(QRgb, classic);
        QCOMPARE(RuvoTokens::clearDeskLight().colour(token).rgba(), light);
        QCOMPARE(RuvoTokens::clearDeskDark().colour(token).rgba(), dark);
        QCOMPARE(RuvoTokens::classic().colour(token).rgba(), classic);
    }

    // brightness and dark are separate fields, so both are checked for each set to show that they
    // agree.
    void setFlagsAndShadows()
    {
        const auto &light = RuvoTokens::clearDeskLight();
        const auto &dark = RuvoTokens::clearDeskDark();
        const auto &classic = RuvoTokens::classic();
        QCOMPARE(light.brightness, Brightness::light);
        QVERIFY(!light.dark);
        QCOMPARE(dark.brightness, Brightness::dark);
        QVERIFY(dark.dark);
        QCOMPARE(classic.brightness, Brightness::light);
        QVERIFY(!classic.dark);
        QCOMPARE(light.shadow.size(), 2);
        // fromRgba keeps the alpha byte, here 0x14 or 20 of 255. This shadow has no offset and no
        // blur, just a spread of 1, so it draws as a thin ring.
        QCOMPARE(light.shadow[1], (BoxShadow{QColor::fromRgba(0x1416233F), 0, 0, 0, 1}));
        QCOMPARE(dark.deepShadow, (QList<BoxShadow>{{QColor::fromRgba(0x7A000000), 0, 16, 48, 0}}));
        QCOMPARE(classic.deepShadow, (QList<BoxShadow>{{QColor::fromRgba(0x3316233F), 0, 12, 32, 0}}));
    }

    // On the desk, canvas and surface both take the desk colour, ink and accent share one light
    // colour, and the flags turn dark even though the starting set is light.
    void onDesk()
    {
        const RuvoTokens d = RuvoTokens::clearDeskLight().onDesk();
        QCOMPARE(d.canvas.rgba(), 0xFF16233Fu);
        QCOMPARE(d.surface.rgba(), 0xFF16233Fu);
        QCOMPARE(d.ink.rgba(), 0xFFF3F1EAu);
        QCOMPARE(d.accent.rgba(), 0xFFF3F1EAu);
        QCOMPARE(d.danger.rgba(), 0xFFF0919Bu);
        QCOMPARE(d.signalEdge.alpha(), 0);
        QCOMPARE(d.brightness, Brightness::dark);
        QVERIFY(d.dark);
        // Kept as they were.
        QCOMPARE(d.signal, RuvoTokens::clearDeskLight().signal);
        QCOMPARE(d.highlight, RuvoTokens::clearDeskLight().highlight);
        QCOMPARE(d.shadow, RuvoTokens::clearDeskLight().shadow);
        // Applying onDesk() to its own result must change nothing, so nested use does no harm.
        // Taking addresses works because the accessors return references to lasting sets.
        for (const RuvoTokens *set :
             {&RuvoTokens::clearDeskLight(), &RuvoTokens::clearDeskDark(), &RuvoTokens::classic()})
            QCOMPARE(set->onDesk().onDesk(), set->onDesk());
    }

    // Flags cannot be blended, so they switch in one step: 0.49 still gives the first set's, and
    // exactly 0.5 already gives the second's.
    void lerpSwitchesFlagsAtHalfway()
    {
        const auto &a = RuvoTokens::clearDeskLight();
        const auto &b = RuvoTokens::clearDeskDark();
        const RuvoTokens before = a.lerp(b, 0.49);
        QCOMPARE(before.brightness, Brightness::light);
        QVERIFY(!before.dark);
        const RuvoTokens half = a.lerp(b, 0.5);
        QCOMPARE(half.brightness, Brightness::dark);
        QVERIFY(half.dark);
        // NaN compares false with everything, so a test of the form t < 0.5 fails and the second
        // set's flags are expected.
        const RuvoTokens nan = a.lerp(b, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(nan.brightness, Brightness::dark);
        QCOMPARE(a.lerp(b, 0), a);
        // The end result is not compared with b as a whole. It still carries the light set's
        // second shadow, shrunk to zero, where b has just one, so the lists differ in length.
        const RuvoTokens end = a.lerp(b, 1);
        QCOMPARE(end.canvas, b.canvas);
        QCOMPARE(end.shadow[0], b.shadow[0]);
        // The shadow only the light set has has faded to nothing.
        QCOMPARE(end.shadow[1].spreadRadius, 0.0);
        QCOMPARE(end.shadow[1].blurRadius, 0.0);
    }

    void lerpBlendsColoursAndShadows()
    {
        const auto &a = RuvoTokens::clearDeskLight();
        const auto &b = RuvoTokens::clearDeskDark();
        // For canvas the halves are 131.5, 135 and 141.5, which round to 132, 135 and 142. The
        // edge's alpha goes from 255 to 0, so halfway is 127.5, rounded to 128.
        const RuvoTokens half = a.lerp(b, 0.5);
        // canvas 0xF8F5EF -> 0x0F192C: each channel halfway, rounded.
        QCOMPARE(half.canvas, QColor(std::lround((0xF8 + 0x0F) / 2.0), std::lround((0xF5 + 0x19) / 2.0),
                                     std::lround((0xEF + 0x2C) / 2.0)));
        // signalEdge fades from opaque to transparent.
        QCOMPARE(half.signalEdge.alpha(), 128);
        // Light has two shadows, dark one: the first blends, the second fades to nothing.
        QCOMPARE(half.shadow.size(), 2);
        QCOMPARE(half.shadow[0].blurRadius, 20.0);
        QCOMPARE(half.shadow[0].dy, 6.0);
        // The ring's spread of 1 is halved while its colour stays the same, so an unpaired shadow
        // fades by shrinking.
        QCOMPARE(half.shadow[1].spreadRadius, 0.5);
        QCOMPARE(half.shadow[1].color, a.shadow[1].color);
        // The other way round the extra shadow grows from nothing.
        const RuvoTokens grow = b.lerp(a, 0.25);
        // A quarter of the way towards the light set, the ring has a quarter of its spread: 1
        // times 0.25.
        QCOMPARE(grow.shadow[1].spreadRadius, 0.25);
    }

    void equalityAndHash()
    {
        RuvoTokens copy = RuvoTokens::clearDeskLight();
        copy.shadow = QList<BoxShadow>(copy.shadow); // a separately built list with the same values
        QCOMPARE(copy, RuvoTokens::clearDeskLight());
        // Equal sets must hash alike, or a set used as a hash key would not be found again.
        QCOMPARE(qHash(copy), qHash(RuvoTokens::clearDeskLight()));

        // Each variant below changes one thing in a fresh copy, so a field left out of the
        // comparison shows up by itself. Writing to the list detaches it, so copy keeps its own
        // values.
        RuvoTokens blur = copy;
        blur.shadow[0].blurRadius += 1;
        QVERIFY(blur != copy);
        RuvoTokens deep = copy;
        // Even a default shadow counts, because the lists then differ in length.
        deep.deepShadow.append(BoxShadow{});
        QVERIFY(deep != copy);
        RuvoTokens flag = copy;
        // brightness is left alone here, so dark has to be compared in its own right.
        flag.dark = true;
        QVERIFY(flag != copy);
        QVERIFY(RuvoTokens::clearDeskLight() != RuvoTokens::classic());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestTokens)
#include "tst_tokens.moc"
