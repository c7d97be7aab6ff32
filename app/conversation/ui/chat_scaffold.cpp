#include "conversation/ui/chat_scaffold.h"

#include "base/async.h"
#include "compose/attachable_file.h"
#include "attachments/ui/message_attachments.h"
#include "compose/ui/attachment_drop_zone.h"
#include "compose/ui/attachment_file_dialog.h"
#include "compose/sharing/ui/share_out_actions.h"
#include "conversation/ui/outbox_views.h"
#include "conversation/chat_send.h"
#include "conversation/ui/message_actions.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/screen_bits.h"
#include "conversation/ui/slot_bar.h"
#include "conversation/ui/thread_pane.h"
#include "inbox/needs_you_target.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "conversation/ui/message_entries.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/text_label.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

QString rightPaneLabel(const RightPane &pane)
{
    switch (pane.kind) {
    case RightPane::Kind::info: return QStringLiteral("Info");
    case RightPane::Kind::decision: return QStringLiteral("Decision");
    case RightPane::Kind::thread: return QStringLiteral("Thread");
    }
    return {};
}

bool rightPaneReplaces(RightPaneMode mode, double width, double paneWidth)
{
    switch (mode) {
    case RightPaneMode::replace: return true;
    case RightPaneMode::side: return false;
    case RightPaneMode::automatic: return width - paneWidth < 480;
    }
    return true;
}

QWidget *standInComposer(const ComposerContext &context, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("composer"));
    field->setPlaceholderText(context.hint);
    field->setAccessibleName(context.hint);
    field->setMinimumHeight(40);
    if (ConversationEngine *engine = context.engine)
        QObject::connect(field, &QLineEdit::textChanged, engine, [engine](const QString &text) { engine->inputChanged(text); });
    return field;
}

namespace {

// The history area: the list or the progress ring, with the new-messages button floating 12 px
// above its bottom edge.
class HistoryArea : public QWidget {
public:
    explicit HistoryArea(QWidget *parent) : QWidget(parent) {}
    QWidget *list = nullptr;
    QWidget *progress = nullptr;
    QWidget *floating = nullptr;
    std::function<void(int height)> onHeight;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        placeChildren();
        if (onHeight)
            onHeight(height());
    }

public:
    void placeChildren()
    {
        if (list)
            list->setGeometry(rect());
        if (progress)
            progress->setGeometry(rect());
        if (floating) {
            const QSize s = floating->sizeHint();
            floating->setGeometry((width() - s.width()) / 2, height() - 12 - s.height(), s.width(), s.height());
            floating->raise();
        }
    }
};

// Tells its owner when it was resized (the screen places its column and pane by hand).
class PlacingBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (onResize)
            onResize();
    }
};

class SurfaceBox : public QWidget {
public:
    SurfaceBox(Token fill, QWidget *parent, bool border = false, int radius = 0)
        : QWidget(parent), m_fill(fill), m_border(border), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_border ? QPen(t.surfaceLine, 1) : Qt::NoPen);
        p.setBrush(t.colour(m_fill));
        p.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    Token m_fill;
    bool m_border;
    int m_radius;
};

QPushButton *textButton(const QString &text, RuvoGlyph glyph, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    setButtonKind(b, ButtonKind::text);
    b->setIcon(ruvoGlyphIcon(glyph, RuvoContext::of(parent).ruvo().accent));
    b->setIconSize(QSize(16, 16));
    return b;
}

QCoro::Task<> laterSheetFor(Guard guard, ChatScaffold *self, QCoro::Task<std::optional<LaterAnswer>> asking,
                            std::shared_ptr<NeedsYouStore> store, QString rowKey)
{
    const std::optional<LaterAnswer> answer = co_await std::move(asking);
    if (!guard || !answer)
        co_return;
    // The screen may have moved to another row or store meanwhile.
    if (!self->args().item || self->args().item->rowKey != rowKey || self->args().needsYou != store)
        co_return;
    self->finishSlot(true, *answer, rowKey);
}

QCoro::Task<> searchConversationFor(Guard guard, ChatScaffold *self, QCoro::Task<std::optional<Message>> asking)
{
    const std::optional<Message> picked = co_await std::move(asking);
    if (!guard || !picked)
        co_return;
    self->showSearchResult(*picked);
    // The found message shows on top; the person answers or reads on from the composer.
    if (QWidget *composer = self->composer(); composer && composer->isVisible())
        composer->setFocus(Qt::OtherFocusReason);
}

} // namespace

