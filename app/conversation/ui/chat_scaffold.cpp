/*
 * Builds the conversation screen and keeps it in step with the ConversationEngine it owns. The
 * constructor makes the engine and the send path first, then the message column and the right
 * pane, then connects the signals, and starts the engine last. Notices from the engine and the
 * needs-you store end in rebuild(), which reads their state afresh and updates the existing
 * widgets, while setArgs() runs just the refreshes whose inputs changed. The list, the send path
 * and the engine's view reports share one end pin, m_pin. Once the engine reports the channel
 * deleted, rebuild() switches to a separate page, and setArgs() and resizing no longer lay out the
 * conversation.
 */
#include "conversation/ui/chat_scaffold.h"

#include "attachments/ui/message_attachments.h"
#include "base/async.h"
#include "compose/attachable_file.h"
#include "sharing/ui/share_out_actions.h"
#include "compose/ui/attachment_drop_zone.h"
#include "compose/ui/attachment_file_dialog.h"
#include "conversation/chat_send.h"
#include "conversation/ui/chat_scaffold_areas.h"
#include "conversation/ui/message_actions.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/outbox_views.h"
#include "conversation/ui/flat_controls.h"
#include "conversation/ui/slot_bar.h"
#include "conversation/ui/thread_pane.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ruvo {

// A bare line edit that reports its text to the engine but sends nothing. It carries the object
// name "composer", and the parent owns it.
QWidget *standInComposer(const ComposerContext &context, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("composer"));
    field->setPlaceholderText(context.hint);
    field->setAccessibleName(context.hint);
    field->setMinimumHeight(40);
    // The engine is also the connection's context, so Qt drops the connection when the engine is
    // destroyed and the captured pointer is not used after that. textChanged fires for text set by
    // code as well as for typing.
    if (ConversationEngine *engine = context.engine)
        QObject::connect(field, &QLineEdit::textChanged, engine,
                         [engine](const QString &text) { engine->inputChanged(text); });
    return field;
}

