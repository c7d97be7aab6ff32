// The account's meetings in memory: newer copies win, reminders show once and stay dismissed,
// the queries, the feature switch, the store per account, and a store's life after it was
// replaced.
#include "meetings/meeting_store.h"

#include "server/api.h"
#include "server/tst_api_support.h"
#include "support/changes.h"
#include "workspace/core/wire.h"

#include <QSignalSpy>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace std::chrono_literals;

namespace {

// FakeTime starts at 2025-01-01T00:00:00Z; the meeting starts an hour later and lasts 30 minutes.
constexpr qint64 kStartUs = 1'735'689'600'000'000 + 3600LL * 1'000'000;

// A meeting of channel c1, "Sync", starting an hour after FakeTime's start, 30 minutes long.
json::Object meetingJson(const QString &id, const char *starts = "2025-01-01T01:00:00Z",
                         const char *updated = "2025-01-01T00:00:00Z")
{
    json::Object o;
    o["id"] = json::value(id);
    o["channel_id"] = "c1";
    o["title"] = "Sync";
    o["starts_at"] = starts;
    o["duration_minutes"] = 30;
    o["updated_at"] = updated;
    return o;
}

json::Object canceledJson(const QString &id, const char *at = "2025-01-01T00:00:00Z")
{
    json::Object o = meetingJson(id, "2025-01-01T01:00:00Z", at);
    o["canceled_at"] = at;
    return o;
}

MeetingPtr meeting(const json::Object &o) { return Meeting::tryParse(o); }

MeetingPtr meeting(const QString &id) { return meeting(meetingJson(id)); }

json::Object envelope(const char *type, const json::Object &meeting)
{
    json::Object o;
    o["type"] = type;
    o["meeting"] = meeting;
    return o;
}

// A store over a client that is signed in but never reaches a server.
struct Offline {
    Offline() : api(QStringLiteral("https://chat.example"), Timers::system()), store(api, time)
    {
        api.setMe(User::fromJson(json::parseObject(R"({"id":"u1","username":"alice"})")));
        store.setReminderCallback([this](const MeetingPtr &m) { called << m->id(); });
    }
    QStringList shown() const
    {
        QStringList ids;
        for (const MeetingPtr &m : store.reminders().value())
            ids << m->id();
        return ids;
    }
    FakeTime time;
    RuvoApi api;
    MeetingStore store;
    QStringList called;
};

} // namespace

class TestMeetingStore : public QObject {
    Q_OBJECT
private slots:
    void newerCopiesWin()
    {
        Offline o;
        QSignalSpy heard(&o.store, &ChangeNotifier::changed);
        o.store.apply(meeting("m1"));
        test::deliverChanges();
        QCOMPARE(heard.count(), 1);

        // An older copy, or the same one again, changes nothing and tells nobody.
        o.store.handleEnvelope(
            envelope("meeting_updated", meetingJson("m1", "2025-01-01T01:00:00Z", "2024-12-31T23:59:59Z")));
        o.store.apply(meeting("m1"));
        test::deliverChanges();
        QCOMPARE(heard.count(), 1);

        // At equal version times the canceled copy wins, and never the other way round.
        const MeetingPtr canceled = meeting(canceledJson("m1"));
        o.store.apply(canceled);
        QCOMPARE(o.store.find("m1"), canceled);
        o.store.apply(meeting("m1"));
        QCOMPARE(o.store.find("m1"), canceled);
        QCOMPARE(o.store.resolve(meeting("m1")), canceled);
    }