ChatScaffold::ChatScaffold(Args args, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("chat-scaffold"));
    setAutoFillBackground(false);
    if (!m_hooks.composer)
        m_hooks.composer = conversationComposer;
    ConversationEngine::Options options;
    options.item = m_args.item;
    options.initialMessage = m_args.initialMessage;
    options.readGated = m_args.readGated;
    m_engine = std::make_unique<ConversationEngine>(*m_args.api, m_args.outbox, m_args.services, m_args.channel, options);
    if (m_hooks.connector)
        m_engine->setConnector(m_hooks.connector);
    if (m_args.drafts && m_args.outbox) {
        ChatSend::Hooks sendHooks;
        sendHooks.holdEndPin = [this] { m_pin.hold(); };
        m_send = std::make_unique<ChatSend>(*m_args.api, *m_args.drafts, *m_args.outbox, *m_engine, std::move(sendHooks),
                                            *m_args.services.clock);
        m_send->useDraftFiles([dialog = std::make_shared<SystemAttachmentFileDialog>(this)] { return pickAttachmentFiles(*dialog); });
        connect(m_send.get(), &ChatSend::activity, this, [this] {
            if (m_hooks.onActivity)
                m_hooks.onActivity();
        });
        m_actions = new MessageActions(*m_send, this);
        m_actions->setRefocus([this](const Message &m) {
            // A reply's composer while its thread shows, else the conversation's.
            const bool inThread = m_threadPane && m_threadPane->isVisible() && m_engine->threadParent()
                                  && m.parentId() == std::optional(m_engine->threadParent()->id());
            QWidget *target = inThread || !(m_composer && m_composer->isVisible()) ? (m_threadPane ? m_threadPane->composer() : nullptr)
                                                                                    : m_composer;
            if (target && target->isVisible())
                target->setFocus(Qt::OtherFocusReason);
        });
    }
    m_searchResult = m_args.initialMessage;

    m_stack = new QStackedLayout(this);
    auto *screen = new PlacingBox(this);
    m_screen = screen;
    m_stack->addWidget(m_screen);

    // ---- the conversation column ----
    m_main = new SurfaceBox(Token::surface, m_screen);
    m_main->setObjectName(QStringLiteral("conversation-column"));
    m_main->setAccessibleName(m_args.channel.label());
    auto *main = bareColumn(m_main);
    m_header = new ConversationHeader(m_main);
    main->addWidget(m_header);
    if (m_args.outbox) {
        m_outboxStatus = new OutboxStatus(m_args.outbox, OutboxStatusMode::full,
                                          OutboxViewer{m_args.photos, m_args.api->me() ? std::optional(m_args.api->me()->username()) : std::nullopt},
                                          m_main);
        main->addWidget(m_outboxStatus);
    }
    m_errorRow = makeErrorRow();
    main->addWidget(m_errorRow);
    // The body (slot bar to composer) takes files dropped on the conversation.
    m_body = new QWidget(m_main);
    m_body->setObjectName(QStringLiteral("conversation-body"));
    auto *body = bareColumn(m_body);
    m_slotBar = new SlotBar(m_main);
    m_slotBar->hide();
    body->addWidget(m_slotBar);
    if (m_hooks.meetings && m_hooks.meetings->chipSlot) {
        m_meetingChip = m_hooks.meetings->chipSlot(m_args.channel, gutter(), m_main);
        if (m_meetingChip)
            body->addWidget(m_meetingChip);
    }
    m_searchCard = new QWidget(m_main);
    bareColumn(m_searchCard);
    body->addWidget(m_searchCard);

    // The history; in a channel it is the work's Messages tab, with the decisions after their
    // source messages and the rest in a footer after the newest messages.
    QWidget *history = m_args.channel.isDm() || !m_hooks.panes.work ? makeHistory(m_main, {}, nullptr) : makeWork();
    body->addWidget(history, 1);
    connect(m_newMessages, &QPushButton::clicked, this, [this] {
        if (m_args.item && m_engine->hasNewer())
            detach(m_engine->jumpToLatest());
        else
            m_list->scrollToEndAfterLayout(true);
    });

    m_typing = textLabel(QString(), TextRole::meta, Token::inkMuted, m_main, QStringLiteral("typing-line"));
    m_typing->setWordWrap(false);
    m_typing->setContentsMargins(int(gutter()), 0, int(gutter()), 4);
    m_typing->setMinimumHeight(4);
    body->addWidget(m_typing);

    auto *composerBox = new QWidget(m_main);
    auto *composerRow = new QHBoxLayout(composerBox);
    composerRow->setContentsMargins(int(gutter()), 0, int(gutter()), 12);
    m_composer = m_hooks.composer(
        ComposerContext{m_args.channel, composerHint(), std::nullopt, m_engine.get(), m_send.get(),
                        m_send ? m_send->draftFiles() : nullptr, m_send ? m_args.drafts : nullptr},
        composerBox);
    if (m_composer)
        composerRow->addWidget(m_composer);
    body->addWidget(composerBox);
    if (AttachmentDraftController *files = m_send ? m_send->draftFiles() : nullptr) {
        const QString target = m_args.channel.isDm() ? m_args.channel.label() : QStringLiteral("#") + m_args.channel.name();
        m_drop = new AttachmentDropZone(files, m_body, target, m_main);
        main->addWidget(m_drop, 1);
        // No drops while a send takes the draft's files.
        m_sendListener = m_send->listen(this, [this] { m_drop->setZoneEnabled(!m_send->sending()); });
    } else {
        main->addWidget(m_body, 1);
    }

    m_rule = new RuleLine(Qt::Vertical, Token::line, m_screen);
    m_paneBox = new SurfaceBox(Token::surface, m_screen);
    m_paneBox->setObjectName(QStringLiteral("right-pane"));
    bareColumn(m_paneBox);
    m_rule->hide();
    m_paneBox->hide();

    screen->onResize = [this] {
        if (!m_engine->channelDeleted()) {
            refreshPane();
            place();
        }
    };

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        closePane();
        if (m_composer && m_composer->isVisible())
            m_composer->setFocus(Qt::ShortcutFocusReason);
    });

    // ---- the engine ----
    connect(m_engine.get(), &ConversationEngine::scrollToEnd, m_list, [this](bool animated) { m_list->scrollToEndAfterLayout(animated); });
    // The first load at an inbox item anchors the view at it; until then the pin follows the end.
    connect(m_engine.get(), &ConversationEngine::fitAnchor, m_list, [this] {
        if (m_engine->pinAnchored())
            m_pin.anchor();
        m_list->fitAnchor();
    });
    connect(m_list, &MessageList::viewMoved, this, [this] { m_engine->setView(m_list->nearEnd(), m_pin.anchored()); });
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
    connect(m_engine.get(), &ConversationEngine::threadOpened, this, [this] {
        m_infoOpen = false;
        m_decisionOpen.reset();
    });
    connect(m_engine.get(), &ConversationEngine::workbenchRefresh, this, [this] {
        if (m_workbench && m_work.refresh)
            m_work.refresh();
    });
    m_engineListener = m_engine->listen(this, [this] {
        // Only the engine's changes keep what follows the unchanged messages: other sources
        // (meetings, the workbench, the inbox slot) may change those answers.
        m_engineChange = true;
        rebuild();
        m_engineChange = false;
    });

    followRevision();

    m_slot.setCanOpen(m_hooks.canOpenChannel);
    std::shared_ptr<NeedsYouStore> store = m_args.item && !m_args.item->rowKey.isEmpty() ? m_args.needsYou : nullptr;
    m_slot.follow(store, m_args.item ? std::optional(m_args.item->rowKey) : std::nullopt);
    if (m_slot.store())
        m_storeListener = m_slot.store()->listen(this, [this] {
            m_slot.compute();
            rebuild();
        });
    // Only what the header shows of the stores rebuilds it: a rebuild moves the focus and the layout.
    m_sources.follow(this, nullptr, m_args.api, nullptr, [this] {
        if (headerMarks() != m_headerMarks)
            refreshHeader();
    });

    // Keys and presses anywhere in the conversation feed the read gate; they are never taken.
    qApp->installEventFilter(this);
    rebuild();
    detach(m_engine->start());
}

