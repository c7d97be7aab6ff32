// Meetings in the signed-in window at every layout width: the chip under a conversation's
// header spans the conversation and keeps its Join button in reach; the card under the meeting
// message is as tall as it needs.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/conversation_header.h"
#include "inbox/ui/needs_you_row_view.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/popup_menu.h"
#include "meetings/ui/meeting_chips.h"
#include "search/ui/workspace_search_view.h"
#include "meetings/ui/meeting_reminders.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_route.h"
#include "shell/ui/phone_shell.h"
#include "workspace/core/wire.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include "support/shell_state.h"
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A server of the test's own with two users who share one channel. The tests declare it before the
// window that signs in to it, so the window is destroyed first and the server outlives its client.
struct MeetingWorld {
    testing::WorkspaceServer server;
    QString alice, bob, general;

    MeetingWorld()
    {
        // A QVERIFY here would return from the constructor and let the test go on without a
        // server; qFatal ends the whole run.
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
        // Set before any window signs in, so a client finds meetings on from its first load.
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
    }
    testing::Workspace &ws() { return server.workspace(); }
    // A meeting of #general that starts in five minutes: starting soon, joinable.
    QString soon(const QString &title)
    {
        // The start is counted from the real system clock: 5 × 60,000,000 µs = 300 s ahead, for 30
        // minutes. Reminder texts and the starting-soon state depend on how much of those five
        // minutes has run out.
        const json::Object m = ws().get<testing::MeetingsDomain>().create(
            alice, general, title, testing::iso(Clock::system().nowUs() + 5 * 60'000'000LL), 30);
        return json::stringOr(m, "id");
    }
};

} // namespace

