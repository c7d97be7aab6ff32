#pragma once
// The screen of one open conversation: the header, the inbox slot bar, the search-result card,
// the history (MessageList over the ConversationEngine), the typing line and the composer, and
// the right pane (a thread, or the info pane) beside or in place of the conversation.
// While a pane replaces the conversation, the conversation stays built but hidden, so closing
// the pane (Escape, the back control, a refused pop) returns to the same scroll position and
// composer; focus goes back to the composer. The other features' screens it shows (the work, the
// people page, the search, the sheets and dialogs) are the shell's, handed over as its panes; the
// screen places them. Its parts, right pane and actions are in chat_scaffold_*.cpp.

#include "conversation/conversation_engine.h"
#include "conversation/ui/conversation_composer.h"
#include "conversation/ui/conversation_header.h"
#include "conversation/ui/conversation_meetings.h"
#include "conversation/ui/conversation_panes.h"
#include "conversation/ui/conversation_slot.h"
#include "conversation/ui/end_pin.h"
#include "conversation/ui/thread_pane.h"
#include "conversation/right_pane_mode.h"
#include "shared/mark_sources.h"

#include <QPointer>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QShortcut;
class QStackedLayout;

namespace ruvo {

class AttachmentDraftController;
class AttachmentDropZone;
class ChatSend;
class FramePacer;
class MessageActions;
class MessageList;
class MessageOutbox;
class ConversationDrafts;
class OutboxStatus;
class PendingMessages;
class ProfilePhotoSource;
class SlotBar;
class WorkspaceArrivalQueue;

// What the right pane shows.
struct RightPane {
    enum class Kind { info, decision, thread };
    Kind kind = Kind::thread;
    QString decisionId{};
    friend bool operator==(const RightPane &, const RightPane &) = default;
};
// The region name a pane is announced with: "Thread", "Info" or "Decision".
QString rightPaneLabel(const RightPane &pane);

// Whether the pane takes the place of the conversation in a screen `width` px wide.
bool rightPaneReplaces(RightPaneMode mode, double width, double paneWidth);

// The composer the owner puts under the history (and in a thread pane).
struct ComposerContext {
    Channel channel;
    QString hint;                          // "Message #general", "Message Bob Stone"
    std::optional<Message> threadParent{}; // a thread's composer
    ConversationEngine *engine = nullptr;
    // The conversation's send and its draft's files (none where it cannot send).
    ChatSend *send = nullptr;
    AttachmentDraftController *attachments = nullptr;
    ConversationDrafts *drafts = nullptr;
    // What times a voice message's recording; none: no voice messages.
    Timers *timers = nullptr;
};
using ComposerFactory = std::function<QWidget *(const ComposerContext &context, QWidget *parent)>;

// What the screen hands the info pane it asks for: close it, the channel was deleted from it,
// it changed the channel's access, and the call (none for an agent's direct message).
struct InfoPaneActions {
    std::function<void()> close{};
    std::function<void(const QString &channelId)> deleted{};
    std::function<void()> changed{};
    std::function<void()> call{};
    std::function<void()> search{};
};

// A plain text field with the hint, until the full composer is put in its place.
QWidget *standInComposer(const ComposerContext &context, QWidget *parent);

class ChatScaffold : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDeletedTitle = QStringLiteral("Channel deleted");
    static inline const QString kDeletedText =
        QStringLiteral("This channel has been deleted. Choose another conversation to continue.");
    static inline const QString kLoadError = QStringLiteral("Messages couldn’t load. Your draft is safe.");
    static inline const QString kReplyKept =
        QStringLiteral("The thread was deleted. Your reply was moved to the message box.");

    struct Args {
        RuvoApi *api = nullptr;
        MessageOutbox *outbox = nullptr;
        ConversationDrafts *drafts = nullptr;
        Services services{};
        ProfilePhotoSource *photos = nullptr;
        Channel channel{};
        std::optional<Message> initialMessage{};
        bool showBack = false;
        bool hideBack = false;
        double paneWidth = 340;
        RightPaneMode rightPaneMode = RightPaneMode::automatic;
        bool readGated = true;
        std::optional<QString> backLabel{};
        bool compactHeader = false;
        // The phone set of type roles is in use (gutter 16, Done leaves the conversation).
        bool phone = false;
        std::optional<InboxItemTarget> item{};
        std::shared_ptr<NeedsYouStore> needsYou{};
        QSet<QString> onlineUserIds{};
        // The shell's workspace revision: each change reloads the history quietly.
        Notifier<qint64> *workspaceRevision = nullptr;
        bool callHere = false;
        // The screen is a page route of its own (the phone layout): while a pane replaces the
        // conversation, the route refuses to pop and a refused pop closes the pane.
        bool pageRoute = false;
    };

