// What the notifications rules need of Windows, each behind a small interface, so the rules build
// and are tested without it. The host fills them with Win32 and Windows runtime code.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo::host {

class ClockPort {
public:
    virtual ~ClockPort() = default;
    // Milliseconds since the Unix epoch.
    virtual int64_t nowMillis() = 0;
};

class ToastBackend {
public:
    virtual ~ToastBackend() = default;
    // Makes the toast notifier for the application identity; false (or a throw) when it cannot.
    virtual bool createNotifier() = 0;
    // Whether the notifier reports its setting as enabled; a throw counts as not enabled.
    virtual bool notifierEnabled() = 0;
    // Clears the identity's notification history.
    virtual void clearHistory() = 0;
};

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // Shows the host window restored and in front.
    virtual void restoreToFront() = 0;
};

class TrayPort {
public:
    virtual ~TrayPort() = default;
    virtual bool trayAdded() = 0;
    // Shows the clamped unread count (0 to 9,999).
    virtual void showBadge(int64_t count) = 0;
};

class ShortcutPort {
public:
    virtual ~ShortcutPort() = default;
    // Writes the Start-menu shortcut that binds the application identity; whether it was saved.
    virtual bool installShortcut() = 0;
    // Opens a settings page; whether the shell launched it.
    virtual bool openSettingsPage(const std::string &uri) = 0;
};

struct NotificationPorts {
    ClockPort *clock;
    ToastBackend *toasts;
    WindowPort *window;
    TrayPort *tray;
    ShortcutPort *shortcut;
};

} // namespace ruvo::host
