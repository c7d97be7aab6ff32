/*
 * Keeps up to three widgets as focus regions and moves the keyboard focus round those that are
 * shown. cycle() finds the region holding the focus, steps to the next with wrap-around and
 * focuses the first widget in it that Tab would reach. The nodes are guarded pointers, so a
 * destroyed region reads as null and is passed over.
 */
#include "shell/ui/shell_regions.h"

#include <QApplication>

namespace ruvo {

namespace {

// TabFocus is one bit of the policy, so StrongFocus passes and ClickFocus does not.
bool stopsTab(const QWidget *w) { return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); }

// Depth-first, in child order: the first shown widget that Tab would stop at.
QWidget *firstFocusable(const QWidget *parent)
{
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        if (stopsTab(w))
            return w;
        if (QWidget *inner = firstFocusable(w))
            return inner;
    }
    return nullptr;
}

bool holdsFocus(const QWidget *region, const QWidget *focus)
{
    return focus && (focus == region || region->isAncestorOf(focus));
}

} // namespace

ShellRegions::ShellRegions(QObject *parent) : QObject(parent) {}

ShellRegions::~ShellRegions() { dispose(); }

QString ShellRegions::label(Region region)
{
    switch (region) {
    case A:
        return QStringLiteral("Region A");
    case B:
        return QStringLiteral("Region B");
    case C:
        return QStringLiteral("Region C");
    }
    return {};
}

void ShellRegions::attach(Region region, QWidget *widget)
{
    m_nodes[region] = widget;
    if (widget)
        widget->setFocusPolicy(Qt::NoFocus);
}

void ShellRegions::detach(Region region) { m_nodes[region] = nullptr; }

QList<QWidget *> ShellRegions::all() const
{
    QList<QWidget *> out;
    for (const auto &n : m_nodes) {
        if (n)
            out.append(n);
    }
    return out;
}

bool ShellRegions::cycle()
{
    QList<QWidget *> shown;
    for (const auto &n : m_nodes) {
        if (n && n->isVisible())
            shown.append(n);
    }
    if (shown.isEmpty())
        return false;

    QWidget *focus = QApplication::focusWidget();
    // With no focus widget in the application, the one the window remembers tells where the user
    // was.
    if (!focus)
        focus = shown.first()->window()->focusWidget();
    // With A and C shown and the focus in C, i is 1 and (1 + 1) % 2 gives 0, which is A.
    qsizetype target = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (holdsFocus(shown[i], focus)) {
            target = (i + 1) % shown.size();
            break;
        }
    }
    QWidget *region = shown[target];
    if (QWidget *first = firstFocusable(region))
        first->setFocus(Qt::ShortcutFocusReason);
    else
        region->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void ShellRegions::dispose()
{
    for (auto &n : m_nodes)
        n = nullptr;
}

} // namespace ruvo
