/*
 * Hosts the signed-in workspace window and picks one of three bodies for it: a desk frame, a set
 * of phone tabs, or the classic screen. State changes, resizes and layout switches funnel into
 * present(), which chooses the body from the layout setting and the frame size, then passes fresh
 * arguments down to the sidebar, tray, pages or tabs. Session data comes from one shared state
 * object, and conversation opening goes through one navigation object, both made in the
 * constructor. Much of the rest builds pages and pushes them as routes, wrapped in the active-call
 * banner. Construction order matters, because present() does nothing until the phone route exists.
 * Delayed work checks that the shell is still there before touching it.
 */
#include "shell/ui/home_shell.h"

#include "account/ui/account_security_panel.h"
#include "account/ui/profile_photo_editor.h"
#include "account/ui/quiet_hours_panel.h"
#include "admin/ui/agent_admin.h"
#include "account/ui/account_page.h"
#include "account/ui/getting_started_page.h"
#include "account/ui/workspace_invites_panel.h"
#include "base/async.h"
#include "base/guard.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_page_screen.h"
#include "calls/ui/incoming_call_dialog.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "guests/ui/guest_dialogs.h"
#include "inbox/ui/inbox_tray.h"
#include "lists/ui/workspace_sidebar.h"
#include "meetings/meeting_store.h"
#include "people/ui/people_page.h"
#include "search/ui/saved_messages_page.h"
#include "search/ui/workspace_search_view.h"
#include "admin/ui/workspace_admin_page.h"
#include "session/appearance.h"
#include "account/ui/quiet_hours_panel.h"
#include "shell/shell_alerts.h"
#include "shell/shell_quiet_hours.h"
#include "shell/shell_calls.h"
#include "shell/shell_controller.h"
#include "shell/shell_geometry.h"
#include "conversation/ui/outbox_views.h"
#include "meetings/ui/meeting_reminders.h"
#include "lists/classic/ui/workspace_activity_page.h"
#include "lists/ui/chats_list.h"
#include "search/ui/workspace_search_view.h"
#include "shell/ui/classic_screen.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_route.h"
#include "shell/ui/phone_shell.h"
#include "shell/ui/ruvo_shell.h"
#include "shell/ui/frame_placeholders.h"
#include "shell/ui/shell_meetings.h"
#include "shell/shell_navigation.h"
#include "shell/ui/new_conversation_dialogs.h"
#include "shell/ui/shell_regions.h"
#include "shell/ui/shell_shortcuts.h"
#include "session/ui/api_photo_source.h"
#include "shared/ui/people_outside_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// A notifier that follows the shell's active call (owned by the state).
ActiveCallNotifier *followActiveCall(HomeShellState &state)
{
    // Seeded with the call active now, so the call bars built from it have a value before the
    // first change arrives. The notifier is a child of the state, and its listener reads back from
    // that same state through a plain pointer.
    auto *notifier = new ActiveCallNotifier(state.activeCall(), &state);
    HomeShellState *source = &state;
    auto listener = std::make_shared<ChangeNotifier::Listener>(
        state.listen(notifier, [notifier, source] { notifier->set(source->activeCall()); }));
    // The registration lives as long as the notifier.
    QObject::connect(notifier, &QObject::destroyed, [listener] {});
    return notifier;
}

// Files dropped on a conversation row of any list in the shell go through the send-to sheet.
QCoro::Task<> sendDroppedOnRow(QPointer<QWidget> shell, QPointer<HomeShellState> state, Channel channel,
                               AttachableFiles files)
{
    // The drop is delivered through weak pointers, so either side may be gone by the time this
    // runs. Without an API or an outbox there is nothing to send through, and the drop is let go
    // without a message.
    if (!shell || !state || !state->api() || !state->outbox())
        co_return;
    QCoro::Task<std::optional<SendToResult>> sending =
        sendDroppedFiles(shell, *state->api(), std::move(channel), std::move(files), *state->outbox());
    co_await std::move(sending);
}

// A dialog's open-action: the conversation it opened takes the focus in its composer.
QCoro::Task<> openThenWrite(QPointer<HomeShell> shell, std::optional<QString> before, QCoro::Task<> opening)
{
    // The open conversation's id is taken by the caller before the dialog and compared with the
    // one open afterwards. If "a" was open and "b" is now, the composer of "b" takes the focus; if
    // the dialog was cancelled, "a" is still open and the focus stays where it was.
    co_await std::move(opening);
    if (!shell || !shell->state()->isLive())
        co_return;
    const std::optional<QString> &now = shell->state()->shell()->conversationId();
    if (now && now != before)
        shell->conversation()->focusComposerOf(*now);
}

// Puts the outcome of the notification setup in a one-button dialog and finishes when that dialog
// closes. Whatever the dialog returns is ignored, so the button and any other way of closing it
// count the same.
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

