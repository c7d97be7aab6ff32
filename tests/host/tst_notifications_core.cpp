// The host's notifications channel rules over fake ports: account binding, quiet intervals,
// status, argument shapes and the one error a failing port gives.
#include "notifications_core.h"

#include <QTest>
#include <stdexcept>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;
using ruvo::engine::EncodableList;
using ruvo::engine::EncodableMap;
using ruvo::engine::EncodableValue;
using ruvo::engine::MethodCall;
using ruvo::engine::MethodReply;

namespace {

struct FakePorts : ClockPort, ToastBackend, WindowPort, TrayPort, ShortcutPort, AppChannelPort {
    bool shortcutSaved = true;
    bool notifierMade = true;
    bool enabled = true;
    bool enabledThrows = false;
    int historyCleared = 0;
    bool tray = true;
    bool badgeThrows = false;
    std::vector<int64_t> badges;
    std::vector<std::string> pages;

    int64_t nowMillis() override { return 1'700'000'000'000; }
    bool createNotifier() override { return notifierMade; }
    bool notifierEnabled() override
    {
        if (enabledThrows)
            throw std::runtime_error("0x80070490 element not found");
        return enabled;
    }
    void clearHistory() override { ++historyCleared; }
    std::unique_ptr<Toast> createToast(const ToastContent &, int64_t) override
    {
        throw std::runtime_error("no toasts here");
    }
    bool isInFront() override { return false; }
    void restoreToFront() override {}
    void send(const std::string &, const EncodableValue &) override {}
    bool trayAdded() override { return tray; }
    void showBadge(int64_t count) override
    {
        badges.push_back(count);
        if (badgeThrows)
            throw std::runtime_error("0x80004005 unspecified");
    }
    bool installShortcut() override { return shortcutSaved; }
    bool openSettingsPage(const std::string &uri) override
    {
        pages.push_back(uri);
        return true;
    }

    NotificationPorts ports() { return {this, this, this, this, this, this, nullptr, {}}; }
};

MethodReply call(NotificationsCore &core, const std::string &method, EncodableValue args = {})
{
    return core.handle(MethodCall{method, std::move(args)});
}

EncodableMap account(const std::string &user, const std::string &origin)
{
    return {{"user_id", user}, {"server_url", origin}};
}

EncodableMap quietHours(const std::string &user, const std::string &origin, EncodableValue intervals)
{
    return {{"user_id", user}, {"server_url", origin}, {"intervals", std::move(intervals)}};
}

EncodableMap interval(EncodableValue start, EncodableValue end)
{
    return {{"start", std::move(start)}, {"end", std::move(end)}};
}

void verifyInvalidAccount(const MethodReply &r)
{
    QVERIFY(r.isError());
    QCOMPARE(r.errorCode, std::string("invalid"));
    QCOMPARE(r.errorMessage, std::optional<std::string>("An authenticated workspace is required."));
    QVERIFY(r.errorDetails.isNull());
}

const char *const kOrigin = "https://a.example:8443";

} // namespace

class TestNotificationsCore : public QObject {
    Q_OBJECT
private slots:
    void bindingRules()
    {
        FakePorts fake;
        NotificationsCore core(fake.ports());
        QVERIFY(call(core, "setPushAccount", account("u1", kOrigin)).value.isNull());
        QCOMPARE(core.boundUserId(), std::string("u1"));
        QVERIFY(call(core, "setQuietHours", quietHours("u1", kOrigin, EncodableList{interval(1, 2)})).isSuccess());
        // Binding from nothing counts as a change of account too.
        QCOMPARE(core.generation(), 1);
        QCOMPARE(fake.historyCleared, 1);
        fake.historyCleared = 0;
        const int64_t generation = core.generation();

        // Refused bindings keep everything as it was.
        for (const EncodableMap &bad : {account("u 1", kOrigin), account("u2", "https://a.example:8443/"),
                                        account("", kOrigin), account("u2", "")}) {
            verifyInvalidAccount(call(core, "setPushAccount", bad));
            QCOMPARE(core.boundUserId(), std::string("u1"));
            QCOMPARE(core.boundOrigin(), std::string(kOrigin));
            QCOMPARE(core.quietIntervals().size(), size_t(1));
            QCOMPARE(core.generation(), generation);
        }
        QCOMPARE(fake.historyCleared, 0);

        // The same account again keeps its quiet hours and its toasts' generation.
        QVERIFY(call(core, "setPushAccount", account("u1", kOrigin)).isSuccess());
        QCOMPARE(core.quietIntervals().size(), size_t(1));
        QCOMPARE(core.generation(), generation);
        QCOMPARE(fake.historyCleared, 0);

        // Another user or another origin forgets all first.
        QVERIFY(call(core, "setPushAccount", account("u1", "https://b.example")).isSuccess());
        QVERIFY(core.quietIntervals().empty());
        QCOMPARE(core.generation(), generation + 1);
        QCOMPARE(fake.historyCleared, 1);
        QCOMPARE(core.boundOrigin(), std::string("https://b.example"));

        const MethodReply cleared = call(core, "clearPushAccount");
        QCOMPARE(cleared.value, EncodableValue(true));
        QVERIFY(core.boundUserId().empty() && core.boundOrigin().empty());
        QCOMPARE(core.generation(), generation + 2);
        QCOMPARE(fake.historyCleared, 2);
    }

