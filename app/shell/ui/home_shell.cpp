#include "shell/ui/home_shell.h"

#include "base/async.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_page_screen.h"
#include "calls/ui/incoming_call_dialog.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "inbox/ui/inbox_tray.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"
#include "search/ui/workspace_search_view.h"
#include "session/appearance.h"
#include "shell/shell_alerts.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/shell_geometry.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/shell_frame_parts.h"
#include "shell/ui/shell_meetings.h"
#include "shell/shell_navigation.h"
#include "shell/ui/new_conversation_dialogs.h"
#include "shell/ui/shell_regions.h"
#include "shell/ui/shell_shortcuts.h"
#include "session/ui/api_photo_source.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Files dropped on a conversation row of any list in the shell go through the send-to sheet.
QCoro::Task<> sendDroppedOnRow(QPointer<QWidget> shell, QPointer<HomeShellState> state, Channel channel,
                               AttachableFiles files)
{
    if (!shell || !state || !state->api() || !state->outbox())
        co_return;
    QCoro::Task<std::optional<SendToResult>> sending =
        sendDroppedFiles(shell, *state->api(), std::move(channel), std::move(files), *state->outbox());
    co_await std::move(sending);
}

QCoro::Task<> showSetupResult(QPointer<QWidget> host, QString text)
{
    if (!host)
        co_return;
    auto *panel = new DialogPanel(ShellAlerts::kSetupTitle);
    panel->setObjectName(QStringLiteral("notificationSetup"));
    panel->setText(text);
    panel->addAction(ShellAlerts::kSetupDone, true, ActionLook::filled, QStringLiteral("notificationSetupDone"));
    QCoro::Task<std::optional<bool>> showing = routeResult<bool>(openDialog(host, panel));
    co_await std::move(showing);
}

} // namespace

