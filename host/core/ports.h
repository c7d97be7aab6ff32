// What the notifications rules need of the platform, each behind a small interface, so the rules
// build and are tested without it. The Windows host fills them with Win32 and Windows runtime code,
// the Linux runner with the desktop's notification service and tray.
#pragma once

#include "encodable_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ruvo::host {

class ClockPort {
public:
    virtual ~ClockPort() = default;
    // Milliseconds since the Unix epoch.
    virtual int64_t nowMillis() = 0;
};

class ActivationQueue;

// One toast made from a document; Windows removes it at its expiration time.
class Toast {
public:
    virtual ~Toast() = default;
    // Activations and failures go to the queue, tagged with the key and generation.
    virtual void subscribe(std::shared_ptr<ActivationQueue> queue, const std::string &key, int64_t generation) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// One toast as each kind of notifier takes it: Windows loads the document, a desktop notification
// service shows the plain texts with the actions.
struct ToastContent {
    std::string kind; // "message", "call", or "" for the ready toast
    std::u16string xml;
    std::string title; // UTF-8, no markup
    std::string body;
    // Buttons besides a click on the toast itself ("open"): argument text and label.
    std::vector<std::pair<std::string, std::string>> actions;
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
    // Makes the toast, which expires `expiresInMs` from now.
    virtual std::unique_ptr<Toast> createToast(const ToastContent &content, int64_t expiresInMs) = 0;
};

class WindowPort {
public:
    virtual ~WindowPort() = default;
    // The foreground window is the host window or one of its own.
    virtual bool isInFront() = 0;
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

// The host's calls to the application, sent without waiting for a reply.
class AppChannelPort {
public:
    virtual ~AppChannelPort() = default;
    virtual void send(const std::string &method, const engine::EncodableValue &arguments) = 0;
};

struct NotificationPorts {
    ClockPort *clock;
    ToastBackend *toasts;
    WindowPort *window;
    TrayPort *tray;
    ShortcutPort *shortcut;
    AppChannelPort *app;
    // Toast events wake this window (the host window) through `wake`.
    void *eventWindow;
    std::function<void(void *window)> wake;
};

} // namespace ruvo::host
