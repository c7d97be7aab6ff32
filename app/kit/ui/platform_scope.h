#pragma once
// The platform settings as widgets find them: the root view provides its settings with
// provideScope, and kit widgets look them up where they stand. Where none are provided the
// defaults hold: light, motion not reduced.

#include "kit/theme/workspace_motion.h"
#include "platform/services.h"

#include <QObject>

class QWidget;

namespace ruvo {

// The services start-up made, provided by the root view to every widget below it: deep kit
// widgets (a link text's tip, copy and open) take the timers, the clipboard and the address
// launcher from here.
class ServicesScope : public QObject {
    Q_OBJECT
public:
    explicit ServicesScope(const Services &services, QObject *parent = nullptr) : QObject(parent), m_services(services)
    {}
    const Services &services() const { return m_services; }

private:
    Services m_services;
};

// The services where the widget stands, or null where none are provided.
const Services *servicesAt(const QWidget *widget);
// The widget's own timers when it has them, else those provided where it stands, else null.
Timers *timersAt(const QWidget *widget, Timers *own = nullptr);

// The settings in force for a widget, or null (the defaults).
platform::PlatformSettings *platformSettingsOf(const QWidget *widget);
// Whether the platform asks for reduced motion where the widget stands.
bool reducedMotionAt(const QWidget *widget);

} // namespace ruvo
