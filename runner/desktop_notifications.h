// The Linux host's notifications object: serves the "ruvo/notifications" channel with the same
// rules as the Windows host (host/core), over the desktop's notification service and tray.
#pragma once

#include "desktop_alerts.h"
#include "desktop_tray.h"
#include "method_channel.h"
#include "notifications_core.h"
#include "app_channel.h"
#include "ruvo_messenger.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

class QWidget;

namespace ruvo::runner {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // Made before the engine runs the application, so its first calls find the channel; the
    // window is the engine's view. The tray's hooks say whether a tray is there and how to end.
    DesktopNotifications(RuvoMessengerRef messenger, QWidget *window, QDBusConnection bus, DesktopTray::Hooks trayHooks,
                         QObject *parent = nullptr);
    // Forgets the account (every alert withdrawn) and removes the tray icon.
    ~DesktopNotifications() override;

    host::NotificationsCore &core() { return m_core; }
    DesktopTray &tray() { return m_tray; }
    DesktopAlerts &alerts() { return m_alerts; }

private:
    class Clock : public host::ClockPort {
    public:
        int64_t nowMillis() override;
    };
    class Window : public host::WindowPort {
    public:
        explicit Window(QWidget *window) : m_window(window) {}
        bool isInFront() override;
        void restoreToFront() override;

    private:
        QWidget *m_window;
    };
    class SettingsPages : public host::ShortcutPort {
    public:
        // Alerts carry the name and the mark themselves: nothing binds an identity here.
        bool installShortcut() override { return true; }
        // No desktop offers a notification or device privacy page we could open.
        bool openSettingsPage(const std::string &) override { return false; }
    };

    void useMark(const QIcon &icon);

    Clock m_clock;
    DesktopAlerts m_alerts;
    Window m_window;
    DesktopTray m_tray;
    SettingsPages m_settings;
    engine::MethodChannel m_channel;
    host::ChannelToApp m_app;
    host::NotificationsCore m_core;
    QTimer m_expiry;
};

} // namespace ruvo::runner