// Builds in dependency order: the state first, then the widgets that take it, navigation,
// listeners, the started session, and at last the phone route. Passes of present() that arrive in
// between return early, so the explicit present() near the end is the first one that draws. Move a
// step only after checking which members its lambdas read.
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
    // Made before the drop scope, meetings, navigation and the event filter, since each of them
    // uses it. As a child widget's object it goes with the shell, after the destructor body has
    // run.
    m_state = new HomeShellState(std::move(api), newlyJoined, context, std::move(hooks), this);
    new ConversationDropScope(this, [this](Channel channel, AttachableFiles files) {
        return sendDroppedOnRow(this, m_state, std::move(channel), std::move(files));
    });

    // The first widget added to a QStackedLayout becomes the current one, so adding the progress
    // page ahead of the frame makes the ring the first thing seen.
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
    // An empty tray page, shown when the list pane has no page to stand in the frame or the inbox
    // has no store yet. Being added first, it is also what the tray shows before any pass has run.
    m_paneBlank = new QWidget;
    m_tray->addWidget(m_paneBlank);
    m_placeholder = new ConversationPlaceholder;
    m_conversation = new ConversationHost(m_placeholder);
    // Needs the conversation host already made. The host asks back through a lambda, so it reads
    // the meetings object when it needs it and not while the two are being wired together.
    m_meetings = new ShellMeetings(m_state, context.services, m_conversation, this);
    m_conversation->setMeetings(
        [this]() -> std::optional<ConversationMeetings> { return m_meetings->forConversation(); });
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("shellPages"));
    m_pages->addWidget(m_meetings->calendarPane());
    m_frame = new RuvoShell(m_regions, {m_sidebar, m_tray, m_conversation, m_pages}, this);
    // Until present() chooses otherwise, the desk frame counts as the body to show.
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
    // Adds a route only when the window is narrow. On a wide one this does nothing, because the
    // desk frame or the classic screen shows the open conversation itself.
    screen.pushConversation = [this](const Channel &channel, std::shared_ptr<const Message> anchor,
                                     std::optional<InboxItemTarget> item,
                                     std::shared_ptr<const WorkspaceWorkSearchResult> work) {
        if (narrowNow())
            m_phoneRoute->push(channel, std::move(anchor), std::move(item), std::move(work));
    };
    screen.showPanePage = [this](ShellPane pane) { return showPanePage(pane); };
    screen.openPeopleOutside = [this](const Channel &channel) { openPeopleOutside(channel); };
    screen.focusComposer = [this](const QString &id) {
        // The phone's pushed conversation places its own focus.
        if (m_classic)
            m_classic->conversation()->focusComposerOf(id);
        else if (!m_phone)
            m_conversation->focusComposerOf(id);
    };
    m_nav->setScreen(std::move(screen));
    m_shortcuts = listenForShellKeys(this);

    // The layout choice is applied before the change listener is attached and the session starts,
    // so the first passes already know whether this is a clear desk. The shell may not stand in
    // the providing scope yet; event() then repeats the lookup.
    followLayout();
    m_stateListener = m_state->listenChanges(this, [this](ShellChanges what) { present(what); });
    // An application-wide filter, because the shell must notice input and the navigator's resizes
    // while another route covers it. Installed only after the state exists, since eventFilter()
    // reads the state on each event.
    qApp->installEventFilter(this);
    // Read before start() clears it.
    const bool recoveryCodeUsed = m_state->api()->recoveryCodeUsed();
    m_state->start();
    // Incoming calls and activated toasts reach the window's navigator.
    CallScreen calls = withCallPage(incomingCallScreen(this, m_state->api().get(), context.services), this,
                                    m_state->api().get(), context.services, context.notify);
    // Added to the screen after both call helpers have filled in their parts, so that the end of a
    // call brings the keys back to the conversation.
    calls.callEnded = [this] { focusAfterCall(); };
    m_state->calls()->setScreen(std::move(calls));
    // One notifier serves the sidebar's call accessory, the phone's call bar, the classic screen
    // and every page banner made by callBanner(), so they all follow the same active call.
    m_activeCall = followActiveCall(*m_state);
    m_callAccessory = new CallAccessory(
        m_activeCall, [this] { detach(m_state->calls()->showActiveCall()); }, this);
    PhoneRoute::Context route;
    route.shell = this;
    route.state = m_state;
    route.services = context.services;
    route.composer = [this] { return m_conversation->composerFactory(); };
    route.meetings = [this]() -> std::optional<ConversationMeetings> { return m_meetings->forConversation(); };
    route.banner = [this](QWidget *page) { return callBanner(page); };
    // Both tests are needed: narrowNow() also answers true for a narrow classic window, which has
    // no phone tabs.
    route.phoneNow = [this] { return m_state->isClearDesk() && narrowNow(); };
    route.listenForShellKeys = [this](QWidget *root) { listenForShellKeys(root); };
    // From here on present() is allowed to work, as it takes this member as the sign that
    // construction is far enough along.
    m_phoneRoute = new PhoneRoute(std::move(route), this);
    ShellAlerts::Screen alerts;
    alerts.closeOverShell = [this] {
        // Pops back to the root navigator's first route, which closes whatever dialogs and pages
        // were pushed there. An empty navigator is left alone, as first() on an empty list is not
        // allowed.
        if (Navigator *nav = Navigator::rootOf(this); nav && !nav->routes().isEmpty())
            nav->popUntil(nav->routes().first());
    };
    alerts.openConversation = [this](const Channel &channel) { openFromAlert(channel); };
    alerts.showSetupResult = [this](QString text) { return showSetupResult(this, std::move(text)); };
    m_state->alerts()->setScreen(std::move(alerts));
    // The You tab has no case of its own in phoneTab(), so its page is registered here. The
    // security flag is read when the tab is built, which lets openAccount() set it beforehand.
    setPhoneTabPage(PhoneTab::you, [this](QWidget *parent) -> QWidget * {
        return makeAccountPage(true, m_accountAtSecurity, parent);
    });
    // Account pages can exist in several places, such as the desk pane, a phone tab or a pushed
    // route. Each one still alive is told, and entries whose page was deleted have turned null and
    // are skipped.
    m_readyListener = m_state->alerts()->notificationsReady().listen(this, [this] {
        const bool ready = m_state->alerts()->notificationsReady().value();
        for (const QPointer<QWidget> &page : std::as_const(m_accountPages))
            if (page)
                static_cast<AccountPage *>(page.data())->setNotificationsReady(ready);
    });
    present();
    // Sign-in with a recovery code leads to the security part of the account page, and a new
    // member gets the guide. When both hold, the recovery code wins and the guide is not opened.
    if (recoveryCodeUsed || newlyJoined) {
        const Guard alive(this);
        // Put off until a frame has been drawn, so the shell has had a chance to be placed in its
        // navigator, which openGuide() needs. By then the shell may be gone or the state no longer
        // mounted, hence both checks.
        afterNextFrame(this, [this, alive, recoveryCodeUsed] {
            if (!alive || !m_state->isMounted())
                return;
            if (recoveryCodeUsed)
                openAccount(true);
            else
                openGuide();
        });
    }
}

// The filter and listeners go first because they call into the state and into half-destroyed
// members otherwise. Only then is the state disposed; the object itself is deleted later with the
// shell's other children.
HomeShell::~HomeShell()
{
    qApp->removeEventFilter(this);
    m_stateListener.reset();
    m_appearanceListener.reset();
    m_readyListener.reset();
    m_state->dispose();
}

// Follows the appearance controller found in the surrounding scope. It is called on every show and
// reparenting, so a controller already followed is skipped and no second listener is made. When
// none is found, the layout last applied stays.
void HomeShell::followLayout()
{
    auto *appearance = scopeOf<AppearanceController>(this);
    if (!appearance || appearance == m_followedAppearance)
        return;
    m_followedAppearance = appearance;
    // Every layout other than classic counts as the clear desk. The choice is applied at once as
    // well as on change, since listening alone would miss the value already set.
    const auto apply = [this, appearance] { m_state->setClearDesk(appearance->layout() != RuvoLayout::classic); };
    apply();
    m_appearanceListener = appearance->listen(this, apply);
}

