#pragma once
// The platform settings as widgets find them: the root view provides its settings with
// provideScope, and kit widgets look them up where they stand. Where none are provided the
// defaults hold: light, motion not reduced.

#include "kit/theme/workspace_motion.h"

class QWidget;

namespace ruvo {

// The settings in force for a widget, or null (the defaults).
platform::PlatformSettings *platformSettingsOf(const QWidget *widget);
// Whether the platform asks for reduced motion where the widget stands.
bool reducedMotionAt(const QWidget *widget);

} // namespace ruvo
