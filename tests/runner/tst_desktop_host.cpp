// The Linux host of "ruvo/notifications" between a private session bus and the application: the
// test starts its own dbus-daemon, a small notification service of ours answers on it (recording
// every call, clicking an action, closing a notification), and the application's side of the
// channel talks to the host over a real in-process messenger.
#include "desktop_notifications.h"
#include "keyring/notification_service.h"
#include "keyring/private_bus.h"
#include "notify/app_badge_native.h"
#include "notify/ruvo_notify_native.h"
#include "platform/method_channel.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

using testing::FakeNotificationService;
using testing::PrivateBus;

// The mark the application gives its window: a plain tile, so pixels can be told apart.
inline QIcon testMark()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(QColor(20, 90, 160));
        icon.addPixmap(pixmap);
    }
    return icon;
}

struct DesktopHostWorld {
    // The service answers unless told otherwise; the tray is there unless told otherwise.
    explicit DesktopHostWorld(bool withService = true)
        : serviceBus(bus.connect(QStringLiteral("service"))), hostBus(bus.connect(QStringLiteral("host"))),
          channel(messenger.app(), QStringLiteral("ruvo/notifications")),
          notify(channel, Clock::system(), Timers::system())
    {
        if (withService)
            serviceRegistered = server.registerOn(serviceBus);
        window.resize(400, 300);
        window.setWindowIcon(testMark());
        runner::DesktopTray::Hooks hooks;
        hooks.trayAvailable = [this] { return trayThere; };
        hooks.quit = [this] { ++quits; };
        host.emplace(messenger.host(), &window, hostBus, std::move(hooks));
    }
    ~DesktopHostWorld() { host.reset(); }

    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }
    void bind(const QString &user = QStringLiteral("u1"))
    {
        runSync(notify.setPushAccount(user, QStringLiteral("https://chat.example")));
    }
    json::Object status() { return runSync(notify.notificationStatus()); }
    // A message alert as the shell sends it.
    void alert(const QString &messageId, const QString &channelId = QStringLiteral("c1"))
    {
        json::Object a;
        a["recipient_id"] = "u1";
        a["server_url"] = "https://chat.example";
        a["channel_id"] = channelId.toStdString();
        a["message_id"] = messageId.toStdString();
        a["expires_at_ms"] = nowMs() + 60'000;
        a["sender_name"] = "Ann";
        a["channel_name"] = "general";
        a["is_dm"] = false;
        runSync(notify.showMessageAlert(a));
    }
    // The same, handed to the host in this turn past the channel: a burst of them leaves no turn
    // of the event loop in between.
    bool alertInThisTurn(const std::string &messageId)
    {
        const engine::MethodReply reply =
            host->core().handle({"showMessage", engine::EncodableMap{{"recipient_id", "u1"},
                                                                     {"server_url", "https://chat.example"},
                                                                     {"channel_id", "c1"},
                                                                     {"message_id", messageId},
                                                                     {"expires_at_ms", int64_t(nowMs() + 60'000)},
                                                                     {"sender_name", "Ann"},
                                                                     {"channel_name", "general"},
                                                                     {"is_dm", false}}});
        return reply.value == engine::EncodableValue(true);
    }
    bool waitForShown(size_t count)
    {
        return waitUntil([&] { return server.shown.size() >= count; });
    }
    // Calls from the host's connection reach the service in order: once this one is answered,
    // every notification the host sent before it has arrived.
    bool syncWithService()
    {
        const QDBusPendingCall call = hostBus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")));
        return waitUntil([&] { return call.isFinished(); });
    }

    PrivateBus bus;
    QDBusConnection serviceBus;
    QDBusConnection hostBus;
    FakeNotificationService server;
    bool serviceRegistered = false;
    bool trayThere = true;
    int quits = 0;
    QWidget window;
    platform::LocalMessenger messenger;
    platform::MethodChannel channel;
    NotifyNative notify;
    std::optional<runner::DesktopNotifications> host;
};

// Hears what the host tells docks and task bars.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QString uri;
    QVariantMap properties;
    int updates = 0;

public slots:
    void update(const QString &appUri, const QVariantMap &props)
    {
        uri = appUri;
        properties = props;
        ++updates;
    }
};

bool isRed(QRgb p) { return qAlpha(p) == 255 && qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; }

