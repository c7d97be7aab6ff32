#pragma once

#include "session/appearance.h"

class QWidget;

namespace ruvo {

// The controller of the nearest scope above a widget: the root view holds it and every screen
// below reaches it through its parents.
class AppearanceScope {
public:
    static void attach(QWidget *root, AppearanceController *controller);
    static AppearanceController *maybeOf(const QWidget *widget);
};

} // namespace ruvo