// The api, clock and timers are dereferenced here without a test, so the caller must supply them.
// Drafts, outbox, photos, meetings and most hooks may be absent, and the parts that need them are
// then left out.
ChatScaffold::ChatScaffold(Args args, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("chat-scaffold"));
    setAutoFillBackground(false);
    // makeMessages() calls this hook without testing it, so it must hold a function before the
    // body is built.
    if (!m_hooks.composer)
        m_hooks.composer = conversationComposer;
    // The engine receives these options once. A later setArgs() replaces m_args but hands the
    // engine no new item, message or channel.
    ConversationEngine::Options options;
    options.item = m_args.item;
    options.initialMessage = m_args.initialMessage;
    options.readGated = m_args.readGated;
    m_engine =
        std::make_unique<ConversationEngine>(*m_args.api, m_args.outbox, m_args.services, m_args.channel, options);
    if (m_hooks.connector)
        m_engine->setConnector(m_hooks.connector);
    // Sending needs both the draft store and the outbox. Without either, m_send stays null, and
    // makeMessages() then gives the composer no send path, files or drafts and builds no drop
    // zone.
    if (m_args.drafts && m_args.outbox) {
        ChatSend::Hooks sendHooks;
        sendHooks.holdEndPin = [this] { m_pin.hold(); };
        m_send = std::make_unique<ChatSend>(*m_args.api, *m_args.drafts, *m_args.outbox, *m_engine,
                                            std::move(sendHooks), *m_args.services.clock);
        // The shared pointer lives in the lambda, so one dialog object serves each pick and lasts
        // as long as the picker or a copy of it.
        m_send->useDraftFiles(
            [dialog = std::make_shared<SystemAttachmentFileDialog>(this)] { return pickAttachmentFiles(*dialog); });
        connect(m_send.get(), &ChatSend::activity, this, [this] {
            if (m_hooks.onActivity)
                m_hooks.onActivity();
        });
        connect(m_send.get(), &ChatSend::replyKept, this, [this] {
            if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
                bars->showSnackBar(kReplyKept, SnackBarHost::standardDuration);
        });
        m_actions = new MessageActions(*m_send, this);
        m_actions->setRefocus([this](const Message &m) {
            // A reply's composer while its thread shows, else the conversation's.
            const bool inThread = m_threadPane && m_threadPane->isVisible() && m_engine->threadParent()
                                  && m.parentId() == std::optional(m_engine->threadParent()->id());
            // When the pane stands in place of the messages, the conversation's composer is not
            // visible, so the thread's composer is chosen even for a message outside the thread.
            // With no thread pane either, the target is null and the focus stays where it is.
            QWidget *target = inThread || !(m_composer && m_composer->isVisible())
                                  ? (m_threadPane ? m_threadPane->composer() : nullptr)
                                  : m_composer;
            if (target && target->isVisible())
                target->setFocus(Qt::OtherFocusReason);
        });
    }
    m_searchResult = m_args.initialMessage;
    // Ids marked when a message arrives are claimed later by the list's claimArrival hook, set in
    // makeHistory(). rebuild() clears the queue when the channel is deleted.
    m_arrivals = std::make_unique<WorkspaceArrivalQueue>(*m_args.services.clock);
    connect(m_engine.get(), &ConversationEngine::arrived, this, [this](const QString &id) { m_arrivals->mark(id); });

    // The stack starts with one page, the conversation. rebuild() adds the deleted-channel page
    // only when it is needed.
    m_stack = new QStackedLayout(this);
    auto *screen = new PlacingBox(this);
    m_screen = screen;
    m_stack->addWidget(m_screen);

    // ---- the conversation column ----
    m_main = new SurfaceBox(Token::surface, m_screen);
    m_main->setObjectName(QStringLiteral("conversation-column"));
    markRegion(m_main, ScreenRegion::main);
    m_main->setAccessibleName(m_args.channel.label());
    auto *main = bareColumn(m_main);
    m_header = new ConversationHeader(m_main);
    main->addWidget(m_header);
    if (m_hooks.meetings && m_hooks.meetings->chipSlot) {
        // The hook may return null when there is nothing to show, so the result is tested before
        // it joins the layout.
        m_meetingChip = m_hooks.meetings->chipSlot(m_args.channel, gutter(), m_main);
        if (m_meetingChip)
            main->addWidget(m_meetingChip);
    }
    if (m_args.outbox) {
        m_outboxStatus = new OutboxStatus(
            m_args.outbox, OutboxStatusMode::full,
            OutboxViewer{m_args.photos, m_args.api->me() ? std::optional(m_args.api->me()->username()) : std::nullopt},
            m_main);
        main->addWidget(m_outboxStatus);
    }
    m_errorRow = loadErrorRow(
        gutter(), [this] { detach(m_engine->reloadHistory(false)); }, m_main);
    main->addWidget(m_errorRow);

    // The conversation's body (slot bar to composer); in a channel it is the work's Messages tab,
    // with the decisions after their source messages and the rest in a footer after the newest
    // messages.
    QWidget *messages = m_args.channel.isDm() || !m_hooks.panes.work ? makeMessages(m_main, {}, nullptr) : makeWork();
    // makeMessages() creates m_list, m_newMessages, m_composer and m_drop, and the connections
    // below use them. In the work case they exist only if the work hook calls work.history before
    // it returns.
    main->addWidget(messages, 1);
    connect(m_newMessages, &QPushButton::clicked, this, [this] {
        // With newer messages still unloaded, scrolling cannot reach the latest one, so the engine
        // has to load it first.
        if (m_engine->hasNewer())
            detach(m_engine->jumpToLatest());
        else // the newest of them in view, not past it into a tall decision footer
            m_list->scrollToEndAfterLayout(true, true);
    });
    // m_drop is made only when m_send exists, so m_send needs no test of its own in here.
    if (m_drop) {
        // No drops while a send takes the draft's files.
        m_sendListener = m_send->listen(this, [this] {
            m_drop->setZoneEnabled(!m_send->sending());
            // A thread's reply takes its files: the thread's pane takes no drops meanwhile.
            if (m_threadPane)
                refreshPane();
        });
    }

    m_rule = new RuleLine(Qt::Vertical, Token::line, m_screen);
    m_paneBox = new SurfaceBox(Token::surface, m_screen);
    m_paneBox->setObjectName(QStringLiteral("right-pane"));
    markRegion(m_paneBox, ScreenRegion::complementary);
    bareColumn(m_paneBox);
    m_rule->hide();
    m_paneBox->hide();

    // The room beside the pane changes with the width, so the pane is refreshed before the parts
    // are placed. After deletion this is skipped, because rebuild() has already sent the thread
    // pane away.
    screen->onResize = [this] {
        if (!m_engine->channelDeleted()) {
            refreshPane();
            place();
        }
    };

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut works only while the focus is in this widget or a child of it. While disabled
    // it leaves Escape to other handlers.
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        // The pane closes first, because in replace mode the composer can stay hidden until the
        // pane has gone, and a hidden composer is not given the focus.
        closePane();
        if (m_composer && m_composer->isVisible())
            m_composer->setFocus(Qt::ShortcutFocusReason);
    });

    // ---- the engine ----
    m_engine->setReadMarkPacer([this](std::function<void()> send) { afterNextPaint(this, std::move(send)); });
    // A scroll to the end goes after the next frame, after the change that asked for it has been
    // shown (a burst's last change shows at once).
    connect(m_engine.get(), &ConversationEngine::scrollToEnd, m_list,
            [this](bool animated, bool newestInView) { m_list->scrollToEndAfterLayout(animated, newestInView); });
    // The first load at an inbox item anchors the view at it; until then the pin follows the end.
    connect(m_engine.get(), &ConversationEngine::fitAnchor, m_list, [this] {
        // The pin is switched before the fit because the list holds a pointer to m_pin and should
        // find it already anchored.
        if (m_engine->pinAnchored())
            m_pin.anchor();
        m_list->fitAnchor();
    });
    // The engine learns from these reports whether the reader is near the end, anchored or pinned.
    // Both a moving view and a finished scroll send one, since coming to rest can change the
    // answer without a further move.
    const auto reportView = [this] { m_engine->setView(m_list->nearEnd(), m_pin.anchored(), m_pin.pinned()); };
    connect(m_list, &MessageList::viewMoved, this, reportView);
    // A scroll that comes to rest at the end pins the view where it stands.
    connect(m_list->column(), &VirtualColumn::scrollEnded, this, reportView);
    connect(m_engine.get(), &ConversationEngine::activity, this, [this] {
        if (m_hooks.onActivity)
            m_hooks.onActivity();
    });
    connect(m_engine.get(), &ConversationEngine::presence, this, [this](const QString &id, bool online) {
        if (m_hooks.onPresence)
            m_hooks.onPresence(id, online);
    });
    connect(m_engine.get(), &ConversationEngine::removeChannel, this, [this](const QString &id) {
        if (m_hooks.onRemoveChannel)
            m_hooks.onRemoveChannel(id);
    });
    // The pane shows one thing at a time, so opening a thread closes the info view and forgets the
    // open decision.
    connect(m_engine.get(), &ConversationEngine::threadOpened, this, [this] {
        m_infoOpen = false;
        m_decisionOpen.reset();
    });
    connect(m_engine.get(), &ConversationEngine::workbenchRefresh, this, [this] {
        if (m_workbench && m_work.refresh)
            m_work.refresh();
    });
    // While the engine still holds a burst of the socket's messages for later turns, the screen
    // follows it once a frame, not once a turn; the burst's end shows at once.
    m_rebuilds = std::make_unique<FramePacer>(*m_args.services.clock, *m_args.services.timers, [this] { rebuild(); });
    m_engineListener = m_engine->listen(this, [this] {
        // If notices come with 2, 1 and 0 items waiting, the first two only ask for a paced
        // rebuild and the third rebuilds at once.
        if (m_engine->socketItemsWaiting() > 0)
            m_rebuilds->ask();
        else
            m_rebuilds->runNow();
    });

    followRevision();
    followReminders();

    m_slot.setCanOpen(m_hooks.canOpenChannel);
    // An item with an empty row key has no row to find in the store, so no store is followed and
    // no store listener is made.
    std::shared_ptr<NeedsYouStore> store = m_args.item && !m_args.item->rowKey.isEmpty() ? m_args.needsYou : nullptr;
    m_slot.follow(store, m_args.item ? std::optional(m_args.item->rowKey) : std::nullopt);
    if (m_slot.store())
        m_storeListener = m_slot.store()->listen(this, [this] { rebuild(); });
    // Only what the header shows of the stores rebuilds it: a rebuild moves the focus and the layout.
    m_sources.follow(this, nullptr, m_args.api, nullptr, [this] {
        if (headerMarks() != m_headerMarks)
            refreshHeader();
    });

    // Keys and presses anywhere in the conversation feed the read gate; they are never taken.
    qApp->installEventFilter(this);
    // This first rebuild fills in the header, list and pane from the engine's initial state, so
    // the screen is whole before any loading begins.
    rebuild();
    // Starting comes last, once the listeners above are connected, so what the engine reports
    // while starting reaches the screen.
    detach(m_engine->start());
}

