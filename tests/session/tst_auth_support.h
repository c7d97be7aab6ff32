#pragma once
// Shared by the sign-in, session gate and required-authenticator tests: the services a test hands
// the screens (an in-memory secure store, its own platform settings and host channels), a host
// that counts "clearPushAccount", and the root view holding the screen under test.

#include "session/appearance.h"
#include "method_channel.h"
#include "platform/memory_secure_storage.h"
#include "support/memory_clipboard.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "platform/services.h"
#include "notify/ruvo_notify_native.h"
#include "workspace/workspace_server.h"
#include "session/session_store.h"
#include "support/run_sync.h"
#include "support/stillness.h"
#include "ruvo_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

namespace ruvo::test {

// What a test hands the screens: its own secure store, platform settings and host channels, over
// the clock and timers it chooses (the system's unless told).
struct TestServices {
    explicit TestServices(Clock &clock = Clock::system(), Timers &timers = Timers::system())
        : clock(clock), timers(timers), channels(messenger.app(), timers)
    {}
    Services services() { return Services{&clock, &timers, storage.get(), &settings, &channels, &clipboard}; }
    // The saved session as the store holds it, or none.
    std::optional<SavedSession> savedSession() { return runSync(SessionStore(*storage).read()); }

    Clock &clock;
    Timers &timers;
    std::shared_ptr<platform::MemorySecureStorage> storage = std::make_shared<platform::MemorySecureStorage>();
    platform::PlatformSettings settings;
    platform::LocalMessenger messenger;
    platform::MethodChannels channels;
    MemoryClipboard clipboard;
};

// The host side of "ruvo/notifications" and the application's NotifyNative over it: answers every
// call and counts the push-account clears. With answerClears off, "clearPushAccount" is never
// answered. Must go before the services it was made over.
struct PushHost {
    explicit PushHost(TestServices &t)
        : host(t.messenger.host(), "ruvo/notifications"),
          notify(t.channels.channel(QStringLiteral("ruvo/notifications")), t.clock, t.timers)
    {
        host.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder r) {
            if (call.method == "clearPushAccount") {
                ++clears;
                if (onClear)
                    onClear();
                if (!answerClears) {
                    unanswered.push_back(std::move(r));
                    return;
                }
            }
            r.success();
        });
    }

    engine::MethodChannel host;
    NotifyNative notify;
    int clears = 0;
    bool answerClears = true;
    std::function<void()> onClear;
    std::vector<engine::MethodResponder> unanswered;
};

inline AppearanceController *lightAppearance()
{
    const AppearanceController::Writer write = [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; };
    return new AppearanceController(RuvoAppearance::light, RuvoLayout::clearDesk, Brightness::light, write);
}

// The root view, shown, with `home` as its first screen, over the test's services.
struct Window {
    Window(const Services &services, RuvoApp::ScreenFactory home, QSize size = QSize(1200, 800))
        : controller(lightAppearance()), app(std::make_unique<RuvoApp>(controller.get(), services, std::move(home)))
    {
        app->resize(size);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qWarning("the window was not exposed");
    }
    ~Window() { app.reset(); }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return app->findChild<T *>(name);
    }

    std::unique_ptr<AppearanceController> controller;
    std::unique_ptr<RuvoApp> app;
};

inline testing::UserSpec person(const QString &username, const QString &password, const QString &displayName)
{
    testing::UserSpec spec;
    spec.username = username;
    spec.password = password;
    spec.displayName = displayName;
    return spec;
}

// Saves a picture of the widget when RUVO_SNAPSHOT_DIR names a folder, to look at by eye.
inline void snapshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_SNAPSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QVERIFY(waitForStillness());
    widget->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

inline void click(QAbstractButton *button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void typeInto(QLineEdit *edit, const QString &text)
{
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace ruvo::test
