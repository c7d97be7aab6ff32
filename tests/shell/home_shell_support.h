#pragma once
// A headless shell against the test workspace: alice signed in with a real session, the shell's
// own timers on virtual time (requests and sockets keep real time), an in-memory device store.

#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "inbox/needs_you_store.h"
#include "meetings/meeting_store.h"
#include "platform/memory_secure_storage.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "session/session_store.h"
#include "shell/home_shell_state.h"
#include "shell/shell_controller.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "workspace/workspace_server.h"

#include <QTest>
#include <memory>

namespace ruvo::test {

// A task left running while the test goes on; done once it ended (either way).
struct Background {
    bool done = false;
    bool wait(int ms = 10000)
    {
        return waitUntil([this] { return done; }, ms);
    }
};

inline QCoro::Task<> driveInBackground(std::shared_ptr<Background> b, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    b->done = true;
}

inline std::shared_ptr<Background> inBackground(QCoro::Task<> task)
{
    auto b = std::make_shared<Background>();
    driveInBackground(b, std::move(task));
    return b;
}

struct ShellWorld {
    testing::WorkspaceServer server;
    FakeTime time;
    platform::MemorySecureStorage storage;
    // The store the shell is given: storage, unless a test puts one of its own in front of it.
    platform::SecureStorage *store = &storage;
    platform::PlatformSettings settings;
    QString aliceId;
    QString bobId;
    QString general;
    QString random;
    RuvoApiPtr api;
    std::unique_ptr<NeedsYouStores> needsYouStores;
    std::unique_ptr<MeetingStores> meetingStores;
    // The host and the media rooms a shell is made with; none unless a test provides them.
    NotifyNative *notify = nullptr;
    platform::MethodChannels *channels = nullptr;
    platform::MediaRoomClient *rooms = nullptr;

    // What the shell asked of its screen.
    QStringList questions; // the texts asked
    bool answer = false;   // the answer to every question
    QStringList notices;
    QList<std::optional<QString>> signIns; // one per sign-in page shown, with its notice

    ShellWorld()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        auto &ws = server.workspace();
        aliceId =
            ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bobId = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {aliceId, bobId}, false, bobId);
        random = ws.addChannel(QStringLiteral("random"), {aliceId, bobId}, false, bobId);
        api = makeRuvoApi(server.origin(), Timers::system());
        api->setToken(ws.createSession(aliceId));
        api->setMe(User::fromJson(ws.user(aliceId)));
        needsYouStores = std::make_unique<NeedsYouStores>(time, time, &settings);
        meetingStores = std::make_unique<MeetingStores>(time);
    }

    Services services() { return Services{&time, &time, store, &settings, channels}; }

    std::unique_ptr<HomeShellState> make(bool clearDesk = true)
    {
        HomeShellState::Hooks hooks;
        hooks.askSignOut = [this](QString, QString text) -> QCoro::Task<bool> {
            questions.append(text);
            co_return answer;
        };
        hooks.showNotice = [this](QString notice) { notices.append(notice); };
        hooks.showSignIn = [this](std::optional<QString> notice) { signIns.append(notice); };
        auto shell = std::make_unique<HomeShellState>(
            api, false, HomeShellContext{services(), notify, needsYouStores.get(), meetingStores.get(), rooms}, hooks);
        shell->setClearDesk(clearDesk);
        shell->start();
        return shell;
    }

    // A started shell with its first list and its account socket.
    std::unique_ptr<HomeShellState> ready(bool clearDesk = true)
    {
        auto shell = make(clearDesk);
        if (!waitUntil([&] { return !shell->loading() && shell->connected() && shell->draftsReady(); }))
            qFatal("the shell did not get ready");
        return shell;
    }

    int requests(const char *method, const char *path)
    {
        return server.requestCount(QString::fromLatin1(method), QString::fromLatin1(path));
    }
    int channelLoads() { return requests("GET", "/api/channels"); }
    int accountSockets()
    {
        int n = 0;
        for (const auto &s : server.sockets())
            n += s.isAccountSocket() ? 1 : 0;
        return n;
    }
    int upgrades()
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.upgrade ? 1 : 0;
        return n;
    }
    void send(const json::Object &frame)
    {
        server.workspace().get<testing::AccountEventsDomain>().send(aliceId, frame);
    }
};

} // namespace ruvo::test
