// The meetings client against the test workspace: the requests as they go out, answers without
// a readable meeting, the feature switch, and the workspace's own refusals and messages.
#include "meetings/meeting_api.h"

#include "server/api.h"
#include "server/tst_api_support.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;

namespace {

// The Z makes this nine o'clock UTC, so the expected request texts hold in whatever zone the
// machine runs.
const Timestamp kNine = *parseIso8601(u"2025-03-04T09:00:00Z");

Timestamp at(const char16_t *iso) { return *parseIso8601(QStringView(iso)); }

// A workspace with alice signed in and bob as a second member of the channel alice owns. Calls
// through meetings go out as alice; a test that needs bob's side builds a client with bobApi().
struct Fixture {
    Fixture() : meetings(*s.api)
    {
        bob = ws().addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        channel = ws().addChannel(QStringLiteral("general"), {s.aliceId, bob}, false, s.aliceId);
    }
    Workspace &ws() { return s.server.workspace(); }
    // Needs at least one recorded request, so call it after the client call has finished.
    RecordedRequest last() const { return s.server.requests().last(); }
    // Puts a request on one line for comparing: method, path, then "?query" and the body where
    // they are not empty. A bare list request becomes "GET /api/channels/<id>/meetings" with
    // nothing trailing.
    QString line(const RecordedRequest &r) const
    {
        return r.method + u' ' + r.path + (r.query.isEmpty() ? QString() : u'?' + r.query)
               + (r.body.isEmpty() ? QString() : u' ' + QString::fromUtf8(r.body));
    }
    // A client signed in as bob.
    std::unique_ptr<RuvoApi> bobApi()
    {
        // Talks to the same server as alice's client but with a session of bob's own, so what one
        // changes the other sees. The caller owns the client and must keep it for as long as a
        // MeetingApi uses it.
        auto api = std::make_unique<RuvoApi>(s.server.origin(), Timers::system());
        api->setToken(ws().createSession(bob));
        api->setMe(s.user(bob));
        return api;
    }

    // Has to stay above meetings: members are built in the order they are declared, and meetings
    // is built from s.api.
    test::SignedIn s;
    MeetingApi meetings;
    QString bob;
    QString channel;
};

} // namespace