// Installed on the application, because input goes to the child widget under the pointer or focus
// and this widget would not see it. It therefore runs for every event in the program and must stay
// cheap.
bool ChatScaffold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // Application filters also receive events for objects that are not widgets, and the cast
        // drops those. isAncestorOf() is false for the widget itself, hence the separate test for
        // m_main. The right pane is a sibling of m_main, so input there does not count.
        if (auto *w = qobject_cast<QWidget *>(watched);
            w && m_main->isVisible() && (w == m_main || m_main->isAncestorOf(w)))
            m_engine->userInput();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The event filter goes first, so no input reaches the engine during teardown. The listeners go
// before dispose(), so a notice from it cannot start a rebuild() on a screen being destroyed.
ChatScaffold::~ChatScaffold()
{
    qApp->removeEventFilter(this);
    m_engineListener.reset();
    m_storeListener.reset();
    m_revisionListener.reset();
    // A page route dies with its screen: nothing to give back.
    m_engine->dispose();
}

void ChatScaffold::setArgs(Args args)
{
    // The new values must be in place before any helper runs, since the helpers read m_args. The
    // old ones are kept only for the comparisons below.
    const Args before = std::exchange(m_args, std::move(args));
    if (m_args.workspaceRevision != before.workspaceRevision)
        followRevision();
    const std::optional<QString> oldKey = before.item ? std::optional(before.item->rowKey) : std::nullopt;
    const std::optional<QString> key = m_args.item ? std::optional(m_args.item->rowKey) : std::nullopt;
    // The slot moves when the row key or the store changes; a different item object with the same
    // key changes nothing here.
    const bool slotMoved = key != oldKey || m_args.needsYou != before.needsYou;
    if (slotMoved) {
        // The old store's listener is released before the slot turns to another store, so the
        // former store can no longer cause rebuilds.
        m_storeListener.reset();
        if (m_slot.follow(key ? m_args.needsYou : nullptr, key) && m_slot.store())
            m_storeListener = m_slot.store()->listen(this, [this] { rebuild(); });
    }
    if (m_engine->channelDeleted()) {
        rebuild();
        return;
    }
    // Only the parts whose inputs changed: the shell hands over its values on many changes that
    // touch nothing here (another conversation's unread count, someone else's presence).
    const Channel &was = before.channel, &is = m_args.channel;
    // These are the channel values the list shows. A missing peer counts as not an agent, as it
    // does for agentDm in refreshList(), so a peer that appears and is an agent does count as a
    // change.
    const bool named = was.label() != is.label() || was.name() != is.name() || was.isDm() != is.isDm()
                       || (was.peer() && was.peer()->isAgent()) != (is.peer() && is.peer()->isAgent());
    const bool placed = before.paneWidth != m_args.paneWidth || before.rightPaneMode != m_args.rightPaneMode
                        || before.phone != m_args.phone;
    const bool compact = before.compactHeader != m_args.compactHeader || before.showBack != m_args.showBack
                         || before.hideBack != m_args.hideBack;
    // The slot is looked up again only when its key or store moved, and before the refreshes below
    // that draw from it.
    if (slotMoved)
        m_slotNow = slot();
    refreshHeader(); // redrawn only when what it shows changed
    if (slotMoved || compact)
        refreshSlot();
    // followReminders() reads compactHeader and showBack, which set compact, and phone, which sets
    // placed, so either flag must lead here.
    if (compact || placed)
        followReminders();
    if (named)
        refreshList();
    if (named || placed) {
        refreshPane();
        place();
        noticePane(paneShown());
    }
}

