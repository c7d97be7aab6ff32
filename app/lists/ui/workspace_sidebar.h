#pragma once
// The clear-desk sidebar: the workspace header, the search row, the fixed rows (Inbox, Calendar,
// Saved, People), the conversation list with its filter and sections, the ongoing-call bar and
// the footer with the account and the alerts chip. The shell hands it everything it shows with
// setArgs() on each of its builds and gets every action back through the callbacks; the sidebar
// keeps only presentation state (filter, collapsed sections, frozen orders) and calls no server.

#include "account/quiet_hours.h"
#include "base/notifier.h"
#include "lists/list_model.h"
#include "server/api.h"
#include "shared/mark_sources.h"
#include "workspace/inbox_signal.h"
#include "workspace/shell_types.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace ruvo {

class Clock;
class GuestLinkStore;
class MessageOutbox;
class SharedChannelsStore;
class SpineButton;
class SpineIconButton;
class SlotBadgePop;
class SlotFade;
class SpineRow;
class VirtualColumn;

struct WorkspaceSidebarArgs {
    using Action = std::function<void()>;

    RuvoApi *api = nullptr;
    QList<Channel> channels;
    std::optional<QString> selectedConversationId;
    QSet<QString> onlineUserIds;
    bool loading = false;
    std::optional<QString> loadError;
    Action onRefresh;
    Action onCreateChannel;
    Action onNewMessage;
    Action onSearch;
    Action onOpenAccount;
    Action onOpenGuide;
    Action onOpenSaved;
    Action onOpenPeople;
    std::function<void(const Channel &)> onOpenConversation;
    std::optional<ShellPane> selectedPane;
    Action onOpenInbox;
    Action onBack;    // empty: the history cannot go back
    Action onForward; // empty: the history cannot go forward
    CallStates calls;
    MessageOutbox *outbox = nullptr;                 // the sidebar follows its changes
    std::optional<QuietHoursPreferences> quietHours; // none until loaded: no alerts chip
    // The chip's box in the window's coordinates.
    std::function<void(QRect chip)> onPauseAlerts;
    Action onBrowseChannels;
    QWidget *callAccessory = nullptr; // placed unchanged between the list and the footer
    QString title = QStringLiteral("Ruvo workspace");
    Action onInvitePeople;      // admins only
    Action onWorkspaceSettings; // admins only
    int width = 240;
    std::function<void(const QStringList &ids)> onVisibleOrder;
    InboxSignal inboxSignal;
    Action onOpenCalendar;        // only when meetings are on
    const Clock *clock = nullptr; // the present time of the alerts chip
    // Opens the dialog that makes a guest link; the guest dialogs live with the guest screens.
    Action onNewGuestLink;
};

class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceSidebar(QWidget *parent = nullptr);
    ~WorkspaceSidebar() override;

    // The shell's build: takes the arguments and shows them.
    void setArgs(WorkspaceSidebarArgs args);
    const WorkspaceSidebarArgs &args() const { return m_args; }

    // What the list shows now (for the shell and tests).
    const SidebarEntries &entries() const { return m_entries; }
    const SidebarListState &listState() const { return m_state; }
    bool fixedRowsPinned() const { return m_pinned; }
    VirtualColumn *list() const { return m_column; }
    QLineEdit *filterField() const;
    // The row widget of a conversation, while it is on screen.
    SpineRow *rowFor(const QString &conversationId) const;

    // The list area's hold, as pointer and focus report it.
    void hold(std::optional<bool> pointer, std::optional<bool> focus);
    void toggleFilter();

    QSize sizeHint() const override { return QSize(m_args.width, 600); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Rows;
    friend class Rows;

    void rebuild();
    void rebuildList();
    void rebuildFrame();
    void follow();
    void setFilterText(const QString &text);
    void openMenu(QWidget *anchor, QList<std::pair<QString, QString>> entries, std::function<void(QString)> chosen);
    void newGuestLink();
    void pauseAlerts(QWidget *chip);
    QWidget *makeFixedRows(QWidget *parent);
    void bindFixedRows(QWidget *rows);

    WorkspaceSidebarArgs m_args;
    SidebarListState m_state;
    SidebarEntries m_entries;
    QString m_filterText;
    bool m_pinned = true;

    MarkSources m_sources;
    QMetaObject::Connection m_focusWatch;

    std::unique_ptr<Rows> m_rows;
    QWidget *m_desk = nullptr;
    SpineButton *m_header = nullptr;
    SlotFade *m_markFade = nullptr;  // the header mark's
    SlotFade *m_inboxFade = nullptr; // the Inbox row's tray
    SlotBadgePop *m_inboxPop = nullptr;
    SpineIconButton *m_back = nullptr;
    SpineIconButton *m_forward = nullptr;
    SpineButton *m_search = nullptr;
    QWidget *m_pinnedRows = nullptr;
    VirtualColumn *m_column = nullptr;
    QWidget *m_accessorySlot = nullptr;
    QPointer<QWidget> m_accessory;
    SpineButton *m_profile = nullptr;
    SpineButton *m_chip = nullptr;
    QWidget *m_footer = nullptr;
};

} // namespace ruvo