// Chooses the body for the current layout and size, raises it, settles the focus, then hands the
// changes on to the sidebar and frame. It runs on every state change and resize, so each step must
// bear being repeated: widgets are made only when missing and pointers are cleared when their
// widget goes.
void HomeShell::present(ShellChanges what)
{
    if (!m_state->isMounted() || !m_phoneRoute)
        return;
    QWidget *body = m_frame;
    bool phone = false;
    if (!m_state->isClearDesk()) {
        // The desk frame's conversation screen goes; the classic screen has its own, and the
        // phone's tabs of a narrow clear desk go too.
        m_conversation->clear();
        dropPhone();
        presentClassic();
        body = m_classic;
    } else {
        // Coming back from the classic layout. The member is cleared before the widget is
        // scheduled for deletion, so code that asks for the classic screen in the meantime finds
        // none.
        if (ClassicScreen *old = m_classic) {
            m_classic = nullptr;
            m_stack->removeWidget(old);
            old->deleteLater();
        }
        // The geometry depends on the right pane and the folded tray as well as the size, so a
        // fold or an opened pane leads to a new layout calculation here.
        ShellController *shell = m_state->shell();
        const ShellGeometry geometry =
            ShellGeometry::of(QSizeF(frameSize()), shell->rightPaneOpen(), shell->trayFolded());
        phone = geometry.layout == ShellLayout::phone;
        // The phone's tabs wait for the drafts. A narrow window without them keeps the frame as
        // its body and shows the ring, and the pass after the drafts arrive makes the tabs.
        if (phone && m_state->draftsReady()) {
            const bool made = !m_phone;
            presentPhone(geometry);
            body = m_phone;
            if (made)
                settlePhoneFocus();
        } else if (!phone) {
            dropPhone();
        }
    }
    // The platform's back request goes to the phone's tabs first. Set on every pass: the shell
    // may have made its tabs before it stood in its route.
    if (Route *own = Route::of(this)) {
        own->setCanPop(!m_phone);
        // Remembers which set of tabs is already connected, as this runs on each pass and a second
        // connection would make one back request act twice. The tabs are the connection's context
        // object, so it ends when they are deleted.
        if (m_phone && m_backToTabs != m_phone) {
            m_backToTabs = m_phone;
            connect(own, &Route::popRefused, m_phone, [this] {
                if (m_phone)
                    m_phone->back();
            });
        }
    }
    // Must be set before presentSidebar() below: presentFrame() compares it with the desk frame to
    // decide whether the tray and You pages may be built.
    m_ready = body;
    // Until this window holds the account's drafts, only the progress ring shows (the classic
    // screen shows it in its main area).
    m_stack->setCurrentWidget(m_state->draftsReady() || body == m_classic ? m_ready : m_progress);
    // The frame brought up is raised over its siblings: the reminders float above it again.
    if (MeetingReminderHost *reminders = m_meetings ? m_meetings->reminders() : nullptr)
        reminders->raise();
    // The route around the shell took the focus while only the ring showed; the shell's keys
    // (Ctrl+K) are heard only inside the shell.
    if (m_state->draftsReady() && !m_focusTaken && isVisible()) {
        // Done once in the shell's life, so later passes do not pull the focus away. It is taken
        // only if no widget has it or an ancestor of the shell does; a field inside the shell or
        // in a dialog keeps it.
        m_focusTaken = true;
        QWidget *focus = QApplication::focusWidget();
        if (!focus || (focus != this && focus->isAncestorOf(this)))
            setFocus(Qt::OtherFocusReason);
    }
    // While the focus waits on the shell itself (as at start, or after the phone's tabs went), the
    // desk's open conversation takes it in its composer, where typing is meant to go. The phone's
    // pushed conversation places its own.
    if (!m_phone && m_state->isClearDesk() && window()->focusWidget() == this)
        if (const std::optional<QString> &open = m_state->shell()->conversationId())
            m_conversation->focusComposerOf(*open);
    // The desk frame follows in the phone layout too, so that its conversation screen goes.
    if (m_state->isClearDesk())
        presentSidebar(what);
    // Last, because opening or closing the phone's route builds on the body already chosen above.
    if (m_state->isClearDesk())
        trackLayout(phone);
}

void HomeShell::settlePhoneFocus()
{
    // The tab page, made while the phone's tabs were not laid out yet, took the focus on itself
    // and no control shows it; once laid out, its first control takes it, as Tab would give it.
    // An open conversation is pushed over the tabs instead, and its route places the focus.
    const ShellController *shell = m_state->shell();
    // Nothing to settle when a conversation is about to cover the tabs.
    if (shell->current().isConversation() && shell->conversationShown())
        return;
    const Guard alive(this);
    afterNextFrame(this, [this, alive] {
        // The focus is read again after the frame, since the user or a route may have moved it. It
        // is changed only when it still rests on a tab's bare route inside the phone; a real
        // control that has it is left alone.
        QWidget *focus = QApplication::focusWidget();
        if (!alive || !m_phone || !m_phone->isVisible() || !focus || !m_phone->isAncestorOf(focus))
            return;
        if (auto *page = qobject_cast<Route *>(focus))
            focusInReadingOrder(page, true);
    });
}

// Returns the keys to the conversation's composer after a call. It finds the route and scaffold
// now showing, waits if something covers that route, leaves a text field in use alone, and
// otherwise focuses the composer. With no visible composer the keys go to the shell or route, so
// that Space or Enter does not press a leftover call button.
void HomeShell::focusAfterCall()
{
    if (!m_state->isLive())
        return;
    // The phone's pushed conversation, else the one the frame or the classic screen shows.
    Route *route = m_phoneRoute ? m_phoneRoute->route() : nullptr;
    ChatScaffold *scaffold = route ? m_phoneRoute->scaffold() : nullptr;
    if (!route) {
        route = Route::of(this);
        scaffold = m_classic ? m_classic->conversation()->scaffold() : m_conversation->scaffold();
    }
    if (!route)
        return;
    QWidget *focus = window()->focusWidget();
    // A button holding the keys may be the one that started or joined the call: it lets them go.
    const auto releaseButton = [focus](QWidget *within, QWidget *to) {
        // Moves the focus only when a button inside the given widget has it. The cast yields null
        // for a missing focus widget, so the ancestor test is not reached in that case.
        if (qobject_cast<QAbstractButton *>(focus) && within->isAncestorOf(focus))
            to->setFocus(Qt::OtherFocusReason);
    };
    if (!route->isCurrent()) {
        // A dialog or another page stands over it: the composer takes the keys once it has left,
        // not the control that had them before. A page's button lets them go now.
        Navigator *nav = route->navigator();
        if (Route *top = nav ? nav->top() : nullptr; top && !top->isOverlay())
            releaseButton(top, top);
        // Remembers the covered route and tries again when it is uncovered. The wanted route is
        // replaced on each call, so after two calls in a row only the latest one is waited for.
        m_focusAfterCall = route;
        if (!m_uncoverWatch) {
            m_uncoverWatch = new RouteObserver(this);
            connect(m_uncoverWatch, &RouteObserver::uncovered, this, [this](Route *uncovered) {
                if (m_focusAfterCall && uncovered == m_focusAfterCall) {
                    // Cleared before the retry, because focusAfterCall() may find the route
                    // covered again and set it anew.
                    m_focusAfterCall = nullptr;
                    focusAfterCall();
                }
            });
        }
        if (nav)
            nav->addObserver(m_uncoverWatch);
        return;
    }
    // The route is on top now, so any earlier wait is over. Left set, it would move the focus at
    // some later uncovering that has nothing to do with a call.
    m_focusAfterCall = nullptr;
    const bool visible = scaffold && scaffold->isVisible();
    // A reply or an edit being written in the conversation keeps its keys.
    if (visible && focus && scaffold->isAncestorOf(focus) && focus->testAttribute(Qt::WA_InputMethodEnabled)
        && !focus->property("readOnly").toBool())
        return;
    if (QWidget *composer = visible ? scaffold->composer() : nullptr; composer && composer->isVisible()) {
        composer->setFocus(Qt::OtherFocusReason);
        return;
    }
    // No conversation shows: the keys wait on the shell (or the route), where no control acts on them.
    releaseButton(route, route == Route::of(this) ? static_cast<QWidget *>(this) : route);
}

