#pragma once
// The signed-in window as start-up composes it: the services and account stores handed to the
// real HomeShell, pushed on the navigator of a themed window, over a session of the test
// workspace. frame() lays out what waits and paints what is dirty, as the window's next frame.

#include "bench_figures.h"
#include "bench_host.h"
#include "inbox/needs_you_store.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "meetings/meeting_store.h"
#include "platform/media_room_stand_in.h"
#include "platform/memory_secure_storage.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/home_shell.h"
#include "shell/ui/phone_route.h"
#include "conversation/ui/chat_scaffold.h"

#include <QVBoxLayout>
#include <memory>

struct SignedInWindow {
    ruvo::RuvoApiPtr api;
    ruvo::Clock &clock = ruvo::Clock::system();
    ruvo::Timers &timers = ruvo::Timers::system();
    std::shared_ptr<ruvo::platform::MemorySecureStorage> storage = std::make_shared<ruvo::platform::MemorySecureStorage>();
    ruvo::platform::PlatformSettings settings;
    ruvo::platform::LocalMessenger messenger;
    ruvo::platform::MethodChannels channels{messenger.app(), timers};
    ruvo::Services services{.clock = &clock,
                            .timers = &timers,
                            .secureStorage = storage.get(),
                            .settings = &settings,
                            .channels = &channels,
                            .clipboard = &ruvo::platform::Clipboard::instance()};
    ruvo::NeedsYouStores needsYou{services};
    ruvo::MeetingStores meetings{clock};
    ruvo::platform::StandInMediaRooms rooms{timers};
    const ruvo::HomeShellContext context{services, nullptr, &needsYou, &meetings, &rooms};
    BenchWindow window;
    ruvo::Navigator *nav = nullptr;
    ruvo::HomeShell *shell = nullptr;

    SignedInWindow(const QString &origin, const QString &token, const ruvo::json::Object &me, QSize size)
        : api(ruvo::makeRuvoApi(origin, ruvo::Timers::system()))
    {
        api->setToken(token);
        api->setMe(ruvo::User::fromJson(me));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ruvo::Navigator(&window);
        layout->addWidget(nav);
        window.resize(size);
        window.show();
    }
    void pushShell()
    {
        nav->push([this](QWidget *parent) {
            shell = new ruvo::HomeShell(context, api, false, {}, parent);
            return shell;
        });
    }
    // Lays out what waits and paints what is dirty, as the window's next frame does.
    void frame()
    {
        ruvo::flushFrameCallbacks();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &request);
    }
    // The conversation screen shown for the window's width.
    ruvo::ChatScaffold *shownConversation() const
    {
        if (!shell)
            return nullptr;
        if (ruvo::PhoneRoute *route = shell->phoneRoute())
            if (ruvo::ChatScaffold *s = route->scaffold(); s && s->isVisible())
                return s;
        ruvo::ChatScaffold *s = shell->conversation()->scaffold();
        return s && s->isVisible() ? s : nullptr;
    }
};