// Loading, layout and motion run in the event loop, so the tests poll with QTRY_ and qWaitFor
// instead of checking once. Many of those conditions also assign the pointer they test: each try
// looks the widget up afresh, and once the condition holds the pointer is set for the lines after
// it.
class TestMeetingsInWindow : public QObject {
    Q_OBJECT
private slots:
    void theChipSpansTheConversationAtEveryWidth()
    {
        MeetingWorld world;
        // A long title is the hard case: it competes with Join and the status for the chip's width
        // and can make the card wrap.
        world.soon(QStringLiteral("Quarterly planning with the whole design and engineering group"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        // The channel has to be there before the next line, which dereferences it.
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));

        // One window goes through all widths, and the last step grows from 700 to 1280, so going
        // back to a wide layout is checked as well as narrowing.
        for (const int width : {1440, 1100, 900, 700, 1280}) {
            w.window.resize(width, 800);
            ChatScaffold *conversation = nullptr;
            // Looked up again at each width, since a change of layout may show another scaffold; a
            // pointer from the step before could be stale.
            QVERIFY2(QTest::qWaitFor([&] { return (conversation = shownConversation(shell)) != nullptr; }, 10000),
                     qPrintable(QString::number(width)));
            MeetingChipSlot *slot = nullptr;
            QTRY_VERIFY((slot = conversation->findChild<MeetingChipSlot *>()) && slot->shown());
            MeetingChip *chip = slot->chip();
            auto *join = chip->findChild<QPushButton *>(QStringLiteral("meeting-join"));
            QVERIFY(join);
            // The strip fills the conversation's width, and settles at its full height.
            QTRY_COMPARE(slot->width(), conversation->width());
            QTRY_COMPARE(chip->width(), slot->width());
            QTRY_COMPARE(chip->height(), slot->height());
            QTRY_VERIFY(slot->height() >= chip->minimumHeight());
            // Join and the status stay whole inside it.
            QVERIFY2(join->isVisible() && join->isEnabled(), qPrintable(QString::number(width)));
            // Join's box in the chip's coordinates; its position alone is relative to its own
            // parent, which need not be the chip.
            const QRect joinBox(join->mapTo(chip, QPoint(0, 0)), join->size());
            QVERIFY2(chip->rect().contains(joinBox), qPrintable(QString::number(width)));
            auto *mark = chip->findChild<QWidget *>(QStringLiteral("meeting-status-startingSoon"));
            QVERIFY(mark && mark->isVisible());
            QVERIFY(chip->rect().contains(QRect(mark->mapTo(chip, QPoint(0, 0)), mark->size())));
            // Lying inside the chip isn't enough: a mark squeezed to a few pixels would too, so
            // its width is held against its size hint.
            QVERIFY(mark->width() >= mark->sizeHint().width());

            // The card under the message that announced it is as tall as its wrapped title
            // needs: its actions whole inside it.
            MeetingCard *card = nullptr;
            QTRY_VERIFY((card = conversation->findChild<MeetingCard *>()) && card->isVisible());
            // The height needed is asked for at the width the card has now, as a narrower card can
            // wrap its title into more lines. Polled, because the width may change first and the
            // height a layout pass later.
            QTRY_VERIFY2(card->height() >= card->heightForWidth(card->width()), qPrintable(QString::number(width)));
            // Hidden buttons are passed over; their geometry may never have been laid out.
            for (auto *b : card->findChildren<QPushButton *>())
                if (b->isVisible())
                    QVERIFY2(card->rect().contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size())),
                             qPrintable(QString::number(width) + b->text()));
        }
    }

    // The classic layout's conversation shows its meetings as the clear desk's does: the strip
    // under the header, the card under the meeting's message and "Schedule a meeting".
    void theClassicConversationShowsItsMeetings()
    {
        MeetingWorld world;
        world.soon(QStringLiteral("Planning"));
        // Declared before the window and so destroyed after it, which keeps it alive while the
        // window uses the layout made with it.
        QObject owner;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800), classicLayout(&owner));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        // classic() is checked together with the conversation, so the test can't pass on the other
        // layout.
        QTRY_VERIFY(shell->classic() && (s = shownConversation(shell)));
        MeetingChipSlot *slot = nullptr;
        // shown() is the slot's own state, while isVisible() also needs its ancestors to be
        // visible; a strip in a hidden page could pass the first alone.
        QTRY_VERIFY((slot = s->findChild<MeetingChipSlot *>()) && slot->shown() && slot->isVisible());
        MeetingCard *card = nullptr;
        QTRY_VERIFY((card = s->findChild<MeetingCard *>()) && card->isVisible());
        QAbstractButton *schedule = nullptr;
        // Searched in this conversation's header, so a button of the same name elsewhere in the
        // window doesn't count.
        QTRY_VERIFY((schedule = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-schedule-meeting")))
                    && schedule->isVisible());
        saveShot(&w.window, QStringLiteral("classic-meetings"));
        QTest::mouseClick(schedule, Qt::LeftButton);
        QTRY_VERIFY(w.window.findChild<QWidget *>(QStringLiteral("meeting-editor")));
    }

    // In the compact layout the meeting strip is tall enough for its Join and nothing covers it,
    // whether the conversation was opened from the Inbox or from the list.
    void joinIsWholeInTheCompactStrip_data()
    {
        QTest::addColumn<bool>("fromInbox");
        QTest::newRow("from the list") << false;
        QTest::newRow("from the Inbox") << true;
    }
    void joinIsWholeInTheCompactStrip()
    {
        QFETCH(bool, fromInbox);
        // Installed before the window exists, so its widgets take their sizes from this style from
        // the start; the heights checked below depend on it.
        installRuvoStyle();
        MeetingWorld world;
        world.soon(QStringLiteral("Planning"));
        // The mention is posted before alice signs in and gives her the Inbox row that is clicked
        // below.
        if (fromInbox)
            world.ws().postMessage(world.general, world.bob, QStringLiteral("@alice can you join?"));
        SignedInWindow w(world.server, world.alice, QSize(700, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        QTRY_VERIFY(shell->phone());
        if (fromInbox) {
            NeedsYouRowView *row = nullptr;
            // The lambda is called in place, so each try walks the rows again. With several
            // visible rows the last one found is taken.
            QTRY_VERIFY([&] {
                for (NeedsYouRowView *r : shell->phone()->findChildren<NeedsYouRowView *>())
                    if (r->isVisible())
                        row = r;
                return row != nullptr;
            }());
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        } else {
            shell->phone()->select(PhoneTab::chats);
            detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        }
        ChatScaffold *s = nullptr;
        // Comparing with the route's scaffold makes sure the conversation is the one on the phone
        // route, not another that is still in the window.
        QTRY_VERIFY((s = shownConversation(shell)) && s == shell->phoneRoute()->scaffold());
        MeetingChipSlot *slot = nullptr;
        QTRY_VERIFY((slot = s->findChild<MeetingChipSlot *>()) && slot->shown() && slot->isVisible());
        auto *join = slot->chip()->findChild<QPushButton *>(QStringLiteral("meeting-join"));
        QVERIFY(join);
        // Settled: the strip is as tall as the chip asks, and Join is whole in it and on top.
        QTRY_COMPARE(slot->height(), slot->chip()->sizeHint().height());
        QTRY_VERIFY(join->height() <= slot->height());
        // Measured once, after the waits above: taken before the strip had its final height, the
        // box could be out of date for this check and for joinOnTop() below.
        const QRect joinBox(join->mapTo(slot, QPoint(0, 0)), join->size());
        QVERIFY2(slot->rect().contains(joinBox),
                 qPrintable(QStringLiteral("%1 in %2").arg(joinBox.height()).arg(slot->height())));
        // What stands under the strip moves down once the layout it asked for runs.
        QString covering;
        // childAt() gives the deepest widget at a point, so a cover shows up as something other
        // than Join or a child of it. Two opposite corners and the centre are tried; bottomRight()
        // is still the last pixel inside the box. The name of the first widget in the way, or
        // "nothing" where no child lies there, is kept for the failure message.
        const auto joinOnTop = [&] {
            for (const QPoint corner : {joinBox.topLeft(), joinBox.bottomRight(), joinBox.center()}) {
                QWidget *top = w.window.childAt(slot->mapTo(&w.window, corner));
                if (top != join && !join->isAncestorOf(top)) {
                    covering = top ? top->objectName() : QStringLiteral("nothing");
                    return false;
                }
            }
            return true;
        };
        QTRY_VERIFY2(joinOnTop(), qPrintable(covering));
        // The row's name goes into the file name, so each row keeps its own picture: "from the
        // list" gives compact-join-from-the-list.
        saveShot(&w.window,
                 QStringLiteral("compact-join-")
                     + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // A reminder banner floats over whatever the window shows at each width, whole.
    void theReminderStaysOnTopAtEveryWidth()
    {
        MeetingWorld world;
        const QString id = world.soon(QStringLiteral("Quarterly planning with the whole design and engineering group"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        // The reminder comes over the account socket.
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        // Sent once and after the socket is up, as a push sent earlier could find no listener. The
        // widths below all have to show this one reminder.
        world.ws().get<testing::MeetingsDomain>().remind(id);
        // Narrow and wide take turns, 700 twice, so the banner has to last through changes in both
        // directions.
        for (const int width : {1440, 700, 1100, 700, 1440}) {
            w.window.resize(width, 800);
            MeetingReminderBanner *banner = nullptr;
            QTRY_VERIFY((banner = w.window.findChild<MeetingReminderBanner *>()) && banner->isVisible());
            QTRY_VERIFY2(
                [&] {
                    // A widget covered by a sibling still counts as visible, so the centre is
                    // hit-tested: the banner or something inside it must be what lies there.
                    QWidget *top = w.window.childAt(banner->mapTo(&w.window, banner->rect().center()));
                    return top && (top == banner || banner->isAncestorOf(top));
                }(),
                qPrintable(QString::number(width)));
            QTRY_VERIFY2(banner->height() >= banner->heightForWidth(banner->width()),
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(width)
                                        .arg(banner->height())
                                        .arg(banner->heightForWidth(banner->width()))));
        }
    }

    // On a phone-sized window the banner (at most 400 wide) lies at the right of the column 8 from
    // the window's sides, and its line is whole: measured at the width it is given, not the column's.
    void thePhoneReminderIsWholeAtTheRight()
    {
        MeetingWorld world;
        const QString id = world.soon(QStringLiteral("Phone check"));
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady(); }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        world.ws().get<testing::MeetingsDomain>().remind(id);
        MeetingReminderBanner *banner = nullptr;
        QTRY_VERIFY((banner = w.window.findChild<MeetingReminderBanner *>()) && banner->isVisible());
        // A little less than five minutes is left by now; part minutes count up, so 4 min 50 s
        // still reads 5 min. The text holds as long as set-up takes under a minute.
        QCOMPARE(banner->line(), QStringLiteral("Phone check starts in 5 min"));
        // The box lies inside its shadow's room (12 each side).
        QTRY_COMPARE(banner->mapTo(&w.window, QPoint(banner->width() - 12, 0)).x(), w.window.width() - 8);
        QVERIFY(banner->width() <= 400 + 24);
        // The column is 700 − 2 × 8 = 684 wide. A height worked out for that width could be too
        // small for a line that wraps at the banner's own.
        QTRY_VERIFY2(
            banner->height() >= banner->heightForWidth(banner->width()),
            qPrintable(QStringLiteral("%1 < %2").arg(banner->height()).arg(banner->heightForWidth(banner->width()))));
    }

    // On a phone-sized window a conversation covers the window's banners: a reminder shows over the
    // conversation itself, on top, and Join dismisses it.
    void aPhoneConversationShowsItsReminders()
    {
        MeetingWorld world;
        const QString id = world.soon(QStringLiteral("Phone check"));
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        QTRY_VERIFY(shell->phone());
        shell->phone()->select(PhoneTab::chats);
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && s == shell->phoneRoute()->scaffold());
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        world.ws().get<testing::MeetingsDomain>().remind(id);
        // The window and the conversation may each hold a banner, and a covered one is visible to
        // Qt as well. findChild() could return the wrong one, so all are walked and the one that
        // is hit at its centre is returned, or null.
        const auto shown = [&]() -> MeetingReminderBanner * {
            for (MeetingReminderBanner *b : w.window.findChildren<MeetingReminderBanner *>())
                if (b->isVisible()) {
                    QWidget *top = w.window.childAt(b->mapTo(&w.window, b->rect().center()));
                    if (top && (top == b || b->isAncestorOf(top)))
                        return b;
                }
            return nullptr;
        };
        QTRY_VERIFY(shown());
        QVERIFY(s->isAncestorOf(shown()));
        // shown() is asked again at each use, so no pointer is kept to a banner that may go away
        // in between.
        shown()->findChild<QPushButton *>(QStringLiteral("meeting-join"))->click();
        QTRY_VERIFY(!shown());
        QTRY_VERIFY(shell->state()->activeCall());
    }

    // A reminder over an open thread keeps its place at the window's bottom right (24 and 88), also
    // once the reply being written grows the thread's composer under it.
    void theReminderKeepsItsPlaceOverTheThreadComposer()
    {
        MeetingWorld world;
        world.ws().postMessage(world.general, world.bob, QStringLiteral("Shall we go over the plan?"));
        const QString id = world.soon(QStringLiteral("Planning"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && !s->engine()->messages().isEmpty());
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        QTextEdit *field = nullptr;
        // Looked for inside the thread pane, as the conversation's own composer has a field of the
        // same name.
        QTRY_VERIFY((field = s->threadPane()->findChild<QTextEdit *>(QStringLiteral("composerField")))
                    && field->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        world.ws().get<testing::MeetingsDomain>().remind(id);
        MeetingReminderBanner *banner = nullptr;
        QTRY_VERIFY((banner = w.window.findChild<MeetingReminderBanner *>()) && banner->isVisible());

        // The banner's box lies inside its shadow's room (12 each side).
        const auto box = [&] {
            return QRect(banner->mapTo(shell, QPoint(0, 0)), banner->size()).adjusted(12, 12, -12, -12);
        };
        const auto inPlace = [&] {
            const QRect b = box();
            // x + width is used because QRect::right() is one pixel less. In a shell of 1440 × 800
            // the box has to end at 1416 and 712.
            return shell->width() - (b.x() + b.width()) == 24 && shell->height() - (b.y() + b.height()) == 88;
        };
        QTRY_VERIFY(inPlace());
        // Climbs from the text field to the composer around it by class name; the loop ends with
        // null if there is none, which the check after it catches.
        QWidget *composer = field;
        while (composer && composer->metaObject()->className() != QByteArray("ruvo::WorkspaceComposer"))
            composer = composer->parentWidget();
        QVERIFY(composer);
        field->setFocus();
        for (int line = 0; line < 4; ++line) {
            QTest::keyClicks(field, QStringLiteral("one more line of the reply"));
            // Shift+Return breaks the line inside the field, so four presses make the reply
            // taller.
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        }
        // Proves that the composer grew; without it the last check would say nothing about a
        // composer that stayed small.
        QTRY_VERIFY(composer->height() > 100);
        QVERIFY(waitForStillness());
        // Checked once, after things are still. A retry would accept the first moment the banner
        // is in place, even if it moves afterwards.
        QVERIFY(inPlace());
    }

    // A search in a conversation that shows its meeting strip, made and left by keyboard: the
    // picked message shows in the search-result card and the focus goes on in the composer;
    // a search given up gives the focus back to the control it was asked from.
    // From the calendar by keyboard: Enter on a meeting opens its details, and its conversation
    // button opens the conversation ready to write in (not on the window's first control).
    void aMeetingOpensItsConversationReadyToWrite()
    {
        installRuvoStyle(); // Enter presses the focused entry through the application style
        MeetingWorld world;
        const QString id = world.soon(QStringLiteral("Planning"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        // focusWidget() is null while no window of the application is active, so the focus check
        // at the end needs this.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        shell->state()->shell()->openPane(ShellPane::calendar);
        QAbstractButton *block = nullptr;
        QTRY_VERIFY((block = w.window.findChild<QAbstractButton *>(QStringLiteral("calendar-block-") + id))
                    && block->isVisible());
        block->setFocus(Qt::TabFocusReason);
        QTest::keyClick(block, Qt::Key_Return);
        QPushButton *open = nullptr;
        QTRY_VERIFY((open = w.window.findChild<QPushButton *>(QStringLiteral("meeting-open-channel")))
                    && open->isVisible());
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Space);
        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && s->isVisible());
        // Polled, since the focus may move after the conversation shows. The search starts from
        // the conversation's composer, so a thread's field wouldn't pass.
        QTRY_COMPARE(QApplication::focusWidget(), s->composer()->findChild<QWidget *>(QStringLiteral("composerField")));
    }

    void aSearchFromTheHeaderLeavesTheFocusWhereThePersonGoesOn_data()
    {
        QTest::addColumn<bool>("pick");
        QTest::newRow("picked") << true;
        QTest::newRow("given up") << false;
    }
    void aSearchFromTheHeaderLeavesTheFocusWhereThePersonGoesOn()
    {
        QFETCH(bool, pick);
        MeetingWorld world;
        world.soon(QStringLiteral("Planning"));
        // The word typed into the search below is in this message, so a message can be among the
        // results.
        world.ws().postMessage(world.general, world.bob, QStringLiteral("the budget sheet is ready"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && !s->engine()->messages().isEmpty());
        MeetingChipSlot *slot = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && (slot = s->findChild<MeetingChipSlot *>()) && slot->shown());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Start-up is over (loads, the landing, motion), so what follows is the keyboard's doing.
        QTRY_VERIFY_WITH_TIMEOUT(!shell->state()->loading() && shell->state()->connected()
                                     && needsYouIn(*shell->state()) && !shell->state()->isLandingCorrectionArmed(),
                                 10000);
        QVERIFY(waitForStillness());
        // Taken again now that loading is over, as the scaffold may have been replaced since. From
        // here on it must stay the same one: the QPointer turns null if it is destroyed, and the
        // picked branch checks that before using s again.
        s = shownConversation(shell);
        QVERIFY(s);
        const QPointer<ChatScaffold> shown(s);

        // The focus has to return to this very button, so a header built anew would fail the test;
        // the QPointer tells that apart from focus that merely went elsewhere.
        const QPointer<QAbstractButton> more =
            s->header()->findChild<QAbstractButton *>(QStringLiteral("header-actions"));
        QVERIFY(more);
        more->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), more);
        QTest::keyClick(more, Qt::Key_Space);
        MenuRow *search = nullptr;
        QTRY_VERIFY([&] {
            for (MenuRow *r : w.window.findChildren<MenuRow *>())
                if (r->isVisible() && r->text() == QStringLiteral("Search in this conversation"))
                    search = r;
            return search != nullptr;
        }());
        QTest::mouseClick(search, Qt::LeftButton);
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = w.window.findChild<QLineEdit *>(QStringLiteral("search-field"))) && field->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        if (pick) {
            QTest::keyClicks(field, QStringLiteral("budget"));
            WorkspaceSearchView *view = w.window.findChild<WorkspaceSearchView *>();
            QVERIFY(view);
            // Results are a variant; this gives the index of the first that holds a message, or -1
            // while there is none.
            const auto messageAt = [&] {
                const auto &results = view->search()->results();
                for (int i = 0; i < results.size(); ++i)
                    if (const auto *r = std::get_if<WorkspaceSearchResult>(&results[i]); r && r->message)
                        return i;
                return -1;
            };
            QTRY_VERIFY(messageAt() >= 0);
            // Both sides are read again after each key, since results may still arrive and shift
            // the message's place.
            while (view->search()->selected() < messageAt())
                QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(!w.window.findChild<QWidget *>(QStringLiteral("workspace-search")));
            QVERIFY2(shown, "the conversation was replaced");
            QWidget *card = nullptr;
            QTRY_VERIFY((card = s->findChild<QWidget *>(QStringLiteral("search-result-body"))) && card->isVisible());
            QWidget *composer = s->composer()->findChild<QWidget *>(QStringLiteral("composerField"));
            QTRY_COMPARE(QApplication::focusWidget(), composer);
            QTest::keyClicks(composer, QStringLiteral("found it"));
            // The exact text also shows that nothing typed into the search ended up in the
            // composer.
            QCOMPARE(qobject_cast<QTextEdit *>(composer)->toPlainText(), QStringLiteral("found it"));
        } else {
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!w.window.findChild<QWidget *>(QStringLiteral("workspace-search")));
            QVERIFY2(more, "the header was rebuilt");
            QTRY_COMPARE(QApplication::focusWidget(), more.data());
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMeetingsInWindow)
#include "tst_meetings_in_window.moc"
