// Restoring a session with open mentions: the signed-in window as start-up composes it is opened
// on a saved session whose Inbox holds 250, 1,000 or 4,000 open mentions, and runs until the
// Inbox tray shows them and the window has settled. Prints the longest time the UI thread could
// not answer (the largest lateness of a 5 ms timer) and the resident memory once settled, each
// size in a process of its own so memory is not carried from one to the next.
//
// Fails (exit 1, with a line saying which) when the mentions never all reach the Inbox or no
// needs-you row is shown.
//
// Usage: bench_inbox_restore [mentions...]   (default 250 1000 4000)

#include "signed_in_bench.h"

#include "inbox/ui/inbox_tray.h"
#include "inbox/ui/needs_you_row_view.h"
#include "workspace/workspace.h"

#include <QProcess>

using namespace ruvo;
using namespace ruvo::bench;

namespace {

constexpr int kWaitMs = 120'000;
constexpr double kGoalMs = 50;

// One restore in this process: prints "<mentions> <longest stall ms> <after the first frame ms> <ready ms>
// <rss kB>".
int restore(int mentions)
{
    ServerThread server;
    QString origin, token;
    json::Object me;
    server.run([&] {
        testing::Workspace &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        for (int i = 0; i < mentions; ++i)
            ws.postMessage(general, bob, QStringLiteral("@alice can you look at item %1?").arg(i));
        token = ws.createSession(alice);
        me = ws.user(alice);
        origin = server.server().origin();
    });

    SignedInWindow w(origin, token, me, QSize(1440, 900));
    settleFor(300);
    // The shell's own making (the same with no mention at all) is one stall of its own: the meter
    // counts from the moment it is pushed, and separately from its first frame on.
    StallMeter meter, afterFirstFrame;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    w.pushShell();
    afterNextFrame(w.shell, [&afterFirstFrame] { afterFirstFrame.start(); });
    InboxTray *tray = nullptr;
    const auto shown = [&] {
        tray = w.shell ? w.shell->findChild<InboxTray *>() : nullptr;
        if (!tray || !tray->storeLive())
            return false;
        const NeedsYouView &view = tray->followed()->view();
        if (view.open.size() + view.older.size() < mentions)
            return false;
        for (NeedsYouRowView *row : tray->findChildren<NeedsYouRowView *>())
            if (row->isVisible())
                return true;
        return false;
    };
    if (!until(shown, kWaitMs))
        return fail("the Inbox never showed every mention");
    const double readyMs = clock.nsecsElapsed() / 1e6;
    settleFor(2000); // the landing, its correction and the refreshes that follow
    meter.stop();
    afterFirstFrame.stop();
    std::printf("%d %.1f %.1f %.0f %ld\n", mentions, meter.longestMs(), afterFirstFrame.longestMs(), readyMs,
                residentKb());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--one"))
        return restore(args[1].toInt());

    QList<int> sizes;
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {250, 1000, 4000};
    std::printf("restoring a session with open mentions, each in a process of its own\n");
    std::printf("%-10s %14s %22s %16s %10s\n", "mentions", "longest stall", "after the first frame", "Inbox shown",
                "RSS");
    bool met = true;
    for (const int n : sizes) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), QString::number(n)});
        if (!one.waitForFinished(-1) || one.exitCode() != 0) {
            std::printf("%s", one.readAllStandardOutput().constData());
            return fail("a restore did not complete");
        }
        const QList<QByteArray> f = one.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 5)
            return fail("a restore printed no figures");
        const double stall = f[1].toDouble();
        met = met && stall <= kGoalMs;
        std::printf("%-10d %11.1f ms %19.1f ms %13.0f ms %7.1f MB\n", n, stall, f[2].toDouble(), f[3].toDouble(),
                    f[4].toDouble() / 1024.0);
        std::fflush(stdout);
    }
    std::printf("goal: longest stall <= %.0f ms (%s)\n", kGoalMs, met ? "met" : "missed");
    return 0;
}
