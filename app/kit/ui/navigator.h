#pragma once
// The navigation stack of a window: pages, and the dialogs, sheets and menus opened over them,
// in one order. Only the top route takes input; a page covers everything below it, an overlay
// lets what lies below show through its barrier. Focus goes into a route when it becomes the top
// and back to where it was in the route below when it leaves.
//
// Screens find the stack with Navigator::of (the nearest) or Navigator::rootOf (the window's, where
// dialogs, sheets and menus go), and the route they stand in with Route::of.

#include "kit/theme/ui/theme_host.h"
#include "kit/ui/route_stack.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <any>
#include <functional>
#include <optional>

namespace ruvo {

class Navigator;

// One entry of a navigation stack. The route is the widget that fills the navigator while it is
// shown; a page holds its screen, an overlay its barrier and panel.
class Route : public RuvoThemeHost {
    Q_OBJECT
public:
    enum class Kind { page, dialog, sheet, menu };

    explicit Route(Kind kind, QWidget *parent = nullptr);
    ~Route() override;

    Kind kind() const { return m_kind; }
    bool isOverlay() const { return m_kind != Kind::page; }
    // The navigator holding the route; null once it left.
    Navigator *navigator() const;
    // On its navigator.
    bool isActive() const;
    // The top route of its navigator.
    bool isCurrent() const;

    // A route that may not be popped refuses back actions (the back control, Escape and a click
    // on an overlay's barrier) and tells popRefused instead; closing it in code still works.
    void setCanPop(bool canPop) { m_canPop = canPop; }
    bool canPop() const { return m_canPop; }
    // Whether a click on an overlay's barrier is a back action (dialogs and sheets: yes).
    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    // Where focus goes when the route opens (default: the first widget that takes Tab focus).
    // Set once the route is open and on top (its opener gets it back from the push), the focus
    // it took on opening moves there now.
    void setInitialFocus(QWidget *widget);
    // Where focus goes back to when a route above closes and the widget that had it is gone or
    // hidden, and where it goes when the widget holding it inside the route is hidden or deleted
    // (the first of these that can take it), before the first Tab stop.
    void addFocusFallback(QWidget *widget);
    // The first of those that can take the focus now, or null.
    QWidget *focusFallback() const;

    // Leaves the navigator with this answer: popped when it is the top, else removed. A route
    // never pushed ends at once with it.
    void close(std::any result = {});
    bool isFinished() const { return m_finished; }
    // The answer it left with (empty when it was removed or dismissed without one).
    const std::any &result() const { return m_result; }

    // The route a widget stands in (the nearest), or null.
    static Route *of(const QWidget *widget);
    // Where Tab reads on from this route: a page of a navigator nested in another page (a phone
    // tab's) reads on into what stands around it there (the tab bar), so the outermost such
    // page; a dialog or sheet keeps to itself.
    const Route *readingScope() const;

signals:
    // A back action was refused.
    void popRefused();
    // The route left its navigator; result() holds its answer.
    void finished();

protected:
    // The route became part of the stack (overlays start their entrance here).
    virtual void entering();
    // The route left; the default deletes it at once. Overlays may animate away first, but must
    // end in deleteLater().
    virtual void leaving();
    // A back action while this is the top route.
    bool backAction();

    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class Navigator;
    // Where the focus was: the widget, its name and the widgets around it, so that a screen
    // rebuilt meanwhile can hand the focus to the control that took the old one's place.
    struct FocusTrail {
        QPointer<QWidget> widget;
        QString name;
        QList<QPointer<QWidget>> around;
    };
    FocusTrail trailOf(QWidget *widget) const;
    // The one control named as the trail's widget, under the nearest of its surroundings still
    // shown (one still waiting for its layout's turn is shown now); null when there is none or
    // more than one.
    QWidget *successorOf(const FocusTrail &trail) const;
    // The first Tab stop, in reading order, of the nearest of the trail's surroundings that has
    // one: a control that is disabled while it works leaves the focus in its own card or pane.
    QWidget *nearbyStopOf(const FocusTrail &trail) const;
    void rememberFocus();
    void takeFocus(bool restore);
    // The widget holding the focus in this shown route went away: the control that replaced it,
    // else the fallback takes it.
    void regainFocus(const FocusTrail &lost = {});

