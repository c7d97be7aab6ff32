#pragma once
// The screen of a signed-in session. It makes the session's state (HomeShellState), which owns
// the account's objects, and gives it what only a screen can do: the sign-out question, the
// shell's notices and the sign-in page in place of every route. The layouts come on top of it.

#include "calls/ui/call_bars.h"
#include "session/ui/session_gate.h"
#include "shell/home_shell_state.h"
#include "shell/shell_geometry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QStackedLayout;
class QStackedWidget;

namespace ruvo {

class AccountPage;
class AppearanceController;
struct AccountPageArgs;
class ChatsList;
class PeoplePage;
class ClassicScreen;
class ConversationHost;
class ConversationPlaceholder;
class PhoneRoute;
class PhoneShell;
class Route;
class RouteObserver;

class InboxTray;
class RuvoShell;
class ShellNavigation;
class ShellRegions;
class ShellMeetings;
class ShellShortcuts;
class WorkspaceSidebar;

class HomeShell : public QWidget {
    Q_OBJECT
public:
    // `home` makes the signed-in home again after the sign-in page that a sign-out shows.
    HomeShell(HomeShellContext context, RuvoApiPtr api, bool newlyJoined, SignedInHomeFactory home,
              QWidget *parent = nullptr);
    ~HomeShell() override;

    HomeShellState *state() const { return m_state; }
    // The user signs out (the account page and the classic sidebar's action).
    void signOut();

    WorkspaceSidebar *sidebar() const { return m_sidebar; }
    RuvoShell *frame() const { return m_frame; }
    ConversationPlaceholder *placeholder() const { return m_placeholder; }
    // The open-actions every way of going somewhere ends in.
    ShellNavigation *navigation() const { return m_nav; }
    ConversationHost *conversation() const { return m_conversation; }
    // Reminders, the Calendar pane and the conversations' meetings.
    ShellMeetings *meetings() const { return m_meetings; }

    // The phone frame while the window is in the phone layout (clear desk), else null.
    PhoneShell *phone() const;
    // The classic screen while the classic layout is chosen, else null.
    ClassicScreen *classic() const;
    // The pushed conversation route of narrow windows.
    PhoneRoute *phoneRoute() const { return m_phoneRoute; }
    // The root page of a phone tab whose page another screen provides (People, Search's pick,
    // You, Calendar); without one the tab shows an empty page.
    using TabPage = std::function<QWidget *(QWidget *parent)>;
    void setPhoneTabPage(PhoneTab tab, TabPage page) { m_tabPages[int(tab)] = std::move(page); }
    // Pushes the activity page of the classic layout.
    void openActivity();
    // Pushes the workspace admin page (members; agents when the hook gives a section).
    void openWorkspaceAdmin();
    void setAgentsAdminSection(std::function<QWidget *(QWidget *parent)> section)
    {
        m_agentsAdmin = std::move(section);
    }

    // The account page: the You pane or tab of the clear desk, a pushed page in classic.
    void openAccount(bool security = false);
    // Pushes the getting-started guide.
    void openGuide();
    // Pushes the "Invite people" page (administrators).
    void openInvites();
    // The dialog that makes a guest link (offered while this member may make them).
    void newGuestLink();
    // Who from outside can reach a channel; a deletion from it removes the channel here.
    void openPeopleOutside(const Channel &channel);
    using PageFactory = std::function<QWidget *(QWidget *parent)>;
    // The You pane's account page while it shows.
    AccountPage *youPage() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<bool> askSignOut(QString title, QString text);
    void showNotice(const QString &notice);
    void showSignIn(std::optional<QString> notice);
    void followLayout();
    // Brings the screens up to date with what changed; each part skips what it does not show.
    void present(ShellChanges what = kAllShellChanges);
    void presentPhone(const ShellGeometry &geometry);
    // The phone's tabs leave: the window widened, or the layout became the classic one.
    void dropPhone();
    void settlePhoneFocus();
    // A call ended: the shown conversation's composer takes the keys (once what covers it left).
    void focusAfterCall();
    void presentClassic();
    void trackLayout(bool phone);
    QWidget *phoneTab(PhoneTab tab, QWidget *parent);
    bool narrowNow() const;
    QSize frameSize() const;
    // The shell's keys, heard in the shell and in a conversation pushed over it.
    ShellShortcuts *listenForShellKeys(QWidget *root);
    QWidget *callBanner(QWidget *page);
    // An activated message toast's conversation, opened as the present layout does.
    void openFromAlert(const Channel &channel);
    void presentSidebar(ShellChanges what);
    void presentFrame(const ShellGeometry &geometry, ShellChanges what);
    // Saved messages or people as a pushed page where the layout wants one; false: the pane opens.
    bool showPanePage(ShellPane pane);
    // The tray's Saved or People page, made when its pane opens and dropped when another shows.
    void presentPanePage(ShellPane pane);
    void dropPanePage();
    AccountPageArgs accountArgs(bool embedded, bool security);
    AccountPage *makeAccountPage(bool embedded, bool security, QWidget *parent);
    // The You pane's page, made when the pane opens and dropped when another shows.
    void presentYouPage(bool shown);
    void pushPage(PageFactory page);

    HomeShellContext m_context;
    SignedInHomeFactory m_home;
    HomeShellState *m_state = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_ready = nullptr;
    WorkspaceSidebar *m_sidebar = nullptr;
    QPointer<QWidget> m_callAccessory; // the sidebar holds it while it shows
    RuvoShell *m_frame = nullptr;
    ShellRegions *m_regions = nullptr;
    QStackedWidget *m_tray = nullptr;
    QWidget *m_paneBlank = nullptr;
    QWidget *m_strip = nullptr;
    QPointer<QWidget> m_panePage;
    ShellPane m_panePageKind = ShellPane::inbox;
    InboxTray *m_inboxTray = nullptr;
    ConversationPlaceholder *m_placeholder = nullptr;
    ShellNavigation *m_nav = nullptr;
    ShellShortcuts *m_shortcuts = nullptr;
    bool m_focusTaken = false;
    ConversationHost *m_conversation = nullptr;
    ShellMeetings *m_meetings = nullptr;
    QPointer<PhoneShell> m_phone;
    QPointer<ClassicScreen> m_classic;
    PhoneRoute *m_phoneRoute = nullptr;
    std::optional<bool> m_wasPhone;
    ActiveCallNotifier *m_activeCall = nullptr;
    QPointer<InboxTray> m_phoneInbox;
    QPointer<ChatsList> m_phoneChats;
    QPointer<PeoplePage> m_phonePeople;
    std::array<TabPage, 6> m_tabPages{};
    QStackedWidget *m_pages = nullptr; // the frame's full pages: Calendar and You
    QPointer<QWidget> m_youPage;       // an AccountPage
    bool m_accountAtSecurity = false;
    QList<QPointer<QWidget>> m_accountPages; // AccountPages
    ChangeNotifier::Listener m_readyListener;
    ChangeNotifier::Listener m_stateListener;
    ChangeNotifier::Listener m_appearanceListener;
    QPointer<AppearanceController> m_followedAppearance;
    QPointer<PhoneShell> m_backToTabs; // the tabs the route's refused back requests go to
    std::function<QWidget *(QWidget *parent)> m_agentsAdmin;
    QPointer<Route> m_focusAfterCall; // covered when the call ended: takes the focus when uncovered
    RouteObserver *m_uncoverWatch = nullptr;
};

} // namespace ruvo
