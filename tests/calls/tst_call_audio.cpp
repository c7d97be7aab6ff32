// Call audio decisions on this platform (no call-audio service) and on a fake platform that
// reports devices, the audio control's label, and the account of the last ring.
#include "calls/call_audio.h"
#include "calls/call_readiness.h"

#include "platform/platform_settings.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QSignalSpy>
#include <QTest>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using platform::LifecycleState;
using Route = CallAudioRoute;

namespace {

// Records every effect and reports the devices it is given.
class FakeAudio final : public CallAudioPlatform {
public:
    QCoro::Task<> preferSpeaker(bool on, bool force) override
    {
        log << QStringLiteral("preferSpeaker %1%2").arg(on).arg(force ? " force" : "");
        co_return;
    }
    QCoro::Task<bool> selectDevice(CallAudioRoute route) override
    {
        log << QStringLiteral("select %1").arg(int(route));
        co_return true;
    }
    // Keeps the callback so that a test can report devices later by calling it. The first report
    // is the returned value.
    QCoro::Task<std::optional<CallAudioDevices>> watch(DevicesChanged onChange) override
    {
        log << QStringLiteral("watch");
        callback = std::move(onChange);
        co_return devices;
    }
    QCoro::Task<> stopWatching() override
    {
        log << QStringLiteral("stopWatching");
        co_return;
    }
    QCoro::Task<> setProximity(bool on) override
    {
        log << QStringLiteral("proximity %1").arg(on);
        co_return;
    }
    QCoro::Task<bool> callScreen(bool live, bool visible) override
    {
        log << QStringLiteral("callScreen %1 %2").arg(live).arg(visible);
        co_return holds;
    }
    // Answers false, so a test can tell whether the controller passes the platform's answer on.
    QCoro::Task<bool> leaveCallScreen() override
    {
        log << QStringLiteral("leaveCallScreen");
        co_return false;
    }

    // Left empty, this reports no devices at all, which differs from a report with an empty list.
    std::optional<CallAudioDevices> devices;
    DevicesChanged callback;
    bool holds = false;
    QStringList log;
};

// The active route and the Bluetooth name keep their defaults; a test that needs them sets them on
// the result.
CallAudioDevices devicesOf(QList<Route> routes, bool earpieceWithHeadset = false)
{
    CallAudioDevices d;
    d.routes = std::move(routes);
    d.earpieceWithHeadset = earpieceWithHeadset;
    return d;
}

json::Object statusOf(const char *text) { return json::parseObject(QByteArray(text)); }

} // namespace

class TestCallAudio : public QObject {
    Q_OBJECT
private slots:
    // Nothing is switched here: the route only changes what the control shows.
    void onThisPlatform()
    {
        NoCallAudio none;
        platform::PlatformSettings settings;
        // A video call starts on the speaker and a voice call on the earpiece, so the expected
        // labels swap between the two rounds.
        for (const bool video : {true, false}) {
            CallAudioController audio(video, none, &settings);
            test::runSync(audio.prepare());
            test::runSync(audio.start());
            QCOMPARE(audio.choices(), (QList<Route>{Route::earpiece, Route::speaker}));
            QVERIFY(!audio.usesPicker());
            QVERIFY(!audio.available());
            QCOMPARE(callAudioControlLabel(audio), video ? QStringLiteral("Speaker on") : QStringLiteral("Speaker"));
            QCOMPARE(callAudioControlIcon(audio), CallAudioIcon::speaker);
            // Toggling twice returns to the starting route, which the route check at the end of
            // the loop relies on.
            test::runSync(audio.toggleSpeaker());
            QCOMPARE(callAudioControlLabel(audio), video ? QStringLiteral("Speaker") : QStringLiteral("Speaker on"));
            test::runSync(audio.toggleSpeaker());
            QCOMPARE(callAudioControlLabel(audio), video ? QStringLiteral("Speaker on") : QStringLiteral("Speaker"));
            // Without devices no routing decision applies: the camera leaves the earpiece alone,
            // and proximity never turns on.
            audio.setScreenVisible(true, true);
            audio.updateCall(false, true, false, false);
            QVERIFY(!audio.proximity());
            audio.updateCall(true, true, false, false);
            // The route is still the starting one, although the first call fact has now gone from
            // false to true.
            QCOMPARE(*audio.route(), video ? Route::speaker : Route::earpiece);
            // With no screen held, leaving reports success.
            QCOMPARE(test::runSync(audio.leaveCallScreen()), true);
            QVERIFY(!audio.holdsScreen());
        }
    }

