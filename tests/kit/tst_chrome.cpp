/*
 * Checks the widgets that hand a theme down or react to it: the desk scope that derives a dark
 * theme, the chrome that picks a phone type set by width and reports brightness to the platform,
 * and the pressable tile. Most tests put the widget in a FixedHost, change the host's theme or
 * size, and read back what the widget derived. FakeHost stands at the far end of the brightness
 * report. Changes that arrive through the event loop are awaited with QTRY macros, the others are
 * compared at once.
 */
#include "platform/platform_settings.h"
#include "kit/theme/color_scheme.h"
#include "kit/theme/ui/chrome.h"
#include "kit/ui/scope.h"
#include "theme_host.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <stdexcept>
#include "support/animations.h"
#include "support/run_sync.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::finishAnimations;
using ruvo::test::FixedHost;

namespace {

// Plays the host's side of "ruvo/appearance": records what was sent, answers as told.
struct FakeHost {
    QStringList sent;
    HostAnswer answer = HostAnswer::missingHandler;
    bool fail = false;

    // The returned callable keeps a pointer to this FakeHost, so the FakeHost must outlive the
    // chrome that holds it. The tests declare it before the window, which is therefore destroyed
    // first.
    AppearanceSync sender()
    {
        return [this](QString brightness) -> QCoro::Task<HostAnswer> {
            // Recorded before the failure check, so an attempt that throws still counts as sent.
            sent << brightness;
            // Thrown inside a coroutine, the exception is kept in the task and reaches the caller
            // when it awaits the result, not at the call.
            if (fail)
                throw std::runtime_error("channel closed");
            co_return answer;
        };
    }
};

} // namespace

class TestChrome : public QObject {
    Q_OBJECT
private slots:

    void deskScopeWithoutATheme()
    {
        RuvoDeskScope scope;
        auto *label = new QLabel(QStringLiteral("On the desk"));
        scope.setChild(label);
        const RuvoContext ctx = RuvoContext::of(label);
        // With no theme host above it, the scope falls back to the light Clear Desk tokens turned
        // to their desk variant, which is dark.
        QCOMPARE(ctx.ruvo(), RuvoTokens::clearDeskLight().onDesk());
        QCOMPARE(ctx.ruvo().brightness, Brightness::dark);
        QCOMPARE(label->palette().color(QPalette::WindowText), RuvoTokens::clearDeskLight().deskInk);
    }

    void deskScopeInALightWindowIsDarkAndShared()
    {
        FixedHost app(ruvoTheme(RuvoTokens::classic()));
        auto *a = new RuvoDeskScope(&app);
        auto *b = new RuvoDeskScope(&app);
        QCOMPARE(a->theme(), b->theme()); // one desk theme per source theme
        QCOMPARE(a->theme()->tokens.brightness, Brightness::dark);
        // On the desk the accent is the source theme's desk ink, and icon buttons take the muted
        // desk ink.
        QCOMPARE(a->theme()->tokens.accent, RuvoTokens::classic().deskInk);
        QCOMPARE(a->palette().color(QPalette::WindowText), RuvoTokens::classic().deskInk);
        QCOMPARE(a->theme()->iconButton.foreground.normal, RuvoTokens::classic().deskInkMuted);
    }

    // Screens are often built bottom-up: the scope's frame gets its window afterwards.
    void deskScopeFollowsAFrameIntoItsWindow()
    {
        auto *frame = new QWidget;
        auto *scope = new RuvoDeskScope(frame);
        // The frame has no window yet, so the scope starts from the fallback theme.
        QCOMPARE(scope->theme()->tokens, RuvoTokens::clearDeskLight().onDesk());
        FixedHost app(ruvoTheme(RuvoTokens::clearDeskDark()));
        auto *layout = new QVBoxLayout(&app);
        // The layout already belongs to app, so this reparents the frame at once. Qt sends
        // ParentChange to the frame and not to the scope inside it, yet the scope has to show the
        // new theme before the window is even visible.
        layout->addWidget(frame);
        QCOMPARE(RuvoContext::of(scope).ruvo(), RuvoTokens::clearDeskDark().onDesk());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(scope->palette().color(QPalette::Window), RuvoTokens::clearDeskDark().desk);
    }

    void phoneWidthSwitchesToThePhoneTypeSet()
    {
        FixedHost app(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *chrome = new RuvoChrome(&app);
        auto *layout = new QVBoxLayout(&app);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chrome);
        app.resize(1000, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // At 1000 wide the chrome passes on the host's own theme object.
        QCOMPARE(chrome->theme(), app.theme());

        app.resize(500, 600);
        QTRY_VERIFY(chrome->theme()->type.phone);
        QCOMPARE(chrome->theme()->type.controlSize, 44.0);
        // Only the type set changes; the colours stay those of the host.
        QCOMPARE(chrome->theme()->tokens, RuvoTokens::clearDeskLight());
        const RuvoThemePtr phone = chrome->theme();

        app.resize(1000, 600);
        QTRY_COMPARE(chrome->theme(), app.theme());
        // 700 still counts as phone width and 1000 does not, so the switch lies somewhere between
        // them.
        app.resize(700, 600);
        QTRY_COMPARE(chrome->theme(), phone); // the same phone theme, not a new one

        // A theme that is already a phone set is left as it is.
        const RuvoThemePtr alreadyPhone = ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet());
        app.setFixed(alreadyPhone);
        QCOMPARE(chrome->theme(), alreadyPhone);
    }

