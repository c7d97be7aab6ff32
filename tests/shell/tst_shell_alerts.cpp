// Desktop alerts of the shell with a fake notification host over a real method channel: the
// message toast and every gate before it, opening an activated toast, binding the host and
// registering its push token, and the set-up dialog's explanation (also without any host).
#include "hosted_shell_world.h"

#include "calls/call_records.h"
#include "session/session_store.h"
#include "shell/shell_alerts.h"
#include "shell/shell_quiet_hours.h"
#include "workspace/domains/notifications.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;

namespace {

// Builds an event that alerts as it stands while the application is hidden: another person sent
// it, both channel ids agree and the expiry lies ahead. A test then changes one thing, so the
// outcome can be put down to that change alone.
json::Object notificationEvent(ShellWorld &w, const QString &messageId, const QString &senderId)
{
    json::Object n;
    n["recipient_id"] = json::value(w.aliceId);
    n["sender_id"] = json::value(senderId);
    n["message_id"] = json::value(messageId);
    n["channel_id"] = json::value(w.general);
    // The clock counts in microseconds and the expiry in milliseconds: a clock at 5'000'000 gives
    // 5'000 + 60'000 = 65'000, one minute ahead.
    n["expires_at_ms"] = w.time.nowUs() / 1000 + 60'000;
    n["sender_name"] = "bob";
    n["channel_name"] = "general";
    n["is_dm"] = false;
    json::Object event;
    event["type"] = "message_notification";
    event["channel_id"] = json::value(w.general);
    event["notification"] = n;
    return event;
}

// Returns a reference into the event, so an edit through it changes the event itself. The
// notification must still be an object here, and the reference is dead once that value is replaced
// by another.
json::Object &notificationOf(json::Object &event) { return event["notification"].as_object(); }

// A world where nothing stands in the way of a message alert: the host is bound to the account,
// the application is hidden, and a screen without widgets records what the shell asks of it. The
// shell belongs to the derived part, so it is destroyed before the base world it runs against.
struct AlertWorld : HostedShellWorld {
    std::unique_ptr<HomeShellState> shell;
    QList<Channel> opened;
    int closedOver = 0;

    AlertWorld()
    {
        shell = readyWithQuietHours();
        // A failed QVERIFY would only return from the constructor and let the test go on with a
        // host that isn't bound, so the run is ended here instead.
        if (!waitUntil([&] { return native.boundUserId() == aliceId; }))
            qFatal("the host was not bound to the account");
        // The callbacks write into this object's own members, so the object has to stay in place
        // for as long as the shell holds them.
        ShellAlerts::Screen screen;
        screen.closeOverShell = [this] { ++closedOver; };
        screen.openConversation = [this](const Channel &c) { opened.append(c); };
        shell->alerts()->setScreen(screen);
        // An application in front holds message alerts back, so every test starts from the hidden
        // state and goes to the front only where it wants that gate closed.
        settings.setLifecycle(platform::LifecycleState::hidden);
    }
};

} // namespace

// Most tests build a world of their own, so remembered messages, requests and notices don't carry
// over from one to the next. The set-up texts need no world, as setupText is called without a
// shell.
class TestShellAlerts : public QObject {
    Q_OBJECT

private slots:
    void toastsANewMessageFromTheAccountSocket()
    {
        AlertWorld w;
        json::Object event = notificationEvent(w, QStringLiteral("m1"), w.bobId);
        // Read before the field is turned into text below, since as_int64 needs a number. The
        // expected arguments use this value as well.
        const qint64 expires = notificationOf(event)["expires_at_ms"].as_int64();
        // Written as decimal text it counts the same.
        notificationOf(event)["expires_at_ms"] = json::value(QString::number(expires));
        // Goes through the socket, so the way from a received event to the alert is covered too;
        // the tests of the gates call showDesktopMessage directly.
        w.send(event);
        QVERIFY(waitUntil([&] { return w.host.count("showMessage") == 1; }));
        // The whole argument text is compared, so key order and value types count. The expiry
        // arrives as text and must reach the host as a number, which is why %4 stands without
        // quotes. The first arg call fills %1 to %3 together, the second the %4 that is left.
        QCOMPARE(w.host.argsOf("showMessage").first(),
                 QStringLiteral(R"({"recipient_id":"%1","server_url":"%2","channel_id":"%3","message_id":"m1",)"
                                R"("expires_at_ms":%4,"sender_name":"bob","channel_name":"general","is_dm":false})")
                     .arg(w.aliceId, w.api->origin(), w.general)
                     .arg(expires));
    }