    // Column offSpeaker is the route the call goes to when the speaker is turned off.
    void policy_data()
    {
        QTest::addColumn<CallAudioDevices>("devices");
        QTest::addColumn<QList<Route>>("choices");
        QTest::addColumn<Route>("offSpeaker");
        QTest::newRow("default") << CallAudioDevices{} << QList<Route>{Route::earpiece, Route::speaker}
                                 << Route::earpiece;
        // Bluetooth goes before wired, and either of them hides the earpiece, so four reported
        // routes come down to two choices.
        QTest::newRow("bluetooth and wired")
            << devicesOf({Route::earpiece, Route::speaker, Route::wired, Route::bluetooth})
            << QList<Route>{Route::bluetooth, Route::speaker} << Route::bluetooth;
        // The flag keeps the earpiece beside the headset. That makes three choices, enough for the
        // picker.
        QTest::newRow("earpiece kept with a headset")
            << devicesOf({Route::earpiece, Route::speaker, Route::wired}, true)
            << QList<Route>{Route::wired, Route::earpiece, Route::speaker} << Route::wired;
        // With nothing else to go to, turning the speaker off leaves the call on the speaker.
        QTest::newRow("speaker alone") << devicesOf({Route::speaker}) << QList<Route>{Route::speaker} << Route::speaker;
    }
    void policy()
    {
        QFETCH(CallAudioDevices, devices);
        QFETCH(QList<Route>, choices);
        QCOMPARE(CallAudioPolicy::choices(devices), choices);
        // Two choices fit a plain toggle; the picker is for more than two.
        QCOMPARE(CallAudioPolicy::usesPicker(devices), choices.size() > 2);
        QTEST(CallAudioPolicy::offSpeaker(devices), "offSpeaker");
    }

    // With reported devices the decisions reach the platform: the camera moves the call to the
    // speaker, proximity follows the call facts and the lifecycle, and the end undoes both.
    void withDevices()
    {
        FakeAudio fake;
        fake.devices = devicesOf({Route::earpiece, Route::speaker, Route::wired}, true);
        platform::PlatformSettings settings;
        CallAudioController audio(false, fake, &settings);
        test::runSync(audio.prepare());
        test::runSync(audio.start());
        QVERIFY(audio.available());
        QVERIFY(audio.usesPicker());
        // With the picker in use the label names the current route instead of telling whether the
        // speaker is on.
        QCOMPARE(callAudioControlLabel(audio), QStringLiteral("Phone"));
        QCOMPARE(callAudioControlIcon(audio), CallAudioIcon::phoneInTalk);

        audio.setScreenVisible(true, true);
        audio.updateCall(false, true, false, false);
        QVERIFY(audio.proximity());
        // The controller follows the settings by itself: hiding the app turns proximity off and
        // resuming turns it back on, with no new updateCall().
        settings.setLifecycle(LifecycleState::hidden);
        QVERIFY(!audio.proximity());
        settings.setLifecycle(LifecycleState::resumed);
        QVERIFY(audio.proximity());

        audio.updateCall(true, true, false, false);
        // updateCall() does not wait for the platform, so the route may change a little later. On
        // the speaker proximity has no use and goes off.
        QVERIFY(test::waitUntil([&] { return audio.route() == Route::speaker; }));
        QVERIFY(!audio.proximity());
        // Here "Speaker" means that the speaker is the route in use. Without devices the same text
        // means that it is off.
        QCOMPARE(callAudioControlLabel(audio), QStringLiteral("Speaker"));

        // Devices reported later: the active route wins.
        CallAudioDevices bluetooth = devicesOf({Route::earpiece, Route::speaker, Route::bluetooth}, true);
        // The call was on the speaker. The report's active route replaces that choice, and the
        // label shows the device's own name.
        bluetooth.activeRoute = Route::bluetooth;
        bluetooth.bluetoothName = QStringLiteral("Car kit");
        fake.callback(bluetooth);
        QCOMPARE(callAudioControlLabel(audio), QStringLiteral("Car kit"));

        // Cleared so that the log shows the effects of end() alone. Proximity is already off, so
        // no entry for it follows.
        fake.log.clear();
        test::runSync(audio.end());
        QCOMPARE(fake.log, QStringList{"stopWatching"});
        settings.setLifecycle(LifecycleState::hidden);
        // A late report with one route. The three routes of the Bluetooth report must remain,
        // which shows that the callback was ignored.
        fake.callback(devicesOf({Route::speaker}));
        QCOMPARE(audio.devices().routes.size(), 3); // nothing more after the end
    }

