#pragma once
// The root view: the single widget at the top of the application. It builds and caches the
// themes of the token sets, follows the appearance preferences and the system brightness,
// animates theme changes, and holds the navigation stack in which every screen is wrapped in
// RuvoChrome.

#include "platform/platform_settings.h"
#include "session/appearance.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/route_stack.h"

#include <QHash>
#include <functional>
#include <utility>

class QStackedWidget;
class QVariantAnimation;

namespace ruvo {

class RuvoApp : public RuvoThemeHost, public RouteStack {
    Q_OBJECT
public:
    // Makes a screen; `parent` is the RuvoChrome that will wrap it. Null gives an empty screen.
    using ScreenFactory = RouteStack::ScreenFactory;

    // The settings and the controller are provided to every screen below (scopeOf).
    RuvoApp(AppearanceController *controller, platform::PlatformSettings &settings, ScreenFactory home,
            QWidget *parent = nullptr, AppearanceSync appearanceSync = {});
    ~RuvoApp() override;

    AppearanceController *appearance() const { return m_controller; }

    // Where RuvoChrome tells the host the window's brightness (every route, now and later).
    void setAppearanceSync(AppearanceSync sync);

    // The navigation stack. Each screen is wrapped in its own RuvoChrome.
    RuvoChrome *push(QWidget *screen);
    RuvoChrome *push(const ScreenFactory &factory);
    // Removes the top screen; the last one stays.
    void pop();
    // Replaces every screen by this one.
    RuvoChrome *replaceAll(const ScreenFactory &factory);
    int depth() const;

    void pushRoute(const ScreenFactory &factory) override { push(factory); }
    void popRoute() override { pop(); }
    void replaceAllRoutes(const ScreenFactory &factory) override { replaceAll(factory); }
    int routeDepth() const override { return depth(); }
    RuvoChrome *currentChrome() const;
    QWidget *currentScreen() const;

    // The light and dark themes of the present layout, and the one the window moves to.
    RuvoThemePtr lightTheme() const { return m_light; }
    RuvoThemePtr darkTheme() const { return m_dark; }
    RuvoThemePtr targetTheme() const { return m_target; }
    // How many themes the cache has built (one per token set at most).
    int themeBuilds() const { return m_builds; }
    bool isAnimatingTheme() const;

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited) override;

private:
    RuvoThemePtr themeOf(const RuvoTokens &tokens);
    void applyAppearance();
    void showTheme(RuvoThemePtr theme);
    RuvoChrome *wrap(const ScreenFactory &factory);

    AppearanceController *m_controller;
    platform::PlatformSettings &m_settings;
    ChangeNotifier::Listener m_listener;
    AppearanceSync m_sync;
    QStackedWidget *m_stack;
    QVariantAnimation *m_themeAnim;
    // Built themes by (token set, target platform); kept for the root view's life.
    QHash<std::pair<RuvoTokens, QString>, RuvoThemePtr> m_cache;
    RuvoThemePtr m_light, m_dark, m_target, m_from, m_shown;
    int m_builds = 0;
};

} // namespace ruvo
