#pragma once
// The phone frame of narrow windows: one content area above a bottom tab bar. Each tab keeps
// its own navigation stack, built the first time the tab shows and kept while the shell lives,
// so pages opened in a tab stay open while another tab is looked at. The shell holds no
// workspace data: the home shell gives it the navigation model, a builder for each tab's root
// page and the values the tab bar shows.

#include "server/api_models.h"
#include "workspace/inbox_signal.h"
#include "workspace/shell_types.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QStackedWidget;

namespace ruvo {

class ConversationDropGate;
class Navigator;
class RouteObserver;
class RuvoApi;
class ShellController;

// "Inbox", "Calendar", "Chats", "People", "Search", "You".
QString phoneTabLabel(PhoneTab tab);

struct PhoneTabBarArgs {
    bool meetings = false;
    PhoneTab current = PhoneTab::inbox;
    std::function<void(PhoneTab)> onSelect;
    qint64 unreadChats = 0;
    bool alertsPaused = false;
    std::optional<User> me;
    RuvoApi *api = nullptr;
    InboxSignal inboxSignal;
};

class PhoneTabButton : public QAbstractButton {
    Q_OBJECT
public:
    PhoneTabButton(PhoneTab tab, QWidget *parent = nullptr);
    PhoneTab tab() const { return m_tab; }
    void setArgs(const PhoneTabBarArgs &args);
    bool isCurrent() const { return m_current; }
    // The outline badge's text on the Chats tab, or empty.
    QString badgeText() const;
    bool showsInboxBadge() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void nextCheckState() override {}

private:
    PhoneTab m_tab;
    PhoneTabBarArgs m_args;
    bool m_current = false;
    bool m_hovered = false;
};

class PhoneTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 49;
    explicit PhoneTabBar(QWidget *parent = nullptr);

    // The tabs shown, in tab order; no Calendar without meetings.
    static QList<PhoneTab> tabsFor(bool meetings);
    // What assistive technology reads for a tab.
    static QString accessibleLabel(PhoneTab tab, const PhoneTabBarArgs &args);
    // "99+" from 100.
    static QString outlineBadgeText(qint64 count);

    void setArgs(PhoneTabBarArgs args);
    PhoneTabButton *button(PhoneTab tab) const;
    QList<PhoneTabButton *> shownButtons() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void place();

    PhoneTabBarArgs m_args;
    std::array<PhoneTabButton *, 6> m_buttons{};
};

struct PhoneShellArgs {
    ShellController *controller = nullptr;
    // Makes a tab's root page; called once per tab, the first time it shows.
    std::function<QWidget *(PhoneTab, QWidget *parent)> tabBuilder;
    qint64 unreadChats = 0;
    bool alertsPaused = false;
    std::optional<User> me;
    RuvoApi *api = nullptr;
    InboxSignal inboxSignal;
    bool meetings = false;
};

class PhoneShell : public QWidget {
    Q_OBJECT
public:
    // The status strip and the call bar are placed unchanged (the shell keeps them).
    PhoneShell(QWidget *statusBar, QWidget *callBar, QWidget *parent = nullptr);
    ~PhoneShell() override;

    void setArgs(PhoneShellArgs args);

    // The tab's stack, or null while the tab was never shown.
    Navigator *navigatorOf(PhoneTab tab) const;
    RouteObserver *observerOf(PhoneTab tab) const { return m_observers[int(tab)]; }
    // The tab's drop gate: open only for the current tab, so hidden tabs take no files.
    ConversationDropGate *gateOf(PhoneTab tab) const { return m_gates[int(tab)]; }
    bool visited(PhoneTab tab) const { return m_visited[int(tab)]; }
    PhoneTab current() const;
    PhoneTabBar *tabBar() const { return m_tabBar; }
    QWidget *tabArea() const;

    // A tap on a tab: the current tab back to its root, another tab made current.
    void select(PhoneTab tab);
    // A back request that reached the shell.
    void back();
    // Asked when a back request at the Inbox root leaves the app's own navigation.
    void setSystemPop(std::function<void()> pop) { m_systemPop = std::move(pop); }

private:
    void build(PhoneTab tab);

    PhoneShellArgs m_args;
    QStackedWidget *m_tabs = nullptr;
    PhoneTabBar *m_tabBar = nullptr;
    std::array<QPointer<Navigator>, 6> m_stacks{};
    std::array<RouteObserver *, 6> m_observers{};
    std::array<ConversationDropGate *, 6> m_gates{};
    std::array<bool, 6> m_visited{};
    std::function<void()> m_systemPop;
};

// The Search tab's page: the "Search" band above the workspace search.
class PhoneSearchTab : public QWidget {
    Q_OBJECT
public:
    // body: the search view, made by the caller.
    PhoneSearchTab(QWidget *body, QWidget *focus, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<QWidget> m_focus;
};

} // namespace ruvo