bool ChatScaffold::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (auto *w = qobject_cast<QWidget *>(watched); w && m_main->isVisible() && (w == m_main || m_main->isAncestorOf(w)))
            m_engine->userInput();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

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
    const std::optional<QString> oldKey = m_args.item ? std::optional(m_args.item->rowKey) : std::nullopt;
    const auto oldStore = m_args.needsYou;
    const Notifier<qint64> *oldRevision = m_args.workspaceRevision;
    m_args = std::move(args);
    if (m_args.workspaceRevision != oldRevision)
        followRevision();
    const std::optional<QString> key = m_args.item ? std::optional(m_args.item->rowKey) : std::nullopt;
    if (key != oldKey || m_args.needsYou != oldStore) {
        m_storeListener.reset();
        if (m_slot.follow(key ? m_args.needsYou : nullptr, key) && m_slot.store())
            m_storeListener = m_slot.store()->listen(this, [this] {
                m_slot.compute();
                rebuild();
            });
    }
    rebuild();
}

void ChatScaffold::followRevision()
{
    m_revisionListener.reset();
    if (m_args.workspaceRevision)
        m_revisionListener = m_args.workspaceRevision->listen(this, [this] { m_engine->workspaceChanged(); });
}

QWidget *ChatScaffold::makeHistory(QWidget *parent, RowDecorator cards, QWidget *footer)
{
    auto *history = new HistoryArea(parent);
    m_history = history;
    m_history->setObjectName(QStringLiteral("history"));
    MessageList::Hooks listHooks;
    listHooks.row = rowCallbacks();
    listHooks.row.onOpenThread = [this](const Message &m) { openThread(m); };
    // The meeting card first, then the work's cards of the message.
    RowDecorators &decorators = m_rowDecorators;
    decorators = m_hooks.rowDecorators;
    if (m_hooks.meetings && m_hooks.meetings->card.has)
        decorators.prepend(m_hooks.meetings->card);
    if (cards.has)
        decorators.append(std::move(cards));
    m_workFooter = footer;
    if (!decorators.isEmpty()) {
        listHooks.hasAfter = [this](const QString &id) {
            const qsizetype at = m_messageIndex.value(id, -1);
            return at >= 0 && rowDecorated(m_rowDecorators, m_engine->messages().at(at));
        };
        listHooks.makeAfter = [this](const QString &id) -> QWidget * {
            const qsizetype at = m_messageIndex.value(id, -1);
            return at >= 0 ? decorateRow(m_rowDecorators, m_engine->messages().at(at)) : nullptr;
        };
    }
    m_list = new MessageList(m_args.photos, &m_pin, std::move(listHooks), *m_args.services.clock, m_history);
    m_progress = new QWidget(m_history);
    auto *progress = bareColumn(m_progress);
    progress->addWidget(new RuvoBusyRing(24, m_progress), 0, Qt::AlignCenter);
    m_newMessages = new QPushButton(m_history);
    m_newMessages->setObjectName(QStringLiteral("new-messages"));
    setButtonKind(m_newMessages, ButtonKind::filled);
    m_newMessages->setIcon(ruvoGlyphIcon(RuvoGlyph::chevronDown, RuvoContext::of(this).ruvo().onAccent));
    m_newMessages->setIconSize(QSize(16, 16));
    m_newMessages->hide();
    history->list = m_list;
    history->progress = m_progress;
    history->floating = m_newMessages;
    history->onHeight = [this](int h) {
        if (m_composer)
            m_composer->setMaximumHeight(std::max(0, h - 76));
    };
    return history;
}

QWidget *ChatScaffold::makeWork()
{
    ConversationWorkInputs work;
    work.channel = m_args.channel;
    work.history = [this](QWidget *parent, RowDecorator cards, QWidget *footer) {
        return makeHistory(parent, std::move(cards), footer);
    };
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
        if (m_list)
            m_list->setInput(m_list->input(), MessageList::Update::all);
    };
    m_work = m_hooks.panes.work(std::move(work), m_main);
    m_workbench = m_work.widget;
    return m_work.widget;
}

