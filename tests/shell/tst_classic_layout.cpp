// The classic layout of the signed-in window over the test workspace: what shows at 759, 760
// and 1080 px, the overview and the history, and switching layouts in the running window.
#include "kit/theme_host.h"
#include "base/async.h"
#include "shell/signed_in_window.h"

#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"

#include "conversation/ui/chat_scaffold.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/workspace_motion_effects.h"
#include "lists/classic/ui/classic_overview.h"
#include "lists/classic/ui/classic_sidebar.h"
#include "lists/classic/ui/classic_tile.h"
#include "lists/classic/ui/workspace_activity_page.h"
#include "lists/classic/ui/workspace_top_bar.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/classic_screen.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/phone_route.h"
#include "support/changes.h"
#include "workspace/domains/conversations.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVariantAnimation>
#include "support/animations.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The folder comes from RUVO_DATA_DIR, or is the current directory when that variable is unset. It
// is created if need be, so that a later save() doesn't fail for want of a folder. Only the path
// is made here; the caller writes the file.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The server and the appearance that one test runs against. Each test makes its own, so a message
// posted, a channel removed or a layout chosen in one test can't reach the next.
struct ClassicWorkspace {
    testing::WorkspaceServer server;
    QString alice, bob, general, design, dm;
    // Starts in the classic layout, which ready() waits for. The callback is a coroutine that
    // finishes at once and does nothing, so a layout chosen in a test isn't stored through it.
    AppearanceController appearance{RuvoAppearance::light, RuvoLayout::classic, Brightness::light,
                                    [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; }};

    ClassicWorkspace()
    {
        // Windows connect to this server as soon as they are made, so it must be listening first.
        // qFatal ends the whole run, as no test below could work without it.
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        design = ws.addChannel(QStringLiteral("design"), {alice, bob}, false, bob);
        // Added as 9 and then 10, the reverse of the order that widths() expects in the sidebar,
        // so the order in which channels were made can't pass for sorting.
        ws.addChannel(QStringLiteral("Team 9"), {alice, bob}, false, bob);
        ws.addChannel(QStringLiteral("Team 10"), {alice, bob}, false, bob);
        // Bob's message is the one unread message alice starts with in design.
        // updatesKeepTheKeys() counts on from it: one more makes 2, the next makes 3.
        ws.postMessage(design, bob, QStringLiteral("first sketch"));
    }
};

// True once drafts, loading and the restored landing are all done and the classic screen exists.
// Tests use w.shell->classic() without a null check after waiting for this. It stays false in the
// clear desk layout, so a test that starts there has to wait for something else.
bool ready(SignedInWindow &w)
{
    return w.shell->state()->draftsReady() && !w.shell->state()->loading() && w.shell->state()->landingRestored()
           && w.shell->classic();
}

// Brings the motion running under owner to its end; false when none ran.

void open(SignedInWindow &w, const QString &id)
{
    const std::optional<Channel> channel = w.shell->state()->channelById(id);
    // A failed check in a helper returns from the helper only. The test that called open() goes on
    // until one of its own checks fails.
    QVERIFY(channel);
    // The coroutine is started and not awaited, so the conversation need not be there when open()
    // returns. Callers wait for the scaffold or the phone route before they look at it.
    detach(w.shell->navigation()->openConversation(*channel));
}

} // namespace

