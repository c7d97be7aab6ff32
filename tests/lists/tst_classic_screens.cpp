// The classic screens offscreen: the sidebar's navigation rows, chips, filter and empty states,
// the top bar and rail, and the activity page over the test workspace.
#include "kit/theme_host.h"
#include "base/async.h"
#include "lists/classic/ui/classic_sidebar.h"
#include "lists/classic/ui/classic_tile.h"
#include "lists/classic/ui/workspace_activity_page.h"
#include "lists/classic/ui/workspace_top_bar.h"
#include "lists/list_fixtures.h"

#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/navigator.h"
#include "server/api.h"
#include "workspace/workspace_server.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct SidebarWorld {
    FixedHost window{ruvoTheme(RuvoTokens::classic())};
    ClassicSidebar *sidebar = nullptr;
    int refreshes = 0, newMessages = 0, creates = 0, homes = 0, activities = 0;

    SidebarWorld()
    {
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        sidebar = new ClassicSidebar(&window);
        l->addWidget(sidebar, 0, Qt::AlignLeft);
        window.resize(1000, 800);
        window.show();
    }
    ClassicSidebarArgs args(QList<Channel> channels)
    {
        ClassicSidebarArgs a;
        a.channels = std::move(channels);
        a.onRefresh = [this] { ++refreshes; };
        a.onNewMessage = [this] { ++newMessages; };
        a.onCreateChannel = [this] { ++creates; };
        a.onOpenHome = [this] { ++homes; };
        a.onOpenActivity = [this] { ++activities; };
        return a;
    }
};

// Colours read from a rendering match a token within a little antialiasing.
bool near(const QColor &seen, const QColor &token, int tolerance = 4)
{
    return std::abs(seen.red() - token.red()) <= tolerance && std::abs(seen.green() - token.green()) <= tolerance
           && std::abs(seen.blue() - token.blue()) <= tolerance;
}

QList<Channel> someChannels()
{
    return {makeChannel({.id = QStringLiteral("g"), .name = QStringLiteral("general"), .unread = 150}),
            makeDirect({.id = QStringLiteral("d"), .username = QStringLiteral("bo")})};
}

} // namespace

class TestClassicScreens : public QObject {
    Q_OBJECT
private slots:
    void navigationRowsAndChips()
    {
        SidebarWorld w;
        ClassicSidebarArgs a = w.args(someChannels());
        a.selectedId = QStringLiteral("g");
        w.sidebar->setArgs(a);
        QCOMPARE(w.sidebar->navRow(QStringLiteral("Activity"))->badgeText(), QStringLiteral("99+"));
        QCOMPARE(w.sidebar->chipButton(ClassicChip::unread)->text(), QStringLiteral("Unread 150"));
        QVERIFY(w.sidebar->tileFor(QStringLiteral("g"))->isSelected());
        // DMs chooses the People chip.
        QTest::mouseClick(w.sidebar->navRow(QStringLiteral("DMs"))->surface(), Qt::LeftButton);
        QCOMPARE(w.sidebar->chip(), ClassicChip::people);
        QCOMPARE(w.sidebar->visible().size(), 1);
        QVERIFY(w.sidebar->chipButton(ClassicChip::people)->isChecked());
        // With Home selected no tile is, whatever the selected id.
        a.homeSelected = true;
        w.sidebar->setArgs(a);
        w.sidebar->setChip(ClassicChip::all);
        QVERIFY(!w.sidebar->tileFor(QStringLiteral("g"))->isSelected());
        QVERIFY(w.sidebar->navRow(QStringLiteral("Home"))->isSelected());
        QTest::mouseClick(w.sidebar->navRow(QStringLiteral("Activity"))->surface(), Qt::LeftButton);
        QCOMPARE(w.activities, 1);
    }

