/*
 * Remembers where the keyboard focus sits below a root widget as steps of name and index, and
 * later walks those steps down a rebuilt tree to focus the matching control. Recording and
 * restoring both number siblings through namedChildren, so an index from the old tree means the
 * same in the new one. A path that fits in part is followed as far as it goes.
 */
#include "kit/ui/focus_path.h"

#include <QApplication>
#include <QWidget>

namespace ruvo {

namespace {

QString stepName(const QWidget *w)
{
    const QString key = w->property("focusKey").toString();
    return key.isEmpty() ? w->objectName() : key;
}

QList<QWidget *> namedChildren(const QWidget *parent, const QString &name)
{
    QList<QWidget *> out;
    for (QObject *o : parent->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && stepName(w) == name)
            out << w;
    return out;
}

// Widgets just put in a layout are shown by it a moment later; only one hidden on purpose is passed over.
bool hiddenOnPurpose(const QWidget *w) { return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide); }

bool takesTab(const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !hiddenOnPurpose(w); }

QWidget *firstControl(QWidget *under)
{
    for (QWidget *w : under->findChildren<QWidget *>())
        if (takesTab(w))
            return w;
    return nullptr;
}

} // namespace

FocusPath FocusPath::of(const QWidget *root)
{
    FocusPath path;
    QWidget *focus = QApplication::focusWidget();
    if (!root || !focus || !root->isAncestorOf(focus))
        return path;
    // Climbs from the focus and prepends, so the steps end up in the order restore walks them,
    // from root's child down.
    for (QWidget *w = focus; w && w != root; w = w->parentWidget())
        path.m_steps.prepend({stepName(w), int(namedChildren(w->parentWidget(), stepName(w)).indexOf(w))});
    return path;
}

bool FocusPath::restore(QWidget *root) const
{
    if (!root)
        return false;
    QWidget *at = root;
    for (const auto &[name, index] : m_steps) {
        const QList<QWidget *> named = namedChildren(at, name);
        if (index < 0 || index >= named.size())
            break;
        at = named[index];
    }
    // An empty path leaves at on root, which is not a target itself.
    QWidget *target = at != root && takesTab(at) ? at : firstControl(at);
    if (!target && at != root)
        target = firstControl(root);
    if (!target)
        return false;
    // A widget that is not visible cannot hold the keys.
    for (QWidget *w = target; w && w != root; w = w->parentWidget())
        if (!hiddenOnPurpose(w))
            w->show();
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace ruvo
