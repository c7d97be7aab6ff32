// The workbench inside the conversation screen over the test workspace: a channel shows the
// tabs with their counts and a decision's card after its source message, a direct message has
// no workbench, and a work write elsewhere ("workspace_changed" on the socket) refreshes the
// counts. Pictures of #general at phone and desktop widths in both themes.

#include "conversation/conversation_world.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/virtual_column.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "search/ui/workspace_search_view.h"
#include "support/shell_panes.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/work_segments.h"
#include "work/ui/workspace_workbench.h"
#include "work/workspace_work.h"
#include "workspace/domains/work_items.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A photo source without photos: the key is empty, asking for bytes throws, and a person's display
// name is the username itself.
class Names : public ProfilePhotoSource {
public:
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override { throw std::runtime_error("no photo"); }
    QString nameOf(const QString &username) const override { return username; }
};

// One conversation window over its own test world. Members are destroyed in reverse order, so the
// window goes before the names and the world; the scaffold holds raw pointers to the world's api
// and to the names, so keep that order. The QPointer turns null by itself when the scaffold is
// deleted.
struct Screen {
    ConversationWorld world;
    Names names;
    std::unique_ptr<OverlayWindow> window;
    QPointer<ChatScaffold> scaffold;

    explicit Screen(QSize size = {1000, 700}, RuvoThemePtr theme = fallbackTheme())
        : window(std::make_unique<OverlayWindow>(std::move(theme), size))
    {
        window->show();
    }
    testing::WorkItemsDomain &items() { return world.ws().get<testing::WorkItemsDomain>(); }

    // Pushes a scaffold for the channel and returns once its engine has loaded and the workbench,
    // if there is one, has settled. Work items that a test wants in the first load must be added
    // before this call.
    ChatScaffold *open(Channel channel, bool phone = false)
    {
        ChatScaffold::Args a;
        a.api = world.w.api.get();
        a.services = world.services();
        a.photos = &names;
        a.channel = std::move(channel);
        a.phone = phone;
        a.compactHeader = phone;
        ChatScaffold::Hooks hooks;
        // The panes are made from the arguments while these are still whole, because the builder
        // below moves them into the scaffold.
        hooks.panes = shellPanes(a);
        // The builder captures locals by reference and moves them out, so it can run only once and
        // only before this method returns. The wait below already needs the scaffold it sets.
        window->nav->push([&](QWidget *parent) {
            scaffold = new ChatScaffold(std::move(a), std::move(hooks), parent);
            return scaffold.data();
        });
        // QVERIFY returns without a value when it fails, which this method's return type does not
        // allow, so it sits in a lambda of its own. A timeout marks the test failed but leaves
        // only the lambda, and the code after it still runs.
        [&] { QVERIFY(waitUntil([&] { return !scaffold->engine()->loading(); })); }();
        settle();
        return scaffold;
    }
    // Waits for the workbench's data, then lets the widgets catch up with it. Without a workbench,
    // as in a direct message, only the second part runs.
    void settle()
    {
        if (scaffold && scaffold->workbench())
            [&] { QVERIFY(waitUntil([&] { return !workbenchOf(scaffold)->data()->loading(); })); }();
        // One pass is not enough when a delivered change asks for a frame and that frame causes
        // more changes: each further round runs what the one before it queued.
        for (int i = 0; i < 3; ++i) {
            deliverChanges();
            flushFrameCallbacks();
            oneTurn();
        }
    }
    // The numbers on the four tabs from left to right. Decisions stand at index 1 and tasks at
    // index 2, so two decisions and three tasks give {0, 2, 3, 0}. The channel must have a
    // workbench.
    QList<int> counts()
    {
        QList<int> out;
        for (int i = 0; i < 4; ++i)
            out << workbenchOf(scaffold)->tabs()->count(i);
        return out;
    }
};

} // namespace

class TestWorkbenchInConversation : public QObject {
    Q_OBJECT
private slots:
    // The style is installed once, before any test makes a widget.
    void initTestCase() { installRuvoStyle(); }

