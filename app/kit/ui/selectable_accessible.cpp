/*
 * Raises an accessibility event whose selected flag marks what changed, not its new value.
 */
#include "kit/ui/selectable_accessible.h"

namespace ruvo {

void announceSelectedChanged(QWidget *widget)
{
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace ruvo