    // An update of the list (a message or a presence anywhere) keeps the keys on the conversation
    // and on the footer's control that held them.
    void updatesKeepTheKeys()
    {
        SidebarWorld w;
        w.sidebar->setArgs(w.args(someChannels()));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.sidebar->tileFor(QStringLiteral("d"))->setFocus(Qt::TabFocusReason);
        QList<Channel> updated = someChannels();
        updated[0] = makeChannel({.id = QStringLiteral("g"), .name = QStringLiteral("general"), .unread = 151});
        w.sidebar->setArgs(w.args(updated));
        QVERIFY(w.sidebar->tileFor(QStringLiteral("d"))->hasFocus());

        QWidget *settings = w.sidebar->findChild<QWidget *>(QStringLiteral("classic-footer-settings"));
        QTRY_VERIFY(settings->isVisible());
        settings->setFocus(Qt::TabFocusReason);
        w.sidebar->setArgs(w.args(someChannels()));
        QCOMPARE(QApplication::focusWidget(),
                 w.sidebar->findChild<QWidget *>(QStringLiteral("classic-footer-settings")));
    }

    void emptyStates()
    {
        SidebarWorld w;
        ClassicSidebarArgs a = w.args({});
        a.loading = true;
        w.sidebar->setArgs(a);
        QCOMPARE(w.sidebar->emptyTitle(), QStringLiteral("Opening your conversations…"));
        a.loading = false;
        a.error = QStringLiteral("offline");
        w.sidebar->setArgs(a);
        QCOMPARE(w.sidebar->emptyTitle(), QStringLiteral("Couldn’t load conversations"));
        QTest::mouseClick(w.sidebar->emptyAction(), Qt::LeftButton);
        QCOMPARE(w.refreshes, 1);

        // With conversations, a failed refresh is a strip and the list stays.
        QList<Channel> read{makeChannel({.id = QStringLiteral("g"), .name = QStringLiteral("general")})};
        a.channels = read;
        w.sidebar->setArgs(a);
        QVERIFY(w.sidebar->findChild<QWidget *>(QStringLiteral("classic-refresh-strip")));
        QCOMPARE(w.sidebar->tiles().size(), 1);
        a.error.reset();
        w.sidebar->setArgs(a);

        // Unread with nothing unread; View all goes back to All.
        w.sidebar->setChip(ClassicChip::unread);
        QCOMPARE(w.sidebar->emptyTitle(), QStringLiteral("All caught up"));
        QTest::mouseClick(w.sidebar->emptyAction(), Qt::LeftButton);
        QCOMPARE(w.sidebar->chip(), ClassicChip::all);

        // A filter without results wins over the chip; Clear filter keeps the chip.
        w.sidebar->setChip(ClassicChip::channels);
        w.sidebar->filterField()->setText(QStringLiteral("zzz"));
        QCOMPARE(w.sidebar->emptyTitle(), QStringLiteral("No conversations found"));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.sidebar->emptyAction()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.sidebar->emptyAction(), Qt::Key_Space);
        QVERIFY(w.sidebar->filterField()->text().isEmpty());
        QCOMPARE(w.sidebar->chip(), ClassicChip::channels);
        QTRY_VERIFY(w.sidebar->filterField()->hasFocus()); // the button went with the empty state
        // Escape in the field empties it.
        w.sidebar->filterField()->setText(QStringLiteral("gen"));
        QTest::keyClick(w.sidebar->filterField(), Qt::Key_Escape);
        QVERIFY(w.sidebar->filterField()->text().isEmpty());
        // No direct messages and the People chip: the hello state starts one.
        w.sidebar->setChip(ClassicChip::people);
        QCOMPARE(w.sidebar->emptyTitle(), QStringLiteral("Start with a hello"));
        QTest::mouseClick(w.sidebar->emptyAction(), Qt::LeftButton);
        QCOMPARE(w.newMessages, 1);
    }

    // The overview's card is a soft tile with 2 by 4 px around it: the card's line and fill, and
    // selected the strong fill and line with the accent bar 16 px from its top and bottom. In front
    // a 44 px lead: the channel's icon on a soft surface, or the peer's avatar.
    void cardStyle()
    {
        FixedHost window{ruvoTheme(RuvoTokens::classic())};
        auto *col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        const Channel channel =
            makeChannel({.id = QStringLiteral("g"), .name = QStringLiteral("general"), .unread = 3});
        const Channel direct = makeDirect({.id = QStringLiteral("d"), .username = QStringLiteral("bo")});
        const std::optional<QString> me = QStringLiteral("me");
        auto *plain = new ClassicConversationTile(channel, {}, false, false, false, me, nullptr, &window);
        auto *chosen = new ClassicConversationTile(channel, {}, true, false, false, me, nullptr, &window);
        auto *dm = new ClassicConversationTile(direct, {}, false, true, false, me, nullptr, &window);
        for (QWidget *tile : {plain, chosen, dm})
            col->addWidget(tile);
        col->addStretch(1);
        window.resize(480, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus(); // no focus ring over what is measured
        const RuvoTokens &t = RuvoTokens::classic();
        for (ClassicConversationTile *tile : {plain, chosen, dm}) {
            QVERIFY(qobject_cast<SoftPress *>(tile->surface()));
            QCOMPARE(tile->surface()->geometry(), tile->rect().adjusted(2, 4, -2, -4));
        }
        const QImage a = plain->grab().toImage(), b = chosen->grab().toImage(), c = dm->grab().toImage();
        const int cy = plain->height() / 2, mid = plain->width() / 2;
        // The card's line and fill.
        QVERIFY(near(a.pixelColor(mid, 4), t.surfaceLine));
        QVERIFY(near(a.pixelColor(mid, 6), t.surface));
        QVERIFY(near(b.pixelColor(mid, 4), t.fillStrong));
        QVERIFY(near(b.pixelColor(mid, 6), t.fillStrong));
        // The channel's lead: a soft surface from 18 to 61 px, its line on the card's fill.
        for (int x : {18, 61})
            QVERIFY2(near(a.pixelColor(x, cy), t.surfaceLine), qPrintable(QString::number(x)));
        for (int x : {17, 62})
            QVERIFY2(near(a.pixelColor(x, cy), t.surface), qPrintable(QString::number(x)));
        // The accent bar of the selected card, 16 px from its top and bottom; none when not selected.
        QVERIFY(near(b.pixelColor(3, cy), t.accent));
        QVERIFY(near(b.pixelColor(3, 4 + 18), t.accent));
        QVERIFY(near(b.pixelColor(3, b.height() - 4 - 18), t.accent));
        QVERIFY(!near(b.pixelColor(3, 4 + 14), t.accent));
        QVERIFY(!near(a.pixelColor(3, cy), t.accent));
        // The peer's avatar fills the same 44 px; its presence dot, in the online colour, reaches
        // 2 px past the lower right corner.
        const int dy = dm->height() / 2;
        for (int x : {19, 60})
            QVERIFY2(near(c.pixelColor(x, dy), userColor(QStringLiteral("bo"))), qPrintable(QString::number(x)));
        QVERIFY(near(c.pixelColor(63, dy), t.surface));
        QVERIFY(near(c.pixelColor(61 + 2 - 5, dy + 22 + 2 - 5), t.positive));
        // Assistive technology reads one button per card, with its selection.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(chosen->surface());
        QCOMPARE(node->role(), QAccessible::Button);
        QVERIFY(node->state().selected);
        QCOMPARE(node->childCount(), 0);
        QVERIFY(!QAccessible::queryAccessibleInterface(plain->surface())->state().selected);
    }

    void topBarAndRail()
    {
        FixedHost window{ruvoTheme(RuvoTokens::classic())};
        auto *l = new QVBoxLayout(&window);
        auto *top = new WorkspaceTopBar(&window);
        auto *rail = new WorkspaceRail(&window);
        l->addWidget(top);
        l->addWidget(rail);
        int backs = 0, dms = 0, accounts = 0;
        WorkspaceTopBarArgs t;
        t.onBack = [&] { ++backs; };
        top->setArgs(t);
        QVERIFY(top->backButton()->isEnabled());
        QVERIFY(!top->forwardButton()->isEnabled());
        QVERIFY(!top->activityDot());
        t.unreadCount = 3;
        top->setArgs(t);
        QVERIFY(top->activityDot());

        WorkspaceRailArgs r;
        r.unreadCount = 250;
        r.onNewMessage = [&] { ++dms; };
        r.onOpenAccount = [&] { ++accounts; };
        rail->setArgs(r);
        WorkspaceRailButton *activity = rail->button(QStringLiteral("Activity"));
        QCOMPARE(activity->badgeText(), QStringLiteral("99+"));
        QCOMPARE(activity->toolTip(), QStringLiteral("Activity · 250 unread"));
        r.unreadCount = 0;
        rail->setArgs(r);
        QVERIFY(activity->badgeText().isEmpty());
        QCOMPARE(activity->toolTip(), QStringLiteral("Activity"));
        window.show();
        QTest::mouseClick(rail->button(QStringLiteral("Direct messages")), Qt::LeftButton);
        QCOMPARE(dms, 1);
        QTest::mouseClick(rail->accountAvatar(), Qt::LeftButton);
        QTest::mouseClick(rail->button(QStringLiteral("Settings")), Qt::LeftButton);
        QCOMPARE(accounts, 2);
    }

    void activityPage()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString quiet = ws.addChannel(QStringLiteral("quiet"), {alice, bob}, false, bob);
        const QString older = ws.addChannel(QStringLiteral("older"), {alice, bob}, false, bob);
        ws.postMessage(older, alice, QStringLiteral("mine"));
        const QString newer = ws.addChannel(QStringLiteral("newer"), {alice, bob}, false, bob);
        ws.postMessage(newer, alice, QStringLiteral("mine too"));
        Q_UNUSED(quiet);
        RuvoApiPtr api = makeRuvoApi(server.origin(), Timers::system());
        api->setToken(ws.createSession(alice));

        FixedHost window{ruvoTheme(RuvoTokens::classic())};
        auto *l = new QVBoxLayout(&window);
        auto *nav = new Navigator(&window);
        l->addWidget(nav);
        nav->push([](QWidget *parent) { return new QWidget(parent); });
        WorkspaceActivityPage *page = nullptr;
        QStringList opened;
        nav->push([&](QWidget *parent) {
            page = new WorkspaceActivityPage(
                api.get(), [&](const Channel &c) { opened << c.name(); }, parent);
            return page;
        });
        window.resize(900, 700);
        window.show();
        QVERIFY(page->loading());
        QVERIFY(!page->refreshButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !page->loading(); }, 10000));
        // Unread first: nothing unread for alice.
        QVERIFY(page->chip(true)->isChecked());
        QCOMPARE(page->emptyTitle(), QStringLiteral("You’re all caught up"));
        QTest::mouseClick(page->chip(false), Qt::LeftButton);
        QStringList names;
        for (const Channel &c : page->rows())
            names << c.name();
        QCOMPARE(names, (QStringList{"newer", "older"}));
        // A row closes the page, then opens its conversation.
        QTest::mouseClick(page->rowButtons().first(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{"newer"});
        QCOMPARE(nav->depth(), 1);

        // Refresh pressed from the keyboard, disabled while it loads: the keys wait on the page (they
        // fell to the back button, where the next Space left the page) and come back after.
        {
            WorkspaceActivityPage *again = nullptr;
            nav->push([&](QWidget *parent) {
                again = new WorkspaceActivityPage(api.get(), {}, parent);
                return again;
            });
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QVERIFY(QTest::qWaitFor([&] { return !again->loading(); }, 10000));
            again->refreshButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(again->refreshButton(), Qt::Key_Space);
            QVERIFY(again->loading());
            QCOMPARE(QApplication::focusWidget(), again);
            QVERIFY(QTest::qWaitFor([&] { return !again->loading(); }, 10000));
            QCOMPARE(QApplication::focusWidget(), again->refreshButton());
        }

        // A failed first load: the failure's text and the failure title.
        const QString origin = server.origin();
        server.stop();
        RuvoApiPtr refused = makeRuvoApi(origin, Timers::system());
        refused->setToken(QStringLiteral("any"));
        WorkspaceActivityPage failing(refused.get(), {});
        QVERIFY(QTest::qWaitFor([&] { return !failing.loading(); }, 10000));
        QVERIFY(failing.error() && !failing.error()->isEmpty());
        QCOMPARE(failing.emptyTitle(), QStringLiteral("Activity couldn’t load"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestClassicScreens)
#include "tst_classic_screens.moc"
