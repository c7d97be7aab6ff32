/*
 * Checks how dialogs and sheets open over a test window, what size they take, who holds the focus
 * and how they close. A typical test opens content from a button, gets a route back, and reads the
 * panel's rectangle by casting that route to ModalRoute. Answers are collected through
 * awaitAnswer, which reports whether the route is done and which value it closed with, if it has
 * one. Input goes in as synthetic keys, clicks and drags, and the expected rectangles are worked
 * out by hand from window size, insets and caps.
 */
#include "kit/ui/modal.h"
#include "kit/ui/staged_dialog.h"
#include "overlay_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Content of a given natural size.
class Box : public QWidget {
public:
    // The hint is the only thing that speaks for the content's size, so a test can tell a panel
    // sized by its content from one sized by its options.
    Box(QSize hint, QWidget *parent = nullptr) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }
    void setHint(QSize hint)
    {
        m_hint = hint;
        // Layouts go by the hint they last read; without this call a shown panel would not learn
        // that its content wants another size.
        updateGeometry();
    }

private:
    QSize m_hint;
};

// The second argument of each action is the answer the dialog closes with, and the last one is the
// object name by which tests find the button. The harmless action is added first because the focus
// starts on the first one.
DialogPanel *confirmPanel()
{
    auto *panel = new DialogPanel(QStringLiteral("Delete this message?"));
    panel->setText(QStringLiteral("This removes it for everyone in this conversation."));
    panel->addAction(QStringLiteral("Keep message"), false, ActionLook::text, QStringLiteral("keep"));
    panel->addAction(QStringLiteral("Delete message"), true, ActionLook::danger, QStringLiteral("delete"));
    return panel;
}

// A dialog that moves from one stage to the next, as a form that shows its result.
class TwoStages : public StagedDialog {
public:
    using StagedDialog::setPanel;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot it is named after. The class has no fields, so tests pass nothing to one
// another.
class TestModal : public QObject {
    Q_OBJECT
private slots:
    void dialogAnswersThroughItsActions()
    {
        OverlayWindow w;
        w.show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        DialogPanel *panel = confirmPanel();
        Route *route = openDialog(w.button, panel, {.name = QStringLiteral("deleteDialog")});
        // Taken before any key is sent, so that the answer is there to read after the route has
        // closed.
        auto answer = awaitAnswer(route);
        QCOMPARE(route->kind(), Route::Kind::dialog);
        QVERIFY(route->isCurrent());
        auto *modal = qobject_cast<ModalRoute *>(route);
        QCOMPARE(modal->panelRect().center(), w.nav->rect().center());
        QCOMPARE(panel->geometry(), modal->panelRect());
        QCOMPARE(panel->titleLabel()->text(), QStringLiteral("Delete this message?"));
        // The first action takes the focus, so Enter never deletes by surprise.
        auto *keep = panel->findChild<QPushButton *>("keep");
        QCOMPARE(QApplication::focusWidget(), keep);

        // Tab moves from the keep button to the delete button, and Return presses it. Keys go to
        // whichever widget has the focus at that moment, so this also checks the tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(answer->done);
        // any_cast needs the exact type: the bool given to addAction must come through as a bool,
        // or the cast throws.
        QCOMPARE(std::any_cast<bool>(answer->value), true);
        QVERIFY(!w.nav->contains(route));
    }

    // The opener names the control to start on once the dialog is open: the focus goes there, not
    // to the first stop the dialog took when it was pushed.
    void initialFocusNamedAfterOpeningTakes()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *form = new QWidget;
        auto *first = new QLineEdit(form);
        auto *second = new QLineEdit(form);
        auto *column = new QVBoxLayout(form);
        column->addWidget(first);
        column->addWidget(second);
        Route *route = openDialog(w.button, form);
        QCOMPARE(QApplication::focusWidget(), first);
        route->setInitialFocus(second);
        QCOMPARE(QApplication::focusWidget(), second);
        route->close();
    }