HomeShell::HomeShell(HomeShellContext context, RuvoApiPtr api, bool newlyJoined, SignedInHomeFactory home,
                     QWidget *parent)
    : QWidget(parent), m_context(context), m_home(std::move(home))
{
    setObjectName(QStringLiteral("homeShell"));
    HomeShellState::Hooks hooks;
    // Each hook runs only while the state lives, and the state is this widget's child.
    hooks.askSignOut = [this](QString title, QString text) { return askSignOut(std::move(title), std::move(text)); };
    hooks.showNotice = [this](QString notice) { showNotice(notice); };
    hooks.showSignIn = [this](std::optional<QString> notice) { showSignIn(std::move(notice)); };
    m_state = new HomeShellState(std::move(api), newlyJoined, context, std::move(hooks), this);
    new ConversationDropScope(this, [this](Channel channel, AttachableFiles files) {
        return sendDroppedOnRow(this, m_state, std::move(channel), std::move(files));
    });

    m_stack = new QStackedLayout(this);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("homeShellProgress"));
    auto *centre = new QVBoxLayout(m_progress);
    centre->addWidget(new RuvoBusyRing(32, m_progress), 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    // The desk frame: sidebar, tray and main column.
    m_regions = new ShellRegions(this);
    m_sidebar = new WorkspaceSidebar;
    m_tray = new QStackedWidget;
    m_tray->setObjectName(QStringLiteral("shellTray"));
    m_paneBlank = new QWidget;
    m_tray->addWidget(m_paneBlank);
    m_placeholder = new ConversationPlaceholder;
    m_conversation = new ConversationHost(m_placeholder);
    m_meetings = new ShellMeetings(m_state, context.services, this);
    m_conversation->setMeetings([this]() -> std::optional<ConversationMeetings> { return m_meetings->forConversation(); });
    m_frame = new RuvoShell(m_regions, {m_sidebar, m_tray, m_conversation, m_meetings->calendarPane()}, this);
    m_ready = m_frame;
    m_stack->addWidget(m_ready);

    m_nav = new ShellNavigation(m_state, m_state);
    ShellNavigation::Screen screen;
    screen.askNewChannel = [this](ShellNavigation::NewChannelAsk ask) { return askNewChannel(this, std::move(ask)); };
    screen.askDirectMessage = [this](QList<User> candidates) {
        return askDirectMessage(this, std::move(candidates), ApiPhotoSource::of(m_state->api().get()));
    };
    screen.askQuickSwitch = [this](WorkspaceSearchScope scope) {
        return WorkspaceSearchDialog::open(this, m_state->api().get(), m_state->channels(), scope,
                                           m_context.services.timers, m_context.services.clock);
    };
    screen.snack = [this](QString text) { showNotice(text); };
    m_nav->setScreen(std::move(screen));
    m_shortcuts = new ShellShortcuts(this, [this](ShellKey key) {
        if (!m_state->isClearDesk())
            return key == ShellKey::search && (detach(m_nav->quickSwitcher()), true);
        ShellKeyContext context;
        context.controller = m_state->shell();
        context.regions = m_regions;
        context.openQuickSwitcher = [this] { detach(m_nav->quickSwitcher()); };
        context.isListed = [this](const QString &id) { return m_state->channelById(id).has_value(); };
        context.openConversation = [this](const QString &id) {
            if (const std::optional<Channel> channel = m_state->channelById(id))
                detach(m_nav->openConversation(*channel));
        };
        return handleShellKey(key, ShellGeometry::layoutFor(QSizeF(size())), context);
    });

    followLayout();
    m_stateListener = m_state->listen(this, [this] { present(); });
    qApp->installEventFilter(this);
    m_state->start();
    // Incoming calls and activated toasts reach the window's navigator.
    m_state->calls()->setScreen(withCallPage(incomingCallScreen(this, m_state->api().get(), context.services), this,
                                             m_state->api().get(), context.services, context.notify));
    m_callAccessory = new CallAccessory(followActiveCall(*m_state), [this] { detach(m_state->calls()->showActiveCall()); }, this);
    ShellAlerts::Screen alerts;
    alerts.closeOverShell = [this] {
        if (Navigator *nav = Navigator::rootOf(this); nav && !nav->routes().isEmpty())
            nav->popUntil(nav->routes().first());
    };
    alerts.showSetupResult = [this](QString text) { return showSetupResult(this, std::move(text)); };
    m_state->alerts()->setScreen(std::move(alerts));
    present();
}

HomeShell::~HomeShell()
{
    qApp->removeEventFilter(this);
    m_stateListener.reset();
    m_snapshotListener.reset();
    m_appearanceListener.reset();
    m_state->dispose();
}

void HomeShell::followLayout()
{
    auto *appearance = scopeOf<AppearanceController>(this);
    if (!appearance)
        return;
    const auto apply = [this, appearance] { m_state->setClearDesk(appearance->layout() != RuvoLayout::classic); };
    apply();
    m_appearanceListener = appearance->listen(this, apply);
}

void HomeShell::present()
{
    // Until this window holds the account's drafts, only the progress ring shows.
    m_stack->setCurrentWidget(m_state->draftsReady() ? m_ready : m_progress);
    // The route around the shell took the focus while only the ring showed; the shell's keys
    // (Ctrl+K) are heard only inside the shell.
    if (m_state->draftsReady() && !m_focusTaken && isVisible()) {
        m_focusTaken = true;
        QWidget *focus = QApplication::focusWidget();
        if (!focus || (focus != this && focus->isAncestorOf(this)))
            setFocus(Qt::OtherFocusReason);
    }
    presentSidebar();
}