    void reminders()
    {
        Offline o;
        QSignalSpy banners(&o.store.reminders(), &ChangeNotifier::changed);
        o.store.handleEnvelope(envelope("meeting_reminder", meetingJson("m1")));
        o.store.handleEnvelope(envelope("meeting_reminder", meetingJson("m1")));
        QCOMPARE(o.shown(), QStringList{"m1"});
        QCOMPARE(o.called, QStringList{"m1"});
        test::deliverChanges();
        QCOMPARE(banners.count(), 1);

        // Dismissed stays dismissed, also after the meeting was moved.
        o.store.dismiss("m1");
        QVERIFY(o.shown().isEmpty());
        const json::Object moved = meetingJson("m1", "2025-01-01T02:00:00Z", "2025-01-01T00:10:00Z");
        o.store.handleEnvelope(envelope("meeting_updated", moved));
        o.store.handleEnvelope(envelope("meeting_reminder", moved));
        QVERIFY(o.shown().isEmpty());
        QCOMPARE(o.called, QStringList{"m1"});

        // Meetings that are over or canceled show nothing.
        o.store.handleEnvelope(envelope("meeting_reminder", canceledJson("m2")));
        o.store.handleEnvelope(envelope("meeting_reminder", meetingJson("m3", "2024-12-31T00:00:00Z")));
        QVERIFY(o.shown().isEmpty());

        // A reminder that is showing goes when a change cancels its meeting.
        o.store.handleEnvelope(envelope("meeting_reminder", meetingJson("m4")));
        test::deliverChanges();
        banners.clear();
        o.store.handleEnvelope(envelope("meeting_updated", canceledJson("m4", "2025-01-01T00:05:00Z")));
        QVERIFY(o.shown().isEmpty());
        test::deliverChanges();
        QCOMPARE(banners.count(), 1);

        // The clock alone removes nothing; the next change does.
        o.store.handleEnvelope(envelope("meeting_reminder", meetingJson("m5")));
        o.time.advance(Millis(2 * 3600 * 1000));
        QCOMPARE(o.shown(), QStringList{"m5"});
        o.store.apply(meeting("m6"));
        QVERIFY(o.shown().isEmpty());
    }

    void queries()
    {
        Offline o;
        const MeetingPtr m = meeting("m1");
        o.store.apply(m);
        const auto at = [](qint64 offsetS) { return Timestamp::fromUs(kStartUs + offsetS * 1'000'000); };
        QCOMPARE(o.store.chipFor("c1", at(-3601)), nullptr);
        QCOMPARE(o.store.chipFor("c1", at(-3600)), m);
        QCOMPARE(o.store.chipFor("c2", at(-3600)), nullptr);
        QCOMPARE(o.store.chipFor("c1", at(30 * 60)), nullptr); // over

        // Under way beats starting later.
        const MeetingPtr soon = meeting(meetingJson("m0", "2025-01-01T01:20:00Z"));
        o.store.apply(soon);
        QCOMPARE(o.store.chipFor("c1", at(60)), m);
        QCOMPARE(o.store.forChannel("c1", at(60)), (MeetingList{m, soon}));

        // Any overlap, but not touching.
        QCOMPARE(o.store.inRange(at(-60), at(1)).size(), 1);
        QCOMPARE(o.store.inRange(at(30 * 60), at(40 * 60)).size(), 1); // only the later one
        QCOMPARE(o.store.inRange(at(50 * 60), at(60 * 60)).size(), 0);
        QCOMPARE(o.store.inRange(at(-60), at(0)).size(), 0);
    }

    void oneStorePerAccount()
    {
        Offline o;
        MeetingStores stores(o.time);
        const MeetingStorePtr first = stores.meetingsFor(&o.api);
        QCOMPARE(stores.meetingsFor(&o.api), first);
        QCOMPARE(first->userId(), std::optional<QString>("u1"));
        o.api.setMe(User::fromJson(json::parseObject(R"({"id":"u2","username":"bob"})")));
        const MeetingStorePtr second = stores.meetingsFor(&o.api);
        QVERIFY(second != first);
        QVERIFY(first->disposed());
        QVERIFY(!second->disposed());
        QCOMPARE(stores.meetingsFor(nullptr), nullptr);
    }

    // The switch is read once, at the start: only the boolean true turns meetings on.
    void featureSwitch()
    {
        test::SignedIn s;
        FakeTime time;
        s.server.workspace().get<SettingsDomain>().setConfigValue(
            QStringLiteral("features"), json::parse(std::string_view(R"({"meetings":"true"})")));
        MeetingStore off(*s.api, time);
        test::runSync(off.start());
        QVERIFY(!off.enabled());

        s.server.workspace().get<SettingsDomain>().setConfigValue(
            QStringLiteral("features"), json::parse(std::string_view(R"({"meetings":true})")));
        MeetingStore on(*s.api, time);
        QSignalSpy heard(&on, &ChangeNotifier::changed);
        test::runSync(on.start());
        test::runSync(on.start());
        QVERIFY(on.enabled());
        test::deliverChanges();
        QCOMPARE(heard.count(), 1);
        QCOMPARE(s.server.requests("GET", "/api/config").size(), 2);
    }

