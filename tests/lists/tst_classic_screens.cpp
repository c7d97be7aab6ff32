// The classic screens offscreen: the sidebar's navigation rows, chips, filter and empty states,
// the top bar and rail, and the activity page over the test workspace.
#include "kit/theme_host.h"
#include "base/async.h"
#include "lists/classic/ui/classic_overview.h"
#include "lists/classic/ui/classic_sidebar.h"
#include "lists/classic/ui/classic_tile.h"
#include "lists/classic/ui/workspace_activity_page.h"
#include "lists/classic/ui/workspace_top_bar.h"
#include "lists/list_fixtures.h"

#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"
#include "server/api.h"
#include "workspace/workspace_server.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include "support/animations.h"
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

QColor blend(const QColor &under, const QColor &over, qreal alpha)
{
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * alpha,
                            under.greenF() + (over.greenF() - under.greenF()) * alpha,
                            under.blueF() + (over.blueF() - under.blueF()) * alpha);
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
        // From the keys, Return opens a row as Space does.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
            QTest::keyClick(w.sidebar->navRow(QStringLiteral("Activity"))->surface(), key);
        QCOMPARE(w.activities, 3);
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

    // A direct conversation's row carries its peer's presence dot either way: the online colour
    // when connected, the muted colour when not, ringed in the sidebar's ground and reaching 2 px
    // past the avatar's corner.
    void sidebarAvatarDot_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << true;
        QTest::newRow("offline") << false;
    }
    void sidebarAvatarDot()
    {
        QFETCH(bool, online);
        SidebarWorld w;
        ClassicSidebarArgs a = w.args(someChannels());
        if (online)
            a.onlineIds = {QStringLiteral("u-bo")};
        w.sidebar->setArgs(a);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ClassicConversationTile *tile = w.sidebar->tileFor(QStringLiteral("d"));
        ClassicAvatar *avatar = tile->avatar();
        QVERIFY(avatar);
        QCOMPARE(avatar->avatarSize(), 36.0);
        const RuvoTokens &desk = RuvoContext::of(tile).ruvo();
        const QImage shot = tile->grab().toImage();
        const QRectF dot = avatar->dotRect().translated(avatar->mapTo(tile, QPoint(0, 0)));
        QCOMPARE(dot.size(), QSizeF(10, 10));
        const QPointF corner = QPointF(avatar->mapTo(tile, QPoint(36, 36)));
        QCOMPARE(dot.bottomRight(), corner + QPointF(2, 2));
        const QPoint centre = dot.center().toPoint();
        QVERIFY2(near(shot.pixelColor(centre), online ? desk.positive : desk.inkMuted),
                 qPrintable(shot.pixelColor(centre).name()));
        QVERIFY(near(shot.pixelColor(QPoint(int(dot.left()) + 1, centre.y())), desk.canvas, 24));
    }

    // A row's surface: pressed, a splash of the strong colour at 6 % spreads over it (none when the
    // system asks for no animations); focused from the keys, a 1.5 px border in the strong colour.
    void navSurfaceSplashAndFocus_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void navSurfaceSplashAndFocus()
    {
        QFETCH(bool, reduced);
        SidebarWorld w;
        platform::PlatformSettings settings;
        settings.setReducedMotion(reduced);
        provideScope<platform::PlatformSettings>(&w.window, &settings);
        w.sidebar->setArgs(w.args(someChannels()));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto *row = static_cast<ClassicNavSurface *>(w.sidebar->navRow(QStringLiteral("Saved"))->surface());
        const RuvoTokens &desk = RuvoContext::of(row).ruvo();
        const QPoint inside(row->width() - 20, 4);

        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        finishAnimations(row);
        QCOMPARE(row->splashOpacity(), reduced ? 0.0 : 1.0);
        const QColor pressed = row->grab().toImage().pixelColor(inside);
        const QColor expected = reduced ? desk.fillSubtle : blend(desk.fillSubtle, desk.ink, 0.06);
        QVERIFY2(near(pressed, expected, 2), qPrintable(pressed.name() + QLatin1Char(' ') + expected.name()));
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        finishAnimations(row);
        QCOMPARE(row->splashOpacity(), 0.0);

        row->setFocus(Qt::TabFocusReason);
        finishAnimations(row);
        QCOMPARE(row->currentBorder(), desk.ink);
        // 1.5 px: the outer column of pixels is all border, the next one half.
        const QImage focused = row->grab().toImage();
        const int cy = row->height() / 2;
        const QColor under = row->currentFill().alpha() ? row->currentFill() : desk.canvas;
        QVERIFY(near(focused.pixelColor(0, cy), desk.ink, 8));
        QVERIFY2(near(focused.pixelColor(1, cy), blend(under, desk.ink, 0.5), 16),
                 qPrintable(focused.pixelColor(1, cy).name()));
    }

    // A press held on a conversation while the list is updated (a message elsewhere, or nothing
    // new at all) still opens it on release: the row under the pointer is the same row.
    void pressSurvivesAnUpdate_data()
    {
        QTest::addColumn<bool>("overview");
        QTest::newRow("sidebar") << false;
        QTest::newRow("overview") << true;
    }
    void pressSurvivesAnUpdate()
    {
        QFETCH(bool, overview);
        FixedHost window{ruvoTheme(RuvoTokens::classic())};
        auto *l = new QVBoxLayout(&window);
        QStringList opened;
        const auto onOpen = [&](const Channel &c) { opened << c.id(); };
        QList<Channel> channels = someChannels();
        channels[1] = makeDirect({.id = QStringLiteral("d"), .username = QStringLiteral("bo"), .unread = 1});
        ClassicSidebar *sidebar = nullptr;
        ClassicOverview *page = nullptr;
        ClassicSidebarArgs sa;
        ClassicOverviewArgs oa;
        sa.onOpenConversation = onOpen;
        oa.onOpenConversation = onOpen;
        oa.clock = &Clock::system();
        const auto update = [&] {
            if (overview) {
                oa.channels = channels;
                page->setArgs(oa);
            } else {
                sa.channels = channels;
                sidebar->setArgs(sa);
            }
        };
        if (overview)
            l->addWidget(page = new ClassicOverview(&window));
        else
            l->addWidget(sidebar = new ClassicSidebar(&window));
        window.resize(900, 700);
        update();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto tileFor = [&](const QString &id) -> ClassicConversationTile * {
            for (ClassicConversationTile *t : overview ? page->tiles() : sidebar->tiles())
                if (t->channel().id() == id)
                    return t;
            return nullptr;
        };
        const QPointer<QAbstractButton> surface = tileFor(QStringLiteral("d"))->surface();
        QTest::mousePress(surface, Qt::LeftButton);
        update();
        channels[0] = makeChannel({.id = QStringLiteral("g"), .name = QStringLiteral("general"), .unread = 151});
        channels[1] = makeDirect({.id = QStringLiteral("d"), .username = QStringLiteral("bo"), .unread = 2});
        update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(surface);
        QCOMPARE(tileFor(QStringLiteral("d"))->surface(), surface.data());
        QCOMPARE(tileFor(QStringLiteral("d"))->preview(), QStringLiteral("Start the conversation"));
        QVERIFY(tileFor(QStringLiteral("d"))->surface()->accessibleName().contains(QStringLiteral("2 unread")));
        QTest::mouseRelease(surface, Qt::LeftButton);
        QCOMPARE(opened, QStringList{QStringLiteral("d")});
    }

    // A conversation that moves up the list (a new message) is also where the keys go first:
    // Tab visits the rows in the order they stand, in the sidebar and on the overview.
    void keysFollowTheOrderShown()
    {
        SidebarWorld w;
        QList<Channel> channels{
            makeDirect({.id = QStringLiteral("old"), .username = QStringLiteral("bo"), .lastUs = 1000, .unread = 1}),
            makeDirect({.id = QStringLiteral("new"), .username = QStringLiteral("cy"), .lastUs = 2000, .unread = 1})};
        w.sidebar->setArgs(w.args(channels));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        channels[0] =
            makeDirect({.id = QStringLiteral("old"), .username = QStringLiteral("bo"), .lastUs = 3000, .unread = 2});
        w.sidebar->setArgs(w.args(channels));
        QCOMPARE(w.sidebar->visible().first().id(), QStringLiteral("old"));
        QWidget *add =
            w.sidebar->findChild<QWidget *>(QStringLiteral("classic-section-direct"))->findChild<QAbstractButton *>();
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.sidebar->tileFor(QStringLiteral("old"))->surface());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.sidebar->tileFor(QStringLiteral("new"))->surface());

        auto *page = new ClassicOverview(&w.window);
        w.window.layout()->addWidget(page);
        page->show();
        ClassicOverviewArgs a;
        a.clock = &Clock::system();
        a.channels = {channels[1], channels[0]};
        page->setArgs(a);
        a.channels = {channels[0], channels[1]};
        page->setArgs(a);
        QCOMPARE(page->tiles().first()->channel().id(), QStringLiteral("old"));
        QTRY_VERIFY(page->tiles().first()->isVisible());
        QWidget *link = page->findChild<QWidget *>(QStringLiteral("classic-set-up-account"));
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->tiles().first()->surface());
    }

    // The overview lists its conversations one below the other, each a card of the full width of
    // its content, which is at most 960 px wide and centred.
    void overviewListsCardsInOneColumn()
    {
        FixedHost window{ruvoTheme(RuvoTokens::classic())};
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto *page = new ClassicOverview(&window);
        l->addWidget(page);
        window.resize(1000, 1400);
        window.show();
        ClassicOverviewArgs a;
        a.clock = &Clock::system();
        for (int i = 0; i < 4; ++i)
            a.channels << makeChannel({.id = QString::number(i), .name = QStringLiteral("c%1").arg(i), .unread = 1});
        page->setArgs(a);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<ClassicConversationTile *> cards = page->tiles();
        QCOMPARE(cards.size(), 4);
        for (int i = 1; i < cards.size(); ++i) {
            QCOMPARE(cards[i]->x(), cards[0]->x());
            QCOMPARE(cards[i]->width(), cards[0]->width());
            QCOMPARE(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1);
        }
        QVERIFY(cards[0]->width() > 800);
        // The welcome card's soft surface is faintly tinted towards the accent colour.
        const RuvoTokens &t = RuvoTokens::classic();
        QWidget *welcome = page->findChild<QWidget *>(QStringLiteral("classic-welcome"));
        QVERIFY(near(welcome->grab().toImage().pixelColor(welcome->width() - 8, welcome->height() / 2),
                     lerpColor(t.surface, t.accent, 0.025), 1));
        // Wide, the content stays 960 px wide in the middle.
        window.resize(1600, 1400);
        QTRY_COMPARE(cards[0]->width(), 960);
        const int middle = cards[0]->mapTo(&window, QPoint(480, 0)).x();
        QVERIFY2(std::abs(middle - 800) <= 8, qPrintable(QString::number(middle))); // a scroll bar aside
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
        // The rail's Home reports its selection to assistive technology.
        QAccessibleInterface *home = QAccessible::queryAccessibleInterface(rail->button(QStringLiteral("Home")));
        QCOMPARE(home->role(), QAccessible::Button);
        QVERIFY(!home->state().selected);
        r.homeSelected = true;
        r.unreadCount = 0;
        rail->setArgs(r);
        QVERIFY(home->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(activity)->state().selected);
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