    void historyIsLeftAloneWithoutNotifier()
    {
        FakePorts fake;
        fake.shortcutSaved = false;
        NotificationsCore core(fake.ports());
        QVERIFY(!core.available());
        QVERIFY(call(core, "setPushAccount", account("u1", kOrigin)).isSuccess());
        QVERIFY(call(core, "setPushAccount", account("u2", kOrigin)).isSuccess());
        QCOMPARE(core.generation(), 2);
        QCOMPARE(fake.historyCleared, 0);
    }

    void quietHoursRules()
    {
        FakePorts fake;
        NotificationsCore core(fake.ports());
        // Nothing bound: an empty account matches, a named one does not.
        QVERIFY(call(core, "setQuietHours", quietHours("", "", EncodableList{interval(1, 2)})).isSuccess());
        QCOMPARE(core.quietIntervals().size(), size_t(1));
        call(core, "clearPushAccount");
        call(core, "setPushAccount", account("u1", kOrigin));

        EncodableList seventy;
        seventy.push_back(interval(5, 5));          // empty: skipped, not counted
        seventy.push_back(interval(9, 3));          // reversed: skipped
        seventy.push_back("not a map");             // skipped
        seventy.push_back(interval("100", " 200")); // texts read as numbers
        for (int i = 1; i < 70; ++i)
            seventy.push_back(interval(int64_t(i) * 1000, int64_t(i) * 1000 + 500));
        const MethodReply r = call(core, "setQuietHours", quietHours("u1", kOrigin, seventy));
        QCOMPARE(r.value, EncodableValue(true));
        QCOMPARE(core.quietIntervals().size(), kMaxQuietIntervals);
        QCOMPARE(core.quietIntervals().front(), (QuietInterval{100, 200}));
        QCOMPARE(core.quietIntervals().back(), (QuietInterval{63000, 63500}));

        // Another account, or the bound one with another origin: true, nothing changes.
        for (const EncodableMap &other :
             {quietHours("u2", kOrigin, EncodableList{}), quietHours("u1", "https://b.example", EncodableList{}),
              quietHours("u1", std::string(kOrigin) + "/", EncodableList{})}) {
            QCOMPARE(call(core, "setQuietHours", other).value, EncodableValue(true));
            QCOMPARE(core.quietIntervals().size(), kMaxQuietIntervals);
        }

        // The bound account without a list clears them.
        EncodableMap noList = account("u1", kOrigin);
        noList.set("intervals", "soon");
        QVERIFY(call(core, "setQuietHours", noList).isSuccess());
        QVERIFY(core.quietIntervals().empty());
    }

    void status_data()
    {
        QTest::addColumn<bool>("shortcutSaved");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("enabledThrows");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("expectEnabled");
        QTest::newRow("ready") << true << true << false << true << "ready" << true;
        QTest::newRow("not linked") << true << true << false << false << "not_linked" << true;
        QTest::newRow("denied") << true << false << false << true << "permission_denied" << false;
        QTest::newRow("setting unreadable") << true << true << true << true << "permission_denied" << false;
        QTest::newRow("no shortcut") << false << true << false << true << "unavailable" << false;
    }
    void status()
    {
        QFETCH(bool, shortcutSaved);
        QFETCH(bool, enabled);
        QFETCH(bool, enabledThrows);
        QFETCH(bool, bind);
        QFETCH(QString, reason);
        QFETCH(bool, expectEnabled);
        FakePorts fake;
        fake.shortcutSaved = shortcutSaved;
        fake.enabled = enabled;
        fake.enabledThrows = enabledThrows;
        fake.tray = false;
        NotificationsCore core(fake.ports());
        if (bind)
            call(core, "setPushAccount", account("u1", kOrigin));

        const EncodableMap expected{
            {"supported", true},
            {"platform", "windows"},
            {"delivery_mode", "local"},
            {"requires_running", true},
            {"enabled", expectEnabled},
            {"messages_enabled", expectEnabled},
            {"ringing_enabled", expectEnabled},
            {"system_sound_managed", true},
            {"permission_granted", expectEnabled},
            {"app_notifications_enabled", expectEnabled},
            {"push_configured", false},
            {"registration_enabled", false},
            {"account_linked", bind},
            {"tray_available", false},
            {"reason", reason.toStdString()},
        };
        const MethodReply r = call(core, "status");
        QVERIFY(r.isSuccess() && r.value.map());
        QCOMPARE(r.value.map()->size(), size_t(15));
        QVERIFY(*r.value.map() == expected);
        QCOMPARE(call(core, "requestPermission").value, EncodableValue(expectEnabled));
        QCOMPARE(call(core, "initialize").value, EncodableValue(shortcutSaved));
    }