MessageRowCallbacks ChatScaffold::rowCallbacks()
{
    MessageRowCallbacks callbacks;
    if (m_actions) {
        const std::optional<User> me = m_args.api->me();
        MessageActionHandlers base;
        base.decision = [this](const Message &m) { proposeDecision(m); };
        base.reply = [this](const Message &m) { openThread(m); };
        base.share = [this, api = QPointer<RuvoApi>(m_args.api)](const Message &m, std::optional<QPoint> at) {
            if (api)
                ruvo::detach(shareMessage(this, *api, m, at));
        };
        callbacks = m_actions->rowCallbacks(
            MessageMenuContext{me ? std::optional<QString>(me->id()) : std::nullopt, m_args.channel.isDm(),
                               [](const Message &m) { return canShareMessage(m); }},
            base);
    }
    callbacks.attachments = attachmentCardsFor(m_args.api);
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

std::optional<RightPane> ChatScaffold::pane() const
{
    if (m_infoOpen)
        return RightPane{RightPane::Kind::info};
    if (m_decisionOpen)
        return RightPane{RightPane::Kind::decision, *m_decisionOpen};
    if (m_engine->threadParent())
        return RightPane{RightPane::Kind::thread};
    return std::nullopt;
}

bool ChatScaffold::paneReplacing() const
{
    return paneShown() && rightPaneReplaces(m_args.rightPaneMode, width(), m_args.paneWidth);
}

QString ChatScaffold::metaText() const { return m_header->metaText(); }

std::optional<ConversationSlot> ChatScaffold::slot()
{
    if (!m_args.item || m_args.item->rowKey.isEmpty())
        return std::nullopt;
    return m_slot.compute();
}

void ChatScaffold::openThread(const Message &parent)
{
    if (m_engine->channelDeleted())
        return;
    m_infoOpen = false;
    // The person asked for the thread: they write in it next.
    m_focusThreadComposer = true;
    detach(m_engine->openThread(parent));
}

void ChatScaffold::openInfo()
{
    if (m_args.channel.isGuest() || !m_hooks.infoPane)
        return;
    // With the phone set the info is a page of its own whose close goes back.
    if (m_args.phone) {
        if (Navigator *nav = Navigator::of(this)) {
            if (m_engine->threadParent())
                m_engine->closeThread();
            auto page = std::make_shared<QPointer<Route>>();
            *page = nav->push([this, page](QWidget *parent) {
                QWidget *pane = m_hooks.infoPane(parent, infoActions([page] {
                    if (*page)
                        (*page)->close();
                }));
                return pane;
            });
            return;
        }
    }
    if (m_infoOpen) {
        closePane();
        return;
    }
    m_engine->paneOpened();
    if (m_engine->threadParent())
        m_engine->closeThread();
    m_decisionOpen.reset();
    m_infoOpen = true;
    rebuild();
}

InfoPaneActions ChatScaffold::infoActions(std::function<void()> close)
{
    // On the phone the info page can outlive the screen under it.
    const QPointer<ChatScaffold> self(this);
    InfoPaneActions a;
    a.close = std::move(close);
    a.deleted = [self](const QString &) {
        if (self)
            self->m_engine->handleChannelDeleted();
    };
    a.changed = [self] {
        if (self && self->m_hooks.onActivity)
            self->m_hooks.onActivity();
    };
    a.search = [self] {
        if (self)
            self->searchConversation();
    };
    const Channel &c = m_args.channel;
    if (c.isDm() && !(c.peer() && c.peer()->isAgent()))
        a.call = [self] {
            if (self && self->m_hooks.onStartCall)
                self->m_hooks.onStartCall(self->m_args.channel);
        };
    return a;
}

void ChatScaffold::proposeDecision(const Message &message)
{
    if (m_args.channel.isDm() || !m_args.api)
        return;
    // The work proposes over the data it shows; without it the editor loads its own.
    if (m_workbench && m_work.proposeDecision) {
        m_work.proposeDecision(message);
        return;
    }
    if (m_hooks.panes.proposeDecision)
        detach(m_hooks.panes.proposeDecision(this, m_args.channel, message));
}

void ChatScaffold::openDecision(const QString &decisionId)
{
    if (!m_workbench)
        return;
    m_engine->paneOpened();
    if (m_engine->threadParent())
        m_engine->closeThread();
    m_infoOpen = false;
    m_decisionOpen = decisionId;
    rebuild();
}

void ChatScaffold::closePane()
{
    if (m_infoOpen)
        m_infoOpen = false;
    else if (m_decisionOpen)
        m_decisionOpen.reset();
    else if (m_engine->threadParent())
        m_engine->closeThread();
    rebuild();
}

void ChatScaffold::back()
{
    if (Navigator *nav = Navigator::of(this); nav && nav->maybePop())
        return;
    // No navigator took it (the desk frame): a replacing pane closes, else the owner decides.
    if (paneReplacing()) {
        closePane();
        return;
    }
    if (m_hooks.onBack)
        m_hooks.onBack();
}

void ChatScaffold::headerAction(const QString &value)
{
    if (value == QLatin1String("info")) {
        openInfo();
    } else if (value == QLatin1String("members")) {
        showMembers();
    } else if (value == QLatin1String("review")) {
        if (m_workbench && m_work.startReview)
            m_work.startReview();
    } else if (value == QLatin1String("inbox-later")) {
        const std::optional<ConversationSlot> s = slot();
        if (!s || !s->canAct() || !m_slot.store() || !m_hooks.panes.later)
            return;
        const QDateTime now = m_slot.store()->serverNow().toLocal();
        detach(laterSheetFor(Guard(this), this, m_hooks.panes.later(this, now), m_slot.store(), m_args.item->rowKey));
    } else if (value == QLatin1String("inbox-call")) {
        const std::optional<ConversationSlot> s = slot();
        if (s && s->canAct() && m_hooks.onStartCall)
            m_hooks.onStartCall(m_args.channel);
    } else if (value == QLatin1String("search")) {
        searchConversation();
    } else if (value == QLatin1String("schedule")) {
        if (m_hooks.meetings && m_hooks.meetings->schedule)
            m_hooks.meetings->schedule(this, m_args.channel);
    } else if (value == QLatin1String("guest-new-link")) {
        newGuestLink();
    } else if (value == QLatin1String("guest-end")) {
        detach(endGuestChat());
    } else if (value == QLatin1String("people-outside")) {
        openPeopleOutside();
    }
}

void ChatScaffold::newGuestLink()
{
    if (m_args.api && m_sources.guestLinksOffered() && m_hooks.panes.newGuestLink)
        detach(m_hooks.panes.newGuestLink(this, m_args.channel, m_sources.guests()));
}

QCoro::Task<> ChatScaffold::endGuestChat()
{
    if (!m_args.api || !m_args.channel.isGuest() || !m_hooks.panes.endGuestChat)
        co_return;
    const Guard alive(this);
    QCoro::Task<bool> asking = m_hooks.panes.endGuestChat(this, m_args.channel, m_sources.guests());
    const bool ended = co_await std::move(asking);
    // The chat is gone for both sides: the screen shows it as deleted.
    if (ended && alive)
        m_engine->handleChannelDeleted();
}

void ChatScaffold::openPeopleOutside()
{
    if (!m_args.api || !m_sources.sharedEnabled() || !m_hooks.panes.peopleOutside)
        return;
    const QPointer<ChatScaffold> self(this);
    detach(m_hooks.panes.peopleOutside(
        this, m_args.channel,
        [self] {
            if (self)
                self->m_engine->handleChannelDeleted();
        },
        m_sources.shared()));
}

void ChatScaffold::showMembers()
{
    if (!m_args.channel.isDm()) {
        if (m_workbench && m_work.showMembers)
            m_work.showMembers();
        return;
    }
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_args.api || !m_hooks.panes.people)
        return;
    const QPointer<ChatScaffold> self(this);
    nav->push([people = m_hooks.panes.people, channel = m_args.channel, self](QWidget *parent) -> QWidget * {
        return people(channel, self ? static_cast<QWidget *>(self) : parent);
    });
}

