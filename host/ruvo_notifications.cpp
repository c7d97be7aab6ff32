/*
 * Connects the notification logic in NotificationsCore to Windows: clock, window, tray icon,
 * taskbar badge, toasts and Start menu shortcut are small ports that the core reaches through
 * pointers. Requests from the application arrive on a method channel and are answered by the core.
 * Window messages arrive through intercept, which serves the tray, the expiry timer and
 * close-to-tray. Toast activations are announced by a posted message, so the core drains them
 * while the window's messages are being dispatched. The ports must outlive the core, which the
 * member order in Impl ensures.
 */
#include "ruvo_notifications.h"

#include "app_channel.h"
#include "badge.h"
#include "notifications_core.h"
#include "toast_backend.h"
#include "tray_rules.h"
#include "winrt_support.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <propsys.h>

#include <cmath>
#include <vector>

namespace ruvo::host {

namespace {

// Private messages of this window, taken from the WM_APP range so they cannot collide with system
// messages; the two values must stay distinct.
constexpr UINT kTrayCallbackMessage = WM_APP + 164;
constexpr UINT kActivationMessage = WM_APP + 165;
constexpr UINT_PTR kExpiryTimer = 166;
constexpr UINT kTrayIconId = 1;
constexpr int kIconResource = 101;
// The shell links toasts, shortcut and process by this text, so it must stay equal to the id set
// in wWinMain.
constexpr const wchar_t *kAppId = L"Ruvo.Team";

// The application identity's property, as the shell documents it.
constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};

// On Windows wchar_t and char16_t are both 16 bits wide, so the text is reinterpreted, not
// converted. The pointer is valid only while the string lives unchanged.
const wchar_t *wide(const std::u16string &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

const wchar_t *wide(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }

class SystemClock : public ClockPort {
public:
    int64_t nowMillis() override
    {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        // The low half is unsigned, so OR-ing it in cannot spread a sign bit into the high half.
        const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        // For the start of 1970 ticks is 116444736000000000; divided by 10000 that is
        // 11644473600000, and the result is 0.
        return ticks / 10000 - 11644473600000LL; // 100-ns ticks since 1601 to ms since 1970
    }
};

class HostWindowPort : public WindowPort {
public:
    explicit HostWindowPort(HWND window) : m_window(window) {}
    // Dialogs owned by the window count as the window itself, since GA_ROOTOWNER follows the owner
    // chain. No foreground window at all, which Windows allows for a moment during activation
    // changes, counts as not in front.
    bool isInFront() override
    {
        HWND front = GetForegroundWindow();
        return front
               && (front == m_window || GetAncestor(front, GA_ROOTOWNER) == m_window
                   || GetAncestor(front, GA_ROOT) == m_window);
    }
    void restoreToFront() override
    {
        ShowWindow(m_window, SW_RESTORE);
        SetForegroundWindow(m_window);
    }

private:
    HWND m_window;
};

// Size 0 asks for the system's default icon size. The icon is loaded without LR_SHARED, so the
// caller owns it and must destroy it.
HICON applicationIcon(int size)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size,
                                         size, size ? 0 : LR_DEFAULTSIZE));
}

