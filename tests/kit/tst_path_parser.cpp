/*
 * Table-driven and single-case Qt tests that feed path strings to a parser and check the commands,
 * errors and painter paths that come back. The tests on command text flatten each parsed list with
 * dump and compare strings, while the curve tests evaluate cubics with cubicAt and measure points
 * against a known circle. Each slot ending in _data fills the rows for the slot of the same name,
 * which Qt Test runs once per row. The slots share no fields, so their order does not matter.
 */
#include "kit/theme/path_parser.h"

#include <QTest>
#include <cmath>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Joins the text of the commands with single spaces, so an empty list gives an empty string. The
// text carries three decimals, which means differences below that do not show in tests built on
// it.
QString dump(const QList<RuvoPathCommand> &cmds)
{
    QStringList parts;
    for (const auto &c : cmds)
        parts << c.toString();
    return parts.join(u' ');
}

// The point on the cubic at t.
QPointF cubicAt(const RuvoPathCommand &c, QPointF start, double t)
{
    // A cubic holds its two control points and its end, six numbers in all, but not its start. The
    // caller must therefore pass the end of the previous command as start.
    const auto &v = c.coords();
    const double u = 1 - t;
    return start * (u * u * u) + QPointF(v[0], v[1]) * (3 * u * u * t) + QPointF(v[2], v[3]) * (3 * u * t * t)
           + QPointF(v[4], v[5]) * (t * t * t);
}

} // namespace

