#include "kit/ui/navigator.h"

#include "base/async.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvo {

namespace {

const char kOwnTabOrder[] = "ruvoOwnTabOrder";

// The first widget of container that Tab would reach, in the window's focus order.
QWidget *firstTabStop(QWidget *container)
{
    QWidget *w = container;
    for (int steps = 0; steps < 100000; ++steps) {
        w = w->nextInFocusChain();
        if (!w || w == container)
            return nullptr;
        if (container->isAncestorOf(w) && isTabStopWithin(w, container))
            return w;
    }
    return nullptr;
}

bool canHoldFocus(const QWidget *w) { return w && w->isVisible() && w->isEnabled(); }

// Another route of an enclosing navigator of the same window stands over nav: a dialog, a sheet
// or a menu, or a page. A route nav shows then (a layout built anew as the window is resized
// under a dialog) leaves the focus where the person is.
bool coveredInItsWindow(const Navigator *nav)
{
    const QWidget *window = nav->window();
    for (const Navigator *outer = scopeOf<Navigator>(nav->parentWidget()); outer && outer->window() == window;
         outer = scopeOf<Navigator>(outer->parentWidget()))
        if (const Route *top = outer->top(); top && !top->isAncestorOf(nav))
            return true;
    return false;
}

} // namespace

void setOwnTabOrder(QWidget *container)
{
    container->setProperty(kOwnTabOrder, true);
    container->setFocusPolicy(Qt::TabFocus);
}

bool takesTabFocus(const QWidget *w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

bool isTabStopWithin(const QWidget *w, const QWidget *scope)
{
    if (!takesTabFocus(w))
        return false;
    for (const QWidget *p = w->parentWidget(); p && p != scope; p = p->parentWidget())
        if (p->property(kOwnTabOrder).toBool())
            return false;
    return true;
}

namespace {

// Siblings as a person reads them: the topmost and those beside it make a row, left to right;
// then the next row. Widgets that cover the same place keep the order they were made in.
QList<QWidget *> inRows(QList<QWidget *> rest)
{
    QList<QWidget *> out;
    out.reserve(rest.size());
    while (!rest.isEmpty()) {
        QWidget *top = rest.first();
        for (QWidget *w : std::as_const(rest))
            if (w->y() < top->y() || (w->y() == top->y() && w->x() < top->x()))
                top = w;
        const int bandTop = top->y();
        const int bandBottom = top->y() + std::max(top->height(), 1);
        QList<QWidget *> row;
        for (QWidget *w : std::as_const(rest))
            if (w == top || (w->y() < bandBottom && w->y() + w->height() > bandTop))
                row.append(w);
        std::stable_sort(row.begin(), row.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        for (QWidget *w : std::as_const(row))
            rest.removeOne(w);
        out += row;
    }
    return out;
}

void collectInReadingOrder(const QWidget *parent, const QWidget *scope, QList<QWidget *> &out)
{
    QList<QWidget *> shown;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow() && w->isVisible())
            shown.append(w);
    }
    for (QWidget *w : inRows(std::move(shown))) {
        if (isTabStopWithin(w, scope))
            out.append(w);
        // A container with its own Tab order hands Tab on inside itself.
        if (!w->property(kOwnTabOrder).toBool())
            collectInReadingOrder(w, scope, out);
    }
}

} // namespace

QList<QWidget *> tabStopsInReadingOrder(const QWidget *scope)
{
    QList<QWidget *> out;
    if (scope)
        collectInReadingOrder(scope, scope, out);
    return out;
}

