// The right pane of a conversation in the signed-in window, in every layout that has one: a
// decision's linked task opens its editor, and the info pane's connection marks follow presence
// while it stays open.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme_host.h"
#include "shared/ui/externals_section.h"
#include "shared/ui/shared_marks.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/shell_conversation_panes.h"
#include "work/ui/conversation_info_pane.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/task_editor.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/workspace_workbench.h"
#include "workspace/domains/presence.h"
#include "workspace/domains/settings.h"
#include "workspace/domains/shared_channels.h"
#include "workspace/domains/work_items.h"

#include <QAbstractButton>
#include <QLabel>
#include "kit/theme/ui/ruvo_style.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Opens a channel and hands back its scaffold once its messages are in. It waits twice: first for
// the shell's drafts and for the channel to be in the state, then for the conversation on screen.
// Null comes back at once if the first wait runs out of its ten seconds, so callers check the
// result before they use it.
ChatScaffold *openChannel(SignedInWindow &w, const QString &channelId)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(channelId); },
                         10000))
        return nullptr;
    // The coroutine is started and not awaited; the wait below turns the event loop that carries
    // it on. Looking the channel up again and dereferencing it relies on the wait above having
    // just seen it.
    detach(shell->navigation()->openConversation(*shell->state()->channelById(channelId)));
    ChatScaffold *s = nullptr;
    QTest::qWaitFor(
        [&] {
            // The id is compared because a window may already show another conversation: the
            // presence test opens a direct message while the launch channel is still on screen,
            // and without the check that old scaffold would do.
            return (s = shownConversation(w.shell)) && s->args().channel.id() == channelId && !s->engine()->loading();
        },
        10000);
    return s;
}

} // namespace

// Each data row builds its own server and window, so rows share nothing but the application style
// set once in initTestCase.
class TestRightPaneInWindow : public QObject {
    Q_OBJECT
private slots:
    // The window's own look, as the application installs it.
    void initTestCase() { installRuvoStyle(); }

    // A decision shown in the right pane opens a linked task's editor as a dialog, as the phone's
    // sheet does, at the desk, in the mid layout and in the classic layout.
    void aLinkedTaskOpensItsEditor_data()
    {
        // The width alone tells desktop from mid; the classic row also hands the window a layout
        // controller, where the others pass null.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("classic");
        QTest::newRow("desktop") << 1440 << false;
        QTest::newRow("mid") << 900 << false;
        QTest::newRow("classic") << 1280 << true;
    }
    void aLinkedTaskOpensItsEditor()
    {
        QFETCH(int, width);
        QFETCH(bool, classic);
        AliceAndBob world(3);
        auto &items = world.server.workspace().get<testing::WorkItemsDomain>();
        // The task comes first because the decision lists its id in taskIds. Both are on the
        // server before the window signs in, so no live update is needed to see them.
        const QString task = items.addTask({.channelId = world.general,
                                            .title = QStringLiteral("Write the release notes"),
                                            .ownerId = world.alice,
                                            .createdBy = world.alice});
        const QString decision = items.addDecision({.channelId = world.general,
                                                    .title = QStringLiteral("Ship the beta"),
                                                    .ownerId = world.alice,
                                                    .approverId = world.bob,
                                                    .createdBy = world.alice,
                                                    .taskIds = {task}});
        // Declared before the window, so it is destroyed after it: what classicLayout ties to this
        // owner is still there while the window is taken down.
        QObject owner;
        SignedInWindow w(world.server, world.alice, QSize(width, 800), classic ? classicLayout(&owner) : nullptr);
        ChatScaffold *s = openChannel(w, world.general);
        QVERIFY(s);
        WorkspaceWorkbench *bench = workbenchOf(s);
        QVERIFY(bench);
        // The decision has to reach the workbench's own data before it is opened by id; one entry
        // is expected because the test adds just one.
        QTRY_COMPARE(bench->data()->decisions().size(), qsizetype(1));
        detach(bench->openDecision(decision));

        DecisionContextPanel *panel = nullptr;
        // The search runs again on each try, since the panel is built only as the event loop
        // turns. It starts at the pane box, so a decision shown anywhere but in the right pane
        // would not pass.
        QTRY_VERIFY((panel = s->paneBox()->findChild<DecisionContextPanel *>()) && panel->isVisible());
        WorkTaskTile *tile = nullptr;
        QTRY_VERIFY((tile = panel->findChild<WorkTaskTile *>(QStringLiteral("work-task"))) && tile->isVisible());
        QTest::mouseClick(tile, Qt::LeftButton);
        TaskEditor *editor = nullptr;
        // Searched from the whole window, not from the panel: the editor opens as a dialog outside
        // the pane. The title checked next proves it is the linked task that was opened and not an
        // empty editor.
        QTRY_VERIFY((editor = w.window.findChild<TaskEditor *>()) && editor->isVisible());
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Write the release notes"));
        QCOMPARE(editor->frame()->findChild<QLabel *>(QStringLiteral("work-editor-title"))->text(),
                 QStringLiteral("Task details"));
        // Once faded in, for the picture.
        const auto settled = [](QWidget *widget) {
            // Walks from the widget up through all its parents, since the effect that fades the
            // dialog in may sit on any of them. One effect left on the way means it is still
            // moving.
            for (; widget; widget = widget->parentWidget())
                if (widget->graphicsEffect())
                    return false;
            return true;
        };
        QTRY_VERIFY(settled(editor));
        saveShot(&w.window, QStringLiteral("decision-task-") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // While the info pane stays open, who is connected changes: the members' marks, the people
    // from outside and a direct message's "Connected" follow, without the pane loading again.
    void theInfoPaneFollowsPresence_data()
    {
        QTest::addColumn<bool>("classic");
        QTest::newRow("desk") << false;
        QTest::newRow("classic") << true;
    }
    void theInfoPaneFollowsPresence()
    {
        QFETCH(bool, classic);
        AliceAndBob world(2);
        auto &ws = world.server.workspace();
        ws.get<testing::SettingsDomain>().setFeature(QStringLiteral("shared_channels"), true);
        const QString launch = ws.addChannel(QStringLiteral("launch"), {world.alice, world.bob}, true, world.alice);
        ws.get<testing::PeopleDomain>().setGuestLinks(world.alice, true);
        auto &shared = ws.get<testing::SharedChannelsDomain>();
        // The steps feed each other: the invite needs the channel, joining needs the invite's
        // path, and joining gives the id by which Eli's row and presence are found below.
        const QString path = json::stringOr(shared.createInvite(world.alice, launch, QStringLiteral("Acme")), "path");
        const QString eli = shared.join(path, QStringLiteral("Eli"));
        auto &presence = ws.get<testing::PresenceDomain>();

        QObject owner;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800), classic ? classicLayout(&owner) : nullptr);
        ChatScaffold *s = openChannel(w, launch);
        QVERIFY(s);
        auto *info = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-info"));
        QVERIFY(info);
        QTest::mouseClick(info, Qt::LeftButton);
        ConversationInfoPane *pane = nullptr;
        QTRY_VERIFY((pane = s->paneBox()->findChild<ConversationInfoPane *>()) && pane->isVisible());
        QWidget *bobRow = nullptr;
        QTRY_VERIFY((bobRow = pane->findChild<QWidget *>(QStringLiteral("member-") + world.bob))
                    && bobRow->isVisible());
        ExternalPersonRow *eliRow = nullptr;
        QTRY_VERIFY((eliRow = pane->findChild<ExternalPersonRow *>(QStringLiteral("from-outside-") + eli)));
        // Both helpers look the widget up at each call, so the retrying compares below read the
        // present text and tile and not a value captured once.
        const auto handle = [&] { return bobRow->findChild<QLabel *>(QStringLiteral("member-handle"))->text(); };
        const auto tileOf = [](QWidget *row) { return row->findChild<PersonTile *>(); };
        QCOMPARE(handle(), QStringLiteral("@bob"));
        // Someone who is not connected has no presence at all, an empty optional, and not a value
        // that says so. This is the state the later steps must leave and, for Bob, come back to.
        QVERIFY(!tileOf(bobRow)->presence());
        QVERIFY(!eliRow->avatar()->presence());
        // Counted after Eli's row has appeared, so the pane's first load is already in the number.
        // The same count at the end shows that presence alone moved the marks.
        const int loads = world.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/channels/") + launch
                                                                               + QStringLiteral("/externals"));

