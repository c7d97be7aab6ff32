/*
 * Checks the desktop and phone type sets by value: the order of their roles, chosen sizes, styles
 * derived from a role, blending between the sets, and equality with hashing. Those tests read
 * plain fields, while the last one turns styles into fonts and asks Qt which installed face it
 * matched. Fonts are therefore registered once, before the first test runs.
 */
#include "kit/theme/type.h"
#include "kit/theme/ui/fonts.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestType : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerRuvoFonts(); }

    void rolesInOrder()
    {
        const auto roles = RuvoType::desktopSet().roles();
        QStringList names;
        for (const auto &r : roles)
            names << r.first;
        // The whole list is compared, so adding, renaming or moving a role fails here. The
        // parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(names, (QStringList{"screenTitle", "paneTitle", "body", "rowTitle", "rowTitleSeen", "preview", "label",
                                     "meta", "badge", "button", "tab", "tabSelected", "code"}));
    }

    void setsFollowTheTable()
    {
        const RuvoType &d = RuvoType::desktopSet();
        const RuvoType &p = RuvoType::phoneSet();
        QVERIFY(!d.phone);
        QVERIFY(p.phone);
        QCOMPARE(d.screenTitle.size, 20.0);
        QCOMPARE(d.screenTitle.height, 1.4);
        QCOMPARE(d.screenTitle.letterSpacing, -0.2);
        // Height is a multiple of the size: 28.0 / 22 at size 22 makes a 28 line. QCOMPARE
        // compares doubles with a tolerance, so the quotient need not match bit for bit.
        QCOMPARE(p.screenTitle.height, 28.0 / 22);
        QCOMPARE(d.badge.height, 16.0 / 11);
        QVERIFY(d.meta.tnum && d.badge.tnum && !d.body.tnum);
        QCOMPARE(d.code.family, QStringLiteral("RuvoMono"));
        QVERIFY(!d.code.wght);
        QCOMPARE(d.rowTitleSeen.wght, std::optional<qreal>(500));
        // Phone rowTitle is the desktop paneTitle; phone label is the desktop rowTitle.
        QCOMPARE(p.rowTitle, d.paneTitle);
        QCOMPARE(p.label, d.rowTitle);
        QCOMPARE(p.tab, d.tab);
        QCOMPARE(d.button, d.rowTitle);
        QCOMPARE(p.controlSize, 44.0);
        QCOMPARE(d.compactControlHeight, 24.0);
    }

    void withWeightAndTabular()
    {
        const RuvoTextStyle body = RuvoType::desktopSet().body;
        // A new weight must reach both the plain weight and the wght axis value; size, height and
        // family carry over.
        const RuvoTextStyle medium = body.withWeight(500);
        QCOMPARE(medium.weight, 500);
        QCOMPARE(medium.wght, std::optional<qreal>(500.0));
        QCOMPARE(medium.size, body.size);
        QCOMPARE(medium.height, body.height);
        QCOMPARE(medium.family, body.family);
        QVERIFY(body.tabular().tnum);
        QCOMPARE(RuvoType::desktopSet().meta.tabular(), RuvoType::desktopSet().meta);
    }

    void textThemeSlotsDropTheAxis()
    {
        const RuvoTextTheme t = RuvoType::phoneSet().textTheme();
        QCOMPARE(t.titleLarge.size, 22.0);
        QCOMPARE(t.titleLarge.lineHeight(), 28.0);
        // The slot has no axis value even though the role checked next still has one.
        QVERIFY(!t.titleLarge.wght);
        QVERIFY(RuvoType::phoneSet().screenTitle.wght);
        QCOMPARE(t.displayLarge.size, 48.0);
        QCOMPARE(t.labelSmall.size, RuvoType::phoneSet().meta.size);
        QCOMPARE(RuvoType::desktopSet().textTheme().displayMedium, t.displayMedium);
    }

    void lerpAtHalfway()
    {
        // Numbers blend linearly: the phone controlSize of 44 and 38 at halfway imply 32 on the
        // desktop. The phone flag cannot blend, so it switches at 0.5 itself, and 0.49 still
        // counts as desktop.
        const RuvoType half = RuvoType::desktopSet().lerp(RuvoType::phoneSet(), 0.5);
        QVERIFY(half.phone);
        QCOMPARE(half.body.size, 15.0);
        QCOMPARE(half.controlSize, 38.0);
        const RuvoType early = RuvoType::desktopSet().lerp(RuvoType::phoneSet(), 0.49);
        QVERIFY(!early.phone);
    }

    void equalityAndHash()
    {
        QVERIFY(RuvoType::desktopSet() != RuvoType::phoneSet());
        const RuvoType copy = RuvoType::desktopSet();
        QCOMPARE(copy, RuvoType::desktopSet());
        QCOMPARE(qHash(copy), qHash(RuvoType::desktopSet()));
        RuvoType nan = copy;
        nan.iconSize = std::numeric_limits<qreal>::quiet_NaN();
        // The copy holds the same NaN, so a comparison by bytes or by address of shared data could
        // call the two equal.
        const RuvoType nanCopy = nan;
        QVERIFY(nan != nanCopy); // a size that is not a number is never equal
        RuvoType other = copy;
        // A change inside one nested style is enough to make the sets differ.
        other.preview = other.preview.withWeight(500);
        QVERIFY(other != copy);
    }

    // The installed fonts really serve the roles: Manrope at its static weights, DejaVu for codes.
    void fontsResolve_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("style");
        QTest::newRow("400") << 400 << "Regular";
        QTest::newRow("500") << 500 << "Medium";
        QTest::newRow("600") << 600 << "SemiBold";
    }
    void fontsResolve()
    {
        QFETCH(int, weight);
        QFETCH(QString, style);
        // QFontInfo reports the matched font, not the requested one, so a missing face shows up as
        // another family or style name.
        const QFontInfo info(RuvoType::desktopSet().body.withWeight(weight).font());
        QCOMPARE(info.family(), QStringLiteral("Manrope"));
        QCOMPARE(info.styleName(), style);
        QCOMPARE(info.pixelSize(), 14);
        QCOMPARE(QFontInfo(RuvoType::desktopSet().code.font()).family(), QStringLiteral("DejaVu Sans Mono"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestType)
#include "tst_type.moc"
