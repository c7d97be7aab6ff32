/*
 * Runs a top-level window as a C++ object: Open registers the class if needed and creates the
 * window with `this` as creation parameter, and WindowProcedure ties the two together at
 * WM_NCCREATE so that later messages reach HandleMessage. Dispose is the one teardown path,
 * whether the program or the user closes the window. The count of live objects, kept by
 * constructor and destructor, decides when the class is unregistered. The globals have no lock, so
 * these objects belong on one thread.
 */
#include "win32_window.h"

#include "ruvo_engine.h"
#include "window_geometry.h"

#include <dwmapi.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace ruvo::host {

namespace {

int g_liveWindows = 0;
bool g_classRegistered = false;
constexpr int kIconResource = 101;

void registerClassOnce()
{
    if (g_classRegistered)
        return;
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Win32Window::WindowProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClassName;
    RegisterClassW(&wc);
    g_classRegistered = true;
}

void unregisterClass()
{
    UnregisterClassW(kWindowClassName, nullptr);
    g_classRegistered = false;
}

// The title bar stays light whatever the system's colour settings say.
void keepTitleBarLight(HWND window)
{
    BOOL dark = FALSE;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
}

// Looked up at run time, so the program still starts on a Windows whose User32.dll lacks the
// function; there the call is skipped.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using Fn = BOOL(WINAPI *)(HWND);
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        fn(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window() { ++g_liveWindows; }

Win32Window::~Win32Window()
{
    // Lowered before Dispose so that the last object finds 0 there and unregisters the class. The
    // derived part is already destroyed here, so Dispose reaches this class's empty OnTeardown,
    // not an override.
    --g_liveWindows;
    Dispose();
}

bool Win32Window::Open(const wchar_t *title, Point origin, Size size)
{
    // Opening again first destroys the earlier window. This object is itself counted, so the class
    // stays registered.
    Dispose();
    registerClassOnce();
    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const WindowRect r = ScaleWindowRect(origin.x, origin.y, size.width, size.height, RuvoGetDpiForMonitor(monitor));
    HWND window = CreateWindowW(kWindowClassName, title, WS_OVERLAPPEDWINDOW, r.x, r.y, r.width, r.height, nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    keepTitleBarLight(window);
    return OnCreate();
}

void Win32Window::Reveal() { ShowWindow(m_window, SW_SHOWNORMAL); }

void Win32Window::EmbedContent(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    const RECT frame = clientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(content);
}

void Win32Window::Dispose()
{
    // DestroyWindow sends WM_DESTROY at once, and its handler calls Dispose again, so OnTeardown
    // can run twice for one close and must allow it. It also runs when no window was ever made.
    OnTeardown();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0)
        unregisterClass();
}

RECT Win32Window::clientRect() const
{
    RECT r{};
    GetClientRect(m_window, &r);
    return r;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        // Set here because messages sent while CreateWindowW is still running can already need
        // m_window, as WM_SIZE does through clientRect.
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so the Dispose below does not destroy a window that is already on its way
        // out.
        m_window = nullptr;
        Dispose();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const RECT frame = clientRect();
        if (m_content)
            MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DPICHANGED: {
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        keepTitleBarLight(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace ruvo::host
