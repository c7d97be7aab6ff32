// The work screens reached from the conversation screen: the info pane in the right pane (and,
// with the phone set, as a page whose close goes back), the members action opening it, the call
// it is handed, and a message's "decision" action opening the decision editor on the channel's
// own work data.

#include "conversation/conversation_world.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/overlay_window.h"
#include "support/changes.h"
#include "support/shell_panes.h"
#include "work/ui/decision_editor.h"
#include "work/ui/workspace_workbench.h"
#include "work/ui/access_editor.h"
#include "people/ui/people_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The world is declared before the window, so the window and its widgets are destroyed first,
// while the api and services they were given still exist. The info pane hook captures this, so a
// Screen has to stay where it was made.
struct Screen {
    ConversationWorld world;
    std::unique_ptr<OverlayWindow> window;
    QPointer<ChatScaffold> scaffold;
    // Empty until the info pane hook has run, then a copy of what its latest call was given; a
    // test opens the info before reading it.
    std::optional<InfoPaneActions> actions;
    int infoPanes = 0;

    explicit Screen(QSize size, RuvoThemePtr theme = fallbackTheme())
        : window(std::make_unique<OverlayWindow>(std::move(theme), size))
    {
        window->show();
    }

    ChatScaffold *open(bool phone, Channel channel)
    {
        ChatScaffold::Args a;
        a.api = world.w.api.get();
        a.services = world.services();
        a.channel = std::move(channel);
        a.phone = phone;
        ChatScaffold::Hooks hooks;
        hooks.panes = shellPanes(a);
        // Assigned after shellPanes(), so this label stands in for any info pane set there, and
        // each call is counted.
        hooks.infoPane = [this](QWidget *parent, const InfoPaneActions &given) -> QWidget * {
            actions = given;
            ++infoPanes;
            auto *pane = new QLabel(QStringLiteral("info"), parent);
            pane->setObjectName(QStringLiteral("stand-in-info"));
            return pane;
        };
        // The builder borrows this function's locals and moves them out, so it can serve one call
        // only, and scaffold is used right after the push.
        window->nav->push([&](QWidget *parent) {
            scaffold = new ChatScaffold(std::move(a), std::move(hooks), parent);
            return scaffold.data();
        });
        // QTRY_VERIFY returns without a value when it fails, which a function returning a pointer
        // can't do; the lambda takes that return. After a timeout the failure is recorded, but
        // open() still carries on.
        [&] { QTRY_VERIFY(!scaffold->engine()->loading()); }();
        deliverChanges();
        return scaffold;
    }
};

} // namespace

class TestWorkInConversation : public QObject {
    Q_OBJECT
private slots:
    // "Members": a channel's people and access in the workbench's access editor; a direct
    // conversation's people on a page of their own that starts no conversation.
    void theMembersAction()
    {
        {
            Screen s({1200, 700});
            ChatScaffold *c = s.open(false, s.world.channel());
            QVERIFY(c);
            // open() waits for the engine only; the workbench's data has a loading state of its
            // own.
            QTRY_VERIFY(workbenchOf(c) && workbenchOf(c)->data() && !workbenchOf(c)->data()->loading());
            c->headerAction(QStringLiteral("members"));
            QTRY_VERIFY(s.window->findChild<AccessEditor *>());
            // Still zero: the access editor came up without the info pane being built.
            QCOMPARE(s.infoPanes, 0);
        }
        {
            Screen s({1200, 700});
            const QString dm = s.world.conv().openDm(s.world.w.aliceId, s.world.bobId);
            const Channel channel = Channel::fromJson(s.world.conv().channel(dm, s.world.w.aliceId));
            ChatScaffold *c = s.open(false, channel);
            QVERIFY(c);
            // Taken before the action, so the check is for exactly one page more, whatever the
            // starting depth.
            const int depth = s.window->nav->depth();
            c->headerAction(QStringLiteral("members"));
            QTRY_COMPARE(s.window->nav->depth(), depth + 1);
            auto *page = s.window->findChild<PeoplePage *>();
            QVERIFY(page);
            // Without this wait the loop below could run before there are any people and pass
            // having checked nothing.
            QTRY_VERIFY(!page->groups().isEmpty());
            // No "Message" on anyone: the page opens no conversation.
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
                if (b->objectName().startsWith(QLatin1String("member-message")))
                    QVERIFY(!b->isVisible());
        }
    }

    void onAPhoneTheInfoIsAPageWhoseCloseGoesBack()
    {
        Screen s({400, 700}, ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        ChatScaffold *c = s.open(true, s.world.channel());
        QVERIFY(c);
        // The conversation pushed by open() is the second page; the info makes it 3, and its close
        // brings it back to 2.
        QCOMPARE(s.window->nav->depth(), 2);
        c->openInfo();
        QCOMPARE(s.window->nav->depth(), 3);
        QVERIFY(!c->paneShown());
        QVERIFY(s.window->findChild<QLabel *>(QStringLiteral("stand-in-info")));
        s.actions->close();
        QTRY_COMPARE(s.window->nav->depth(), 2);
    }

    void aDirectMessageHandsTheCallAlong()
    {
        Screen s({1200, 700});
        const QString dm = s.world.conv().openDm(s.world.w.aliceId, s.world.bobId);
        const Channel channel = Channel::fromJson(s.world.conv().channel(dm, s.world.w.aliceId));
        QVERIFY(channel.isDm());
        ChatScaffold *c = s.open(false, channel);
        c->openInfo();
        // Checked without waiting, so openInfo() has to call the hook before it returns.
        QVERIFY(s.actions && s.actions->call);
    }

    void aMessagesDecisionActionOpensTheEditor()
    {
        Screen s({1200, 800});
        // The bodies count from zero, so ids[1] is "m1"; taking the middle one of three would
        // expose an editor filled from the first or last message.
        const QStringList ids = s.world.post(3);
        ChatScaffold *c = s.open(false, s.world.channel());
        const Message m = Message::fromJson(s.world.ws().message(ids[1]));
        c->proposeDecision(m);
        DecisionEditor *editor = nullptr;
        // Looked up anew on each try, and the null check comes before loading() is asked.
        QTRY_VERIFY((editor = s.window->findChild<DecisionEditor *>()) && !editor->loading());
        QCOMPARE(editor->bodyField()->toPlainText(), QStringLiteral("m1"));
        QCOMPARE(editor->sources().list(), QStringList{ids[1]});
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkInConversation)
#include "tst_work_in_conversation.moc"
