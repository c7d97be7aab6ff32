// The phone layout of the signed-in window over the test workspace: tabs, the one conversation
// route that mirrors the navigation model across the 760 px breakpoint, and the call bars.
#include "kit/theme_host.h"
#include "base/async.h"
#include "shell/signed_in_window.h"

#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"
#include "search/ui/workspace_search_view.h"
#include "search/workspace_search.h"

#include "calls/ui/call_bars.h"
#include "inbox/ui/later_sheet.h"
#include "inbox/ui/needs_you_row_view.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "platform/media_room_stand_in.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/phone_route.h"
#include "shell/ui/phone_shell.h"
#include "support/changes.h"

#include <QAccessible>
#include <QDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Screenshots go to the directory named by RUVO_DATA_DIR, or to the current directory when that is
// unset.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    // Saving a pixmap does not create missing folders, so the directory is made first. mkpath also
    // succeeds when the path is already there, so repeated calls do no harm.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The seeded server behind these tests: alice and bob are members of both channels, and one
// message from bob sits in #design while #general stays empty. A test that needs more posts at
// sign-in adds them before it creates the SignedInWindow.
struct PhoneWorkspace {
    testing::WorkspaceServer server;
    QString alice, bob, general, design;

    PhoneWorkspace()
    {
        // QVERIFY here would only return from the constructor and let the test run on with an
        // empty workspace, so a server that cannot listen ends the process instead.
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        design = ws.addChannel(QStringLiteral("design"), {alice, bob}, false, bob);
        ws.postMessage(design, bob, QStringLiteral("first sketch"));
    }
};

// Reads state and changes nothing, so qWaitFor can poll it. It says nothing of the layout: tests
// at phone width also wait for phone() to be non-null before they use it.
bool ready(SignedInWindow &w)
{
    return w.shell->state()->draftsReady() && !w.shell->state()->loading() && w.shell->state()->landingRestored();
}

// Starts opening a conversation the client already knows. An unknown id fails the test at the
// QVERIFY, before the empty optional is dereferenced, but that returns from this helper only.
void open(SignedInWindow &w, const QString &id)
{
    const std::optional<Channel> channel = w.shell->state()->channelById(id);
    QVERIFY(channel);
    // The work is not awaited, so on return the conversation may not be showing yet. Callers wait
    // for the route, the scaffold or its title before they read it.
    detach(w.shell->navigation()->openConversation(*channel));
}

// Counts the routes by object name instead of asking whether one exists, so a conversation stacked
// on top of an old one shows up as 2 where the tests expect 1. Each comparison adds 0 or 1.
int conversationRoutes(Navigator *nav)
{
    int n = 0;
    for (Route *r : nav->routes())
        n += r->objectName() == QLatin1String("phone-conversation-route");
    return n;
}

} // namespace

// Each test builds its own server and window, so nothing carries over between them. The workspace
// is declared before the window and therefore outlives it. After an action, a test lets frames
// pass or polls for the result, because routes and pages can appear later than the call that asked
// for them.
class TestPhoneLayout : public QObject {
    Q_OBJECT
private slots:
    // The Search tab keeps its view between visits; a conversation joined meanwhile is searched
    // too when the tab shows again (its messages would otherwise be dropped from the results).
    void searchTabSearchesConversationsJoinedLater()
    {
        // At 700 px the window is under the 760 px breakpoint, so the phone shell is the one to
        // wait for.
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        PhoneShell *phone = w.shell->phone();
        QTest::mouseClick(phone->tabBar()->button(PhoneTab::search), Qt::LeftButton);
        frames();
        // Looks the view up on each call, so no pointer is held across the tab switches. The first
        // check also covers a missing view; the later uses rely on it having passed.
        const auto view = [&] { return w.window.findChild<WorkspaceSearchView *>(); };
        QVERIFY(view() && view()->isVisible());
        QTest::mouseClick(phone->tabBar()->button(PhoneTab::chats), Qt::LeftButton);
        frames();

        // The channel is created on the server once the search view exists, then refresh() brings
        // it to the client. Waiting for channelById matters: reopening the tab earlier would test
        // a list that could not yet contain it.
        const QString later =
            world.server.workspace().addChannel(QStringLiteral("later"), {world.alice, world.bob}, false, world.bob);
        detach(w.shell->state()->refresh());
        QVERIFY(QTest::qWaitFor([&] { return w.shell->state()->channelById(later).has_value(); }, 10000));

        QTest::mouseClick(phone->tabBar()->button(PhoneTab::search), Qt::LeftButton);
        frames();
        QVERIFY(view()->isVisible());
        const QList<Channel> &searched = view()->search()->channels();
        QVERIFY(std::any_of(searched.begin(), searched.end(), [&](const Channel &c) { return c.id() == later; }));
    }

