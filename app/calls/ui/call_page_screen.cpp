/*
 * Fills the two call-page hooks of a CallScreen with closures that share one weak pointer to the
 * pushed route. Showing pushes a page route on the host's root navigator, stores it and returns a
 * task that ends with the route's answer; removing closes that same route.
 */
#include "calls/ui/call_page_screen.h"

#include "calls/ui/call_page.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QPointer>

namespace ruvo {

namespace {

QCoro::Task<> nothingShown() { co_return; }

// The answer's value is dropped; only its arrival matters.
QCoro::Task<> untilGone(QPointer<Route> route)
{
    QCoro::Task<std::any> waiting = routeAnswer(route.data());
    co_await std::move(waiting);
}

} // namespace

CallScreen withCallPage(CallScreen screen, QWidget *host, RuvoApi *api, Services services, NotifyNative *notify)
{
    auto shown = std::make_shared<QPointer<Route>>();
    const QPointer<QWidget> context(host);
    const QPointer<RuvoApi> client(api);
    // This lambda is no coroutine itself: the push happens during the call, and only the returned
    // task waits.
    screen.showCallPage = [shown, context, client, services,
                           notify](std::shared_ptr<CallSession> session) -> QCoro::Task<> {
        Navigator *nav = context ? Navigator::rootOf(context) : nullptr;
        if (!nav || !session)
            return nothingShown();
        Route *route = nav->push([session, client, services, notify](QWidget *parent) -> QWidget * {
            CallPage::Environment env;
            env.clock = services.clock;
            env.timers = services.timers;
            env.notify = notify;
            auto *page = new CallPage(session, client.data(), env, parent);
            if (client)
                provideScope<ProfilePhotoSource>(page, ApiPhotoSource::of(client.data()));
            return page;
        });
        route->setObjectName(QStringLiteral("call-page-route"));
        *shown = route;
        return untilGone(route);
    };
    screen.removeCallPage = [shown] {
        Route *route = shown->data();
        // A route already destroyed or no longer active is left alone, so removing twice does
        // nothing more.
        if (route && route->isActive())
            route->close();
    };
    return screen;
}

} // namespace ruvo