    void syncIsSentOncePerBrightness()
    {
        FakeHost host;
        FixedHost app(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *chrome = new RuvoChrome(&app);
        chrome->setAppearanceSync(host.sender());
        // The first report comes through the event loop, so it is awaited; after a theme change
        // the report is expected by the time setFixed returns.
        QTRY_COMPARE(host.sent, QStringList{QStringLiteral("light")});

        app.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        QCOMPARE(host.sent, (QStringList{QStringLiteral("light"), QStringLiteral("dark")}));
        // A rebuild with the same brightness sends nothing.
        app.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        app.setFixed(ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        // One turn of the event loop gives a queued report the chance to show up before the count
        // is checked.
        ruvo::test::oneTurn();
        QCOMPARE(host.sent.size(), 2);
        QCOMPARE(chrome->reportedBrightness(), std::optional<Brightness>(Brightness::dark));
        // Icons contrast with the theme: a dark one gets light icons.
        QCOMPARE(chrome->overlay().statusBarIconBrightness, Brightness::light);
    }

    void syncFailuresStayQuiet()
    {
        FakeHost host;
        FixedHost app(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *chrome = new RuvoChrome(&app);
        // No channel at all: nothing to send, nothing goes wrong.
        QTRY_COMPARE(chrome->reportedBrightness(), std::optional<Brightness>(Brightness::light));

        host.answer = HostAnswer::hostError;
        // A brightness noted while there was no channel is still sent once a channel is set, so
        // light goes out here.
        chrome->setAppearanceSync(host.sender());
        QTRY_COMPARE(host.sent.size(), 1);

        // A failing channel is swallowed too, and the application writes no log about it.
        host.fail = true;
        // Must come before the theme change, since it turns warnings logged from here on into test
        // failures.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        app.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        QCOMPARE(host.sent.size(), 2);
        // The brightness counts as reported even though the send threw.
        QCOMPARE(chrome->reportedBrightness(), std::optional<Brightness>(Brightness::dark));
    }

    void overlayStyle()
    {
        const SystemOverlayStyle light = RuvoChrome::overlayStyle(Brightness::light);
        QCOMPARE(light.statusBarIconBrightness, Brightness::dark);
        QCOMPARE(light.navigationBarIconBrightness, Brightness::dark);
        QCOMPARE(light.statusBarColour.alpha(), 0);
        // With the second argument true, the navigation bar icons turn light although the theme is
        // light.
        QCOMPARE(RuvoChrome::overlayStyle(Brightness::light, true).navigationBarIconBrightness, Brightness::light);
    }

    void softPressFeedback()
    {
        FixedHost app(ruvoTheme(RuvoTokens::classic()));
        auto *tile = new SoftPress(&app);
        tile->setChild(new QLabel(QStringLiteral("# general")));
        tile->setGeometry(10, 10, 200, 40);
        int taps = 0;
        tile->setOnTap([&] { ++taps; });
        app.resize(300, 100);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const RuvoTokens &t = RuvoTokens::classic();
        QCOMPARE(tile->currentFill(), t.surface);
        QCOMPARE(tile->currentBorder(), t.surfaceLine);

        // Hover is sent as a hand-made event, so the result does not depend on where the real
        // pointer is. finishAnimations then lets the final colour be compared instead of one in
        // mid-fade.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
        QCoreApplication::sendEvent(tile, &enter);
        finishAnimations(tile);
        QCOMPARE(tile->currentFill(), t.fillSubtle);

        // Selected ignores hover.
        tile->setSelected(true);
        finishAnimations(tile);
        QCOMPARE(tile->currentFill(), t.fillStrong);
        QCOMPARE(tile->currentBorder(), t.fillStrong);
        // Assistive technology reads one button that reports the selection.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(tile);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QVERIFY(node->state().selected);
        // The tile was given no name of its own; it is read from the label inside it.
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("# general"));

        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(tile->isPressedNow());
        finishAnimations(tile);
        // Pressed, the 200 wide tile is drawn at 0.97, which is 194.
        QCOMPARE(tile->currentScale(), 0.97);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, 20));
        finishAnimations(tile);
        QCOMPARE(tile->currentScale(), 1.0);
        QCOMPARE(taps, 1);
        QVERIFY(tile->isSelected()); // a tap never toggles the selection

        tile->setFocus();
        // Return activates the tile like a click and raises the same count.
        QTest::keyClick(tile, Qt::Key_Return);
        QCOMPARE(taps, 2);
    }

    void softPressUnderReducedMotion()
    {
        platform::PlatformSettings settings;
        settings.setReducedMotion(true);
        FixedHost app(ruvoTheme(RuvoTokens::classic()));
        // The settings are provided before the tile is created and declared before the window, so
        // they are there for the tile's whole life.
        provideScope<platform::PlatformSettings>(&app, &settings);
        auto *tile = new SoftPress(&app);
        tile->setGeometry(10, 10, 200, 40);
        app.resize(300, 100);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
        QCoreApplication::sendEvent(tile, &enter);
        QCOMPARE(tile->currentFill(), RuvoTokens::classic().fillSubtle); // at once
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(20, 20));
        finishAnimations(tile);
        // Even with animations finished the scale is 1.0: reduced motion drops the shrinking
        // altogether and does not merely shorten it.
        QCOMPARE(tile->currentScale(), 1.0);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, 20));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestChrome)
#include "tst_chrome.moc"
