#pragma once
// A test workspace with meetings on, alice (owner of #general) signed in, bob a member and gil a
// guest; the account's meeting store on virtual time, and a themed window with a navigator and
// snack bars for the meeting screens. The zone is pinned; "now" is Tuesday 4 March 2025 10:00:07.250.

#include "kit/overlay_window.h"
#include "meetings/meeting_store.h"
#include "platform/services.h"
#include "server/api.h"
#include "server/meeting.h"
#include "server/tst_api_support.h"
#include "support/changes.h"
#include "support/run_sync.h"
#include "workspace/core/wire.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/settings.h"

#include <QTest>
#include <ctime>
#include <memory>

namespace ruvo::test {

inline Timestamp localTime(const char *iso) { return *parseIso8601(QString::fromLatin1(iso)); }

inline void pinLondon()
{
    qputenv("TZ", "Europe/London");
    tzset();
}

struct MeetingViewsWorld {
    SignedIn s;
    FakeTime time;
    QString bob, gil, general;
    MeetingStorePtr store;
    std::unique_ptr<OverlayWindow> window;

    explicit MeetingViewsWorld(bool meetingsOn = true, const char *now = "2025-03-04T10:00:07.250")
        : time((pinLondon(), localTime(now).us))
    {
        auto &w = ws();
        bob = w.addUser({.username = QStringLiteral("bob"),
                         .password = QStringLiteral("correct horse battery"),
                         .displayName = QStringLiteral("   ")});
        gil = w.addUser({.username = QStringLiteral("gil"),
                         .password = QStringLiteral("correct horse battery"),
                         .kind = QStringLiteral("guest")});
        general = w.addChannel(QStringLiteral("general"), {s.aliceId, bob}, false, s.aliceId);
        w.get<testing::SettingsDomain>().setFeature(QStringLiteral("meetings"), meetingsOn);
        store = std::make_shared<MeetingStore>(*s.api, time);
        runSync(store->start());
        window = std::make_unique<OverlayWindow>();
        window->show();
    }

    testing::Workspace &ws() { return s.server.workspace(); }
    Services services() { return Services{&time, &time}; }
    Channel generalChannel()
    {
        json::Object o;
        o["id"] = json::value(general);
        o["name"] = "general";
        o["owner_id"] = json::value(s.aliceId);
        return Channel::fromJson(o);
    }

    // A meeting of #general straight into the store, minutes from now (negative: started).
    MeetingPtr put(const QString &id, double startInMinutes, qint64 minutes,
                   const QString &title = QStringLiteral("Design review"), json::Object extra = {})
    {
        json::Object o;
        o["id"] = json::value(id);
        o["channel_id"] = json::value(general);
        o["channel_name"] = "general";
        o["title"] = json::value(title);
        o["starts_at"] = json::value(Timestamp::fromUs(time.nowUs() + qint64(startInMinutes * 60e6)).toIso8601());
        o["duration_minutes"] = minutes;
        o["updated_at"] = json::value(Timestamp::fromUs(time.nowUs()).toIso8601());
        for (const auto &[k, v] : extra)
            o[k] = v;
        MeetingPtr m = Meeting::tryParse(o);
        store->apply(m);
        deliverChanges();
        return m;
    }
    // A meeting that alice schedules in #general on the server (announced and stored there).
    MeetingPtr schedule(const QString &title, double startInMinutes, qint64 minutes, const QString &notes = {})
    {
        const json::Object o = ws().get<testing::MeetingsDomain>().create(
            s.aliceId, general, title, testing::iso(time.nowUs() + qint64(startInMinutes * 60e6)), minutes, notes);
        MeetingPtr m = Meeting::tryParse(o);
        store->apply(m);
        deliverChanges();
        return m;
    }
    void advance(qint64 ms)
    {
        time.advance(std::chrono::milliseconds(ms));
        deliverChanges();
    }
};

// The widget of that name below root (null when none shows).
template <typename T = QWidget>
T *named(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

} // namespace ruvo::test
