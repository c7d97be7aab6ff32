#pragma once

#include "desktop_notifications.h"
#include "ruvo_engine.h"
#include "session_bus.h"
#include "stop_requests.h"

#include <memory>
#include <string>

class QWidget;

namespace ruvo::runner {

// The program as the runner composes it: the engine with the application library from a "data"
// folder, its one window, and the desktop host of the notifications channel (alerts, tray, badge)
// with stop requests. Made first thing in main(), before any other thread touches the toolkit.
class RunnerWindow {
public:
    RunnerWindow(const std::string &dataDir, int argc, char **argv);
    ~RunnerWindow();
    RunnerWindow(const RunnerWindow &) = delete;
    RunnerWindow &operator=(const RunnerWindow &) = delete;

    // Null when the engine could not start.
    RuvoEngineRef engine() const { return m_engine; }
    // Null when the engine or its window could not be made.
    QWidget *window() const { return m_window; }
    // Runs the engine until it quits; its exit code.
    int run();

    // The folder this program stands in.
    static std::string programDir();

private:
    SessionBusConnecting m_sessionBus;
    RuvoEngineRef m_engine = nullptr;
    QWidget *m_window = nullptr;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<StopRequests> m_stopRequests;
};

} // namespace ruvo::runner
