// The window that holds the engine's view, the plug-ins and the notifications object.
#pragma once

#include "ruvo_engine.h"
#include "ruvo_notifications.h"
#include "win32_window.h"

#include <memory>
#include <string>
#include <vector>

namespace ruvo::host {

// What the engine is started with: paths relative to the program, and the application's arguments.
struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::vector<std::string> arguments;

    explicit EngineProject(const std::string &dataFolder);
};

class HostWindow : public Win32Window {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

protected:
    bool OnCreate() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void OnTeardown() override;

private:
    static void revealAtFrame(void *self);
    void destroyController();

    EngineProject m_project;
    RuvoViewControllerRef m_controller = nullptr;
    std::unique_ptr<RuvoNotifications> m_notifications;
};

} // namespace ruvo::host