class TestClassicLayout : public QObject {
    Q_OBJECT
private slots:
    // Saved messages and people are pages pushed over the classic screen; the pane stays.
    void savedAndPeopleArePages()
    {
        // The workspace is declared before the window, here and in the other tests. Locals are
        // destroyed in reverse order, so the window goes first, while the server and the
        // appearance it points to still exist.
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        const auto pane = w.shell->state()->shell()->selectedPane();
        // Depths are compared with this starting value and not with a fixed number, so the test
        // doesn't depend on how many routes lie under the classic screen.
        const int depth = w.nav->depth();
        w.shell->navigation()->openSaved();
        QTRY_COMPARE(w.nav->depth(), depth + 1);
        QTRY_VERIFY(w.window.findChild<SavedMessagesPage *>()
                    && w.window.findChild<SavedMessagesPage *>()->isVisible());
        // The pane was noted before the page opened. Were saved messages shown as a pane, as well
        // as or in place of a page, this comparison would fail.
        QCOMPARE(w.shell->state()->shell()->selectedPane(), pane);
        // Back to the starting depth before People opens, so that the next depth + 1 stands for
        // the People page alone and not for a page on top of saved messages.
        w.nav->maybePop();
        QTRY_COMPARE(w.nav->depth(), depth);
        w.shell->navigation()->openPeople();
        QTRY_COMPARE(w.nav->depth(), depth + 1);
        QTRY_VERIFY(w.window.findChild<PeoplePage *>() && w.window.findChild<PeoplePage *>()->isVisible());
    }

