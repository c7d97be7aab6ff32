// Layout breakpoints and column widths.

#include "shell/shell_geometry.h"

#include <QtTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

// Pins the shell's column arithmetic as plain values. ShellGeometry::of takes a window size,
// whether the right pane is open and whether the user folded the tray, and gives the layout, the
// column widths and the pane mode. The table holds widths on either side of the points where the
// result changes, and geometry() flattens one result into a line of text, so a failing row shows
// its columns together. The other slots cover equality with hashing and the printed form.
class TestShellGeometry : public QObject {
    Q_OBJECT
private slots:
    void geometry_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("paneOpen");
        QTest::addColumn<bool>("folded");
        // layout, A, B, open B, D, mode, C
        QTest::addColumn<QString>("expected");

        // QTest checks a streamed value against the type of its column, so the width passes
        // through a double parameter; a bare 760 streamed as an int would not match.
        auto row = [](const char *name, double w, bool open, bool folded, const char *expected) {
            QTest::newRow(name) << w << open << folded << QString::fromLatin1(expected);
        };
        row("759.5 is phone", 759.5, true, false, "phone 0 0 0 0 replace 759.5");
        // The tray takes no column here, so C is 760 - 232 = 528. The 296 is the width it has once
        // opened.
        row("760 is mid", 760, false, false, "mid 232 0 296 340 replace 528");
        row("mid with the pane open keeps the conversation", 1079.5, true, false, "mid 232 0 296 340 replace 847.5");
        row("1080 is desktop", 1080, false, false, "desktop 232 296 296 340 replace 552");
        // Even with the tray folded, side by side would leave 1099 - 232 - 48 - 340 = 479, one
        // short of the 480 in the next row. So the pane replaces, the tray stays wide and C is
        // 1099 - 232 - 296 = 571.
        row("1099 open pane replaces", 1099, true, false, "desktop 232 296 296 340 replace 571");
        row("1100 open pane beside, tray folds", 1100, true, false, "desktop 232 48 296 340 side 480");
        // The mode is already side with the pane closed, but D is not taken off: 1100 - 232 - 296
        // = 572.
        row("1100 pane closed keeps the tray", 1100, false, false, "desktop 232 296 296 340 side 572");
        row("1279", 1279, false, false, "desktop 232 296 296 340 side 751");
        row("1280", 1280, false, false, "desktop 240 320 320 340 side 720");
        // A full tray would leave 1379 - 240 - 320 - 340 = 479, so it folds to 48 and C becomes
        // 751. One pixel more gives exactly 480 and the tray stays.
        row("1379 open pane folds the tray", 1379, true, false, "desktop 240 48 320 340 side 751");
        row("1380 open pane keeps the tray", 1380, true, false, "desktop 240 320 320 340 side 480");
        row("1439", 1439, true, false, "desktop 240 320 320 340 side 539");
        // D grows from 340 to 360 at this width, so C drops from 539 to 520 although the window is
        // wider.
        row("1440", 1440, true, false, "desktop 240 320 320 360 side 520");
        row("user fold at 1080, pane closed", 1080, false, true, "desktop 232 48 296 340 replace 800");
        row("user fold at 1099, pane open", 1099, true, true, "desktop 232 48 296 340 replace 819");
        row("user fold at 1920, pane open", 1920, true, true, "desktop 240 48 320 360 side 1272");
    }

    void geometry()
    {
        QFETCH(double, width);
        QFETCH(bool, paneOpen);
        QFETCH(bool, folded);
        QFETCH(QString, expected);
        const ShellGeometry g = ShellGeometry::of(QSizeF(width, 800), paneOpen, folded);
        // The order of the markers must follow the order of the words in the expected column.
        const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                .arg(nameOf(g.layout))
                                .arg(g.sidebarWidth)
                                .arg(g.trayWidth)
                                .arg(g.openTrayWidth)
                                .arg(g.rightPaneWidth)
                                .arg(nameOf(g.rightPaneMode))
                                .arg(g.conversation());
        QCOMPARE(got, expected);
        QCOMPARE(g.width, width);
        QCOMPARE(g.rightPaneOpen, paneOpen);
        // The layout can also be asked for from the size alone; both ways must agree, or callers
        // would lay out differently at one width.
        QCOMPARE(ShellGeometry::layoutFor(QSizeF(width, 800)), g.layout);
        QCOMPARE(RuvoBreakpoints::isPhone(QSizeF(width, 800)), g.layout == ShellLayout::phone);
    }

    void valueSemantics()
    {
        const ShellGeometry a = ShellGeometry::of(QSizeF(1200, 700), true, false);
        const ShellGeometry b = ShellGeometry::of(QSizeF(1200, 900), true, false);
        QCOMPARE(a, b); // height plays no part
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == ShellGeometry::of(QSizeF(1200, 700), false, false)));
        QVERIFY(!(a == ShellGeometry::of(QSizeF(1200.5, 700), true, false)));
    }

    void textForm()
    {
        QCOMPARE(ShellGeometry::of(QSizeF(1440, 900), true, false).toString(),
                 "ShellGeometry(desktop, w 1440.0, A 240.0, B 320.0, C 520, D 360.0 side open)");
        // C is 800.25 - 232 = 568.25 and prints as a whole number, while w keeps its fraction. The
        // word open is left out when the pane is closed.
        QCOMPARE(ShellGeometry::of(QSizeF(800.25, 900), false, false).toString(),
                 "ShellGeometry(mid, w 800.25, A 232.0, B 0.0, C 568, D 340.0 replace)");
        QCOMPARE(ShellGeometry::of(QSizeF(390, 800), false, false).toString(),
                 "ShellGeometry(phone, w 390.0, A 0.0, B 0.0, C 390, D 0.0 replace)");
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestShellGeometry)
#include "tst_shell_geometry.moc"
