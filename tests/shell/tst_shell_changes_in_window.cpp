// What a change of the shell costs the open conversation in the signed-in window: a change it does
// not show (someone else coming online, another channel's unread count) hands it nothing, and a
// change of its header's inputs redraws the header alone, never the message entries.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/conversation_header.h"
#include "conversation/ui/message_list.h"
#include "lists/ui/workspace_sidebar.h"
#include "shell/shell_navigation.h"
#include "workspace/domains/calls.h"
#include "workspace/domains/presence.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct World : AliceAndBob {
    QString carol, random;
    World() : AliceAndBob(40)
    {
        auto &ws = server.workspace();
        carol = ws.addUser({.username = QStringLiteral("carol"), .password = QStringLiteral("correct horse battery")});
        random = ws.addChannel(QStringLiteral("random"), {alice, bob}, false, bob);
    }
};

// What the open conversation has built: the header's title widget and the list's entries (a
// shared copy: any rebuild or edit of the entries detaches from it).
struct Built {
    QPointer<QWidget> title;
    QList<MessageEntry> entries;

    explicit Built(ChatScaffold *s)
        : title(s->header()->findChild<QWidget *>(QStringLiteral("header-title"))),
          entries(s->list()->entries().entries)
    {}
    bool sameHeader(ChatScaffold *s) const
    {
        return title && s->header()->findChild<QWidget *>(QStringLiteral("header-title")) == title;
    }
    bool sameEntries(ChatScaffold *s) const { return s->list()->entries().entries.isSharedWith(entries); }
};

// The window's turns until every change delivered has been presented (the shell's changes
// arrive on the turn after they happen).
void presented()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestShellChangesInWindow : public QObject {
    Q_OBJECT
private slots:
    void anUnrelatedChangeHandsTheConversationNothing()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor(
            [&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); }, 10000));
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
        ChatScaffold *s = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (s = shownConversation(shell)) && s->engine()->messages().size() == world.posted.size(), 10000);
        QTRY_VERIFY(s->list()->rowFor(world.posted.last()));
        // Settled: the conversation's socket online (its header says so) and the window drawn.
        QTRY_COMPARE(s->engine()->socketStatus(), ConversationEngine::kOnline);
        QTRY_VERIFY(!s->metaText().contains(QStringLiteral("Reconnecting")));
        presented();
        const Built before(s);
        QVERIFY(before.title);

        // Someone the conversation does not show comes online: the sidebar hears it.
        auto &ws = world.server.workspace();
        ws.get<testing::PresenceDomain>().setOnline(world.carol, true);
        QTRY_VERIFY(shell->state()->online().contains(world.carol));
        presented();
        QVERIFY(before.sameHeader(s));
        QVERIFY2(before.sameEntries(s), "a presence change rebuilt the message entries");

        // Another channel's message: its unread count reaches the sidebar, not this conversation.
        ws.postMessage(world.random, world.bob, QStringLiteral("over here"));
        QTRY_VERIFY_WITH_TIMEOUT(shell->state()->channelById(world.random)->unread() == 1, 10000);
        presented();
        QVERIFY(shell->sidebar()->rowFor(world.random));
        QCOMPARE(shownConversation(shell), s);
        QVERIFY(before.sameHeader(s));
        QVERIFY2(before.sameEntries(s), "another channel's unread count rebuilt the message entries");

        // A call starting here is the header's own input: the header follows, the entries stay.
        ws.get<testing::CallsDomain>().startCall(world.bob, world.general);
        QTRY_COMPARE(s->metaText(), ConversationHeader::kCallHere);
        QVERIFY(!before.sameHeader(s));
        QVERIFY2(before.sameEntries(s), "a call in the header rebuilt the message entries");
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellChangesInWindow)
#include "tst_shell_changes_in_window.moc"
