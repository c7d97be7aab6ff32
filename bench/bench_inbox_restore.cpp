// Restoring a session with open mentions: the signed-in window as start-up composes it is opened
// on a saved session whose Inbox holds 250, 1,000 or 4,000 open mentions, and runs until the
// Inbox tray shows them and the window has settled. Prints the longest time the UI thread could
// not answer (the largest lateness of a 5 ms timer) once the shell is made, and from its first
// frame on; the shell's own making, timed apart (the same with no mention at all); when the Inbox
// showed; the resident memory once settled; and the longest single event handled with what it
// was (its receiver's class and the event's type). Each restore runs in a process of its own, so
// memory is not carried from one to the next, three times a size: the median with min–max.
//
// Fails (exit 1, with a line saying which) when the mentions never all reach the Inbox or no
// needs-you row is shown.
//
// Usage: bench_inbox_restore [--runs N] [mentions...]   (default 3 runs of 250 1000 4000)
//        RUVO_BENCH_TURNS=1 also prints every event that took over 8 ms, as it happens.

#include "signed_in_bench.h"

#include "inbox/ui/inbox_tray.h"
#include "inbox/ui/needs_you_row_view.h"
#include "workspace/workspace.h"

#include <QProcess>
#include <optional>

using namespace ruvo;
using namespace ruvo::bench;

namespace {

// Times each event the loop hands out (not those sent from inside one), keeping the longest and
// what it was: the class of its receiver and the event's type, so a stall says where it came from.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *e) override
    {
        if (m_depth > 0 || !m_timing)
            return QApplication::notify(receiver, e);
        const QByteArray what =
            QByteArray(receiver->metaObject()->className()) + " / event " + QByteArray::number(int(e->type()));
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, e);
        const qint64 ns = t.nsecsElapsed();
        --m_depth;
        if (ns > 8'000'000 && qEnvironmentVariableIsSet("RUVO_BENCH_TURNS"))
            std::fprintf(stderr, "turn %.1f ms %s\n", ns / 1e6, what.constData());
        if (ns > m_longestNs) {
            m_longestNs = ns;
            m_longestWhat = what;
        }
        return done;
    }
    void startTiming()
    {
        m_timing = true;
        m_longestNs = 0;
        m_longestWhat.clear();
    }
    double longestMs() const { return m_longestNs / 1e6; }
    const QByteArray &longestWhat() const { return m_longestWhat; }

private:
    int m_depth = 0;
    bool m_timing = false;
    qint64 m_longestNs = 0;
    QByteArray m_longestWhat;
};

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
    auto *app = static_cast<TimedApp *>(qApp);
    // The shell's own making (the same with no mention at all) is timed on its own; the meter
    // counts from the moment it is made, and separately from its first frame on.
    StallMeter meter, afterFirstFrame;
    QElapsedTimer clock;
    clock.start();
    w.pushShell();
    const double shellMs = clock.nsecsElapsed() / 1e6;
    if (!w.shell)
        return fail("no shell was made");
    meter.start();
    app->startTiming();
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
    // One line: mentions, shell made, longest stall after, after the first frame, Inbox shown, RSS,
    // then what the longest event was.
    std::printf("%d %.1f %.1f %.1f %.0f %ld %.1f %s\n", mentions, shellMs, meter.longestMs(),
                afterFirstFrame.longestMs(), readyMs, residentKb(), app->longestMs(), app->longestWhat().constData());
    std::fflush(stdout);
    return 0;
}

// "12.3 (11.0–15.1)": the median, then the least and the most.
QByteArray text(const Figures &f, int decimals)
{
    return QByteArray::number(f.median(), 'f', decimals) + " (" + QByteArray::number(f.min(), 'f', decimals) + "\u2013"
           + QByteArray::number(f.max(), 'f', decimals) + ")";
}

struct Restore {
    double shell = 0, stall = 0, afterFirstFrame = 0, shown = 0, rssMb = 0, longestEvent = 0;
    QByteArray what;
};

// One restore in a process of its own, so memory is not carried from one to the next.
std::optional<Restore> restoreApart(int mentions)
{
    QProcess one;
    one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), QString::number(mentions)});
    if (!one.waitForFinished(-1) || one.exitCode() != 0) {
        std::printf("%s", one.readAllStandardOutput().constData());
        return std::nullopt;
    }
    const QList<QByteArray> f = one.readAllStandardOutput().trimmed().split(' ');
    if (f.size() < 8)
        return std::nullopt;
    return Restore{f[1].toDouble(),          f[2].toDouble(), f[3].toDouble(),   f[4].toDouble(),
                   f[5].toDouble() / 1024.0, f[6].toDouble(), f.mid(7).join(' ')};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--one"))
        return restore(args[1].toInt());

    int runs = 3;
    if (args.size() >= 2 && args[0] == QLatin1String("--runs")) {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    QList<int> sizes;
    for (const QString &a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {250, 1000, 4000};
    std::printf("restoring a session with open mentions: %d runs a size, each in a process of its own; "
                "median (min\u2013max)\n",
                runs);
    bool met = true;
    for (const int n : sizes) {
        Figures shell, stall, afterFirstFrame, shown, rss;
        Restore worst;
        for (int r = 0; r < runs; ++r) {
            const std::optional<Restore> one = restoreApart(n);
            if (!one)
                return fail("a restore did not complete");
            shell.add(one->shell);
            stall.add(one->stall);
            afterFirstFrame.add(one->afterFirstFrame);
            shown.add(one->shown);
            rss.add(one->rssMb);
            if (one->longestEvent >= worst.longestEvent)
                worst = *one;
        }
        met = met && stall.median() <= kGoalMs && stall.max() <= kGoalMs;
        std::printf("%d mentions\n", n);
        std::printf("  shell made (start-up's, before the meter): %s ms\n", text(shell, 1).constData());
        std::printf("  longest stall once the shell is made:      %s ms\n", text(stall, 1).constData());
        std::printf("  longest stall from the first frame on:     %s ms\n", text(afterFirstFrame, 1).constData());
        std::printf("  Inbox shown after:                         %s ms\n", text(shown, 0).constData());
        std::printf("  RSS once settled:                          %s MB\n", text(rss, 1).constData());
        std::printf("  longest event handled: %.1f ms, %s\n", worst.longestEvent, worst.what.constData());
        std::fflush(stdout);
    }
    std::printf("goal: longest stall once the shell is made <= %.0f ms in every run (%s)\n", kGoalMs,
                met ? "met" : "missed");
    return 0;
}
