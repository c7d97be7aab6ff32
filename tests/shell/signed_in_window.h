#pragma once
// The signed-in window as a person sees it: a user's session on the test workspace and the
// HomeShell pushed on the navigator of a themed host, shown at the given size.

#include "fake_notify_host.h"
#include "inbox/needs_you_store.h"
#include "notify/ruvo_notify_native.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "meetings/meeting_store.h"
#include "platform/media_room_stand_in.h"
#include "server/api.h"
#include "session/appearance.h"
#include "kit/ui/scope.h"
#include "platform/ui/clipboard.h"
#include "session/tst_auth_support.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "conversation/ui/chat_scaffold.h"
#include "shell/ui/classic_screen.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/phone_route.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

namespace ruvo::test {

// alice and bob in #general (bob's channel) on a listening test workspace, with bob's notes posted.
struct AliceAndBob {
    testing::WorkspaceServer server;
    QString alice, bob, general;
    QStringList posted;

    explicit AliceAndBob(int notes)
    {
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, bob);
        for (int i = 0; i < notes; ++i)
            posted << ws.postMessage(general, bob, QStringLiteral("note %1").arg(i));
    }
};

// root, an admin, alone in #general on a listening test workspace.
struct AdminAlone {
    testing::WorkspaceServer server;
    QString root;

    AdminAlone()
    {
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        root = ws.addUser({.username = QStringLiteral("root"),
                           .password = QStringLiteral("correct horse battery"),
                           .role = QStringLiteral("admin")});
        ws.addChannel(QStringLiteral("general"), {root}, false, root);
    }
};

struct SignedInWindow {
    RuvoApiPtr api;
    TestServices services;
    // With alerts only: the host's side of the notification channel (it records and answers)
    // and the application's side that the shell is given.
    std::unique_ptr<FakeNotifyHost> host;
    std::unique_ptr<NotifyNative> notify;
    NeedsYouStores needsYou{services.services()};
    MeetingStores meetings{services.clock};
    platform::StandInMediaRooms rooms{services.timers};
    const HomeShellContext context{services.services(), notify.get(), &needsYou, &meetings, &rooms};
    FixedHost window{fallbackTheme()};
    Navigator *nav = nullptr;
    HomeShell *shell = nullptr;

    // appearance: the layout choice the window provides (none: the clear desk). alerts: the
    // shell has a notification host, as in the application. theme: the one in force from the
    // start, as the root view gives it (none: the light one).
    SignedInWindow(testing::WorkspaceServer &server, const QString &userId, QSize size,
                   AppearanceController *appearance = nullptr, bool newlyJoined = false, bool alerts = false,
                   RuvoThemePtr theme = nullptr)
        : api(makeRuvoApi(server.origin(), Timers::system())),
          host(alerts ? std::make_unique<FakeNotifyHost>(services.messenger.host()) : nullptr),
          notify(alerts ? std::make_unique<NotifyNative>(
                     services.channels.channel(QStringLiteral("ruvo/notifications")), services.clock, services.timers)
                        : nullptr)
    {
        if (theme)
            window.setFixed(std::move(theme));
        if (appearance)
            provideScope<AppearanceController>(&window, appearance);
        auto &ws = server.workspace();
        api->setToken(ws.createSession(userId));
        api->setMe(User::fromJson(ws.user(userId)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(&window);
        // As in the application, each page stands in the window chrome, which gives a phone-wide
        // window the phone's type set.
        nav->setPageWrapper([](Route *route, const Navigator::ScreenFactory &factory) -> QWidget * {
            return RuvoChrome::around(route, factory);
        });
        layout->addWidget(nav);
        nav->push([this, newlyJoined](QWidget *parent) {
            // As in the application: the shell is made on its own, then placed in what stands
            // around it (there, what takes in shared content).
            shell = new HomeShell(context, api, newlyJoined, {}, nullptr);
            auto *around = new QWidget(parent);
            auto *fill = new QVBoxLayout(around);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(shell);
            return around;
        });
        window.resize(size);
        window.show();
    }
};

// A picture of a screen to look at, in the test's data folder.
// A few frames: the changes posted so far delivered and the frame callbacks they asked for run.
inline void frames()
{
    for (int i = 0; i < 3; ++i) {
        deliverChanges();
        oneTurn();
        flushFrameCallbacks();
    }
}

inline void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The conversation screen shown for the window's width, in either layout.
inline ChatScaffold *shownConversation(HomeShell *shell)
{
    if (ClassicScreen *classic = shell->classic()) {
        ChatScaffold *s = classic->conversation()->scaffold();
        if (s && s->isVisible())
            return s;
    }
    if (PhoneRoute *route = shell->phoneRoute())
        if (ChatScaffold *s = route->scaffold(); s && s->isVisible())
            return s;
    ChatScaffold *s = shell->conversation()->scaffold();
    return s && s->isVisible() ? s : nullptr;
}

// The classic layout chosen for a window (stored nowhere), owned by owner.
inline AppearanceController *classicLayout(QObject *owner)
{
    return new AppearanceController(
        RuvoAppearance::light, RuvoLayout::classic, Brightness::light,
        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; }, owner);
}

} // namespace ruvo::test
