// Picking a conversation in the desk frame's sidebar opens its screen in the main column, over
// the test workspace; the mid layout's back control returns to the list. What the open screen
// and the shell hand each other: the message menu's reply and copy, files dropped on the conversation,
// a work search hit (desktop and phone), the channel socket's presence and the workspace revision.
#include "kit/theme_host.h"
#include "shell/signed_in_window.h"

#include "conversation/ui/outbox_views.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/conversation_header.h"
#include "inbox/needs_you_store.h"
#include "kit/ui/navigator.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "server/api.h"
#include "shell/shell_controller.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/shell_conversation_panes.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/frame_placeholders.h"
#include "workspace/domains/conversations.h"

#include "base/async.h"
#include "compose/conversation_drafts.h"
#include "compose/ui/attachment_drop_zone.h"
#include "compose/ui/file_drop_surface.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/thread_pane.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "search/search_results.h"
#include "shell/home_shell_state.h"
#include "shell/shell_navigation.h"
#include "shell/ui/phone_route.h"
#include "support/changes.h"
#include "work/ui/workspace_workbench.h"
#include "workspace/domains/work_items.h"

#include <QAbstractButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// alice and bob in #general with a few messages, a decision and a task.
struct World : AliceAndBob {
    // Ids the workspace gave the two items made in the constructor; the search test hands them to
    // workHit().
    QString decision, task;

    // The tests use posted[1] and posted[2], so at least three messages are needed here.
    World() : AliceAndBob(3)
    {
        auto &ws = server.workspace();
        auto &items = ws.get<testing::WorkItemsDomain>();
        decision = items.addDecision(
            {.channelId = general, .title = QStringLiteral("Ship on Thursday"), .ownerId = alice, .createdBy = alice});
        task = items.addTask(
            {.channelId = general, .title = QStringLiteral("Write the notes"), .ownerId = alice, .createdBy = alice});
    }

    // Counts the history requests the server has recorded so far, in whichever channel, so it is a
    // running total. Take it before the action and compare it afterwards instead of expecting a
    // fixed number.
    int historyReads() const
    {
        return int(server.requests(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages")).size());
    }
};

// Holds once the drafts are there, the workspace has loaded and the landing is restored. Opening a
// conversation earlier could compete with the one the shell itself puts in front at the start.
bool ready(SignedInWindow &w)
{
    return w.shell->state()->draftsReady() && !w.shell->state()->loading() && w.shell->state()->landingRestored();
}

// Opens a conversation as a pick of the sidebar would and waits for its history.
ChatScaffold *openIn(SignedInWindow &w, const QString &id)
{
    // An id the shell does not list gives nullptr here, as a timeout does below. QVERIFY returns
    // without a value, so it cannot stand in a helper that returns a pointer; the caller checks
    // the result with its own QVERIFY.
    const std::optional<Channel> channel = w.shell->state()->channelById(id);
    if (!channel)
        return nullptr;
    detach(w.shell->navigation()->openConversation(*channel));
    ConversationHost *host = w.shell->conversation();
    // The host is asked for its scaffold in each round, because it may have none yet or swap it
    // while the detached opening runs.
    if (!QTest::qWaitFor([&] { return host->scaffold() && !host->scaffold()->engine()->loading(); }, 10000))
        return nullptr;
    return host->scaffold();
}

// Builds the pick that a work hit in #general would hand to the navigation; the item carries its
// id and nothing else. The channel is dereferenced without a check, so wait for ready() before
// calling this.
WorkspaceSearchPick workHit(World &world, SignedInWindow &w, const QString &kind, const QString &id)
{
    json::Object item;
    item["id"] = id.toStdString();
    return WorkspaceWorkSearchResult{*w.shell->state()->channelById(world.general), kind, item};
}

// Joins the name to RUVO_DATA_DIR, or to the current directory when that is unset. It does not
// create the directory, which has to exist for a picture to be saved.
QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath())).filePath(name);
}

} // namespace

// Each slot builds its own server and window, so one can be run by itself. The server is declared
// before the window so that it is destroyed after it: the window never outlives the server it
// talks to.
class TestConversationInShell : public QObject {
    Q_OBJECT
private slots:
    // Takes one window through two layouts: picks of two channels at 1280 px, then the same
    // conversation at 900 px, where the back control leads to the list. It sets up its own server
    // instead of World because it needs a second channel with a known number of messages.
    void pickingAConversationOpensIt()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        const QString design = ws.addChannel(QStringLiteral("design"), {alice, bob}, false, bob);
        // Six messages, the number the open screen's engine has to reach further down.
        for (int i = 0; i < 6; ++i)
            ws.postMessage(design, bob, QStringLiteral("design note %1").arg(i));

