/*
 * Hosts the engine's view inside a native window and ties the engine's life to that window.
 * Creation starts the engine from the stored project, registers the plug-ins, builds the
 * notifications object on the engine's messenger and embeds the view; the window is revealed by a
 * frame callback. Messages go to the notifications object first, then to the engine's view
 * controller, then to the base window. Teardown runs in reverse, because the notifications object
 * uses a messenger that belongs to the engine.
 */
#include "host_window.h"

#include "plugin_registrant.h"

namespace ruvo::host {

// With "data" the icuDataPath becomes "data\icudtl.dat"; arguments starts empty and is filled by
// the caller.
EngineProject::EngineProject(const std::string &dataFolder)
    : assetsPath(dataFolder + "\\assets"), icuDataPath(dataFolder + "\\icudtl.dat"),
      appLibraryPath(dataFolder + "\\app.so")
{}

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow()
{
    // The base destructor can no longer reach this class's teardown.
    OnTeardown();
}

bool HostWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;
    const RECT frame = clientRect();
    std::vector<const char *> argv;
    for (const std::string &a : m_project.arguments)
        argv.push_back(a.c_str());
    // The struct only borrows pointers into m_project and argv, so neither may change before
    // RuvoEngineCreate returns.
    RuvoProject project{sizeof(RuvoProject), m_project.assetsPath.c_str(),  int(argv.size()),
                        argv.data(),         m_project.icuDataPath.c_str(), m_project.appLibraryPath.c_str()};
    destroyController();
    // Until a controller exists the engine must be destroyed here; afterwards destroyController
    // releases only the controller.
    if (RuvoEngineRef engine = RuvoEngineCreate(&project)) {
        m_controller = RuvoViewControllerCreate(engine, frame.right - frame.left, frame.bottom - frame.top);
        if (!m_controller)
            RuvoEngineDestroy(engine);
    }
    RuvoEngineRef engine = m_controller ? RuvoViewControllerGetEngine(m_controller) : nullptr;
    HWND view = m_controller ? static_cast<HWND>(RuvoViewControllerGetNativeWindow(m_controller)) : nullptr;
    if (!engine || !view)
        return false;
    RegisterPlatformPlugins(engine);
    m_notifications = std::make_unique<RuvoNotifications>(RuvoEngineGetMessenger(engine), window());
    EmbedContent(view);
    // Registered before the redraw is forced, so that frame can trigger the reveal.
    RuvoEngineSetNextFrameCallback(engine, &HostWindow::revealAtFrame, this);
    RuvoViewControllerForceRedraw(m_controller);
    return true;
}

void HostWindow::revealAtFrame(void *self) { static_cast<HostWindow *>(self)->Reveal(); }

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_notifications) {
        LRESULT result = 0;
        if (m_notifications->InterceptMessage(window, message, wparam, lparam, &result))
            return result;
    }
    if (m_controller) {
        int64_t result = 0;
        if (RuvoViewControllerHandleTopLevelMessage(m_controller, window, message, uint64_t(wparam), int64_t(lparam),
                                                    &result))
            return LRESULT(result);
    }
    if (message == WM_FONTCHANGE && m_controller)
        RuvoEngineReloadSystemFonts(RuvoViewControllerGetEngine(m_controller));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

// Repeated calls are harmless: reset accepts an empty pointer and destroyController checks for
// null.
void HostWindow::OnTeardown()
{
    // Toasts and the tray icon go before the engine whose messenger they answer on.
    m_notifications.reset();
    destroyController();
}

void HostWindow::destroyController()
{
    if (m_controller) {
        RuvoViewControllerDestroy(m_controller);
        m_controller = nullptr;
    }
}

} // namespace ruvo::host
