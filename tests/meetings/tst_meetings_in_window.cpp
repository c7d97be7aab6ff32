// Meetings in the signed-in window at every layout width: the chip under a conversation's
// header spans the conversation and keeps its Join button in reach; the card under the meeting
// message is as tall as it needs.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "meetings/ui/meeting_chips.h"
#include "meetings/ui/meeting_reminders.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_route.h"
#include "workspace/core/wire.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"

#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct MeetingWorld {
    testing::WorkspaceServer server;
    QString alice, bob, general;

    MeetingWorld()
    {
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
    }
    testing::Workspace &ws() { return server.workspace(); }
    // A meeting of #general that starts in five minutes: starting soon, joinable.
    QString soon(const QString &title)
    {
        const json::Object m = ws().get<testing::MeetingsDomain>().create(
            alice, general, title, testing::iso(Clock::system().nowUs() + 5 * 60'000'000LL), 30);
        return json::stringOr(m, "id");
    }
};

// The conversation screen shown for the window's width.
ChatScaffold *shownConversation(HomeShell *shell)
{
    if (ChatScaffold *s = shell->phoneRoute()->scaffold(); s && s->isVisible())
        return s;
    ChatScaffold *s = shell->conversation()->scaffold();
    return s && s->isVisible() ? s : nullptr;
}

} // namespace

class TestMeetingsInWindow : public QObject {
    Q_OBJECT
private slots:
    void theChipSpansTheConversationAtEveryWidth()
    {
        MeetingWorld world;
        world.soon(QStringLiteral("Quarterly planning with the whole design and engineering group"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));

        for (const int width : {1440, 1100, 900, 700, 1280}) {
            w.window.resize(width, 800);
            ChatScaffold *conversation = nullptr;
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
            const QRect joinBox(join->mapTo(chip, QPoint(0, 0)), join->size());
            QVERIFY2(chip->rect().contains(joinBox), qPrintable(QString::number(width)));
            auto *mark = chip->findChild<QWidget *>(QStringLiteral("meeting-status-startingSoon"));
            QVERIFY(mark && mark->isVisible());
            QVERIFY(chip->rect().contains(QRect(mark->mapTo(chip, QPoint(0, 0)), mark->size())));
            QVERIFY(mark->width() >= mark->sizeHint().width());

            // The card under the message that announced it is as tall as its wrapped title
            // needs: its actions whole inside it.
            MeetingCard *card = nullptr;
            QTRY_VERIFY((card = conversation->findChild<MeetingCard *>()) && card->isVisible());
            QTRY_VERIFY2(card->height() >= card->heightForWidth(card->width()), qPrintable(QString::number(width)));
            for (auto *b : card->findChildren<QPushButton *>())
                if (b->isVisible())
                    QVERIFY2(card->rect().contains(QRect(b->mapTo(card, QPoint(0, 0)), b->size())),
                             qPrintable(QString::number(width) + b->text()));
        }
    }

    // A reminder banner floats over whatever the window shows at each width, whole.
    void theReminderStaysOnTopAtEveryWidth()
    {
        MeetingWorld world;
        const QString id = world.soon(QStringLiteral("Quarterly planning with the whole design and engineering group"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        QTest::qWait(200);
        world.ws().get<testing::MeetingsDomain>().remind(id);
        for (const int width : {1440, 700, 1100, 700, 1440}) {
            w.window.resize(width, 800);
            MeetingReminderBanner *banner = nullptr;
            QTRY_VERIFY((banner = w.window.findChild<MeetingReminderBanner *>()) && banner->isVisible());
            QTRY_VERIFY2([&] {
                QWidget *top = w.window.childAt(banner->mapTo(&w.window, banner->rect().center()));
                return top && (top == banner || banner->isAncestorOf(top));
            }(), qPrintable(QString::number(width)));
            QVERIFY(banner->height() >= banner->heightForWidth(banner->width()));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMeetingsInWindow)
#include "tst_meetings_in_window.moc"