    struct Hooks {
        ComposerFactory composer = conversationComposer;
        // The info pane (none: there is no info pane and no info action).
        std::function<QWidget *(QWidget *parent, const InfoPaneActions &actions)> infoPane{};
        std::function<void()> onActivity{};
        std::function<void(const QString &userId, bool online)> onPresence{};
        std::function<void(const Channel &)> onStartCall{};
        std::function<void(const QString &channelId)> onRemoveChannel{};
        std::function<void(bool open)> onRightPane{};
        // What a back action means where no navigator pops the screen (the desk frame).
        std::function<void()> onBack{};
        std::function<void(const InboxItemTarget &)> onOpenInboxItem{};
        std::function<bool(const QString &channelId)> canOpenChannel{};
        // Opens the socket of the conversation; the api's by default (tests give their own).
        ConversationEngine::Connector connector{};
        // What follows message rows (each decorator adds its widget under the rows it has one for).
        RowDecorators rowDecorators{};
        // The conversation's meetings (none: no chip, cards or schedule action).
        std::optional<ConversationMeetings> meetings{};
        // The other features' screens it shows (the shell's).
        ConversationPanes panes{};
    };

    ChatScaffold(Args args, Hooks hooks, QWidget *parent = nullptr);
    ~ChatScaffold() override;

    // The shell's values changed (presence, calls, widths, the pane mode); the conversation
    // itself (channel, item, initial message) stays: a new one is a new screen.
    void setArgs(Args args);
    const Args &args() const { return m_args; }

    ConversationEngine *engine() const { return m_engine.get(); }
    MessageList *list() const { return m_list; }
    QWidget *composer() const { return m_composer; }
    ConversationHeader *header() const { return m_header; }
    SlotBar *slotBar() const { return m_slotBar; }
    QWidget *conversationColumn() const { return m_main; }
    // The drop zone over the body; none where the screen cannot send.
    AttachmentDropZone *dropZone() const { return m_drop; }
    QWidget *paneBox() const { return m_paneBox; }
    ThreadPane *threadPane() const { return m_threadPane; }
    // The channel's work tabs around the history; none in a direct message.
    QWidget *workbench() const { return m_workbench; }

    std::optional<RightPane> pane() const;
    bool paneShown() const { return pane().has_value(); }
    // Whether the shown pane stands in place of the conversation.
    bool paneReplacing() const;
    double gutter() const { return m_args.phone ? 16 : 24; }
    QString title() const { return m_args.channel.label(); }
    QString metaText() const;
    std::optional<ConversationSlot> slot();

