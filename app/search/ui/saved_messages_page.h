#pragma once
// The saved-messages page: the messages the user saved for later, in the server's order, each
// opened in its conversation through the owner's callback or removed from the list.

#include "search/saved_messages.h"
#include "platform/services.h"
#include "search/search_results.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;
class RuvoPage;
class RuvoHeaderButton;

class SavedMessagesPage : public QWidget {
    Q_OBJECT
public:
    struct Args {
        RuvoApi *api = nullptr;
        // A saved message whose conversation is not here gets no open-in button.
        QList<Channel> channels;
        // Opens a conversation at a message.
        std::function<void(const WorkspaceSearchResult &)> onOpen;
        bool embedded = false;
        // The clock, and the sheet the files are shared through.
        Services services{};
    };
    explicit SavedMessagesPage(Args args, QWidget *parent = nullptr);
    ~SavedMessagesPage() override;

    SavedMessages *saved() const { return m_saved; }
    RuvoPage *page() const { return m_page; }
    RuvoHeaderButton *refreshButton() const { return m_refresh; }
    // The items' widgets, in order (object name "saved-item").
    QList<QWidget *> items() const { return m_items; }
    // What shows, top to bottom ("notice:…", "text:…", "item:<body>").
    QStringList shown() const;
    bool touchLayout() const;
    // The shell's conversation list changed: which items can be opened may too.
    void setChannels(QList<Channel> channels);

private:
    void rebuild();
    void rebuildChrome();
    void open(const Message &message);
    QWidget *makeItem(const Message &message, QWidget *parent);
    // What an item shows: an item whose signature is unchanged is kept through a rebuild.
    QString itemSignature(const Message &message) const;
    const Channel *channelOf(const Message &message) const;
    // The remove button and the dimming follow whether the message's removal runs.
    void applyRemoving(QWidget *item, const QString &id);

    Args m_args;
    SavedMessages *m_saved = nullptr;
    ChangeNotifier::Listener m_savedListener;
    RuvoPage *m_page = nullptr;
    RuvoHeaderButton *m_refresh = nullptr;
    QWidget *m_body = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    // The notice text last announced; empty while no notice shows.
    QString m_announced;
    QLabel *m_loadingText = nullptr;
    QWidget *m_emptyState = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listColumn = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_items;
    // The messages whose removal ran at the last build (their items are dimmed already).
    QSet<QString> m_dimmed;
    // The message whose remove button held the keys when its removal started.
    QString m_keysFrom;
};

} // namespace ruvo