    Kind m_kind;
    QPointer<Navigator> m_navigator;
    FocusTrail m_savedFocus;
    QPointer<QWidget> m_initialFocus;
    QList<QPointer<QWidget>> m_fallbacks;
    std::any m_result;
    bool m_canPop = true;
    bool m_barrierDismissible = true;
    bool m_finished = false;
    bool m_wasPushed = false;
};

// Told of routes being covered and uncovered; register it with a navigator.
class RouteObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // `by` was pushed over `route`, the top until then.
    void covered(ruvo::Route *route, ruvo::Route *by);
    // `route` is the top again: what covered it left.
    void uncovered(ruvo::Route *route);
};

class Navigator : public QWidget, public RouteStack {
    Q_OBJECT
public:
    // Places a page's screen in its route; null gives an empty screen. The root view wraps
    // each screen in its window chrome; by default the screen is placed as it is.
    using PageWrapper = std::function<QWidget *(Route *route, const ScreenFactory &factory)>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setPageWrapper(PageWrapper wrapper) { m_wrapper = std::move(wrapper); }

    // A page made by factory.
    Route *push(const ScreenFactory &factory);
    // A route made elsewhere (dialogs, sheets, menus).
    Route *push(Route *route);
    // Pops the top route with an answer, whatever it says; the first route stays.
    void pop(std::any result = {});
    // A back action: pops the top route unless it refuses (then it hears popRefused). Answers
    // whether the action was handled (false: nothing to pop).
    bool maybePop();
    // Takes a route off the stack wherever it stands (the first route stays).
    void remove(Route *route, std::any result = {});
    // Pops every route above route.
    void popUntil(const Route *route);
    // Replaces every route by one page.
    Route *replaceAll(const ScreenFactory &factory);

    int depth() const { return int(m_routes.size()); }
    Route *top() const { return m_routes.isEmpty() ? nullptr : m_routes.last(); }
    const QList<Route *> &routes() const { return m_routes; }
    bool contains(const Route *route) const;

    void addObserver(RouteObserver *observer);
    void removeObserver(RouteObserver *observer);

    // The nearest navigator holding widget, and the outermost one of its window.
    static Navigator *of(const QWidget *widget);
    static Navigator *rootOf(const QWidget *widget);

    void pushRoute(const ScreenFactory &factory) override { push(factory); }
    void popRoute() override { pop(); }
    void replaceAllRoutes(const ScreenFactory &factory) override { replaceAll(factory); }
    int routeDepth() const override { return depth(); }

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class Route;
    void takeAt(qsizetype index, std::any result);
    // A route deleted while on the stack.
    void forget(Route *route);
    void updateVisibility();

    QList<Route *> m_routes;
    QList<QPointer<RouteObserver>> m_observers;
    PageWrapper m_wrapper;
};

// Marks a container that orders the Tab stops inside it itself (a virtual list): it takes Tab
// focus and passes it on, and a route's Tab walk reaches what lies inside only through it.
void setOwnTabOrder(QWidget *container);
// Whether w takes Tab focus itself: shown, enabled, Tab in its focus policy and no focus proxy.
bool takesTabFocus(const QWidget *w);
// Whether Tab may stop at w from outside: it takes Tab focus and lies in no such container below
// scope.
bool isTabStopWithin(const QWidget *w, const QWidget *scope);
// The Tab stops of scope in reading order: depth first, and the children of each widget in rows,
// top to bottom, each row left to right, whatever order they were made or moved in.
QList<QWidget *> tabStopsInReadingOrder(const QWidget *scope);
// Moves the focus to the next (or previous) Tab stop of scope in reading order, wrapping around;
// false when scope has none.
bool focusInReadingOrder(const QWidget *scope, bool next);

// Waits until the route leaves and answers what it left with (empty for none, or when the route
// is null or already gone).
QCoro::Task<std::any> routeAnswer(Route *route);

// The answer as a T; nullopt when the route left with none or with something else.
template <typename T>
QCoro::Task<std::optional<T>> routeResult(Route *route)
{
    QCoro::Task<std::any> waiting = routeAnswer(route);
    const std::any answer = co_await std::move(waiting);
    if (const T *value = std::any_cast<T>(&answer))
        co_return *value;
    co_return std::nullopt;
}

} // namespace ruvo