    // The word in each row picks a branch in the test below. A row whose word has no branch would
    // send the event unchanged, and the test would fail on a second toast.
    void holdsBackWhatMustNotAlert_data()
    {
        // QTest turns a plain literal streamed into a row into a QString, so the column has to be
        // declared as QString.
        QTest::addColumn<QString>("change");
        QTest::newRow("own message") << "own";
        QTest::newRow("for someone else") << "recipient";
        QTest::newRow("no sender") << "sender";
        // The event names one channel and its notification another; either alone would be
        // acceptable, but they must agree.
        QTest::newRow("another conversation than the event's") << "channel";
        QTest::newRow("message id too long") << "long id";
        // The expiry is the present millisecond, not an earlier one: a message that expires right
        // now is already too late.
        QTest::newRow("expired") << "expired";
        QTest::newRow("without an expiry") << "no expiry";
        // The time itself is a minute ahead, so it is the half millisecond that holds the message
        // back and not its age.
        QTest::newRow("fractional expiry") << "fraction";
        QTest::newRow("notification not an object") << "not object";
        QTest::newRow("application in front") << "front";
        QTest::newRow("quiet time") << "quiet";
    }

    // Sends m1 with one thing wrong, then an unchanged marker once every gate is open again. That
    // nothing happened can't be waited for, but the marker can: if the one toast on the host
    // carries the marker's id, m1 was held back.
    void holdsBackWhatMustNotAlert()
    {
        QFETCH(QString, change);
        AlertWorld w;
        json::Object event = notificationEvent(w, QStringLiteral("m1"), w.bobId);
        // Refers into the event, so the branches below need not write the notification back.
        json::Object &n = notificationOf(event);
        if (change == QLatin1String("own"))
            n["sender_id"] = json::value(w.aliceId);
        else if (change == QLatin1String("recipient"))
            n["recipient_id"] = json::value(w.bobId);
        else if (change == QLatin1String("sender"))
            n["sender_id"] = "";
        else if (change == QLatin1String("channel"))
            event["channel_id"] = json::value(w.random);
        else if (change == QLatin1String("long id"))
            n["message_id"] = json::value(QString(129, u'x'));
        else if (change == QLatin1String("expired"))
            n["expires_at_ms"] = w.time.nowUs() / 1000;
        else if (change == QLatin1String("no expiry"))
            n.erase("expires_at_ms");
        else if (change == QLatin1String("fraction"))
            n["expires_at_ms"] = double(w.time.nowUs() / 1000 + 60'000) + 0.5;
        else if (change == QLatin1String("not object"))
            event["notification"] = "m1";
        else if (change == QLatin1String("front"))
            w.settings.setLifecycle(platform::LifecycleState::resumed);
        else if (change == QLatin1String("quiet")) {
            // A pause ending 60'000'000 microseconds, one minute, from now. The shell learns of it
            // only by loading the preferences again, hence the scripted answer and the refresh.
            json::Object prefs;
            prefs["paused_until"] = json::value(Timestamp::fromUs(w.time.nowUs() + 60'000'000).toIso8601());
            w.server.script("GET", "/api/notification-preferences", Reply::json(200, prefs),
                            testing::WorkspaceServer::kAlways);
            runSync(w.shell->refreshQuietHours());
            // The message must not be tried before the pause has taken effect, or it would alert
            // and the row would fail for the wrong reason.
            QVERIFY(waitUntil([&] { return !w.shell->quiet()->notificationsAllowed(); }));
        }
        // The lifecycle is set back to hidden right after this call, so the "front" row also shows
        // that the gate is judged at the moment of the call and the message isn't kept for later.
        w.shell->alerts()->showDesktopMessage(event);
        // A marker that does alert shows that the one before did not.
        w.settings.setLifecycle(platform::LifecycleState::hidden);
        // Without this the refresh would read the scripted pause again and the marker would be
        // held back as well. For the other rows it changes nothing that matters.
        w.server.clearScripts();
        runSync(w.shell->refreshQuietHours());
        QVERIFY(waitUntil([&] { return w.shell->quiet()->notificationsAllowed(); }));
        w.shell->alerts()->showDesktopMessage(notificationEvent(w, QStringLiteral("marker"), w.bobId));
        // Waits for at least one toast rather than exactly one: if m1 slipped through, two may
        // arrive together, and the comparison below then reports the count where this wait would
        // time out.
        QVERIFY(waitUntil([&] { return w.host.count("showMessage") >= 1; }));
        // The wait above ends at the first toast; a second could still be on its way, so the host
        // is caught up with before counting.
        w.syncHost();
        QCOMPARE(w.host.count("showMessage"), 1);
        QVERIFY(w.host.argsOf("showMessage").first().contains(QLatin1String(R"("message_id":"marker")")));
    }

    // A message counts as handled whether or not it alerted, and the oldest id is forgotten when
    // the memory is full. The test fills that memory exactly and then looks at both sides of its
    // edge.
    void handlesEachMessageOnceAndRemembersTheLatest500()
    {
        AlertWorld w;
        ShellAlerts &alerts = *w.shell->alerts();
        // Held back while in front: it is handled all the same and never alerted later.
        w.settings.setLifecycle(platform::LifecycleState::resumed);
        alerts.showDesktopMessage(notificationEvent(w, QStringLiteral("m0"), w.bobId));
        w.settings.setLifecycle(platform::LifecycleState::hidden);
        // By now nothing but the memory of m0 can hold it back: the application is hidden and the
        // event is valid.
        alerts.showDesktopMessage(notificationEvent(w, QStringLiteral("m0"), w.bobId));
        w.syncHost();
        QCOMPARE(w.host.count("showMessage"), 0);

        // In front, the messages below fill the memory without raising a toast each, so the host's
        // count stays at 0 for the checks that follow.
        w.settings.setLifecycle(platform::LifecycleState::resumed);
        // The loop includes its upper bound. With m0 already remembered, m1 to m500 are 500
        // further ids, which push out exactly one, m0.
        for (int i = 1; i <= ShellAlerts::kAlertedKept; ++i)
            alerts.showDesktopMessage(notificationEvent(w, QStringLiteral("m%1").arg(i), w.bobId));
        QVERIFY(!alerts.wasAlerted(QStringLiteral("m0")));
        QVERIFY(alerts.wasAlerted(QStringLiteral("m1")));
        w.settings.setLifecycle(platform::LifecycleState::hidden);
        // m0 comes back as new and pushes m1 out; m2 is still remembered.
        alerts.showDesktopMessage(notificationEvent(w, QStringLiteral("m0"), w.bobId));
        // Only one id was pushed out by m0, so m2 must be held back. Were it alerted, the final
        // count would be 2.
        alerts.showDesktopMessage(notificationEvent(w, QStringLiteral("m2"), w.bobId));
        QVERIFY(!alerts.wasAlerted(QStringLiteral("m1")));
        QVERIFY(waitUntil([&] { return w.host.count("showMessage") == 1; }));
        w.syncHost();
        QCOMPARE(w.host.count("showMessage"), 1);
        QVERIFY(w.host.argsOf("showMessage").first().contains(QLatin1String(R"("message_id":"m0")")));
    }

    // Follows activated toasts through their outcomes in one world. The expected notice counts
    // build on one another, from 1 for the missing conversation to 3 after the ringing call and 4
    // after the failed read, so a step put in between shifts the later ones.
    void opensTheConversationOfAnActivatedToast()
    {
        AlertWorld w;
        // Plays the host's part when the user activates a toast. The recipient and server address
        // travel along because a toast can belong to another workspace than the one now open.
        const auto activate = [&w](const QString &channelId, const QString &server) {
            json::Object alert;
            alert["recipient_id"] = json::value(w.aliceId);
            alert["server_url"] = json::value(server);
            alert["channel_id"] = json::value(channelId);
            alert["message_id"] = "m1";
            w.host.callApp("messageAction", alert);
        };
        // The trailing slash is deliberate: the address must count as this workspace's even though
        // it isn't the same text as the origin.
        activate(w.general, w.api->origin() + u'/');
        QVERIFY(waitUntil([&] { return w.opened.size() == 1; }));
        QCOMPARE(w.opened.first().id(), w.general);
        QCOMPARE(w.closedOver, 1);

        // Another workspace's toast does nothing: it reads no list, so once the next toast's answer
        // shows, one list was read since and nothing more was opened.
        const int lists = w.requests("GET", "/api/channels");
        activate(w.general, QStringLiteral("https://elsewhere.example"));
        // This is the right workspace, so the list is read, but it holds no such conversation. The
        // notice marks the point by which the toast before it has had its turn.
        activate(QStringLiteral("gone"), w.api->origin());
        QVERIFY(waitUntil([&] { return w.notices.size() == 1; }));
        QCOMPARE(w.notices.last(), ShellAlerts::kConversationGone);
        QCOMPARE(w.opened.size(), 1);
        QCOMPARE(w.requests("GET", "/api/channels"), lists + 1);

        // While a call rings on screen the conversation waits.
        FakeCallScreen calls;
        w.shell->calls()->setScreen(calls.screen());
        // A direct call from bob rings for the account, which puts the prompt on the screen that
        // was just set.
        w.calls().startCall(w.bobId, w.dm);
        QVERIFY(waitUntil([&] { return calls.last(); }));
        // Two kinds of conversation are tried because the notice names them differently: a channel
        // by its name with #, a direct conversation as "Direct messages".
        activate(w.general, w.api->origin());
        activate(w.dm, w.api->origin());
        QVERIFY(waitUntil([&] { return w.notices.size() == 3; }));
        QCOMPARE(
            w.notices.mid(1),
            (QStringList{
                QStringLiteral("Your message is waiting in #general. Answer or dismiss the incoming call to open it."),
                QStringLiteral("Your message is waiting in Direct messages. Answer or dismiss the incoming call "
                               "to open it.")}));
        QCOMPARE(w.opened.size(), 1);

        // Takes the prompt away with neither answer nor decline. The next activation therefore
        // doesn't wait for the call and gets as far as reading the list, which is scripted to
        // fail.
        calls.last()->settle(std::nullopt);
        w.server.script("GET", "/api/channels", Reply::error(500, QStringLiteral("Broken.")));
        activate(w.general, w.api->origin());
        QVERIFY(waitUntil([&] { return w.notices.size() == 4; }));
        QCOMPARE(w.notices.last(), ShellAlerts::kCouldNotOpen);
    }

    void registersTheHostsPushTokenUnderTheHostsPlatform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("registered");
        QTest::newRow("reported platform") << "linux" << true;
        QTest::newRow("no platform reported") << "" << false;
    }