    void openThread(const Message &parent);
    void openInfo();
    // A decision of the channel's workbench in the right pane.
    void openDecision(const QString &decisionId);
    void closePane();
    // A message's "decision" action: the decision editor on the channel's own work data.
    void proposeDecision(const Message &message);
    // The header's back control: a replacing pane closes; otherwise the navigator pops or the
    // owner decides.
    void back();
    void headerAction(const QString &value);
    // The workspace search over this conversation alone; a message it finds shows in the
    // search-result card.
    void searchConversation();
    // A direct conversation's people on a page of their own; a channel's in the workbench.
    void showMembers();
    // What the header shows of the guest and shared stores.
    QList<bool> headerMarks() const;
    void newGuestLink();
    QCoro::Task<> endGuestChat();
    void openPeopleOutside();
    void showSearchResult(Message message);
    void finishSlot(bool leave, std::optional<LaterAnswer> later = std::nullopt,
                    std::optional<QString> rowKey = std::nullopt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void rebuild();
    void place();
    void refreshHeader();
    void refreshSlot();
    // Reminder banners over the main column while the screen is compact.
    void followReminders();
    void refreshList();
    void refreshLoadingPending(bool loading);
    void refreshPane();
    void refreshChrome();
    void noticePane(bool open);
    void followRoute(bool replacing);
    void openSlot(const std::optional<NeedsYouGroup> &row);
    QWidget *makeLeading();
    QWidget *makeTrailing();
    QWidget *makeSearchCard(const Message &m);
    InfoPaneActions infoActions(std::function<void()> close);
    QString composerHint() const;
    // The unsent messages of the conversation, or of the thread with this parent.
    PendingMessages *makePending(std::optional<QString> parentId, double gutter, QWidget *parent);
    // The rows' callbacks: the message actions where the conversation can send, and the files' cards.
    MessageRowCallbacks rowCallbacks();
    // The conversation's body: the slot bar, the search-result card, the history, the typing line
    // and the composer, in the drop zone for the draft's files (in a channel, the work's Messages
    // tab).
    QWidget *makeMessages(QWidget *parent, RowDecorator cards, QWidget *footer);
    // The history, with what follows its rows (cards: the work's, after their source messages).
    QWidget *makeHistory(QWidget *parent, RowDecorator cards, QWidget *footer);
    // The channel's work around the history (from the shell's builder).
    QWidget *makeWork();
    // Listens to the shell's workspace revision given now.
    void followRevision();

    Args m_args;
    Hooks m_hooks;
    std::unique_ptr<ConversationEngine> m_engine;
    // The send, with the draft's files (none where the screen cannot send).
    std::unique_ptr<ChatSend> m_send;
    MessageActions *m_actions = nullptr;
    ConversationEndPin m_pin;
    // The live messages just marked, so that only their rows rise into place.
    std::unique_ptr<WorkspaceArrivalQueue> m_arrivals;
    ChangeNotifier::Listener m_engineListener;
    std::unique_ptr<FramePacer> m_rebuilds;
    ChangeNotifier::Listener m_storeListener;
    ChangeNotifier::Listener m_revisionListener;
    ChangeNotifier::Listener m_sendListener;
    // The account's guest links and shared channels: the header's actions and waiting line.
    MarkSources m_sources;
    QList<bool> m_headerMarks;
    SlotFollower m_slot;
    // The slot as the last build found it.
    std::optional<ConversationSlot> m_slotNow;
    std::optional<Message> m_searchResult;
    bool m_infoOpen = false;
    // The thread the person opened takes the focus once its pane shows.
    bool m_focusThreadComposer = false;
    // A pane that held the focus went: the composer takes it once the conversation shows.
    bool m_focusComposer = false;
    bool m_noticeShown = false;
    bool m_routeHeld = false;
    bool m_routeCouldPop = true;
    QMetaObject::Connection m_popRefused;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_screen = nullptr;
    QWidget *m_deleted = nullptr;
    QWidget *m_main = nullptr;
    AttachmentDropZone *m_drop = nullptr;
    QWidget *m_rule = nullptr;
    QWidget *m_paneBox = nullptr;
    ConversationHeader *m_header = nullptr;
    OutboxStatus *m_outboxStatus = nullptr;
    QWidget *m_errorRow = nullptr;
    SlotBar *m_slotBar = nullptr;
    QWidget *m_searchCard = nullptr;
    QWidget *m_history = nullptr;
    QWidget *m_progress = nullptr;
    MessageList *m_list = nullptr;
    bool m_meetingCardsShown = false; // as the history last asked
    QPushButton *m_newMessages = nullptr;
    QWidget *m_loadEarlier = nullptr;
    QPushButton *m_loadEarlierButton = nullptr;
    QLabel *m_olderError = nullptr;
    QWidget *m_jump = nullptr;
    QPushButton *m_jumpButton = nullptr;
    PendingMessages *m_pending = nullptr;
    // While the history loads the list is not shown: the unsent messages stand under the ring.
    QPointer<PendingMessages> m_loadingPending;
    QWidget *m_loadingPendingBox = nullptr;
    QLabel *m_typing = nullptr;
    QWidget *m_composer = nullptr;
    QPointer<ThreadPane> m_threadPane;
    QPointer<PendingMessages> m_threadPending;
    QPointer<QWidget> m_infoPane;
    QPointer<QWidget> m_workbench;
    ConversationWork m_work;
    std::optional<QString> m_decisionOpen;
    QPointer<QWidget> m_decisionPane;
    QString m_decisionPaneId;
    QPointer<QWidget> m_workFooter;
    QShortcut *m_escape = nullptr;
    QWidget *m_meetingChip = nullptr;
    QPointer<QWidget> m_reminders;
    // The history's messages by id, for the row decorators.
    // What follows a row: the meeting card, the hooks' decorators, the workbench's decisions.
    RowDecorators m_rowDecorators;
};

} // namespace ruvo