// Brings the reminders widget in line with the layout and can be called repeatedly: it creates one
// only when missing and deletes one only when present. A phone with a back button counts as
// compact even if compactHeader is off.
void ChatScaffold::followReminders()
{
    const bool compact = m_args.compactHeader || (m_args.showBack && m_args.phone);
    if (compact && !m_reminders && m_hooks.meetings && m_hooks.meetings->reminders)
        m_reminders = m_hooks.meetings->reminders(m_main);
    else if (!compact && m_reminders)
        delete m_reminders.data();
}

void ChatScaffold::followRevision()
{
    // Released first, so a null revision leaves no listener and an old revision stops reporting to
    // the engine.
    m_revisionListener.reset();
    if (m_args.workspaceRevision)
        m_revisionListener = m_args.workspaceRevision->listen(this, [this] { m_engine->workspaceChanged(); });
}

// Stacks the slot bar, search card, history, typing line and composer from top to bottom, with the
// history taking the spare height. The caller must lay out the returned widget, which is the drop
// zone around the body when files can be dropped and the body itself otherwise. In a direct
// message, cards is empty and footer is null.
QWidget *ChatScaffold::makeMessages(QWidget *parent, RowDecorator cards, QWidget *footer)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("conversation-body"));
    auto *column = bareColumn(box);
    m_slotBar = new SlotBar(box);
    m_slotBar->hide();
    column->addWidget(m_slotBar);
    m_searchCard = new QWidget(box);
    bareColumn(m_searchCard);
    column->addWidget(m_searchCard);
    column->addWidget(makeHistory(box, std::move(cards), footer), 1);

    m_typing = textLabel(QString(), TextRole::meta, Token::inkMuted, box, QStringLiteral("typing-line"));
    m_typing->setWordWrap(false);
    m_typing->setContentsMargins(int(gutter()), 0, int(gutter()), 4);
    m_typing->setMinimumHeight(4);
    column->addWidget(m_typing);

    auto *composerBox = new QWidget(box);
    auto *composerRow = new QHBoxLayout(composerBox);
    composerRow->setContentsMargins(int(gutter()), 0, int(gutter()), 12);
    // The send path, the files and the drafts are given together or are all null. The hook may
    // return no widget, so uses of m_composer test it.
    m_composer = m_hooks.composer(ComposerContext{m_args.channel, composerHint(), std::nullopt, m_engine.get(),
                                                  m_send.get(), m_send ? m_send->draftFiles() : nullptr,
                                                  m_send ? m_args.drafts : nullptr, m_args.services.timers},
                                  composerBox);
    if (m_composer)
        composerRow->addWidget(m_composer);
    column->addWidget(composerBox);
    // Files dropped on the body join the conversation's draft.
    if (AttachmentDraftController *files = m_send ? m_send->draftFiles() : nullptr) {
        // A channel named general shows as #general; a direct message uses its label with no sign
        // in front.
        const QString target =
            m_args.channel.isDm() ? m_args.channel.label() : QStringLiteral("#") + m_args.channel.name();
        m_drop = new AttachmentDropZone(files, box, target, parent);
        return m_drop;
    }
    return box;
}