    void dismissalFollowsTheOptions_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("barrierDismissible");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("closes");
        // Escape and back ignore barrierDismissible, which governs only clicks beside the panel.
        // Busy stops all three ways out.
        QTest::newRow("escape") << "escape" << true << false << true;
        QTest::newRow("escape, barrier fixed") << "escape" << false << false << true;
        QTest::newRow("escape while busy") << "escape" << true << true << false;
        QTest::newRow("barrier") << "barrier" << true << false << true;
        QTest::newRow("barrier fixed") << "barrier" << false << false << false;
        QTest::newRow("barrier while busy") << "barrier" << true << true << false;
        QTest::newRow("back") << "back" << false << false << true;
        QTest::newRow("back while busy") << "back" << true << true << false;
        QTest::newRow("click inside") << "inside" << true << false << false;
    }

    void dismissalFollowsTheOptions()
    {
        QFETCH(QString, how);
        QFETCH(bool, barrierDismissible);
        QFETCH(bool, busy);
        QFETCH(bool, closes);
        // Each row runs for a dialog and for a sheet, since both must follow the same rules.
        for (const bool sheet : {false, true}) {
            OverlayWindow w;
            w.show();
            auto *content = new Box({300, 200});
            Route *route = sheet ? openSheet(w.button, content, {.barrierDismissible = barrierDismissible})
                                 : openDialog(w.button, content, {.barrierDismissible = barrierDismissible});
            auto answer = awaitAnswer(route);
            QSignalSpy refused(route, &Route::popRefused);
            // Busy is set on the open route, so the refusal has to be decided when the dismissal
            // is tried, not when the route was opened.
            route->setCanPop(!busy);
            if (how == "escape")
                QTest::keyClick(route, Qt::Key_Escape);
            else if (how == "barrier")
                QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
            else if (how == "back")
                w.nav->maybePop();
            else
                QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 10));
            QCOMPARE(answer->done, closes);
            // Holds for both outcomes: an open route has no answer yet, and a dismissed one
            // finishes without a value, which sets it apart from an answer of false.
            QVERIFY(!answer->value.has_value());
            // A refused attempt is signalled exactly once. A click on a fixed barrier or inside
            // the content is no attempt to leave, so it signals nothing.
            QCOMPARE(refused.count(), busy ? 1 : 0);
        }
    }

    void sheetBelowPhoneWidth()
    {
        // The two widths on either side of the limit: 759 still counts as a phone, 760 does not.
        for (const int width : {759, 760}) {
            OverlayWindow w(fallbackTheme(), {width, 700});
            w.show();
            auto *content = new Box({200, 120});
            // The height fraction is in the sheet's options alone, so the dialog at 760 keeps its
            // content's height of 120.
            Route *route = openDialogOrSheet(w.button, content, {}, {.heightFraction = 0.92});
            const bool phone = width < 760;
            QCOMPARE(isPhoneWindow(w.button), phone);
            QCOMPARE(route->kind(), phone ? Route::Kind::sheet : Route::Kind::dialog);
            // The sheet and what it holds take the phone set of type roles.
            QCOMPARE(RuvoContext::of(content).type().phone, phone);
            const QRect panel = qobject_cast<ModalRoute *>(route)->panelRect();
            if (phone) {
                // The height is 0.92 of 700, which is 644, so the top lies at 56 and the sheet
                // stands on the window's bottom edge. Its width stops at 640, and at 759 the left
                // edge is (759 - 640) / 2 = 59 in whole pixels.
                QCOMPARE(panel, QRect(0, 700 - 644, 640, 644).translated((width - 640) / 2, 0));
                QCOMPARE(content->geometry(), panel.adjusted(0, 48, 0, 0)); // below the drag handle
            } else {
                QCOMPARE(panel.size(), QSize(280, 120)); // dialogs are at least 280 wide
            }
        }
    }

    void sheetDraggedDownCloses()
    {
        OverlayWindow w(fallbackTheme(), {400, 700});
        w.show();
        auto *content = new Box({200, 300});
        Route *route = openSheet(w.button, content);
        auto *modal = qobject_cast<ModalRoute *>(route);
        const QRect panel = modal->panelRect();
        // The content's 300 plus the 48 of the drag handle strip above it.
        QCOMPARE(panel.height(), 348);
        // 20 below the panel's top lies within the 48 of the handle strip, so the drag starts on
        // the handle and not on the content. Every drag starts from this same point, which works
        // only if the panel has returned to its place after the one before.
        const QPoint handle(panel.center().x(), panel.top() + 20);
        auto drag = [&](int by) {
            QTest::mousePress(route, Qt::LeftButton, {}, handle);
            QTest::mouseMove(route, handle + QPoint(0, by));
            QTest::mouseRelease(route, Qt::LeftButton, {}, handle + QPoint(0, by));
        };
        drag(60); // a short drag springs back
        QVERIFY(route->isCurrent());
        QCOMPARE(content->geometry().top(), panel.top() + 48);
        // The next drag is as long as the one that closes the sheet further down, so only the
        // refusal to pop can be what keeps it open.
        route->setCanPop(false);
        drag(200);
        QVERIFY(route->isCurrent());
        route->setCanPop(true);
        drag(200);
        QVERIFY(route->isFinished());
    }

    // Panels are centred in the window. In the search row 0.76 of 800 gives 608, leaving (800 -
    // 608) / 2 = 96 above and (1200 - 620) / 2 = 290 beside it. In the short row 0.9 of 300 would
    // be 270, but two insets of 48 leave 204. A width or height fraction of 0 leaves that side to
    // the content, within the caps.
    void dialogSizing_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("heightFraction");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<QRect>("panel");
        // The search dialog: 620 wide and 76% of the window high, 48 from the edges.
        QTest::newRow("search") << QSize(1200, 800) << 620 << 0.76 << 0 << 100 << QRect(290, 96, 620, 608);
        // A narrow window clamps the width to what the insets leave.
        QTest::newRow("narrow") << QSize(500, 800) << 620 << 0.76 << 0 << 100 << QRect(48, 96, 404, 608);
        // A short window clamps the height too.
        QTest::newRow("short") << QSize(1200, 300) << 620 << 0.9 << 0 << 100 << QRect(290, 48, 620, 204);
        // The send-to dialog: at most 480 wide and at most the smaller of 86% and 680 high.
        QTest::newRow("capped by share") << QSize(1200, 700) << 0 << 0.0 << 480 << 900 << QRect(450, 49, 300, 602);
        // 0.86 of 1000 would allow 860, so the fixed cap of 680 is the smaller one here; in the
        // row above, 0.86 of 700 gives 602 and the share decides.
        QTest::newRow("capped at 680") << QSize(1200, 1000) << 0 << 0.0 << 480 << 900 << QRect(450, 160, 300, 680);
        QTest::newRow("content fits") << QSize(1200, 1000) << 0 << 0.0 << 480 << 300 << QRect(450, 350, 300, 300);
        // The 700 here is the width asked for in the options; the content itself stays 300 wide.
        // The cap of 480 wins over it.
        QTest::newRow("wide content") << QSize(1200, 1000) << 700 << 0.0 << 480 << 300 << QRect(360, 350, 480, 300);
    }

    void dialogSizing()
    {
        QFETCH(QSize, window);
        QFETCH(int, width);
        QFETCH(double, heightFraction);
        QFETCH(int, maxWidth);
        QFETCH(int, contentHeight);
        QFETCH(QRect, panel);
        OverlayWindow w(fallbackTheme(), window);
        w.show();
        DialogOptions options;
        // A maxWidth above 0 marks the send-to rows, which take all the caps together. The other
        // rows leave the caps at their defaults and differ only in the wider inset.
        if (maxWidth > 0) {
            options.inset = QMargins(24, 24, 24, 24);
            options.maxWidth = maxWidth;
            options.maxHeight = 680;
            options.maxHeightFraction = 0.86;
        } else {
            options.inset = QMargins(48, 48, 48, 48);
        }
        options.width = width;
        options.heightFraction = heightFraction;
        // The content is 100 wide in the search rows, far from the expected widths, so those can
        // come only from the options.
        Route *route = openDialog(w.button, new Box({maxWidth > 0 ? 300 : 100, contentHeight}), options);
        QCOMPARE(qobject_cast<ModalRoute *>(route)->panelRect(), panel);
    }

    void longBodyScrollsInsideTheWindow()
    {
        OverlayWindow w(fallbackTheme(), {800, 400});
        w.show();
        auto *panel = new DialogPanel(QStringLiteral("Title"));
        auto *body = new Box({300, 900});
        panel->setBody(body);
        panel->addAction(QStringLiteral("Close"), 0);
        Route *route = openDialog(w.button, panel);
        const QRect rect = qobject_cast<ModalRoute *>(route)->panelRect();
        // With default options the panel keeps 24 from the top and the bottom of the window, which
        // leaves 352 of 400.
        QCOMPARE(rect.height(), 400 - 48);
        auto *scroll = panel->findChild<QScrollArea *>("dialogBody");
        QVERIFY(scroll->height() < 900);
        auto *close = panel->findChild<QPushButton *>();
        // The button's lower edge, in the panel's coordinates, must lie within the panel: the body
        // scrolls, and the actions stay in reach below it.
        QVERIFY(close->mapTo(panel, QPoint(0, close->height())).y() <= rect.height());

        // A body that grows while shown makes the panel grow.
        OverlayWindow tall(fallbackTheme(), {800, 900});
        tall.show();
        auto *growing = new Box({300, 100});
        auto *growingPanel = new DialogPanel;
        growingPanel->setBody(growing);
        Route *grows = openDialog(tall.button, growingPanel);
        const int before = qobject_cast<ModalRoute *>(grows)->panelRect().height();
        growing->setHint({300, 300});
        // setHint only posts a layout request, so nothing has changed size when it returns. The
        // requests are delivered here by hand, several times over because one layout pass can ask
        // for another further up.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(qobject_cast<ModalRoute *>(grows)->panelRect().height(), before + 200);
    }

    void withoutANavigatorNothingOpens()
    {
        QWidget loose;
        // A caller gets a route even here, one that is already finished, so it needs no null
        // check. Asking for the answer afterwards still reports done, without a value.
        Route *route = openDialog(&loose, new Box({10, 10}));
        QVERIFY(route->isFinished());
        auto answer = awaitAnswer(route);
        QVERIFY(answer->done && !answer->value.has_value());
    }

    // The next stage is shown at once, with the focus its caller gave it: never a turn with no
    // panel, or a focus that lands only later.
    void aStagedDialogShowsItsNextPanelAtOnce()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *dialog = new TwoStages;
        Route *route = openDialog(w.button, dialog);
        dialog->setPanel(confirmPanel());
        // The first panel may take some turns of the event loop to show. The second is checked
        // with a plain QVERIFY, which runs no events, so it must be visible by the time setPanel
        // returns.
        QTRY_VERIFY(dialog->panel()->isVisible());
        DialogPanel *next = confirmPanel();
        dialog->setPanel(next);
        QVERIFY(next->isVisible());
        // Searched from the new panel, not from the dialog, as both panels have a button named
        // keep.
        auto *keep = next->findChild<QPushButton *>("keep");
        keep->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), keep);
        route->close(true);
    }

    void animatedRoutesLeaveAtOnce()
    {
        // With motion, a closing dialog is off the stack at once and gone after its fade.
        OverlayWindow w;
        // Set before the dialog opens, so that the close below has a fade to run.
        w.settings.setReducedMotion(false);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.field->setFocus();
        Route *route = openDialog(w.button, confirmPanel());
        // The pointer turns null when the route is deleted, which lets the last check wait for the
        // end of the fade without touching a deleted object.
        const QPointer<Route> watched(route);
        route->close(true);
        QVERIFY(!w.nav->contains(route));
        // The focus is back on the field that had it before opening, already while the dialog is
        // still fading.
        QCOMPARE(QApplication::focusWidget(), w.field);
        QTRY_VERIFY(!watched);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestModal)
#include "tst_modal.moc"