json::Object incomingCall(qint64 expiresAtMs)
{
    json::Object call;
    call["id"] = "call1";
    call["kind"] = "video";
    call["channel_id"] = "d1";
    call["expires_at"] = QDateTime::fromMSecsSinceEpoch(expiresAtMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    json::Object caller;
    caller["display_name"] = "Ann <b>& \"Bo\"";
    call["caller"] = caller;
    return call;
}

QMessageBox *closeNote()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("closeToTrayNote") && w->isVisible())
            return qobject_cast<QMessageBox *>(w);
    return nullptr;
}

} // namespace

class TestDesktopHost : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).size(), "dbus-daemon is missing");
    }

    void statusSaysWhatTheDesktopCan()
    {
        DesktopHostWorld w;
        QVERIFY(w.bus.started());
        QVERIFY(w.serviceRegistered);
        json::Object s = w.status();
        QCOMPARE(json::stringOr(s, "platform"), QStringLiteral("linux"));
        QCOMPARE(json::stringOr(s, "reason"), QStringLiteral("not_linked"));
        for (const char *key : {"supported", "enabled", "permission_granted", "messages_enabled", "tray_available"})
            QVERIFY2(s.at(key).as_bool(), key);
        QVERIFY(!s.at("account_linked").as_bool());
        QVERIFY(!s.at("push_configured").as_bool());

        w.bind();
        w.trayThere = false;
        s = w.status();
        QCOMPARE(json::stringOr(s, "reason"), QStringLiteral("ready"));
        QVERIFY(s.at("account_linked").as_bool());
        QVERIFY(!s.at("tray_available").as_bool());
    }

    void withoutAServiceNothingIsSentUntilOneAppears()
    {
        DesktopHostWorld w(false);
        QVERIFY(w.bus.started());
        w.bind();
        json::Object s = w.status();
        // Not supported, and not "unavailable": the panel says alerts are not available here and
        // offers no set-up that could not do anything.
        QCOMPARE(json::stringOr(s, "platform"), QStringLiteral("linux"));
        QVERIFY(!s.at("supported").as_bool());
        QVERIFY(!s.at("enabled").as_bool());
        QCOMPARE(json::stringOr(s, "reason"), QStringLiteral("permission_denied"));
        QVERIFY(!runSync(w.notify.enableNotifications()));

        // A notification service that starts later is used from then on.
        QVERIFY(w.server.registerOn(w.serviceBus));
        QVERIFY(waitUntil([&] { return w.host->alerts().notifierEnabled(); }));
        QVERIFY(w.status().at("supported").as_bool());
        w.alert(QStringLiteral("m1"));
        QVERIFY(w.waitForShown(1));
    }

    void aMessageAlertCarriesTheNameTheMarkAndNoContent()
    {
        DesktopHostWorld w;
        w.bind();
        w.alert(QStringLiteral("m1"));
        QVERIFY(w.waitForShown(1));
        const FakeNotificationService::Notification &n = *w.server.last();
        QCOMPARE(n.appName, QStringLiteral("Ruvo"));
        QCOMPARE(n.summary, QStringLiteral("New message in Ruvo"));
        QCOMPARE(n.body, QStringLiteral("Open your conversation to read it."));
        QCOMPARE(n.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(), QStringLiteral("im.received"));
        QCOMPARE(n.expireTimeout, -1);
        QCOMPARE(n.image.size(), QSize(64, 64));
        QCOMPARE(n.image.pixelColor(32, 32), QColor(20, 90, 160));

        // Once per message, as on Windows.
        w.alert(QStringLiteral("m1"));
        w.alert(QStringLiteral("m2"));
        QVERIFY(w.waitForShown(2));
        QVERIFY(w.syncWithService());
        QCOMPARE(w.server.shown.size(), size_t(2));
    }

    void clickingAMessageAlertOpensItsConversation()
    {
        DesktopHostWorld w;
        std::vector<json::Object> opened;
        w.notify.setMessageActionHandler([&](const json::Object &alert) { opened.push_back(alert); });
        w.bind();
        w.alert(QStringLiteral("m1"), QStringLiteral("c7"));
        QVERIFY(w.waitForShown(1));
        QVERIFY(!w.window.isVisible());
        w.server.click(w.server.last()->id);
        QVERIFY(waitUntil([&] { return !opened.empty(); }));
        QCOMPARE(json::stringOr(opened[0], "channel_id"), QStringLiteral("c7"));
        QCOMPARE(json::stringOr(opened[0], "message_id"), QStringLiteral("m1"));
        QCOMPARE(json::stringOr(opened[0], "kind"), QStringLiteral("message"));
        QVERIFY(w.window.isVisible());
        // The click closed it: the host holds nothing shown any more.
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 0; }));

        // A second click on the same notification leads nowhere: a click on a later one, which
        // comes after it, is the next that opens.
        const uint first = w.server.last()->id;
        w.window.hide(); // no alert while it is in front
        w.alert(QStringLiteral("m2"), QStringLiteral("c8"));
        QVERIFY(w.waitForShown(2));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 1; })); // its id taken in
        w.server.click(first);
        w.server.click(w.server.last()->id);
        QVERIFY(waitUntil([&] { return opened.size() >= 2; }));
        QCOMPARE(opened.size(), size_t(2));
        QCOMPARE(json::stringOr(opened[1], "message_id"), QStringLiteral("m2"));
    }

    void callAlertsAnswerAndDeclineThroughTheChannel()
    {
        DesktopHostWorld w;
        std::vector<std::pair<QString, QString>> actions;
        w.notify.setCallActionHandler(
            [&](const QString &id, const QString &action) { actions.emplace_back(id, action); });
        w.bind();
        const qint64 expiresAt = w.nowMs() + 30'000;
        runSync(w.notify.showIncomingCall(incomingCall(expiresAt), QStringLiteral("u1"),
                                          QStringLiteral("https://chat.example"), false));
        QVERIFY(w.waitForShown(1));
        const FakeNotificationService::Notification &n = *w.server.last();
        // The caller's name as it is: the summary carries no markup.
        QCOMPARE(n.summary, QStringLiteral("Ann <b>& \"Bo\""));
        QCOMPARE(n.body, QStringLiteral("Incoming call. Open Ruvo to answer."));
        QCOMPARE(n.actions,
                 (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("answer"),
                              QStringLiteral("Answer"), QStringLiteral("decline"), QStringLiteral("Decline")}));
        QCOMPARE(n.hints.value(QStringLiteral("category")).toString(), QStringLiteral("call.incoming"));
        QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QVERIFY(n.expireTimeout > 25'000 && n.expireTimeout <= 30'000);

        emit w.server.ActionInvoked(n.id, QStringLiteral("snooze")); // not one of ours
        w.server.click(n.id, QStringLiteral("decline"));
        QVERIFY(waitUntil([&] { return !actions.empty(); }));
        QCOMPARE(actions,
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("call1"), QStringLiteral("decline")}}));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 0; })); // the click closed it

        // A second call, answered: its action comes after anything more the first one's click could
        // still bring, and it brought nothing more.
        auto second = incomingCall(expiresAt);
        second["id"] = "call2";
        w.window.hide(); // no alert while it is in front
        runSync(w.notify.showIncomingCall(second, QStringLiteral("u1"), QStringLiteral("https://chat.example"), false));
        QVERIFY(w.waitForShown(2));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 1; })); // its id taken in
        w.server.click(w.server.last()->id, QStringLiteral("answer"));
        QVERIFY(waitUntil([&] { return actions.size() >= 2; }));
        QCOMPARE(actions,
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("call1"), QStringLiteral("decline")},
                                                           {QStringLiteral("call2"), QStringLiteral("answer")}}));
    }

    void withdrawnAlertsLeaveTheDesktop()
    {
        DesktopHostWorld w;
        w.bind();
        const qint64 expiresAt = w.nowMs() + 30'000;
        runSync(w.notify.showIncomingCall(incomingCall(expiresAt), QStringLiteral("u1"),
                                          QStringLiteral("https://chat.example"), false));
        QVERIFY(w.waitForShown(1));
        const uint call = w.server.last()->id;
        runSync(w.notify.dismissCall(QStringLiteral("call1")));
        QVERIFY(waitUntil([&] { return w.server.closedByClient == std::vector<uint>{call}; }));

        // Withdrawn before the service gave it an id: closed as soon as it does.
        w.server.holdAnswers = true;
        auto second = incomingCall(expiresAt);
        second["id"] = "call2";
        runSync(w.notify.showIncomingCall(second, QStringLiteral("u1"), QStringLiteral("https://chat.example"), false));
        QVERIFY(w.waitForShown(2));
        const uint held = w.server.last()->id;
        runSync(w.notify.dismissCall(QStringLiteral("call2")));
        QVERIFY(w.syncWithService());
        QCOMPARE(w.server.closedByClient.size(), size_t(1));
        w.server.holdAnswers = false;
        w.server.release();
        QVERIFY(waitUntil([&] { return w.server.closedByClient.size() == 2 && w.server.closedByClient[1] == held; }));

        // Signing out withdraws what is still shown, but not what the user already closed.
        w.alert(QStringLiteral("m1"));
        w.alert(QStringLiteral("m2"));
        QVERIFY(w.waitForShown(4));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 2; })); // both ids taken in
        const uint m1 = w.server.shown[2].id;
        const uint m2 = w.server.shown[3].id;
        w.server.dismiss(m1);
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 1; }));
        runSync(w.notify.clearPushAccount());
        QVERIFY(waitUntil([&] { return w.server.closedByClient.size() == 3; }));
        QCOMPARE(w.server.closedByClient.back(), m2);
    }

    void aFloodWaitsForTheServiceAndSendsOnlyWhatStays()
    {
        DesktopHostWorld w;
        w.bind();
        w.server.holdAnswers = true;
        for (int i = 1; i <= 300; ++i)
            w.alert(QStringLiteral("m%1").arg(i));
        QVERIFY(w.syncWithService());
        // A few calls wait for the service; the rest wait with the host.
        QCOMPARE(w.server.notifies, 4);

        // The first four were withdrawn while the service held them, and the next 40 before they
        // went out (256 newer ones came): those four are closed, the 40 never sent.
        w.server.holdAnswers = false;
        w.server.release();
        QVERIFY(waitUntil([&] { return w.server.notifies == 260 && w.server.open().size() == 256; }));
        QVERIFY(w.syncWithService());
        QCOMPARE(w.server.notifies, 260);
        QCOMPARE(w.server.closedByClient, (std::vector<uint>{1, 2, 3, 4}));
        QCOMPARE(w.server.mostOpen, size_t(256));

        // Once the service keeps up, each new message is shown, the oldest closed before.
        w.alert(QStringLiteral("m301"));
        QVERIFY(waitUntil([&] { return w.server.notifies == 261 && w.server.closes == 5; }));
        QVERIFY(w.syncWithService());
        QCOMPARE(w.server.open().size(), size_t(256));
        QCOMPARE(w.server.mostOpen, size_t(256));
        QCOMPARE(w.server.notifies, 261);
    }

    // A service that stops answering: each call given up on fails its alert, yet the service may
    // still hold it, so ours there stay at most 256; the ids it answers late are closed at once,
    // also those of alerts withdrawn while it held them.
    void lateAnswersAreClosedAndNeverOverfillTheService()
    {
        DesktopHostWorld w;
        w.bind();
        w.host->alerts().setCallTimeout(std::chrono::milliseconds(20));
        w.server.holdAnswers = true;
        // m1-m4 go out; m5-m44 are withdrawn before they go, m1-m4 while the service holds them.
        for (int i = 1; i <= 300; ++i)
            QVERIFY(w.alertInThisTurn("m" + std::to_string(i)));
        QCOMPARE(w.host->core().activeToasts().size(), size_t(256));
        // Four at a time are given up and fail, until the service may hold 256 of ours: m297-m300
        // wait for room.
        QVERIFY(waitUntil([&] { return w.host->core().activeToasts().size() == 4; }));
        QVERIFY(w.host->core().lastToastFailed());
        QVERIFY(w.syncWithService());
        QCOMPARE(w.server.notifies, 256);
        QCOMPARE(w.server.open().size(), size_t(256));

        // The service answers them all at last: each is closed as its id comes, then the four
        // waiting go out, waited for as long as usual.
        w.host->alerts().setCallTimeout(runner::DesktopAlerts::kCallTimeout);
        w.server.holdAnswers = false;
        std::set<uint> late = w.server.open();
        w.server.release();
        QVERIFY(waitUntil([&] { return w.server.notifies == 260 && w.host->alerts().shownCount() == 4; }));
        QVERIFY(w.syncWithService());
        QCOMPARE(std::set<uint>(w.server.closedByClient.begin(), w.server.closedByClient.end()), late);
        QCOMPARE(w.server.closedByClient.size(), size_t(256));
        QCOMPARE(w.server.open().size(), size_t(4));
        QCOMPARE(w.server.mostOpen, size_t(256));
    }

    void aFailedAlertIsReportedUntilOneShows()
    {
        DesktopHostWorld w;
        w.bind();
        w.server.failNext = true;
        w.alert(QStringLiteral("m1"));
        QVERIFY(waitUntil([&] { return w.host->core().lastToastFailed(); }));
        QCOMPARE(json::stringOr(w.status(), "reason"), QStringLiteral("unavailable"));
        w.alert(QStringLiteral("m2"));
        QVERIFY(w.waitForShown(1));
        QCOMPARE(json::stringOr(w.status(), "reason"), QStringLiteral("ready"));
    }

    void onlyTheNotificationServiceCanClick()
    {
        DesktopHostWorld w;
        std::vector<json::Object> opened;
        w.notify.setMessageActionHandler([&](const json::Object &alert) { opened.push_back(alert); });
        w.bind();
        w.alert(QStringLiteral("m1"));
        QVERIFY(w.waitForShown(1));
        // Another program on the bus sends the same signal from the same path.
        FakeNotificationService impostor;
        QDBusConnection other = w.bus.connect(QStringLiteral("impostor"));
        QVERIFY(other.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &impostor,
                                     QDBusConnection::ExportAllSignals));
        impostor.click(w.server.last()->id);
        quietPeriod(); // nothing orders another sender's signals before the service's own
        QVERIFY(opened.empty());
        w.server.click(w.server.last()->id);
        QVERIFY(waitUntil([&] { return opened.size() == 1; }));
    }

    void aRestartedServiceIsHeardAndItsFormerOwnerIsNot()
    {
        DesktopHostWorld w;
        std::vector<json::Object> opened;
        w.notify.setMessageActionHandler([&](const json::Object &alert) { opened.push_back(alert); });
        w.bind();
        w.alert(QStringLiteral("m0"));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 1; }));
        // The desktop's service restarts: another connection owns the name from then on.
        QVERIFY(w.serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        FakeNotificationService restarted;
        QDBusConnection next = w.bus.connect(QStringLiteral("restarted"));
        QVERIFY(restarted.registerOn(next));
        QVERIFY(w.syncWithService());
        w.alert(QStringLiteral("m1"));
        QVERIFY(waitUntil([&] { return restarted.shown.size() == 1; }));
        w.server.click(restarted.last()->id); // the former owner, still on the bus
        quietPeriod();
        QVERIFY(opened.empty());
        restarted.click(restarted.last()->id);
        QVERIFY(waitUntil([&] { return opened.size() == 1; }));

        // The former owner's ids mean other notifications to the new one: signing out closes
        // only what the new one showed.
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 0; }));
        QVERIFY(w.syncWithService());
        w.window.hide(); // the click brought it to the front
        QVERIFY(waitUntil([] { return !QApplication::activeWindow(); }));
        std::vector<uint> closed = restarted.closedByClient;
        w.alert(QStringLiteral("m2"));
        QVERIFY(waitUntil([&] { return w.host->alerts().shownCount() == 1; }));
        closed.push_back(restarted.last()->id);
        runSync(w.notify.clearPushAccount());
        QVERIFY(waitUntil([&] { return restarted.closedByClient.size() >= closed.size(); }));
        QVERIFY(w.syncWithService());
        QCOMPARE(restarted.closedByClient, closed);
        QVERIFY(w.server.closedByClient.empty());
    }

    void noAlertWhileTheWindowIsInFront()
    {
        DesktopHostWorld w;
        w.bind();
        w.window.show();
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.alert(QStringLiteral("m1"));
        QVERIFY(w.syncWithService());
        QVERIFY(w.server.shown.empty());
        w.window.hide();
        QVERIFY(waitUntil([] { return !QApplication::activeWindow(); }));
        w.alert(QStringLiteral("m1"));
        QVERIFY(w.waitForShown(1));
    }

    void settingUpShowsTheReadyNotification()
    {
        DesktopHostWorld w;
        QVERIFY(runSync(w.notify.enableNotifications()));
        QVERIFY(w.waitForShown(1));
        const FakeNotificationService::Notification &n = *w.server.last();
        QCOMPARE(n.summary, QStringLiteral("Ruvo notifications are ready"));
        QCOMPARE(n.body,
                 QStringLiteral("Keep Ruvo running for alerts. Closing the window keeps it in the notification area."));
        QVERIFY(n.actions.isEmpty());
        QCOMPARE(n.expireTimeout, 10'000);
        // The desktop opens no settings page for us.
        QVERIFY(!runSync(w.notify.openNotificationSettings()));
    }

    void theBadgeShowsOnTheTrayAndTheLauncher()
    {
        DesktopHostWorld w;
        LauncherListener launcher;
        QVERIFY(w.serviceBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                     QStringLiteral("Update"), &launcher, SLOT(update(QString, QVariantMap))));
        runner::DesktopTray &tray = w.host->tray();
        QVERIFY(tray.icon()->isVisible());
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Ruvo - running. Right-click to open or quit."));

        runSync(writeAppBadge(w.channel, 7));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Ruvo - 7 new. Right-click to open or quit."));
        const QImage badged =
            tray.icon()->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(badged.pixelColor(0, 0), QColor(20, 90, 160)); // the mark outside the disc
        QVERIFY(isRed(badged.pixel(14, 11)));                   // the disc in the bottom right corner
        QVERIFY(qAlpha(badged.pixel(3, 10)) < 20);              // the ring cut around it
        QVERIFY(waitUntil([&] { return launcher.updates == 1; }));
        QCOMPARE(launcher.uri, QStringLiteral("application://ruvo.desktop"));
        QCOMPARE(launcher.properties.value(QStringLiteral("count")).toLongLong(), 7);
        QVERIFY(launcher.properties.value(QStringLiteral("count-visible")).toBool());

        runSync(writeAppBadge(w.channel, 20'000));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Ruvo - 9999 new. Right-click to open or quit."));
        runSync(writeAppBadge(w.channel, 0));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Ruvo - running. Right-click to open or quit."));
        const QImage plain = tray.icon()->icon().pixmap(QSize(16, 16), 1.0).toImage();
        QCOMPARE(plain.pixelColor(14, 11), QColor(20, 90, 160));
        QVERIFY(waitUntil([&] { return launcher.updates == 3; }));
        QVERIFY(!launcher.properties.value(QStringLiteral("count-visible")).toBool());
    }

    void closingHidesToTheTrayWhileAnAccountIsBound()
    {
        DesktopHostWorld w;
        w.window.show();
        // Nobody to reach: the window closes as it always did.
        QVERIFY(w.window.close());
        QVERIFY(!w.window.isVisible());

        w.bind();
        w.window.show();
        QVERIFY(!w.window.close());
        QVERIFY(waitUntil([] { return closeNote(); }));
        QMessageBox *note = closeNote();
        QCOMPARE(note->windowTitle(), QStringLiteral("Ruvo is still running"));
        QCOMPARE(note->text(), QStringLiteral("Ruvo will keep running in the notification area so calls and messages "
                                              "can reach you.\n\nRight-click the Ruvo icon near the clock and choose "
                                              "Quit Ruvo to close it completely."));
        QVERIFY(w.window.isVisible());
        note->button(QMessageBox::Ok)->click();
        QVERIFY(waitUntil([&] { return !w.window.isVisible(); }));
        QCOMPARE(w.quits, 0);

        // The note comes once per run.
        w.window.show();
        QVERIFY(!w.window.close());
        QVERIFY(!w.window.isVisible());
        oneTurn(); // a note shows on the next turn
        QVERIFY(!closeNote());

        // Without a tray there is nowhere to hide.
        w.trayThere = false;
        w.window.show();
        QVERIFY(w.window.close());
        QCOMPARE(w.quits, 0);
    }

    void theTrayOpensAndQuits()
    {
        DesktopHostWorld w;
        w.bind();
        runner::DesktopTray &tray = w.host->tray();
        QStringList items;
        for (QAction *a : tray.menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{QStringLiteral("Open Ruvo"), QStringLiteral("-"), QStringLiteral("Quit Ruvo")}));

        emit tray.icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.window.isVisible());
        w.window.hide();
        emit tray.icon()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(!w.window.isVisible());
        tray.menu()->actions().first()->trigger();
        QVERIFY(w.window.isVisible());

        // Quit closes the window although an account is bound, and ends the program.
        tray.menu()->actions().last()->trigger();
        QVERIFY(waitUntil([&] { return w.quits == 1; }));
        QVERIFY(!w.window.isVisible());
        QVERIFY(!closeNote());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestDesktopHost)
#include "tst_desktop_host.moc"