void HomeShell::presentSidebar()
{
    ShellController *shell = m_state->shell();
    if (!shell || !m_state->isMounted())
        return;
    if (!m_snapshotListener.isActive() && m_state->snapshot())
        m_snapshotListener = m_state->snapshot()->listen(this, [this] { presentSidebar(); });
    const ShellGeometry geometry = ShellGeometry::of(QSizeF(size()), shell->rightPaneOpen(), shell->trayFolded());
    WorkspaceSidebarArgs args;
    args.api = m_state->api().get();
    args.channels = m_state->channels();
    args.selectedConversationId = shell->selectedConversationId();
    args.onlineUserIds = m_state->online();
    args.loading = m_state->loading();
    args.loadError = m_state->loadError();
    args.onRefresh = [this] { detach(m_state->refresh()); };
    ShellNavigation *nav = m_nav;
    args.onOpenSaved = [nav] { nav->openSaved(); };
    args.onOpenPeople = [nav] { nav->openPeople(); };
    args.onOpenInbox = [nav] { nav->openHome(); };
    args.onOpenConversation = [nav](const Channel &channel) { detach(nav->openConversation(channel)); };
    args.onCreateChannel = [nav] { detach(nav->createChannel()); };
    args.onNewMessage = [nav] { detach(nav->startDM()); };
    args.onSearch = [nav] { detach(nav->quickSwitcher()); };
    args.onBrowseChannels = [nav] { detach(nav->browseChannels()); };
    args.selectedPane = shell->selectedPane();
    if (shell->historyIndex() > 0)
        args.onBack = [shell] { shell->back(); };
    if (shell->historyIndex() + 1 < shell->history().size())
        args.onForward = [shell] { shell->forward(); };
    if (m_state->snapshot())
        args.calls = m_state->snapshot()->callStates();
    args.outbox = m_state->outbox();
    if (m_state->quietHoursReady())
        args.quietHours = m_state->quietHours();
    args.width = int(geometry.sidebarWidth > 0 ? geometry.sidebarWidth : 240);
    args.callAccessory = m_callAccessory;
    args.onVisibleOrder = [shell](const QStringList &ids) { shell->setVisibleOrder(ids); };
    args.inboxSignal = m_state->isClearDesk() ? m_state->inboxSignal() : InboxSignal::off;
    if (m_state->meetings() && m_state->meetings()->enabled())
        args.onOpenCalendar = [nav] { nav->openCalendar(); };
    args.clock = m_context.services.clock;
    m_sidebar->setArgs(std::move(args));
    presentFrame(geometry);
}

void HomeShell::presentFrame(const ShellGeometry &geometry)
{
    ShellController *shell = m_state->shell();
    const ShellPane pane = shell->selectedPane().value_or(ShellPane::inbox);
    // You has no page here yet; beside the Calendar page the tray keeps the list pane.
    const ShellPane trayPane = pane == ShellPane::you || pane == ShellPane::calendar ? shell->listPane() : pane;
    const bool folded = geometry.trayWidth == ShellGeometry::foldedTrayWidth;
    QString trayLabel = QStringLiteral("Inbox");
    if (folded || (trayPane != ShellPane::saved && trayPane != ShellPane::people))
        dropPanePage();
    if (trayPane == ShellPane::saved || trayPane == ShellPane::people) {
        trayLabel = trayPane == ShellPane::saved ? QStringLiteral("Saved") : QStringLiteral("People");
        if (folded) {
            // Only a fold the user made can be undone from the strip.
            std::function<void()> unfold;
            if (shell->trayFolded())
                unfold = [shell] { shell->setTrayFolded(false); };
            delete m_strip;
            m_strip = new PaneStrip(trayPane == ShellPane::saved ? RuvoGlyph::saved : RuvoGlyph::people, trayLabel,
                                    std::move(unfold));
            m_tray->addWidget(m_strip);
            m_tray->setCurrentWidget(m_strip);
        } else {
            presentPanePage(trayPane);
        }
    } else if (m_state->needsYou()) {
        InboxTray::Inputs in;
        in.snapshot = m_state->snapshot();
        in.density = InboxDensity::desktop;
        in.onTarget = [this](const InboxTarget &target) { m_nav->onInboxTarget(target); };
        in.folded = folded;
        in.onToggleFold = [shell] { shell->toggleTray(); };
        in.store = m_state->needsYou();
        if (!m_inboxTray) {
            m_inboxTray = new InboxTray(std::move(in), *m_context.services.clock, *m_context.services.timers);
            m_tray->addWidget(m_inboxTray);
        } else {
            m_inboxTray->setInputs(std::move(in));
        }
        m_tray->setCurrentWidget(m_inboxTray);
    } else {
        m_tray->setCurrentWidget(m_paneBlank);
    }

    const bool listed = m_state->channelById(shell->conversationId()).has_value();
    const bool blank = m_state->loading() || !m_state->landingRestored();
    m_placeholder->set(listed || blank, !m_state->channels().isEmpty(), [this] { detach(m_nav->startDM()); },
                       [this] { detach(m_nav->createChannel()); });
    m_conversation->present(m_state, m_context.services, geometry);
    m_meetings->present();
    const bool calendar = pane == ShellPane::calendar && m_meetings->enabled();
    m_frame->arrange(geometry, calendar, shell->conversationShown(), trayLabel,
                     calendar ? QStringLiteral("Calendar") : QString());
}

