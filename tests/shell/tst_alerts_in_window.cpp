// A desktop alert opened in the signed-in window: the conversation opens the way every other
// open-action opens it, also when it is not in the list yet, in each layout.
#include "shell/signed_in_window.h"

#include "conversation/ui/chat_scaffold.h"
#include "shell/shell_controller.h"
#include "shell/ui/conversation_host.h"
#include "workspace/domains/conversations.h"

#include "kit/theme/ui/ruvo_style.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

class TestAlertsInWindow : public QObject {
    Q_OBJECT
private slots:
    // The window's own look, as the application installs it.
    void initTestCase() { installRuvoStyle(); }

    void anAlertOpensAConversationNotYetListed_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("classic");
        QTest::newRow("desktop") << 1440 << false;
        QTest::newRow("phone") << 700 << false;
        QTest::newRow("classic") << 1280 << true;
    }
    void anAlertOpensAConversationNotYetListed()
    {
        QFETCH(int, width);
        QFETCH(bool, classic);
        AliceAndBob world(2);
        QObject owner;
        SignedInWindow w(world.server, world.alice, QSize(width, 800), classic ? classicLayout(&owner) : nullptr, false,
                         true);
        HomeShellState *state = w.shell->state();
        QVERIFY(QTest::qWaitFor([&] { return state->draftsReady() && state->channelById(world.general); }, 10000));
        QTRY_COMPARE(w.notify->boundUserId(), std::optional(world.alice));
        if (!classic)
            state->shell()->selectTab(PhoneTab::chats);

        // Bob adds alice to a channel and posts there while her window hears nothing of it (no
        // socket): her list does not know the channel, and no refresh will bring it.
        world.server.refuseUpgrades(true);
        world.server.closeSockets();
        QTRY_VERIFY(!state->connected());
        auto &ws = world.server.workspace();
        const QString launch = ws.addChannel(QStringLiteral("launch"), {world.alice, world.bob}, false, world.bob);
        const QString message = ws.postMessage(launch, world.bob, QStringLiteral("we go on Friday"));
        QVERIFY(!state->channelById(launch));
        json::Object alert;
        alert["recipient_id"] = json::value(world.alice);
        alert["server_url"] = json::value(w.api->origin());
        alert["channel_id"] = json::value(launch);
        alert["message_id"] = json::value(message);
        alert["expires_at_ms"] = w.services.clock.now().us / 1000 + 60'000;
        alert["sender_name"] = "bob";
        alert["channel_name"] = "launch";
        alert["is_dm"] = false;
        w.host->callApp("messageAction", alert);

        ChatScaffold *s = nullptr;
        QTRY_VERIFY((s = shownConversation(w.shell)) && s->args().channel.id() == launch);
        QVERIFY(state->channelById(launch));
        QTRY_COMPARE(s->engine()->messages().size(), qsizetype(1));
        // On the phone the Inbox tab is under the conversation.
        if (width < 760 && !classic)
            QCOMPARE(state->shell()->phoneTab(), PhoneTab::inbox);
        saveShot(&w.window, QStringLiteral("alert-open-") + QString::fromLatin1(QTest::currentDataTag()));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAlertsInWindow)
#include "tst_alerts_in_window.moc"
