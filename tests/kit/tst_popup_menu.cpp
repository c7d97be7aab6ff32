/*
 * Tests the popup menu by opening it over an OverlayWindow and sending it real clicks and keys.
 * Each menu is filled, opened at a point or below an anchor, and then watched through
 * awaitAnswer(), whose result tells whether the menu has finished and with which value. A chosen
 * entry gives its value as a QString, and a dismissed or refused menu gives none. The remaining
 * checks cover the panel's geometry, the movement of focus, and check entries, which report a
 * change without closing the menu.
 */
#include "kit/ui/popup_menu.h"
#include "overlay_window.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Builds a fresh menu for each opening. The names set here are the ones row() looks up, and the
// three entries give the panel height of 3 * 48 + 8.
PopupMenu *newConversationMenu()
{
    auto *menu = new PopupMenu;
    menu->addItem(QStringLiteral("New message"), QStringLiteral("message"), {.name = QStringLiteral("item-message")});
    menu->addItem(QStringLiteral("Create channel"), QStringLiteral("channel"),
                  {.name = QStringLiteral("item-channel")});
    menu->addItem(QStringLiteral("New guest link"), QStringLiteral("guest"), {.name = QStringLiteral("item-guest")});
    return menu;
}

// Gives null when no entry has that object name.
MenuRow *row(PopupMenu *menu, const char *name) { return menu->findChild<MenuRow *>(QString::fromLatin1(name)); }

} // namespace

class TestPopupMenu : public QObject {
    Q_OBJECT
private slots:
    void choosesOrDismisses()
    {
        OverlayWindow w;
        w.show();
        // Focus and key events need an active window; tests that only measure the panel do without
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QSignalSpy pagePressed(w.button, &QPushButton::clicked);

        PopupMenu *menu = newConversationMenu();
        const QPoint at(200, 150);
        // The point goes in as a global position, while panelRect() answers in the overlay's
        // coordinates, so it compares with the unmapped point.
        QVERIFY(menu->openAt(w.button, w.nav->mapToGlobal(at)));
        auto chosen = awaitAnswer(menu);
        QCOMPARE(menu->panelRect().topLeft(), at);
        QCOMPARE(menu->panelRect().height(), 3 * 48 + 8);
        QTest::mouseClick(row(menu, "item-channel"), Qt::LeftButton);
        QVERIFY(chosen->done);
        // any_cast throws when the value is empty or of another type, so done is checked first.
        QCOMPARE(std::any_cast<QString>(chosen->value), QStringLiteral("channel"));

        // Escape, and a click outside (which goes no further), dismiss with no answer.
        for (const bool escape : {true, false}) {
            PopupMenu *again = newConversationMenu();
            again->openAt(w.button, std::nullopt);
            // Without a point the panel's top left corner lands on the middle of the overlay.
            QCOMPARE(again->panelRect().topLeft(), w.nav->rect().center());
            // Watching starts before the key or click, and the answer must be there as soon as
            // that event has been handled.
            auto dismissed = awaitAnswer(again);
            if (escape)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                QTest::mouseClick(again, Qt::LeftButton, {}, w.button->mapTo(w.nav, w.button->rect().center()));
            QVERIFY(dismissed->done);
            QVERIFY(!dismissed->value.has_value());
        }
        // Covers the outside click above, which landed right over this button: the menu must
        // swallow it.
        QCOMPARE(pagePressed.count(), 0);
    }

    void checkItemKeepsTheMenuOpen()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        bool wake = true;
        QList<bool> reported;
        auto *menu = new PopupMenu;
        menu->addItem(QStringLiteral("In an hour"), QStringLiteral("hour"), {.trailing = QStringLiteral("11:00")});
        menu->addItem(QStringLiteral("Pick a time…"), QStringLiteral("pick"));
        menu->addDivider(9);
        // The callback refers to locals of this test, which have to outlive every toggle of the
        // entry.
        MenuRow *check = menu->addCheckItem(QStringLiteral("Or sooner if someone replies"), wake, [&](bool on) {
            wake = on;
            reported << on;
        });
        menu->openAt(w.button, std::nullopt);
        auto chosen = awaitAnswer(menu);
        // The check entry is as tall as the others, so three rows of 48, the divider of 9 and 8
        // more make 161.
        QCOMPARE(menu->panelRect().height(), 3 * 48 + 9 + 8);

        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(menu->isCurrent());
        QVERIFY(!check->isChecked());
        // Focus is put on the row so that the keys below act on it.
        check->setFocus(Qt::TabFocusReason);
        // Space toggles at once and Return only later, so the reports come in this order: off by
        // the click, on by Space, off by Return.
        QTest::keyClick(check, Qt::Key_Space);
        QTest::keyClick(check, Qt::Key_Return);
        // Enter presses the row visibly (animateClick) and toggles it once the press ends.
        QTRY_COMPARE(reported, (QList<bool>{false, true, false}));
        QVERIFY(menu->isCurrent());
        QVERIFY(!wake);
        QVERIFY(!chosen->done);
        QCOMPARE(check->accessibleName(), QStringLiteral("Or sooner if someone replies"));

