#include "runner_window.h"

#include <QWidget>
#include <climits>
#include <unistd.h>

namespace ruvo::runner {

RunnerWindow::RunnerWindow(const std::string &dataDir, int argc, char **argv)
{
    RuvoProject project{sizeof(RuvoProject), dataDir.c_str(), argc, argv, nullptr, nullptr};
    m_engine = RuvoEngineCreate(&project);
    if (!m_engine)
        return;
    RuvoViewControllerRef controller = RuvoViewControllerCreate(m_engine, 1280, 720);
    if (!controller)
        return;
    m_window = static_cast<QWidget *>(RuvoViewControllerGetView(controller));
    DesktopTray::Hooks tray;
    RuvoEngineRef engine = m_engine;
    tray.quit = [engine] { RuvoEngineQuit(engine, 0); };
    // Alerts, tray and badge go before the application starts, so its first calls are answered;
    // they go before the engine, so every alert is withdrawn while the bus is still there.
    m_notifications = std::make_unique<DesktopNotifications>(RuvoEngineGetMessenger(m_engine), m_window,
                                                             m_sessionBus.bus(), std::move(tray));
    // Asked to stop by a signal, it ends as a closed window does, saving what is unsaved.
    m_stopRequests = std::make_unique<StopRequests>([engine] { RuvoEngineQuit(engine, 0); });
}

RunnerWindow::~RunnerWindow()
{
    m_stopRequests.reset();
    m_notifications.reset();
    if (m_engine)
        RuvoEngineDestroy(m_engine);
}

int RunnerWindow::run() { return RuvoEngineRun(m_engine); }

std::string RunnerWindow::programDir()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace ruvo::runner