    // The host hands out a token in both rows, but the server gets it only if the host also names
    // its platform. Otherwise the shell drops the device on the server and push stays
    // unregistered.
    void registersTheHostsPushTokenUnderTheHostsPlatform()
    {
        QFETCH(QString, platform);
        QFETCH(bool, registered);
        HostedShellWorld w;
        w.host.answer("setPushAccount", json::value(QStringLiteral("push-token-1")));
        json::Object status;
        status["supported"] = true;
        status["enabled"] = true;
        status["push_configured"] = true;
        status["reason"] = "ready";
        if (!platform.isEmpty())
            status["platform"] = json::value(platform);
        w.host.answer("status", status);
        json::Object config = w.server.workspace().get<testing::SettingsDomain>().config();
        config["push_configured"] = true;
        // The configuration is read more than once, as the second branch below relies on, so the
        // changed answer has to hold for repeated reads.
        w.server.script("GET", "/api/config", Reply::json(200, config), 1000);

        // Built only now because the shell binds the host and reads the configuration as it
        // starts; the answers scripted above must be in place by then.
        auto shell = w.readyWithQuietHours();
        // Read through a second store over the same storage, so it is the id the shell registers
        // under.
        const QString installation = runSync(SessionStore(w.storage).installationId());
        // Either request ends the wait. If the shell takes the wrong one, the checks below say so
        // at once instead of a time-out.
        QVERIFY(waitUntil(
            [&] { return w.requests("POST", "/api/devices") + w.requests("DELETE", "/api/devices/*") == 1; }));
        auto &devices = w.server.workspace().get<testing::NotificationsDomain>();
        if (registered) {
            QVERIFY(devices.hasDevice(installation));
            // Takes the first matching request. With none it gives an empty object, so the
            // comparisons below fail with readable values.
            const auto posted = [&] {
                for (const auto &r : w.server.requests())
                    if (r.method == QLatin1String("POST") && r.path == QLatin1String("/api/devices"))
                        return json::parseObject(r.body);
                return json::Object();
            }();
            QCOMPARE(json::stringOr(posted, "platform"), platform);
            QCOMPARE(json::stringOr(posted, "installation_id"), installation);
            // The request is seen before its answer has been dealt with, so readiness has to be
            // waited for; the push flag is then read after it.
            QVERIFY(waitUntil([&] { return shell->alerts()->notificationsReady().value(); }));
            QVERIFY(shell->alerts()->pushRegistered());
        } else {
            QVERIFY(!devices.hasDevice(installation));
            QCOMPARE(w.requests("POST", "/api/devices"), 0);
            // Once the device is dropped the state is read again, the configuration last.
            QVERIFY(waitUntil([&] {
                // Requests are gone through in the order they came, and a configuration read
                // counts only after the DELETE. For GET config, DELETE device, GET config it is
                // the third that ends the wait; the one from start-up doesn't.
                bool dropped = false;
                for (const auto &r : w.server.requests()) {
                    if (r.method == QLatin1String("DELETE") && r.path.startsWith(QLatin1String("/api/devices/")))
                        dropped = true;
                    else if (dropped && r.method == QLatin1String("GET") && r.path == QLatin1String("/api/config"))
                        return true;
                }
                return false;
            }));
            quietPeriod(); // its answer lands
            QVERIFY(!shell->alerts()->pushRegistered());
            QVERIFY(!shell->alerts()->notificationsReady().value());
        }
    }

