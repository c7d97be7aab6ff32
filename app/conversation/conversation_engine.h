#pragma once
// The open conversation without its widgets: paged history with the inbox window, live changes
// over the conversation's own socket (kept through every read by the change logs), typing, read
// marking through the read gate, and threads. The screen reads its state, calls its actions and
// reports where the view is; the shell hears activity, presence and removal through signals.

#include "base/async.h"
#include "base/backoff.h"
#include "base/clock.h"
#include "base/guard.h"
#include "base/notifier.h"
#include "base/sliced_queue.h"
#include "conversation/history_handover.h"
#include "conversation/history_merge.h"
#include "conversation/read_gate.h"
#include "inbox/inbox_targets.h"
#include "platform/services.h"
#include "server/api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class MessageOutbox;

class ConversationEngine : public ChangeNotifier {
    Q_OBJECT
public:
    struct Options {
        std::optional<InboxItemTarget> item{};
        std::optional<Message> initialMessage{};
        // After a load the read mark waits for the read gate; false marks read at once.
        bool readGated = true;
    };
    // Opens the channel socket (subscribed to the conversation); RuvoApi::connect by default.
    using Connector = std::function<QCoro::Task<SocketPtr>(QString channelId)>;

    static constexpr int kPageSize = 50;
    static constexpr int kWindowMin = 50;
    static constexpr int kWindowMax = 200;
    static constexpr int kMaxRetries = 5;
    static constexpr Millis kTypingShown{4000};
    static constexpr Millis kTypingEvery{3000};
    static constexpr Millis kReadDelay{1000};
    // How long a new connection waits for the server's "subscribed" before catching up anyway.
    static constexpr Millis kSubscribedWait{3000};
    // While the view follows the end, history this far behind it is let go (in steps of a few
    // pages, so a live message rarely costs more than its row); "Load earlier messages" reads it
    // again. What is loaded, its reloads and its memory follow what a person can scroll to.
    static constexpr int kKeptAtEnd = 500;
    static constexpr int kLetGoStep = 100;
    // Away from the end (reading further up, or held at an inbox item), live messages past this
    // many are let go instead of loaded: the list then ends before the newest and reads them
    // again a window at a time as the view comes to its end; "Jump to latest" and the
    // new-messages button read the latest page at once. A flood nobody follows holds this much.
    static constexpr int kKeptAway = 500;
    // What the socket hands over in one turn of the event loop: a burst beyond it waits, in
    // order, for the next turns, so each turn's list update stays small.
    static constexpr int kSocketItemsPerTurn = 200;

    static inline const QString kOlderError = QStringLiteral("Earlier messages could not load. Try again.");
    static inline const QString kNotSynchronized = QStringLiteral("History could not be synchronized.");
    static inline const QString kThreadOffline =
        QStringLiteral("Replies need a connection to load. You can still queue a reply.");
    static inline const QString kSomeone = QStringLiteral("someone");
    static inline const QString kConnecting = QStringLiteral("connecting…");
    static inline const QString kOnline = QStringLiteral("online");
    static inline const QString kOffline = QStringLiteral("offline");

    // services.clock and services.timers are required; settings (application state) may be null.
    // The outbox may be null (nothing is delivered then).
    ConversationEngine(RuvoApi &api, MessageOutbox *outbox, Services services, Channel channel, Options options,
                       QObject *parent = nullptr);
    ~ConversationEngine() override;

    void setConnector(Connector connector) { m_connector = std::move(connector); }
    // Where the read mark of a followed arrival waits: the screen holds it until the row has
    // painted, so the request is not made in the pass that shows the message. Unset, it goes at once.
    using Pacer = std::function<void(std::function<void()>)>;
    void setReadMarkPacer(Pacer pacer) { m_readPacer = std::move(pacer); }

    // ---- actions ----
    // The first load, then the read mark or gate, then the socket attempt.
    QCoro::Task<> start();
    QCoro::Task<> reloadHistory(bool quiet = false);
    QCoro::Task<> loadOlder();
    // Shared by concurrent callers; at once outside the inbox window.
    QCoro::Task<> jumpToLatest();
    QCoro::Task<> reloadInboxWindow();
    // At most one read mark in flight; a call meanwhile has it sent once more after it answers.
    QCoro::Task<> markRead();
    // Opens the thread of a top-level message once its replies are in (or failed to load).
    QCoro::Task<> openThread(Message parent);
    void closeThread();
    // The info pane or a decision took the right pane: a thread still loading stays closed.
    void paneOpened();
    // The same conversation handed another inbox item (or none): starts over when it differs.
    void switchTo(std::optional<InboxItemTarget> item, std::optional<Message> initialMessage);
    void handleChannelDeleted();
    // The shell's workspace revision moved.
    void workspaceChanged();
    // The composer's text changed.
    void inputChanged(const QString &text);
    // A key or pointer press in the conversation area.
    void userInput();
    // Where the view is: fewer than 100 px from the end, whether the end pin is anchored at an
    // inbox item, and whether it holds the view to the end (a view behind it for a moment, in a
    // glide or a layout, still follows it).
    void setView(bool nearEnd, bool pinAnchored, bool pinned = false);
    // The screen's own actions, applied where the message is shown (history, thread, parent) and
    // recorded for reads in flight like live changes.
    void applyReactions(const QString &messageId, const Reactions &reactions);
    void applyLocalUpdate(const Message &message) { applyUpdate(message); }
    void applyLocalDelete(const QString &messageId) { applyDelete(messageId); }
    void dispose();

