#pragma once
// The headless shell of home_shell_support.h with a notification host (a fake host over a real
// method channel), the stand-in media rooms, a direct conversation between alice and bob, and a
// screen whose incoming-call prompts the test answers.

#include "fake_notify_host.h"
#include "base/notifier.h"
#include "home_shell_support.h"
#include "notify/ruvo_notify_native.h"
#include "platform/media_room_stand_in.h"
#include "platform/method_channel.h"
#include "shell/shell_calls.h"
#include "workspace/domains/calls.h"
#include "workspace/domains/conversations.h"

#include <QPointer>

namespace ruvo::test {

// One incoming-call prompt on the fake screen; settle() gives its answer (heard on the next
// turn of the event loop).
class PromptSlot : public Notifier<bool> {
public:
    explicit PromptSlot(QObject *parent) : Notifier<bool>(false, parent) {}
    json::Object call;
    std::optional<bool> result;
    bool open = true;
    void settle(std::optional<bool> answer)
    {
        if (!open)
            return;
        open = false;
        result = answer;
        set(true);
    }
};

inline QCoro::Task<std::optional<bool>> waitForPrompt(QPointer<PromptSlot> slot)
{
    QCoro::Task<bool> waiting = awaitSignal(static_cast<ChangeNotifier *>(slot.data()), &ChangeNotifier::changed);
    co_await std::move(waiting);
    co_return slot ? slot->result : std::nullopt;
}

struct FakeCallScreen {
    QObject owner;
    QList<QPointer<PromptSlot>> prompts;

    PromptSlot *last() const { return prompts.isEmpty() ? nullptr : prompts.last().data(); }
    ShellCalls::Screen screen()
    {
        ShellCalls::Screen s;
        s.promptIncoming = [this](json::Object call) {
            auto *slot = new PromptSlot(&owner);
            slot->call = std::move(call);
            prompts.append(slot);
            return waitForPrompt(slot);
        };
        s.removeIncoming = [this] {
            if (PromptSlot *slot = last())
                slot->settle(std::nullopt);
        };
        return s;
    }
};

struct HostedShellWorld : ShellWorld {
    platform::LocalMessenger messenger;
    platform::MethodChannels hostChannels{messenger.app(), time};
    FakeNotifyHost host{messenger.host()};
    NotifyNative native{hostChannels.channel(QStringLiteral("ruvo/notifications")), time, time};
    platform::StandInMediaRooms standIn{time};
    QString dm;

    HostedShellWorld()
    {
        notify = &native;
        channels = &hostChannels;
        rooms = &standIn;
        dm = server.workspace().get<testing::ConversationsDomain>().openDm(bobId, aliceId);
    }

    testing::CallsDomain &calls() { return server.workspace().get<testing::CallsDomain>(); }
    // Calls on the channel reach the host in order: once this one is answered, every call the
    // application made before it has arrived.
    void syncHost() { runSync(native.notificationStatus()); }
    // A started shell with its first list, its socket and its quiet hours.
    std::unique_ptr<HomeShellState> readyWithQuietHours(bool clearDesk = true)
    {
        auto shell = ready(clearDesk);
        if (!waitUntil([&] { return shell->quietHoursReady(); }))
            qFatal("quiet hours did not load");
        return shell;
    }
};

} // namespace ruvo::test
