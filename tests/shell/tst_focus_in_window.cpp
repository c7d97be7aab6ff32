// Where the keyboard goes in the signed-in window: Tab reads the screen as it is laid out, and a
// conversation an action opened takes the focus in its composer.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_page.h"
#include "calls/ui/call_tray.h"
#include "compose/ui/workspace_composer.h"
#include "inbox/ui/inbox_tray.h"
#include "lists/ui/workspace_sidebar.h"
#include "people/ui/people_page.h"
#include "shell/ui/new_conversation_dialogs.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/phone_shell.h"
#include "shell/ui/ruvo_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct World : AliceAndBob {
    QString dana, danaDm;
    World() : AliceAndBob(5)
    {
        auto &ws = server.workspace();
        dana = ws.addUser({.username = QStringLiteral("dana"), .password = QStringLiteral("correct horse battery")});
        ws.addChannel(QStringLiteral("design"), {alice, bob, dana}, false, bob);
    }
};

QWidget *composerField(ChatScaffold *s)
{
    return s ? s->composer()->findChild<QWidget *>(QStringLiteral("composerField")) : nullptr;
}

ChatScaffold *openGeneral(SignedInWindow &w, const World &world)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); },
                         10000))
        return nullptr;
    detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
    ChatScaffold *s = nullptr;
    QTest::qWaitFor([&] { return (s = shownConversation(shell)) && composerField(s) && composerField(s)->isVisible(); },
                    10000);
    return s;
}

// #general open in the window, which has the keys.
bool generalOpenAndActive(SignedInWindow &w, const World &world)
{
    if (!openGeneral(w, world) || !QTest::qWaitForWindowExposed(&w.window))
        return false;
    w.window.activateWindow();
    return true;
}

// The region of the desk frame holding w: 0 sidebar, 1 tray, 2 main column, -1 none.
int regionOf(HomeShell *shell, const QWidget *w)
{
    for (int r = 0; r < 3; ++r)
        if (shell->frame()->regionBox(r)->isAncestorOf(w))
            return r;
    return -1;
}

// The back button of the conversation shown in the window.
QWidget *shownBack(QWidget &window)
{
    for (QWidget *b : window.findChildren<QWidget *>(QStringLiteral("header-back")))
        if (b->isVisible())
            return b;
    return nullptr;
}

} // namespace

