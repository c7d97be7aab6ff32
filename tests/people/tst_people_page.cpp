// The people page against the test workspace: grouping and order (accents folded), the 15 s
// refresh on virtual time one load at a time, the hold while the pointer is on the rows,
// failures and their notices, the members view of a direct message, opening a direct message,
// and pictures in both themes.

#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/virtual_column.h"
#include "people/people_roster.h"
#include "people/ui/people_page.h"
#include "search/search_world.h"
#include "support/run_sync.h"
#include "workspace/domains/presence.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Counts the GET requests for the user list that the test server has received so far. The refresh
// test compares the running total to tell a tick that sent a load from one that did nothing.
int userLoads(SearchWorld &w) { return w.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/users")); }

// Feeds a made-up enter or leave event straight to the widget, so the result does not depend on
// where the real cursor is. sendEvent delivers before it returns, so a caller can check the
// widget's reaction on the next line.
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

// Ignores the theme it is handed and answers with the dark one, so whatever sits under this host
// is drawn dark. Only pictures() uses it, in turn with the plain host.
class DarkHost : public RuvoThemeHost {
protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskDark()); }
};

// Fills in only the id, username and display name; the rest of the data keeps its defaults.
// Leaving out the name gives a user with an empty display name, like "al" in groupsAndOrder().
User person(const QString &id, const QString &username, const QString &name = {})
{
    User::Data d;
    d.id = id;
    d.username = username;
    d.displayName = name;
    return User(d);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, except nameWidths_data(), which
// only supplies the rows for nameWidths(). Each test that needs a server builds its own
// SearchWorld, so request counts, scripted replies and members never carry over from one test to
// the next.
class TestPeoplePage : public QObject {
    Q_OBJECT
private slots:
    void groupsAndOrder();
    void refreshOnVirtualTime();
    void holdKeepsRowsStill();
    void failures();
    void directConversationMembers();
    void pushedPageGoesBackOnceLoaded();
    void openingADirectMessage();
    void nameWidths_data();
    void nameWidths();
    void pictures();
};

void TestPeoplePage::groupsAndOrder()
{
    // "René" and "rené" both fold to "rene", so the username must decide between them: "bo" before
    // "rene". The list has them the other way round, so a sort that merely kept the input order
    // for equal names would fail.
    const QList<User> members{person(QStringLiteral("1"), QStringLiteral("zoe"), QStringLiteral("Zoë")),
                              person(QStringLiteral("2"), QStringLiteral("rene"), QStringLiteral("René")),
                              person(QStringLiteral("3"), QStringLiteral("al")),
                              person(QStringLiteral("4"), QStringLiteral("bo"), QStringLiteral("rené"))};
    const auto names = [](const PeopleGroup &g) {
        QStringList out;
        for (const User &u : g.members)
            out << u.username();
        return out;
    };
    // Folded names, ties by username.
    QList<PeopleGroup> g = peopleGroups(members, std::nullopt, QString());
    // std::nullopt means that presence is not known, which gives one neutral group. An empty set,
    // as in the last case below, means that presence is known and nobody is connected, and the
    // label differs.
    QCOMPARE(g.size(), 1);
    QCOMPARE(g[0].label, QStringLiteral("Members"));
    QCOMPARE(names(g[0]),
             (QStringList{QStringLiteral("al"), QStringLiteral("bo"), QStringLiteral("rene"), QStringLiteral("zoe")}));
    // The query is trimmed and folded like the names, so "  RENE " finds both "René" and "rené"
    // and drops the other two. Only id 2 is connected, so "rene" lands in the first group and "bo"
    // in the second.
    g = peopleGroups(members, QSet<QString>{QStringLiteral("2")}, QStringLiteral("  RENE "));
    QCOMPARE(g.size(), 2);
    QCOMPARE(g[0].label, QStringLiteral("Connected now"));
    QCOMPARE(names(g[0]), QStringList{QStringLiteral("rene")});
    QCOMPARE(names(g[1]), QStringList{QStringLiteral("bo")});
    // A blank query is no query; a group without members is not drawn.
    g = peopleGroups(members, QSet<QString>{}, QStringLiteral("   "));
    QCOMPARE(g.size(), 1);
    QCOMPARE(g[0].label, QStringLiteral("Not connected"));
}

void TestPeoplePage::refreshOnVirtualTime()
{
    // The page takes its timers from the world, so its 15 s interval passes only when the test
    // calls advance().
    SearchWorld world;
    PeoplePage page({.api = world.w.api.get(),
                     .onOpenConversation = [](const Channel &) {},
                     .embedded = true,
                     .timers = world.time});
    page.resize(800, 600);
    // The page starts its first load by itself when it is built; no refresh() is called here, yet
    // one request is counted.
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    QCOMPARE(userLoads(world), 1);
    // The outsider is never listed; everyone else is, alice included.
    QCOMPARE(page.page()->titleLine()->meta(), QStringLiteral("3 members"));

    // A tick while a load runs does nothing; the next tick loads again.
    world.hold(QStringLiteral("GET"), QStringLiteral("/api/users"), 400);
    // This tick sends the second load. Its held reply keeps it running through the checks below
    // and into the next tick.
    world.time.advance(Millis(15'000));
    QVERIFY(page.roster()->loading());
    // The button exists even when no failure is on screen, and it is disabled for as long as a
    // load runs.
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("people-try-again"))->isEnabled());
    world.time.advance(Millis(15'000));
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    // One load came from building the page and one from the first tick. The tick that fell during
    // the load was dropped.
    QCOMPARE(userLoads(world), 2);
    // A load the second tick had sent would come before the third tick's.
    world.time.advance(Millis(15'000));
    // The server counts a request before the page has handled the reply, so the wait needs both
    // the count and the end of loading.
    QVERIFY(waitUntil([&] { return userLoads(world) == 3 && !page.roster()->loading(); }));
}

void TestPeoplePage::holdKeepsRowsStill()
{
    SearchWorld world;
    // Set before the page is built, so that the very first load already finds bob connected.
    world.ws().get<testing::PresenceDomain>().setOnline(world.bobId, true);
    PeoplePage page({.api = world.w.api.get(), .embedded = true, .timers = world.time});
    page.resize(800, 600);
    // The header check below asks isVisible(), which is false for everything in a page that was
    // never shown.
    page.show();
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    // shown() describes the list as strings with a prefix for the kind of entry: "group:", "row:",
    // "notice:" or "text:". A group entry has its label, two spaces and its member count.
    const QStringList before = page.shown();
    QCOMPARE(before.first(), QStringLiteral("group:Connected now  1"));
    // Assistive technology reads the group headers as headings, by their text.
    QStringList headings;
    for (QWidget *header : page.findChildren<QWidget *>(QStringLiteral("people-group"))) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(header);
        if (header->isVisible() && node && node->role() == QAccessible::Heading)
            headings << node->text(QAccessible::Name);
    }
    // findChildren() follows the object tree and not the order on screen, so the texts are sorted
    // before they are compared.
    headings.sort();
    QCOMPARE(headings, (QStringList{QStringLiteral("Connected now  1"), QStringLiteral("Not connected  2")}));

    // From here on the pointer counts as being on the rows. The roster still loads the newcomer
    // and bob's change, but the page must not redraw until the pointer leaves.
    hover(page.list(), true);
    world.ws().addUser({.username = QStringLiteral("newcomer")});
    world.ws().get<testing::PresenceDomain>().setOnline(world.bobId, false);
    page.roster()->refresh();
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    QCOMPARE(page.shown(), before);
    // Without this check the test could pass because nothing new had arrived. Three members plus
    // the newcomer make 4, so the data is there and only the rows are held.
    QCOMPARE(page.roster()->latestMembers()->size(), 4);
    hover(page.list(), false);
    // Leaving applies the held data at once, with no further load. Bob is offline now, so all 4
    // members share one group and "Connected now" is gone.
    QCOMPARE(page.shown().first(), QStringLiteral("group:Not connected  4"));
}

void TestPeoplePage::failures()
{
    SearchWorld world;
    // The reply is scripted before the page exists because building the page sends the request. A
    // scripted reply serves one request: the refresh below gets the real members without anything
    // being reset.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/users"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    PeoplePage page({.api = world.w.api.get(), .embedded = true, .timers = world.time});
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    QCOMPARE(page.shown(), QStringList{QStringLiteral("notice:") + people_text::loadFailed});
    // With no list ever loaded the count stays empty, rather than claiming "0 members".
    QCOMPARE(page.page()->titleLine()->meta(), QString());

    // Presence fails: everyone listed in one group, status unavailable.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/presence"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    page.roster()->refresh();
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    QStringList shown = page.shown();
    QCOMPARE(shown.first(), QStringLiteral("notice:") + people_text::presenceFailed);
    QCOMPARE(shown.at(1), QStringLiteral("group:Members  3"));
    QVERIFY(shown.contains(QStringLiteral("row:bob · Status unavailable")));

    // Members fail after a list exists: the list stays under its own sentence.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/users"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    page.roster()->refresh();
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    shown = page.shown();
    QCOMPARE(shown.first(), QStringLiteral("notice:") + people_text::refreshFailed);
    // contains() compares whole entries, so this also proves that the "Status unavailable" ending
    // from the previous round is gone.
    QVERIFY(shown.contains(QStringLiteral("row:bob")));

    // A later success clears the notice; a search with no match says so.
    page.roster()->refresh();
    QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
    page.field()->setText(QStringLiteral("nobody"));
    // The list is compared as a whole, so this also shows that the earlier notice has been
    // cleared.
    QCOMPARE(page.shown(), QStringList{QStringLiteral("text:No teammates found")});
    // The sentence, its hint and "Show everyone" stand together, however tall the page is.
    page.resize(400, 900);
    page.show();
    // The positions measured below mean something only once the window is on screen and its layout
    // has run.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto *message = page.findChild<QWidget *>(QStringLiteral("people-message"));
    const auto *hint = page.findChild<QWidget *>(QStringLiteral("people-hint"));
    const auto *everyone = page.findChild<QWidget *>(QStringLiteral("people-show-everyone"));
    QVERIFY(message && hint && everyone && hint->isVisible() && everyone->isVisible());
    // From the top of the sentence to the bottom of the button must be under 160 pixels on a page
    // 900 high, which fails if the layout spreads the spare height between them. geometry() is
    // relative to the parent, so the three widgets need to stay under one parent for this to hold.
    QVERIFY2(everyone->geometry().bottom() - message->geometry().top() < 160,
             qPrintable(QStringLiteral("%1 to %2").arg(message->y()).arg(everyone->geometry().bottom())));
    page.clearSearch();
    QVERIFY(page.shown().contains(QStringLiteral("row:jgarcia")));
}

void TestPeoplePage::directConversationMembers()
{
    SearchWorld world;
    // The outsider is not in the workspace's member list, so this conversation must show alice
    // alone, while the one with bob shows both people.
    const QString dmOut = world.conv().openDm(world.w.aliceId, world.outsiderId);
    for (const QString &id : {world.dmBob, dmOut}) {
        // Giving a channel turns the page into the members view of that conversation. The page is
        // never shown here, so the button check below uses isVisibleTo(): isVisible() would be
        // false for any button and prove nothing.
        PeoplePage page({.api = world.w.api.get(), .channel = world.channel(id), .timers = world.time});
        QVERIFY(waitUntil([&] { return !page.roster()->loading(); }));
        QCOMPARE(page.page()->titleLine()->title(), QStringLiteral("Members"));
        // "This conversation" is read as a heading.
        QAccessibleInterface *heading =
            QAccessible::queryAccessibleInterface(page.findChild<QWidget *>(QStringLiteral("people-heading")));
        QVERIFY(heading);
        QCOMPARE(heading->role(), QAccessible::Heading);
        QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("This conversation"));
        QStringList rows;
        for (const PeopleGroup &g : page.groups())
            for (const User &u : g.members)
                rows << u.username();
        // The order across groups depends on who is connected, which is not the point here, so the
        // usernames are sorted first.
        rows.sort();
        if (id == dmOut) {
            QCOMPARE(rows, QStringList{QStringLiteral("alice")});
            QCOMPARE(page.page()->titleLine()->meta(), QStringLiteral("1 member"));
        } else {
            QCOMPARE(rows, (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
        }
        // No callback: no row offers "Message".
        for (QPushButton *b : page.findChildren<QPushButton *>(QStringLiteral("member-message")))
            QVERIFY(!b->isVisibleTo(&page));
    }
}

// Pushed as a page of its own, the page makes its bar again whenever the member count changes
// (the first load, a newcomer); the new bar keeps the back button and Escape, and the focus that
// was on the back button. Without that the page had no way back once its members loaded.
void TestPeoplePage::pushedPageGoesBackOnceLoaded()
{
    SearchWorld world;
    // Declared after the world, so the window and the screens in it are destroyed first, while the
    // API and timers they use still exist.
    QWidget window;
    window.resize(900, 600);
    auto *nav = new Navigator(&window);
    // No layout ties the navigator to the window, so its size has to be set by hand, and again
    // whenever the window is resized.
    nav->resize(window.size());
    nav->push([](QWidget *parent) { return new QWidget(parent); }); // the screen below
    QPointer<PeoplePage> page;
    const QPointer<Route> route = nav->push([&](QWidget *parent) {
        page = new PeoplePage({.api = world.w.api.get(), .timers = world.time}, parent);
        return page;
    });
    window.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below need an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(waitUntil([&] { return !page->roster()->loading(); }));
    QCOMPARE(page->page()->titleLine()->meta(), QStringLiteral("3 members"));
    QVERIFY(page->page()->backButton()->isVisible());

    page->page()->backButton()->setFocus(Qt::TabFocusReason);
    world.ws().addUser({.username = QStringLiteral("newcomer")});
    // The newcomer has to arrive through the regular tick; refresh() is not called.
    world.time.advance(Millis(15'000));
    QVERIFY(waitUntil([&] { return page->page()->titleLine()->meta() == QStringLiteral("4 members"); }));
    QVERIFY(page->page()->backButton()->isVisible());
    // The back button is asked for again after the count changes, because the bar it belonged to
    // has been replaced. A pointer kept from before would not be the button on screen now.
    QCOMPARE(QApplication::focusWidget(), page->page()->backButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The route may already be deleted or only marked as finished; either means that the page has
    // been left. One screen remains below it.
    QVERIFY(waitUntil([&] { return !route || route->isFinished(); }));
    QCOMPARE(nav->depth(), 1);
}

void TestPeoplePage::openingADirectMessage()
{
    SearchWorld world;
    QList<Channel> opened;
    QWidget window;
    window.resize(900, 600);
    auto *nav = new Navigator(&window);
    nav->resize(window.size());
    nav->push([](QWidget *parent) { return new QWidget(parent); }); // the screen below
    QPointer<PeoplePage> page;
    // Declared apart from the push because the callback below reads it later, when the
    // conversation opens.
    QPointer<Route> route;
    route = nav->push([&](QWidget *parent) {
        page = new PeoplePage({.api = world.w.api.get(),
                               .onOpenConversation =
                                   [&](const Channel &c) {
                                       // QVERIFY returns only from this lambda. A failure here
                                       // leaves "opened" empty, so the wait at the end of the test
                                       // fails too.
                                       QVERIFY(!route || route->isFinished()); // the pushed page left first
                                       opened << c;
                                   },
                               .timers = world.time},
                              parent);
        return page;
    });
    window.show();
    QVERIFY(waitUntil([&] { return page && !page->roster()->loading(); }));
    const User me = world.w.user(world.w.aliceId);
    page->message(me); // never with oneself
    QVERIFY(!page->roster()->openingId());

    world.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/dms"),
                          testing::Reply::error(400, QStringLiteral("You can’t message this person.")));
    page->message(world.w.user(world.joseId));
    // openingId() is set as soon as message() accepts a person, before any reply, which is why the
    // refusal above can be checked without waiting.
    QVERIFY(page->roster()->openingId());
    page->message(world.w.user(world.bobId)); // one open at a time
    QVERIFY(waitUntil([&] { return !page->roster()->openingId(); }));
    // The failure names the first person asked for, so the call for bob in between neither
    // replaced the running request nor waited behind it.
    QCOMPARE(page->roster()->failedId(), std::optional(world.joseId));
    QCOMPARE(page->roster()->failedText(), QStringLiteral("You can’t message this person."));

    // In a narrow pane: pressed from the keyboard, the action leaves the focus on its row while
    // the conversation opens (not on the next person's), and a long failure wraps under the name.
    window.resize(420, 600);
    nav->resize(window.size());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The compact row of the signed-in user is tall enough for its "You" badge under the texts.
    QWidget *mine = nullptr, *bobs = nullptr;
    // Both rows are looked up again on each try, so the pointers used below come from the try that
    // succeeded. The height matching heightForWidth() shows that the narrow layout has settled.
    QTRY_VERIFY((mine = page->findChild<QWidget *>(QStringLiteral("member-") + world.w.aliceId))
                && (bobs = page->findChild<QWidget *>(QStringLiteral("member-") + world.bobId))
                && mine->height() == mine->heightForWidth(mine->width()));
    QVERIFY2(mine->height() > bobs->height(), "the badges are cut off");
    // Kept outside the lambda because the height and focus checks after each press need the row it
    // found.
    QWidget *row = nullptr;
    // Runs one failed attempt from the keyboard on bob's row: script the refusal, focus the
    // visible action, press Space, check that the focus went to the row, then wait for the failure
    // text and the new row height. The checks inside return only from the lambda, not from the
    // test.
    const auto press = [&](const QString &failure) {
        world.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/dms"), testing::Reply::error(400, failure));
        QTRY_VERIFY((row = page->findChild<QWidget *>(QStringLiteral("member-") + world.bobId)) && row->isVisible());
        QAbstractButton *action = nullptr;
        for (QAbstractButton *b : row->findChildren<QAbstractButton *>())
            if (b->isVisible())
                action = b;
        QVERIFY(action);
        action->setFocus(Qt::TabFocusReason);
        // Focus can arrive late while the window is being activated, so this retries before the
        // key is sent.
        QTRY_COMPARE(QApplication::focusWidget(), action);
        QTest::keyClick(action, Qt::Key_Space);
        QVERIFY(page->roster()->openingId());
        // The window's own focusWidget() is asked, not the application's, so the answer holds even
        // if the window has lost activation.
        QCOMPARE(window.focusWidget(), row);
        QVERIFY(waitUntil([&] { return !page->roster()->openingId(); }));
        QCOMPARE(page->roster()->failedText(), failure);
        // The failure text changes the height the row needs. Waiting until the layout has given it
        // that height makes the comparison of the two presses meaningful.
        QTRY_VERIFY(row->height() == row->heightForWidth(row->width()));
    };
    press(QStringLiteral("No."));
    // Saved as a number now, since the next press changes the row's height and may find the row
    // anew.
    const int oneLine = row->height();
    press(QStringLiteral("Your workspace took too long to respond. Please try again. Nothing was sent."));
    QVERIFY2(row->height() > oneLine, "the failure is cut to one line");
    QCOMPARE(window.focusWidget(), row);

    page->message(world.w.user(world.joseId));
    // The old failure goes away when a new attempt starts, not when it succeeds: this is checked
    // before the reply has been waited for.
    QVERIFY(!page->roster()->failedId());
    QVERIFY(waitUntil([&] { return !opened.isEmpty(); }));
    QVERIFY(opened.first().isDm());
    QCOMPARE(opened.first().peer()->id(), world.joseId);
}

// A wide row cuts the name only when name and username do not fit together.
void TestPeoplePage::nameWidths_data()
{
    // "free" is the width the two texts share, the "want" columns are their natural widths, and
    // the last two are the widths expected back.
    QTest::addColumn<qreal>("free");
    QTest::addColumn<qreal>("wantName");
    QTest::addColumn<qreal>("wantUser");
    QTest::addColumn<qreal>("nameW");
    QTest::addColumn<qreal>("userW");
    // 120 + 80 is 200 of 300, so both get what they want and the remaining 100 is not handed out.
    QTest::newRow("both fit") << 300.0 << 120.0 << 80.0 << 120.0 << 80.0;
    QTest::newRow("short username lends") << 200.0 << 170.0 << 20.0 << 170.0 << 20.0;
    // The name wants only 60, so the username may take the other 140, well above the 80 it would
    // get from a 3 to 2 split.
    QTest::newRow("long username, short name") << 200.0 << 60.0 << 190.0 << 60.0 << 140.0;
    // The username keeps its 40 and the name takes what is left: 200 - 40 = 160.
    QTest::newRow("short username, long name") << 200.0 << 190.0 << 40.0 << 160.0 << 40.0;
    // Neither has width to lend, so 200 is split into 3/5 and 2/5: 120 and 80.
    QTest::newRow("both long: 3 to 2") << 200.0 << 300.0 << 300.0 << 120.0 << 80.0;
    // A negative free width must give 0 for both, never a negative width.
    QTest::newRow("no room") << -10.0 << 50.0 << 50.0 << 0.0 << 0.0;
}

void TestPeoplePage::nameWidths()
{
    QFETCH(qreal, free);
    QFETCH(qreal, wantName);
    QFETCH(qreal, wantUser);
    const auto [name, user] = splitNameWidths(free, wantName, wantUser);
    QFETCH(qreal, nameW);
    QFETCH(qreal, userW);
    QCOMPARE(name, nameW);
    QCOMPARE(user, userW);
}

void TestPeoplePage::pictures()
{
    SearchWorld world;
    // Somebody connected, an admin and, through peopleInCall below, somebody in a call, so that
    // the pictures cover several kinds of row.
    world.ws().get<testing::PresenceDomain>().setOnline(world.bobId, true);
    world.ws().addUser({.username = QStringLiteral("ada"),
                        .displayName = QStringLiteral("Ada Admin"),
                        .role = QStringLiteral("admin")});
    for (bool dark : {false, true}) {
        // The host owns the page made below as its child, so each round destroys both before the
        // next theme is built.
        std::unique_ptr<QWidget> host(dark ? new DarkHost : new RuvoThemeHost);
        host->resize(720, 480);
        auto *page = new PeoplePage({.api = world.w.api.get(),
                                     .onOpenConversation = [](const Channel &) {},
                                     .embedded = true,
                                     .peopleInCall = QSet<QString>{world.joseId},
                                     .timers = world.time},
                                    host.get());
        page->resize(host->size());
        host->show();
        QVERIFY(waitUntil([&] { return !page->roster()->loading(); }));
        // The end of loading does not mean that the picture has settled, so the grab waits until
        // nothing moves.
        QVERIFY(waitForStillness());
        const QString dir = QDir::tempPath() + QStringLiteral("/search-screens");
        // Saving an image does not create missing folders, so the folder is made first.
        QDir().mkpath(dir);
        // The pictures are for looking at: the test checks only that they were saved, not what
        // they show. Each run writes over the same two names.
        QVERIFY(
            host->grab().save(dir + (dark ? QStringLiteral("/people-dark.png") : QStringLiteral("/people-light.png"))));
    }
}

} // namespace RUVO_TEST_FILE

// The test class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included
// here, after the class.
RUVO_TEST_MAIN(TestPeoplePage)
#include "tst_people_page.moc"