    void aChannelShowsItsTabsAndCardsAfterTheirSources()
    {
        Screen s;
        const QStringList ids = s.world.post(6);
        // The source is the fourth of the six messages, so the card has rows both before and after
        // it and its place can be told from the end of the list.
        const QString d = s.items().addDecision({.channelId = s.world.general,
                                                 .title = QStringLiteral("Ship on Thursday"),
                                                 .ownerId = s.world.w.aliceId,
                                                 .createdBy = s.world.w.aliceId,
                                                 .sourceMessageIds = {ids[3]}});
        // With no source message there is no row for this card to follow, which sends it to the
        // footer checked at the end.
        s.items().addDecision({.channelId = s.world.general,
                               .title = QStringLiteral("Unsourced"),
                               .ownerId = s.world.w.aliceId,
                               .createdBy = s.world.w.aliceId});
        for (int i = 0; i < 3; ++i)
            s.items().addTask({.channelId = s.world.general,
                               .title = QStringLiteral("t%1").arg(i),
                               .ownerId = s.world.w.aliceId,
                               .createdBy = s.world.w.aliceId});
        ChatScaffold *c = s.open(s.world.channel());
        QVERIFY(c->workbench());
        // Both decisions count, with or without a source, and the six messages add nothing to the
        // first tab.
        QCOMPARE(s.counts(), (QList<int>{0, 2, 3, 0}));
        QCOMPARE(workbenchOf(c)->tabs()->label(1), QStringLiteral("Decisions"));
        // The history is the Messages tab; the card stands after its source's row.
        QVERIFY(workbenchOf(c)->messagesBody()->isAncestorOf(c->list()));
        QVERIFY(waitUntil([&] { return workbenchOf(c)->inlineDecisions().contains(d); }));
        QWidget *card = c->list()->findChild<QWidget *>(QStringLiteral("inline-decision-") + d);
        QVERIFY(card && card->isVisibleTo(c->list()));
        // The card's parent carries the id of the message it follows, which ties the card to that
        // one row and not merely to the list.
        QCOMPARE(card->parentWidget()->property("ruvoAfterOf").toString(), ids[3]);
        // The other one waits in the footer after the newest messages.
        QVERIFY(workbenchOf(c)->footer()->isVisibleTo(c->list()));
        // Only direct children are counted, since the widgets inside a card would be found too.
        // The one child is the unsourced decision.
        QCOMPARE(workbenchOf(c)->footer()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    // A row taken again for another message drops its old cards at once: within the same frame
    // they no longer count as laid out.
    void aReusedRowsOldCardsNoLongerClaim()
    {
        Screen s;
        // Enough messages that the third and the second to last are not laid out together, so at
        // either end of the list only one of the two cards can claim a place.
        const QStringList ids = s.world.post(48);
        const QString early = s.items().addDecision({.channelId = s.world.general,
                                                     .title = QStringLiteral("Early"),
                                                     .ownerId = s.world.w.aliceId,
                                                     .createdBy = s.world.w.aliceId,
                                                     .sourceMessageIds = {ids[2]}});
        const QString late = s.items().addDecision({.channelId = s.world.general,
                                                    .title = QStringLiteral("Late"),
                                                    .ownerId = s.world.w.aliceId,
                                                    .createdBy = s.world.w.aliceId,
                                                    .sourceMessageIds = {ids[46]}});
        ChatScaffold *c = s.open(s.world.channel());
        c->list()->scrollToEndAfterLayout(false);
        s.settle();
        // Nothing left for a later frame: what the jump below does is all the next frame sees.
        QTRY_VERIFY(flushFrameCallbacks() == 0 && pendingFrameCallbacks() == 0);
        // At the end of the list only the late card is laid out. The early decision is loaded as
        // well, but its row is out of range.
        QCOMPARE(workbenchOf(c)->inlineDecisions(), QSet<QString>{late});
        VirtualColumn *column = c->list()->column();
        // As a user's move would, the jump lets go of the end: a pinned list goes back there as
        // soon as the rows at the top are measured, whenever that happens.
        c->list()->endPin()->userScrolled();
        column->jumpTo(column->minExtent());
        // Only the posted layout requests are delivered, followed by a single flush of frame
        // callbacks. Turning the whole event loop here could run later frames and hide a card that
        // lingers for one frame too long.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        flushFrameCallbacks();
        // A plain check without waiting, because the late card has to be gone within this very
        // frame.
        QVERIFY(!workbenchOf(c)->inlineDecisions().contains(late));
        // The early card may take several frames, as the rows at the top have to be built and
        // measured first, so this check waits. Comparing the whole set also shows that the late
        // card has not come back.
        QTRY_COMPARE_WITH_TIMEOUT(workbenchOf(c)->inlineDecisions(), QSet<QString>{early}, 20000);
    }

    void aWriteElsewhereRefreshesTheCounts()
    {
        Screen s;
        ChatScaffold *c = s.open(s.world.channel());
        QCOMPARE(s.counts(), (QList<int>{0, 0, 0, 0}));
        // The write must not happen before the socket is online, or the screen could miss the
        // event that this test is about.
        QTRY_COMPARE(c->engine()->socketStatus(), ConversationEngine::kOnline);
        // Bob adds a task through the server: the channel's socket says "workspace_changed".
        RuvoApi bob(s.world.w.server.origin(), Timers::system());
        bob.setToken(s.world.ws().createSession(s.world.bobId));
        bob.setMe(s.world.w.user(s.world.bobId));
        // Bob's store has its own api and session and shares no object with the screen, so the new
        // count can reach the screen only by way of the server.
        WorkspaceWorkData data(bob, Services{.clock = &Clock::system()}, s.world.general);
        runSync(data.refresh());
        json::Object task;
        task["title"] = "Write the notes";
        runSync(data.write(QStringLiteral("POST"), {QStringLiteral("tasks")}, task));
        // Index 2 is the Tasks tab, which started at 0.
        QVERIFY(waitUntil([&] { return s.counts().value(2) == 1; }));
    }

    // The conversation's own search opens what it finds where it lives: a message on the Messages
    // tab (its card on top), a decision in its context, a task on the Tasks tab. From another tab
    // a message hit showed nothing, and a work hit did nothing at all.
    void theSearchOpensWhatItFinds()
    {
        Screen s;
        // The message, the decision and the task each contain the search word, in differing case,
        // so typing "zebra" finds exactly these three.
        s.world.ws().postMessage(s.world.general, s.world.bobId, QStringLiteral("The zebra plan is ready"));
        const QString d = s.items().addDecision({.channelId = s.world.general,
                                                 .title = QStringLiteral("Zebra crossing"),
                                                 .ownerId = s.world.w.aliceId,
                                                 .createdBy = s.world.w.aliceId});
        s.items().addTask({.channelId = s.world.general,
                           .title = QStringLiteral("Zebra stripes"),
                           .ownerId = s.world.w.aliceId,
                           .createdBy = s.world.w.aliceId});
        ChatScaffold *c = s.open(s.world.channel());
        WorkspaceWorkbench *bench = workbenchOf(c);
        QVERIFY(bench);
        // Results: the message, then the decision, then the task.
        const auto pick = [&](int index) {
            // Each pick starts on the Files tab, where none of the three hits lives, so ending on
            // the right tab proves that the hit switched to it. A check that fails in this lambda
            // ends only this pick; the test body goes on.
            bench->selectSection(WorkSection::files);
            c->searchConversation();
            WorkspaceSearchView *view = nullptr;
            QVERIFY(waitUntil([&] { return (view = s.window->findChild<WorkspaceSearchView *>()) != nullptr; }));
            QTest::keyClicks(view->field(), QStringLiteral("zebra"));
            // Moves the world's clock by 250 ms instead of really waiting, so that a search held
            // back during typing can start.
            s.world.time.advance(Millis(250));
            QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
            QCOMPARE(view->search()->results().size(), 3);
            // The first result needs no key, so index 0 presses Return at once and index 2 goes
            // down twice to reach the task.
            for (int i = 0; i < index; ++i)
                QTest::keyClick(view->field(), Qt::Key_Down);
            QTest::keyClick(view->field(), Qt::Key_Return);
            // Opening a hit also closes the search; the next pick relies on that when it looks for
            // a new view.
            QVERIFY(waitUntil([&] { return !s.window->findChild<WorkspaceSearchView *>(); }));
            s.settle();
        };
        pick(0);
        QCOMPARE(bench->tab(), int(WorkSection::messages));
        // The label has to be visible, not merely present: findChildren also returns widgets on
        // tabs that are not showing.
        QVERIFY(waitUntil([&] {
            for (auto *label : c->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == QStringLiteral("The zebra plan is ready"))
                    return true;
            return false;
        }));
        pick(1);
        QVERIFY(waitUntil([&] { return bench->tab() == int(WorkSection::decisions); }));
        DecisionContextPanel *context = nullptr;
        // The context panel is looked for in the whole window, not under the scaffold, and may
        // appear some time after the tab has changed.
        QVERIFY(waitUntil([&] { return (context = s.window->findChild<DecisionContextPanel *>()) != nullptr; }));
        QCOMPARE(context->decisionId(), d);
        pick(2);
        QCOMPARE(bench->tab(), int(WorkSection::tasks));
    }

    // "View context" hands the keys to the decision it opened beside the conversation; they stayed
    // on the button.
    void viewContextTakesTheKeysAlong()
    {
        Screen s;
        const QString d = s.items().addDecision({.channelId = s.world.general,
                                                 .title = QStringLiteral("Ship on Thursday"),
                                                 .ownerId = s.world.w.aliceId,
                                                 .createdBy = s.world.w.aliceId});
        ChatScaffold *c = s.open(s.world.channel());
        WorkspaceWorkbench *bench = workbenchOf(c);
        QVERIFY(bench);
        bench->selectSection(WorkSection::decisions);
        s.settle();
        QPushButton *view = nullptr;
        // Hidden buttons with this name are found too, so only a visible one is taken. With a
        // single decision there is no doubt which decision it belongs to.
        QVERIFY(waitUntil([&] {
            for (auto *b : c->findChildren<QPushButton *>(QStringLiteral("decision-view-context")))
                if (b->isVisible())
                    view = b;
            return view != nullptr;
        }));
        // A widget gets the keyboard focus only in an active window, so the window is activated
        // before the button takes the focus.
        s.window->activateWindow();
        view->setFocus(Qt::TabFocusReason);
        QVERIFY(view->hasFocus());
        // Space presses the focused button, so the panel is opened by keyboard, the case in which
        // a focus left behind matters.
        QTest::keyClick(view, Qt::Key_Space);
        DecisionContextPanel *context = nullptr;
        QVERIFY(waitUntil([&] { return (context = s.window->findChild<DecisionContextPanel *>()) != nullptr; }));
        QCOMPARE(context->decisionId(), d);
        // Focus on any widget inside the panel will do. While nothing has the focus the check is
        // false and the wait goes on.
        QVERIFY(waitUntil([&] { return context->isAncestorOf(QApplication::focusWidget()); }));
    }

    void aDirectMessageHasNoWorkbench()
    {
        Screen s;
        const QString dm = s.world.conv().openDm(s.world.w.aliceId, s.world.bobId);
        ChatScaffold *c = s.open(Channel::fromJson(s.world.conv().channel(dm, s.world.w.aliceId)));
        QVERIFY(!c->workbench());
        QVERIFY(c->list());
    }

    // Writes twelve pictures to the temp directory: two themes, two widths and three tabs, named
    // like phone-dark.png, phone-dark-decisions.png and phone-dark-tasks.png. The pictures are
    // compared with nothing; someone has to look at them.
    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/workbench-conversation"));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            for (const bool phone : {false, true}) {
                const RuvoTokens &tokens = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
                // Theme and size are given to the window when it is made, so each combination gets
                // a new screen and a new world.
                Screen s(phone ? QSize(400, 760) : QSize(1100, 720),
                         ruvoTheme(tokens, phone ? RuvoType::phoneSet() : RuvoType::desktopSet()));
                const QStringList ids = s.world.post(10);
                // Only the first decision has a source, the ninth of ten messages, so its card
                // stands close to the end. The other four have none and belong to the footer.
                for (int i = 0; i < 5; ++i)
                    s.items().addDecision({.channelId = s.world.general,
                                           .title = QStringLiteral("Decision number %1").arg(i + 1),
                                           .body = QStringLiteral("Why it matters, in a sentence or two."),
                                           .ownerId = s.world.bobId,
                                           .approverId = s.world.w.aliceId,
                                           .createdBy = s.world.bobId,
                                           .sourceMessageIds = i == 0 ? QStringList{ids[8]} : QStringList{}});
                s.items().addTask({.channelId = s.world.general,
                                   .title = QStringLiteral("Write the release notes"),
                                   .ownerId = s.world.w.aliceId,
                                   .createdBy = s.world.w.aliceId});
                ChatScaffold *c = s.open(s.world.channel(), phone);
                // Scrolling to the end brings both the sourced card's row and the footer into the
                // first picture.
                c->list()->scrollToEndAfterLayout(false);
                s.settle();
                const QString base =
                    dir + QStringLiteral("/%1-%2").arg(phone ? "phone" : "desktop", dark ? "dark" : "light");
                s.window->grab().save(base + QStringLiteral(".png"));
                workbenchOf(c)->selectSection(WorkSection::decisions);
                s.settle();
                s.window->grab().save(base + QStringLiteral("-decisions.png"));
                workbenchOf(c)->selectSection(WorkSection::tasks);
                s.settle();
                s.window->grab().save(base + QStringLiteral("-tasks.png"));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkbenchInConversation)
#include "tst_workbench_in_conversation.moc"
