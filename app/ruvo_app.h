#pragma once
// The root view: the single widget at the top of the application. It builds and caches the
// themes of the token sets, follows the appearance preferences and the system brightness,
// animates theme changes, and holds the window's navigator, in which every page is wrapped in
// RuvoChrome, and its snack bars. Both are found from every screen (Navigator::of, scopeOf).

#include "platform/platform_settings.h"
#include "platform/services.h"
#include "session/appearance.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/snack_bar.h"

#include <QFuture>
#include <QHash>
#include <functional>
#include <utility>

class QVariantAnimation;
struct RuvoMessenger_;

namespace ruvo {

class Timers;

class RuvoApp : public RuvoThemeHost {
    Q_OBJECT
public:
    // Makes a screen; `parent` is the RuvoChrome that will wrap it. Null gives an empty screen.
    using ScreenFactory = RouteStack::ScreenFactory;

    // The services (their settings among them) and the controller are provided to every screen
    // below (scopeOf); the snack bars time out on the services' timers. Needs settings and timers.
    RuvoApp(AppearanceController *controller, const Services &services, ScreenFactory home, QWidget *parent = nullptr,
            AppearanceSync appearanceSync = {});
    ~RuvoApp() override;

    AppearanceController *appearance() const { return m_controller; }

    // Where RuvoChrome tells the host the window's brightness (every route, now and later).
    void setAppearanceSync(AppearanceSync sync);

    // The window's navigator: pages, dialogs, sheets and menus.
    Navigator *navigator() const { return m_navigator; }
    SnackBarHost *snackBars() const { return m_snackBars; }

    // Pages on the navigator. Each screen is wrapped in its own RuvoChrome.
    RuvoChrome *push(QWidget *screen);
    RuvoChrome *push(const ScreenFactory &factory);
    // Removes the top route; the last one stays.
    void pop();
    // Replaces every route by this screen.
    RuvoChrome *replaceAll(const ScreenFactory &factory);
    int depth() const;
    // The top page and its screen (dialogs and sheets over it do not count).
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
    void warmFontEngine(int index);
    void showTheme(RuvoThemePtr theme);
    QWidget *wrap(Route *route, const ScreenFactory &factory);
    static RuvoChrome *chromeOf(const Route *route);

    AppearanceController *m_controller;
    platform::PlatformSettings &m_settings;
    ChangeNotifier::Listener m_listener;
    AppearanceSync m_sync;
    Navigator *m_navigator;
    SnackBarHost *m_snackBars = nullptr;
    QVariantAnimation *m_themeAnim;
    // Built themes by (token set, target platform); kept for the root view's life.
    QHash<std::pair<RuvoTokens, QString>, RuvoThemePtr> m_cache;
    RuvoThemePtr m_light, m_dark, m_target, m_from, m_shown;
    int m_builds = 0;
    QFuture<void> m_fontsFound; // the message fonts looked up off the UI thread
};

// What whoever starts the application decides for it.
struct StartOptions {
    // Secrets go to the system keyring when one answers, else to files in the data folder; a run
    // that must never touch the keyring asks for files.
    bool useKeyring = true;
    // The user's own data folder, not one chosen for this run: only it takes over the secrets
    // older versions kept in the keyring as one block.
    bool ownDataFolder = true;
};

// Prepares what must exist before the first frame, then fills the view with the root view.
// Arguments of the command line are not read.
void startApplication(QWidget *view, RuvoMessenger_ *messenger, StartOptions options = {});

} // namespace ruvo
