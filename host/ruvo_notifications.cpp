#include "ruvo_notifications.h"

#include "method_channel.h"
#include "notifications_core.h"
#include "toast_abi.h"

#include <roapi.h>

#include <stdexcept>

namespace ruvo::host {

namespace {

constexpr UINT kTrayCallbackMessage = WM_APP + 164;
constexpr UINT kActivationMessage = WM_APP + 165;
constexpr UINT_PTR kExpiryTimer = 166;
constexpr const wchar_t *kAppId = L"Ruvo.Team";

// A string the Windows runtime reads without copying; valid while `text` is.
class HStringRef {
public:
    explicit HStringRef(const wchar_t *text)
    {
        if (FAILED(WindowsCreateStringReference(text, UINT32(wcslen(text)), &m_header, &m_string)))
            throw std::runtime_error("string");
    }
    HSTRING get() const { return m_string; }

private:
    HSTRING_HEADER m_header{};
    HSTRING m_string = nullptr;
};

void check(HRESULT hr)
{
    if (FAILED(hr))
        throw std::runtime_error("windows runtime call failed");
}

template<typename T>
struct ComPtr {
    T *p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ~ComPtr() { reset(); }
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T **put()
    {
        reset();
        return &p;
    }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template<typename T>
void activationFactory(const GUID &iid, ComPtr<T> &out)
{
    HStringRef name(abi::kToastManagerClass);
    check(RoGetActivationFactory(name.get(), iid, reinterpret_cast<void **>(out.put())));
}

class SystemClock : public ClockPort {
public:
    int64_t nowMillis() override
    {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        return ticks / 10000 - 11644473600000LL; // 100-ns ticks since 1601 to ms since 1970
    }
};

class WinRtToasts : public ToastBackend {
public:
    bool createNotifier() override
    {
        ComPtr<abi::IToastNotificationManagerStatics> manager;
        activationFactory(abi::IID_IToastNotificationManagerStatics, manager);
        HStringRef id(kAppId);
        check(manager->CreateToastNotifierWithId(id.get(), m_notifier.put()));
        return bool(m_notifier);
    }
    bool notifierEnabled() override
    {
        if (!m_notifier)
            return false;
        abi::NotificationSetting setting{};
        check(m_notifier->get_Setting(&setting));
        return setting == abi::NotificationSetting_Enabled;
    }
    void clearHistory() override
    {
        ComPtr<abi::IToastNotificationManagerStatics2> manager;
        activationFactory(abi::IID_IToastNotificationManagerStatics2, manager);
        ComPtr<abi::IToastNotificationHistory> history;
        check(manager->get_History(history.put()));
        HStringRef id(kAppId);
        check(history->ClearWithId(id.get()));
    }

private:
    ComPtr<abi::IToastNotifier> m_notifier;
};

class HostWindowPort : public WindowPort {
public:
    explicit HostWindowPort(HWND window) : m_window(window) {}
    void restoreToFront() override
    {
        ShowWindow(m_window, SW_RESTORE);
        SetForegroundWindow(m_window);
    }

private:
    HWND m_window;
};

// No notification-area icon and no shortcut yet: the tray is never added and the shortcut is
// never saved, so no toast is ever shown.
class NoTray : public TrayPort {
public:
    bool trayAdded() override { return false; }
    void showBadge(int64_t) override {}
};

class NoShortcut : public ShortcutPort {
public:
    bool installShortcut() override { return false; }
    bool openSettingsPage(const std::string &) override { return false; }
};

} // namespace

class RuvoNotifications::Impl {
public:
    Impl(RuvoMessengerRef messenger, HWND window)
        : m_window(window), m_windowPort(window),
          m_taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")),
          m_taskbarButtonCreated(RegisterWindowMessageW(L"TaskbarButtonCreated")),
          m_channel(messenger, kNotificationsChannel),
          m_core(NotificationPorts{&m_clock, &m_toasts, &m_windowPort, &m_tray, &m_shortcut})
    {
        m_channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder responder) {
            responder.reply(m_core.handle(call));
        });
        SetTimer(m_window, kExpiryTimer, 1000, nullptr);
    }

    ~Impl()
    {
        m_channel.setMethodCallHandler({});
        // m_core forgets the account as it goes.
        KillTimer(m_window, kExpiryTimer);
    }

    bool intercept(UINT message, WPARAM wparam, LRESULT *result)
    {
        if (message == m_taskbarCreated || message == m_taskbarButtonCreated || message == kActivationMessage ||
            message == kTrayCallbackMessage) {
            *result = 0;
            return true;
        }
        return false;
    }

private:
    HWND m_window;
    SystemClock m_clock;
    WinRtToasts m_toasts;
    HostWindowPort m_windowPort;
    NoTray m_tray;
    NoShortcut m_shortcut;
    UINT m_taskbarCreated;
    UINT m_taskbarButtonCreated;
    engine::MethodChannel m_channel;
    NotificationsCore m_core;
};

RuvoNotifications::RuvoNotifications(RuvoMessengerRef messenger, HWND window)
    : m_impl(std::make_unique<Impl>(messenger, window))
{
}

RuvoNotifications::~RuvoNotifications() = default;

bool RuvoNotifications::InterceptMessage(HWND, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return m_impl->intercept(message, wparam, result);
}

} // namespace ruvo::host