void HomeShell::presentPanePage(ShellPane pane)
{
    const QList<Channel> channels = m_state->channels();
    std::optional<QSet<QString>> inCall;
    if (m_state->snapshot())
        inCall = ShellCalls::peopleInCall(m_state->snapshot()->callStates());
    if (m_panePage && m_panePageKind == pane) {
        if (auto *saved = qobject_cast<SavedMessagesPage *>(m_panePage))
            saved->setChannels(channels);
        else if (auto *people = qobject_cast<PeoplePage *>(m_panePage))
            people->setPeopleInCall(std::move(inCall));
        m_tray->setCurrentWidget(m_panePage);
        return;
    }
    dropPanePage();
    ShellNavigation *nav = m_nav;
    if (pane == ShellPane::saved) {
        SavedMessagesPage::Args args;
        args.api = m_state->api().get();
        args.channels = channels;
        args.onOpen = [nav](const WorkspaceSearchResult &result) { detach(nav->openResult(result, ShellPane::saved)); };
        args.embedded = true;
        args.clock = m_context.services.clock;
        m_panePage = new SavedMessagesPage(std::move(args));
    } else {
        PeoplePage::Args args;
        args.api = m_state->api().get();
        args.onOpenConversation = [nav](const Channel &channel) {
            ShellNavigation::OpenArgs open;
            open.via = ShellPane::people;
            detach(nav->openConversation(channel, std::move(open)));
        };
        args.embedded = true;
        args.peopleInCall = std::move(inCall);
        args.timers = m_context.services.timers;
        m_panePage = new PeoplePage(std::move(args));
    }
    m_panePageKind = pane;
    m_tray->addWidget(m_panePage);
    m_tray->setCurrentWidget(m_panePage);
}

void HomeShell::dropPanePage()
{
    // Deleted later: a pick inside the page may be what moved the shell to another pane.
    if (m_panePage)
        m_panePage->deleteLater();
    m_panePage = nullptr;
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    presentSidebar();
}

void HomeShell::signOut() { detach(m_state->logout()); }

bool HomeShell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_state->isLandingCorrectionArmed()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::NativeGesture:
            m_state->userActed();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<bool> HomeShell::askSignOut(QString title, QString text)
{
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("signOutQuestion"));
    panel->setText(text);
    panel->addAction(HomeShellState::kStaySignedIn, false, ActionLook::text, QStringLiteral("staySignedIn"));
    panel->addAction(HomeShellState::kDiscardAndSignOut, true, ActionLook::filled, QStringLiteral("discardAndSignOut"));
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, panel));
    const std::optional<bool> yes = co_await std::move(asking);
    co_return yes.value_or(false);
}

void HomeShell::showNotice(const QString &notice)
{
    if (auto *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(notice);
}

void HomeShell::showSignIn(std::optional<QString> notice)
{
    const auto make = [services = m_context.services, notify = m_context.notify, home = m_home,
                       notice = std::move(notice)](QWidget *parent) -> QWidget * {
        return new LoginPage(services, notify, notice, home, parent);
    };
    replaceAllRoutes(this, make);
}

} // namespace ruvo
