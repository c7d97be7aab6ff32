/*
 * Builds the classic layout once and then refreshes it from the shell on each present call. The
 * constructor makes the rail, sidebar, top bar and a stack of three pages (progress ring,
 * overview, conversation host) and keeps them for its lifetime; present only changes their args,
 * their visibility and the current page. Data flows one way: the state and the shell controller
 * are read afresh, copied into args and handed down, while clicks come back through callbacks that
 * act on the shell, the navigation or the hooks. Since the args are copies, a change in the state
 * shows only after the next present.
 */
#include "shell/ui/classic_screen.h"

#include "base/async.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/scope.h"
#include "lists/classic/ui/classic_overview.h"
#include "lists/classic/ui/classic_sidebar.h"
#include "lists/classic/ui/workspace_top_bar.h"
#include "session/ui/api_photo_source.h"
#include "shell/home_shell_state.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/frame_placeholders.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The ground behind the whole layout. The colour is looked up at each paint instead of being
// stored, so a repaint uses whatever the theme context gives at that moment.
class PageGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
    }
};

} // namespace

// The state and the navigation are plain pointers that this screen does not own; both must outlive
// it, because present and the callbacks it hands out use them without a null test.
ClassicScreen::ClassicScreen(HomeShellState *state, ShellNavigation *nav, Services services,
                             ActiveCallNotifier *activeCall, std::function<void()> openCall, QWidget *statusBar,
                             Hooks hooks, QWidget *parent)
    : QWidget(parent), m_state(state), m_nav(nav), m_services(services), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("classic-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *ground = new PageGround;
    auto *col = new QVBoxLayout(ground);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (statusBar)
        col->addWidget(statusBar);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // The rail and the sidebar are added without a stretch and the main column with 1, so spare
    // width goes to the main column.
    m_rail = new WorkspaceRail(ground);
    row->addWidget(m_rail);
    m_sidebar = new ClassicSidebar(ground);
    row->addWidget(m_sidebar);
    m_mainColumn = new QWidget(ground);
    auto *mainCol = new QVBoxLayout(m_mainColumn);
    mainCol->setContentsMargins(0, 0, 0, 0);
    mainCol->setSpacing(0);
    m_topBar = new WorkspaceTopBar(m_mainColumn);
    mainCol->addWidget(m_topBar);
    m_main = new QStackedWidget(m_mainColumn);
    m_progress = new QWidget;
    auto *centre = new QVBoxLayout(m_progress);
    centre->addWidget(new RuvoBusyRing(32, m_progress), 0, Qt::AlignCenter);
    // A QStackedWidget makes its first page current, so the ring is what stands here until present
    // chooses another page.
    m_main->addWidget(m_progress);
    m_overview = new ClassicOverview;
    m_main->addWidget(m_overview);
    // The placeholder is given no parent because the host's layout adopts it. Nothing calls set on
    // it afterwards, so it keeps the blank look of its constructor and a host without a
    // conversation is an empty surface.
    m_host = new ConversationHost(new ConversationPlaceholder);
    m_main->addWidget(m_host);
    mainCol->addWidget(m_main, 1);
    row->addWidget(m_mainColumn, 1);
    col->addLayout(row, 1);
    // The call banner stands above the whole classic layout.
    m_banner = new CallWorkspaceBanner(activeCall, std::move(openCall), ground, this);
    outer->addWidget(m_banner);
    // The avatars of the overview, the top bar and the rail show members' photos (provided once
    // everything stands below this screen, so that all of them hear of it).
    provideScope<ProfilePhotoSource>(this, ApiPhotoSource::of(m_state->api().get()));
}

// Asks isHidden and not isVisible: the answer follows what present chose for the column itself,
// even while the screen or its window is not shown yet.
bool ClassicScreen::mainShown() const { return !m_mainColumn->isHidden(); }

