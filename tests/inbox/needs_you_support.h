#pragma once
// Shared by the needs-you store tests: a test workspace and a client signed in as alice, both on
// one FakeTime, the table of stores over the test's own platform settings, and small readers.

#include "inbox/needs_you_store.h"
#include "platform/platform_settings.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "workspace/workspace_server.h"

#include <QTest>

namespace ruvo::test {

struct NeedsYouHarness {
    FakeTime time;
    testing::WorkspaceServer server{time};
    platform::PlatformSettings settings;
    // Before the api, so the api going retires its stores first.
    NeedsYouStores stores{time, time, &settings};
    QString alice, bob, general;
    std::unique_ptr<RuvoApi> api;

    NeedsYouHarness()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        alice = person("alice");
        bob = person("bob");
        general = ws().addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
        api = std::make_unique<RuvoApi>(server.origin(), time);
        api->setToken(ws().createSession(alice));
        api->setMe(user(alice));
    }

    testing::Workspace &ws() { return server.workspace(); }
    testing::InboxDomain &inbox() { return ws().get<testing::InboxDomain>(); }
    QString person(const char *name)
    {
        testing::UserSpec spec;
        spec.username = QString::fromLatin1(name);
        spec.password = QStringLiteral("correct horse battery");
        return ws().addUser(spec);
    }
    User user(const QString &id) { return User::fromJson(ws().user(id)); }

    // bob mentions alice in general; answers the message id.
    QString mention(const QString &text = QStringLiteral("@alice look"))
    {
        return ws().postMessage(general, bob, text);
    }
    int count(const char *method, const char *path)
    {
        return server.requestCount(QString::fromLatin1(method), QString::fromLatin1(path));
    }
    // Lets requests already on their way arrive (for checks that nothing more was sent): the one
    // named quiet, whatever length a caller names.
    static void settle(int = 0) { quietPeriod(); }
};

// The open row of that group id in the store's view, if shown.
inline std::optional<NeedsYouGroup> openRow(const NeedsYouStore &store, const QString &id)
{
    for (const NeedsYouGroup &g : store.view().open) {
        if (g.id == id)
            return g;
    }
    return std::nullopt;
}

inline QStringList idsOf(const QList<NeedsYouGroup> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out << g.id;
    return out;
}

// A store that is awake (one listener) and has its first snapshot and My work.
struct Listening {
    std::shared_ptr<NeedsYouStore> store;
    ChangeNotifier::Listener listener;
    int heard = 0;

    explicit Listening(std::shared_ptr<NeedsYouStore> s) : store(std::move(s))
    {
        listener = store->listen(nullptr, [this] { ++heard; });
    }
    bool ready(int ms = 5000)
    {
        return waitUntil([this] { return store->snapshot() && store->work(); }, ms);
    }
};

} // namespace ruvo::test