void ChatScaffold::searchConversation()
{
    if (m_hooks.panes.search)
        detach(searchConversationFor(Guard(this), this, m_hooks.panes.search(this, m_args.channel)));
}

void ChatScaffold::showSearchResult(Message message)
{
    m_searchResult = std::move(message);
    rebuild();
}

void ChatScaffold::finishSlot(bool leave, std::optional<LaterAnswer> later, std::optional<QString> rowKey)
{
    if (!m_args.item)
        return;
    if (rowKey && rowKey != m_slot.rowKey())
        return;
    const std::shared_ptr<NeedsYouStore> store = m_slot.store();
    const std::optional<SlotFollower::Finish> f = m_slot.finish();
    if (!store || !f)
        return;
    if (later)
        detach(store->snooze(f->row, later->untilTimestamp(), later->wakeOnReply));
    else
        detach(store->markDone(f->row));
    if (leave) {
        if (Navigator *nav = Navigator::of(this))
            nav->maybePop();
        return;
    }
    // The Done control goes with the slot: the person writes on here, or in the next item's
    // conversation (the shell hands the focus on to it).
    if (m_composer && m_composer->isVisible())
        m_composer->setFocus(Qt::OtherFocusReason);
    openSlot(f->goOn);
}

void ChatScaffold::openSlot(const std::optional<NeedsYouGroup> &row)
{
    if (!m_args.item || !row || !m_hooks.onOpenInboxItem)
        return;
    m_hooks.onOpenInboxItem(needsYouItemTarget(*row, InboxItemIntent::open));
}

void ChatScaffold::rebuild()
{
    if (m_engine->channelDeleted()) {
        if (!m_deleted) {
            m_deleted = makeDeletedPage();
            m_stack->addWidget(m_deleted);
        }
        m_stack->setCurrentWidget(m_deleted);
        if (m_threadPane)
            m_threadPane->deleteLater();
        m_escape->setEnabled(false);
        followRoute(false);
        noticePane(false);
        return;
    }
    refreshHeader();
    refreshSlot();
    refreshChrome();
    refreshList();
    refreshPane();
    place();
    noticePane(paneShown());
    if (m_focusThreadComposer && m_threadPane && m_threadPane->composer() && m_threadPane->isVisible()) {
        m_focusThreadComposer = false;
        m_threadPane->composer()->setFocus(Qt::OtherFocusReason);
    }
}

QList<bool> ChatScaffold::headerMarks() const
{
    return {m_sources.sharedEnabled(), m_sources.guestLinksOffered(), m_sources.waitingFor(m_args.channel.id())};
}

