/*
 * Moves the shell between panes and conversations and keeps a linear, capped history of where it
 * has been. A recorded move passes through remember, which edits the history, and then through
 * setPane or showConversation, which set the display fields; listeners are told last, once the
 * state is whole. Back, forward and landing pick a stored location and replay it through apply, so
 * they add no entry. The history holds at least one entry and m_historyIndex stays inside it,
 * because current() reads it unchecked.
 */
#include "shell/shell_controller.h"

#include <algorithm>

namespace ruvo {

namespace {

// These two panes bring no list of their own, so m_listPane must not take them; it keeps the list
// that stands beside them.
bool isPagePane(ShellPane p) { return p == ShellPane::you || p == ShellPane::calendar; }

PhoneTab tabOfPane(ShellPane p)
{
    switch (p) {
    case ShellPane::inbox:
        return PhoneTab::inbox;
    case ShellPane::saved:
        return PhoneTab::chats;
    case ShellPane::people:
        return PhoneTab::people;
    case ShellPane::you:
        return PhoneTab::you;
    case ShellPane::calendar:
        return PhoneTab::calendar;
    }
    return PhoneTab::inbox;
}

// Not the full inverse of tabOfPane: saved maps to the chats tab, but chats leads back to no pane.
std::optional<ShellPane> paneOfTab(PhoneTab t)
{
    switch (t) {
    case PhoneTab::inbox:
        return ShellPane::inbox;
    case PhoneTab::people:
        return ShellPane::people;
    case PhoneTab::you:
        return ShellPane::you;
    case PhoneTab::calendar:
        return ShellPane::calendar;
    case PhoneTab::chats:
    case PhoneTab::search:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

ShellController::ShellController(QObject *parent) : ChangeNotifier(parent)
{
    // current() needs an entry before the first navigation.
    m_history.append(ShellLocation::pane(ShellPane::inbox));
}

std::optional<ShellPane> ShellController::selectedPane() const
{
    const ShellLocation &c = current();
    if (c.isPane())
        return c.paneValue();
    // Empty for a conversation opened from the list; selectedConversationId then gives the mark
    // instead, so one of the two is set at a time.
    return c.via();
}

ShellPane ShellController::trayPane() const
{
    const ShellPane pane = selectedPane().value_or(ShellPane::inbox);
    return isPagePane(pane) ? m_listPane : pane;
}

std::optional<QString> ShellController::selectedConversationId() const
{
    const ShellLocation &c = current();
    if (c.isConversation() && !c.via())
        return c.conversationId();
    return std::nullopt;
}

void ShellController::remember(const ShellLocation &location)
{
    // A repeat of the current entry is not recorded and keeps the forward part.
    if (current() == location)
        return;
    // A new move drops the forward part: with A, B, C and the index on A, going to D leaves A, D.
    m_history.erase(m_history.begin() + m_historyIndex + 1, m_history.end());
    m_history.append(location);
    while (m_history.size() > maxHistory)
        m_history.removeFirst();
    m_historyIndex = int(m_history.size()) - 1;
}

void ShellController::setPane(ShellPane pane)
{
    m_pane = pane;
    if (!isPagePane(pane))
        m_listPane = pane;
    // m_conversationId is kept, so keepConversationInFront can bring the same conversation back.
    m_conversationShown = false;
    m_phoneTab = tabOfPane(pane);
}

void ShellController::showConversation(const QString &id, std::shared_ptr<const Message> anchor,
                                       std::optional<InboxItemTarget> item,
                                       std::shared_ptr<const WorkspaceWorkSearchResult> work)
{
    // Compared before the id is overwritten: reopening the same conversation leaves its right pane
    // open, a different one starts with it closed.
    if (m_conversationId != id)
        m_rightPaneOpen = false;
    m_conversationId = id;
    m_anchor = std::move(anchor);
    m_work = std::move(work);
    m_item = std::move(item);
    // A conversation sits beside a list, so a page pane gives way to the last list pane.
    if (isPagePane(m_pane))
        m_pane = m_listPane;
    m_conversationShown = true;
}

// A replayed conversation comes back by id alone; the default arguments clear its anchor, item and
// work.
void ShellController::apply(const ShellLocation &location)
{
    if (location.isPane())
        setPane(location.paneValue());
    else
        showConversation(location.conversationId());
}

void ShellController::openPane(ShellPane pane)
{
    m_userNavigated = true;
    remember(ShellLocation::pane(pane));
    setPane(pane);
    notifyListeners();
}

void ShellController::openConversation(const QString &id, OpenOptions options)
{
    m_userNavigated = true;
    // Without an entry, current() and the marks derived from it stay on the earlier location.
    if (options.remember)
        remember(ShellLocation::conversation(id, options.via));
    showConversation(id, std::move(options.anchor), std::move(options.item), std::move(options.work));
    notifyListeners();
}

void ShellController::showInConversation(const QString &id, const std::optional<InboxItemTarget> &item)
{
    if (m_conversationId == id && m_item == item)
        return;
    // A new item for the same conversation keeps the anchor and work, which belong to that
    // conversation.
    if (m_conversationId != id) {
        m_conversationId = id;
        m_anchor.reset();
        m_work.reset();
    }
    m_item = item;
    notifyListeners();
}

void ShellController::showList()
{
    if (!m_conversationShown)
        return;
    m_conversationShown = false;
    notifyListeners();
}

void ShellController::keepConversationInFront()
{
    if (m_conversationShown || !m_conversationId)
        return;
    m_conversationShown = true;
    notifyListeners();
}

void ShellController::selectTab(PhoneTab tab)
{
    // Set before the early returns, so even a tap on the tab already shown stops a later land.
    m_userNavigated = true;
    const std::optional<ShellPane> pane = paneOfTab(tab);
    if (!pane) {
        if (m_phoneTab == tab)
            return;
        m_phoneTab = tab;
        notifyListeners();
        return;
    }
    // The tab alone is not enough: opening a conversation leaves m_phoneTab as it was, and tapping
    // that tab must then lead back to its pane.
    if (m_phoneTab == tab && current() == ShellLocation::pane(*pane))
        return;
    remember(ShellLocation::pane(*pane));
    setPane(*pane);
    notifyListeners();
}

bool ShellController::go(int offset)
{
    const int target = m_historyIndex + offset;
    // Checked before anything changes, so a refused step does not count as navigation.
    if (target < 0 || target >= m_history.size())
        return false;
    m_userNavigated = true;
    m_historyIndex = target;
    apply(m_history.at(target));
    notifyListeners();
    return true;
}

bool ShellController::back() { return go(-1); }
bool ShellController::forward() { return go(+1); }

void ShellController::land(const ShellLocation &location)
{
    // Landing does not set the flag itself, so it can be repeated until the user moves.
    if (m_userNavigated)
        return;
    m_history = {location};
    m_historyIndex = 0;
    apply(location);
    notifyListeners();
}

void ShellController::removeConversation(const QString &id)
{
    QList<ShellLocation> kept;
    kept.reserve(m_history.size());
    int newIndex = 0;
    for (int i = 0; i < m_history.size(); ++i) {
        const ShellLocation &e = m_history.at(i);
        const bool removed = e.isConversation() && e.conversationId() == id;
        // Leaving entries out must not leave two equal entries side by side.
        if (!removed && (kept.isEmpty() || !(kept.last() == e)))
            kept.append(e);
        // The index follows the current entry to its new place. For inbox, X, inbox with the index
        // on 2, removing X merges the two inbox entries and gives index 0. If the current entry is
        // itself removed, the index falls on the last one kept before it, or on the first entry
        // when there is none.
        if (i == m_historyIndex)
            newIndex = kept.isEmpty() ? 0 : int(kept.size()) - 1;
    }
    if (kept.isEmpty())
        kept.append(ShellLocation::pane(ShellPane::inbox));
    m_history = std::move(kept);
    m_historyIndex = std::clamp(newIndex, 0, int(m_history.size()) - 1);

    // Tested apart from the history, since showInConversation can open a conversation that has no
    // entry.
    if (m_conversationId == id) {
        m_conversationId.reset();
        m_anchor.reset();
        m_work.reset();
        m_item.reset();
        m_rightPaneOpen = false;
        const ShellLocation &c = current();
        if (c.isConversation()) {
            showConversation(c.conversationId());
        } else if (!isPagePane(c.paneValue())) {
            m_pane = c.paneValue();
            m_listPane = c.paneValue();
        }
        // Must follow showConversation, which sets this to true: after a removal the list is in
        // front, even when another conversation takes the place.
        m_conversationShown = false;
    }
    notifyListeners();
}

void ShellController::setRightPaneOpen(bool open)
{
    if (m_rightPaneOpen == open)
        return;
    m_rightPaneOpen = open;
    notifyListeners();
}

void ShellController::setTrayFolded(bool folded)
{
    if (m_trayFolded == folded)
        return;
    m_trayFolded = folded;
    notifyListeners();
}

bool ShellController::toggleTray()
{
    m_trayFolded = !m_trayFolded;
    notifyListeners();
    return m_trayFolded;
}

std::optional<QString> ShellController::adjacentConversation(int offset) const
{
    if (m_visibleOrder.isEmpty())
        return std::nullopt;
    const qsizetype at = m_conversationId ? m_visibleOrder.indexOf(*m_conversationId) : -1;
    // With the open conversation missing from the order, or none open, stepping back starts at the
    // last entry and stepping forward at the first.
    if (at < 0)
        return offset < 1 ? m_visibleOrder.last() : m_visibleOrder.first();
    const qsizetype target = at + offset;
    if (target < 0 || target >= m_visibleOrder.size())
        return std::nullopt;
    return m_visibleOrder.at(target);
}

} // namespace ruvo