    // The account's events reach the store over the real socket: a changed meeting, a reminder
    // from the workspace; an event whose meeting has a wrongly typed member is dropped, and the
    // next one still arrives.
    void eventsFromTheAccountSocket()
    {
        test::SignedIn s;
        FakeTime time;
        Workspace &ws = s.server.workspace();
        const QString channel = ws.addChannel(QStringLiteral("general"), {s.aliceId});
        MeetingStore store(*s.api, time);
        QStringList reminded;
        store.setReminderCallback([&](const MeetingPtr &m) { reminded << m->title(); });
        test::runSync(store.start());
        const SocketPtr socket = test::runSync(s.api->connectAccount());

        const QString starts = iso(time.nowUs() + 3600LL * 1'000'000);
        const QString id =
            json::str(ws.get<MeetingsDomain>().create(s.aliceId, channel, "Sync", starts, 30).at("id").as_string());
        QVERIFY(test::waitUntil([&] { return store.find(id) != nullptr; }));

        json::Object bad = meetingJson("bad");
        bad["title"] = 5;
        ws.emitAccountEvent(s.aliceId, envelope("meeting_updated", bad));
        ws.get<MeetingsDomain>().remind(id);
        QVERIFY(test::waitUntil([&] { return !reminded.isEmpty(); }));
        QCOMPARE(reminded, QStringList{"Sync"});
        QVERIFY(!store.find("bad"));
    }

    // A store replaced while its load is on the way: the late answer crashes nothing, tells no
    // one and leaves the old reminders as they were; nothing reaches the new account's store.
    void aLateLoadIntoAReplacedStore()
    {
        test::SignedIn s;
        FakeTime time;
        Workspace &ws = s.server.workspace();
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        const QString channel = ws.addChannel(QStringLiteral("general"), {s.aliceId, bob});
        MeetingStores stores(time);
        const MeetingStorePtr old = stores.meetingsFor(s.api.get());
        json::Object showing = meetingJson("m1");
        showing["channel_id"] = json::value(channel);
        old->handleEnvelope(envelope("meeting_reminder", showing));
        QCOMPARE(old->reminders().value().size(), 1);
        test::deliverChanges();
        QSignalSpy storeHeard(old.get(), &ChangeNotifier::changed);
        QSignalSpy remindersHeard(&old->reminders(), &ChangeNotifier::changed);

        json::Object canceledCopy = canceledJson("m1", "2025-01-01T00:30:00Z");
        canceledCopy["channel_id"] = json::value(channel);
        s.server.script("GET", "/api/channels/*/meetings",
                        Reply::json(200, wrap("meetings", json::Array{canceledCopy})).after(200));
        const auto loading = test::inBackground(old->loadChannel(channel));
        QVERIFY(test::waitUntil([&] { return s.server.requests("GET", "/api/channels/*/meetings").size() == 1; }));
        s.api->setMe(s.user(bob));
        const MeetingStorePtr fresh = stores.meetingsFor(s.api.get());
        QVERIFY(fresh != old);
        QVERIFY(old->disposed());

        QVERIFY(loading->wait());
        QCOMPARE(loading->result, QStringLiteral("ok"));
        test::deliverChanges();
        QCOMPARE(storeHeard.count(), 0);
        QCOMPARE(remindersHeard.count(), 0);
        QCOMPARE(old->reminders().value().size(), 1);
        QVERIFY(old->find("m1")->isCanceled());
        QVERIFY(!fresh->find("m1"));
        // Nothing more is shown by a disposed store.
        old->showReminder(meeting("m9"));
        old->dismiss("m1");
        QCOMPARE(old->reminders().value().size(), 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMeetingStore)
#include "tst_meeting_store.moc"