// Takes down the phone's tabs when the window grows or the classic layout is chosen, and does
// nothing if there are none. The focus is moved first: removing the widget that holds it would let
// Qt pick another one.
void HomeShell::dropPhone()
{
    PhoneShell *old = m_phone;
    if (!old)
        return;
    // The focus was in the phone layout: it waits on the shell, not on the window's first
    // control, and goes on to the desk's conversation (present).
    if (QWidget *focus = QApplication::focusWidget(); focus && old->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    m_phone = nullptr;
    m_stack->removeWidget(old);
    old->deleteLater();
}

PhoneShell *HomeShell::phone() const { return m_phone; }
ClassicScreen *HomeShell::classic() const { return m_classic; }

QSize HomeShell::frameSize() const
{
    // A route over the shell leaves it unsized; the navigator holding it has the window's size.
    if (Navigator *nav = Navigator::of(this))
        return nav->size();
    return size();
}

// Gives one widget tree the shell's shortcuts. The shell calls it for itself, and the phone route
// for pushed pages, so a key does the same in both. The handler's result tells whether the key was
// used.
ShellShortcuts *HomeShell::listenForShellKeys(QWidget *root)
{
    // A pushed page may stay a moment longer than the shell.
    const Guard alive(this);
    auto *keys = new ShellShortcuts(root, [this, alive](ShellKey key) {
        if (!alive)
            return false;
        // In the classic layout only the search key is taken. The comma expression starts the
        // quick switcher and yields true; any other key yields false and is left to others.
        if (!m_state->isClearDesk())
            return key == ShellKey::search && (detach(m_nav->quickSwitcher()), true);
        ShellKeyContext context;
        // The context is put together afresh for every key press, so it carries the controller and
        // lookups as they are at that moment. A conversation that has left the channel list is not
        // opened.
        context.controller = m_state->shell();
        context.regions = m_regions;
        context.openQuickSwitcher = [this] { detach(m_nav->quickSwitcher()); };
        context.isListed = [this](const QString &id) { return m_state->channelById(id).has_value(); };
        context.openConversation = [this](const QString &id) {
            if (const std::optional<Channel> channel = m_state->channelById(id))
                detach(m_nav->openConversation(*channel));
        };
        return handleShellKey(key, ShellGeometry::layoutFor(QSizeF(frameSize())), context);
    });
    keys->followMode([this, alive] {
        return !alive || m_state->isClearDesk() ? ShellShortcuts::Mode::clearDesk : ShellShortcuts::Mode::classic;
    });
    return keys;
}

// The two layouts have different limits: the clear desk asks the shell geometry, and the classic
// screen compares the width with its own constant. Callers that need the phone's tabs must
// therefore check the layout too.
bool HomeShell::narrowNow() const
{
    if (m_state->isClearDesk())
        return ShellGeometry::layoutFor(QSizeF(frameSize())) == ShellLayout::phone;
    return frameSize().width() < ClassicScreen::kWideFrom;
}

void HomeShell::trackLayout(bool phone)
{
    // Empty before the first pass, which makes a first build differ from a change. Starting
    // narrow, empty differs from true and the route is reconciled; starting wide, empty is not
    // true and nothing is left. Going from narrow to wide gives true, so the phone route is told.
    const std::optional<bool> was = m_wasPhone;
    m_wasPhone = phone;
    if (phone) {
        // Into the phone layout, or a build of it: the open conversation shows as a route once
        // the frame is drawn (also after the channels or the landing arrive).
        if (was != phone || m_state->shell()->conversationShown())
            m_phoneRoute->reconcileLater();
    } else if (was == true) {
        // Out of it: the desk frame shows the same conversation.
        m_phoneRoute->leftPhone();
    }
}

void HomeShell::openFromAlert(const Channel &channel)
{
    // On the phone the Inbox tab comes first, so that going back from the conversation lands there.
    if (m_state->isClearDesk() && narrowNow()) {
        m_state->shell()->selectTab(PhoneTab::inbox);
        // The tab change is given a frame before the conversation is opened. The channel is copied
        // into the callback, as the caller's reference may be gone by then.
        const Guard alive(this);
        afterNextFrame(this, [this, alive, channel] {
            if (alive && m_state->isLive())
                detach(m_nav->openConversation(channel));
        });
        return;
    }
    detach(m_nav->openConversation(channel));
}

// Wraps a page so that the active call stays visible and can be reopened from it. The wrapper is
// what goes into the route, so callers set the parent on the returned widget and not on the page.
QWidget *HomeShell::callBanner(QWidget *page)
{
    return new CallWorkspaceBanner(
        m_activeCall, [this] { detach(m_state->calls()->showActiveCall()); }, page);
}

// Makes the phone's tabs if there are none, then hands them the present values. Later passes reuse
// the same tabs, which keeps their pages and routes.
void HomeShell::presentPhone(const ShellGeometry &geometry)
{
    Q_UNUSED(geometry);
    if (!m_phone) {
        auto *status = new OutboxStatus(m_state->outbox(), OutboxStatusMode::alertsOnly);
        auto *callBar = new PhoneCallBar(m_activeCall, [this] { detach(m_state->calls()->showActiveCall()); });
        m_phone = new PhoneShell(status, callBar, this);
        m_stack->addWidget(m_phone);
    }
    ShellController *shell = m_state->shell();
    PhoneShellArgs args;
    args.controller = shell;
    args.tabBuilder = [this](PhoneTab tab, QWidget *parent) { return phoneTab(tab, parent); };
    // Counts direct conversations that have something unread, not the messages in them, and leaves
    // channels out. Two direct messages with 5 and 1 unread and a channel with 9 give 2.
    qint64 unreadDirect = 0;
    for (const Channel &c : m_state->channels())
        if (c.isDm() && c.unread() > 0)
            ++unreadDirect;
    args.unreadChats = unreadDirect;
    // Known only once quiet hours have been read; before that the argument keeps its default
    // instead of a guess.
    if (m_state->quietHoursReady())
        args.alertsPaused = m_state->quietHours().quietUntilAt(m_context.services.clock->now()).has_value();
    args.me = m_state->api()->me();
    args.api = m_state->api().get();
    args.inboxSignal = m_state->inboxSignal();
    args.meetings = m_state->meetings() && m_state->meetings()->enabled();
    // Comes before the updates below, because building a tab through tabBuilder sets the page
    // pointers they test. A Chats page made here is empty until the next block fills it.
    m_phone->setArgs(std::move(args));

    // The tabs' own pages hear the shell's new values.
    ShellNavigation *nav = m_nav;
    if (m_phoneChats) {
        ChatsListArgs chats;
        chats.api = m_state->api().get();
        chats.channels = m_state->channels();
        chats.onlineUserIds = m_state->online();
        chats.onOpenConversation = [nav](const Channel &c) { detach(nav->openConversation(c)); };
        chats.onRefresh = [this] { detach(m_state->refresh()); };
        chats.onNewMessage = [nav] { detach(nav->startDM()); };
        chats.onCreateChannel = [nav] { detach(nav->createChannel()); };
        chats.onOpenSaved = [nav] { nav->openSaved(); };
        chats.onNewGuestLink = [this] { newGuestLink(); };
        chats.onBrowseChannels = [nav] { detach(nav->browseChannels()); };
        if (m_state->snapshot())
            chats.calls = m_state->snapshot()->callStates();
        chats.outbox = m_state->outbox();
        chats.loading = m_state->loading();
        chats.loadError = m_state->loadError();
        m_phoneChats->setArgs(std::move(chats));
    }
    if (m_phonePeople && m_state->snapshot())
        m_phonePeople->setPeopleInCall(ShellCalls::peopleInCall(m_state->snapshot()->callStates()));
    if (m_phoneInbox && m_state->needsYou()) {
        InboxTray::Inputs in;
        in.snapshot = m_state->snapshot();
        in.density = InboxDensity::phone;
        in.onTarget = [nav](const InboxTarget &target) { nav->onInboxTarget(target); };
        in.folded = false;
        in.store = m_state->needsYou();
        m_phoneInbox->setInputs(std::move(in));
    }
}

// Builds the page for one tab and remembers the Chats, People and Inbox pages so presentPhone()
// can update them. A case that cannot be served, such as the Inbox without its store or a calendar
// that is off, breaks out to a named blank page, so a widget is returned for every tab.
QWidget *HomeShell::phoneTab(PhoneTab tab, QWidget *parent)
{
    ShellNavigation *nav = m_nav;
    switch (tab) {
    case PhoneTab::inbox:
        if (m_state->needsYou()) {
            InboxTray::Inputs in;
            in.snapshot = m_state->snapshot();
            in.density = InboxDensity::phone;
            in.onTarget = [nav](const InboxTarget &target) { nav->onInboxTarget(target); };
            in.folded = false;
            in.store = m_state->needsYou();
            m_phoneInbox = new InboxTray(std::move(in), *m_context.services.clock, *m_context.services.timers, parent);
            return m_phoneInbox;
        }
        break;
    case PhoneTab::chats:
        // Filled by the rest of this build.
        m_phoneChats = new ChatsList(parent);
        return m_phoneChats;
    case PhoneTab::search: {
        WorkspaceSearchView::Args args;
        args.api = m_state->api().get();
        args.channels = m_state->channels();
        args.scope = WorkspaceSearchScope::everything;
        args.timers = m_context.services.timers;
        args.clock = m_context.services.clock;
        args.onPick = [nav](const WorkspaceSearchPick &pick) { detach(nav->openPicked(pick)); };
        // Asks for the channel list at the time of use, where args.channels is the list as it was
        // when the tab was made. Once the state is gone it answers with an empty list.
        args.currentChannels = [state = QPointer<HomeShellState>(m_state)] {
            return state ? state->channels() : QList<Channel>();
        };
        auto *view = new WorkspaceSearchView(std::move(args));
        return new PhoneSearchTab(view, view->field(), parent);
    }
    case PhoneTab::people: {
        PeoplePage::Args args{.timers = *m_context.services.timers};
        args.api = m_state->api().get();
        args.onOpenConversation = [nav](const Channel &channel) {
            ShellNavigation::OpenArgs open;
            open.via = ShellPane::people;
            detach(nav->openConversation(channel, std::move(open)));
        };
        args.embedded = true;
        if (m_state->snapshot())
            args.peopleInCall = ShellCalls::peopleInCall(m_state->snapshot()->callStates());
        m_phonePeople = new PeoplePage(std::move(args), parent);
        return m_phonePeople;
    }
    case PhoneTab::calendar:
        if (m_meetings->enabled())
            return m_meetings->makeCalendarPage(parent);
        break;
    default:
        // Tabs without a case of their own use a registered factory, as the You tab does. An empty
        // entry falls through to the blank page.
        if (const TabPage &page = m_tabPages[int(tab)])
            return page(parent);
        break;
    }
    auto *blank = new QWidget(parent);
    blank->setObjectName(QStringLiteral("phone-tab-blank-") + nameOf(tab));
    return blank;
}

// Makes the classic screen once and then only refreshes it. It borrows the composer factory from
// the desk's conversation host, so both layouts write with the same one, and it takes the width of
// the frame, which stays right while a route covers the shell.
void HomeShell::presentClassic()
{
    if (!m_classic) {
        ClassicScreen::Hooks hooks;
        hooks.openActivity = [this] { openActivity(); };
        hooks.signOut = [this] { signOut(); };
        hooks.openAccount = [this] { openAccount(); };
        hooks.openGuide = [this] { openGuide(); };
        ShellNavigation *nav = m_nav;
        hooks.openSaved = [nav] { nav->openSaved(); };
        hooks.openPeople = [nav] { nav->openPeople(); };
        auto *status = new OutboxStatus(m_state->outbox(), OutboxStatusMode::full);
        m_classic = new ClassicScreen(
            m_state, m_nav, m_context.services, m_activeCall, [this] { detach(m_state->calls()->showActiveCall()); },
            status, std::move(hooks), this);
        m_classic->conversation()->setMeetings(
            [this]() -> std::optional<ConversationMeetings> { return m_meetings->forConversation(); });
        m_stack->addWidget(m_classic);
    }
    m_meetings->followStore();
    m_classic->conversation()->setComposerFactory(m_conversation->composerFactory());
    m_classic->present(frameSize().width());
}

void HomeShell::openWorkspaceAdmin()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    RuvoApi *api = m_state->api().get();
    WorkspaceAdminPage::Hooks hooks;
    // A section supplied from outside takes precedence. Otherwise one is made here from the API,
    // clock and clipboard, which are captured one by one, so the section's factory does not depend
    // on the shell.
    hooks.agentsSection = m_agentsAdmin;
    if (!hooks.agentsSection && api) {
        const Clock *clock = m_context.services.clock;
        hooks.agentsSection = [api, clock, clipboard = m_context.services.clipboard](QWidget *parent) {
            return agentAdminSection(*api, *clock, clipboard, parent);
        };
    }
    nav->push([this, api, hooks](QWidget *parent) -> QWidget * {
        QWidget *shown = callBanner(new WorkspaceAdminPage(api, hooks));
        shown->setParent(parent);
        return shown;
    });
}

