// A meeting reminder floating over the lists of the signed-in window leaves their last rows in
// reach: the phone's Inbox and an open conversation scroll their ends out from under it.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "inbox/ui/inbox_tray.h"
#include "kit/ui/virtual_column.h"
#include "meetings/ui/meeting_reminders.h"
#include "shell/shell_navigation.h"
#include "shell/ui/phone_shell.h"
#include "workspace/core/wire.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"

#include <QTest>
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