// The list, the loading view and the new-messages button are siblings that HistoryArea positions
// itself, without a layout. refreshChrome() decides which of them show.
QWidget *ChatScaffold::makeHistory(QWidget *parent, RowDecorator cards, QWidget *footer)
{
    auto *history = new HistoryArea(parent);
    m_history = history;
    m_history->setObjectName(QStringLiteral("history"));
    MessageList::Hooks listHooks;
    listHooks.row = rowCallbacks();
    listHooks.row.onOpenThread = [this](const Message &m) { openThread(m); };
    listHooks.claimArrival = [this](const QString &id) { return m_arrivals->claim(id); };
    // The meeting card first, then the work's cards of the message.
    RowDecorators &decorators = m_rowDecorators;
    // Starts from a fresh copy of the hook's decorators, so the prepend and append below cannot
    // pile up.
    decorators = m_hooks.rowDecorators;
    if (m_hooks.meetings && m_hooks.meetings->card.has)
        decorators.prepend(m_hooks.meetings->card);
    if (cards.has)
        decorators.append(std::move(cards));
    // makeTrailing() picks this up at the first refreshList(), so it has to be set before the
    // first rebuild.
    m_workFooter = footer;
    // With no decorators the two hooks stay unset and the list has nothing to ask for after a row.
    if (!decorators.isEmpty()) {
        listHooks.hasAfter = [this](const Message &m) { return rowDecorated(m_rowDecorators, m); };
        listHooks.makeAfter = [this](const Message &m) { return decorateRow(m_rowDecorators, m); };
    }
    m_list = new MessageList(m_args.photos, &m_pin, std::move(listHooks), *m_args.services.clock, m_history);
    m_progress = new QWidget(m_history);
    auto *progress = bareColumn(m_progress);
    // This stretch and the one below the ring keep it centred in the height the unsent messages
    // leave free.
    progress->addStretch(1);
    progress->addWidget(new RuvoBusyRing(24, m_progress), 0, Qt::AlignHCenter);
    progress->addStretch(1);
    auto *pendingScroll = new QScrollArea(m_progress);
    pendingScroll->setObjectName(QStringLiteral("loading-pending"));
    pendingScroll->setFocusPolicy(Qt::NoFocus);
    // As tall as the unsent messages, shrinking to leave the ring its room.
    pendingScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    pendingScroll->setFrameShape(QFrame::NoFrame);
    pendingScroll->setWidgetResizable(true);
    pendingScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pendingScroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() takes ownership of it. Its layout is installed
    // before that call, as QScrollArea expects.
    auto *pendingBox = new QWidget;
    bareColumn(pendingBox);
    pendingScroll->setWidget(pendingBox);
    pendingBox->setAutoFillBackground(false); // the scroll area fills what it is given
    pendingScroll->hide();
    m_loadingPendingBox = pendingScroll;
    progress->addWidget(pendingScroll);
    m_newMessages = new QPushButton(m_history);
    m_newMessages->setObjectName(QStringLiteral("new-messages"));
    setButtonKind(m_newMessages, ButtonKind::filled);
    m_newMessages->setIcon(ruvoGlyphIcon(RuvoGlyph::chevronDown, RuvoContext::of(this).ruvo().onAccent));
    m_newMessages->setIconSize(QSize(16, 16));
    m_newMessages->hide();
    history->list = m_list;
    history->progress = m_progress;
    history->floating = m_newMessages;
    // The composer's limit follows the reported height: 400 lets it grow to 324, and 60 gives 0,
    // because Qt accepts no negative maximum. The composer is made after this hook is set, so it
    // may still be missing when a height arrives.
    history->onHeight = [this](int h) {
        if (m_composer)
            m_composer->setMaximumHeight(std::max(0, h - 76));
    };
    return history;
}

// Control is turned round here: the work hook receives a factory for the message body and decides
// where it goes and which cards and footer it carries. The result is kept in m_work so that the
// engine's refresh signal can reach the workbench later.
QWidget *ChatScaffold::makeWork()
{
    ConversationWorkInputs work;
    work.channel = m_args.channel;
    work.history = [this](QWidget *parent, RowDecorator cards, QWidget *footer) {
        return makeMessages(parent, std::move(cards), footer);
    };
    // The source message is shown through the search-result card, so refreshing the chrome is
    // enough and the list is left alone.
    work.openSource = [this](const Message &m) {
        m_searchResult = m;
        refreshChrome();
    };
    work.activity = [this] {
        if (m_hooks.onActivity)
            m_hooks.onActivity();
    };
    // On phones a decision opens in a sheet over the work instead.
    if (!m_args.phone)
        work.openDecision = [this](const QString &id) { openDecision(id); };
    // New answers to hasAfter: the rows are laid out again.
    work.cardsChanged = [this] {
        // The input is the same as before, so Update::all is needed; with Update::changed,
        // unchanged messages would not be asked for their cards again. The list may not exist yet
        // if the hook reports early.
        if (m_list)
            m_list->setInput(m_list->input(), MessageList::Update::all);
    };
    work.footerChanged = [this] {
        if (m_list)
            m_list->trailingChanged();
    };
    m_work = m_hooks.panes.work(std::move(work), m_main);
    m_workbench = m_work.widget;
    return m_work.widget;
}

