#pragma once
// The theme as screens use it: what a theme holds and how it is built (theme_builder.h), where it
// lives in the widget tree and how to read it (theme_host.h: RuvoContext), the marks that give
// standard widgets its look (widget_look.h), and the application style (ruvo_style.h).

#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
