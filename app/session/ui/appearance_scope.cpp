/*
 * Finds the appearance controller for a widget by climbing its parents to the nearest one that
 * attach() marked with a property.
 */
#include "session/ui/appearance_scope.h"

#include <QVariant>
#include <QWidget>

namespace ruvo {

namespace {
constexpr const char *kScopeProperty = "ruvo.appearanceController";
}

void AppearanceScope::attach(QWidget *root, AppearanceController *controller)
{
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject *>(controller)));
}

AppearanceController *AppearanceScope::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kScopeProperty);
        // A root marked with a null controller also ends the climb.
        if (v.isValid())
            return qobject_cast<AppearanceController *>(v.value<QObject *>());
    }
    return nullptr;
}

} // namespace ruvo
