// Start-up figures: time from process start to the first painted frame of the root view, and
// resident memory right after it. Runs the same engine and application library as the runner.
// Use a display (Xvfb) or QT_QPA_PLATFORM=offscreen.
#include "ruvo_engine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Process start in CLOCK_BOOTTIME-compatible seconds, from /proc/self/stat (field 22, in ticks).
double processAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.value(1).toLong() * sysconf(_SC_PAGESIZE) / 1024;
}

class FirstFrame : public QObject {
public:
    explicit FirstFrame(RuvoEngineRef engine) : m_engine(engine) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && insideRoot(watched)) {
            m_done = true;
            const double ms = processAgeMs();
            QTimer::singleShot(0, [this, ms] {
                std::printf("first_frame_ms %.1f\nresident_kb_after_first_frame %ld\n", ms, residentKb());
                RuvoEngineQuit(m_engine, 0);
            });
        }
        return false;
    }

private:
    // The root view is usually covered by its screens, so any paint inside it counts.
    static bool insideRoot(QObject *o)
    {
        for (auto *w = qobject_cast<QWidget *>(o); w; w = w->parentWidget())
            if (w->objectName() == QLatin1String("ruvoRoot"))
                return true;
        return false;
    }
    RuvoEngineRef m_engine;
    bool m_done = false;
};

std::string programDir()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark sits in bench/; the application library in the build's data folder.
    const std::string assets = programDir() + "/../data";
    RuvoProject project{sizeof(RuvoProject), assets.c_str(), 0, nullptr};
    RuvoEngineRef engine = RuvoEngineCreate(&project);
    if (!engine || !RuvoViewControllerCreate(engine, 1280, 720))
        return 1;
    FirstFrame probe(engine);
    QCoreApplication::instance()->installEventFilter(&probe);
    QTimer::singleShot(20000, [engine] {
        std::printf("first_frame_ms timeout\n");
        RuvoEngineQuit(engine, 1);
    });
    const int code = RuvoEngineRun(engine);
    RuvoEngineDestroy(engine);
    return code;
}
