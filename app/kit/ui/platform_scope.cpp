/*
 * Looks up what a scope provides where a widget stands, and gives null when the lookup finds none;
 * a widget's own timers win, so the services are then not looked up at all.
 */
#include "kit/ui/platform_scope.h"

#include "kit/ui/scope.h"
#include "platform/platform_settings.h"

namespace ruvo {

const Services *servicesAt(const QWidget *widget)
{
    const ServicesScope *scope = scopeOf<ServicesScope>(widget);
    return scope ? &scope->services() : nullptr;
}

Timers *timersAt(const QWidget *widget, Timers *own)
{
    if (own)
        return own;
    const Services *services = servicesAt(widget);
    return services ? services->timers : nullptr;
}

platform::PlatformSettings *platformSettingsOf(const QWidget *widget)
{
    return scopeOf<platform::PlatformSettings>(widget);
}

bool reducedMotionAt(const QWidget *widget) { return RuvoMotion::reduced(platformSettingsOf(widget)); }

} // namespace ruvo