        SignedInWindow signedIn(server, alice, QSize(1280, 760));
        FixedHost &window = signedIn.window;
        HomeShell *shell = signedIn.shell;
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        WorkspaceSidebar *sidebar = shell->sidebar();
        // The sidebar has no row for the channel until its list has arrived, and the click below
        // needs a widget to go to.
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && sidebar->rowFor(design); }, 10000));
        ConversationHost *host = shell->conversation();
        QTest::mouseClick(sidebar->rowFor(design), Qt::LeftButton);
        // Waiting for a scaffold alone is not enough: the host may already show another channel,
        // so the title tells whether the pick took effect.
        QVERIFY(
            QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->title() == QLatin1String("design"); }));
        // A QPointer becomes null when its object is destroyed, which is how the next pick shows
        // that this screen went away and was not just given another channel.
        QPointer<ChatScaffold> screen = host->scaffold();
        QVERIFY(QTest::qWaitFor([&] { return screen->isVisible(); }));
        QVERIFY(!shell->placeholder()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return screen->engine()->messages().size() == 6; }, 10000));
        // The desktop frame offers no back control.
        QVERIFY(!screen->header()->findChild<QAbstractButton *>(QStringLiteral("header-back")));

        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        // save() does not create missing directories, so the directory is made first.
        QDir().mkpath(dir);
        QVERIFY(waitForStillness());
        QVERIFY(window.grab().save(dir + QStringLiteral("/shell-conversation-1280.png")));

        // Another pick makes a new screen; a change of the shell's other values keeps it.
        QTest::mouseClick(sidebar->rowFor(general), Qt::LeftButton);
        // The old screen has to be gone before the host is asked for the new one.
        QVERIFY(QTest::qWaitFor([&] { return screen.isNull(); }));
        QVERIFY(
            QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->title() == QLatin1String("general"); }));
        QPointer<ChatScaffold> second = host->scaffold();
        // The right pane's state has no bearing on which conversation is open. The frames that
        // follow give a rebuild the chance to happen, so finding the same pointer afterwards means
        // something.
        shell->state()->shell()->setRightPaneOpen(false);
        frames();
        QCOMPARE(host->scaffold(), second.data());

        // Mid: the conversation alone beside the sidebar, with a back control to the list.
        window.resize(900, 760);
        QVERIFY(QTest::qWaitFor([&] { return shell->width() == 900; }));
        // The back control comes only once the new layout has been applied, so both scaffold and
        // header are looked up afresh in each round.
        QVERIFY(QTest::qWaitFor([&] {
            return host->scaffold()
                   && host->scaffold()->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"));
        }));
        QVERIFY(shell->frame()->conversationShown());
        // With nothing queued the outbox strip (and its "Outbox" button) takes no row.
        auto *outboxStrip = host->scaffold()->findChild<OutboxStatus *>(QStringLiteral("outbox-status"));
        QVERIFY(outboxStrip);
        // A check that something stays hidden passes trivially if made too early; these frames
        // give the strip time to show if it were going to.
        frames();
        QVERIFY(!outboxStrip->isVisible());
        QVERIFY(window.grab().save(dir + QStringLiteral("/shell-conversation-900.png")));
        host->scaffold()->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"))->click();
        // The click is followed in two stages: first the shell's state drops the conversation,
        // then the frame built from that state shows the list.
        QVERIFY(QTest::qWaitFor([&] { return !shell->state()->shell()->conversationShown(); }));
        QVERIFY(QTest::qWaitFor([&] { return shell->frame()->trayShown(); }));
    }

    // "Reply in thread" in the message menu opens the thread, as the toolbar's own button does.
    void replyInThreadFromTheMessageMenu()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ChatScaffold *screen = openIn(w, world.general);
        QVERIFY(screen);
        // The list has no row for a message until it has laid it out, so rowFor() can return null
        // even when the history has loaded.
        QVERIFY(QTest::qWaitFor([&] { return screen->list()->rowFor(world.posted[1]) != nullptr; }));
        MessageRow *row = screen->list()->rowFor(world.posted[1]);
        // click() triggers the button directly, so the pointer need not hover over the row first.
        row->toolbar()->button(QStringLiteral("more"))->click();
        QWidget *menu = nullptr;
        // The single = is meant: it keeps the menu that was found for use after the wait. The
        // search starts at the window because the menu is not looked for inside the row.
        QVERIFY(
            QTest::qWaitFor([&] { return (menu = w.window.findChild<QWidget *>(QStringLiteral("message-menu"))); }));
        auto *reply = menu->findChild<MenuRow *>(QStringLiteral("action-reply"));
        QVERIFY(reply);
        QTest::mouseClick(reply, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return screen->threadPane() != nullptr; }));
        // The middle one of the three messages was chosen, so a thread opened on the first or the
        // last message would fail here.
        QCOMPARE(screen->engine()->threadParent()->id(), world.posted[1]);
        QCOMPARE(screen->pane(), std::optional(RightPane{RightPane::Kind::thread}));
        frames();
        QVERIFY(w.window.grab().save(shotPath(QStringLiteral("shell-menu-reply-thread.png"))));
    }

    // "Copy text" in the message menu copies to the clipboard the shell was handed.
    void copyFromTheMessageMenu()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 760));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ChatScaffold *screen = openIn(w, world.general);
        QVERIFY(screen);
        QVERIFY(QTest::qWaitFor([&] { return screen->list()->rowFor(world.posted[2]) != nullptr; }));
        screen->list()->rowFor(world.posted[2])->toolbar()->button(QStringLiteral("more"))->click();
        QWidget *menu = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (menu = w.window.findChild<QWidget *>(QStringLiteral("message-menu"))); }));
        auto *copy = menu->findChild<MenuRow *>(QStringLiteral("action-copy"));
        QVERIFY(copy);
        QTest::mouseClick(copy, Qt::LeftButton);
        // Indexes and note numbers both start at 0, so posted[2] reads "note 2". The clipboard is
        // the one among the window's own services, so the test does not depend on the desktop's
        // clipboard.
        QTRY_COMPARE(w.services.clipboard.held, QStringLiteral("note 2"));
    }

    // Files dragged anywhere over the conversation's body, the composer included, show the
    // zone's overlay; a drop uploads them into the conversation's draft.
    void filesDropOnTheConversationBody()
    {
        World world;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.txt"));
        {
            // The inner scope closes the file, which writes out its buffered text before the drop
            // has it read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the plan");
        }
        SignedInWindow w(world.server, world.alice, QSize(1280, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ChatScaffold *screen = openIn(w, world.general);
        QVERIFY(screen);
        AttachmentDropZone *zone = screen->dropZone();
        QVERIFY(zone);
        // These three checks fix the extent of the drop area: the history and the composer are
        // inside it, the header is outside.
        QVERIFY(zone->isAncestorOf(screen->list()));
        QVERIFY(zone->isAncestorOf(screen->composer()));
        QVERIFY(!zone->isAncestorOf(screen->header()));
        QVERIFY(zone->isAccepting());

        // Both drag events below only point to this object and do not own it, so it has to outlive
        // them.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(path)});
        auto *field = screen->composer()->findChild<QTextEdit *>();
        QVERIFY(field);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // A QTextEdit handles drags itself, and a scroll area gets them on its viewport. Sending
        // the drag there shows that the zone gets it even over the field. sendEvent() is
        // synchronous, so the next check needs no wait.
        QCoreApplication::sendEvent(field->viewport(), &enter);
        QVERIFY(zone->isDragging());
        auto *overlay = zone->findChild<QWidget *>(QStringLiteral("attachmentDropOverlay"));
        QCOMPARE(overlay->accessibleName(), QStringLiteral("Drop files into #general. Files remain in your draft."));
        // Shown at once, so its alert is raised as the drag comes in.
        QVERIFY(overlay->isVisible());
        // The overlay is visible before it is fully opaque; the picture waits for the fade to end.
        QVERIFY(QTest::qWaitFor([&] { return zone->overlayOpacity() == 1.0; }));
        // The field must not have taken the dragged file's path as text.
        QVERIFY(field->toPlainText().isEmpty());
        QVERIFY(w.window.grab().save(shotPath(QStringLiteral("shell-conversation-drop.png"))));

        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // event() is protected in QWidget but public in QObject; through the cast the virtual call
        // still reaches the surface's own handler.
        static_cast<QObject *>(zone->surface())->event(&dropped);
        QVERIFY(QTest::qWaitFor([&] {
            return world.server.requests(QStringLiteral("POST"), QStringLiteral("/api/channels/*/attachments")).size()
                   == 1;
        }));
        // The upload request reaches the server before the draft holds its result, so the saved
        // attachment needs a wait of its own.
        QVERIFY(
            QTest::qWaitFor([&] { return w.shell->state()->drafts()->savedAttachments(world.general).size() == 1; }));
        QVERIFY(!zone->isDragging());
    }

    // A decision, task or file hit from workspace search opens the channel at that item: its
    // tab, and a decision in the right pane; the desktop keeps one screen per hit.
    void aWorkSearchHitOpensItsItem()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ConversationHost *host = w.shell->conversation();
        detach(w.shell->navigation()->openPicked(workHit(world, w, QStringLiteral("decision"), world.decision)));
        QVERIFY(QTest::qWaitFor([&] { return host->scaffold() && host->scaffold()->workbench(); }, 10000));
        QPointer<ChatScaffold> first = host->scaffold();
        // The screen's identity includes the item's id. The task hit below is in the same channel,
        // yet has another identity and so gets a new screen.
        QVERIFY(host->identity().contains(world.decision));
        QVERIFY(QTest::qWaitFor(
            [&] {
                frames();
                // Both the kind and the id have to match; a pane open on another decision would
                // not do.
                return first->pane() == std::optional(RightPane{RightPane::Kind::decision, world.decision});
            },
            10000));
        QCOMPARE(workbenchOf(first)->tab(), int(WorkSection::decisions));
        frames();
        QVERIFY(w.window.grab().save(shotPath(QStringLiteral("shell-search-hit-decision.png"))));

        detach(w.shell->navigation()->openPicked(workHit(world, w, QStringLiteral("task"), world.task)));
        // Without first.isNull() the old screen, still in the host, would satisfy this wait and
        // its tab would be read instead of the new one's.
        QVERIFY(QTest::qWaitFor([&] { return first.isNull() && host->scaffold(); }, 10000));
        QCOMPARE(workbenchOf(host->scaffold())->tab(), int(WorkSection::tasks));

        // The phone route takes the hit too.
        w.window.resize(700, 900);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->phone() && w.shell->phone()->isVisible(); }, 10000));
        // The test adds no file with this id: what it checks is that the hit leads to the Files
        // tab, not that a file is shown.
        detach(w.shell->navigation()->openPicked(workHit(world, w, QStringLiteral("file"), QStringLiteral("f1"))));
        QVERIFY(QTest::qWaitFor(
            [&] {
                frames();
                // In the phone layout the screen belongs to the phone route and not to the host
                // used above. It can be null while the route is being filled, hence the order of
                // the checks.
                ChatScaffold *pushed = w.shell->phoneRoute()->scaffold();
                return pushed && pushed->workbench() && workbenchOf(pushed)->tab() == int(WorkSection::files);
            },
            10000));
    }

    // The channel socket's presence reaches the shell's presence set; a change of the shell's
    // workspace revision (an account event) reloads the open history quietly.
    void presenceAndRevisionReachTheScreen()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(QTest::qWaitFor([&] { return ready(w); }, 10000));
        ChatScaffold *screen = openIn(w, world.general);
        QVERIFY(screen);
        // The channel socket has to be up before a frame is sent to it. Catching up may also read
        // the history, and such a read must be over before the reads are counted below.
        QVERIFY(QTest::qWaitFor([&] { return screen->engine()->caughtUpLive(); }, 10000));
        // Bob has to be absent first, or finding him online later would prove nothing about the
        // frame.
        QVERIFY(!w.shell->state()->online().contains(world.bob));

        const QString frame = QStringLiteral(R"({"type":"presence","user_id":"%1","online":true})").arg(world.bob);
        // The filter leaves out the account socket, and the expected 1 means that the frame went
        // to a single channel socket.
        QCOMPARE(world.server.sendRaw(frame, [](const testing::SocketInfo &s) { return !s.isAccountSocket(); }), 1);
        QVERIFY(QTest::qWaitFor([&] { return w.shell->state()->online().contains(world.bob); }));

        // Counted just before the event, so that with 2 reads so far only a third one ends the
        // wait.
        const int reads = world.historyReads();
        const QString changed = QStringLiteral(R"({"type":"workspace_changed"})");
        QCOMPARE(world.server.sendRaw(changed, [](const testing::SocketInfo &s) { return s.isAccountSocket(); }), 1);
        QVERIFY(QTest::qWaitFor([&] { return world.historyReads() > reads; }));
        // The reload has to happen inside the open screen; a new scaffold would give another
        // pointer.
        QCOMPARE(w.shell->conversation()->scaffold(), screen);
    }
};

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT is declared in a .cpp file, so moc's output for it has to be included
// here; without that include its meta-object would be missing when linking.
RUVO_TEST_MAIN(TestConversationInShell)
#include "tst_conversation_in_shell.moc"