// Works from the outside in: shared values first, then the sidebar, then what is visible at this
// width, and last the main area. The early returns depend on that order, since each leaves the
// parts below it untouched.
void ClassicScreen::present(int windowWidth)
{
    ShellController *shell = m_state->shell();
    ShellNavigation *nav = m_nav;
    const bool wide = windowWidth >= kWideFrom;
    const std::optional<Channel> open = m_state->channelById(shell->conversationId());
    // The overview also stands in when the shell names a conversation whose channel is not in the
    // state, such as one just removed. The sidebar and the rail mark home by the same flag, so
    // they agree with the main area.
    m_overviewShown = !shell->current().isConversation() || !open;
    // The sum over all channels, given to both the rail and the top bar: unread counts of 2, 0 and
    // 5 give 7.
    const qint64 unread = [this] {
        qint64 total = 0;
        for (const Channel &c : m_state->channels())
            total += c.unread();
        return total;
    }();
    const std::optional<User> me = m_state->api()->me();

    ClassicSidebarArgs args;
    args.api = m_state->api().get();
    args.channels = m_state->channels();
    args.selectedId = shell->conversationId();
    args.onlineIds = m_state->online();
    args.loading = m_state->loading();
    args.error = m_state->loadError();
    args.homeSelected = m_overviewShown;
    args.showBrand = !wide;
    args.wide = wide;
    HomeShellState *state = m_state;
    // These callbacks are plain functions and cannot await, so the coroutines are handed to
    // detach. They capture the state or the navigation and not this screen.
    args.onRefresh = [state] { detach(state->refresh()); };
    args.onCreateChannel = [nav] { detach(nav->createChannel()); };
    args.onNewMessage = [nav] { detach(nav->startDM()); };
    args.onSearch = [nav] { detach(nav->quickSwitcher()); };
    args.onSignOut = m_hooks.signOut;
    args.onOpenAccount = m_hooks.openAccount;
    args.onOpenGuide = m_hooks.openGuide;
    args.onOpenHome = [nav] { nav->openHome(); };
    args.onOpenSaved = m_hooks.openSaved;
    args.onOpenPeople = m_hooks.openPeople;
    args.onOpenActivity = m_hooks.openActivity;
    args.onOpenConversation = [nav](const Channel &c) { detach(nav->openConversation(c)); };
    args.onOpened = [](const Channel &) {};
    m_sidebar->setArgs(std::move(args));

    // Narrow, the sidebar stands alone, once this window holds the account's drafts; until then
    // the progress ring stands in its place.
    const bool waiting = !m_state->draftsReady();
    // At 700 px with drafts not ready, the sidebar is hidden and the main column stands alone with
    // the ring; once they are ready the two swap. At 900 px both show and only the rail is
    // missing.
    m_rail->setVisible(windowWidth >= kRailFrom);
    m_sidebar->setVisible(wide || !waiting);
    m_mainColumn->setVisible(wide || waiting);
    m_topBar->setVisible(wide);
    if (!wide) {
        if (waiting)
            m_main->setCurrentWidget(m_progress);
        // Narrow, the top bar, the rail and the two other pages get no new args; they are brought
        // up to date by the next present at a wide width.
        return;
    }
    if (windowWidth >= kRailFrom) {
        WorkspaceRailArgs rail;
        rail.onOpenHome = [nav] { nav->openHome(); };
        rail.onNewMessage = [nav] { detach(nav->startDM()); };
        rail.onOpenActivity = m_hooks.openActivity;
        rail.onOpenSaved = m_hooks.openSaved;
        rail.onOpenAccount = m_hooks.openAccount;
        rail.homeSelected = m_overviewShown;
        rail.me = me;
        rail.unreadCount = unread;
        m_rail->setArgs(std::move(rail));
    }
    WorkspaceTopBarArgs top;
    top.onSearch = [nav] { detach(nav->quickSwitcher()); };
    top.onOpenActivity = m_hooks.openActivity;
    top.onOpenAccount = m_hooks.openAccount;
    // Back and forward are set only when the history has an entry on that side. With three entries
    // and index 1 both are set; at index 2 only back is, as 2 + 1 is not below 3.
    if (shell->historyIndex() > 0)
        top.onBack = [shell] { shell->back(); };
    if (shell->historyIndex() + 1 < shell->history().size())
        top.onForward = [shell] { shell->forward(); };
    top.me = me;
    top.unreadCount = unread;
    m_topBar->setArgs(std::move(top));

    // No conversation is presented before the drafts are ready, because a new conversation screen
    // is given the state's drafts when it is made. The sidebar and the top bar are already usable
    // meanwhile.
    if (!m_state->draftsReady()) {
        m_main->setCurrentWidget(m_progress);
        return;
    }
    if (m_overviewShown) {
        ClassicOverviewArgs o;
        o.me = me;
        o.channels = m_state->channels();
        o.onlineIds = m_state->online();
        o.onOpenConversation = [nav](const Channel &c) { detach(nav->openConversation(c)); };
        o.onCreateChannel = [nav] { detach(nav->createChannel()); };
        o.onNewMessage = [nav] { detach(nav->startDM()); };
        o.onOpenGuide = m_hooks.openGuide;
        o.onOpenAccount = m_hooks.openAccount;
        o.clock = m_services.clock;
        m_overview->setArgs(std::move(o));
        m_host->presentClassic(m_state, m_services); // lets a screen from before go
        m_main->setCurrentWidget(m_overview);
    } else {
        // If the channel is known but the state is not live, the host falls back to its
        // placeholder, and this page is still the current one.
        m_host->presentClassic(m_state, m_services);
        m_main->setCurrentWidget(m_host);
    }
}

} // namespace ruvo