// The message actions come first and fill the whole structure, then attachments and person are set
// on top; in the other order the assignment would wipe them. Without m_actions those two are the
// only callbacks.
MessageRowCallbacks ChatScaffold::rowCallbacks()
{
    MessageRowCallbacks callbacks;
    if (m_actions) {
        const std::optional<User> me = m_args.api->me();
        MessageActionHandlers base;
        base.clipboard = m_args.services.clipboard;
        base.decision = [this](const Message &m) { proposeDecision(m); };
        base.reply = [this](const Message &m) { openThread(m); };
        // The guarded pointer lets a row outlive the api: sharing then does nothing.
        base.share = [this, api = QPointer<RuvoApi>(m_args.api)](const Message &m, std::optional<QPoint> at) {
            if (api)
                ruvo::detach(shareMessage(this, m_args.services, *api, m, at));
        };
        // The user's id and the direct-message flag are captured as they are when the callbacks
        // are built, not looked up when a menu opens.
        callbacks = m_actions->rowCallbacks(
            MessageMenuContext{me ? std::optional<QString>(me->id()) : std::nullopt, m_args.channel.isDm(),
                               [services = m_args.services](const Message &m) { return canShareMessage(m, services); }},
            base);
    }
    callbacks.attachments = attachmentCardsFor(m_args.api, m_args.services);
    // Looks in the current directory on each call, so later profile changes are seen. The answer
    // is empty when the api has gone, when no directory is loaded, or when the name is not in it.
    callbacks.person = [api = QPointer<RuvoApi>(m_args.api)](const QString &username) -> std::optional<User> {
        const ProfileDirectory directory = api ? api->profiles().value() : ProfileDirectory();
        if (!directory)
            return std::nullopt;
        const auto found = directory->constFind(username);
        return found == directory->constEnd() ? std::nullopt : std::optional<User>(*found);
    };
    return callbacks;
}

QString ChatScaffold::composerHint() const
{
    const Channel &c = m_args.channel;
    return c.isDm() ? QStringLiteral("Message ") + c.label() : QStringLiteral("Message #") + c.name();
}

QString ChatScaffold::metaText() const { return m_header->metaText(); }

// Runs on each notice, so its steps must be repeatable and must not recreate widgets that are
// still right. The slot comes first because later steps use it, and the focus comes last because
// it depends on what place() has made visible.
void ChatScaffold::rebuild()
{
    if (m_engine->channelDeleted()) {
        // The page is built once and reused by later rebuilds. Its back action stays empty when
        // the conversation shows no back button.
        if (!m_deleted) {
            std::function<void()> onBack;
            if (m_args.showBack && !m_args.hideBack)
                onBack = [this] { back(); };
            m_deleted = deletedChannelPage(gutter(), std::move(onBack), this);
            m_stack->addWidget(m_deleted);
        }
        m_stack->setCurrentWidget(m_deleted);
        m_arrivals->clear();
        // Deletion waits for the event loop, since this rebuild may have been set off from inside
        // the pane itself.
        if (m_threadPane)
            m_threadPane->deleteLater();
        m_escape->setEnabled(false);
        followRoute(false);
        noticePane(false);
        return;
    }
    // Once per build: the slot is found among every needs-you item.
    m_slotNow = slot();
    refreshHeader();
    refreshSlot();
    refreshChrome();
    refreshList();
    refreshPane();
    place();
    noticePane(paneShown());
    // This request waits: the flag stays set through later rebuilds until the thread's composer is
    // visible to take the focus.
    if (m_focusThreadComposer && m_threadPane && m_threadPane->composer() && m_threadPane->isVisible()) {
        m_focusThreadComposer = false;
        m_threadPane->composer()->setFocus(Qt::OtherFocusReason);
    }
    // Unlike the thread's request, this one is cleared at the first rebuild whether or not the
    // composer could take the focus.
    if (std::exchange(m_focusComposer, false) && !paneShown() && m_composer && m_composer->isVisible())
        m_composer->setFocus(Qt::OtherFocusReason);
}

QWidget *ChatScaffold::makeSearchCard(const Message &m)
{
    SearchResultCard card;
    card.message = m;
    card.who = m_args.photos ? m_args.photos->nameOf(m.username()) : m.username();
    card.now = m_args.services.clock->now().toLocal();
    card.api = m_args.api;
    card.services = m_args.services;
    card.gutter = gutter();
    // Dropping the result makes refreshChrome() remove the card with deleteLater(), so the card is
    // still alive while its own click is being handled.
    card.dismiss = [this] {
        m_searchResult.reset();
        rebuild();
    };
    // Captured by value, because m refers to the message in m_searchResult, which dismissing or
    // another result replaces.
    card.openThread = [this, m] { openThread(m); };
    return searchResultCard(card, m_searchCard);
}

