// A meeting reminder in the signed-in window: where it stands (the bottom right, under any dialog's
// dim), and the lists it floats over leave their last rows in reach: the phone's Inbox and an open
// conversation scroll their ends out from under it.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "inbox/ui/inbox_tray.h"
#include "kit/ui/modal.h"
#include "kit/ui/virtual_column.h"
#include "meetings/ui/meeting_reminders.h"
#include "shell/shell_navigation.h"
#include "shell/ui/phone_route.h"
#include "shell/ui/phone_shell.h"
#include "workspace/core/wire.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"

#include <QTest>
#include <QTextEdit>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// alice and bob: bob's notes in #general, his mentions of alice in rooms of their own, and a
// meeting in #general that starts in five minutes.
struct World : AliceAndBob {
    QString meeting;
    World() : AliceAndBob(30)
    {
        auto &ws = server.workspace();
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
        // One conversation each: rows enough to fill a phone's Inbox.
        for (int i = 0; i < 14; ++i) {
            const QString c = ws.addChannel(QStringLiteral("room-%1").arg(i + 1), {alice, bob}, false, bob);
            ws.postMessage(c, bob, QStringLiteral("@alice question %1").arg(i + 1));
        }
        const json::Object m =
            ws.get<testing::MeetingsDomain>().create(alice, general, QStringLiteral("Weekly sync"),
                                                     testing::iso(Clock::system().nowUs() + 5 * 60'000'000LL), 30);
        meeting = json::stringOr(m, "id");
    }
    void remind() { server.workspace().get<testing::MeetingsDomain>().remind(meeting); }
};

// The box of the reminder banner shown on top in the window (its shadow's room left out).
std::optional<QRect> bannerBox(QWidget &window)
{
    for (MeetingReminderBanner *b : window.findChildren<MeetingReminderBanner *>())
        if (b->isVisible())
            return QRect(b->mapTo(&window, QPoint(0, 0)), b->size()).adjusted(12, 12, -12, -12);
    return std::nullopt;
}

// The bottom of the list's last row in the window once the list is scrolled to its end.
int lastRowBottomAtEnd(VirtualColumn *list, QWidget &window)
{
    list->jumpTo(list->maxExtent());
    const std::optional<QRect> last = list->entryRect(list->count() - 1);
    return last ? list->viewport()->mapTo(&window, last->bottomLeft()).y() : -1;
}

} // namespace

