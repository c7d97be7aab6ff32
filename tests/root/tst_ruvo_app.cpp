/*
 * Drives the application root widget through screens, dialogs, snack bars and theme changes, and
 * compares what it shows with the expected token sets. A fixture ties the root to an appearance
 * controller, platform settings and a fake time, all of which the tests change by hand. A choice
 * goes to the controller, whose save finishes at once, and the root shows it after the pending
 * changes are delivered. Motion starts out reduced, so a test that wants an animation must switch
 * it on first.
 */
#include "base/clock.h"
#include "session/appearance.h"
#include "platform/platform_settings.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "kit/ui/modal.h"
#include "kit/ui/scope.h"
#include "ruvo_app.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

AppearanceController::Writer noStore()
{
    // The co_return is what makes this lambda a coroutine; it finishes without suspending, so a
    // choice never waits on storage.
    return [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; };
}

// Light, and motion reduced so that changes land at once unless a test animates.
platform::PlatformSettings *quietSettings(platform::PlatformSettings *s)
{
    s->setReducedMotion(true);
    // Handing the pointer back lets the fixture call this inside its initializer list, so motion
    // is already reduced when the root is constructed.
    return s;
}

// Member order matters: the root is given pointers to the settings, time and controller, so it is
// declared last, built after them and destroyed before them.
struct Fixture {
    platform::PlatformSettings settings;
    FakeTime time;
    AppearanceController controller;
    RuvoApp app;
    explicit Fixture(RuvoAppearance appearance = RuvoAppearance::system, RuvoLayout layout = RuvoLayout::clearDesk,
                     RuvoApp::ScreenFactory home = {})
        : controller(appearance, layout, quietSettings(&settings)->brightness(), noStore()),
          app(
              &controller, Services{.clock = &time, .timers = &time, .settings = &settings},
              home ? std::move(home) : [](QWidget *parent) {
                  auto *l = new QLabel(QStringLiteral("Home"), parent);
                  l->setObjectName(QStringLiteral("home"));
                  return l;
              })
    {}
    // The reference belongs to the theme shown now; copy the tokens to keep them across a theme
    // change.
    const RuvoTokens &shown() const { return app.theme()->tokens; }
    void choose(RuvoAppearance a)
    {
        test::runSync(controller.chooseAppearance(a));
        // Saving the choice does not by itself update the root; without this step the checks that
        // follow could still see the old theme.
        test::deliverChanges();
    }
    void choose(RuvoLayout l)
    {
        test::runSync(controller.chooseLayout(l));
        test::deliverChanges();
    }
};

} // namespace

// Each slot builds its own fixture, so no screens, choices or elapsed time carry over between
// tests.
class TestRuvoApp : public QObject {
    Q_OBJECT
private slots:
    void homeIsWrappedInChrome()
    {
        Fixture f;
        QCOMPARE(f.app.depth(), 1);
        QVERIFY(f.app.currentChrome());
        QCOMPARE(f.app.currentScreen()->objectName(), QStringLiteral("home"));
        QCOMPARE(f.app.currentScreen()->parentWidget(), f.app.currentChrome());
        QCOMPARE(scopeOf<AppearanceController>(f.app.currentScreen()), &f.controller);
        QCOMPARE(scopeOf<platform::PlatformSettings>(f.app.currentScreen()), &f.settings);
        QCOMPARE(f.app.windowTitle(), QStringLiteral("Ruvo"));

        RuvoChrome *second = f.app.push(new QLabel(QStringLiteral("Second")));
        QCOMPARE(f.app.depth(), 2);
        QCOMPARE(f.app.currentChrome(), second);
        // Two pops against a depth of 2: the first removes the second screen, the other has no
        // effect.
        f.app.pop();
        f.app.pop(); // the last screen stays
        QCOMPARE(f.app.depth(), 1);

        // No screen: an empty box of zero size.
        f.app.replaceAll([](QWidget *) -> QWidget * { return nullptr; });
        // A factory that returns null still leaves one entry on the stack, so there is a current
        // screen to ask for its size.
        QCOMPARE(f.app.depth(), 1);
        QCOMPARE(f.app.currentScreen()->size(), QSize(0, 0));
    }

    void screensFindTheNavigatorAndSnackBars()
    {
        Fixture f;
        f.app.resize(900, 600);
        f.app.show();
        QWidget *home = f.app.currentScreen();
        QCOMPARE(Navigator::of(home), f.app.navigator());
        QCOMPARE(scopeOf<RouteStack>(home), static_cast<RouteStack *>(f.app.navigator()));
        QCOMPARE(scopeOf<SnackBarHost>(home), f.app.snackBars());

        // A dialog over the home page: the page stays the current screen, the dialog the top route.
        RuvoChrome *chrome = f.app.currentChrome();
        auto *panel = new DialogPanel(QStringLiteral("Call notifications"));
        panel->addAction(QStringLiteral("Done"), true);
        Route *dialog = openDialog(home, panel);
        // Depth counts routes, not pages: the home page and the dialog make 2, while the current
        // chrome and screen stay the page's.
        QCOMPARE(f.app.depth(), 2);
        QCOMPARE(f.app.currentChrome(), chrome);
        QCOMPARE(f.app.currentScreen(), home);
        QVERIFY(dialog->isCurrent());
        QCOMPARE(scopeOf<SnackBarHost>(panel), f.app.snackBars());
        QCOMPARE(scopeOf<AppearanceController>(panel), &f.controller);
        QCOMPARE(RuvoContext::of(panel).ruvo(), RuvoContext::of(home).ruvo());

        // A snack bar shown from the dialog floats above it.
        const int ticket = f.app.snackBars()->showSnackBar(QStringLiteral("Saved for later"));
        QVERIFY(f.app.snackBars()->isVisible());
        f.app.snackBars()->hideSnackBar(ticket);
        dialog->close(true);
        QCOMPARE(f.app.depth(), 1);

        // A snack bar leaves when its time is up on the timers the root was handed.
        f.app.snackBars()->showSnackBar(QStringLiteral("Saved for later"), std::chrono::milliseconds(4000));
        // The bar is given 4000 ms: at 3999 it is still up, and one more millisecond takes it
        // down. Only the fake time moves, so the test does not wait.
        f.time.advance(Millis(3999));
        QVERIFY(f.app.snackBars()->isVisible());
        f.time.advance(Millis(1));
        QVERIFY(!f.app.snackBars()->isVisible());
    }