bool focusInReadingOrder(const QWidget *scope, bool next)
{
    const QList<QWidget *> stops = tabStopsInReadingOrder(scope);
    if (stops.isEmpty())
        return false;
    const QWidget *focus = scope->window()->focusWidget();
    // The stop holding the focus, else the innermost one around it (a list with its own order).
    qsizetype at = stops.indexOf(focus);
    if (at < 0)
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (stops[i]->isAncestorOf(focus) && (at < 0 || stops[at]->isAncestorOf(stops[i])))
                at = i;
    const qsizetype n = stops.size();
    if (at < 0 && focus && scope->isAncestorOf(focus)) {
        // A container that is no stop holds the focus (a list that took a click to hear its keys):
        // Tab goes on from where it stands, to its first stop, and Shift+Tab to the stop before.
        for (qsizetype i = 0; i < n && at < 0; ++i)
            if (focus->isAncestorOf(stops[i]))
                at = next ? (i + n - 1) % n : i;
    }
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---- Route ----

Route::Route(Kind kind, QWidget *parent) : RuvoThemeHost(parent), m_kind(kind)
{
    setObjectName(kind == Kind::page ? QStringLiteral("route") : QStringLiteral("overlayRoute"));
}

Route::~Route()
{
    // Deleted while on the stack: the stack forgets it, and what it covered shows again.
    if (Navigator *nav = m_navigator.data())
        nav->forget(this);
}

Navigator *Route::navigator() const { return m_navigator.data(); }

bool Route::isActive() const { return m_navigator && m_navigator->contains(this); }

bool Route::isCurrent() const { return m_navigator && m_navigator->top() == this; }

void Route::close(std::any result)
{
    Navigator *nav = m_navigator.data();
    if (!nav) {
        // Never shown (nowhere to show it): it ends here.
        if (!m_finished && !m_wasPushed) {
            m_finished = true;
            m_result = std::move(result);
            emit finished();
            deleteLater();
        }
        return;
    }
    if (isCurrent())
        nav->pop(std::move(result));
    else
        nav->remove(this, std::move(result));
}

Route *Route::of(const QWidget *widget) { return scopeOf<Route>(widget); }

const Route *Route::readingScope() const
{
    const Route *out = this;
    while (!out->isOverlay()) {
        const QWidget *around = out->parentWidget();
        const Route *up = around ? Route::of(around) : nullptr;
        if (!up || up->isOverlay())
            break;
        out = up;
    }
    return out;
}

void Route::entering() {}

void Route::leaving()
{
    hide();
    deleteLater();
}

bool Route::backAction()
{
    Navigator *nav = m_navigator.data();
    return nav && isCurrent() && nav->maybePop();
}

bool Route::focusNextPrevChild(bool next)
{
    // Asked while the widget holding the focus is being hidden or disabled (a Leave button once
    // pressed), not for a Tab press: the focus goes where a person would carry on, not to the
    // route's first stop.
    if (QWidget *focus = window()->focusWidget(); focus && !canHoldFocus(focus) && isAncestorOf(focus)) {
        if (isVisible() && isCurrent())
            regainFocus(trailOf(focus));
        return true;
    }
    // Tab moves only among this route's widgets: nothing below an overlay is reachable. A page
    // reads as it is laid out; a dialog or sheet keeps the order its form set.
    if (!isOverlay()) {
        focusInReadingOrder(readingScope(), next);
        return true;
    }
    QWidget *start = window()->focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *w = start;
    for (int steps = 0; steps < 100000; ++steps) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (isAncestorOf(w) && isTabStopWithin(w, this)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void Route::keyPressEvent(QKeyEvent *event)
{
    if (isOverlay() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        backAction();
        event->accept();
        return;
    }
    RuvoThemeHost::keyPressEvent(event);
}

Route::FocusTrail Route::trailOf(QWidget *widget) const
{
    FocusTrail trail;
    if (!widget || !isAncestorOf(widget))
        return trail;
    trail.widget = widget;
    trail.name = widget->objectName();
    for (QWidget *p = widget->parentWidget(); p && p != this; p = p->parentWidget())
        trail.around.append(p);
    return trail;
}

void Route::setInitialFocus(QWidget *widget)
{
    m_initialFocus = widget;
    if (!isCurrent() || !isVisible() || !canHoldFocus(widget) || !isAncestorOf(widget))
        return;
    QWidget *focus = window()->focusWidget();
    if (!focus || focus == this || isAncestorOf(focus))
        widget->setFocus(Qt::OtherFocusReason);
}

namespace {

// Shown, or about to be: a widget added to a shown layout appears a turn later unless hidden
// on purpose, and a rebuilt screen's controls are often still waiting for that turn.
bool showsWithin(const QWidget *w, const QWidget *around)
{
    for (const QWidget *p = w; p && p != around; p = p->parentWidget())
        if (p->isHidden() && p->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    return true;
}

void revealWithin(QWidget *w, const QWidget *around)
{
    QList<QWidget *> chain;
    for (QWidget *p = w; p && p != around; p = p->parentWidget())
        if (!p->isVisible())
            chain.prepend(p);
    for (QWidget *p : std::as_const(chain))
        p->show();
}

} // namespace

QWidget *Route::successorOf(const FocusTrail &trail) const
{
    if (trail.name.isEmpty())
        return nullptr;
    for (const QPointer<QWidget> &around : trail.around) {
        if (!around || !around->isVisible())
            continue;
        QWidget *found = nullptr;
        for (QWidget *w : around->findChildren<QWidget *>(trail.name)) {
            if (w == trail.widget || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()
                || !showsWithin(w, around))
                continue;
            if (found)
                return nullptr;
            found = w;
        }
        if (found)
            revealWithin(found, around);
        return found;
    }
    return nullptr;
}

QWidget *Route::nearbyStopOf(const FocusTrail &trail) const
{
    for (const QPointer<QWidget> &around : trail.around) {
        if (!around || !around->isVisible())
            continue;
        if (isTabStopWithin(around, this))
            return around;
        if (QWidget *first = tabStopsInReadingOrder(around).value(0, nullptr))
            return first;
    }
    return nullptr;
}

void Route::rememberFocus()
{
    // A page holding the focus on itself (no control had it yet; this one or a page within it) is
    // no place to come back to: the page's own choice is taken again instead.
    QWidget *focus = window()->focusWidget();
    m_savedFocus = qobject_cast<Route *>(focus) ? FocusTrail{} : trailOf(focus);
}

void Route::addFocusFallback(QWidget *widget)
{
    m_fallbacks.removeIf([widget](const QPointer<QWidget> &w) { return !w || w == widget; });
    m_fallbacks.append(widget);
}

QWidget *Route::focusFallback() const
{
    for (const QPointer<QWidget> &w : std::as_const(m_fallbacks))
        if (canHoldFocus(w) && isAncestorOf(w))
            return w;
    return nullptr;
}

void Route::regainFocus(const FocusTrail &lost)
{
    QWidget *target = successorOf(lost);
    if (!target)
        target = focusFallback();
    // Only for a control that went; focus cleared on purpose is not brought back beside it.
    if (!target && !canHoldFocus(lost.widget))
        target = nearbyStopOf(lost);
    if (!target && canHoldFocus(m_initialFocus) && isAncestorOf(m_initialFocus))
        target = m_initialFocus;
    if (!target)
        target = isOverlay() ? firstTabStop(this) : tabStopsInReadingOrder(this).value(0, nullptr);
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

void Route::takeFocus(bool restore)
{
    if (m_navigator && coveredInItsWindow(m_navigator))
        return;
    QWidget *focus = window()->focusWidget();
    if (restore) {
        QWidget *saved = m_savedFocus.widget;
        QWidget *back = canHoldFocus(saved) && isAncestorOf(saved) ? saved : successorOf(m_savedFocus);
        if (!back)
            back = focusFallback();
        if (back) {
            back->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!restore && !isOverlay() && focus && isAncestorOf(focus))
        return; // the page chose its own focus
    QWidget *target = nullptr;
    if (canHoldFocus(m_initialFocus) && isAncestorOf(m_initialFocus))
        target = m_initialFocus;
    else
        target = firstTabStop(this);
    (target ? target : this)->setFocus(Qt::OtherFocusReason);
}

// ---- Navigator ----

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    // A focused widget that is deleted leaves the window with no focus at all, so keys (Escape
    // on a page) reach nothing until a click: the top route takes it back, a turn later, once
    // the widget is gone and if nothing took the focus meanwhile.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now || !old || !isAncestorOf(old))
            return;
        // Taken now, while the widget still stands where it stood.
        Route *at = top();
        Route::FocusTrail lost = at ? at->trailOf(old) : Route::FocusTrail{};
        QMetaObject::invokeMethod(
            this,
            [this, lost] {
                Route *route = top();
                if (route && !window()->focusWidget() && route->isVisible() && isActiveWindow())
                    route->regainFocus(lost);
            },
            Qt::QueuedConnection);
    });
}

Navigator::~Navigator()
{
    for (Route *route : std::as_const(m_routes))
        route->m_navigator = nullptr;
    m_routes.clear();
}

bool Navigator::contains(const Route *route) const { return m_routes.contains(const_cast<Route *>(route)); }

Route *Navigator::push(const ScreenFactory &factory)
{
    const bool above = top() != nullptr;
    auto *route = new Route(Route::Kind::page, this);
    auto *layout = new QVBoxLayout(route);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *screen = m_wrapper ? m_wrapper(route, factory) : (factory ? factory(route) : nullptr);
    if (!screen) {
        // Nothing to show: an empty box of zero size takes the screen's place.
        screen = new QWidget(route);
        screen->setFixedSize(0, 0);
    }
    layout->addWidget(screen);
    // A full page pushed above another goes back through this stack unless its screen set its
    // own way back (it may stand inside a wrapper such as the call banner).
    if (above) {
        auto *page = qobject_cast<RuvoPage *>(screen);
        if (!page)
            page = screen->findChild<RuvoPage *>();
        if (page && !page->isEmbedded() && page->backButton() && page->backButton()->isHidden()) {
            const QPointer<Route> guarded(route);
            page->setOnBack([guarded] {
                if (guarded && guarded->navigator() && guarded->navigator()->top() == guarded)
                    guarded->navigator()->maybePop();
            });
        }
    }
    return push(route);
}

Route *Navigator::push(Route *route)
{
    if (!route || contains(route) || route->m_finished)
        return route;
    Route *below = top();
    if (below)
        below->rememberFocus();
    if (route->parentWidget() != this)
        route->setParent(this);
    route->m_navigator = this;
    route->m_wasPushed = true;
    route->setGeometry(rect());
    m_routes.append(route);
    route->show();
    route->raise();
    route->entering();
    route->takeFocus(false);
    updateVisibility();
    if (below)
        for (const QPointer<RouteObserver> &o : std::as_const(m_observers))
            if (o)
                emit o->covered(below, route);
    emit routesChanged();
    return route;
}

void Navigator::pop(std::any result)
{
    if (m_routes.size() <= 1)
        return;
    takeAt(m_routes.size() - 1, std::move(result));
}

bool Navigator::maybePop()
{
    Route *route = top();
    if (!route)
        return false;
    if (!route->canPop()) {
        emit route->popRefused();
        return true;
    }
    if (m_routes.size() <= 1)
        return false;
    pop();
    return true;
}

void Navigator::remove(Route *route, std::any result)
{
    const qsizetype i = m_routes.indexOf(route);
    if (i < 0 || m_routes.size() <= 1)
        return;
    takeAt(i, std::move(result));
}

void Navigator::popUntil(const Route *route)
{
    if (!contains(route))
        return;
    while (top() != route && m_routes.size() > 1)
        pop();
}

Route *Navigator::replaceAll(const ScreenFactory &factory)
{
    Route *fresh = push(factory);
    while (m_routes.size() > 1)
        takeAt(0, {});
    return fresh;
}

void Navigator::takeAt(qsizetype index, std::any result)
{
    Route *route = m_routes.takeAt(index);
    const bool wasTop = index == m_routes.size();
    route->m_navigator = nullptr;
    route->m_finished = true;
    route->m_result = std::move(result);
    updateVisibility();
    Route *now = top();
    if (wasTop && now)
        now->takeFocus(true);
    const QPointer<Route> left(route);
    route->leaving();
    if (wasTop && now)
        for (const QPointer<RouteObserver> &o : std::as_const(m_observers))
            if (o)
                emit o->uncovered(now);
    emit routesChanged();
    // Last: whoever waits for the answer may push or pop at once.
    if (left)
        emit left->finished();
}

void Navigator::forget(Route *route)
{
    const qsizetype i = m_routes.indexOf(route);
    if (i < 0)
        return;
    const bool wasTop = i == m_routes.size() - 1;
    m_routes.removeAt(i);
    updateVisibility();
    Route *now = top();
    if (wasTop && now) {
        now->takeFocus(true);
        for (const QPointer<RouteObserver> &o : std::as_const(m_observers))
            if (o)
                emit o->uncovered(now);
    }
    emit routesChanged();
}

void Navigator::updateVisibility()
{
    // A page covers everything below it; overlays let the routes below show.
    qsizetype firstShown = 0;
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i)
        if (!m_routes[i]->isOverlay()) {
            firstShown = i;
            break;
        }
    for (qsizetype i = 0; i < m_routes.size(); ++i)
        m_routes[i]->setVisible(i >= firstShown);
}

void Navigator::addObserver(RouteObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void Navigator::removeObserver(RouteObserver *observer) { m_observers.removeAll(observer); }

Navigator *Navigator::of(const QWidget *widget) { return scopeOf<Navigator>(widget); }

Navigator *Navigator::rootOf(const QWidget *widget)
{
    // The outermost navigator of widget's own window: a dialog's navigators are not its owner's.
    const QWidget *window = widget ? widget->window() : nullptr;
    Navigator *found = nullptr;
    for (Navigator *nav = scopeOf<Navigator>(widget); nav && nav->window() == window;
         nav = scopeOf<Navigator>(nav->parentWidget()))
        found = nav;
    return found;
}

void Navigator::resizeEvent(QResizeEvent *)
{
    for (Route *route : std::as_const(m_routes))
        route->setGeometry(rect());
}

QCoro::Task<std::any> routeAnswer(Route *route)
{
    const QPointer<Route> watched(route);
    if (!watched)
        co_return std::any{};
    if (!watched->isFinished()) {
        QCoro::Task<bool> waiting = awaitSignal(watched.data(), &Route::finished);
        const bool fired = co_await std::move(waiting);
        // The answer is read while the signal is still being delivered: the route lives.
        if (!fired || !watched)
            co_return std::any{};
    }
    co_return watched->result();
}

} // namespace ruvo
