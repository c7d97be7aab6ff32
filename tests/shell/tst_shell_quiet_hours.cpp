// When the shell may alert: quiet-hour boundaries on virtual time, the host's copy of the quiet
// intervals, a ring held back by quiet time, alert pauses and their sentences in local time (a
// daylight-saving night included), the taskbar badge and meeting reminders.
#include "hosted_shell_world.h"

#include "calls/call_records.h"
#include "notify/app_badge.h"
#include "server/meeting.h"
#include "account/alert_pause.h"
#include "shell/shell_quiet_hours.h"
#include "workspace/domains/inbox.h"

#include <ctime>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

// Checks when the shell may alert, on a clock that the tests move by hand. serve() fixes what the
// server says about quiet time, readyWithQuietHours() builds a shell that loads it, and advancing
// w.time then carries the shell over its boundaries. The effects are read in two places:
// ShellQuietHours itself and the calls recorded by the host, which arrive later and so are waited
// for. Times are in microseconds here, while the host is told milliseconds. The slots on pause
// sentences use the process's time zone instead, which cleanup() sets back.
Timestamp at(qint64 us) { return Timestamp::fromUs(us); }

// Builds the reply body that the server would give: ISO 8601 texts for the times and, with no
// pause, an explicit null for paused_until.
json::Object preferences(const QList<QPair<qint64, qint64>> &intervals, std::optional<qint64> pausedUntilUs)
{
    json::Object o;
    json::Array list;
    for (const auto &[start, end] : intervals) {
        json::Object i;
        i["start"] = json::value(at(start).toIso8601());
        i["end"] = json::value(at(end).toIso8601());
        list.push_back(i);
    }
    o["quiet_intervals"] = list;
    o["paused_until"] = pausedUntilUs ? json::value(at(*pausedUntilUs).toIso8601()) : json::Value(nullptr);
    return o;
}

// Every load of the preferences answers these from now on.
void serve(ShellWorld &w, const json::Object &prefs)
{
    // Earlier scripts go first, so that an older reply still waiting cannot answer in place of
    // this one. This drops the scripts of every other route as well.
    w.server.clearScripts();
    w.server.script("GET", "/api/notification-preferences", Reply::json(200, prefs), 100000);
}