void ChatScaffold::refreshHeader()
{
    const Channel &c = m_args.channel;
    const bool backShown = m_args.showBack && !m_args.hideBack;
    const bool compact = m_args.compactHeader || (backShown && m_args.phone);
    const bool agentDm = c.isDm() && c.peer() && c.peer()->isAgent();
    const bool guest = c.isGuest();
    const std::optional<ConversationSlot> s = slot();

    HeaderMetaFacts meta;
    meta.isDm = c.isDm();
    meta.peerOnline = c.peer() && m_args.onlineUserIds.contains(c.peer()->id());
    meta.isPrivate = !c.isDm() && c.isPrivate();
    meta.members = c.members();
    meta.socketOnline = m_engine->socketStatus() == ConversationEngine::kOnline;
    m_headerMarks = headerMarks();
    meta.guestWaiting = guest && m_sources.waitingFor(c.id());

    HeaderActionFacts facts;
    facts.compact = compact;
    facts.isDm = c.isDm();
    facts.guest = guest;
    facts.mayShare = !c.isDm() && c.isPrivate() && !c.name().isEmpty();
    facts.sharedEnabled = m_sources.sharedEnabled();
    facts.canSchedule = m_hooks.meetings && m_hooks.meetings->canSchedule && m_hooks.meetings->schedule
                        && m_hooks.meetings->canSchedule(c);
    facts.slotCanAct = compact && s && s->canAct();
    facts.guestLinksOn = m_sources.guestLinksOffered();

    ConversationHeader::Args a;
    a.title = c.label();
    a.meta = conversationMeta(meta);
    a.isChannel = !c.isDm();
    a.isPrivate = meta.isPrivate;
    a.agentDm = agentDm;
    a.guest = guest;
    a.shared = c.shared() && facts.sharedEnabled;
    a.callHere = m_args.callHere;
    a.compact = compact;
    a.showBack = backShown;
    a.backLabel = m_args.backLabel;
    a.onBack = [this] { back(); };
    if (!agentDm)
        a.onCall = [this] {
            if (m_hooks.onStartCall)
                m_hooks.onStartCall(m_args.channel);
        };
    if (!compact && !guest && m_hooks.infoPane)
        a.onInfo = [this] { openInfo(); };
    if (!compact && facts.canSchedule)
        a.onSchedule = [this] { headerAction(QStringLiteral("schedule")); };
    a.actions = headerActions(facts);
    if (!m_hooks.infoPane)
        a.actions.removeIf([](const HeaderAction &x) { return x.value == QLatin1String("info"); });
    a.onAction = [this](const QString &v) { headerAction(v); };
    if (compact && s)
        a.slotLine = s->phoneLine();
    if (compact && s && s->canAct())
        a.onSlotDone = [this] { finishSlot(true); };
    m_header->setArgs(std::move(a));
    if (m_outboxStatus)
        m_outboxStatus->setPlaced(backShown);
}

void ChatScaffold::refreshSlot()
{
    const bool backShown = m_args.showBack && !m_args.hideBack;
    const bool compact = m_args.compactHeader || (backShown && m_args.phone);
    const std::optional<ConversationSlot> s = slot();
    if (!s || compact || !m_slot.store()) {
        m_slotBar->hide();
        return;
    }
    SlotBar::Args a;
    a.slot = *s;
    a.serverNow = m_slot.store()->serverNow();
    a.gutter = gutter();
    a.showStepper = bool(m_hooks.onOpenInboxItem) && s->inQueue;
    a.onDone = [this] { finishSlot(m_args.phone); };
    const QString rowKey = s->group.rowKey();
    a.onLater = [this, rowKey](Timestamp until, bool wake) {
        LaterAnswer answer{until.toLocal(), wake};
        // A menu opened for another row changes nothing.
        finishSlot(m_args.phone, answer, rowKey);
    };
    if (m_hooks.onOpenInboxItem && s->previous)
        a.onPrevious = [this, row = *s->previous] { openSlot(row); };
    if (m_hooks.onOpenInboxItem && s->next)
        a.onNext = [this, row = *s->next] { openSlot(row); };
    m_slotBar->setArgs(std::move(a));
    m_slotBar->show();
}

QWidget *ChatScaffold::makeErrorRow()
{
    auto *row = new SurfaceBox(Token::dangerSoft, m_main);
    row->setObjectName(QStringLiteral("load-error"));
    row->setMinimumHeight(36);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(int(gutter()), 0, int(gutter()) - 8, 0);
    l->setSpacing(0);
    QLabel *glyph = pictureLabel(row);
    glyph->setPixmap(ruvoGlyphIcon(RuvoGlyph::notSent, RuvoContext::of(this).ruvo().danger).pixmap(16, 16));
    l->addWidget(glyph);
    l->addSpacing(8);
    QLabel *text = textLabel(kLoadError, TextRole::preview, Token::ink, row, QStringLiteral("load-error-text"));
    l->addWidget(text, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), row);
    retry->setObjectName(QStringLiteral("load-error-retry"));
    setButtonKind(retry, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [this] { detach(m_engine->reloadHistory(false)); });
    l->addWidget(retry);
    row->hide();
    return row;
}

QWidget *ChatScaffold::makeDeletedPage()
{
    auto *page = new SurfaceBox(Token::surface, this);
    page->setObjectName(QStringLiteral("channel-deleted"));
    auto *l = bareColumn(page);
    auto *bar = new SurfaceBox(Token::surface, page);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(int(gutter()), 0, int(gutter()), 1);
    bar->setMinimumHeight(48);
    if (m_args.showBack && !m_args.hideBack) {
        FlatButton::Look look;
        look.glyph = RuvoGlyph::back;
        look.iconOnly = true;
        look.colour = Token::inkMuted;
        look.glyphSize = 18;
        auto *b = new FlatButton(ConversationHeader::kBackTip, look, bar);
        b->setObjectName(QStringLiteral("deleted-back"));
        connect(b, &QAbstractButton::clicked, this, [this] { back(); });
        barRow->addWidget(b);
        barRow->addSpacing(4);
    }
    barRow->addWidget(textLabel(kDeletedTitle, TextRole::paneTitle, Token::ink, bar, QStringLiteral("deleted-title"),
                                LabelKind::heading),
                      1);
    l->addWidget(bar);
    l->addWidget(new RuleLine(Qt::Horizontal, Token::line, page));
    auto *text = textLabel(kDeletedText, TextRole::body, Token::inkMuted, page, QStringLiteral("deleted-text"));
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(24, 24, 24, 24);
    l->addStretch(1);
    l->addWidget(text);
    l->addStretch(1);
    return page;
}