        // Home leaves the check entry for the first one, where Return does choose and close. That
        // press is animated too, hence the wait for the answer.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(chosen->done);
        QCOMPARE(std::any_cast<QString>(chosen->value), QStringLiteral("hour"));
    }

    void arrowsMoveBetweenEntries()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *menu = new PopupMenu;
        menu->addItem(QStringLiteral("One"), QStringLiteral("1"), {.name = QStringLiteral("one")});
        // Disabled, so the arrow keys below must pass over it as they do over the divider.
        menu->addItem(QStringLiteral("Off"), QStringLiteral("0"), {.name = QStringLiteral("off"), .enabled = false});
        menu->addDivider();
        menu->addItem(QStringLiteral("Two"), QStringLiteral("2"), {.name = QStringLiteral("two")});
        menu->addItem(QStringLiteral("Three"), QStringLiteral("3"), {.name = QStringLiteral("three")});
        // Gives the field focus before opening, so that the end of the test can tell whether it is
        // handed back.
        w.field->setFocus();
        menu->openAt(w.button, std::nullopt);
        auto chosen = awaitAnswer(menu);
        // Opening moves focus to the first entry, which is where the steps below start.
        QCOMPARE(QApplication::focusWidget(), row(menu, "one"));
        const QList<std::pair<Qt::Key, const char *>> steps{
            {Qt::Key_Down, "two"}, {Qt::Key_Down, "three"}, {Qt::Key_Down, "one"}, // wraps, skips the disabled
            {Qt::Key_Up, "three"}, {Qt::Key_Home, "one"},   {Qt::Key_End, "three"}, {Qt::Key_Up, "two"}};
        for (const auto &[key, expected] : steps) {
            // Each key goes to whichever row has focus now, so a wrong step also shifts the ones
            // after it.
            QTest::keyClick(QApplication::focusWidget(), key);
            QCOMPARE(QApplication::focusWidget(), row(menu, expected));
        }
        // The last step stopped on "two", so Space must answer "2".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(chosen->done);
        QCOMPARE(std::any_cast<QString>(chosen->value), QStringLiteral("2"));
        // Focus goes back to where it was before the menu.
        QCOMPARE(QApplication::focusWidget(), w.field);
    }

    // The window is 900 by 640. Under the anchor at 850 a panel 200 wide would end at 1050, so it
    // is moved left to 692.
    void placement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("topLeft");
        // Just under the anchor: 4 px below its bottom edge, at its left edge.
        QTest::newRow("under") << QRect(100, 50, 120, 30) << QPoint(100, 84);
        // Kept 8 px inside the window at the right and bottom edges.
        QTest::newRow("right edge") << QRect(850, 50, 40, 30) << QPoint(900 - 8 - 200, 84);
        // Below this anchor the panel would run from 634 to 750, so it is moved up to 640 - 8 -
        // 116 = 516 and covers the anchor.
        QTest::newRow("bottom edge") << QRect(100, 600, 40, 30) << QPoint(100, 640 - 8 - 3 * 36 - 8);
    }

    void placement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, topLeft);
        OverlayWindow w;
        w.show();
        auto *button = new QPushButton(QStringLiteral("+"), w.nav->top());
        button->setGeometry(anchor);
        // A child added to a window already on screen stays hidden until shown, and a hidden
        // anchor opens nothing.
        button->show();
        auto *menu = new PopupMenu;
        menu->setItemHeight(36);
        // The labels need less than the lower limit, so the panel comes out at exactly 200.
        menu->setWidthRange(200, 320);
        for (const QString &label :
             {QStringLiteral("Copy message"), QStringLiteral("Forward"), QStringLiteral("Delete message")})
            menu->addItem(label, label, {.danger = label.startsWith("Delete")});
        QVERIFY(menu->openBelow(button));
        QCOMPARE(menu->panelRect().topLeft(), topLeft);
        QCOMPARE(menu->panelRect().width(), 200);
        QCOMPARE(menu->panelRect().height(), 3 * 36 + 8);
    }

    void anchorWithoutABoxOpensNothing()
    {
        OverlayWindow w;
        w.show();
        auto *hidden = new QPushButton(w.nav->top());
        hidden->hide();
        PopupMenu *menu = newConversationMenu();
        // A hidden anchor has no place on screen, so openBelow() refuses and returns false.
        QVERIFY(!menu->openBelow(hidden));
        auto answer = awaitAnswer(menu);
        // A refused menu counts as dismissed, so whoever awaits its answer is not left waiting.
        // The menu must still exist at this point to be asked.
        QVERIFY(answer->done && !answer->value.has_value());
        // Only the page itself is on the stack; nothing was pushed for the refused menu.
        QCOMPARE(w.nav->depth(), 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPopupMenu)
#include "tst_popup_menu.moc"