        // Set on the server, so the change reaches the window some turns later and the compares
        // have to retry. Bob's tile is compared without a retry right after his handle: the two
        // must change together.
        presence.setOnline(world.bob, true);
        presence.setOnline(eli, true);
        QTRY_COMPARE(handle(), QStringLiteral("@bob · Connected"));
        QCOMPARE(tileOf(bobRow)->presence(), std::optional(PersonPresence::connected));
        QTRY_COMPARE(eliRow->avatar()->presence(), std::optional(PersonPresence::connected));
        saveShot(&w.window, QStringLiteral("info-presence-") + QString::fromLatin1(QTest::currentDataTag()));

        presence.setOnline(world.bob, false);
        QTRY_COMPARE(handle(), QStringLiteral("@bob"));
        QVERIFY(!tileOf(bobRow)->presence());
        // The same pane and rows throughout: nothing was built or loaded again.
        QCOMPARE(s->paneBox()->findChild<ConversationInfoPane *>(), pane);
        QCOMPARE(world.server.requestCount(QStringLiteral("GET"),
                                           QStringLiteral("/api/channels/") + launch + QStringLiteral("/externals")),
                 loads);

        // A direct message's peer: "Connected", then "Not connected".
        const QString dm = ws.get<testing::ConversationsDomain>().openDm(world.alice, world.bob);
        // The direct message was made on the server after the window loaded its channels. The
        // refresh brings it into the state, which is what openChannel waits for.
        detach(w.shell->state()->refresh());
        s = openChannel(w, dm);
        QVERIFY(s);
        s->openInfo();
        QLabel *connection = nullptr;
        QTRY_VERIFY((connection = s->paneBox()->findChild<QLabel *>(QStringLiteral("info-connection")))
                    && connection->isVisible());
        // Bob was last set offline above, so the new pane has to start from that and not from his
        // earlier connected state.
        QCOMPARE(connection->text(), QStringLiteral("Not connected"));
        presence.setOnline(world.bob, true);
        QTRY_COMPARE(connection->text(), QStringLiteral("Connected"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestRightPaneInWindow)
#include "tst_right_pane_in_window.moc"