void HomeShell::openActivity()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    ShellNavigation *shellNav = m_nav;
    RuvoApi *api = m_state->api().get();
    nav->push([this, api, shellNav](QWidget *parent) -> QWidget * {
        auto *page =
            new WorkspaceActivityPage(api, [shellNav](const Channel &c) { detach(shellNav->openConversation(c)); });
        QWidget *shown = callBanner(page);
        shown->setParent(parent);
        return shown;
    });
}

// Gives the sidebar a complete new set of arguments, then goes on to the frame. Arguments are
// replaced as a whole, so a callback left out here, such as one for admins only, is unset in that
// set.
void HomeShell::presentSidebar(ShellChanges what)
{
    ShellController *shell = m_state->shell();
    if (!shell || !m_state->isMounted())
        return;
    const ShellGeometry geometry = ShellGeometry::of(QSizeF(size()), shell->rightPaneOpen(), shell->trayFolded());
    // The sidebar shows nearly everything but the session's own progress.
    if (!what.testAnyFlags(~ShellChanges(ShellChange::session))) {
        presentFrame(geometry, what);
        return;
    }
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
    args.onCreateChannel = [this, nav, shell] {
        detach(openThenWrite(this, shell->conversationId(), nav->createChannel()));
    };
    args.onNewMessage = [this, nav, shell] { detach(openThenWrite(this, shell->conversationId(), nav->startDM())); };
    args.onSearch = [nav] { detach(nav->quickSwitcher()); };
    args.onBrowseChannels = [nav] { detach(nav->browseChannels()); };
    args.onOpenAccount = [this] { openAccount(); };
    args.onOpenGuide = [this] { openGuide(); };
    args.onNewGuestLink = [this] { newGuestLink(); };
    // The admin entries are present only for a signed-in user whose role is admin; others get no
    // callback. The profile may not have arrived yet, so it is tested before the role is read.
    if (m_state->api()->me() && m_state->api()->me()->role() == QLatin1String("admin")) {
        args.onInvitePeople = [this] { openInvites(); };
        args.onWorkspaceSettings = [this] { openWorkspaceAdmin(); };
    }
    args.selectedPane = shell->selectedPane();
    // Back and forward are given only when there is somewhere to go. With 3 entries, index 0 has
    // forward only, index 1 has both, and index 2 has back only, since 2 + 1 is not below 3.
    if (shell->historyIndex() > 0)
        args.onBack = [shell] { shell->back(); };
    if (shell->historyIndex() + 1 < shell->history().size())
        args.onForward = [shell] { shell->forward(); };
    if (m_state->snapshot())
        args.calls = m_state->snapshot()->callStates();
    args.outbox = m_state->outbox();
    if (m_state->quietHoursReady()) {
        args.quietHours = m_state->quietHours();
        // The alerts chip opens the pause menu; the shell reads quiet hours again once it closes.
        args.onPauseAlerts = [this](QRect chip) {
            ShellQuietHours *quiet = m_state->quiet();
            if (!quiet || !m_state->quietHoursReady())
                return;
            RuvoApi *api = m_state->api().get();
            const QuietHoursPreferences current = m_state->quietHours();
            const Services services = m_context.services;
            // The menu is set just before it is used, so that it opens at the chip clicked and
            // with the quiet hours of this moment. If the shell has gone by then, the menu is
            // given no host.
            quiet->setPauseMenu([this, alive = Guard(this), api, chip, current, services] {
                return showPauseAlertsMenu(alive ? this : nullptr, api, chip, current, services);
            });
            detach(quiet->pauseAlerts());
        };
    }
    // A geometry that gives the sidebar no width still yields a usable value: 0 becomes 240, while
    // 280 stays 280.
    args.width = int(geometry.sidebarWidth > 0 ? geometry.sidebarWidth : 240);
    args.callAccessory = m_callAccessory;
    args.onVisibleOrder = [shell](const QStringList &ids) { shell->setVisibleOrder(ids); };
    args.inboxSignal = m_state->isClearDesk() ? m_state->inboxSignal() : InboxSignal::off;
    if (m_state->meetings() && m_state->meetings()->enabled())
        args.onOpenCalendar = [nav] { nav->openCalendar(); };
    args.clock = m_context.services.clock;
    m_sidebar->setArgs(std::move(args));
    presentFrame(geometry, what);
}

