/*
 * Tests the notice that floats over a window's routes: one at a time, ended by its time, its
 * action button or the ticket its owner holds. The tests about time give the host a FakeTime and
 * advance it by hand, so they need no real waiting. The tests about place show an OverlayWindow,
 * take the shadow's 12 pixels off the bar's geometry and compare the rest with the window or with
 * the widgets it keeps clear of.
 */
#include "kit/ui/snack_bar.h"
#include "overlay_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

class TestSnackBar : public QObject {
    Q_OBJECT
private slots:
    void aNoticeReplacesThePrevious()
    {
        OverlayWindow w;
        FakeTime time;
        // Set before the first notice, so that its countdown already runs on the fake time.
        w.bars->setTimers(time);
        w.show();
        QCOMPARE(scopeOf<SnackBarHost>(w.field), w.bars);

        // The returned ticket names this notice; hiding by a ticket whose notice was replaced does
        // nothing.
        const int first = w.bars->showSnackBar(QStringLiteral("Message copied"));
        QCOMPARE(w.bars->currentDuration(), 4000ms);
        time.advance(2000ms);
        w.bars->showSnackBar(QStringLiteral("Saved for later"));
        QCOMPARE(w.bars->text(), QStringLiteral("Saved for later"));
        // The first notice's time and ticket no longer touch the second.
        w.bars->hideSnackBar(first);
        // 4500 ms since the first notice, past its 4000, but just 2500 for the second. The next
        // 1500 bring the second to exactly 4000, when it goes.
        time.advance(2500ms);
        QVERIFY(w.bars->isShowing());
        time.advance(1500ms);
        QVERIFY(!w.bars->isShowing());
        QVERIFY(!w.bars->isVisible());
    }

    void longNoticeStaysUntilItsOwnerHidesIt()
    {
        OverlayWindow w;
        FakeTime time;
        w.bars->setTimers(time);
        w.show();
        const int preparing = w.bars->showSnackBar(QStringLiteral("Preparing 3 files to share…"), 120s);
        time.advance(60s);
        QVERIFY(w.bars->isShowing());
        w.bars->hideSnackBar(preparing);
        QVERIFY(!w.bars->isShowing());
        // Goes past the moment the notice would have ended by itself, 120 s after it was shown, to
        // see that nothing comes of it.
        time.advance(120s);
        QVERIFY(!w.bars->isShowing());
    }

    void actionHidesTheNoticeAndRuns()
    {
        OverlayWindow w;
        FakeTime time;
        w.bars->setTimers(time);
        w.show();
        int ran = 0;
        w.bars->showSnackBar(QStringLiteral("Moved to Later"), 4s, {QStringLiteral("Undo"), [&ran] { ++ran; }});
        QPushButton *action = w.bars->actionButton();
        QVERIFY(action->isVisible());
        QCOMPARE(action->text(), QStringLiteral("Undo"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(ran, 1);
        QVERIFY(!w.bars->isShowing());

        // A later notice without an action shows no button, and runs nothing when it ends.
        w.bars->showSnackBar(QStringLiteral("Link copied"));
        // The button is the same widget as before, hidden while a notice has no action.
        QVERIFY(!action->isVisible());
        time.advance(4s);
        QCOMPARE(ran, 1);
    }

    void floatsAtTheBottom()
    {
        // One width on each side of 760, where the phone's placing ends.
        for (const int width : {500, 1200}) {
            OverlayWindow w(fallbackTheme(), {width, 700});
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.bars->showSnackBar(QStringLiteral("Could not open this link."));
            QCOMPARE(w.bars->accessibleName(), QStringLiteral("Could not open this link."));
            // The bar (inside its 12 px shadow room) sits 16 px (phone) or 24 px above the bottom.
            const QRect bar = w.bars->geometry().adjusted(12, 12, -12, -12);
            const bool phone = width < 760;
            QCOMPARE(bar.bottom() + 1, 700 - (phone ? 16 : 24));
            // The gaps left and right may differ by one pixel when the spare width is odd.
            QVERIFY(qAbs(bar.left() - (width - 1 - bar.right())) <= 1); // centred
            if (phone)
                QCOMPARE(bar.width(), width - 32);
            else
                QVERIFY(bar.width() >= 344 && bar.width() <= 600);
            // Above every route, dialogs included.
            w.nav->push(new Route(Route::Kind::dialog));
            QVERIFY(w.bars->isVisible());
            // childAt gives the topmost child at that point, so a dialog raised over the bar would
            // be found here instead.
            QWidget *hit = w.childAt(bar.center());
            QVERIFY(hit == w.bars || w.bars->isAncestorOf(hit));
        }
    }

    // A widget the bar keeps clear of (a composer) has the notice stand above it while it shows;
    // hidden, or beside the bar, it changes nothing.
    void standsAboveWhatItKeepsClearOf()
    {
        // The bar is at most 600 wide and centred in 1200, so it stays between 300 and 900. The
        // composer lies under that span; aside ends at 200 and must not lift the bar.
        OverlayWindow w(fallbackTheme(), {1200, 700});
        auto *composer = new QWidget(w.nav->top());
        composer->setGeometry(300, 560, 800, 120);
        auto *aside = new QWidget(w.nav->top());
        aside->setGeometry(0, 600, 200, 100);
        w.bars->keepClearOf(composer);
        w.bars->keepClearOf(aside);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        composer->show();
        aside->show();
        w.bars->showSnackBar(QStringLiteral("Saved for later"));
        const auto bar = [&] { return w.bars->geometry().adjusted(12, 12, -12, -12); };
        QVERIFY(!bar().intersects(composer->geometry()));
        // Eight pixels are left between the bar and the composer's top edge at 560.
        QCOMPARE(bar().bottom() + 1, 560 - 8);

        // Moved with its window, the bar follows.
        composer->move(300, 500);
        QCOMPARE(bar().bottom() + 1, 500 - 8);
        composer->hide();
        QCOMPARE(bar().bottom() + 1, 700 - 24);
        composer->show();
        QCOMPARE(bar().bottom() + 1, 500 - 8);
        // A deleted widget must stop counting too; the bar may come down a little later, hence the
        // waiting compare.
        delete composer;
        QTRY_COMPARE(bar().bottom() + 1, 700 - 24);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSnackBar)
#include "tst_snack_bar.moc"
