// The tray icon with its menu, closing the window to the tray, and the unread badge: drawn over the
// brand mark in the tray and told to the launcher, where the desktop listens for it on the bus.
#pragma once

#include "ports.h"

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;

namespace ruvo::runner {

// Shows the window, restored when minimised, raised and active.
void ShowInFront(QWidget *window);

// The brand mark at `size` pixels with the badge of `count` over it, as the Windows tray draws it;
// the mark alone for 0.
QImage BadgedMark(const QIcon &mark, int size, int64_t count);

class DesktopTray : public QObject, public host::TrayPort {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the desktop shows tray icons now.
        std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        // Ends the program once the window has closed.
        std::function<void()> quit;
    };

    DesktopTray(QWidget *window, QDBusConnection bus, Hooks hooks, QObject *parent = nullptr);
    ~DesktopTray() override;

    // Closing hides the window only while an account is bound; the notifications object says.
    void setAccountBound(std::function<bool()> bound) { m_accountBound = std::move(bound); }
    // The icon is made and shown once it has the mark.
    void setBrandMark(const QIcon &mark);

    bool trayAdded() override;
    void showBadge(int64_t count) override;

    // Null until the mark comes.
    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu.get(); }
    int64_t badgeCount() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeIcon();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void restore();
    void quit();
    void hideToTray();
    void refresh();
    void tellLauncher();

    QPointer<QWidget> m_window;
    QDBusConnection m_bus;
    Hooks m_hooks;
    std::function<bool()> m_accountBound = [] { return false; };
    QSystemTrayIcon *m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QWidget> m_note;
    QIcon m_mark;
    int64_t m_count = 0;
    bool m_quitting = false;
    bool m_noteShown = false;
};

} // namespace ruvo::runner
