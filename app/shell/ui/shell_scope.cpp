/*
 * Attaches a controller to a widget through a child object, so that code deep in the tree can find
 * it by climbing the parents.
 */
#include "shell/ui/shell_scope.h"

#include "shell/shell_controller.h"

namespace ruvo {

ShellScope::ShellScope(QWidget *root, ShellController *controller) : QObject(root), m_controller(controller) {}

void ShellScope::publish(QWidget *root, ShellController *controller)
{
    if (!root)
        return;
    // Reusing the scope keeps one per root, so of() cannot meet an outdated second one.
    if (auto *existing = root->findChild<ShellScope *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->m_controller = controller;
        return;
    }
    new ShellScope(root, controller);
}

ShellController *ShellScope::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *scope = w->findChild<ShellScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope->m_controller;
    }
    return nullptr;
}

} // namespace ruvo