    void themesAreBuiltOncePerSet()
    {
        // This count outlives a single root, so it is read before the fixture exists and only the
        // difference is compared.
        const int before = ruvoThemeBuildCount();
        Fixture f;
        const RuvoThemePtr light = f.app.lightTheme();
        const RuvoThemePtr dark = f.app.darkTheme();
        for (int i = 0; i < 5; ++i) {
            f.choose(RuvoAppearance::dark);
            f.choose(RuvoLayout::classic);
            f.choose(RuvoAppearance::light);
            f.choose(RuvoLayout::clearDesk);
            f.choose(RuvoAppearance::system);
            // The system appearance chosen just above is what makes these brightness changes
            // matter to the theme.
            f.settings.setBrightness(Brightness::dark);
            f.settings.setBrightness(Brightness::light);
        }
        // Five rounds of seven changes still give 3 builds: clear-desk light, clear-desk dark and
        // the one classic set.
        QCOMPARE(f.app.themeBuilds(), 3);
        QCOMPARE(ruvoThemeBuildCount() - before, 3);
        QCOMPARE(f.app.lightTheme(), light);
        QCOMPARE(f.app.darkTheme(), dark);
    }

    void classicStaysLight()
    {
        Fixture f(RuvoAppearance::dark, RuvoLayout::classic);
        QCOMPARE(f.shown(), RuvoTokens::classic());
        // Classic uses one theme for both brightnesses, hence a single build so far, even with the
        // dark appearance chosen.
        QCOMPARE(f.app.lightTheme(), f.app.darkTheme());
        const RuvoThemePtr classic = f.app.theme();
        QCOMPARE(f.app.themeBuilds(), 1);
        f.choose(RuvoLayout::clearDesk);
        QCOMPARE(f.shown(), RuvoTokens::clearDeskDark());
        QCOMPARE(f.app.themeBuilds(), 3); // the clear-desk light and dark sets
        f.choose(RuvoLayout::classic);
        QCOMPARE(f.app.theme(), classic);
        f.choose(RuvoLayout::clearDesk);
        QCOMPARE(f.app.themeBuilds(), 3); // nothing built twice
    }

    void systemBrightnessAppliesAtOnce()
    {
        Fixture f;
        QCOMPARE(f.shown(), RuvoTokens::clearDeskLight());
        f.settings.setBrightness(Brightness::dark);
        // The controller has the new brightness before any change is delivered; only the shown
        // tokens wait for the next step.
        QCOMPARE(f.controller.systemBrightness(), Brightness::dark);
        test::deliverChanges(); // no animation: the next turn shows it
        QCOMPARE(f.shown(), RuvoTokens::clearDeskDark());
        // Every screen follows.
        QCOMPARE(RuvoContext::of(f.app.currentScreen()).ruvo(), RuvoTokens::clearDeskDark());
        QCOMPARE(f.app.currentScreen()->palette().color(QPalette::WindowText), RuvoTokens::clearDeskDark().ink);
    }

    void themeChangeAnimatesUnlessReduced()
    {
        Fixture f;
        f.choose(RuvoAppearance::dark);
        QVERIFY(!f.app.isAnimatingTheme());
        QCOMPARE(f.shown(), RuvoTokens::clearDeskDark());

        // The root is already running here, so it has to heed the motion setting at the time of
        // each change.
        f.settings.setReducedMotion(false);
        f.choose(RuvoAppearance::light);
        QVERIFY(f.app.isAnimatingTheme());
        auto *anim = f.app.findChild<QVariantAnimation *>();
        QCOMPARE(anim->duration(), 160);
        // Setting the time by hand puts the 160 ms animation at 80 ms without waiting for a real
        // clock.
        anim->setCurrentTime(80);
        // Halfway in time is past halfway on the curve: the brightness has switched, colours are between.
        const RuvoTokens mid = f.shown();
        QCOMPARE(mid.brightness, Brightness::light);
        QVERIFY(mid.canvas != RuvoTokens::clearDeskLight().canvas && mid.canvas != RuvoTokens::clearDeskDark().canvas);
        // Reaching the full duration ends the animation, so it is over without turning the event
        // loop.
        anim->setCurrentTime(160);
        QVERIFY(!f.app.isAnimatingTheme());
        QCOMPARE(f.app.theme(), f.app.lightTheme()); // ends on the cached theme itself
    }
};

} // namespace RUVO_TEST_FILE

// The moc include below must come after the class: a Q_OBJECT class defined in a .cpp gets its
// meta-object code that way, and linking fails without it.
RUVO_TEST_MAIN(TestRuvoApp)
#include "tst_ruvo_app.moc"