// Updates only the parts of the desk frame that the changes touch: the tray, the placeholder, the
// conversation, the meetings, then the page area. The arrangement comes last, when the widgets it
// places have been chosen. It runs in the phone layout too, where the embedded list and You pages
// are dropped.
void HomeShell::presentFrame(const ShellGeometry &geometry, ShellChanges what)
{
    // What each part of the frame follows; a new size or a first build brings all of them.
    constexpr ShellChanges kFrame =
        ShellChanges(ShellChange::navigation) | ShellChange::layout | ShellChange::session | ShellChange::meetings;
    constexpr ShellChanges kConversation = ShellChanges(ShellChange::navigation) | ShellChange::channels
                                           | ShellChange::presence | ShellChange::calls | ShellChange::session
                                           | ShellChange::layout | ShellChange::inbox | ShellChange::profile;
    ShellController *shell = m_state->shell();
    const ShellPane pane = shell->selectedPane().value_or(ShellPane::inbox);
    // Beside the You and Calendar pages the tray keeps the list pane.
    const ShellPane trayPane = shell->trayPane();
    // True for a fold by the user and for one the geometry makes by itself in a tight window. The
    // controller's trayFolded() covers only the first, which is why the strip asks it separately.
    const bool folded = geometry.trayWidth == ShellGeometry::foldedTrayWidth;
    const bool listPane = trayPane == ShellPane::saved || trayPane == ShellPane::people;
    const QString trayLabel = !listPane                      ? QStringLiteral("Inbox")
                              : trayPane == ShellPane::saved ? QStringLiteral("Saved")
                                                             : QStringLiteral("People");
    // The pages load as they are made: only while the desk frame is the layout shown.
    const bool framePage = m_ready == m_frame && !folded;
    // The tray shows one of four things: the folded strip, the blank page, the inbox, or a list
    // page set further down. A list page is dropped as soon as the tray folds, shows the inbox, or
    // the desk frame is not the body.
    if (what.testAnyFlags(kFrame)) {
        if (!framePage || !listPane)
            dropPanePage();
        if (listPane && folded) {
            // Only a fold the user made can be undone from the strip.
            std::function<void()> unfold;
            if (shell->trayFolded())
                unfold = [shell] { shell->setTrayFolded(false); };
            delete m_strip;
            m_strip = new PaneStrip(trayPane == ShellPane::saved ? RuvoGlyph::saved : RuvoGlyph::people, trayLabel,
                                    std::move(unfold));
            m_tray->addWidget(m_strip);
            m_tray->setCurrentWidget(m_strip);
        } else if (listPane && !framePage) {
            m_tray->setCurrentWidget(m_paneBlank);
        } else if (!listPane && m_state->needsYou()) {
            // The tray follows its store and the snapshot itself; the shell gives it only its place.
            InboxTray::Inputs in;
            in.snapshot = m_state->snapshot();
            in.density = InboxDensity::desktop;
            in.onTarget = [this](const InboxTarget &target) { m_nav->onInboxTarget(target); };
            in.folded = folded;
            in.onToggleFold = [shell] { shell->toggleTray(); };
            in.store = m_state->needsYou();
            // Made on first need and kept afterwards, so folding or changing panes only gives it
            // new inputs. The fold is one of those inputs: the inbox draws its own folded form and
            // needs no strip.
            if (!m_inboxTray) {
                m_inboxTray = new InboxTray(std::move(in), *m_context.services.clock, *m_context.services.timers);
                m_tray->addWidget(m_inboxTray);
            } else {
                m_inboxTray->setInputs(std::move(in));
            }
            m_tray->setCurrentWidget(m_inboxTray);
        } else if (!listPane) {
            m_tray->setCurrentWidget(m_paneBlank);
        }
    }
    if (listPane && !folded && framePage && what.testAnyFlags(kFrame | ShellChange::channels | ShellChange::calls))
        presentPanePage(trayPane);

    if (what.testAnyFlags(kFrame | ShellChange::channels | ShellChange::loading)) {
        // The placeholder is blanked both when a listed conversation is open, since that takes the
        // column, and while loading or restoring the landing, so that "No conversations yet" does
        // not flash up before the list is known.
        const bool listed = m_state->channelById(shell->conversationId()).has_value();
        const bool blank = m_state->loading() || !m_state->landingRestored();
        m_placeholder->set(
            listed || blank, !m_state->channels().isEmpty(), [this] { detach(m_nav->startDM()); },
            [this] { detach(m_nav->createChannel()); });
    }
    if (what.testAnyFlags(kConversation))
        m_conversation->present(m_state, m_context.services, geometry);
    if (what.testAnyFlags(kFrame | ShellChange::channels))
        m_meetings->present();
    if (!what.testAnyFlags(kFrame))
        return;
    const bool calendar = pane == ShellPane::calendar && m_meetings->enabled();
    const bool you = pane == ShellPane::you;
    // Asked on every frame change, also with false, because that is how a You page left behind is
    // removed. In the phone layout the tab has its own page, so the desk's is not kept.
    presentYouPage(you && m_ready == m_frame);
    if (calendar)
        m_pages->setCurrentWidget(m_meetings->calendarPane());
    m_frame->arrange(geometry, calendar || you, shell->conversationShown(), trayLabel,
                     calendar ? QStringLiteral("Calendar") : QStringLiteral("You"));
}