class TestRemindersInWindow : public QObject {
    Q_OBJECT
private slots:
    // The banner's box stands 24 from the right and 88 from the bottom of what it floats over (on
    // phones 8 and 80), whatever composer lies under it, and a dialog's dim covers it.
    void theReminderStandsAtTheBottomRight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("conversation");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::newRow("desk conversation") << QSize(1280, 720) << true << 24 << 88;
        QTest::newRow("phone inbox") << QSize(420, 800) << false << 8 << 80;
        QTest::newRow("phone conversation") << QSize(420, 800) << true << 8 << 80;
    }
    void theReminderStandsAtTheBottomRight()
    {
        QFETCH(QSize, size);
        QFETCH(bool, conversation);
        QFETCH(int, right);
        QFETCH(int, bottom);
        World world;
        SignedInWindow w(world.server, world.alice, size);
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        const bool phone = size.width() < 760;
        if (phone) {
            QTRY_VERIFY(shell->phone());
            shell->phone()->select(conversation ? PhoneTab::chats : PhoneTab::inbox);
        }
        ChatScaffold *s = nullptr;
        if (conversation) {
            detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
            QTRY_VERIFY((s = shownConversation(shell)) && s->composer() && s->composer()->isVisible());
        }
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->connected(), 10000);
        world.remind();
        QTRY_VERIFY(bannerBox(w.window));
        QVERIFY(waitForStillness());
        // The banner a person sees: on top at its centre.
        MeetingReminderBanner *banner = nullptr;
        for (MeetingReminderBanner *b : w.window.findChildren<MeetingReminderBanner *>()) {
            QWidget *top = b->isVisible() ? w.window.childAt(b->mapTo(&w.window, b->rect().center())) : nullptr;
            if (top && (top == b || b->isAncestorOf(top)))
                banner = b;
        }
        QVERIFY(banner);
        // What the banners float over: the window's shell, or on phones the conversation's column.
        QWidget *over = banner->parentWidget();
        while (over && !qobject_cast<MeetingReminderHost *>(over))
            over = over->parentWidget();
        QVERIFY(over && over->parentWidget());
        over = over->parentWidget();
        QCOMPARE(phone && conversation, s && s->isAncestorOf(over));
        const QRect box = QRect(banner->mapTo(over, QPoint(0, 0)), banner->size()).adjusted(12, 12, -12, -12);
        QCOMPARE(over->width() - (box.x() + box.width()), right);
        QCOMPARE(over->height() - (box.y() + box.height()), bottom);
        QVERIFY(box.width() <= 400);
        saveShot(&w.window,
                 QStringLiteral("reminder-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        if (conversation) {
            // Not lifted above the composer, however tall it grows.
            QTextEdit *field = s->composer()->findChild<QTextEdit *>(QStringLiteral("composerField"));
            QVERIFY(field);
            field->setFocus();
            for (int line = 0; line < 4; ++line) {
                QTest::keyClicks(field, QStringLiteral("one more line"));
                QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
            }
            QTRY_VERIFY(s->composer()->height() > 100);
            QVERIFY(waitForStillness());
            QCOMPARE(QRect(banner->mapTo(over, QPoint(0, 0)), banner->size()).adjusted(12, 12, -12, -12), box);
        }

        // A dialog's dim lies over the banner: a click there reaches the dialog's barrier.
        auto *panel = new DialogPanel(QStringLiteral("Something else"));
        Route *dialog = openDialog(shell, panel);
        QVERIFY(waitForStillness());
        const QPoint centre = banner->mapTo(&w.window, banner->rect().center());
        QWidget *top = w.window.childAt(centre);
        QVERIFY2(top && (top == dialog || dialog->isAncestorOf(top)), top ? qPrintable(top->objectName()) : "nothing");
        dialog->close();
        QTRY_VERIFY([&] {
            QWidget *now = w.window.childAt(centre);
            return now && (now == banner || banner->isAncestorOf(now));
        }());
    }

    void thePhonesInboxEndsAboveTheReminder()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(420, 800));
        QVERIFY(QTest::qWaitFor([&] { return w.shell->state()->draftsReady() && w.shell->phone(); }, 10000));
        w.shell->phone()->select(PhoneTab::inbox);
        InboxTray *tray = nullptr;
        QTRY_VERIFY((tray = w.shell->phone()->findChild<InboxTray *>()) && tray->isVisible()
                    && tray->rowOrder().size() > 10);
        QTRY_VERIFY_WITH_TIMEOUT(w.shell->state()->connected(), 10000);
        world.remind();
        QTRY_VERIFY(bannerBox(w.window));
        QVERIFY(waitForStillness());
        VirtualColumn *list = tray->list();
        QVERIFY(list->maxExtent() > 0);
        const QRect banner = *bannerBox(w.window);
        QVERIFY(banner.left() < list->mapTo(&w.window, QPoint(list->width(), 0)).x());
        QTRY_VERIFY2(lastRowBottomAtEnd(list, w.window) <= banner.top(),
                     qPrintable(QStringLiteral("%1 > %2").arg(lastRowBottomAtEnd(list, w.window)).arg(banner.top())));
        // The keyboard's End stops with the last row above the banner too.
        list->jumpTo(0);
        tray->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(tray, Qt::Key_End);
        QWidget *row = tray->rowFor(tray->rowOrder().last());
        QTRY_VERIFY(row && row->hasFocus());
        QVERIFY(row->mapTo(&w.window, QPoint(0, row->height())).y() <= banner.top());
    }

    void aConversationsLastMessageEndsAboveTheReminder()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 720));
        QVERIFY(QTest::qWaitFor(
            [&] { return w.shell->state()->draftsReady() && w.shell->state()->channelById(world.general); }, 10000));
        detach(w.shell->navigation()->openConversation(*w.shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(w.shell)) && !s->engine()->messages().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w.shell->state()->connected(), 10000);
        world.remind();
        QTRY_VERIFY(bannerBox(w.window));
        QVERIFY(waitForStillness());
        VirtualColumn *list = nullptr;
        for (VirtualColumn *c : s->findChildren<VirtualColumn *>())
            if (c->isVisible() && c->count() > 0 && (!list || c->height() > list->height()))
                list = c;
        QVERIFY(list);
        const QRect banner = *bannerBox(w.window);
        const QRect listBox(list->mapTo(&w.window, QPoint(0, 0)), list->size());
        QVERIFY(banner.intersects(listBox));
        QTRY_VERIFY2(lastRowBottomAtEnd(list, w.window) <= banner.top(),
                     qPrintable(QStringLiteral("%1 > %2").arg(lastRowBottomAtEnd(list, w.window)).arg(banner.top())));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestRemindersInWindow)
#include "tst_reminders_in_window.moc"