class TestFocusInWindow : public QObject {
    Q_OBJECT
private slots:
    // Tab from the composer goes on through the screen as it reads, once round: the rest of the
    // main column, then the sidebar, the tray and the main column from the top, each region top to
    // bottom, and back to the composer.
    void tabFollowsTheLayoutsReadingOrder()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        QWidget *field = composerField(s);
        field->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), field);

        QList<QWidget *> stops;
        for (int i = 0; i < 400; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (now == field)
                break;
            QVERIFY2(now && w.shell->isAncestorOf(now), "Tab left the signed-in window");
            stops << now;
        }
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(stops.size() > 5);

        // The regions come in order, wrapping once after the main column.
        QList<int> regions;
        for (QWidget *stop : std::as_const(stops))
            if (regions.isEmpty() || regions.last() != regionOf(w.shell, stop))
                regions << regionOf(w.shell, stop);
        QCOMPARE(regions, (QList<int>{2, 0, 1, 2}));
        // Within a region nothing lies above a stop already passed unless it shares its row.
        for (qsizetype i = 1; i < stops.size(); ++i) {
            if (regionOf(w.shell, stops[i]) != regionOf(w.shell, stops[i - 1]))
                continue;
            const QRect before(stops[i - 1]->mapTo(&w.window, QPoint()), stops[i - 1]->size());
            const QRect after(stops[i]->mapTo(&w.window, QPoint()), stops[i]->size());
            QVERIFY2(after.top() >= before.top() || after.bottom() > before.top(),
                     qPrintable(stops[i - 1]->objectName() + QStringLiteral(" then ") + stops[i]->objectName()));
        }
    }

    // "Message" on a person in People, and a channel just created, open their conversation with
    // the focus in its composer, not left on a row or on the menu that asked.
    void aConversationAnActionOpenedTakesTheFocus()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();

        w.shell->navigation()->openPeople();
        PeoplePage *people = nullptr;
        QTRY_VERIFY((people = w.window.findChild<PeoplePage *>()) && people->isVisible());
        QWidget *row = nullptr;
        QAbstractButton *message = nullptr;
        QTRY_VERIFY((row = people->findChild<QWidget *>(QStringLiteral("member-") + world.dana))
                    && (message = row->findChild<QAbstractButton *>(QStringLiteral("member-message")))
                    && message->isVisible());
        message->setFocus(Qt::TabFocusReason);
        QTest::keyClick(message, Qt::Key_Space);
        ChatScaffold *dm = nullptr;
        QTRY_VERIFY((dm = shownConversation(w.shell)) && dm != s && dm->args().channel.isDm());
        QTRY_COMPARE(QApplication::focusWidget(), composerField(dm));

        // The workspace menu's "Create channel": the new channel's composer, not the menu.
        QAbstractButton *menu = w.shell->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebar-workspace"));
        QVERIFY(menu);
        menu->setFocus(Qt::TabFocusReason);
        w.shell->sidebar()->args().onCreateChannel();
        NewChannelDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = w.window.findChild<NewChannelDialog *>()) && dialog->isVisible());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("launch"));
        dialog->create();
        ChatScaffold *created = nullptr;
        QTRY_VERIFY((created = shownConversation(w.shell))
                    && created->args().channel.name() == QStringLiteral("launch"));
        QTRY_COMPARE(QApplication::focusWidget(), composerField(created));
    }

    // Hanging up, from the call page or from the bar that stands for the call in the workspace,
    // gives the focus to the conversation's composer, in each layout that has a bar: never to the
    // window's first control nor back to the call button.
    void hangingUpGivesTheConversationTheFocus_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fromBar");
        QTest::newRow("page 1440") << QSize(1440, 800) << false;
        QTest::newRow("page 900") << QSize(900, 800) << false;
        QTest::newRow("bar 1440") << QSize(1440, 800) << true;
        QTest::newRow("bar 900") << QSize(900, 800) << true;
        QTest::newRow("bar 600") << QSize(600, 800) << true;
    }
    void hangingUpGivesTheConversationTheFocus()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fromBar);
        World world;
        SignedInWindow w(world.server, world.alice, size);
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        QAbstractButton *start = nullptr;
        QTRY_VERIFY((start = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-call")))
                    && start->isVisible());
        start->setFocus(Qt::TabFocusReason);
        QTest::keyClick(start, Qt::Key_Space);
        CallPage *page = nullptr;
        QTRY_VERIFY((page = w.window.findChild<CallPage *>()) && page->isVisible());
        QAbstractButton *leave = nullptr;
        if (fromBar) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!w.window.findChild<CallPage *>() || !w.window.findChild<CallPage *>()->isVisible());
            CallBar *bar = nullptr;
            QTRY_VERIFY([&] {
                for (CallBar *b : w.window.findChildren<CallBar *>())
                    if (b->isVisible() && b->leaveButton()->isVisible())
                        bar = b;
                return bar != nullptr;
            }());
            leave = bar->leaveButton();
        } else {
            QTRY_VERIFY((leave = page->tray()->control(QStringLiteral("call-leave"))) && leave->isEnabled()
                        && leave->isVisible());
        }
        leave->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), leave);
        QTest::keyClick(leave, Qt::Key_Space);
        QTRY_VERIFY(!w.shell->state()->activeCall());
        ChatScaffold *now = nullptr;
        QTRY_VERIFY((now = shownConversation(w.shell)) != nullptr);
        // In the composer, never back on the call button (a Space there would join the call again).
        QTRY_COMPARE(QApplication::focusWidget(), composerField(now));
    }

    // Narrowed to the phone layout and widened again, the window keeps the focus in the open
    // conversation's composer, not on the window's first control.
    void widenedFromThePhoneTheFocusIsBackWhereItWas()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        composerField(s)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
        w.window.resize(420, 800);
        QTRY_VERIFY(w.shell->phone() && w.shell->phone()->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible()
                    && QApplication::focusWidget()->objectName() == QStringLiteral("composerField"));
        w.window.resize(1440, 800);
        QTRY_VERIFY(!w.shell->phone());
        // The wide layout's conversation is made again; its composer takes the focus.
        QTRY_VERIFY((s = shownConversation(w.shell)) != nullptr);
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
    }

    // Signed in, the focus waits on the shell (where its keys are heard) until a conversation
    // opens; then that conversation's composer takes it, where the next keys are meant to go.
    void theFirstConversationOpenedTakesTheWaitingFocus()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        QTRY_VERIFY(w.shell->state()->draftsReady());
        QTRY_COMPARE(w.window.focusWidget(), static_cast<QWidget *>(w.shell));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QTRY_COMPARE(w.window.focusWidget(), composerField(s));
    }

    // Tabs switched with the pointer take no focus, so they draw no ring, also once the keyboard
    // was used in the window: the workbench's tabs on the desktop and the phone's tab bar. The
    // keys stay where they were (the composer), and Tab still reaches the tabs.
    void aClickedTabTakesNoFocus()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(generalOpenAndActive(w, world));
        ChatScaffold *s = shownConversation(w.shell);
        QWidget *field = composerField(s);
        field->setFocus(Qt::TabFocusReason);
        w.window.setAttribute(Qt::WA_KeyboardFocusChange);
        QAbstractButton *tasks = nullptr;
        QTRY_VERIFY((tasks = s->findChild<QAbstractButton *>(QStringLiteral("work-tabs-2"))) && tasks->isVisible());
        QTest::mouseClick(tasks, Qt::LeftButton);
        QTRY_VERIFY(!field->isVisible());
        QVERIFY(!tasks->hasFocus());
        QVERIFY(tasks->focusPolicy() & Qt::TabFocus);
        s->findChild<QAbstractButton *>(QStringLiteral("work-tabs-0"))->click();
        QTRY_VERIFY(field->isVisible());

        SignedInWindow phone(world.server, world.alice, QSize(420, 800));
        QTRY_VERIFY(phone.shell->phone() && phone.shell->phone()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&phone.window));
        phone.window.activateWindow();
        QVERIFY(waitForStillness());
        phone.window.setAttribute(Qt::WA_KeyboardFocusChange);
        // Tab reads on from the tab's page into the tab bar and round.
        for (int i = 0; i < 60 && !qobject_cast<PhoneTabButton *>(QApplication::focusWidget()); ++i) {
            QWidget *f = QApplication::focusWidget();
            QTest::keyClick(f ? f : &phone.window, Qt::Key_Tab);
        }
        QVERIFY(qobject_cast<PhoneTabButton *>(QApplication::focusWidget()));
        for (const char *name : {"phone-tab-you", "phone-tab-chats"}) {
            auto *tab = phone.shell->phone()->findChild<QAbstractButton *>(QString::fromLatin1(name));
            QVERIFY2(tab && tab->isVisible(), name);
            // The keys were in the tab going away: they go on in the one shown, not on the bar.
            QWidget *inTab = phone.shell->phone()->tabArea();
            tabStopsInReadingOrder(inTab).value(0)->setFocus(Qt::TabFocusReason);
            QTest::mouseClick(tab, Qt::LeftButton);
            QTRY_VERIFY2(tab->isChecked(), name);
            QVERIFY2(!tab->hasFocus(), name);
            QVERIFY2(tab->focusPolicy() & Qt::TabFocus, name);
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(now && now->isVisible() && inTab->isAncestorOf(now), name);
        }
    }

    // In the window's Inbox, the toast's Undo after a Done from the keyboard is one Tab away, and
    // Esc there goes back to the row: it does not fold the tray as Esc elsewhere in it does.
    void escapeOnTheInboxUndoGoesBackToTheRow()
    {
        World world;
        for (int i = 0; i < 3; ++i)
            world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("@alice look %1").arg(i));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(QTest::qWaitFor([&] { return w.shell->state()->draftsReady(); }, 10000));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        w.shell->navigation()->openHome();
        InboxTray *tray = nullptr;
        const auto needsYou = [&] {
            QList<QWidget *> rows;
            if (tray)
                for (const QString &key : tray->rowOrder())
                    if (key.startsWith(QLatin1String("ny:")))
                        if (QWidget *row = tray->rowFor(key))
                            rows << row;
            return rows;
        };
        QTRY_VERIFY((tray = w.window.findChild<InboxTray *>()) && tray->isVisible() && needsYou().size() == 3);
        QWidget *row = needsYou().first();
        row->setFocus(Qt::TabFocusReason);
        w.window.setAttribute(Qt::WA_KeyboardFocusChange);
        QWidget *done = row->findChild<QWidget *>(QStringLiteral("needs-you-done"));
        QTRY_VERIFY(done->isVisible());
        done->setFocus(Qt::TabFocusReason);
        QTest::keyClick(done, Qt::Key_Space);
        QWidget *undo = tray->toastView()->undoAction();
        QTRY_VERIFY(undo->isVisible() && needsYou().size() == 2);
        QWidget *place = QApplication::focusWidget();
        QVERIFY(place && needsYou().contains(place));
        QTest::keyClick(place, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), undo);
        QTest::keyClick(undo, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), place);
        QVERIFY(!w.shell->state()->shell()->trayFolded());
        QVERIFY(undo->isVisible());
    }

    // Narrowed with a pane as the place the person is (no conversation to push), the phone's
    // tab shows with the focus on a control of it, not on the page itself where no key works.
    void narrowedOnAPaneTheFocusIsOnTheTabsFirstControl()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(generalOpenAndActive(w, world));
        w.shell->navigation()->openSaved();
        QWidget *saved = nullptr;
        QTRY_VERIFY((saved = w.window.findChild<QWidget *>(QStringLiteral("sidebar-saved"))) && saved->isVisible());
        saved->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), saved);
        w.window.resize(420, 800);
        QTRY_VERIFY(w.shell->phone() && w.shell->phone()->isVisible());
        QVERIFY(waitForStillness());
        QWidget *focus = nullptr;
        QTRY_VERIFY((focus = QApplication::focusWidget()) && w.shell->phone()->isAncestorOf(focus)
                    && !qobject_cast<Route *>(focus) && focus->isVisible());
    }

    // Back from a conversation pushed over the phone's tabs, the keys go on from a control of the
    // tabs, not from the tab page itself, where no key works.
    void backFromAPushedConversationLeavesTheFocusOnAControl()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(generalOpenAndActive(w, world));
        w.window.resize(420, 800);
        QTRY_VERIFY(w.shell->phone() && w.shell->phone()->isVisible());
        QVERIFY(waitForStillness());
        QWidget *back = nullptr;
        QTRY_VERIFY((back = shownBack(w.window)) && back->isVisible());
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Space);
        QTRY_VERIFY(!shownConversation(w.shell));
        QVERIFY(waitForStillness());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY(w.shell->phone()->isAncestorOf(focus) && focus->isVisible());
        QVERIFY2(!qobject_cast<Route *>(focus), qPrintable(focus->objectName()));
    }

    // A dialog open while the window crosses the phone width keeps the focus: the phone's tabs,
    // made under it, and the wide layout, made again, leave it where the person types.
    void aDialogKeepsTheFocusAcrossThePhoneWidth()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(generalOpenAndActive(w, world));
        detach(w.shell->navigation()->createChannel());
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = w.window.findChild<QLineEdit *>(QStringLiteral("newChannelName"))) && name->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(name));
        QTest::keyClicks(name, QStringLiteral("launch"));
        for (const QSize size : {QSize(420, 800), QSize(1440, 800), QSize(420, 800)}) {
            const bool phone = size.width() < 760;
            w.window.resize(size);
            QTRY_VERIFY(phone == (w.shell->phone() && w.shell->phone()->isVisible()));
            QVERIFY(waitForStillness());
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(name));
        }
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-notes"));
        QCOMPARE(name->text(), QStringLiteral("launch-notes"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestFocusInWindow)
#include "tst_focus_in_window.moc"