    void tabsAndOneConversationRoute()
    {
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        PhoneShell *phone = w.shell->phone();
        QVERIFY(phone->isVisible());
        QVERIFY(!w.shell->frame()->isVisible());
        // navigatorOf returns null for a tab that has not been shown. Inbox is the starting tab
        // and has its stack already; Chats gets one only after the tap below.
        QVERIFY(phone->navigatorOf(PhoneTab::inbox));
        QVERIFY(!phone->navigatorOf(PhoneTab::chats));

        // The Chats tab shows the chats list.
        QTest::mouseClick(phone->tabBar()->button(PhoneTab::chats), Qt::LeftButton);
        frames();
        QCOMPARE(w.shell->state()->shell()->phoneTab(), PhoneTab::chats);
        QVERIFY(phone->navigatorOf(PhoneTab::chats));
        w.window.grab().save(shotPath(QStringLiteral("phone-700-light.png")));
        w.window.setFixed(ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        frames();
        w.window.grab().save(shotPath(QStringLiteral("phone-700-dark.png")));
        // Puts the theme back after the dark screenshot, so the conversation picture further down
        // is not taken in the dark theme.
        w.window.setFixed(fallbackTheme());

        // Opening a conversation pushes one route over the whole phone shell; a second replaces it.
        open(w, world.design);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phoneRoute()->route() != nullptr; }));
        QCOMPARE(conversationRoutes(w.nav), 1);
        QCOMPARE(w.nav->top(), w.shell->phoneRoute()->route());
        // The scaffold gets its own wait because the next line reads args() through the pointer; a
        // non-null route alone does not show that it is there.
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phoneRoute()->scaffold(); }));
        QCOMPARE(w.shell->phoneRoute()->scaffold()->args().backLabel, std::optional<QString>(QStringLiteral("Chats")));
        w.window.grab().save(shotPath(QStringLiteral("phone-700-conversation.png")));
        open(w, world.general);
        // The route is already non-null from the first conversation, so waiting for it would pass
        // at once. The title is what tells that #general has taken the place of #design, and the
        // null check covers a moment without a scaffold.
        QVERIFY(QTest::qWaitFor([&] {
            ChatScaffold *s = w.shell->phoneRoute()->scaffold();
            return s && s->title() == QLatin1String("general");
        }));
        frames();
        QCOMPARE(conversationRoutes(w.nav), 1);
        QVERIFY(w.shell->state()->shell()->conversationShown());

        // Popping it sends the model back to the list.
        w.nav->pop();
        frames();
        QVERIFY(!w.shell->phoneRoute()->route());
        QCOMPARE(conversationRoutes(w.nav), 0);
        QVERIFY(!w.shell->state()->shell()->conversationShown());
    }

    // Saved messages open on the Chats tab's own stack; People is a tab with the people page.
    void savedAndPeopleOnThePhone()
    {
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        PhoneShell *phone = w.shell->phone();
        w.shell->navigation()->openSaved();
        // The stack may not exist until the Chats tab first shows, so it must be non-null before
        // depth() is called on it. A depth of 2 is the tab's root plus the saved messages page.
        QTRY_VERIFY(phone->navigatorOf(PhoneTab::chats));
        frames();
        QTRY_COMPARE(phone->navigatorOf(PhoneTab::chats)->depth(), 2);
        QTRY_VERIFY(w.window.findChild<SavedMessagesPage *>());
        QCOMPARE(w.shell->state()->shell()->phoneTab(), PhoneTab::chats);
        // findChild also returns hidden widgets, so visibility is checked apart from existence. On
        // failure the message tells whether the tab's whole navigator was hidden or just the page.
        QTRY_VERIFY2(
            w.window.findChild<SavedMessagesPage *>()->isVisible(),
            qPrintable(QStringLiteral("visible tab nav: %1").arg(phone->navigatorOf(PhoneTab::chats)->isVisible())));

        w.shell->navigation()->openPeople();
        frames();
        QTRY_VERIFY(w.window.findChild<PeoplePage *>() && w.window.findChild<PeoplePage *>()->isVisible());
        QCOMPARE(w.shell->state()->shell()->phoneTab(), PhoneTab::people);
    }

    // What assistive technology reads: the tab bar is a tab list of tabs, the current one
    // selected; the Inbox title and its group titles are headings, on the phone and the desk.
    void tabsAndInboxTitlesAsAssistiveTechnologyReadsThem()
    {
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        frames();
        PhoneTabBar *bar = w.shell->phone()->tabBar();
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(list->role(), QAccessible::PageTabList);
        int tabs = 0;
        // Children reported as invisible are passed over, and the rest must number five.
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *tab = list->child(i);
            if (tab->state().invisible)
                continue;
            ++tabs;
            QCOMPARE(tab->role(), QAccessible::PageTab);
            // Compares two booleans, so it demands both that Inbox is selected and that no other
            // visible tab is. The prefix is enough because the spoken name can go on with counts,
            // as in "Inbox, 3 new, 5 waiting".
            QCOMPARE(tab->state().selected, tab->text(QAccessible::Name).startsWith(QLatin1String("Inbox")));
        }
        QCOMPARE(tabs, 5); // no meetings: no Calendar
        QTest::mouseClick(bar->button(PhoneTab::chats), Qt::LeftButton);
        frames();
        // Both ends are checked, since the selection has to move to Chats and also leave Inbox.
        // The tap that follows returns to Inbox, where the headings are read.
        QVERIFY(QAccessible::queryAccessibleInterface(bar->button(PhoneTab::chats))->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(bar->button(PhoneTab::inbox))->state().selected);
        QTest::mouseClick(bar->button(PhoneTab::inbox), Qt::LeftButton);
        frames();

        // Collects the names afresh on each call, which lets QTRY_VERIFY poll it. Hidden widgets
        // are left out because pages not on show are still in the widget tree, and a widget may
        // have no accessible interface at all.
        const auto headings = [&] {
            QStringList out;
            for (QWidget *widget : w.window.findChildren<QWidget *>()) {
                if (!widget->isVisible())
                    continue;
                QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
                if (node && node->role() == QAccessible::Heading)
                    out << node->text(QAccessible::Name);
            }
            return out;
        };
        // #design holds a message from bob: caught up on, "Since you were here" lists it.
        QTRY_VERIFY(headings().contains(QStringLiteral("Inbox")));
        const auto sinceYouWereHere = [&] {
            const QStringList all = headings();
            return std::any_of(all.cbegin(), all.cend(),
                               [](const QString &h) { return h.startsWith(QLatin1String("Since you were here")); });
        };
        // Returns the first visible button of that name, or null while there is none; the click
        // waits for a non-null result.
        const auto catchUp = [&]() -> QAbstractButton * {
            for (auto *b : w.window.findChildren<QAbstractButton *>(QStringLiteral("needs-you-catch-up")))
                if (b->isVisible())
                    return b;
            return nullptr;
        };
        QTRY_VERIFY(catchUp());
        QTest::mouseClick(catchUp(), Qt::LeftButton);
        QTRY_VERIFY(sinceYouWereHere());
        w.window.resize(1280, 800);
        frames();
        // The phone shell must be gone before the headings are read again, otherwise the phone's
        // own Inbox title could satisfy the desk check.
        QTRY_VERIFY(!w.shell->phone());
        QTRY_VERIFY(headings().contains(QStringLiteral("Inbox")));
    }

    // The Later sheet a needs-you row opens on the phone has its title read as a heading.
    void theLaterSheetsTitleIsAHeading()
    {
        PhoneWorkspace world;
        // Posted before the window is created, so the mention is already on the server when alice
        // signs in.
        world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("@alice can you look"));
        SignedInWindow w(world.server, world.alice, QSize(480, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        frames();
        QWidget *row = nullptr;
        // The lambda is run again on each retry and sets row as a side effect. Without a break,
        // the last visible row is the one kept.
        QTRY_VERIFY([&] {
            for (auto *r : w.window.findChildren<NeedsYouRowView *>())
                if (r->isVisible())
                    row = r;
            return row != nullptr;
        }());
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        QVERIFY(node && node->actionInterface());
        // The action is run by name through the accessibility interface, the way a screen reader
        // would do it, so no menu or button has to be found on screen.
        node->actionInterface()->doAction(QStringLiteral("Later"));
        LaterSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = w.window.findChild<LaterSheet *>()) && sheet->isVisible());
        // The title is found by its accessible name and its role is checked afterwards. Searching
        // by role would turn a lost heading role into a title that cannot be found.
        QWidget *title = nullptr;
        for (QWidget *child : sheet->findChildren<QWidget *>())
            if (child->accessibleName() == QLatin1String("Later") && !title)
                title = child;
        QVERIFY(title);
        saveShot(&w.window, QStringLiteral("later-sheet-480"));
        QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(title);
        QCOMPARE(heading->role(), QAccessible::Heading);
        QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("Later"));
    }

    void routeFollowsTheBreakpoint()
    {
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        open(w, world.design);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->conversation()->scaffold(); }));
        // On the desk the conversation lives in the shell's own host, and the phone route stays
        // empty.
        QVERIFY(!w.shell->phoneRoute()->route());

        // Narrowing to phone width pushes the open conversation after the frame.
        w.window.resize(700, 800);
        frames();
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phoneRoute()->route(); }));
        QCOMPARE(conversationRoutes(w.nav), 1);
        QVERIFY(w.shell->phone() && !w.shell->frame()->isVisible());

        // Widening removes it; the desk frame shows the conversation, still selected.
        w.window.resize(1280, 800);
        frames();
        QCOMPARE(conversationRoutes(w.nav), 0);
        QVERIFY(!w.shell->phone());
        // Removing the route here must not act like the user popping it, which clears
        // conversationShown(). The model has to keep #design selected for the desk frame to show
        // it.
        QVERIFY(w.shell->state()->shell()->conversationShown());
        QCOMPARE(w.shell->state()->shell()->conversationId(), std::optional<QString>(world.design));
        QVERIFY(QTest::qWaitFor(
            [&] { return w.shell->conversation()->scaffold() && w.shell->conversation()->scaffold()->isVisible(); }));

        // With a dialog over the shell, crossing pushes nothing.
        auto *panel = new DialogPanel(QStringLiteral("Over the shell"));
        openDialog(w.shell, panel);
        frames();
        // #design is still selected, and this same resize pushed one route earlier in the test.
        // The dialog is the difference, which is what gives the count of 0 its meaning.
        w.window.resize(700, 800);
        frames();
        QCOMPARE(conversationRoutes(w.nav), 0);
    }

    void callBarsShowDuringACall()
    {
        PhoneWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(700, 900));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && w.shell->phone(); }, 10000));
        PhoneShell *phone = w.shell->phone();
        auto *bar = phone->findChild<PhoneCallBar *>();
        QVERIFY(bar);
        // The PhoneCallBar widget is present without a call; its inner bar() is null until there
        // is one.
        QVERIFY(!bar->bar());

        // Declared before the session, which is given its address, so it is destroyed after the
        // local session pointer.
        platform::StandInMediaRooms rooms(*w.services.services().timers);
        const Channel channel = *w.shell->state()->channelById(world.design);
        CallSessionPtr session = CallSession::create(
            nullptr, QStringLiteral("call-1"), channel,
            {{QStringLiteral("url"), QStringLiteral("wss://media.test")},
             {QStringLiteral("token"), QStringLiteral("t")}},
            false, CallSession::Platform{&rooms, w.services.services().timers, nullptr, nullptr}, {});
        // The session is built from fixed values, with no call placed through the server. Setting
        // it as the active call is the one step between the empty bar above and the visible one
        // below.
        w.shell->state()->setActiveCall(session);
        frames();
        // Above the tab bar.
        QVERIFY(QTest::qWaitFor([&] { return bar->bar() && bar->bar()->isVisible(); }));
        // QRect::bottom() is top + height - 1, so a bar at y 700 with height 56 ends at 755 and
        // passes if the tab bar starts at 755 or lower down.
        QVERIFY(bar->geometry().bottom() <= phone->tabBar()->geometry().top());

        // The conversation route carries the banner.
        open(w, world.design);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phoneRoute()->route(); }));
        // Searched under the route and not the phone shell, so this is the conversation's own
        // banner and not the bar checked above.
        auto *banner = w.shell->phoneRoute()->route()->findChild<CallWorkspaceBanner *>();
        QVERIFY(banner);
        QVERIFY(QTest::qWaitFor([&] { return banner->host()->bar() && banner->host()->bar()->isVisible(); }));
        QVERIFY(banner->scope()->active());
        w.window.grab().save(shotPath(QStringLiteral("phone-700-call.png")));
        // Ending the call leaves the conversation open, so the banner can still be asked for its
        // scope, which must have become inactive.
        w.shell->state()->setActiveCall(nullptr);
        frames();
        QVERIFY(!banner->scope()->active());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPhoneLayout)
#include "tst_phone_layout.moc"
