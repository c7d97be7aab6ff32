#pragma once
// The navigation stack of the root view, as screens see it (found with scopeOf<RouteStack>).

#include <QWidget>
#include <functional>

namespace ruvo {

class RouteStack {
public:
    // Makes a screen; parent is the widget that will hold it. Null gives an empty screen.
    using ScreenFactory = std::function<QWidget *(QWidget *parent)>;

    virtual ~RouteStack() = default;
    virtual void pushRoute(const ScreenFactory &factory) = 0;
    // Removes the top screen; the last one stays.
    virtual void popRoute() = 0;
    // Replaces every screen by this one.
    virtual void replaceAllRoutes(const ScreenFactory &factory) = 0;
    virtual int routeDepth() const = 0;
};

} // namespace ruvo