// The red disc with its text, over `base` when one is given; null when it cannot be drawn.
HICON DrawBadgeIcon(int size, const std::string &text, HICON base)
{
    // No text means no badge, and callers treat the null result as "no icon". The size limit also
    // keeps size * size small.
    if (size <= 0 || size > 256 || text.empty())
        return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *colourBits = nullptr;
    void *textBits = nullptr;
    HBITMAP colour = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &colourBits, nullptr, 0);
    // The text gets a bitmap of its own because GDI text drawing does not maintain the alpha
    // channel; it serves only as a coverage map for CompositeBadge.
    HBITMAP textMap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &textBits, nullptr, 0);
    // CreateBitmap expects rows padded to 16 bits: 16 pixels take 2 bytes, 20 pixels take 4. The
    // mask stays all zero, leaving transparency to the colour bitmap's alpha.
    const int maskStride = ((size + 15) / 16) * 2;
    std::vector<BYTE> maskBits(size_t(maskStride) * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    HICON icon = nullptr;
    if (colour && textMap && mask) {
        auto *pixels = static_cast<uint32_t *>(colourBits);
        auto *textPixels = static_cast<uint32_t *>(textBits);
        std::fill(pixels, pixels + size * size, 0u);
        std::fill(textPixels, textPixels + size * size, 0u);
        const BadgeGeometry layout = BadgeLayout(size, base != nullptr);
        if (base) {
            HGDIOBJ old = SelectObject(dc, colour);
            DrawIconEx(dc, 0, 0, base, size, size, 0, nullptr, DI_NORMAL);
            SelectObject(dc, old);
        }
        // A single character is drawn larger than longer text. With a radius of 5, one character
        // gives 7.2, rounded to 7 pixels, and longer text gives 6; 6 is also the minimum.
        const double k = text.size() == 1 ? 0.72 : 0.6;
        const int height = std::max(int(std::lround(2 * layout.radius * k)), 6);
        // The negative height asks for character height without internal leading. Greyscale
        // antialiasing keeps the three colour channels equal, so one of them can stand for
        // coverage.
        HFONT font = CreateFontW(-height, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS, L"Segoe UI");
        HGDIOBJ oldBitmap = SelectObject(dc, textMap);
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT box{layout.textLeft, layout.textTop, layout.textRight, layout.textBottom};
        std::wstring wtext(text.begin(), text.end());
        DrawTextW(dc, wtext.c_str(), int(wtext.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // GDI may batch its drawing, so it must be flushed before the bitmap memory is read
        // directly.
        GdiFlush();
        // A font or bitmap still selected into a device context cannot be properly deleted, so the
        // old objects go back first.
        if (oldFont)
            SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        if (font)
            DeleteObject(font);
        std::vector<float> coverage(size_t(size) * size);
        // White text on black makes the green byte the coverage: 255 becomes 1.0 and 0 stays 0.0.
        for (int i = 0; i < size * size; ++i)
            coverage[size_t(i)] = float((textPixels[i] >> 8) & 255) / 255.0f;
        CompositeBadge(pixels, size, base != nullptr, coverage.data());
        ICONINFO ii{};
        ii.fIcon = TRUE;
        ii.hbmMask = mask;
        ii.hbmColor = colour;
        icon = CreateIconIndirect(&ii);
    }
    // CreateIconIndirect copies both bitmaps into the icon, so these are released on success as
    // well as on failure.
    if (colour)
        DeleteObject(colour);
    if (textMap)
        DeleteObject(textMap);
    if (mask)
        DeleteObject(mask);
    DeleteDC(dc);
    return icon;
}

// The notification-area icon, its menu, close-to-tray and the badge.
class ShellTray : public TrayPort {
public:
    explicit ShellTray(HWND window) : m_window(window) {}

    ~ShellTray()
    {
        if (m_added) {
            // The window handle and icon id are enough to identify the icon for deletion, so no
            // flags are set.
            NOTIFYICONDATAW data = record(0);
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        destroyIcons(m_trayBadge, m_overlay);
        if (m_taskbar)
            m_taskbar->Release();
    }

    bool trayAdded() override { return m_added; }

    void add()
    {
        NOTIFYICONDATAW data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        data.uCallbackMessage = kTrayCallbackMessage;
        m_added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }

    // For when the shell has lost its icons. The flag is cleared first so that it reflects the new
    // attempt, and record supplies the current badge and tip again.
    void readd()
    {
        m_added = false;
        add();
    }

    // Draws two icons for one count: a bare disc for the taskbar and the application icon with a
    // disc for the tray. When BadgeText gives no text both stay null, which clears the overlay and
    // returns the tray to the plain icon.
    void showBadge(int64_t count) override
    {
        m_count = count;
        const std::string text = BadgeText(count);
        const int size = GetSystemMetrics(SM_CXSMICON);
        HICON overlay = nullptr, trayBadge = nullptr;
        if (!text.empty()) {
            overlay = DrawBadgeIcon(size, text, nullptr);
            HICON base = applicationIcon(size);
            trayBadge = DrawBadgeIcon(size, text, base);
            if (base)
                DestroyIcon(base);
        }
        // The old icons are destroyed only after the taskbar and the tray have been given their
        // replacements.
        HICON oldTray = m_trayBadge, oldOverlay = m_overlay;
        m_trayBadge = trayBadge;
        m_overlay = overlay;
        applyTaskbarOverlay();
        if (m_added) {
            NOTIFYICONDATAW data = record(NIF_ICON | NIF_TIP);
            Shell_NotifyIconW(NIM_MODIFY, &data);
        }
        destroyIcons(oldTray, oldOverlay);
    }

    // Creates the taskbar object on first need; with neither object nor overlay there is nothing
    // to clear. After a failure the pointer is null again, so a later call retries.
    void applyTaskbarOverlay()
    {
        if (!m_taskbar) {
            if (!m_overlay)
                return;
            if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                        reinterpret_cast<void **>(&m_taskbar))))
                return;
            if (FAILED(m_taskbar->HrInit())) {
                m_taskbar->Release();
                m_taskbar = nullptr;
                return;
            }
        }
        const std::u16string description = OverlayDescription(m_count);
        m_taskbar->SetOverlayIcon(m_window, m_overlay, m_overlay ? wide(description) : nullptr);
    }

    // The tray callback; `quit` is asked to end the program.
    void onCallback(LPARAM lparam, bool &quitting)
    {
        // The shell puts the mouse message that hit the icon in the low word of lparam.
        switch (TrayClickOf(uint32_t(LOWORD(lparam)))) {
        case TrayClick::Restore:
            restore();
            break;
        case TrayClick::Menu: {
            POINT at{};
            GetCursorPos(&at);
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, kMenuOpen, wide(kTrayOpenText));
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, kMenuQuit, wide(kTrayQuitText));
            // Without the foreground, the menu would stay open when the user clicks outside it.
            SetForegroundWindow(m_window);
            // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND; 0 means the menu
            // was dismissed, and neither branch below runs.
            const UINT chosen =
                UINT(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_window, nullptr));
            DestroyMenu(menu);
            // Lets the menu close properly when the user clicks elsewhere next time.
            PostMessageW(m_window, WM_NULL, 0, 0);
            if (chosen == kMenuOpen) {
                restore();
            } else if (chosen == kMenuQuit) {
                // Set before WM_CLOSE is posted, because intercept passes this flag to
                // CloseHidesToTray when that message arrives.
                quitting = true;
                PostMessageW(m_window, WM_CLOSE, 0, 0);
            }
            break;
        }
        case TrayClick::None:
            break;
        }
    }

    // Hides the window instead of closing it; the first time, says why.
    void hideToTray()
    {
        // The flag lives only in memory, so the explanation appears again after a restart.
        if (!m_noteShown) {
            MessageBoxW(m_window, wide(kCloseNoteText), wide(kCloseNoteTitle), MB_OK | MB_ICONINFORMATION);
            m_noteShown = true;
        }
        ShowWindow(m_window, SW_HIDE);
    }