    void explainsTheSetUpResult_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("text");
        // Permission and background delivery are both true here, to show that missing support
        // outweighs them.
        QTest::newRow("unsupported")
            << R"({"supported":false})" << true << true
            << "System notifications are not available here. Incoming calls still appear while Ruvo is open.";
        QTest::newRow("windows, linked")
            << R"({"supported":true,"platform":"windows","account_linked":true})" << true << false
            << "Windows call and message alerts are enabled while Ruvo is running and connected. "
               "Closing the window keeps Ruvo in the notification area; choose Quit Ruvo there to "
               "stop it. Windows Do not disturb and sound settings still apply.";
        // The status has no account_linked at all, which reads as not linked.
        QTest::newRow("windows, not linked")
            << R"({"supported":true,"platform":"windows"})" << true << false
            << "Windows notifications are allowed, but this account is not connected yet. "
               "Keep Ruvo online and choose Set up notifications again.";
        QTest::newRow("allowed, background")
            << R"({"supported":true})" << true << true
            << "Notifications and background call delivery are configured for this device.";
        // Differs from the row before only in background delivery, which alone decides between the
        // two texts when no platform is named.
        QTest::newRow("allowed") << R"({"supported":true})" << true << false
                                 << "Notifications are enabled while Ruvo is running. Background call delivery is not "
                                    "configured yet; keep Ruvo open for incoming calls.";
        // The account is linked, yet the refused permission decides the text.
        QTest::newRow("windows, refused")
            << R"({"supported":true,"platform":"windows","account_linked":true})" << false << false
            << "Open Windows Settings → System → Notifications → Ruvo. Turn notifications on, "
               "then choose Check again.";
        QTest::newRow("linux, linked, tray")
            << R"({"supported":true,"platform":"linux","account_linked":true,"tray_available":true})" << true << false
            << "Desktop call and message alerts are enabled while Ruvo is running and connected. Closing the window "
               "keeps Ruvo in the tray; choose Quit Ruvo there to stop it. Your desktop’s Do not disturb and sound "
               "settings still apply.";
        // Without a tray the sentence about closing the window must go, since there would be no
        // tray to keep the application in.
        QTest::newRow("linux, linked, no tray")
            << R"({"supported":true,"platform":"linux","account_linked":true,"tray_available":false})" << true << false
            << "Desktop call and message alerts are enabled while Ruvo is running and connected. Your desktop’s Do "
               "not disturb and sound settings still apply.";
        QTest::newRow("linux, not linked") << R"({"supported":true,"platform":"linux"})" << true << false
                                           << "Desktop notifications are allowed, but this account is not connected "
                                              "yet. Keep Ruvo online and choose Set up notifications again.";
        // Unlike on Windows, a refusal here gives the same text as missing support.
        QTest::newRow("linux, refused") << R"({"supported":true,"platform":"linux"})" << false << false
                                        << "System notifications are not available here. Incoming calls still appear "
                                           "while Ruvo is open.";
        QTest::newRow("refused")
            << R"({"supported":true})" << false << false
            << "Notifications are blocked. Enable Ruvo notifications in your browser or Android app settings.";
    }

    void explainsTheSetUpResult()
    {
        QFETCH(QString, status);
        QFETCH(bool, permission);
        QFETCH(bool, background);
        QFETCH(QString, text);
        QCOMPARE(ShellAlerts::setupText(json::parseObject(status.toUtf8()), permission, background), text);
    }

    // With no handler on the channel, calls to the host go unanswered by any implementation.
    // Set-up must still finish and explain itself, and nothing may be registered.
    void withoutAHostEveryRoutineTakesItsUnavailablePath()
    {
        HostedShellWorld w;
        // Removed before the shell is built, so its start-up already meets the missing host.
        w.host.channel.setMethodCallHandler({}); // a host without the channel at all
        auto shell = w.readyWithQuietHours();
        QStringList shown;
        ShellAlerts::Screen screen;
        // The co_return makes this lambda a coroutine, as the Task return type needs. The text is
        // taken by value so that it lives in the coroutine's own frame.
        screen.showSetupResult = [&shown](QString text) -> QCoro::Task<> {
            shown.append(text);
            co_return;
        };
        shell->alerts()->setScreen(screen);
        // Nothing waits on the host: no virtual time passes.
        runSync(shell->alerts()->setupNotifications());
        QCOMPARE(shown,
                 QStringList{QStringLiteral(
                     "System notifications are not available here. Incoming calls still appear while Ruvo is open.")});
        QVERIFY(!shell->alerts()->notificationsReady().value());
        QCOMPARE(w.requests("POST", "/api/devices"), 0);
    }
};

} // namespace RUVO_TEST_FILE

// The test class is declared with Q_OBJECT in a .cpp file, so its moc output is included at the
// end, where the class is known.
RUVO_TEST_MAIN(TestShellAlerts)
#include "tst_shell_alerts.moc"