QWidget *ChatScaffold::makeSearchCard()
{
    const Message &m = *m_searchResult;
    auto *outer = new QWidget(m_searchCard);
    outer->setObjectName(QStringLiteral("search-result"));
    auto *ol = bareColumn(outer);
    ol->setContentsMargins(int(gutter()), 12, int(gutter()), 0);
    auto *card = new SurfaceBox(Token::raised, outer, true, 8);
    ol->addWidget(card);
    auto *l = bareColumn(card, 4);
    l->setContentsMargins(12, 4, 4, 8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *glyph = pictureLabel(card);
    glyph->setPixmap(ruvoGlyphIcon(RuvoGlyph::search, RuvoContext::of(this).ruvo().accent).pixmap(16, 16));
    top->addWidget(glyph);
    const QString who = m_args.photos ? m_args.photos->nameOf(m.username()) : m.username();
    auto *line = new ElidedText(QStringLiteral("Search result · ") + who + QStringLiteral(" · ")
                                    + dayLabel(m.createdAt(), m_args.services.clock->now().toLocal()),
                                TextRole::label, Token::inkMuted, card);
    line->setObjectName(QStringLiteral("search-result-line"));
    top->addWidget(line, 1);
    FlatButton::Look closeLook;
    closeLook.glyph = RuvoGlyph::close;
    closeLook.iconOnly = true;
    closeLook.colour = Token::inkMuted;
    auto *close = new FlatButton(QStringLiteral("Dismiss search result"), closeLook, card);
    close->setObjectName(QStringLiteral("search-result-close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        m_searchResult.reset();
        rebuild();
    });
    top->addWidget(close);
    l->addLayout(top);
    auto *body = textLabel(m.body(), TextRole::body, Token::ink, nullptr, QStringLiteral("search-result-body"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setContentsMargins(0, 0, 8, 0);
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMaximumHeight(160);
    l->addWidget(scroll);
    if (!m.attachments().isEmpty()) {
        auto *files = new MessageAttachments(m_args.api, m.attachments(), card);
        files->setObjectName(QStringLiteral("search-result-attachments"));
        l->addWidget(files);
    }
    if (!m.parentId() || m.parentId()->isEmpty()) {
        auto *open = textButton(QStringLiteral("Open thread"), RuvoGlyph::thread, card);
        open->setObjectName(QStringLiteral("search-result-open-thread"));
        connect(open, &QPushButton::clicked, this, [this, m] { openThread(m); });
        l->addWidget(open, 0, Qt::AlignLeft);
    }
    return outer;
}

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
    if (m_workFooter)
        l->addWidget(m_workFooter);
    if (m_args.outbox) {
        PendingMessages::Args pa;
        pa.filter.conversationId = m_args.channel.id();
        pa.directStyle = m_args.channel.isDm();
        pa.gutter = gutter();
        m_pending = new PendingMessages(m_args.outbox, pa,
                                        OutboxViewer{m_args.photos, m_args.api->me() ? std::optional(m_args.api->me()->username()) : std::nullopt},
                                        box);
        l->addWidget(m_pending);
    }
    return box;
}

void ChatScaffold::refreshChrome()
{
    m_errorRow->setVisible(m_engine->loadError().has_value());
    // The search-result card.
    const QString cardId = m_searchResult ? m_searchResult->id() : QString();
    if (m_searchCard->property("shownId").toString() != cardId) {
        for (QWidget *w : m_searchCard->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->deleteLater();
        if (m_searchResult)
            m_searchCard->layout()->addWidget(makeSearchCard());
        m_searchCard->setProperty("shownId", cardId);
    }
    m_searchCard->setVisible(bool(m_searchResult));

    const bool loading = m_engine->loading();
    m_progress->setVisible(loading);
    m_list->setVisible(!loading);

    const int unseen = m_engine->unseen();
    m_newMessages->setVisible(unseen > 0 && !loading);
    if (unseen > 0) {
        m_newMessages->setText(QString::number(unseen) + (unseen == 1 ? QStringLiteral(" new message") : QStringLiteral(" new messages")));
        m_newMessages->adjustSize();
        static_cast<HistoryArea *>(m_history)->placeChildren();
    }

    if (const auto &who = m_engine->typingUser()) {
        const QString name = m_args.photos ? m_args.photos->nameOf(*who) : *who;
        m_typing->setText(name + QStringLiteral(" is typing…"));
    } else {
        m_typing->clear();
    }
}

void ChatScaffold::refreshList()
{
    const Channel &c = m_args.channel;
    // The leading control while older history exists.
    if (m_engine->hasOlder()) {
        if (!m_loadEarlierButton)
            m_list->setLeading(makeLeading());
        const bool busy = m_engine->loadingOlder();
        m_loadEarlierButton->setText(busy ? QStringLiteral("Loading earlier messages…") : QStringLiteral("Load earlier messages"));
        m_loadEarlierButton->setEnabled(!busy && !m_engine->reloading());
        m_olderError->setText(m_engine->olderError().value_or(QString()));
        m_olderError->setVisible(m_engine->olderError().has_value());
    } else if (m_loadEarlierButton) {
        m_loadEarlierButton = nullptr;
        m_olderError = nullptr;
        m_list->setLeading(nullptr);
    }
    if (!m_jump)
        m_list->setTrailing(makeTrailing());
    const bool jump = m_args.item && m_engine->hasNewer();
    if (m_jump->isHidden() == jump) {
        m_jump->setVisible(jump);
        m_list->column()->refresh();
    }
    m_jumpButton->setEnabled(!m_engine->reloading());
    if (m_pending) {
        QSet<QString> ids;
        for (const Message &m : m_engine->messages())
            if (m.clientId() && !m.clientId()->isEmpty())
                ids.insert(*m.clientId());
        m_pending->setHiddenIds(ids);
    }

    if (!m_rowDecorators.isEmpty()) {
        m_messageIndex.clear();
        const QList<Message> &all = m_engine->messages();
        for (qsizetype i = 0; i < all.size(); ++i)
            m_messageIndex.insert(all[i].id(), i);
    }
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
    if (m_args.item)
        in.anchorItemKind = m_args.item->kind;
    m_list->setInput(std::move(in), m_engineChange ? MessageList::Update::changed : MessageList::Update::all);
}

void ChatScaffold::refreshPane()
{
    const std::optional<RightPane> p = pane();
    const bool replacing = paneReplacing();
    m_escape->setEnabled(p.has_value());
    followRoute(replacing);
    if (!p || p->kind != RightPane::Kind::thread) {
        if (m_threadPane) {
            m_threadPane->hide();
            m_threadPane->deleteLater();
            m_threadPane = nullptr;
        }
    }
    if (!p || p->kind != RightPane::Kind::info) {
        if (m_infoPane) {
            m_infoPane->hide();
            m_infoPane->deleteLater();
            m_infoPane = nullptr;
        }
    }
    if (m_decisionPane && (!p || p->kind != RightPane::Kind::decision || m_decisionPaneId != p->decisionId)) {
        m_decisionPane->hide();
        m_decisionPane->deleteLater();
        m_decisionPane = nullptr;
    }
    if (!p)
        return;
    m_paneBox->setAccessibleName(rightPaneLabel(*p));
    if (p->kind == RightPane::Kind::decision && !m_decisionPane && m_workbench && m_work.decisionPane) {
        m_decisionPane = m_work.decisionPane(p->decisionId, [this] { closePane(); }, m_paneBox);
        m_decisionPaneId = p->decisionId;
        if (m_decisionPane) {
            m_paneBox->layout()->addWidget(m_decisionPane);
            m_decisionPane->show();
        }
    }
    if (p->kind == RightPane::Kind::thread) {
        const Message &parent = *m_engine->threadParent();
        if (!m_threadPane || m_threadPane->input().parent.id() != parent.id()) {
            if (m_threadPane)
                m_threadPane->deleteLater();
            MessageRowCallbacks callbacks = rowCallbacks();
            QWidget *composer = m_hooks.composer(
                ComposerContext{m_args.channel, QStringLiteral("Reply in thread"), parent, m_engine.get(), m_send.get(), nullptr, m_send ? m_args.drafts : nullptr}, nullptr);
            m_threadPane = new ThreadPane(m_args.photos, callbacks, nullptr, composer, nullptr, m_paneBox);
            if (Route *route = Route::of(this); route && composer)
                route->addFocusFallback(composer);
            m_paneBox->layout()->addWidget(m_threadPane);
            connect(m_threadPane, &ThreadPane::closeRequested, this, [this] {
                closePane();
                if (m_composer && m_composer->isVisible())
                    m_composer->setFocus(Qt::OtherFocusReason);
            });
        }
        ThreadPane::Input in;
        in.isDm = m_args.channel.isDm();
        in.parent = parent;
        in.replies = m_engine->threadReplies();
        in.label = m_args.channel.isDm() ? m_args.channel.label() : QStringLiteral("#") + m_args.channel.name();
        in.replacing = replacing;
        if (const auto &me = m_args.api->me()) {
            in.myUsername = me->username();
            in.meId = me->id();
        }
        m_threadPane->setInput(std::move(in));
        m_threadPane->show();
    } else if (p->kind == RightPane::Kind::info && !m_infoPane && m_hooks.infoPane) {
        m_infoPane = m_hooks.infoPane(m_paneBox, infoActions([this] {
            closePane();
            if (m_composer && m_composer->isVisible())
                m_composer->setFocus(Qt::OtherFocusReason);
        }));
        m_paneBox->layout()->addWidget(m_infoPane);
    }
}

void ChatScaffold::followRoute(bool replacing)
{
    Route *route = m_args.pageRoute ? Route::of(this) : nullptr;
    if (!route)
        return;
    if (replacing && !m_routeHeld) {
        m_routeHeld = true;
        m_routeCouldPop = route->canPop();
        route->setCanPop(false);
        if (!m_popRefused)
            m_popRefused = connect(route, &Route::popRefused, this, [this] {
                if (paneReplacing())
                    closePane();
            });
    } else if (!replacing && m_routeHeld) {
        m_routeHeld = false;
        route->setCanPop(m_routeCouldPop);
    }
}

void ChatScaffold::noticePane(bool open)
{
    if (open == m_noticeShown)
        return;
    m_noticeShown = open;
    if (m_hooks.onRightPane)
        afterNextFrame(this, [this, open] {
            if (m_hooks.onRightPane)
                m_hooks.onRightPane(open);
        });
}

void ChatScaffold::place()
{
    const QRect all = m_screen->rect();
    const bool shown = paneShown();
    const bool replacing = paneReplacing();
    if (!shown) {
        m_main->setGeometry(all);
        m_main->show();
        m_rule->hide();
        m_paneBox->hide();
        return;
    }
    if (replacing) {
        // The conversation stays built (scroll and composer kept) but is hidden and unreachable.
        m_main->setGeometry(all);
        m_main->hide();
        m_rule->hide();
        m_paneBox->setGeometry(all);
        m_paneBox->show();
        m_paneBox->raise();
        // Focus left in the hidden column goes to the pane's first control.
        if (QWidget *f = QApplication::focusWidget(); f && m_main->isAncestorOf(f)) {
            for (QWidget *w : m_paneBox->findChildren<QWidget *>())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_paneBox) && w->isEnabled()) {
                    w->setFocus(Qt::OtherFocusReason);
                    break;
                }
            if (m_main->isAncestorOf(QApplication::focusWidget()))
                m_paneBox->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const int pw = int(m_args.paneWidth);
    m_main->setGeometry(0, 0, std::max(0, all.width() - pw - 1), all.height());
    m_main->show();
    m_rule->setGeometry(all.width() - pw - 1, 0, 1, all.height());
    m_rule->show();
    m_paneBox->setGeometry(all.width() - pw, 0, pw, all.height());
    m_paneBox->show();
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

void ChatScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().surface);
}

} // namespace ruvo