private:
    // Builds the structure that adding, changing and deleting share, so the window handle and id
    // match each time; the shell finds the icon by that pair.
    NOTIFYICONDATAW record(UINT flags)
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = m_window;
        data.uID = kTrayIconId;
        data.uFlags = flags;
        if (flags & NIF_ICON)
            data.hIcon = m_trayBadge ? m_trayBadge : applicationIconSmall();
        if (flags & NIF_TIP) {
            const std::u16string tip = TrayTip(m_count);
            // Cuts a long tip to the fixed buffer and still ends it with a null.
            lstrcpynW(data.szTip, wide(tip), int(std::size(data.szTip)));
        }
        return data;
    }

    HICON applicationIconSmall()
    {
        // LoadIconW returns a shared icon, which must not be destroyed; that is why destroyIcons
        // is never given this one.
        if (!m_appIcon)
            m_appIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource));
        return m_appIcon;
    }

    void restore()
    {
        ShowWindow(m_window, SW_RESTORE);
        SetForegroundWindow(m_window);
    }

    static void destroyIcons(HICON a, HICON b)
    {
        if (a)
            DestroyIcon(a);
        if (b)
            DestroyIcon(b);
    }

    HWND m_window;
    bool m_added = false;
    bool m_noteShown = false;
    int64_t m_count = 0;
    HICON m_appIcon = nullptr;
    HICON m_trayBadge = nullptr;
    HICON m_overlay = nullptr;
    ITaskbarList3 *m_taskbar = nullptr;
};

// Writes a Start menu link carrying the application id, which Windows uses to attribute toasts of
// an unpackaged desktop program.
class StartMenuShortcut : public ShortcutPort {
public:
    explicit StartMenuShortcut(HWND window) : m_window(window) {}