    // The selections are made without waiting for one another. Each one's platform calls must
    // finish before the next one's begin, or the calls would mix and the last choice might not
    // win.
    void routeChangesRunInOrder()
    {
        FakeAudio fake;
        fake.devices = devicesOf({Route::earpiece, Route::speaker, Route::wired}, true);
        CallAudioController audio(false, fake, nullptr);
        test::runSync(audio.start());
        fake.log.clear();
        audio.select(Route::wired);
        audio.select(Route::speaker);
        audio.select(Route::earpiece);
        // Two entries for wired, two for the speaker and one for the earpiece. The digits after
        // "select" are the enum values: 3 wired, 1 speaker, 0 earpiece.
        QVERIFY(test::waitUntil([&] { return fake.log.size() == 5; }));
        // The earpiece with a headset present needs no speaker preference first.
        QCOMPARE(fake.log,
                 (QStringList{"preferSpeaker 0", "select 3", "preferSpeaker 1 force", "select 1", "select 0"}));
        QCOMPARE(*audio.route(), Route::earpiece);
    }

    void screenAndDispose()
    {
        FakeAudio fake;
        fake.holds = true;
        CallAudioController audio(true, fake, nullptr);
        // Attached before the first change, so a count of zero at the end means that delivery was
        // dropped and not that the spy came too late.
        QSignalSpy heard(&audio, &ChangeNotifier::changed);
        audio.setScreenVisible(true, true);
        audio.setScreenVisible(true, true); // no change, nothing asked
        QVERIFY(audio.holdsScreen());
        // The platform's refusal reaches the caller unchanged.
        QCOMPARE(test::runSync(audio.leaveCallScreen()), false);
        QCOMPARE(fake.log, (QStringList{"callScreen 1 1", "leaveCallScreen"}));
        audio.dispose();
        test::deliverChanges();
        QCOMPARE(heard.count(), 0); // told before the dispose, delivered to nobody
        // dispose() also ends the call audio; end() was not called here.
        QVERIFY(audio.ended());
    }

    // Rows with an empty tail expect no account at all: without a usable whole number in at_ms
    // there is no time to tell.
    void lastRing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tail"); // after "Last call alert at HH:MM: "; empty: none
        QTest::newRow("no last ring") << R"({"supported":true})"
                                      << "";
        QTest::newRow("at_ms as text") << R"({"last_ring":{"at_ms":"1741078800000","route":"full_screen"}})"
                                       << "";
        QTest::newRow("at_ms fractional") << R"({"last_ring":{"at_ms":1.5}})"
                                          << "";
        // The value fits 64 bits as milliseconds, but a Timestamp counts microseconds, and a
        // thousand times this would overflow.
        QTest::newRow("at_ms past any time") << R"({"last_ring":{"at_ms":9223372036854775807}})"
                                             << "";
        // The reason "expired" has a sentence of its own, which goes before the general one for a
        // ring that was not posted.
        QTest::newRow("expired")
            << R"({"last_ring":{"at_ms":1741078800000,"posted":false,"route":"skipped","reason":"expired"}})"
            << "arrived after the call had ended.";
        QTest::newRow("not posted") << R"({"last_ring":{"at_ms":1741078800000,"posted":false,"route":"heads_up"}})"
                                    << "the notification could not be posted.";
        // A missing "posted" does not count as a failure. The sentences follow in a fixed order:
        // route, sound level, ringer mode, Do Not Disturb.
        QTest::newRow("everything quiet")
            << R"({"last_ring":{"at_ms":1741078800000,"route":"full_screen","problem":"lowered","ringer_mode":"vibrate","do_not_disturb":true}})"
            << "Ruvo asked Android for the full-screen call screen. The call sound was set too low. The phone was on "
               "vibrate. Do Not Disturb was on.";
        // An unknown route falls back to the plain wording instead of hiding the ring.
        QTest::newRow("other route") << R"({"last_ring":{"at_ms":1741078800000,"route":"x"}})"
                                     << "shown.";
    }
    void lastRing()
    {
        QFETCH(QString, status);
        QFETCH(QString, tail);
        // The temporary bytes live until the end of this statement, and statusOf() copies them
        // before parsing.
        const auto text = describeLastRing(statusOf(status.toUtf8().constData()));
        if (tail.isEmpty()) {
            QVERIFY(!text);
            return;
        }
        // Formatted in the machine's own zone, so the expected hour is right wherever the test
        // runs.
        const QString clock = Timestamp::fromMs(1741078800000).toLocal().toString(QStringLiteral("HH:mm"));
        QCOMPARE(*text, QStringLiteral("Last call alert at ") + clock + QStringLiteral(": ") + tail);
    }

    // The first dispose() tells its listeners and the second does nothing more. Unlike the audio
    // controller, this one still delivers that change after it is disposed.
    void readinessTellsOnceWhenDisposed()
    {
        // Works without either collaborator; there are then no fixes to offer.
        CallReadinessController readiness(nullptr, nullptr);
        QSignalSpy heard(&readiness, &ChangeNotifier::changed);
        readiness.dispose();
        readiness.dispose();
        test::deliverChanges();
        QCOMPARE(heard.count(), 1);
        QVERIFY(readiness.disposed());
        QVERIFY(readiness.fixes().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestCallAudio)
#include "tst_call_audio.moc"