// The C library keeps the zone it has read, so a changed TZ takes effect only after tzset().
void useZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestShellQuietHours : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after each test function and each data row, also after a failed one, so
    // Berlin time cannot leak into the next.
    void cleanup() { useZone("UTC"); }

    void appliesEachBoundaryOnTimeAndTellsTheHost()
    {
        HostedShellWorld w;
        const qint64 minute = 60'000'000;
        // Virtual time stands still unless advanced, so the boundaries computed from this value
        // stay exact however long the loading takes.
        const qint64 now = w.time.nowUs();
        // Paused for two minutes, and a quiet interval from four to six minutes from now.
        const qint64 pause = now + 2 * minute;
        const qint64 quietStart = now + 4 * minute;
        const qint64 quietEnd = now + 6 * minute;
        serve(w, preferences({{quietStart, quietEnd}}, pause));
        auto shell = w.readyWithQuietHours();
        ShellQuietHours &quiet = *shell->quiet();
        // The preferences load in the background. The end of the pause is the earliest of the
        // three boundaries and so comes up first.
        QVERIFY(waitUntil([&] { return quiet.nextBoundary() == at(pause); }));
        QVERIFY(!quiet.notificationsAllowed());
        QVERIFY(waitUntil([&] { return w.host.count("setQuietHours") >= 1; }));
        // The host knows no separate pause: it gets one as an interval from 0 to the pause's end,
        // after the real intervals. Dividing by 1000 turns microseconds into milliseconds.
        QCOMPARE(w.host.argsOf("setQuietHours").last(),
                 QStringLiteral(R"({"user_id":"%1","server_url":"%2","intervals":[{"start":%3,"end":%4},)"
                                R"({"start":0,"end":%5}]})")
                     .arg(w.aliceId, w.api->origin())
                     .arg(quietStart / 1000)
                     .arg(quietEnd / 1000)
                     .arg(pause / 1000));

        struct Step {
            qint64 to;
            std::optional<Timestamp> next;
            bool allowed;
        };
        // In minutes from the start: at 2 the pause ends, alerts are allowed and 4 is next; at 4
        // quiet time begins and 6 is next; at 6 it ends and nothing is left to wait for.
        const QList<Step> steps = {
            {pause, at(quietStart), true},
            {quietStart, at(quietEnd), false},
            {quietEnd, std::nullopt, true},
        };
        for (const Step &step : steps) {
            // Counted before the clock moves, so the wait at the end of the step needs a fresh
            // copy and is not met by an old one.
            const int copies = w.host.count("setQuietHours");
            // One millisecond short of the boundary nothing happens yet.
            w.time.advanceUs(step.to - w.time.nowUs() - 1000);
            QVERIFY(quiet.nextBoundary() != step.next);
            // The last millisecond lands exactly on the boundary, which already belongs to the new
            // state: allowed at an end, not allowed at a start.
            w.time.advance(1ms);
            QVERIFY(quiet.nextBoundary() == step.next);
            QCOMPARE(quiet.notificationsAllowed(), step.allowed);
            QVERIFY(waitUntil([&] { return w.host.count("setQuietHours") > copies; }));
        }
    }

    void aFailedFirstLoadStillLetsAlertsStart()
    {
        HostedShellWorld w;
        // Scripted to fail for good, so a repeated load cannot succeed and hide what the shell
        // does without preferences.
        w.server.script("GET", "/api/notification-preferences", Reply::error(500, QStringLiteral("Broken.")),
                        testing::WorkspaceServer::kAlways);
        auto shell = w.readyWithQuietHours();
        // With nothing known about quiet time, alerts are allowed and no boundary is set; the
        // failure must not hold them back.
        QVERIFY(shell->quiet()->notificationsAllowed());
        QVERIFY(!shell->quiet()->nextBoundary());
    }

    void aRingHeldBackByQuietTimeStartsWhenItEnds()
    {
        HostedShellWorld w;
        // Two minutes in microseconds.
        const qint64 pause = w.time.nowUs() + 120'000'000;
        serve(w, preferences({}, pause));
        auto shell = w.readyWithQuietHours();
        FakeCallScreen screen;
        shell->calls()->setScreen(screen.screen());

        const json::Object started = w.calls().startCall(w.bobId, w.dm);
        const QString id = *callId(started.at("call").as_object());
        // The shell must know of the call before the silence below means anything; without this
        // wait the checks would pass simply because the call had not arrived.
        QVERIFY(waitUntil([&] { return shell->calls()->states().contains(id); }));
        // Lets outstanding host calls come in first, so that a count of 0 is not just an early
        // look.
        w.syncHost();
        QVERIFY(screen.prompts.isEmpty());
        QCOMPARE(w.host.count("showCall"), 0);

        // Nothing new comes from the server here. The prompt has to follow from the end of the
        // pause alone, for a call that began during it.
        w.time.advanceUs(pause - w.time.nowUs());
        QVERIFY(waitUntil([&] { return screen.last(); }));
        QCOMPARE(*callId(screen.last()->call), id);
        QVERIFY(waitUntil([&] { return w.host.count("showCall") == 1; }));
    }

    void pausingReadsQuietHoursAgainAndTheHostLosesThePause()
    {
        HostedShellWorld w;
        // The pause runs for an hour, and this test never advances the clock, so alerts can come
        // back only through the second load.
        serve(w, preferences({}, w.time.nowUs() + 3'600'000'000));
        auto shell = w.readyWithQuietHours();
        QVERIFY(waitUntil([&] { return w.host.count("setQuietHours") >= 1; }));
        // An interval starting at 0 is the pause as the host sees it; this shows that it was there
        // before it is lost.
        QVERIFY(w.host.argsOf("setQuietHours").last().contains(QLatin1String(R"({"start":0,)")));
        // The menu resumes alerts on the server; the shell reads them again once it closed.
        shell->quiet()->setPauseMenu([&w]() -> QCoro::Task<> {
            // The reply changes only while the menu runs. A shell that read the preferences before
            // the menu had closed would still get the pause.
            serve(w, preferences({}, std::nullopt));
            co_return;
        });
        const int copies = w.host.count("setQuietHours");
        runSync(shell->quiet()->pauseAlerts());
        QVERIFY(waitUntil([&] { return shell->quiet()->notificationsAllowed(); }));
        // The host's latest copy is the one without the pause.
        const QString resumed =
            QStringLiteral(R"({"user_id":"%1","server_url":"%2","intervals":[]})").arg(w.aliceId, w.api->origin());
        // Both conditions are needed: a newer copy must have come, and the last one must be free
        // of the pause. An in-between copy does not end the wait.
        QVERIFY(waitUntil([&] {
            return w.host.count("setQuietHours") > copies && w.host.argsOf("setQuietHours").last() == resumed;
        }));
    }

    void wordsPausesInLocalTime_data()
    {
        QTest::addColumn<QString>("now"); // local time in Berlin
        QTest::addColumn<int>("choice");
        QTest::addColumn<qint64>("minutesLater");
        QTest::addColumn<QString>("notice");
        QTest::newRow("an hour, same day")
            << "2025-03-29T10:15:00" << int(AlertPause::hour) << qint64(60) << "Alerts paused until 11:15";
        // The word tomorrow comes from the date and not the length: 60 minutes from 23:30 end on
        // the next day.
        QTest::newRow("an hour past midnight")
            << "2025-03-29T23:30:00" << int(AlertPause::hour) << qint64(60) << "Alerts paused until 00:30 tomorrow";
        // The clocks go forward at 02:00: an hour from 01:30 reads 03:30.
        QTest::newRow("an hour over the change")
            << "2025-03-30T01:30:00" << int(AlertPause::hour) << qint64(60) << "Alerts paused until 03:30";
        // From 23:30 to 09:00 across the change is 8.5 hours, not 9.5.
        QTest::newRow("tomorrow over the change") << "2025-03-29T23:30:00" << int(AlertPause::tomorrow)
                                                  << qint64(8 * 60 + 30) << "Alerts paused until 09:00 tomorrow";
        // Tomorrow means the next calendar day even at 00:30. To 09:00 on the 31st the clock shows
        // 32.5 hours, less the one skipped that night: 31.5 hours, or 1890 minutes.
        QTest::newRow("tomorrow just after midnight") << "2025-03-30T00:30:00" << int(AlertPause::tomorrow)
                                                      << qint64(31 * 60 + 30) << "Alerts paused until 09:00 tomorrow";
        // Four hours to midnight and nine after it, with day, month and year all changing.
        QTest::newRow("tomorrow on new year's eve") << "2025-12-31T20:00:00" << int(AlertPause::tomorrow)
                                                    << qint64(13 * 60) << "Alerts paused until 09:00 tomorrow";
        // The -1 marks a choice that has no end time; it is not a length.
        QTest::newRow("resume") << "2025-03-29T10:15:00" << int(AlertPause::resume) << qint64(-1)
                                << "Alerts are back on";
    }

    void wordsPausesInLocalTime()
    {
        QFETCH(QString, now);
        QFETCH(int, choice);
        QFETCH(qint64, minutesLater);
        QFETCH(QString, notice);
        // Set before the text is parsed, as fromString gives a local time whose instant depends on
        // the zone in force.
        useZone("Europe/Berlin");
        const QDateTime local = QDateTime::fromString(now, Qt::ISODate);
        QVERIFY(local.isValid());
        // Empty for resume, otherwise an instant, so that hours skipped by the clock change are
        // already accounted for.
        const std::optional<Timestamp> end = alertPauseEnd(AlertPause(choice), local);
        if (minutesLater < 0)
            QVERIFY(!end);
        else
            QCOMPARE(end->us - local.toMSecsSinceEpoch() * 1000, minutesLater * 60'000'000);
        // The sentence is worded from the same end and start, so length and text are checked
        // against each other.
        QCOMPARE(alertPauseNotice(end, local), notice);
    }

    void aPauseIsSavedOrItsFailureSaid()
    {
        HostedShellWorld w;
        const QDateTime now = w.time.now().toLocal();
        // The returned text is the sentence to show. It is compared with the one worded from the
        // same moment, so only the saving is new here.
        QCOMPARE(runSync(applyAlertPause(*w.api, AlertPause::hour, now)),
                 alertPauseNotice(alertPauseEnd(AlertPause::hour, now), now));
        const auto prefs = w.server.workspace().get<testing::NotificationsDomain>().notificationPreferences(w.aliceId);
        // Read from the workspace and not from the reply: the stored end is one hour, 3,600
        // seconds, after the unmoved clock.
        QCOMPARE(parseIso8601(json::stringOr(prefs, "paused_until"))->us, w.time.nowUs() + 3'600'000'000);
        w.server.script("PATCH", "/api/notification-preferences", Reply::error(500, QStringLiteral("Broken.")));
        // A refused save comes back as a sentence too and not as an exception, so a caller has one
        // text to show either way.
        QCOMPARE(runSync(applyAlertPause(*w.api, AlertPause::resume, now)), kAlertsNotUpdated);
    }

    void theBadgeCountsUnreadDirectMessagesAndNewInboxItems()
    {
        HostedShellWorld w;
        auto &ws = w.server.workspace();
        auto &conversations = ws.get<testing::ConversationsDomain>();
        // Each peer writes once in a conversation of their own, which makes both the unread
        // messages and the unread conversations 3.
        for (const char *name : {"carol", "dave", "erin"}) {
            const QString peer = ws.addUser({.username = QString::fromLatin1(name), .password = QStringLiteral("x")});
            ws.postMessage(conversations.openDm(peer, w.aliceId), peer, QStringLiteral("hello"));
        }
        // Unread in a channel; it is not part of the 3 that direct messages add to the badge.
        ws.postMessage(w.general, w.bobId, QStringLiteral("read this"));

        // Classic layout: nothing is written, however much is unread.
        {
            auto classic = w.readyWithQuietHours(false);
            // The conversations a count comes from are in (the Inbox is not asked for here).
            QVERIFY(waitUntil([&] { return !classic->loading(); }));
            // The host's calls are let in before the count, so 0 means that nothing was written
            // and not that it was still on its way.
            w.syncHost();
            QCOMPARE(w.host.count("setBadge"), 0);
        }
        auto shell = w.readyWithQuietHours(true);
        // Until the inbox slot is on, its number of new items is not settled and the sum below
        // would be taken too early.
        QVERIFY(waitUntil([&] { return shell->inboxSignal().slot != SlotState::off; }));
        // Worked out from the signal rather than fixed, so the test does not depend on how many
        // inbox items the messages make.
        const qint64 expected = 3 + shell->inboxSignal().newCount;
        QVERIFY(waitUntil([&] { return shell->quiet()->badge()->lastCount() == expected; }));
        // Searched among all recorded calls, since smaller counts may have been written while the
        // loading went on.
        QVERIFY(waitUntil(
            [&] { return w.host.argsOf("setBadge").contains(QStringLiteral(R"({"count":%1})").arg(expected)); }));
        // Disposing of the shell takes the badge back to 0, so no count outlives the session it
        // belongs to.
        shell->dispose();
        QVERIFY(shell->quiet()->badge()->lastCount() == 0);
    }

    void aMeetingReminderToastsOnlyInTheBackground()
    {
        HostedShellWorld w;
        auto shell = w.readyWithQuietHours();
        // The reminder names its recipient, so the native side must be bound to alice before one
        // is sent.
        QVERIFY(waitUntil([&] { return w.native.boundUserId() == w.aliceId; }));
        Meeting::Data d;
        d.id = QStringLiteral("m1");
        d.channelId = w.general;
        d.channelName = QStringLiteral("general");
        d.title = QStringLiteral("Planning");
        d.messageId = QStringLiteral("msg1");
        d.start = Timestamp::fromUs(w.time.nowUs() + 60'000'000);
        // The meeting starts in one minute and ends in 31: 1,860 seconds.
        d.end = Timestamp::fromUs(w.time.nowUs() + 1'860'000'000);
        const auto meeting = std::make_shared<const Meeting>(d);

        // The app is still in front here, so this call must leave no toast; the count below would
        // show it.
        shell->quiet()->meetingBackgroundAlert(meeting); // in front
        Meeting::Data noMessage = d;
        // Without a message id the meeting has nothing for a toast to point to, so it is passed
        // over even in the background.
        noMessage.messageId.clear();
        w.settings.setLifecycle(platform::LifecycleState::hidden);
        shell->quiet()->meetingBackgroundAlert(std::make_shared<const Meeting>(noMessage));
        shell->quiet()->meetingBackgroundAlert(meeting);
        QVERIFY(waitUntil([&] { return w.host.count("showMessage") == 1; }));
        // The toast has the shape of a message: the title takes the sender's place, and it expires
        // when the meeting ends, not when it starts.
        QCOMPARE(
            w.host.argsOf("showMessage").first(),
            QStringLiteral(R"({"recipient_id":"%1","server_url":"%2","channel_id":"%3","message_id":"msg1",)"
                           R"("expires_at_ms":%4,"sender_name":"Planning","channel_name":"general","is_dm":false})")
                .arg(w.aliceId, w.api->origin(), w.general)
                .arg(d.end.ms()));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellQuietHours)
#include "tst_shell_quiet_hours.moc"
