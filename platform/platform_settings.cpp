/*
 * Holds three platform values and emits a signal only when a setter brings a different one. In
 * following mode the palette and environment are read first; after that an application-wide event
 * filter and two application signals feed the same setters. Reduced motion is read just once, so
 * later changes come only through its setter.
 */
#include "platform/platform_settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWindow>

namespace ruvo::platform {

PlatformSettings::PlatformSettings(QObject *parent) : QObject(parent) {}

PlatformSettings *PlatformSettings::followingSystem(QObject *parent)
{
    auto *settings = new PlatformSettings(parent);
    settings->followSystem();
    return settings;
}

void PlatformSettings::followSystem()
{
    // Fills brightness and reduced motion directly, without signals. The lifecycle is not read
    // here: it stays resumed until the first state change, focus change or window event.
    readSystem();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        m_following = true;
        connect(app, &QGuiApplication::applicationStateChanged, this, &PlatformSettings::readLifecycle);
        connect(app, &QGuiApplication::focusWindowChanged, this, &PlatformSettings::readLifecycle);
    }
}

void PlatformSettings::readLifecycle()
{
    // Cleared before the state is set, so a window event raised while lifecycleChanged is being
    // handled can queue another read.
    m_lifecyclePending = false;
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive: {
        // X11 can leave the application active after its focused window was hidden (closed to the
        // tray) or minimised: in front means a window of ours is on screen and has the focus.
        const QWindow *focus = QGuiApplication::focusWindow();
        const bool shown = focus && focus->isVisible() && !(focus->windowStates() & Qt::WindowMinimized);
        setLifecycle(shown ? LifecycleState::resumed : LifecycleState::inactive);
        break;
    }
    case Qt::ApplicationInactive:
        setLifecycle(LifecycleState::inactive);
        break;
    case Qt::ApplicationHidden:
        setLifecycle(LifecycleState::hidden);
        break;
    case Qt::ApplicationSuspended:
        setLifecycle(LifecycleState::paused);
        break;
    }
}

void PlatformSettings::readSystem()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Qt 6.4 has no colour-scheme hint: a dark window colour means a dark system theme.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // A window colour of #202020 has a lightness of about 0.13 and counts as dark; #f0f0f0 has
        // about 0.94 and counts as light.
        m_brightness = window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
    }
    m_reducedMotion = qEnvironmentVariableIntValue("RUVO_REDUCED_MOTION") != 0;
}

bool PlatformSettings::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sees events of the application's other objects too, so isWindowType() narrows it
    // to QWindow. The pending flag folds a burst of events into one queued read.
    if (m_following && !m_lifecyclePending && watched->isWindowType()
        && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)) {
        // Read once the window's own handling of the event is done.
        m_lifecyclePending = true;
        QMetaObject::invokeMethod(this, &PlatformSettings::readLifecycle, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        setBrightness(window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light);
    }
    // The filter only observes: answering true would keep the event from its receiver.
    return false;
}

void PlatformSettings::setBrightness(Brightness b)
{
    if (b == m_brightness)
        return;
    // Stored before the signal, so a slot that asks for brightness() gets the new value, and
    // setting that value again from the slot ends at the comparison above.
    m_brightness = b;
    emit brightnessChanged(b);
}

void PlatformSettings::setReducedMotion(bool on)
{
    if (on == m_reducedMotion)
        return;
    m_reducedMotion = on;
    emit reducedMotionChanged(on);
}

void PlatformSettings::setLifecycle(LifecycleState s)
{
    if (s == m_lifecycle)
        return;
    m_lifecycle = s;
    emit lifecycleChanged(s);
}

} // namespace ruvo::platform