    // ---- state ----
    const Channel &channel() const { return m_channel; }
    // Raised when the conversation starts over (another inbox item) or is disposed.
    quint64 conversationGeneration() const { return m_conversationGen.value(); }
    const std::optional<InboxItemTarget> &item() const { return m_item; }
    const QList<Message> &messages() const { return m_messages; }
    bool hasSeen(const QString &id) const { return m_seenIds.contains(id); }
    // The delivery ids of the loaded messages (a pending message among them is shown once).
    const QSet<QString> &loadedClientIds() const { return m_clientIds; }
    bool hasOlder() const { return m_hasOlder; }
    // What is loaded reaches the conversation's first message (a read said so; a failed first
    // load knows nothing of it).
    bool beginningLoaded() const { return m_historyRead && !m_hasOlder; }
    // What the next screen of this conversation may start from: none while loading, after a
    // failed load, in an inbox window or once the conversation is refused or deleted.
    std::optional<LoadedHistory> loadedHistory() const;
    // The list ends before the latest message (an inbox window, or newer messages let go).
    bool hasNewer() const { return m_hasNewer; }
    // Newer messages were let go while the view was away; they are read again on the way there.
    bool newerLetGo() const { return m_newerLetGo; }
    bool loadingOlder() const { return m_loadingOlder; }
    const std::optional<QString> &olderError() const { return m_olderError; }
    bool loading() const { return m_loading; }
    bool reloading() const { return m_reloading; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool historyReady() const { return m_historyReady; }
    std::optional<int> newIndex() const { return m_newIndex; }
    int unseen() const { return m_unseen; }
    const std::optional<Message> &centerMessage() const { return m_centerMessage; }
    const std::optional<Message> &searchResult() const { return m_searchResult; }
    const std::optional<QString> &inboxAnchor() const { return m_inboxAnchor; }
    const std::optional<QString> &windowAnchorId() const { return m_windowAnchorId; }
    bool inboxWindow() const { return m_item && m_hasNewer; }
    bool accessDenied() const { return m_accessDenied; }
    bool channelDeleted() const { return m_channelDeleted; }
    const std::optional<Message> &threadParent() const { return m_threadParent; }
    const QList<Message> &threadReplies() const { return m_threadReplies; }
    const std::optional<QString> &threadNotice() const { return m_threadNotice; }
    const QString &socketStatus() const { return m_socketStatus; }
    bool socketOpen() const { return bool(m_socket); }
    bool retryScheduled() const { return m_reconnectTimer.isActive(); }
    // Online, subscribed, and caught up with what came before the subscription: from here on
    // new messages come by the socket.
    bool caughtUpLive() const
    {
        return m_socketStatus == kOnline && !m_subscribedWait.isActive() && !m_reloading && m_readers.isEmpty()
               && m_socketQueue.waiting() == 0;
    }
    int reconnectAttempts() const { return m_reconnectBackoff.tries(); }
    const std::optional<QString> &typingUser() const { return m_typingUser; }
    bool pinAnchored() const { return m_pinAnchored; }
    const ReadGate &readGate() const { return m_gate; }
    // A read mark is waiting to go or on its way.
    bool readMarkInFlight() const { return m_markInFlight || m_markPaced; }
    int historyReadsInFlight() const { return int(m_readers.size()); }
    // Socket messages and events received but not yet taken in (a burst's later slices).
    int socketItemsWaiting() const { return m_socketQueue.waiting(); }

signals:
    void activity();
    void presence(const QString &userId, bool online);
    void removeChannel(const QString &channelId);
    // After the next frame: to the end (animated or not), or fit the inbox anchor into view.
    // With `newestInView`, the end only so far as the newest message stays in view: what follows
    // the history (a channel's decision cards) must not push it out of sight.
    void scrollToEnd(bool animated, bool newestInView = false);
    void fitAnchor();
    // A live message the view follows to the end, before it is shown: its row rises into place.
    void arrived(const QString &messageId);
    // A thread opened (the screen closes its info and decision panes).
    void threadOpened();
    // A message was deleted (live or by the person); a thread on it is gone with it.
    void messageDeleted(const QString &messageId);
    // The workbench beside the conversation should refresh.
    void workbenchRefresh();

private:
    class ReadHandle;
    struct Stale {};

    Guard mounted() const;
    Guard historyGuard() const;
    ReadHandle beginRead();
    void record(const HistoryChange &change);
    void install(QList<Message> list);
    bool takeHandedHistory();
    void installOlder(const QList<Message> &page, const QList<HistoryChange> &changes);
    // Reads the older page a press asked for while a reload ran, once nothing reads the history.
    void loadAskedOlder();
    void letGoFarHistory();
    bool atViewEnd() const;
    bool keepsToEnd() const;
    void letGoNewer();
    QCoro::Task<> readNewer();
    void forgetLoaded(const Message &message);
    void resetForSwitch();
    std::optional<QString> inboxAnchorId() const;
    QCoro::Task<std::optional<MessagesAround>> loadInboxAround(QString anchorId, int limit);
    QCoro::Task<> loadLatest();
    QCoro::Task<bool> sharedLatest(quint64 serial);
    QCoro::Task<> refreshThread(Guard history);
    void openInboxThread(const MessagesAround &window);
    void afterFirstLoad(bool succeeded);
    void checkReadGate();
    void markReadAfterPaint();
    void denyAccess();

    void awaitSubscription();
    QCoro::Task<> connectConversation();
    void scheduleReconnect();
    void closeSocket();
    // What the socket said, in the order it said it.
    struct SocketItem {
        enum class Kind { status, message, event } kind;
        QString status{};
        Message message{};
        json::Object event{};
    };
    void takeSocketItem(const SocketItem &item);
    void onSocketStatus(const QString &status);
    void onEvent(const json::Object &event);
    void acceptMessage(const Message &message);
    void applyUpdate(const Message &message);
    void applyDelete(const QString &id);
    void applyReaction(const QString &id, const QString &emoji, const QString &username, bool add);
    void showTyping(const QString &username);
    void outboxChanged();

    RuvoApi *m_api;
    QPointer<MessageOutbox> m_outbox;
    Clock &m_clock;
    Timers &m_timers;
    QPointer<platform::PlatformSettings> m_settings;
    Channel m_channel;
    std::optional<InboxItemTarget> m_item;
    bool m_readGated;
    Connector m_connector;
    bool m_disposed = false;

    QList<Message> m_messages;
    QSet<QString> m_seenIds;
    QSet<QString> m_clientIds;
    bool m_hasOlder = false;
    bool m_loadingOlder = false;
    // "Load earlier messages" was pressed while a reload ran, or a reload outran its page.
    bool m_olderAsked = false;
    std::optional<QString> m_olderError;
    bool m_loading = true;
    bool m_reloading = false;
    std::optional<QString> m_loadError;
    bool m_historyReady = false;
    bool m_historyRead = false;
    QPointer<HistoryHandOver> m_handOver;
    Generation m_historyGen;
    QList<HistoryLogPtr> m_readers;
    std::optional<int> m_newIndex;
    int m_unseen = 0;
    std::optional<Message> m_centerMessage;
    std::optional<Message> m_searchResult;
    Generation m_conversationGen;
    bool m_openingInbox = false;
    bool m_reloadAfterOpen = false;
    std::optional<QString> m_inboxAnchor;
    std::optional<QString> m_windowAnchorId;
    std::optional<Message> m_windowAnchor;
    bool m_hasNewer = false;
    bool m_newerLetGo = false;
    // Live messages loaded since the view was last at the end and not followed there.
    int m_keptAway = 0;
    std::optional<SharedTask<bool>> m_latestLoad;
    quint64 m_latestSerial = 0;
    std::optional<Message> m_threadParent;
    QList<Message> m_threadReplies;
    std::optional<QString> m_threadNotice;
    Generation m_threadGen;
    bool m_accessDenied = false;
    bool m_channelDeleted = false;
    bool m_nearEnd = true;
    bool m_pinned = true;
    bool m_pinAnchored = false;

    SocketPtr m_socket;
    SlicedQueue<SocketItem> m_socketQueue{this, kSocketItemsPerTurn, [this](SocketItem item) { takeSocketItem(item); }};
    QString m_socketStatus = kConnecting;
    bool m_connecting = false;
    // 2 s doubling to 30 s, five tries.
    Backoff m_reconnectBackoff{
        {.first = std::chrono::seconds(2), .cap = std::chrono::seconds(30), .maxTries = kMaxRetries}};
    Timer m_reconnectTimer;
    Timer m_subscribedWait;
    bool m_outboxInterrupted = false;
    std::optional<QString> m_typingUser;
    Timer m_typingTimer;
    qint64 m_lastTypingSentUs = 0;
    QMetaObject::Connection m_deliveredConnection;
    ChangeNotifier::Listener m_outboxListener;
    ReadGate m_gate;
    bool m_markInFlight = false;
    bool m_markAgain = false;
    Pacer m_readPacer;
    bool m_markPaced = false;
};

} // namespace ruvo