// Shows Saved or People as a pushed page where the layout has no tray for it, and returns whether
// it took the request. Classic takes both; the clear desk takes only Saved, and only when narrow.
bool HomeShell::showPanePage(ShellPane pane)
{
    const bool classic = !m_state->isClearDesk();
    // The phone shows People as a tab; only saved messages are a page there.
    if (!classic && (pane != ShellPane::saved || !narrowNow()))
        return false;
    ShellNavigation *nav = m_nav;
    // Used by both branches below. The inputs are read when the page is made, which on the phone
    // is a frame after the request, so the channel list is the one known then.
    const auto makePage = [this, nav, pane]() -> QWidget * {
        if (pane == ShellPane::saved) {
            SavedMessagesPage::Args args;
            args.api = m_state->api().get();
            args.channels = m_state->channels();
            args.onOpen = [nav](const WorkspaceSearchResult &result) { detach(nav->openResult(result)); };
            args.services = m_context.services;
            return new SavedMessagesPage(std::move(args));
        }
        PeoplePage::Args args{.timers = *m_context.services.timers};
        args.api = m_state->api().get();
        args.onOpenConversation = [shell = QPointer<HomeShell>(this), nav](const Channel &channel) {
            // As from the desk's People pane, the conversation takes the keys in its composer (the
            // phone's pushed conversation places its own).
            if (shell && shell->m_classic)
                shell->m_classic->conversation()->focusComposerOf(channel.id());
            detach(nav->openConversation(channel));
        };
        return new PeoplePage(std::move(args));
    };
    if (classic) {
        if (Navigator *root = Navigator::of(this))
            root->push([this, makePage](QWidget *parent) -> QWidget * {
                QWidget *page = callBanner(makePage());
                page->setParent(parent);
                return page;
            });
        return true;
    }
    // The phone: the Chats tab, then the page on its own stack after that frame.
    m_state->shell()->openPane(ShellPane::saved);
    const Guard alive(this);
    afterNextFrame(this, [this, alive, makePage] {
        // The phone's tabs are checked again, since the window may have been widened in that frame
        // and the tabs dropped. The page is then simply not pushed.
        if (!alive || !m_state->isLive() || !m_phone)
            return;
        if (Navigator *chats = m_phone->navigatorOf(PhoneTab::chats))
            chats->push([makePage](QWidget *parent) -> QWidget * {
                QWidget *page = makePage();
                page->setParent(parent);
                return page;
            });
    });
    update();
    return true;
}

void HomeShell::presentPanePage(ShellPane pane)
{
    const QList<Channel> channels = m_state->channels();
    // Left empty when there is no snapshot, which is different from a set without anyone in it:
    // the first says nothing is known about calls, the second that nobody is in one.
    std::optional<QSet<QString>> inCall;
    if (m_state->snapshot())
        inCall = ShellCalls::peopleInCall(m_state->snapshot()->callStates());
    // The page for the same pane is kept and only given new data, so a changed channel list or
    // call does not cost the user the scroll position or typed text. Another pane, or no page,
    // leads to a new one.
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
        args.services = m_context.services;
        m_panePage = new SavedMessagesPage(std::move(args));
    } else {
        PeoplePage::Args args{.timers = *m_context.services.timers};
        args.api = m_state->api().get();
        args.onOpenConversation = [this, nav](const Channel &channel) {
            // Records that the conversation was opened from People. The composer focus is
            // requested before opening, so it is already waiting when the conversation appears.
            ShellNavigation::OpenArgs open;
            open.via = ShellPane::people;
            m_conversation->focusComposerOf(channel.id());
            detach(nav->openConversation(channel, std::move(open)));
        };
        args.embedded = true;
        args.peopleInCall = std::move(inCall);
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
    // Cleared at once, although the widget lives until the event loop deletes it. A later call in
    // the same pass then makes a new page and does not reuse the one on its way out.
    m_panePage = nullptr;
}

// Collects what an account page needs, the same for the desk pane, the phone tab and the classic
// route; only the two flags differ. The callbacks hold the API pointer itself or the state, and
// the page reaches the shell only for sign-out, the guide and member access.
AccountPageArgs HomeShell::accountArgs(bool embedded, bool security)
{
    AccountPageArgs args;
    const RuvoApiPtr api = m_state->api();
    HomeShellState *state = m_state;
    args.api = api.get();
    args.security = security;
    args.embedded = embedded;
    args.notificationsReady = state->alerts()->notificationsReady().value();
    args.isAdmin = api->me() && api->me()->role() == QLatin1String("admin");
    args.onChangePassword = [state](QString current, QString next, QString code) {
        return state->changePassword(std::move(current), std::move(next), std::move(code));
    };
    args.onSaveDisplayName = [state](QString name) { return state->saveDisplayName(std::move(name)); };
    args.onSignOut = [this] { signOut(); };
    args.onOpenGuide = [this] { openGuide(); };
    args.onSetupNotifications = [state] { return state->alerts()->setupNotifications(); };
    args.onConfigurePush = [state] { return state->alerts()->configurePush(); };
    args.loadInvites = [api] { return api->invites(); };
    args.onCreateInvite = [api](qint64 hours, qint64 uses) { return api->createInvite(hours, uses); };
    // The server's reply is not needed by the page, so this wraps the call in a task without a
    // result. An error from the call still passes through the await.
    args.onRevokeInvite = [api](QString id) -> QCoro::Task<> {
        QCoro::Task<json::Object> revoking = api->revokeInvite(std::move(id));
        co_await std::move(revoking);
    };
    if (api->me() && api->me()->role() == QLatin1String("admin"))
        args.onOpenMemberAccess = [this] { openWorkspaceAdmin(); };
    const Services services = m_context.services;
    args.quietHoursPanel = [api, services](QWidget *parent) -> QWidget * {
        return new QuietHoursPanel(api.get(), services, parent);
    };
    args.securityPanel = [api, state](QWidget *parent) -> QWidget * {
        return new AccountSecurityPanel(
            api, [state] { return state->securitySessionChanged(); }, [state] { return state->reauthenticate(); },
            parent);
    };
    // A new photo shows everywhere once the directory is read again.
    args.photoEditor = [api, state](QWidget *parent) -> QWidget * {
        return new ProfilePhotoEditor(
            api.get(), [state] { detach(state->refresh(true)); }, nullptr, parent);
    };
    args.appearance = scopeOf<AppearanceController>(this);
    args.notify = m_context.notify;
    args.timers = m_context.services.timers;
    args.clock = m_context.services.clock;
    args.clipboard = m_context.services.clipboard;
    return args;
}

AccountPage *HomeShell::youPage() const { return static_cast<AccountPage *>(m_youPage.data()); }

// The one place where account pages are made, so that each is listed and hears when notifications
// become ready. Entries of deleted pages are cleared out here, which keeps the list from growing
// with every opening.
AccountPage *HomeShell::makeAccountPage(bool embedded, bool security, QWidget *parent)
{
    auto *page = new AccountPage(accountArgs(embedded, security), parent);
    m_accountPages.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    m_accountPages << page;
    return page;
}

