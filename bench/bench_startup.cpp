// Start-up to the first painted frame, beside a bare Qt window: the benchmark starts itself again
// as the application (as the runner starts it: the same engine and application library, the
// desktop host of alerts, tray and badge set up before the engine runs, on a fresh profile) and as
// a plain QWidget, one after the other for each round, and prints for each the time from
// starting the process to its first paint, the main thread's CPU time until then and the resident
// memory, the median with min–max, and the ratio of the two taken round by round.
// Use a display (Xvfb) or QT_QPA_PLATFORM=offscreen; under dbus-run-session the host's bus calls
// and the keyring (which the stored appearance is read through) are counted too.
//
// Usage: bench_startup [rounds]   (default 15)

#include "bench_figures.h"
#include "runner_window.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kChildTimeoutMs = 30'000;

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.value(1).toLong() * sysconf(_SC_PAGESIZE) / 1024;
}

// In a child: the first paint inside the watched window reports and ends the process.
class FirstFrame : public QObject {
public:
    FirstFrame(std::function<bool(QObject *)> inside, std::function<void()> quit)
        : m_inside(std::move(inside)), m_quit(std::move(quit))
    {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && m_inside(watched)) {
            m_done = true;
            const qint64 at = monotonicNs();
            const double cpu = threadCpuMs();
            QTimer::singleShot(0, [this, at, cpu] {
                std::printf("first_frame_at_ns %lld\nmain_thread_cpu_ms %.2f\nresident_kb %ld\n", qlonglong(at), cpu,
                            residentKb());
                std::fflush(stdout);
                m_quit();
            });
        }
        return false;
    }

private:
    std::function<bool(QObject *)> m_inside;
    std::function<void()> m_quit;
    bool m_done = false;
};

// The root view is usually covered by its screens, so any paint inside it counts.
bool insideRoot(QObject *o)
{
    for (auto *w = qobject_cast<QWidget *>(o); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("ruvoRoot"))
            return true;
    return false;
}

int runApplication()
{
    // The benchmark sits in bench/; the application library in the build's data folder.
    ruvo::runner::RunnerWindow program(ruvo::runner::RunnerWindow::programDir() + "/../data", 0, nullptr);
    RuvoEngineRef engine = program.engine();
    if (!program.window())
        return 1;
    FirstFrame probe(insideRoot, [engine] { RuvoEngineQuit(engine, 0); });
    QCoreApplication::instance()->installEventFilter(&probe);
    QTimer::singleShot(kChildTimeoutMs, [engine] { RuvoEngineQuit(engine, 3); });
    return program.run();
}

int runBareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1280, 720);
    FirstFrame probe([&window](QObject *o) { return o == &window; }, [] { QCoreApplication::exit(0); });
    app.installEventFilter(&probe);
    QTimer::singleShot(kChildTimeoutMs, [] { QCoreApplication::exit(3); });
    window.show();
    return app.exec();
}

struct Run {
    double wallMs = 0, cpuMs = 0, rssKb = 0;
};

// Starts this program as the given kind of child and reads its first frame.
Run startChild(const QString &kind, const QString &dataDir)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUVO_DATA_DIR"), dataDir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    require(child.waitForFinished(kChildTimeoutMs + 5'000), "a start-up child did not end: " + kind.toUtf8());
    require(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
            "the " + kind.toUtf8() + " child never painted its first frame (exit "
                + QByteArray::number(child.exitCode()) + ")");
    Run run;
    qint64 frameAt = 0;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "first_frame_at_ns")
            frameAt = f.value(1).toLongLong();
        else if (f.value(0) == "main_thread_cpu_ms")
            run.cpuMs = f.value(1).toDouble();
        else if (f.value(0) == "resident_kb")
            run.rssKb = f.value(1).toDouble();
    }
    require(frameAt > started, "the " + kind.toUtf8() + " child reported no first frame");
    run.wallMs = (frameAt - started) / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--child")
        return QByteArray(argv[2]) == "bare" ? runBareWindow(argc, argv) : runApplication();

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 15;
    QTemporaryDir profile;
    require(profile.isValid(), "no temporary profile folder");
    const QString apps = QStringLiteral("app"), bare = QStringLiteral("bare");
    // One round of each first: the files they load come from the page cache from then on.
    startChild(apps, profile.path());
    startChild(bare, profile.path());

    Samples appWall, appCpu, appRss, bareWall, bareCpu, bareRss, ratio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        // Which goes first alternates, so a drift of the machine's speed touches both alike.
        const bool appFirst = i % 2 == 0;
        Run a, b;
        if (appFirst) {
            a = startChild(apps, profile.path());
            b = startChild(bare, profile.path());
        } else {
            b = startChild(bare, profile.path());
            a = startChild(apps, profile.path());
        }
        appWall.add(a.wallMs);
        appCpu.add(a.cpuMs);
        appRss.add(a.rssKb / 1024);
        bareWall.add(b.wallMs);
        bareCpu.add(b.cpuMs);
        bareRss.add(b.rssKb / 1024);
        ratio.add(a.wallMs / b.wallMs);
        cpuRatio.add(a.cpuMs / b.cpuMs);
    }
    std::printf("start-up to the first frame, %d interleaved rounds, QT_QPA_PLATFORM=%s; median (min–max)\n", rounds,
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "(default)" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("  %-18s wall ms %-24s main-thread cpu ms %-24s resident MB %s\n", "the application",
                appWall.text(1).constData(), appCpu.text(1).constData(), appRss.text(1).constData());
    std::printf("  %-18s wall ms %-24s main-thread cpu ms %-24s resident MB %s\n", "a bare Qt window",
                bareWall.text(1).constData(), bareCpu.text(1).constData(), bareRss.text(1).constData());
    std::printf("  application / bare window, round by round: wall %s, main-thread cpu %s (goal: wall <= 1.10)\n",
                ratio.text(2).constData(), cpuRatio.text(2).constData());
    return 0;
}