// Made without a parent and handed to the list by refreshList(), which later updates it through
// m_olderError and m_loadEarlierButton.
QWidget *ChatScaffold::makeLeading()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("load-earlier"));
    auto *l = bareColumn(box, 4);
    l->setContentsMargins(0, 8, 0, 8);
    m_olderError = textLabel({}, TextRole::meta, Token::danger, box, QStringLiteral("older-error"));
    m_olderError->setAlignment(Qt::AlignCenter);
    l->addWidget(m_olderError);
    m_loadEarlierButton = textButton(QStringLiteral("Load earlier messages"), RuvoGlyph::later, box);
    m_loadEarlierButton->setObjectName(QStringLiteral("load-earlier-messages"));
    connect(m_loadEarlierButton, &QPushButton::clicked, this, [this] { detach(m_engine->loadOlder()); });
    l->addWidget(m_loadEarlierButton, 0, Qt::AlignHCenter);
    return box;
}

QWidget *ChatScaffold::makeTrailing()
{
    auto *box = new QWidget;
    auto *l = bareColumn(box);
    m_jump = new QWidget(box);
    auto *jl = bareColumn(m_jump, 4);
    jl->setContentsMargins(0, 8, 0, 8);
    QLabel *below = textLabel(QStringLiteral("Newer messages below"), TextRole::meta, Token::inkMuted, m_jump);
    below->setAlignment(Qt::AlignCenter);
    jl->addWidget(below);
    m_jumpButton = textButton(QStringLiteral("Jump to latest"), RuvoGlyph::chevronDown, m_jump);
    m_jumpButton->setObjectName(QStringLiteral("jump-to-latest-messages"));
    connect(m_jumpButton, &QPushButton::clicked, this, [this] { detach(m_engine->jumpToLatest()); });
    jl->addWidget(m_jumpButton, 0, Qt::AlignHCenter);
    l->addWidget(m_jump);
    // Adding the footer to this layout moves it out of the parent the work hook gave it, so it
    // scrolls with the messages.
    if (m_workFooter)
        l->addWidget(m_workFooter);
    // Null when there is no outbox, so later uses of m_pending test it.
    if ((m_pending = makePending(std::nullopt, gutter(), box)))
        l->addWidget(m_pending);
    return box;
}

// Shows the outbox's messages for this channel, narrowed to one thread when parentId is set. It is
// called for the list's trailing part and again for the loading view, and returns null without an
// outbox.
PendingMessages *ChatScaffold::makePending(std::optional<QString> parentId, double gutter, QWidget *parent)
{
    if (!m_args.outbox)
        return nullptr;
    PendingMessages::Args pa;
    pa.filter.conversationId = m_args.channel.id();
    pa.filter.parentId = std::move(parentId);
    pa.directStyle = m_args.channel.isDm();
    pa.gutter = gutter;
    const std::optional<User> &me = m_args.api->me();
    return new PendingMessages(m_args.outbox, pa,
                               OutboxViewer{m_args.photos, me ? std::optional(me->username()) : std::nullopt}, parent);
}

