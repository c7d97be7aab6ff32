#pragma once
// Shared by the sign-in, session gate and required-authenticator tests: the test workspace, an
// in-memory secure store, a host that counts "clearPushAccount", and the root view holding the
// screen under test.

#include "session/appearance.h"
#include "method_channel.h"
#include "platform/memory_secure_storage.h"
#include "platform/method_channel.h"
#include "notify/ruvo_notify_native.h"
#include "workspace/workspace_server.h"
#include "session/session_store.h"
#include "support/run_sync.h"
#include "ruvo_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace ruvo::test {

// The host side of "ruvo/notifications": answers every call and counts the push-account clears.
struct PushHost {
    PushHost()
        : appChannel(messenger.app(), QStringLiteral("ruvo/notifications")),
          host(messenger.host(), "ruvo/notifications"), notify(appChannel, Clock::system(), Timers::system())
    {
        host.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder r) {
            if (call.method == "clearPushAccount")
                ++clears;
            r.success();
        });
        NotifyNative::setShared(&notify);
    }
    ~PushHost() { NotifyNative::setShared(nullptr); }

    platform::LocalMessenger messenger;
    platform::MethodChannel appChannel;
    engine::MethodChannel host;
    NotifyNative notify;
    int clears = 0;
};

// A fresh in-memory secure store for the process.
inline std::shared_ptr<platform::MemorySecureStorage> freshStorage()
{
    auto storage = std::make_shared<platform::MemorySecureStorage>();
    platform::setSecureStorage(storage);
    return storage;
}

inline AppearanceController *lightAppearance()
{
    const AppearanceController::Writer write = [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; };
    return new AppearanceController(RuvoAppearance::light, RuvoLayout::clearDesk, Brightness::light, write);
}

// The root view, shown, with `home` as its first screen.
struct Window {
    explicit Window(RuvoApp::ScreenFactory home, QSize size = QSize(1200, 800))
        : controller(lightAppearance()), app(std::make_unique<RuvoApp>(controller.get(), std::move(home)))
    {
        app->resize(size);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qWarning("the window was not exposed");
    }
    ~Window() { app.reset(); }

    template<typename T = QWidget>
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

// The saved session as the store holds it, or none.
inline std::optional<SavedSession> savedSession() { return runSync(SessionStore::read()); }

// Saves a picture of the widget when RUVO_SNAPSHOT_DIR names a folder, to look at by eye.
inline void snapshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_SNAPSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QTest::qWait(300); // let animations settle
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
