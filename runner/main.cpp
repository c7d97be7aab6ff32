// The Linux runner: starts the engine with the application library from the "data" folder
// beside this program, shows its one window, and hosts the native notifications channel with
// the desktop's notification service and tray.
#include "desktop_notifications.h"
#include "ruvo_engine.h"
#include "session_bus.h"
#include "stop_requests.h"

#include <QWidget>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

static std::string programDir()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int main(int argc, char **argv)
{
    ruvo::runner::SessionBusConnecting sessionBus;
    const std::string assets = programDir() + "/data";
    RuvoProject project{sizeof(RuvoProject), assets.c_str(), argc - 1, argv + 1, nullptr, nullptr};
    RuvoEngineRef engine = RuvoEngineCreate(&project);
    if (!engine) {
        std::fprintf(stderr, "Ruvo could not start its engine.\n");
        return 1;
    }
    RuvoViewControllerRef controller = RuvoViewControllerCreate(engine, 1280, 720);
    if (!controller) {
        RuvoEngineDestroy(engine);
        return 1;
    }
    auto *window = static_cast<QWidget *>(RuvoViewControllerGetView(controller));
    ruvo::runner::DesktopTray::Hooks tray;
    tray.quit = [engine] { RuvoEngineQuit(engine, 0); };
    // Alerts, tray and badge go before the application starts, so its first calls are answered;
    // they go before the engine, so every alert is withdrawn while the bus is still there.
    auto notifications = std::make_unique<ruvo::runner::DesktopNotifications>(RuvoEngineGetMessenger(engine), window,
                                                                              sessionBus.bus(), std::move(tray));
    // Asked to stop by a signal, it ends as a closed window does, saving what is unsaved.
    auto stopRequests = std::make_unique<ruvo::runner::StopRequests>([engine] { RuvoEngineQuit(engine, 0); });
    const int code = RuvoEngineRun(engine);
    stopRequests.reset();
    notifications.reset();
    RuvoEngineDestroy(engine);
    return code < 0 ? 1 : code;
}
