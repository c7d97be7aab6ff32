#pragma once
// Shared by the guest-link and shared-channel tests: a member signed in on the test workspace
// with the features and permission a test asks for, and a way to wait for a store's load.

#include "base/async.h"
#include "base/notifier.h"
#include "server/tst_api_support.h"

#include <QCoro/QCoroTask>

namespace ruvo::test {

inline QCoro::Task<bool> awaitShared(SharedTask<bool> task)
{
    auto awaiter = task.operator co_await();
    co_return co_await awaiter;
}

// The load's result: true when it was applied.
inline bool finished(SharedTask<bool> task) { return runSync(awaitShared(std::move(task))); }

// Counts the notifications a store delivers.
struct Heard {
    int times = 0;
    ChangeNotifier::Listener listener;
    explicit Heard(ChangeNotifier &store) : listener(store.listen(nullptr, [this] { ++times; })) {}
};

struct Member : SignedIn {
    testing::Workspace &ws() { return server.workspace(); }
    void feature(const char *name, bool on)
    {
        ws().get<testing::SettingsDomain>().setFeature(QString::fromLatin1(name), on);
    }
    // The config's whole "features" object, for values that are not booleans.
    void features(const json::Object &features)
    {
        ws().get<testing::SettingsDomain>().setConfigValue(QStringLiteral("features"), features);
    }
    void permit(bool on) { ws().get<testing::PeopleDomain>().setGuestLinks(aliceId, on); }
    int count(const char *method, const char *path)
    {
        return server.requestCount(QString::fromLatin1(method), QString::fromLatin1(path));
    }
};

} // namespace ruvo::test
