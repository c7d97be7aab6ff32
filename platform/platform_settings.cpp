#include "platform/platform_settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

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
    readSystem();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        app->installEventFilter(this);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            switch (s) {
            case Qt::ApplicationActive: setLifecycle(LifecycleState::resumed); break;
            case Qt::ApplicationInactive: setLifecycle(LifecycleState::inactive); break;
            case Qt::ApplicationHidden: setLifecycle(LifecycleState::hidden); break;
            case Qt::ApplicationSuspended: setLifecycle(LifecycleState::paused); break;
            }
        });
    }
}

void PlatformSettings::readSystem()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Qt 6.4 has no colour-scheme hint: a dark window colour means a dark system theme.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        m_brightness = window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
    }
    m_reducedMotion = qEnvironmentVariableIntValue("RUVO_REDUCED_MOTION") != 0;
}

bool PlatformSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        setBrightness(window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light);
    }
    return false;
}

void PlatformSettings::setBrightness(Brightness b)
{
    if (b == m_brightness)
        return;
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