void ChatScaffold::refreshChrome()
{
    m_errorRow->setVisible(m_engine->loadError().has_value());
    // The search-result card.
    const QString cardId = m_searchResult ? m_searchResult->id() : QString();
    // The shown message's id is kept on the holder, so rebuilds leave the card alone until a
    // different message, or none, is to be shown. Only direct children are deleted, as their own
    // children go with them.
    if (m_searchCard->property("shownId").toString() != cardId) {
        for (QWidget *w : m_searchCard->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->deleteLater();
        if (m_searchResult)
            m_searchCard->layout()->addWidget(makeSearchCard(*m_searchResult));
        m_searchCard->setProperty("shownId", cardId);
    }
    m_searchCard->setVisible(bool(m_searchResult));

    const bool loading = m_engine->loading();
    // Has to run before the loading view is hidden. Hiding it would take the focus off an unsent
    // message, and the hand-over to the composer would no longer notice that it had been there.
    refreshLoadingPending(loading);
    m_progress->setVisible(loading);
    m_list->setVisible(!loading);

    const int unseen = m_engine->unseen();
    // Read before setVisible() changes the answer. isHidden() reflects the button's own flag, so
    // it is right even while the whole screen is not shown.
    const bool appearing = unseen > 0 && !loading && m_newMessages->isHidden();
    m_newMessages->setVisible(unseen > 0 && !loading);
    if (unseen > 0) {
        const QString text =
            QString::number(unseen) + (unseen == 1 ? QStringLiteral(" new message") : QStringLiteral(" new messages"));
        // Measured and placed when its count, its looks or its showing change, not on every
        // rebuild (the button keeps its size hint until its text or font changes).
        if (appearing || text != m_newMessages->text() || m_newMessages->size() != m_newMessages->sizeHint()) {
            m_newMessages->setText(text);
            m_newMessages->adjustSize();
            // The button is in no layout, so a new size takes effect only when the history area
            // places its children again.
            static_cast<HistoryArea *>(m_history)->placeChildren();
        }
    }

    if (const auto &who = m_engine->typingUser()) {
        const QString name = m_args.photos ? m_args.photos->nameOf(*who) : *who;
        m_typing->setText(name + QStringLiteral(" is typing…"));
    } else if (!m_typing->text().isEmpty()) {
        m_typing->clear();
    }
}

// Unsent messages stay visible while the list is hidden for loading: a temporary view is made when
// loading starts and deleted when it ends. Calls in between only update its hidden ids.
void ChatScaffold::refreshLoadingPending(bool loading)
{
    auto *scroll = static_cast<QScrollArea *>(m_loadingPendingBox);
    if (loading && !m_loadingPending) {
        m_loadingPending = makePending(std::nullopt, gutter(), scroll->widget());
        if (m_loadingPending)
            scroll->widget()->layout()->addWidget(m_loadingPending);
    } else if (!loading && m_loadingPending) {
        // The list's own view shows them from now on; keys on one of them go on in the composer.
        const bool hadFocus = m_loadingPending->isAncestorOf(QApplication::focusWidget());
        // Deleted at once, not later, so the checks below already find it gone and hide the scroll
        // area. The focus has to be read before this line.
        delete m_loadingPending.data();
        if (hadFocus && m_composer && m_composer->isVisibleTo(this))
            m_composer->setFocus(Qt::OtherFocusReason);
    }
    // Messages the history already holds are hidden here by client id, so none shows both as sent
    // and as unsent.
    if (m_loadingPending)
        m_loadingPending->setHiddenIds(m_engine->loadedClientIds());
    scroll->setVisible(bool(m_loadingPending));
}

// Updates the controls before and after the messages, then gives the list a complete new input.
// The controls are kept between calls, and their member pointers tell whether they have been made.
void ChatScaffold::refreshList()
{
    const Channel &c = m_args.channel;
    // The leading control while older history exists.
    if (m_engine->hasOlder()) {
        if (!m_loadEarlierButton)
            m_list->setLeading(makeLeading());
        const bool busy = m_engine->loadingOlder();
        m_loadEarlierButton->setText(busy ? QStringLiteral("Loading earlier messages…")
                                          : QStringLiteral("Load earlier messages"));
        m_loadEarlierButton->setEnabled(!busy && !m_engine->reloading());
        m_olderError->setText(m_engine->olderError().value_or(QString()));
        m_olderError->setVisible(m_engine->olderError().has_value());
    } else if (m_loadEarlierButton) {
        // Both pointers are cleared along with the control, so if older history turns up again the
        // test above builds a new one.
        m_loadEarlierButton = nullptr;
        m_olderError = nullptr;
        m_list->setLeading(nullptr);
    }
    // The trailing part is made once, at the first refresh, and m_jump marks that it exists.
    if (!m_jump)
        m_list->setTrailing(makeTrailing());
    const bool jump = m_engine->hasNewer();
    // Equal values mean the widget is in the wrong state: hidden while wanted, or shown while not.
    // Only such a change alters the trailing height, so the column is refreshed just then.
    if (m_jump->isHidden() == jump) {
        m_jump->setVisible(jump);
        m_list->column()->refresh();
    }
    m_jumpButton->setEnabled(!m_engine->reloading());
    if (m_pending)
        m_pending->setHiddenIds(m_engine->loadedClientIds());

    // The pin is let go before setInput(), so the new messages are not laid out with the view
    // still held to the end.
    if (m_engine->newerLetGo())
        m_pin.unpin();
    MessageListInput in;
    in.messages = m_engine->messages();
    in.label = c.isDm() ? c.label() : c.name();
    in.isDm = c.isDm();
    in.agentDm = c.isDm() && c.peer() && c.peer()->isAgent();
    if (const auto &me = m_args.api->me()) {
        in.myUsername = me->username();
        in.meId = me->id();
    }
    in.newIndex = m_engine->newIndex();
    in.centerMessage = m_engine->centerMessage();
    in.anchorId = m_engine->inboxAnchor();
    if (m_engine->threadParent())
        in.openThreadId = m_engine->threadParent()->id();
    in.anchorFraction = m_engine->inboxAnchor() ? 0.3 : 0;
    in.showThreads = true;
    in.beginning = m_engine->beginningLoaded();
    if (m_args.item)
        in.anchorItemKind = m_args.item->kind;
    // What follows the unchanged messages is asked again only when the meeting cards come or go
    // (the work's cards say so themselves).
    const bool cardsShown = m_hooks.meetings && m_hooks.meetings->cardsShown && m_hooks.meetings->cardsShown();
    // When the cards go from absent to shown, this is false once and all rows are asked again; the
    // next refresh finds the same value and takes the cheaper update.
    const bool cardsKept = cardsShown == m_meetingCardsShown;
    m_meetingCardsShown = cardsShown;
    m_list->setInput(std::move(in), cardsKept ? MessageList::Update::changed : MessageList::Update::all);
}

void ChatScaffold::resizeEvent(QResizeEvent *e) { QWidget::resizeEvent(e); }

void ChatScaffold::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A dialog or page closing over a widget that has gone (a row's toolbar, a finished slot)
    // gives the focus back to the composer rather than the window's first control.
    if (Route *route = Route::of(this); route && m_composer)
        route->addFocusFallback(m_composer);
}

// The constructor turned off automatic background filling, so this fill is what paints the
// surface. The colour is read at each paint, so a changed theme shows at the next one.
void ChatScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().surface);
}

} // namespace ruvo
