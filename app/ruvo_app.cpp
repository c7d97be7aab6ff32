#include "ruvo_app.h"

#include "attachments/ui/voice_note_player.h"
#include "base/guard.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"

#include "platform/platform_settings.h"
#include "kit/theme/workspace_motion.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

// Built themes are the same on every desktop; the key keeps the platform apart as the themes do.
const QString kTargetPlatform = QStringLiteral("windows");

} // namespace

RuvoApp::RuvoApp(AppearanceController *controller, const Services &services, ScreenFactory home, QWidget *parent,
                 AppearanceSync appearanceSync)
    : RuvoThemeHost(parent), m_controller(controller), m_settings(*services.settings),
      m_sync(std::move(appearanceSync)), m_navigator(new Navigator(this)), m_themeAnim(new QVariantAnimation(this))
{
    installRuvoStyle();
    // The first conversation's text then lays out without finding its fonts first. Started after
    // the first frame, which needs none of the fonts it loads (3.6 MB resident at that frame).
    afterFirstPaint(parent ? parent->window() : this, [this, guard = Guard(this)] {
        if (!guard)
            return;
        m_fontsFound = warmMessageFonts(MessageTextStyle::standard());
        // Then this thread's own engines for them, one font a turn. A watcher, not a continuation
        // on this object: the pool thread reports the end after a waiting destructor has woken, and
        // the watcher's queued signal dies with the window instead of reaching a deleted one.
        auto *watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
            watcher->deleteLater();
            warmFontEngine(0);
        });
        watcher->setFuture(m_fontsFound);
    });
    setObjectName(QStringLiteral("ruvoApp"));
    setWindowTitle(QStringLiteral("Ruvo"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_navigator->setPageWrapper([this](Route *route, const ScreenFactory &factory) { return wrap(route, factory); });
    m_navigator->addObserver(voiceNoteRouteObserver());
    // Snack bars float above every route.
    m_snackBars = new SnackBarHost(this);
    m_snackBars->setTimers(*services.timers);

    m_themeAnim->setStartValue(0.0);
    m_themeAnim->setEndValue(1.0);
    m_themeAnim->setEasingCurve(ruvoCurve());
    connect(m_themeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_themeAnim->state() != QAbstractAnimation::Running || !m_from || !m_target)
            return;
        showTheme(lerpTheme(*m_from, *m_target, v.toReal()));
    });
    connect(m_themeAnim, &QVariantAnimation::finished, this, [this] { showTheme(m_target); });

    provideScope<platform::PlatformSettings>(this, &m_settings);
    // Widgets deep in the screens (a message's links) reach the clipboard and launcher here.
    provideScope<ServicesScope>(this, new ServicesScope(services, this));
    provideScope<AppearanceController>(this, controller);
    provideScope<SnackBarHost>(this, m_snackBars);
    connect(&m_settings, &platform::PlatformSettings::brightnessChanged, this,
            [this](Brightness b) { m_controller->updateSystemBrightness(b); });
    m_controller->updateSystemBrightness(m_settings.brightness());
    m_listener = m_controller->listen(this, [this] { applyAppearance(); });

    // The first theme shows at once; only later changes animate.
    applyAppearance();
    m_themeAnim->stop();
    showTheme(m_target);

    push(home);
}

RuvoApp::~RuvoApp()
{
    // The font search must not outlive the application's font database.
    m_fontsFound.waitForFinished();
}

void RuvoApp::warmFontEngine(int index)
{
    if (warmMessageFontEngine(MessageTextStyle::standard(), index))
        QTimer::singleShot(0, this, [this, index] { warmFontEngine(index + 1); });
}

void RuvoApp::setAppearanceSync(AppearanceSync sync)
{
    m_sync = std::move(sync);
    for (Route *route : m_navigator->routes())
        if (RuvoChrome *chrome = chromeOf(route))
            chrome->setAppearanceSync(m_sync);
}

RuvoThemePtr RuvoApp::themeOf(const RuvoTokens &tokens)
{
    const auto key = std::make_pair(tokens, kTargetPlatform);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    ++m_builds;
    RuvoThemePtr theme = ruvoTheme(tokens);
    m_cache.insert(key, theme);
    return theme;
}

void RuvoApp::applyAppearance()
{
    const bool classic = m_controller->layout() == RuvoLayout::classic;
    m_light = themeOf(classic ? RuvoTokens::classic() : RuvoTokens::clearDeskLight());
    m_dark = classic ? m_light : themeOf(RuvoTokens::clearDeskDark());
    bool dark = false;
    switch (m_controller->themeMode()) {
    case ThemeMode::light:
        dark = false;
        break;
    case ThemeMode::dark:
        dark = true;
        break;
    case ThemeMode::system:
        dark = m_controller->systemBrightness() == Brightness::dark;
        break;
    }
    const RuvoThemePtr target = dark ? m_dark : m_light;
    if (target == m_target)
        return;
    m_target = target;
    if (!m_shown)
        return;
    // A change in the middle of another starts from what the window shows now.
    m_themeAnim->stop();
    m_from = m_shown;
    const int ms = RuvoMotion::reduced(&m_settings) ? 0 : int(kThemeChangeDuration.count());
    if (ms == 0) {
        showTheme(m_target);
        return;
    }
    m_themeAnim->setDuration(ms);
    m_themeAnim->start();
}

bool RuvoApp::isAnimatingTheme() const { return m_themeAnim->state() == QAbstractAnimation::Running; }

void RuvoApp::showTheme(RuvoThemePtr theme)
{
    if (!theme || theme == m_shown)
        return;
    m_shown = std::move(theme);
    refreshTheme();
}

RuvoThemePtr RuvoApp::deriveTheme(const RuvoThemePtr &inherited) { return m_shown ? m_shown : inherited; }

QWidget *RuvoApp::wrap(Route *route, const ScreenFactory &factory)
{
    RuvoChrome *chrome = RuvoChrome::around(route, factory);
    if (m_sync)
        chrome->setAppearanceSync(m_sync);
    return chrome;
}

RuvoChrome *RuvoApp::chromeOf(const Route *route)
{
    if (!route || route->isOverlay())
        return nullptr;
    return route->findChild<RuvoChrome *>(QString(), Qt::FindDirectChildrenOnly);
}

RuvoChrome *RuvoApp::push(QWidget *screen)
{
    return push([screen](QWidget *) { return screen; });
}

RuvoChrome *RuvoApp::push(const ScreenFactory &factory) { return chromeOf(m_navigator->push(factory)); }

void RuvoApp::pop() { m_navigator->pop(); }

RuvoChrome *RuvoApp::replaceAll(const ScreenFactory &factory) { return chromeOf(m_navigator->replaceAll(factory)); }

int RuvoApp::depth() const { return m_navigator->depth(); }

RuvoChrome *RuvoApp::currentChrome() const
{
    const QList<Route *> &routes = m_navigator->routes();
    for (auto it = routes.crbegin(); it != routes.crend(); ++it)
        if (!(*it)->isOverlay())
            return chromeOf(*it);
    return nullptr;
}

QWidget *RuvoApp::currentScreen() const
{
    RuvoChrome *chrome = currentChrome();
    return chrome ? chrome->child() : nullptr;
}

} // namespace ruvo
