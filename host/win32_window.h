// The top-level window: class registration, DPI-scaled creation, the light title bar, and the
// basic messages. HostWindow fills in the engine.
#pragma once

#include <windows.h>

namespace ruvo::host {

class Win32Window {
public:
    struct Point {
        int x, y;
    };
    struct Size {
        int width, height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden, at origin and size in logical pixels scaled to the monitor,
    // then runs OnCreate.
    bool Open(const wchar_t *title, Point origin, Size size);
    void Reveal();
    void EmbedContent(HWND content);
    void SetQuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    void Dispose();

    HWND window() const { return m_window; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate() { return true; }
    virtual void OnTeardown() {}

    RECT clientRect() const;

private:
    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_quitWhenClosed = false;
};

inline constexpr const wchar_t *kWindowClassName = L"HOST_RUNNER_WINDOW";

} // namespace ruvo::host
