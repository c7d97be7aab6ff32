#pragma once
// The classic layout: from 1080 px the rail, then the classic sidebar, then the top bar above
// one main area that shows the overview or the open conversation; from 760 px the same without
// the rail; below 760 px the sidebar alone (conversations then open as pushed routes). The
// outbox status bar stands above it all, and the call banner above that.

#include "base/clock.h"
#include "calls/ui/call_bars.h"
#include "platform/services.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;

namespace ruvo {

class CallWorkspaceBanner;
class ClassicOverview;
class ClassicSidebar;
class ConversationHost;
class HomeShellState;
class ShellNavigation;
class WorkspaceRail;
class WorkspaceTopBar;

class ClassicScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;
    static constexpr int kRailFrom = 1080;

    struct Hooks {
        std::function<void()> openActivity;
        std::function<void()> signOut;
        std::function<void()> openAccount; // none: there is no account page yet
        std::function<void()> openGuide;   // none: there is no guide yet
        std::function<void()> openSaved;
        std::function<void()> openPeople;
    };

    ClassicScreen(HomeShellState *state, ShellNavigation *nav, Services services, ActiveCallNotifier *activeCall,
                  std::function<void()> openCall, QWidget *statusBar, Hooks hooks, QWidget *parent = nullptr);

    // One build at this window width.
    void present(int windowWidth);

    ClassicSidebar *sidebar() const { return m_sidebar; }
    WorkspaceTopBar *topBar() const { return m_topBar; }
    WorkspaceRail *rail() const { return m_rail; }
    ClassicOverview *overview() const { return m_overview; }
    ConversationHost *conversation() const { return m_host; }
    bool overviewShown() const { return m_overviewShown; }
    bool mainShown() const;
    CallWorkspaceBanner *banner() const { return m_banner; }

private:
    HomeShellState *m_state;
    ShellNavigation *m_nav;
    Services m_services;
    Hooks m_hooks;
    bool m_overviewShown = true;
    CallWorkspaceBanner *m_banner = nullptr;
    WorkspaceRail *m_rail = nullptr;
    ClassicSidebar *m_sidebar = nullptr;
    QWidget *m_mainColumn = nullptr;
    WorkspaceTopBar *m_topBar = nullptr;
    QStackedWidget *m_main = nullptr;
    QWidget *m_progress = nullptr;
    ClassicOverview *m_overview = nullptr;
    ConversationHost *m_host = nullptr;
};

} // namespace ruvo