    // "Message" on the pushed People page closes the page and opens the direct conversation with
    // the keys in its composer, as from the desk's People pane; they went back to the sidebar.
    void messageFromPeopleWritesInTheConversation()
    {
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        // Waits for an active window and not just an exposed one, because
        // QApplication::focusWidget() gives a widget only while one of the application's windows
        // has the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        const int depth = w.nav->depth();
        w.shell->navigation()->openPeople();
        QTRY_COMPARE(w.nav->depth(), depth + 1);
        PeoplePage *page = nullptr;
        // QTRY_VERIFY evaluates its whole expression again on each try, so the assignment inside
        // it looks the page up anew until it is there and visible.
        QTRY_VERIFY((page = w.window.findChild<PeoplePage *>()) && page->isVisible());
        QTRY_VERIFY(!page->roster()->loading() && page->roster()->shownMembers());
        QAbstractButton *message = nullptr;
        // The lambda is called again on each try, since the buttons may appear only after the
        // roster has loaded. If several members can be messaged, the last one found is used; the
        // test needs only some direct conversation.
        QTRY_VERIFY([&] {
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>(QStringLiteral("member-message")))
                if (b->isVisible() && b->isEnabled())
                    message = b;
            return message != nullptr;
        }());
        message->setFocus(Qt::TabFocusReason);
        // The key goes to the focused button, and Space clicks a QAbstractButton. This opens the
        // conversation from the keyboard, without the pointer having a part in where the focus
        // goes next.
        QTest::keyClick(message, Qt::Key_Space);
        QTRY_COMPARE(w.nav->depth(), depth);
        ConversationHost *host = w.shell->classic()->conversation();
        QTRY_VERIFY(host->scaffold() && host->scaffold()->args().channel.isDm() && host->scaffold()->composer());
        frames();
        // isAncestorOf() is false for the widget itself, so the composer is compared as well: the
        // focus may be on it or on a child of it.
        QTRY_VERIFY(host->scaffold()->composer()->isAncestorOf(QApplication::focusWidget())
                    || host->scaffold()->composer() == QApplication::focusWidget());
    }

    // 759 and 760 lie on either side of the width where the main area appears. The rail is checked
    // as absent at 760 and present at 1080; where between the two it appears isn't fixed here.
    void widths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("main");
        QTest::addColumn<bool>("rail");
        QTest::newRow("759") << 759 << false << false;
        QTest::newRow("760") << 760 << true << false;
        QTest::newRow("1080") << 1080 << true << true;
    }
    void widths()
    {
        QFETCH(int, width);
        QFETCH(bool, main);
        QFETCH(bool, rail);
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(width, 800), &world.appearance);
        // The window's theme is set by hand, so the dark picture further down can be taken by
        // changing the tokens alone, with the layout left at classic.
        w.window.setFixed(ruvoTheme(RuvoTokens::classic()));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        frames();
        ClassicScreen *screen = w.shell->classic();
        QVERIFY(screen->isVisible());
        QVERIFY(!w.shell->frame()->isVisible());
        QCOMPARE(screen->mainShown(), main);
        QCOMPARE(screen->topBar()->isVisible(), main);
        QCOMPARE(screen->rail()->isVisible(), rail);
        // Without a main area the sidebar takes the whole window, so it is 759 px wide at 759.
        // From 760 on it has its fixed width and the rest goes to the main area.
        QCOMPARE(screen->sidebar()->width(), main ? ClassicSidebar::kWidth : width);
        // Plain text order: Team 10 before Team 9.
        QStringList names;
        for (ClassicConversationTile *t : screen->sidebar()->tiles())
            names << t->channel().label();
        // "Team 10" and "Team 9" first differ at '1' and '9', and '1' sorts first; the numbers
        // aren't compared by value. design and general come before both, so capitals don't sort
        // first as they would by character code.
        QCOMPARE(names, (QStringList{"design", "general", "Team 10", "Team 9"}));
        // The pictures are written for people to look at and aren't compared with anything. The
        // width in the name, as in classic-759-light.png, keeps the three rows from overwriting
        // each other.
        w.window.grab().save(shotPath(QStringLiteral("classic-%1-light.png").arg(width)));
        w.window.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        frames();
        w.window.grab().save(shotPath(QStringLiteral("classic-%1-dark.png").arg(width)));

        // Opening a conversation: in the main area when wide, as a pushed route when narrow.
        open(w, world.design);
        if (main) {
            QVERIFY(QTest::qWaitFor([&] { return screen->conversation()->scaffold(); }));
            // The two ways of showing a conversation exclude each other: a wide window must not
            // push a phone route too, or the conversation would be there twice.
            QVERIFY(!w.shell->phoneRoute()->route());
            QVERIFY(!screen->overviewShown());
        } else {
            QVERIFY(QTest::qWaitFor([&] { return w.shell->phoneRoute()->route(); }));
            ChatScaffold *s = w.shell->phoneRoute()->scaffold();
            QVERIFY(s);
            QVERIFY(!s->args().backLabel);
            QCOMPARE(s->args().rightPaneMode, RightPaneMode::automatic);
        }
    }

    // Walks one history through: overview, design, Home, back to design, then design removed.
    // After each step the sidebar's selection, the top bar's buttons or the overview must agree
    // with the place reached.
    void overviewAndHistory()
    {
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        frames();
        ClassicScreen *screen = w.shell->classic();
        QVERIFY(screen->overviewShown());
        QVERIFY(screen->overview()->isVisible());
        // Only the end of the greeting is checked, so the words before the name may vary.
        QVERIFY(screen->overview()->greetingText().endsWith(QStringLiteral(", alice.")));
        // At the first entry there is no back.
        QVERIFY(!screen->topBar()->backButton()->isEnabled());
        QVERIFY(!screen->topBar()->forwardButton()->isEnabled());

        open(w, world.design);
        // Waits for both, since a scaffold may exist while the overview is still shown in its
        // place.
        QVERIFY(QTest::qWaitFor([&] { return screen->conversation()->scaffold() && !screen->overviewShown(); }));
        frames();
        QVERIFY(screen->topBar()->backButton()->isEnabled());
        QVERIFY(screen->sidebar()->tileFor(world.design)->isSelected());
        // Home shows the overview; back shows the conversation again.
        w.shell->navigation()->openHome();
        frames();
        QVERIFY(screen->overviewShown());
        QVERIFY(!screen->sidebar()->tileFor(world.design)->isSelected());
        QVERIFY(screen->sidebar()->navRow(QStringLiteral("Home"))->isSelected());
        QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton);
        frames();
        QVERIFY(!screen->overviewShown());
        // Going back from Home leaves Home ahead in the history, so forward becomes available for
        // the first time in this test.
        QVERIFY(screen->topBar()->forwardButton()->isEnabled());

        // A conversation that leaves the list gives the overview.
        w.shell->state()->removeChannel(world.design);
        frames();
        QVERIFY(screen->overviewShown());

        // The activity page opens as a page of its own.
        QTest::mouseClick(screen->topBar()->activityButton(), Qt::LeftButton);
        frames();
        // The page is looked for under the topmost route only, so one built somewhere inside the
        // classic screen wouldn't count.
        QVERIFY(QTest::qWaitFor([&] { return w.nav->top()->findChild<WorkspaceActivityPage *>(); }));
    }

    // The overview's cards are soft tiles that shrink to 0.97 while pressed, then open their
    // conversation; the sidebar's rows ease their colours over 160 ms, shrink to 0.99 while
    // pressed, and tell assistive technology which one is selected.
    void pressAndSelectionOfTheSurfaces()
    {
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        frames();
        ClassicScreen *screen = w.shell->classic();
        QVERIFY(screen->overviewShown());
        // The motion is brought to its end by hand.
        const QString cardName = QStringLiteral("classic-tile-") + world.design;
        ClassicConversationTile *tile = nullptr;
        QTRY_VERIFY((tile = screen->overview()->findChild<ClassicConversationTile *>(cardName)) && tile->isVisible());
        // Both kinds of tile are ClassicConversationTile but differ in their surface: a SoftPress
        // on the overview, a ClassicNavSurface in the sidebar. The cast gives null if the
        // overview's tile has another kind.
        auto *card = qobject_cast<SoftPress *>(tile->surface());
        QVERIFY(card);
        // Drawn as a card: its line and fill, the channel's 44 px lead on a soft surface of its own.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        const RuvoTokens &tokens = RuvoContext::of(card).ruvo();
        const QImage shot = tile->grab().toImage();
        const int cy = tile->height() / 2;
        // Read in the middle of the top edge: the border line is at y = 4 and the card's fill has
        // begun by y = 6.
        QCOMPARE(shot.pixelColor(tile->width() / 2, 4), tokens.surfaceLine);
        QCOMPARE(shot.pixelColor(tile->width() / 2, 6), tokens.surface);
        // The first and last columns of the lead's own border. From 18 to 61, both included, is 61
        // - 18 + 1 = 44 px, and x = 62 is already the card's fill again.
        for (int x : {18, 61})
            QCOMPARE(shot.pixelColor(x, cy), tokens.surfaceLine);
        QCOMPARE(shot.pixelColor(62, cy), tokens.surface);
        QTest::mousePress(card, Qt::LeftButton);
        QVERIFY(finishAnimations(card));
        // The button is still held, so this is the scale at rest while pressed. The conversation
        // opens only with the release that follows.
        QCOMPARE(card->currentScale(), 0.97);
        QTest::mouseRelease(card, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return screen->conversation()->scaffold() && !screen->overviewShown(); }));
        frames();

        // Null when the sidebar has no row for the id or the row has another kind of surface, so
        // callers check the result before using it.
        const auto surfaceOf = [&](const QString &id) {
            ClassicConversationTile *row = screen->sidebar()->tileFor(id);
            return row ? qobject_cast<ClassicNavSurface *>(row->surface()) : nullptr;
        };
        // From here on this variable hides the helper open(), so the other places in this test are
        // reached by clicking their rows.
        ClassicNavSurface *open = surfaceOf(world.design);
        QVERIFY(open);
        // Asks the accessibility interface and not the widget's own flag, so it tests what a
        // screen reader would be told. Qt owns the interface; the test must not delete it.
        const auto selected = [](QObject *row) { return QAccessible::queryAccessibleInterface(row)->state().selected; };
        QVERIFY(QTest::qWaitFor([&] { return selected(open); }));
        // The result is not checked: the wait above may have lasted longer than the motion, and
        // then nothing is left to finish.
        finishAnimations(open); // the row eases to its selection
        const RuvoTokens &desk = RuvoContext::of(open).ruvo();
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(open);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(open->currentFill(), desk.fillStrong);
        QCOMPARE(open->indicator()->value(), 1.0);
        ClassicNavSurface *other = surfaceOf(world.general);
        QVERIFY(other);
        QVERIFY(!QAccessible::queryAccessibleInterface(other)->state().selected);
        auto *home = static_cast<ClassicNavSurface *>(screen->sidebar()->navRow(QStringLiteral("Home"))->surface());
        QVERIFY(!QAccessible::queryAccessibleInterface(home)->state().selected);

        // Hovered, a row eases to the hover colour over 160 ms.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
        // sendEvent() delivers the hover at once and without the real pointer, so the next lines
        // see the row in the first moment of its motion.
        QCoreApplication::sendEvent(other, &enter);
        // The row hasn't reached the hover colour yet. A row that jumped to it without easing
        // would fail here.
        QVERIFY(other->currentFill() != desk.fillSubtle);
        bool easing = false;
        // A row may own several animations, for its fill, its indicator or its press. One running
        // with the right length and curve is enough.
        for (QVariantAnimation *a : other->findChildren<QVariantAnimation *>())
            easing = easing
                     || (a->state() == QAbstractAnimation::Running && a->duration() == 160
                         && a->easingCurve().type() == QEasingCurve::OutCubic);
        QVERIFY(easing);
        QVERIFY(finishAnimations(other));
        QCOMPARE(other->currentFill(), desk.fillSubtle);

        // Pressed, a row shrinks to 0.99: a conversation's and the Home row, which then reports
        // its selection.
        QTest::mousePress(other, Qt::LeftButton);
        QVERIFY(finishAnimations(other));
        QCOMPARE(other->press()->currentScale(), 0.99);
        QTest::mouseRelease(other, Qt::LeftButton); // opens general
        QVERIFY(QTest::qWaitFor([&] { return selected(other); }));
        QVERIFY(finishAnimations(other));
        QCOMPARE(other->currentFill(), desk.fillStrong);
        QTest::mousePress(home, Qt::LeftButton);
        QVERIFY(finishAnimations(home));
        QCOMPARE(home->press()->currentScale(), 0.99);
        QTest::mouseRelease(home, Qt::LeftButton);
        QVERIFY(finishAnimations(home));
        // The press must also let go: once the release's motion is over, the row is back at full
        // size.
        QCOMPARE(home->press()->currentScale(), 1.0);
        QVERIFY(QTest::qWaitFor([&] { return screen->overviewShown() && selected(home); }));
    }

    // Right after sign-in the shell's first refresh, presence and session settle and update the
    // screen several times without anything the overview shows changing: a card pressed then is
    // still the card under the pointer when released, and opens its conversation.
    void pressHeldThroughTheStartUpRefresh()
    {
        ClassicWorkspace world;
        // The quiet-hours preferences answer a little late, so that an update surely lands while
        // the card is held.
        world.server.script(QStringLiteral("GET"), QStringLiteral("/api/notification-preferences"),
                            testing::Reply::real().after(300));
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        ClassicScreen *screen = nullptr;
        ClassicConversationTile *tile = nullptr;
        const QString cardName = QStringLiteral("classic-tile-") + world.design;
        // The screen and the card are looked up again on each try, and ready() is deliberately
        // left out: the press has to come before the start-up work is over.
        QVERIFY(QTest::qWaitFor(
            [&] {
                screen = w.shell->classic();
                tile = screen ? screen->overview()->findChild<ClassicConversationTile *>(cardName) : nullptr;
                return tile && tile->isVisible();
            },
            10000));
        // Pressed while the start-up work is still under way: the screen is updated after.
        ShellChanges updates;
        // Changes are gathered with |=, so quietHours stays noted when other updates follow it.
        // Listening starts before the press, so an update that lands right after it isn't missed.
        const auto listening = w.shell->state()->listenChanges(&w.window, [&](ShellChanges what) { updates |= what; });
        // A QPointer turns null when its object is deleted. An overview that rebuilt its cards
        // during an update would therefore fail the check for card below, instead of leaving a
        // dangling pointer.
        const QPointer<QAbstractButton> card = tile->surface();
        QTest::mousePress(card, Qt::LeftButton);
        // The delayed answer shows up as the quietHours change. Waiting for it makes sure that the
        // update came while the button was down, which is the case under test.
        QVERIFY(QTest::qWaitFor([&] { return ready(w) && (updates & ShellChange::quietHours); }, 10000));
        frames();
        QVERIFY(card);
        QVERIFY(card->isDown());
        // The button must also still be the one the overview shows. An old card kept alive beside
        // a new one would pass the two checks above but not this one.
        QCOMPARE(screen->overview()->findChild<ClassicConversationTile *>(cardName)->surface(), card.data());
        QTest::mouseRelease(card, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] {
            return screen->conversation()->scaffold() && !screen->overviewShown()
                   && w.shell->state()->shell()->conversationId() == world.design;
        }));
    }

    // Members' photos replace the initials on every classic avatar: the direct conversation's
    // row and card, the sidebar's account, the top bar's and the rail's account buttons.
    void avatarsShowProfilePhotos()
    {
        ClassicWorkspace world;
        auto &ws = world.server.workspace();
        // One flat colour per person, so a single pixel tells whose photo is shown: red for alice,
        // green for bob. PNG keeps colours exactly, so they can be compared for equality.
        const auto png = [](QColor colour) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "png");
            return bytes;
        };
        ws.setAvatar(world.alice, png(Qt::red), "image/png");
        ws.setAvatar(world.bob, png(Qt::green), "image/png");
        const QString direct = ws.get<testing::ConversationsDomain>().openDm(world.alice, world.bob);
        ws.postMessage(direct, world.bob, QStringLiteral("hi"));
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        frames();
        ClassicScreen *screen = w.shell->classic();
        ClassicConversationTile *row = screen->sidebar()->tileFor(direct);
        QVERIFY(row && row->avatar());
        ClassicConversationTile *card =
            screen->overview()->findChild<ClassicConversationTile *>(QStringLiteral("classic-tile-") + direct);
        QVERIFY(card && card->avatar());
        // Gives an invalid colour unless the holder has exactly one PersonTile and that tile shows
        // a photo. An invalid colour equals neither red nor green, so the wait below goes on while
        // initials are still shown.
        const auto photoOf = [](QWidget *holder) {
            const QList<PersonTile *> tiles = holder->findChildren<PersonTile *>();
            return tiles.size() == 1 && tiles.first()->showsPhoto() ? tiles.first()->photo().pixelColor(4, 4)
                                                                    : QColor();
        };
        QWidget *account = screen->sidebar()->findChild<QWidget *>(QStringLiteral("sidebar-edit-profile"));
        QWidget *topAccount = screen->topBar()->findChild<QWidget *>(QStringLiteral("top-bar-account"));
        QVERIFY(account && topAccount);
        // Photos arrive some time after the window is ready, and not necessarily together, so all
        // five places are checked in one wait.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return photoOf(row) == QColor(Qt::green) && photoOf(card) == QColor(Qt::green)
                       && photoOf(account) == QColor(Qt::red) && photoOf(topAccount) == QColor(Qt::red)
                       && photoOf(screen->rail()->accountAvatar()) == QColor(Qt::red);
            },
            10000));
        // Drawn over the initials, the photo fills the avatar of the row.
        const QPoint middle = row->avatar()->mapTo(row, QPoint(18, 18));
        // photo() above is the image the tile holds; this reads what is painted. A photo that had
        // loaded but lay under the initials would fail only here.
        QCOMPARE(row->grab().toImage().pixelColor(middle), QColor(Qt::green));
    }

    // A message anywhere updates the classic screens; a person on a conversation tile of the
    // overview or of the sidebar keeps the keys there.
    void updatesKeepTheKeys()
    {
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        frames();
        ClassicScreen *screen = w.shell->classic();
        QVERIFY(screen->overviewShown());
        const QString tileName = QStringLiteral("classic-tile-") + world.design;
        // Looked up afresh on each call. An update might replace the tile, and what counts is that
        // the tile now on the overview has the focus.
        const auto overviewTile = [&] { return screen->overview()->findChild<QWidget *>(tileName); };
        QTRY_VERIFY(overviewTile() && overviewTile()->isVisible());
        overviewTile()->setFocus(Qt::TabFocusReason);
        QVERIFY(overviewTile()->hasFocus());
        int posted = 0;
        const auto postElsewhere = [&] {
            world.server.workspace().postMessage(world.design, world.bob, QStringLiteral("news %1").arg(++posted));
        };
        postElsewhere();
        // One unread message from the start and one posted now make 2. Waiting for the count shows
        // that the update has reached the window before the focus is checked.
        QTRY_VERIFY(w.shell->state()->channelById(world.design)->unread() >= 2);
        frames();
        QVERIFY(overviewTile()->hasFocus());

        // The same again for the sidebar's row, which is a different widget for the same
        // conversation. The third message brings the count to 3.
        screen->sidebar()->tileFor(world.design)->setFocus(Qt::TabFocusReason);
        postElsewhere();
        QTRY_VERIFY(w.shell->state()->channelById(world.design)->unread() >= 3);
        frames();
        QVERIFY(screen->sidebar()->tileFor(world.design)->hasFocus());
    }

    // Classic to clear desk and back with general open. The classic screen is gone in between, so
    // the conversation has to be carried over by something that outlives it, not by the screen's
    // own widgets.
    void switchingLayoutKeepsTheConversation()
    {
        ClassicWorkspace world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        open(w, world.general);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->classic()->conversation()->scaffold() != nullptr; }));
        detach(world.appearance.chooseLayout(RuvoLayout::clearDesk));
        // classic() is null in the clear desk, where the conversation belongs to the shell itself.
        // That is why these waits ask the shell again each time and keep no pointer to a screen.
        QVERIFY(QTest::qWaitFor([&] { return !w.shell->classic() && w.shell->conversation()->scaffold(); }));
        QCOMPARE(w.shell->conversation()->scaffold()->title(), QStringLiteral("general"));
        QVERIFY(w.shell->frame()->isVisible());
        detach(world.appearance.chooseLayout(RuvoLayout::classic));
        QVERIFY(QTest::qWaitFor([&] {
            return w.shell->classic() && w.shell->classic()->conversation()->scaffold()
                   && w.shell->classic()->conversation()->scaffold()->title() == QLatin1String("general");
        }));
    }

    // Chosen in a phone-wide clear desk: the phone's tabs go with the layout, and the shell's
    // route takes the back request again instead of handing it to tabs no longer shown.
    void choosingClassicInThePhoneLayoutDropsItsTabs()
    {
        ClassicWorkspace world;
        // Chosen before the window is made, so the window starts in the clear desk, and at 420 px
        // in its phone form. ready() would never hold here, so the test waits for the phone
        // itself.
        detach(world.appearance.chooseLayout(RuvoLayout::clearDesk));
        SignedInWindow w(world.server, world.alice, QSize(420, 800), &world.appearance);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phone() && w.shell->phone()->isVisible(); }, 10000));
        // While the tabs are shown, the back request is theirs and the route can't be popped. The
        // last line checks the opposite, so together they show that the change of layout made the
        // difference.
        QVERIFY(!Route::of(w.shell)->canPop());
        detach(world.appearance.chooseLayout(RuvoLayout::classic));
        QVERIFY(QTest::qWaitFor([&] { return w.shell->classic() && w.shell->classic()->isVisible(); }));
        QVERIFY(!w.shell->phone());
        QVERIFY(Route::of(w.shell)->canPop());
    }
};

} // namespace RUVO_TEST_FILE

// A class with Q_OBJECT in a .cpp file needs its generated .moc file included after the class, as
// below; without it the class's meta-object code is missing and the test doesn't link.
RUVO_TEST_MAIN(TestClassicLayout)
#include "tst_classic_layout.moc"
