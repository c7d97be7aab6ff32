// A flood while another window is in front: bob posts 500,000 messages at 50,000 a second into
// #general, and each is a desktop alert for alice, whose signed-in window (shell, sidebar, Inbox,
// as start-up composes them) is behind another window. The runner's desktop host (alerts, tray,
// badge) serves the window's notifications channel on a session bus of our own, where a
// notification service answers one Notify every 2 ms, as a busy desktop does. The test workspace
// and the service each run in a process of their own, so their memory is not the client's.
//
// Prints the client's resident memory during the flood (sampled every 250 ms: median, least and
// most) and held after it, the Notify and CloseNotification calls the service took, and the most
// notifications of ours it held open at once (goals: at most 150 MB during and after; never more
// than 256 open).
//
// Fails (exit 2, saying which) when the window does not sign in, another window does not come to
// the front, no alert of the flood reaches the service, or the flood is not taken in.
//
// Usage: bench_alert_flood [count] [per second] [service ms per Notify]   (default 500000 50000 2)

#include "bench_signed_in.h"
#include "conversation_bench.h"

#include "desktop_notifications.h"
#include "keyring/notification_service.h"
#include "keyring/private_bus.h"
#include "shell/shell_alerts.h"

#include <QApplication>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace ruvo;
using ruvo::bench::settleFor;

namespace {

constexpr int kHistory = 20;

// The service's side, in its own process: "counts" answers one line with its Notify and
// CloseNotification calls, the notifications open now and the most open at once.
int serveNotifications(const QString &address, int msPerNotify, int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    testing::FakeNotificationService service;
    service.keepsShown = false;
    service.answerEveryMs = msPerNotify;
    if (!service.registerOn(bus))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    ::bench::ChildCommands commands(STDIN_FILENO, STDOUT_FILENO, [&](const QByteArray &c) {
        if (c == "counts")
            commands.answer(QByteArray::number(service.notifies) + ' ' + QByteArray::number(service.closes) + ' '
                            + QByteArray::number(qsizetype(service.open().size())) + ' '
                            + QByteArray::number(qsizetype(service.mostOpen)));
    });
    return app.exec();
}

struct ServiceCounts {
    int notifies = -1;
    int closes = -1;
    long open = -1;
    long mostOpen = -1;
};

class ServiceProcess {
public:
    bool start(const QString &address, int msPerNotify)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--service"), address, QString::number(msPerNotify)});
        return m_process.waitForStarted(10'000) && readLine() == "ready";
    }
    ~ServiceProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }
    ServiceCounts counts()
    {
        m_process.write("counts\n");
        const QList<QByteArray> f = readLine().split(' ');
        ServiceCounts c;
        if (f.size() == 4)
            c = {f[0].toInt(), f[1].toInt(), f[2].toLong(), f[3].toLong()};
        return c;
    }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10'000))
                return {};
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && QByteArray(argv[1]) == "--service")
        return serveNotifications(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 500'000;
    const int perSecond = argc > 2 ? QByteArray(argv[2]).toInt() : 50'000;
    const int msPerNotify = argc > 3 ? QByteArray(argv[3]).toInt() : 2;

    std::unique_ptr<::bench::WorkspaceProcess> workspace = ::bench::WorkspaceProcess::start(kHistory);
    require(bool(workspace), "the test workspace did not start");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::PrivateBus bus;
    require(bus.started(), "no session bus of our own (is dbus-daemon installed?)");
    ServiceProcess service;
    require(service.start(bus.address(), msPerNotify), "the notification service did not start");

    SignedInWindow w(workspace->origin, workspace->token, workspace->me, QSize(1440, 900));
    // The mark the application gives its window travels with every alert.
    QPixmap mark(64, 64);
    mark.fill(QColor(20, 90, 160));
    w.window.setWindowIcon(QIcon(mark));
    // The runner makes its host before the application starts, so its first calls are answered.
    runner::DesktopTray::Hooks tray;
    tray.quit = [] {};
    runner::DesktopNotifications host(w.messenger.host(), &w.window, bus.connect(QStringLiteral("host")),
                                      std::move(tray));
    w.pushShell();
    const QString general = json::str(workspace->channel.at("id").get_string());
    require(until(
                [&] {
                    return w.shell->state()->draftsReady() && w.shell->state()->channelById(general)
                           && w.shell->state()->quietHoursReady() && !host.core().boundUserId().empty();
                },
                30'000),
            "the signed-in window did not load its channels and bind its alerts");

    // Another program's window in front: the application is no longer.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(800, 600);
    other.show();
    other.activateWindow();
    require(QTest::qWaitForWindowActive(&other) && QApplication::activeWindow() == &other,
            "another window did not come to the front");
    w.settings.setLifecycle(platform::LifecycleState::inactive);
    settleFor(500);

    const double before = ::bench::residentMb("VmRSS");
    const ServiceCounts start = service.counts();
    require(start.notifies >= 0, "the notification service does not answer");

    Samples during;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { during.add(::bench::residentMb("VmRSS")); });
    Stopwatch clock;
    sampler.start(250);
    workspace->post(count, perSecond);
    // Taken in once every message is posted and the shell has handled the newest one's alert.
    int posted = 0;
    QString last;
    QElapsedTimer asked;
    asked.start();
    const bool takenIn = until(
        [&] {
            if (asked.elapsed() > 200) {
                posted = workspace->posted();
                if (posted >= count && last.isEmpty())
                    last = workspace->lastMessageId();
                asked.restart();
            }
            return !last.isEmpty() && w.shell->state()->alerts()->wasAlerted(last);
        },
        1'800'000);
    const double floodSeconds = clock.wallMs() / 1000;
    require(takenIn, "the flood was not taken in");
    // The service finishes what was sent to it; taken as done once its counts hold for a second.
    ServiceCounts end = service.counts();
    for (int i = 0; i < 120; ++i) {
        settleFor(1000);
        const ServiceCounts now = service.counts();
        const bool still = now.notifies == end.notifies && now.closes == end.closes;
        end = now;
        if (still)
            break;
    }
    sampler.stop();
    settleFor(1000);
    const double held = ::bench::residentMb("VmRSS"), peak = ::bench::residentMb("VmHWM");
    const int notifies = end.notifies - start.notifies, closes = end.closes - start.closes;
    require(notifies > 0, "no alert of the flood reached the notification service");

    std::printf("desktop alerts for %d messages at %d a second, the window behind another, the service answering "
                "one Notify every %d ms (taken in after %.1f s)\n",
                count, perSecond, msPerNotify, floodSeconds);
    std::printf("  client resident memory during the flood %s MB (median (min\u2013max) of %lld samples), held after "
                "it %.1f MB, peak %.1f MB, %.1f MB before (goal: at most 150 MB during and after)\n",
                during.text(1).constData(), qlonglong(during.count()), held, peak, before);
    std::printf("  the service took %d Notify and %d CloseNotification calls; at most %ld of ours open at once, %ld at "
                "the end (goal: never more than 256)\n",
                notifies, closes, end.mostOpen, end.open);
    std::fflush(stdout);
    return 0;
}