    bool installShortcut() override
    {
        std::vector<wchar_t> path(32768);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // A result equal to the buffer size means the path was truncated; such a path must not
        // reach the link.
        if (length == 0 || length >= path.size())
            return false;
        const std::u16string program(reinterpret_cast<const char16_t *>(path.data()), length);
        PWSTR folder = nullptr;
        if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &folder)))
            return false;
        const std::wstring linkPath = std::wstring(folder) + L"\\Ruvo.lnk";
        CoTaskMemFree(folder);

        ComPtr<IShellLinkW> link;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void **>(link.put()))))
            return false;
        if (FAILED(link->SetPath(wide(program))))
            return false;
        const std::u16string workingFolder = WorkingFolderOf(program);
        link->SetWorkingDirectory(wide(workingFolder));
        link->SetDescription(L"Ruvo - private team conversations");
        link->SetIconLocation(wide(program), 0);

        ComPtr<IPropertyStore> store;
        if (FAILED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void **>(store.put()))))
            return false;
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_LPWSTR;
        // The variant borrows a constant string, so PropVariantClear must not be called on it:
        // that would free memory COM never allocated.
        value.pwszVal = const_cast<wchar_t *>(kAppId);
        // The id must be set and committed before the link is saved below, or the file would lack
        // it.
        if (FAILED(store->SetValue(kAppUserModelIdKey, value)) || FAILED(store->Commit()))
            return false;

        ComPtr<IPersistFile> file;
        if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(file.put()))))
            return false;
        return SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
    }

    bool openSettingsPage(const std::string &uri) override
    {
        // Widens byte by byte, which is correct only for ASCII addresses.
        const std::wstring target(uri.begin(), uri.end());
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(m_window, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success as a value above 32; lower values are error codes.
        return result > 32;
    }

private:
    HWND m_window;
};

} // namespace

// Owns the ports, the channel and the core, and routes window messages between them.
class RuvoNotifications::Impl {
public:
    Impl(RuvoMessengerRef messenger, HWND window)
        : m_window(window), m_toasts(MakeToastBackend(kAppId)), m_windowPort(window), m_tray(window),
          m_shortcut(window), m_taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")),
          m_taskbarButtonCreated(RegisterWindowMessageW(L"TaskbarButtonCreated")),
          m_channel(messenger, kNotificationsChannel), m_app(m_channel),
          m_core(NotificationPorts{&m_clock, m_toasts.get(), &m_windowPort, &m_tray, &m_shortcut, &m_app, window,
                                   [](void *w) { PostMessageW(static_cast<HWND>(w), kActivationMessage, 0, 0); }})
    {
        // The handler captures this, so the destructor removes it before the members go.
        m_channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder responder) {
            responder.reply(m_core.handle(call));
        });
        m_tray.add();
        // Ticks once a second and reaches intercept as WM_TIMER, where expired notifications are
        // pruned.
        SetTimer(m_window, kExpiryTimer, 1000, nullptr);
    }

    ~Impl()
    {
        m_channel.setMethodCallHandler({});
        // m_core stops the activation queue and forgets the account as it goes; the tray removes
        // its icon after it.
        KillTimer(m_window, kExpiryTimer);
    }

    // Returning true ends the message's journey with result 0; false lets the engine and the base
    // window see it too.
    bool intercept(UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
    {
        *result = 0;
        // Registered message numbers are known only at run time, so they cannot be case labels.
        // The shell broadcasts this one when it creates the taskbar, for instance after Explorer
        // restarts.
        if (message == m_taskbarCreated) {
            m_tray.readd();
            return true;
        }
        if (message == m_taskbarButtonCreated) {
            // An overlay can only be attached once the taskbar button exists, so the stored one is
            // applied again here.
            m_tray.applyTaskbarOverlay();
            return true;
        }
        switch (message) {
        case kActivationMessage:
            m_core.DrainActivations();
            return true;
        case WM_TIMER:
            if (wparam == kExpiryTimer)
                m_core.PruneExpired();
            // Left unhandled even for the expiry timer, so other timers on this window keep
            // working.
            return false;
        case WM_CLOSE:
            if (!CloseHidesToTray(m_quitting, m_tray.trayAdded(), !m_core.boundUserId().empty()))
                return false;
            // Consuming WM_CLOSE keeps the default handling from destroying the window.
            m_tray.hideToTray();
            return true;
        case kTrayCallbackMessage:
            m_tray.onCallback(lparam, m_quitting);
            return true;
        }
        return false;
    }

private:
    HWND m_window;
    bool m_quitting = false;
    SystemClock m_clock;
    std::unique_ptr<ToastBackend> m_toasts;
    HostWindowPort m_windowPort;
    ShellTray m_tray;
    StartMenuShortcut m_shortcut;
    UINT m_taskbarCreated;
    UINT m_taskbarButtonCreated;
    engine::MethodChannel m_channel;
    ChannelToApp m_app;
    // Must stay last: members are built in declaration order and destroyed in reverse, so the core
    // starts after the ports it points to and goes before them.
    NotificationsCore m_core;
};

RuvoNotifications::RuvoNotifications(RuvoMessengerRef messenger, HWND window)
    : m_impl(std::make_unique<Impl>(messenger, window))
{}

// Defined here because unique_ptr needs the complete Impl type to delete it.
RuvoNotifications::~RuvoNotifications() = default;

bool RuvoNotifications::InterceptMessage(HWND, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    return m_impl->intercept(message, wparam, lparam, result);
}

} // namespace ruvo::host
