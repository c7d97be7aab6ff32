#pragma once
// What the work editor tests share: a window with a navigator and snack bars over the work world,
// a running editor's outcome, and the bodies the server received.

#include "base/json.h"
#include "kit/overlay_window.h"
#include "support/run_sync.h"
#include "work/work_world.h"
#include "work/workspace_work.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace ruvo::test {

struct EditorOutcome {
    bool done = false;
    bool saved = false;
};

inline QCoro::Task<> trackEditor(std::shared_ptr<EditorOutcome> out, QCoro::Task<bool> running)
{
    out->saved = co_await std::move(running);
    out->done = true;
}

inline std::shared_ptr<EditorOutcome> track(QCoro::Task<bool> running)
{
    auto out = std::make_shared<EditorOutcome>();
    trackEditor(out, std::move(running));
    return out;
}

// The work data of a channel as alice (or another member) sees it, loaded.
inline std::unique_ptr<WorkspaceWorkData> loadedWork(RuvoApi &api, const QString &channelId)
{
    auto data = std::make_unique<WorkspaceWorkData>(api, Services{.clock = &Clock::system()}, channelId);
    runSync(data->refresh());
    return data;
}

inline json::Object bodyOf(const testing::RecordedRequest &r) { return json::parseObject(r.body); }

inline QStringList idsOf(const json::Object &o, std::string_view key) { return workIds(o.if_contains(key)); }

} // namespace ruvo::test