    void listArgumentsActAsMissingKeys()
    {
        FakePorts fake;
        NotificationsCore core(fake.ports());
        const EncodableValue list = EncodableList{"u1", kOrigin};
        verifyInvalidAccount(call(core, "setPushAccount", list));
        QCOMPARE(call(core, "setQuietHours", list).value, EncodableValue(true));
        QCOMPARE(call(core, "setBadge", list).value, EncodableValue(true));
        QCOMPARE(fake.badges, std::vector<int64_t>{0});
        const MethodReply device = call(core, "openCallSettings", list);
        QVERIFY(device.isError());
        QCOMPARE(device.errorCode, std::string("invalid"));
        QCOMPARE(device.errorMessage, std::optional<std::string>("Choose microphone or camera settings."));
        QVERIFY(fake.pages.empty());
    }

    void otherMethods()
    {
        FakePorts fake;
        NotificationsCore core(fake.ports());
        call(core, "setPushAccount", account("u1", kOrigin));
        for (const char *method : {"beginCall", "endCall", "cancelCall"})
            QCOMPARE(call(core, method).value, EncodableValue(true));
        QCOMPARE(core.boundUserId(), std::string("u1"));
        QVERIFY(call(core, "Status").isNotImplemented());
        QVERIFY(call(core, "").isNotImplemented());

        QCOMPARE(call(core, "openCallSettings", EncodableMap{{"device", "camera"}}).value, EncodableValue(true));
        QVERIFY(call(core, "openCallSettings", EncodableMap{{"device", "Camera"}}).isError());
        QCOMPARE(call(core, "openSettings").value, EncodableValue(true));
        const std::vector<std::string> pages{"ms-settings:privacy-webcam", "ms-settings:notifications"};
        QCOMPARE(fake.pages, pages);

        for (EncodableValue count :
             {EncodableValue(7), EncodableValue(20000), EncodableValue(-3), EncodableValue("12")})
            call(core, "setBadge", EncodableMap{{"count", count}});
        QCOMPARE(fake.badges, (std::vector<int64_t>{7, 9999, 0, 12}));
    }

    void failingPortGivesTheOneError()
    {
        FakePorts fake;
        fake.badgeThrows = true;
        NotificationsCore core(fake.ports());
        const MethodReply r = call(core, "setBadge", EncodableMap{{"count", 5}});
        QVERIFY(r.isError());
        QCOMPARE(r.errorCode, std::string("notifications"));
        QCOMPARE(r.errorMessage, std::optional<std::string>("Windows could not complete notification setup."));
        QVERIFY(r.errorDetails.isNull());
        QCOMPARE(core.badgeCount(), 5); // what changed before the failure stays
    }

    void theLinuxHostSpeaksForTheDesktop()
    {
        // The same rules, but a desktop supports alerts only while its notification service
        // answers, and its failures do not speak of Windows.
        FakePorts fake;
        fake.enabled = false;
        NotificationsCore core(fake.ports(), HostProfile::linuxDesktop());
        const auto status = [&] { return *call(core, "status").value.map(); };
        QVERIFY(*status().find("platform") == EncodableValue("linux"));
        QVERIFY(*status().find("supported") == EncodableValue(false));
        QVERIFY(*status().find("reason") == EncodableValue("permission_denied"));
        fake.enabled = true;
        QVERIFY(*status().find("supported") == EncodableValue(true));
        fake.badgeThrows = true;
        QCOMPARE(call(core, "setBadge", EncodableMap{{"count", 1}}).errorMessage,
                 std::optional<std::string>("The desktop could not complete notification setup."));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNotificationsCore)
#include "tst_notifications_core.moc"