// Every test builds its own Fixture, so meetings, scripts and recorded requests do not carry over
// from one to the next.
class TestMeetingApi : public QObject {
    Q_OBJECT
private slots:
    void requestsAsTheyGoOut()
    {
        Fixture f;
        const MeetingPtr made =
            test::runSync(f.meetings.create(f.channel, QStringLiteral("Sync"), kNine, 30, QString()));
        // Empty notes are left out of a create altogether, and whole seconds are written with
        // three decimals.
        const QString createLine =
            "POST /api/channels/" + f.channel
            + R"(/meetings {"title":"Sync","starts_at":"2025-03-04T09:00:00.000Z","duration_minutes":30})";
        QCOMPARE(f.line(f.last()), createLine);
        QCOMPARE(made->title(), QStringLiteral("Sync"));
        // The end is worked out from start and length: 09:00 plus 30 minutes.
        QCOMPARE(made->end(), at(u"2025-03-04T09:30:00Z"));

        test::runSync(f.meetings.create(f.channel, QStringLiteral("Plan"), kNine, 15, QStringLiteral("Bring numbers")));
        const QByteArray withNotes = R"("duration_minutes":15,"notes":"Bring numbers"})";
        QVERIFY(f.last().body.endsWith(withNotes));

        // A field that is not set stays out of the PATCH, so a rename cannot overwrite a time or
        // notes.
        MeetingChanges titleOnly;
        titleOnly.title = QStringLiteral("Weekly sync");
        const MeetingPtr renamed = test::runSync(f.meetings.update(made->id(), titleOnly));
        const QString patchLine = "PATCH /api/meetings/" + made->id() + R"( {"title":"Weekly sync"})";
        QCOMPARE(f.line(f.last()), patchLine);
        QVERIFY(renamed->newerThan(*made));

        MeetingChanges all;
        all.title = QStringLiteral("Sync");
        // 250 microseconds past the second: the time goes out with six decimals, ".000250Z", where
        // a whole second gave ".000Z". Cutting it to milliseconds would move the meeting.
        all.start = at(u"2025-03-04T10:00:00.000250Z");
        all.durationMinutes = 45;
        // Set, though empty: in an edit this clears the notes and is sent as "notes":"", unlike in
        // create.
        all.notes = QString();
        test::runSync(f.meetings.update(made->id(), all));
        const QString everything =
            R"({"title":"Sync","starts_at":"2025-03-04T10:00:00.000250Z","duration_minutes":45,"notes":""})";
        QCOMPARE(QString::fromUtf8(f.last().body), everything);

        const QList<MeetingPtr> listed = test::runSync(f.meetings.forChannel(f.channel));
        QCOMPARE(f.line(f.last()), "GET /api/channels/" + f.channel + "/meetings");
        // Sync and Plan; the two edits changed Sync in place.
        QCOMPARE(listed.size(), 2);

        // The colons in both times are percent-encoded in the query. Sync, by now at 10:00, and
        // Plan at 09:00 both fall within the day.
        const QList<MeetingPtr> ranged =
            test::runSync(f.meetings.range(at(u"2025-03-04T00:00:00Z"), at(u"2025-03-05T00:00:00Z")));
        QCOMPARE(f.line(f.last()), QStringLiteral("GET /api/meetings?from=2025-03-04T00%3A00%3A00.000Z"
                                                  "&to=2025-03-05T00%3A00%3A00.000Z"));
        QCOMPARE(ranged.size(), 2);

        const MeetingPtr canceled = test::runSync(f.meetings.cancel(made->id()));
        QCOMPARE(f.line(f.last()), "DELETE /api/meetings/" + made->id());
        QVERIFY(canceled->isCanceled());
        // An id that is no path segment never leaves the client.
        const qsizetype sent = f.s.server.requests().size();
        QCOMPARE(test::outcome(f.meetings.cancel(QStringLiteral(".."))), QStringLiteral("argument"));
        QCOMPARE(f.s.server.requests().size(), sent);
    }

    void answersWithoutAReadableMeeting()
    {
        Fixture f;
        const auto script = [&](const char *method, const char *path, const char *body) {
            f.s.server.script(method, path, Reply::json(200, json::parse(std::string_view(body))));
        };
        // The HTTP status is 200, yet without a meeting in the answer the client reports an error
        // of its own as api 500.
        script("POST", "/api/channels/*/meetings", R"({})");
        QCOMPARE(test::outcome(f.meetings.create(f.channel, QStringLiteral("x"), kNine, 30, QString())),
                 QStringLiteral("api 500 The meeting could not be read."));
        // Channel and start are there, so it is the empty id that makes this meeting unreadable.
        script("DELETE", "/api/meetings/*",
               R"({"meeting":{"id":"","channel_id":"c","starts_at":"2025-03-04T09:00:00Z"}})");
        QCOMPARE(test::outcome(f.meetings.cancel(QStringLiteral("m1"))),
                 QStringLiteral("api 500 The meeting could not be read."));

        // Lists leave out what is no meeting, but a wrong type or shape fails the call.
        script("GET", "/api/channels/*/meetings",
               R"({"meetings":[{"id":"x"},{"id":"m1","channel_id":"c","starts_at":"2025-03-04T09:00:00Z"},7]})");
        // Of the three entries just m1 counts: the first has no channel or start, and 7 is no
        // object.
        QCOMPARE(test::runSync(f.meetings.forChannel(f.channel)).size(), 1);
        script("GET", "/api/channels/*/meetings", R"({"meetings":null})");
        // A null list reads as an empty one, whereas the object in the next script is an error.
        QCOMPARE(test::runSync(f.meetings.forChannel(f.channel)).size(), 0);
        script("GET", "/api/channels/*/meetings", R"({"meetings":{}})");
        QCOMPARE(test::outcome(f.meetings.forChannel(f.channel)), QStringLiteral("parse"));
        script("GET", "/api/meetings",
               R"({"meetings":[{"id":"m1","channel_id":"c","starts_at":"2025-03-04T09:00:00Z","title":5}]})");
        // The id, channel and start would do, but a title that is a number fails the whole list
        // instead of dropping the entry.
        QCOMPARE(test::outcome(f.meetings.range(kNine, kNine)), QStringLiteral("parse"));
    }

