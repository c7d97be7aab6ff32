/*
 * Recognises the shell's keys from ShortcutOverride events that reach the root, and in
 * handleShellKey() carries them out for the current layout. When the handler acts on a key, the
 * override is accepted and the key is kept in m_swallow. While that is set, this object also
 * filters the whole application, so the press that follows is dropped wherever it lands;
 * stopSwallowing() ends that state.
 */
#include "shell/ui/shell_shortcuts.h"

#include "base/guard.h"

#include "shell/shell_controller.h"
#include "shell/ui/shell_regions.h"
#include "kit/ui/text_entry.h"

#include <QApplication>
#include <QKeyEvent>

namespace ruvo {

ShellShortcuts::ShellShortcuts(QWidget *root, OnKey onKey, Mode mode, const PhysicalKeyMapper *mapper)
    : QObject(root), m_root(root), m_onKey(std::move(onKey)), m_mode(mode),
      m_mapper(mapper ? mapper : &PhysicalKeyMapper::native())
{
    if (root) {
        root->installEventFilter(this);
        // A root that is already visible has had its first show, so a later one must not move the
        // focus.
        if (root->isVisible())
            m_shownOnce = true;
    }
}

ShellShortcuts::~ShellShortcuts()
{
    stopSwallowing();
    if (m_root)
        m_root->removeEventFilter(this);
}

void ShellShortcuts::setMapper(const PhysicalKeyMapper *mapper)
{
    m_mapper = mapper ? mapper : &PhysicalKeyMapper::native();
}

bool ShellShortcuts::editing() { return focusInEditableText(); }

bool ShellShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_swallow && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        // Application-wide while pending: the press may go to a widget that the key just focused.
        auto *k = static_cast<QKeyEvent *>(event);
        // After a handled Alt+Down, m_swallow holds Down with Alt and the matching press is
        // dropped. Any other press ends the wait and is delivered as usual.
        const bool same = k->key() == m_swallow->key && k->modifiers() == m_swallow->modifiers;
        if (type == QEvent::KeyPress) {
            stopSwallowing();
            if (same)
                return true;
        } else if (same) {
            // A synthetic press announces itself again; it was handled already.
            k->accept();
            return true;
        } else {
            // Another key's override means the awaited press is no longer coming. The code falls
            // through, so this key can be matched in its turn.
            stopSwallowing();
        }
    }
    if (watched != m_root)
        return false;
    if (type == QEvent::Show && !m_shownOnce) {
        m_shownOnce = true;
        if (!m_root->window()->focusWidget())
            m_root->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (type == QEvent::ShortcutOverride)
        return onShortcutOverride(static_cast<QKeyEvent *>(event));
    return false;
}

bool ShellShortcuts::onShortcutOverride(QKeyEvent *event)
{
    if (!m_onKey)
        return false;
    const KeyInput input = KeyInput::from(*event, *m_mapper);
    std::optional<ShellKey> key;
    if ((m_modeOf ? m_modeOf() : m_mode) == Mode::classic) {
        if (matchClassicSearch(input))
            key = ShellKey::search;
    } else {
        key = matchShellKey(input, editing());
    }
    if (!key)
        return false;
    const int code = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const Guard alive(this); // the handler may close the window
    // A handler that declines leaves the event unaccepted, free for other handlers.
    if (!m_onKey(*key))
        return false;
    // Claiming the override keeps other shortcuts from firing; the press that follows is dropped.
    event->accept();
    // The handler destroyed this object, so no member may be touched and no swallowing is set up.
    if (!alive)
        return true;
    m_swallow = Pending{code, modifiers};
    qApp->installEventFilter(this);
    return true;
}

void ShellShortcuts::stopSwallowing()
{
    if (!m_swallow)
        return;
    m_swallow.reset();
    if (qApp)
        qApp->removeEventFilter(this);
}

// A false answer lets the key go on to others, so a branch with nothing to act on returns false.
// On the phone layout only search can be handled.
bool handleShellKey(ShellKey key, ShellLayout layout, const ShellKeyContext &ctx)
{
    ShellController *shell = ctx.controller;
    const bool phone = layout == ShellLayout::phone;
    switch (key) {
    case ShellKey::search:
        if (!ctx.openQuickSwitcher)
            return false;
        ctx.openQuickSwitcher();
        return true;
    case ShellKey::back:
        return !phone && shell && shell->back();
    case ShellKey::forward:
        return !phone && shell && shell->forward();
    case ShellKey::previous:
    case ShellKey::next: {
        if (phone || !shell)
            return false;
        const auto id = shell->adjacentConversation(key == ShellKey::previous ? -1 : +1);
        // A neighbour the shell does not list is not opened, and a missing isListed callback
        // counts as not listed.
        if (!id || !ctx.isListed || !ctx.isListed(*id) || !ctx.openConversation)
            return false;
        ctx.openConversation(*id);
        return true;
    }
    case ShellKey::region:
        return !phone && ctx.regions && ctx.regions->cycle();
    case ShellKey::escape:
        if (!shell)
            return false;
        if (layout == ShellLayout::desktop) {
            // Escape folds the tray only from the inbox with the right pane closed. A second
            // Escape finds the tray folded and goes unhandled.
            if (shell->selectedPane() == ShellPane::inbox && !shell->rightPaneOpen() && !shell->trayFolded()) {
                shell->setTrayFolded(true);
                return true;
            }
            return false;
        }
        if (layout == ShellLayout::mid && shell->conversationShown()) {
            shell->showList();
            return true;
        }
        return false;
    }
    return false;
}

} // namespace ruvo