// Makes the desk's You page on first showing and removes it on leaving. The reset of the security
// choice and the reading of quiet hours happen only if there was a page, so the many passes with
// false cause no requests.
void HomeShell::presentYouPage(bool shown)
{
    if (!shown) {
        if (m_youPage) {
            // Leaving You: the next opening starts at the top, and quiet hours may have changed.
            m_youPage->deleteLater();
            m_youPage = nullptr;
            m_accountAtSecurity = false;
            detach(m_state->refreshQuietHours());
        }
        return;
    }
    if (!m_youPage) {
        m_youPage = makeAccountPage(true, m_accountAtSecurity, nullptr);
        m_pages->addWidget(m_youPage);
    }
    m_pages->setCurrentWidget(m_youPage);
}

// On a clear desk this selects the You pane, and the page follows from the next frame pass or from
// the phone's tab. In classic it pushes a route. With the page open at the top, openAccount(true)
// flips the flag and drops that page, so the new one is made with security set.
void HomeShell::openAccount(bool security)
{
    if (m_state->isClearDesk()) {
        if (security != m_accountAtSecurity) {
            m_accountAtSecurity = security;
            // A page made for the other choice goes, so the new one opens where asked.
            if (m_youPage) {
                m_youPage->deleteLater();
                m_youPage = nullptr;
            }
        }
        m_state->shell()->openPane(ShellPane::you);
        return;
    }
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    Route *route = nav->push([this, security](QWidget *parent) -> QWidget * {
        QWidget *shown = callBanner(makeAccountPage(false, security, nullptr));
        shown->setParent(parent);
        return shown;
    });
    const QPointer<HomeShellState> state = m_state;
    // Quiet hours and the profile may have been edited on the page, so the shell is drawn again
    // and quiet hours are reread once the route has ended. The shell as context object ends the
    // connection if it goes first.
    connect(route, &Route::finished, this, [this, state] {
        if (!state || !state->isMounted())
            return;
        present();
        detach(state->refreshQuietHours());
    });
}

void HomeShell::openGuide()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The page's text depends on the layout, which is read when the page is built. The layout may
    // be switched later; a guide already open keeps the form it was made with.
    HomeShellState *state = m_state;
    nav->push([this, state](QWidget *parent) -> QWidget * {
        GettingStartedPage::Args args;
        args.workspaceUrl = state->api()->origin();
        args.onSetupNotifications = [state] { detach(state->alerts()->setupNotifications()); };
        args.classicLayout = !state->isClearDesk();
        args.clipboard = m_context.services.clipboard;
        QWidget *shown = callBanner(new GettingStartedPage(std::move(args)));
        shown->setParent(parent);
        return shown;
    });
}

void HomeShell::newGuestLink()
{
    RuvoApi *api = m_state->api().get();
    // Does nothing unless the workspace has a guest link store that is both enabled and allowed
    // for this user. The sidebar and phone entries offer the action without testing this, so the
    // test belongs here.
    if (GuestLinkStorePtr guests = guestLinksFor(api); guests && guests->enabled() && guests->allowed())
        detach(showGuestCreateSheet(this, *api, m_context.services, guests));
}

void HomeShell::openPeopleOutside(const Channel &channel)
{
    // The callback may come after the shell has closed, so it holds a weak pointer to the state
    // and a copy of the channel id, not the channel reference.
    const QPointer<HomeShellState> state(m_state);
    detach(showPeopleOutside(this, *m_state->api(), m_context.services, channel, [state, id = channel.id()] {
        if (state)
            state->removeChannel(id);
    }));
}

void HomeShell::openInvites()
{
    const RuvoApiPtr api = m_state->api();
    const Clock *clock = m_context.services.clock;
    platform::Clipboard *clipboard = m_context.services.clipboard;
    // Everything the page uses is captured by value, including the API pointer, so the factory
    // does not reach into the shell. pushPage() adds the call banner.
    pushPage([api, clock, clipboard](QWidget *parent) -> QWidget * {
        WorkspaceInvitesPanel::Args args;
        args.loadInvites = [api] { return api->invites(); };
        args.onCreateInvite = [api](qint64 hours, qint64 uses) { return api->createInvite(hours, uses); };
        args.onRevokeInvite = [api](QString id) -> QCoro::Task<> {
            QCoro::Task<json::Object> revoking = api->revokeInvite(std::move(id));
            co_await std::move(revoking);
        };
        args.serverUrl = api->origin();
        args.clock = clock;
        args.clipboard = clipboard;
        auto *panel = new WorkspaceInvitesPanel(std::move(args));
        auto *body = new QWidget;
        auto *col = new QVBoxLayout(body);
        col->setContentsMargins(16, 16, 16, 16);
        // The column holds the panel, and the stretch below it takes the spare height, so a short
        // list stays at the top instead of spreading over the page.
        col->addWidget(new PageColumn(panel, 720));
        col->addStretch(1);
        auto *scroll = new QScrollArea;
        // No Tab stop of its own: it drew a ring round the whole page.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(body);
        RuvoPage::Args page;
        page.title = QStringLiteral("Invite people");
        page.body = scroll;
        auto *shown = new RuvoPage(std::move(page), parent);
        shown->setObjectName(QStringLiteral("invitePeoplePage"));
        return shown;
    });
}

// Pushes a page made by the given factory, or does nothing without a navigator or a factory. The
// factory gets a null parent because the page goes into the banner first, and the banner is then
// given the route's parent.
void HomeShell::pushPage(PageFactory page)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !page)
        return;
    nav->push([this, page](QWidget *parent) -> QWidget * {
        QWidget *shown = callBanner(page(nullptr));
        shown->setParent(parent);
        return shown;
    });
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, then the layout is chosen again, since crossing a width limit
    // changes the body and not only its size.
    QWidget::resizeEvent(event);
    present();
}

void HomeShell::signOut() { detach(m_state->logout()); }

bool HomeShell::event(QEvent *event)
{
    // The application makes the shell before placing it in the window that provides the layout
    // choice: it is looked for again once the shell stands there.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show
        || event->type() == ScopeChangeEvent::eventType())
        followLayout();
    return QWidget::event(event);
}

// Watches two things and never swallows an event: resizes of the navigator holding the shell, and
// the user's first input while the restored landing may still be corrected. The base class result
// is returned, so the watched widget gets the event as usual.
bool HomeShell::eventFilter(QObject *watched, QEvent *event)
{
    // The window's width moves the phone route also while a route covers the shell.
    if (event->type() == QEvent::Resize && watched->isWidgetType() && watched == Navigator::of(this))
        QMetaObject::invokeMethod(
            this, [this] { present(); }, Qt::QueuedConnection);
    // Pressing a key or button, scrolling, touching or a gesture counts as acting, while mere
    // pointer movement does not. Once the user has acted, moving them to another conversation
    // would take them away from what they are doing.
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

// Asks before unsent work is discarded. Only the second button gives true; closing the dialog in
// another way gives no value, which counts as staying signed in.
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

// The bar host is looked up in the surrounding scope at each call, as the shell can be moved. With
// no host there, the notice is dropped.
void HomeShell::showNotice(const QString &notice)
{
    if (auto *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(notice);
}

void HomeShell::showSignIn(std::optional<QString> notice)
{
    // Every value is copied into the factory and the shell is not captured, because replacing all
    // routes also removes the one the shell stands in. The home factory is passed along so that
    // the sign-in page can build a new home after the next sign-in.
    const auto make = [services = m_context.services, notify = m_context.notify, home = m_home,
                       notice = std::move(notice)](QWidget *parent) -> QWidget * {
        return new LoginPage(services, notify, notice, home, parent);
    };
    replaceAllRoutes(this, make);
}

} // namespace ruvo