    void featureSwitch_data()
    {
        QTest::addColumn<QString>("features"); // empty: the workspace's own; "fail": a failed call
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << "" << true;
        // The switch must be a JSON true; the text "true" leaves meetings off.
        QTest::newRow("a text") << R"({"meetings":"true"})" << false;
        QTest::newRow("features a list") << R"(["meetings"])" << false;
        QTest::newRow("no features") << "null" << false;
        QTest::newRow("the call fails") << "fail" << false;
    }
    void featureSwitch()
    {
        QFETCH(QString, features);
        Fixture f;
        // Switched on first, so that a row expecting false gets it from the altered answer and not
        // from a workspace that has meetings off.
        f.ws().get<SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
        if (features == QLatin1String("fail"))
            f.s.server.script("GET", "/api/config", Reply::error(500, "Down."));
        else if (!features.isEmpty())
            f.ws().get<SettingsDomain>().setConfigValue(QStringLiteral("features"), json::parse(features));
        // A failed call comes back as plain false, not as an error the caller has to handle.
        QTEST(test::runSync(f.meetings.enabled()), "enabled");
    }

    // What the workspace itself answers: who may change a meeting, which times it takes, which
    // meetings a range holds, and the message that announces each meeting.
    void theWorkspaceSide()
    {
        Fixture f;
        const MeetingPtr made =
            test::runSync(f.meetings.create(f.channel, QStringLiteral("Sync"), kNine, 30, QString()));
        const auto bob = f.bobApi();
        MeetingApi asBob(*bob);
        MeetingChanges rename;
        rename.title = QStringLiteral("Mine now");
        // Bob is in the channel but did not schedule this meeting, and that is not enough to
        // change or cancel it.
        QVERIFY(test::outcome(asBob.update(made->id(), rename)).endsWith(QStringLiteral("[meeting_not_allowed]")));
        QVERIFY(test::outcome(asBob.cancel(made->id())).startsWith(QStringLiteral("api 403")));
        MeetingChanges tooLong;
        // A length of 0 minutes is refused, and under the same code as a bad time.
        tooLong.durationMinutes = 0;
        QVERIFY(
            test::outcome(f.meetings.update(made->id(), tooLong)).endsWith(QStringLiteral("[meeting_time_invalid]")));
        // A plain member may schedule, and is then the creator. This meeting runs 09:00 to 09:10,
        // so the range from 09:09 below catches its last minute as well as Sync, which runs to
        // 09:30.
        QCOMPARE(test::runSync(asBob.create(f.channel, QStringLiteral("Bob's"), kNine, 10, QString()))->creator()->id(),
                 f.bob);

        // Any overlap counts; touching the range's edges does not.
        QCOMPARE(test::runSync(f.meetings.range(at(u"2025-03-04T09:09:00Z"), at(u"2025-03-04T12:00:00Z"))).size(), 2);
        // Starts at the very minute Sync ends; the next range ends at the minute both meetings
        // start.
        QCOMPARE(test::runSync(f.meetings.range(at(u"2025-03-04T09:30:00Z"), at(u"2025-03-04T12:00:00Z"))).size(), 0);
        QCOMPARE(test::runSync(f.meetings.range(at(u"2025-03-04T08:00:00Z"), kNine)).size(), 0);

        const QList<Message> history = test::runSync(f.s.api->messages(f.channel));
        // The first message belongs to the meeting made first; bob's came later.
        const Message &announcement = history.first();
        QCOMPARE(announcement.kind(), QStringLiteral("meeting"));
        QVERIFY(announcement.meeting());
        QCOMPARE(announcement.meeting()->id(), made->id());
        // The link runs both ways: the message carries the meeting, and the meeting names its
        // message.
        QCOMPARE(announcement.meeting()->messageId(), announcement.id());
        // Still the old title, since bob's rename was refused.
        QCOMPARE(announcement.meeting()->title(), QStringLiteral("Sync"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMeetingApi)
#include "tst_meeting_api.moc"
