#pragma once
// The shell's navigation model: the pane shown, the open conversation and what it was opened
// for, the right pane, the folded tray, the phone tab, and a browser-like history. It knows
// conversations only by id and holds no server data.

#include "base/notifier.h"
#include "inbox/inbox_targets.h"
#include "shell/shell_location.h"
#include "workspace/shell_types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvo {

class Message;
struct WorkspaceWorkSearchResult;

class ShellController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int maxHistory = 50;

    struct OpenOptions {
        std::shared_ptr<const Message> anchor;                 // message to scroll to
        std::optional<InboxItemTarget> item;                   // inbox item the conversation is opened for
        bool remember = true;                                  // record a history entry
        std::optional<ShellPane> via;                          // pane it was opened through; none from the list
        std::shared_ptr<const WorkspaceWorkSearchResult> work; // decision, task or file to show
    };

    explicit ShellController(QObject *parent = nullptr);

    const QList<ShellLocation> &history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }
    const ShellLocation &current() const { return m_history.at(m_historyIndex); }
    bool userNavigated() const { return m_userNavigated; }
    ShellPane pane() const { return m_pane; }
    ShellPane listPane() const { return m_listPane; }
    const std::optional<QString> &conversationId() const { return m_conversationId; }
    const std::shared_ptr<const Message> &anchor() const { return m_anchor; }
    const std::shared_ptr<const WorkspaceWorkSearchResult> &work() const { return m_work; }
    const std::optional<InboxItemTarget> &item() const { return m_item; }
    bool rightPaneOpen() const { return m_rightPaneOpen; }
    bool trayFolded() const { return m_trayFolded; }
    bool conversationShown() const { return m_conversationShown; }
    PhoneTab phoneTab() const { return m_phoneTab; }

    // Ids in the order the sidebar or chat list shows them; the list writes it as it builds,
    // so setting it does not notify.
    const QStringList &visibleOrder() const { return m_visibleOrder; }
    void setVisibleOrder(QStringList ids) { m_visibleOrder = std::move(ids); }

    // The pane the sidebar marks: the current pane, or the pane a conversation was opened through.
    std::optional<ShellPane> selectedPane() const;
    // The conversation the list marks: only one opened from the list itself.
    std::optional<QString> selectedConversationId() const;
    // The list the tray shows: the selected pane (the inbox when none), the list pane beside
    // You and Calendar. What a back control from the conversation leads to.
    ShellPane trayPane() const;

    void openPane(ShellPane pane);
    void openConversation(const QString &id) { openConversation(id, OpenOptions()); }
    void openConversation(const QString &id, OpenOptions options);
    // Puts a conversation in place without counting as the user's navigation.
    void showInConversation(const QString &id, const std::optional<InboxItemTarget> &item);
    void showList();
    // The person works in the conversation shown (its right pane opened): where the layout shows
    // the list or the conversation, the conversation stays in front, landed on or not.
    void keepConversationInFront();
    void selectTab(PhoneTab tab);
    bool back();
    bool forward();
    // Replaces the start entry, unless the user has navigated already.
    void land(const ShellLocation &location);
    // A conversation was deleted or vanished: drop it from the history and close it if open.
    void removeConversation(const QString &id);

    void setRightPaneOpen(bool open);
    void setTrayFolded(bool folded);
    bool toggleTray();

    // The conversation before (-1) or after (+1) the open one in the visible order; no wrap-around.
    std::optional<QString> adjacentConversation(int offset) const;

private:
    void remember(const ShellLocation &location);
    void setPane(ShellPane pane);
    void showConversation(const QString &id, std::shared_ptr<const Message> anchor = {},
                          std::optional<InboxItemTarget> item = {},
                          std::shared_ptr<const WorkspaceWorkSearchResult> work = {});
    void apply(const ShellLocation &location);
    bool go(int offset);

    QList<ShellLocation> m_history;
    int m_historyIndex = 0;
    bool m_userNavigated = false;
    ShellPane m_pane = ShellPane::inbox;
    ShellPane m_listPane = ShellPane::inbox;
    std::optional<QString> m_conversationId;
    std::shared_ptr<const Message> m_anchor;
    std::shared_ptr<const WorkspaceWorkSearchResult> m_work;
    std::optional<InboxItemTarget> m_item;
    bool m_rightPaneOpen = false;
    bool m_trayFolded = false;
    bool m_conversationShown = false;
    PhoneTab m_phoneTab = PhoneTab::inbox;
    QStringList m_visibleOrder;
};

} // namespace ruvo
