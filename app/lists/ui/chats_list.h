#pragma once
// The phone layout's chats tab: the "Chats" header with the filter and "New conversation"
// buttons, an optional filter field, and one list of the workspace's conversations in groups
// ("Recent", a link to Saved, "Direct messages", "Guests", "Channels") ending with "Browse
// channels". The order holds still while a pointer is pressed on the list.

#include "base/notifier.h"
#include "lists/list_model.h"
#include "server/api.h"
#include "shared/mark_sources.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace ruvo {

class GuestLinkStore;
class MessageOutbox;
class SharedChannelsStore;
class VirtualColumn;

struct ChatsListArgs {
    using Action = std::function<void()>;

    RuvoApi *api = nullptr;
    QList<Channel> channels;
    QSet<QString> onlineUserIds;
    std::function<void(const Channel &)> onOpenConversation;
    Action onRefresh;
    Action onNewMessage;
    Action onCreateChannel;
    Action onOpenSaved;
    Action onBrowseChannels;
    CallStates calls;
    MessageOutbox *outbox = nullptr;
    bool loading = false;
    std::optional<QString> loadError;
    // Opens the dialog that makes a guest link; the guest dialogs live with the guest screens.
    Action onNewGuestLink;
};

// A count in the chats list: filled in light token sets, outlined in the dark one.
class CountBadge : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(qint64 count, QWidget *parent = nullptr);
    void setCount(qint64 count);
    QString text() const { return countText(m_count); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qint64 m_count;
};

class ChatsList : public QWidget {
    Q_OBJECT
public:
    explicit ChatsList(QWidget *parent = nullptr);
    ~ChatsList() override;

    void setArgs(ChatsListArgs args);
    const ChatsListArgs &args() const { return m_args; }

    const ChatsEntries &entries() const { return m_entries; }
    const ChatsListState &listState() const { return m_state; }
    VirtualColumn *list() const { return m_column; }
    QLineEdit *filterField() const { return m_filter; }
    QWidget *rowFor(const QString &key) const;

    // A pointer went down on the list (true), or up or was cancelled (false).
    void press(bool down);
    void toggleFilter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Rows;
    friend class Rows;

    void rebuildList();
    void openNewMenu();

    ChatsListArgs m_args;
    ChatsListState m_state;
    ChatsEntries m_entries;
    MarkSources m_sources;
    bool m_thawQueued = false;

    std::unique_ptr<Rows> m_rows;
    QWidget *m_filterToggle = nullptr;
    QWidget *m_newButton = nullptr;
    QWidget *m_filterBox = nullptr;
    QLineEdit *m_filter = nullptr;
    VirtualColumn *m_column = nullptr;
};

} // namespace ruvo