class TestPathParser : public QObject {
    Q_OBJECT
private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // Input without any command is valid and gives an empty list, even when it holds a comma.
        QTest::newRow("separators only") << "  , "
                                         << "";
        QTest::newRow("implicit line after M") << "M1 2 3 4"
                                               << "move(1.000, 2.000) line(3.000, 4.000)";
        // The repeated pair after m is relative too, so 3 4 is added to (1, 2) and gives (4, 6).
        QTest::newRow("implicit relative line after m") << "m1 2 3 4"
                                                        << "move(1.000, 2.000) line(4.000, 6.000)";
        QTest::newRow("h v H z")
            << "M0 0h5v5H0z"
            << "move(0.000, 0.000) line(5.000, 0.000) line(5.000, 5.000) line(0.000, 5.000) close()";
        // After z the current point is the subpath start (2, 3), so l1 1 ends at (3, 4).
        // Continuing from (6, 3) would give (7, 4).
        QTest::newRow("z returns to subpath start")
            << "M2 3l4 0zl1 1"
            << "move(2.000, 3.000) line(6.000, 3.000) close() line(3.000, 4.000)";
        QTest::newRow("S without C uses current point")
            << "M0 0S1 1 2 2"
            << "move(0.000, 0.000) cubic(0.000, 0.000, 1.000, 1.000, 2.000, 2.000)";
        // The first control point is the previous second control point mirrored in the current
        // point: (2, 1) about (3, 3) gives (4, 5).
        QTest::newRow("S after C reflects")
            << "M0 0C1 0 2 1 3 3S5 6 6 6"
            << "move(0.000, 0.000) cubic(1.000, 0.000, 2.000, 1.000, 3.000, 3.000) cubic(4.000, 5.000, 5.000, 6.000, 6.000, 6.000)";
        QTest::newRow("s relative after c")
            << "M1 1c1 0 2 1 2 2s1 2 2 2"
            << "move(1.000, 1.000) cubic(2.000, 1.000, 3.000, 2.000, 3.000, 3.000) cubic(3.000, 4.000, 4.000, 5.000, 5.000, 5.000)";
        // Only a preceding cubic supplies a point to mirror for S. After Q the first control point
        // is the current point (2, 0), not (3, -1).
        QTest::newRow("S after Q does not reflect")
            << "M0 0Q1 1 2 0S3 1 4 0"
            << "move(0.000, 0.000) quad(1.000, 1.000, 2.000, 0.000) cubic(2.000, 0.000, 3.000, 1.000, 4.000, 0.000)";
        // Each T mirrors the control point before it, even one that was itself derived: (1, 2)
        // about (2, 0) gives (3, -2), and that about (4, 0) gives (5, 2).
        QTest::newRow("T after Q reflects, T after T too")
            << "M0 0Q1 2 2 0T4 0T6 0"
            << "move(0.000, 0.000) quad(1.000, 2.000, 2.000, 0.000) quad(3.000, -2.000, 4.000, 0.000) quad(5.000, 2.000, 6.000, 0.000)";
        QTest::newRow("T alone uses current point") << "M1 1T3 3"
                                                    << "move(1.000, 1.000) quad(1.000, 1.000, 3.000, 3.000)";
        QTest::newRow("exponent") << "M0 0L1e2 3"
                                  << "move(0.000, 0.000) line(100.000, 3.000)";
        QTest::newRow("negative exponent, signs") << "M0 0L25E-1+4"
                                                  << "move(0.000, 0.000) line(2.500, 4.000)";
        // A number can hold one dot, so the second dot starts a new number and 1.5.5 reads as 1.5
        // and 0.5.
        QTest::newRow("two dots") << "M0 0L1.5.5"
                                  << "move(0.000, 0.000) line(1.500, 0.500)";
        QTest::newRow("minus separates") << "M0 0L1-2"
                                         << "move(0.000, 0.000) line(1.000, -2.000)";
        QTest::newRow("leading dot and trailing dot") << "M.5-.5L5. 6"
                                                      << "move(0.500, -0.500) line(5.000, 6.000)";
        QTest::newRow("tabs newlines form feed") << "\tM1\n2\r\fL3,4"
                                                 << "move(1.000, 2.000) line(3.000, 4.000)";
        QTest::newRow("zero radius arc is a line") << "M0 0A0 5 0 0 1 5 0"
                                                   << "move(0.000, 0.000) line(5.000, 0.000)";
        QTest::newRow("arc to its own start adds nothing") << "M3 3A5 5 0 0 1 3 3"
                                                           << "move(3.000, 3.000)";
    }
    void commands()
    {
        QFETCH(QString, data);
        QFETCH(QString, expected);
        QCOMPARE(dump(RuvoPathParser::parseUncached(data)), expected);
    }

    // The expected offset is a zero-based index to where the missing item should have begun, after
    // skipping separators. At the end of the input it equals the string length.
    void errors_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("offset");
        const QString cmd = "Expected a path command", num = "Expected a number", flag = "Expected an arc flag, 0 or 1";
        QTest::newRow("no command yet") << "10 10" << cmd << 0;
        QTest::newRow("after separators") << "  10" << cmd << 2;
        QTest::newRow("repeat after Z") << "M0 0Z 5 5" << cmd << 6;
        QTest::newRow("repeat after z") << "M0 0z1" << cmd << 5;
        QTest::newRow("unknown letter first") << "X1" << cmd << 0;
        // After M a further coordinate pair is an implicit line, so a character that is no command
        // is reported as a bad number rather than a bad command.
        QTest::newRow("unknown letter repeats the line") << "M0 0X" << num << 4;
        QTest::newRow("vertical tab is no separator") << "M0\v0" << num << 2;
        // An e without digits does not belong to the number. L takes 1 as its x and then fails on
        // the e at 6, where y should start.
        QTest::newRow("dangling e") << "M0 0L1e" << num << 6;
        QTest::newRow("number at end") << "M0 0L1" << num << 6;
        QTest::newRow("number after separators at end") << "M0 0L1 , " << num << 9;
        QTest::newRow("lone dot") << "M0 0L. 1" << num << 5;
        // A sign alone is no number, and the offset points at the sign, not past it.
        QTest::newRow("lone sign") << "M-" << num << 1;
        QTest::newRow("flag not 0 or 1") << "M0 0A5 5 0 2 0 5 0" << flag << 11;
        QTest::newRow("flag at end") << "M0 0A5 5 0 1" << flag << 12;
        QTest::newRow("flag missing after separators") << "M0 0a5 5 0 ," << flag << 12;
        // Numbers too large for a double would reach the arc maths as infinities.
        QTest::newRow("arc radius overflows") << "M0 0A1e400 5 0 0 1 5 0" << num << 5;
        QTest::newRow("huge mantissa") << "M0 0L" + QString(400, '9') + " 1" << num << 5;
        // Each number fits a double here, but their sum of 2e308 exceeds the limit of about
        // 1.8e308. The error points at the relative number that caused it.
        QTest::newRow("relative point overflows") << "M1e308 0m1e308 0" << num << 9;
        QTest::newRow("horizontal line overflows") << "M1e308 0h1e308" << num << 9;
    }
    void errors()
    {
        QFETCH(QString, data);
        QFETCH(QString, message);
        QFETCH(int, offset);
        // QFAIL returns from the slot when nothing is thrown, so the comparisons in the handler
        // cannot be skipped silently.
        try {
            RuvoPathParser::parse(data);
            QFAIL("no error");
        } catch (const RuvoPathFormatError &e) {
            QCOMPARE(e.message(), message);
            QCOMPARE(e.offset(), qsizetype(offset));
            QCOMPARE(e.source(), data);
        }
    }

    // A failing string must throw on the second call as well, so a failure may not leave a usable
    // entry behind. Equal text in separate strings must yield the same list object, hence the
    // comparison of pointers.
    void failedParseIsNotCached()
    {
        const QString bad = "M0 0L1e";
        QVERIFY_THROWS_EXCEPTION(RuvoPathFormatError, RuvoPathParser::parse(bad));
        QVERIFY_THROWS_EXCEPTION(RuvoPathFormatError, RuvoPathParser::parse(bad));
        auto a = RuvoPathParser::parse("M1 1L2 2");
        auto b = RuvoPathParser::parse(QString("M1 1L2 2"));
        QCOMPARE(a.get(), b.get()); // same read-only list
    }

    void packedArcFlags()
    {
        // A flag is exactly one character, so 105 reads as flag 1, flag 0 and x 5. Reading it as
        // an ordinary number would swallow both flags and the coordinate.
        QCOMPARE(dump(RuvoPathParser::parseUncached("M0 0a5 5 0 105 0")),
                 dump(RuvoPathParser::parseUncached("M0 0a5,5,0,1,0,5,0")));
        // "01" is two flags, not one number.
        QCOMPARE(RuvoPathParser::parseUncached("M0 0a5 5 0 015 0").size(),
                 RuvoPathParser::parseUncached("M0 0a5 5 0 0 1 5 0").size());
    }

    void arcSegments_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("cubics");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::newRow("half circle") << "M0 0A5 5 0 0 1 10 0" << 2 << QPointF(5, 0) << 5.0;
        QTest::newRow("quarter turn") << "M10 0A10 10 0 0 1 0 10" << 1 << QPointF(0, 0) << 10.0;
        QTest::newRow("large three quarters") << "M10 0A10 10 0 1 0 0 10" << 3 << QPointF(0, 0) << 10.0;
        // The ends are 10 apart, which a radius of 1 cannot span, so the radius grows to half that
        // distance, 5, with the centre midway.
        QTest::newRow("radius too small is scaled up") << "M0 0A1 1 0 0 1 10 0" << 2 << QPointF(5, 0) << 5.0;
        QTest::newRow("relative arc") << "M4 4a5 5 0 0 0 10 0" << 2 << QPointF(9, 4) << 5.0;
    }
    void arcSegments()
    {
        QFETCH(QString, data);
        QFETCH(int, cubics);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const auto cmds = RuvoPathParser::parseUncached(data);
        // The extra command is the leading move. The counts follow one cubic per quarter turn: 90
        // degrees gives 1, 180 gives 2 and 270 gives 3.
        QCOMPARE(cmds.size(), cubics + 1);
        QPointF at(cmds[0].coords()[0], cmds[0].coords()[1]);
        for (int i = 1; i < cmds.size(); ++i) {
            QCOMPARE(cmds[i].verb(), RuvoPathVerb::cubic);
            for (double t : {0.25, 0.5, 0.75}) {
                const QPointF p = cubicAt(cmds[i], at, t);
                // A cubic only approximates a circle, by roughly 0.03 percent of the radius for a
                // quarter turn, so the 0.2 percent tolerance passes good curves and still catches
                // a wrong centre or radius.
                QVERIFY2(std::abs(std::hypot(p.x() - centre.x(), p.y() - centre.y()) - radius) < radius * 0.002,
                         qPrintable(cmds[i].toString()));
            }
            at = QPointF(cmds[i].coords()[4], cmds[i].coords()[5]);
        }
    }

    // Finite numbers whose differences overflow never reach the segment count as NaN.
    void arcBetweenFarEndsStaysFinite_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QPointF>("end");
        // The x difference between the ends is 2e308, which becomes infinity in a double although
        // both ends are finite.
        QTest::newRow("ends at both extremes") << "M-1e308 0A1 1 0 0 1 1e308 0" << QPointF(1e308, 0);
        QTest::newRow("huge radii") << "M-1e308 -1e308A1e308 1e308 45 1 0 1e308 1e308" << QPointF(1e308, 1e308);
    }
    void arcBetweenFarEndsStaysFinite()
    {
        QFETCH(QString, data);
        QFETCH(QPointF, end);
        const QList<RuvoPathCommand> cmds = RuvoPathParser::parseUncached(data);
        QVERIFY(cmds.size() >= 2);
        for (const RuvoPathCommand &c : cmds)
            for (double v : c.coords())
                QVERIFY(std::isfinite(v));
        // The end point is read from the back of the list, so this check holds whether the arc
        // came out as a line or as cubics.
        const QList<double> &last = cmds.last().coords();
        QCOMPARE(QPointF(last[last.size() - 2], last.last()), end);
    }

    void arcEndsExactlyAtTarget()
    {
        // Unequal radii, a rotation of 17 degrees and a chord half of about 4.16, longer than
        // either radius, bring scaling and rotation into play. The end must still match the target
        // rather than drift through rounding.
        const auto cmds = RuvoPathParser::parseUncached("M0.3 0.7A3.3 2.1 17 1 1 7.9 4.1");
        QCOMPARE(cmds.last().coords()[4], 7.9);
        QCOMPARE(cmds.last().coords()[5], 4.1);
    }

    void sweepDirection()
    {
        // From (10,0) to (0,10): sweep 1 goes round the centre (0,0), sweep 0 round (10,10).
        const double r = 10 * std::sqrt(0.5);
        const auto cw = RuvoPathParser::parseUncached("M10 0A10 10 0 0 1 0 10");
        // Both arcs share their ends, so only the midpoint tells them apart: about (7.07, 7.07)
        // for sweep 1 and (2.93, 2.93) for sweep 0.
        const QPointF mid = cubicAt(cw[1], {10, 0}, 0.5);
        QVERIFY(std::abs(mid.x() - r) < 0.02 && std::abs(mid.y() - r) < 0.02);
        const auto ccw = RuvoPathParser::parseUncached("M10 0A10 10 0 0 0 0 10");
        QCOMPARE(ccw.size(), 2);
        const QPointF mid2 = cubicAt(ccw[1], {10, 0}, 0.5);
        QVERIFY(std::abs(mid2.x() - (10 - r)) < 0.02 && std::abs(mid2.y() - (10 - r)) < 0.02);
    }

    void equalityHashAndText()
    {
        const RuvoPathCommand a(RuvoPathVerb::move, {4, 10});
        const RuvoPathCommand b(RuvoPathVerb::move, {4, 10});
        // Same coordinates with another verb, so equality has to take the verb into account.
        const RuvoPathCommand c(RuvoPathVerb::line, {4, 10});
        QCOMPARE(a.toString(), QString("move(4.000, 10.000)"));
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(RuvoPathCommand(RuvoPathVerb::close, {}).toString(), QString("close()"));
    }

    void addToMapsOffsetAndScale()
    {
        const QPainterPath p = RuvoPathParser::toPath("M1 2L3 4Q5 6 7 8C1 1 2 2 3 3Z", QPointF(10, 20), 2);
        // Move and line add one element each, and the quad and the cubic three each, because
        // QPainterPath stores a quad as a cubic. Closing adds a line back to the start, as (3, 3)
        // differs from (1, 2).
        QCOMPARE(p.elementCount(), 1 + 1 + 3 + 3 + 1);
        // Scaling comes before the offset: (1, 2) times 2 plus (10, 20) is (12, 24). The other
        // order would give (22, 44).
        QCOMPARE(QPointF(p.elementAt(0)), QPointF(12, 24));
        QCOMPARE(QPointF(p.elementAt(1)), QPointF(16, 28));
        QCOMPARE(p.elementAt(4).type, QPainterPath::CurveToDataElement);
        // Element 4 is the last of the quad's three and holds its end point, (7, 8) mapped to (24,
        // 36).
        QCOMPARE(QPointF(p.elementAt(4)), QPointF(24, 36));
    }
};

} // namespace RUVO_TEST_FILE

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// must be complete before that code is compiled.
RUVO_TEST_MAIN(TestPathParser)
#include "tst_path_parser.moc"
