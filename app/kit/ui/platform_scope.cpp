#include "kit/ui/platform_scope.h"

#include "kit/ui/scope.h"
#include "platform/platform_settings.h"

namespace ruvo {

platform::PlatformSettings *platformSettingsOf(const QWidget *widget)
{
    return scopeOf<platform::PlatformSettings>(widget);
}

bool reducedMotionAt(const QWidget *widget) { return RuvoMotion::reduced(platformSettingsOf(widget)); }

} // namespace ruvo
