#include "desktop_notifications.h"

#include <QApplication>
#include <QDateTime>
#include <QWidget>

namespace ruvo::runner {

int64_t DesktopNotifications::Clock::nowMillis() { return QDateTime::currentMSecsSinceEpoch(); }

bool DesktopNotifications::Window::isInFront()
{
    // The active window is ours, or a dialog of it, and on screen: X11 can keep a window closed to
    // the tray or minimised as the active one.
    QWidget *active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active->isMinimized())
        return false;
    for (QWidget *w = active; w; w = w->parentWidget())
        if (w == m_window)
            return true;
    return false;
}

void DesktopNotifications::Window::restoreToFront() { ShowInFront(m_window); }

DesktopNotifications::DesktopNotifications(RuvoMessengerRef messenger, QWidget *window, QDBusConnection bus,
                                           DesktopTray::Hooks trayHooks, QObject *parent)
    : QObject(parent), m_alerts(bus), m_window(window), m_tray(window, bus, std::move(trayHooks)),
      m_channel(messenger, host::kNotificationsChannel), m_app(m_channel),
      m_core(host::NotificationPorts{&m_clock, &m_alerts, &m_window, &m_tray, &m_settings, &m_app, window,
                                     [this](void *) {
                                         // Called under the queue's lock: the queue is drained on a
                                         // later turn, as the Windows host does on its posted message.
                                         QMetaObject::invokeMethod(
                                             this, [this] { m_core.DrainActivations(); }, Qt::QueuedConnection);
                                     }},
             host::HostProfile::linuxDesktop())
{
    m_channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder responder) {
        responder.reply(m_core.handle(call));
    });
    m_tray.setAccountBound([this] { return !m_core.boundUserId().empty(); });
    // The brand mark is the window's icon, which the application sets when it starts.
    connect(window, &QWidget::windowIconChanged, this, &DesktopNotifications::useMark);
    if (!window->windowIcon().isNull())
        useMark(window->windowIcon());
    m_expiry.setInterval(1000);
    connect(&m_expiry, &QTimer::timeout, this, [this] { m_core.PruneExpired(); });
    m_expiry.start();
}

DesktopNotifications::~DesktopNotifications() { m_channel.setMethodCallHandler({}); }

void DesktopNotifications::useMark(const QIcon &icon)
{
    m_alerts.setBrandMark(icon.pixmap(QSize(64, 64), 1.0).toImage());
    m_tray.setBrandMark(icon);
}

} // namespace ruvo::runner
