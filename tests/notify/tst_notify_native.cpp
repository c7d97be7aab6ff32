// The application's side of "ruvo/notifications" against a fake host over a real in-process
// messenger: the host records every call and answers from a script.
#include "notify/ruvo_notify_native.h"

#include "base/clock.h"
#include "method_channel.h"
#include "platform/method_channel.h"
#include "platform/method_channel_json.h"
#include "support/run_sync.h"

#include <QTest>
#include <map>
#include <set>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;

namespace {

// Already in the form notificationOrigin returns, with no slash, default port or capitals, so
// bound origins can be compared with it directly.
const QString kServer = QStringLiteral("https://chat.example.com");

// Plays the host's end of the channel. A call is always recorded first; then it is held back if
// its method is in held, else answered from answers, else refused if errorForAll is set, else
// answered with null. The handler keeps a pointer to this object, so it must stay where it was
// built.
struct FakeHost {
    struct Call {
        std::string method;
        EncodableValue args;
    };

    explicit FakeHost(RuvoMessengerRef messenger) : channel(messenger, "ruvo/notifications") { install(); }

    void install()
    {
        channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder r) {
            calls.push_back({call.method, call.arguments});
            if (held.count(call.method)) {
                // Keeping the responder leaves the call open. A test can answer it later through
                // heldResponders, even after the application has given up on it.
                heldResponders.push_back(r);
                return;
            }
            auto it = answers.find(call.method);
            if (it != answers.end())
                r.reply(it->second);
            else if (errorForAll)
                r.error("invalid", std::string("An authenticated workspace is required."));
            else
                r.success();
        });
    }
    // An empty handler makes the channel look absent to the application. Calls made meanwhile are
    // not recorded; install() brings the handler back with the earlier record intact.
    void remove() { channel.setMethodCallHandler({}); }

    QStringList methods() const
    {
        QStringList out;
        for (const auto &c : calls)
            out << QString::fromStdString(c.method);
        return out;
    }
    // Searches from the end, so the latest call of a method wins when it was sent more than once.
    // The reference points into calls and must not be kept across further host calls, which may
    // move the elements.
    const EncodableValue &argsOf(const std::string &method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->method == method)
                return it->args;
        }
        // Static, so that the returned reference stays valid when the method was never called.
        static const EncodableValue none;
        return none;
    }
    QString argsJson(const std::string &method) const
    {
        return QString::fromStdString(json::serialize(platform::toJson(argsOf(method))));
    }

    // Everything either side sent before has been delivered: the messenger runs its deliveries in
    // the order sent, so a round trip of the host's own comes back after them.
    bool roundTrip()
    {
        // Shared with the callback, because the answer may still come in after the wait has timed
        // out and this function has returned. Any kind of answer will do, even an error, since
        // only its place in the order matters.
        auto back = std::make_shared<bool>(false);
        channel.invokeMethod("roundTrip", {}, [back](const MethodReply &) { *back = true; });
        return test::waitUntil([back] { return *back; });
    }

    // Calls the application as the host does on a toast activation and waits for the answer.
    MethodReply callApp(const std::string &method, const EncodableValue &args)
    {
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, args, [&](const MethodReply &r) { reply = r; });
        // The answer comes through the messenger and not within invokeMethod. A missing one is
        // turned into an error reply, so a test that checks for success fails instead of hanging.
        if (!test::waitUntil([&] { return reply.has_value(); }))
            return MethodReply::error("test", std::string("no answer"));
        return *reply;
    }

    engine::MethodChannel channel;
    std::vector<Call> calls;
    std::map<std::string, MethodReply> answers;
    std::set<std::string> held;
    std::vector<engine::MethodResponder> heldResponders;
    bool errorForAll = false;
};

// Both ends of one messenger with the routines under test on top. Members are built in the order
// they are declared and destroyed in reverse, so the clock, messenger and channel must stay above
// notify, which is built from them.
struct Fixture {
    Fixture()
        : channel(messenger.app(), QStringLiteral("ruvo/notifications"), &time), host(messenger.host()),
          notify(channel, time, time)
    {}
    // Drops the held responders while the messenger, the channel and notify still exist. Left to
    // the members' own destruction, they would outlive notify, which goes first.
    ~Fixture() { host.heldResponders.clear(); }

    // The same clock that notify reads, brought from microseconds to milliseconds, so times built
    // from it are earlier or later in the view of the code under test.
    qint64 nowMs() const { return time.nowUs() / 1000; }
    // Also gets "initialize" out of the way, since the default host answers it with success. Tests
    // that clear the calls after bind() therefore see only what their own routine sends.
    void bind(const QString &user = QStringLiteral("u1"), const QString &server = kServer)
    {
        test::runSync(notify.setPushAccount(user, server));
    }

    FakeTime time;
    platform::LocalMessenger messenger;
    platform::MethodChannel channel;
    FakeHost host;
    NotifyNative notify;
};

// A JSON map written with placeholders: FUTURE and PAST are times one minute from now.
json::Object mapOf(QString text, qint64 nowMs)
{
    // The replacement works on the raw text before it is parsed. A placeholder inside quotes thus
    // becomes decimal text and one without quotes an integer: at 1000000, FUTURE gives 1060000 and
    // PAST gives 940000. Maps without placeholders can be given any time, and the tests then pass
    // 0.
    text.replace(QLatin1String("FUTURE"), QString::number(nowMs + 60'000));
    text.replace(QLatin1String("PAST"), QString::number(nowMs - 60'000));
    return json::parseObject(text.toUtf8());
}

// The result of a routine that runs beside the test. The slot is shared between the test and the
// coroutine that fills it, so either may go first. When T is itself an optional, an outer value
// without an inner one means finished with no result.
template <typename T>
struct Started {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    bool done() const { return value->has_value(); }
};

template <typename T>
Started<T> start(QCoro::Task<T> task)
{
    Started<T> s;
    // The lambda captures nothing and takes the task and the slot as parameters, which live in the
    // coroutine's own frame; captures would be lost with the temporary lambda. The outer task is
    // dropped at once, and the coroutine runs on without it. If the routine throws, the slot stays
    // empty and done() never turns true.
    [](QCoro::Task<T> t, Started<T> s) -> QCoro::Task<> { *s.value = co_await std::move(t); }(std::move(task), s);
    return s;
}

QString text(const json::Object &o) { return json::toQString(o); }

} // namespace

// Tests share no state: those that need a host build their own Fixture. Its clock moves only when
// the test advances it, so limits of 15 seconds cost no real time and can be checked to the
// millisecond.
class TestNotifyNative : public QObject {
    Q_OBJECT
private slots:
    // A host that takes a call and never answers: every routine ends with its default once the
    // channel's limit passes, so no screen waits on it for ever.
    void hostThatNeverAnswers()
    {
        Fixture f;
        for (const char *m : {"initialize", "status", "requestPermission", "openSettings", "clearPushAccount",
                              "setQuietHours", "showMessage", "showCall", "cancelCall"})
            f.host.held.insert(m);
        // Started without waiting, because the test itself has to move the clock while the routine
        // is pending.
        auto status = start(f.notify.notificationStatus());
        // The one held call is "initialize"; "status" is not sent before that has been answered or
        // has timed out. Waiting for it first makes sure its limit is running when the clock
        // moves.
        QVERIFY(test::waitUntil([&] { return f.host.heldResponders.size() == 1; }));
        f.time.advance(15'000ms); // "initialize" gives up
        QVERIFY(test::waitUntil([&] { return f.host.heldResponders.size() == 2; }));
        QVERIFY(!status.done());
        // The limit of "status" runs from its own sending and not from the start of the routine.
        // With 15 s already spent on "initialize", the routine ends after 30 s in all, and not at
        // 29.999 s.
        f.time.advance(14'999ms);
        QVERIFY(!status.done());
        f.time.advance(1ms);
        QVERIFY(test::waitUntil([&] { return status.done(); }));
        QCOMPARE(
            text(**status.value),
            QStringLiteral(R"({"supported":true,"enabled":false,"push_configured":false,"reason":"unavailable"})"));

        // clearPushAccount gives no value, so it is wrapped to return true, which gives Started
        // something to hold. The object comes in as a parameter for the same reason as in start():
        // the lambda is gone before the coroutine ends.
        auto cleared = start([](NotifyNative &n) -> QCoro::Task<bool> {
            auto clearPushAccountTask = n.clearPushAccount();
            co_await std::move(clearPushAccountTask);
            co_return true;
        }(f.notify));
        // The call arrives although the clock has not moved since the last step, so nothing is
        // spent on a fresh "initialize" first. That is why a single advance of 15 s ends the
        // routine below.
        QVERIFY(test::waitUntil([&] { return f.host.methods().count("clearPushAccount") == 1; }));
        f.time.advance(15'000ms);
        QVERIFY(test::waitUntil([&] { return cleared.done(); }));
        // The late answers change nothing: "initialize" is still to be done, so the next routine
        // sends it again (its calls go out after the late answers came in).
        for (auto &r : f.host.heldResponders)
            r.success();
        f.host.held.clear();
        // Marks where the record stands, so that only the calls made after the late answers are
        // compared below.
        const size_t before = f.host.calls.size();
        QCOMPARE(
            text(test::runSync(f.notify.notificationStatus())),
            QStringLiteral(R"({"supported":true,"enabled":false,"push_configured":false,"reason":"unavailable"})"));
        QCOMPARE(f.host.methods().mid(qsizetype(before)), (QStringList{"initialize", "status"}));
    }

    // A host without a handler for the channel: every routine answers its default.
    void withoutTheHostChannel()
    {
        Fixture f;
        // The handler goes before the first routine runs, so not even "initialize" finds a host.
        f.host.remove();
        QCOMPARE(
            text(test::runSync(f.notify.notificationStatus())),
            QStringLiteral(R"({"supported":false,"enabled":false,"push_configured":false,"reason":"unavailable"})"));
        QCOMPARE(test::runSync(f.notify.enableNotifications()), false);
        QCOMPARE(test::runSync(f.notify.openNotificationSettings()), false);
        QCOMPARE(test::runSync(f.notify.setPushAccount("u1", kServer)), std::optional<QString>());
        // The account is bound on the application's side whether or not the host can take it:
        // there is no token, yet u1 stays bound until clearPushAccount.
        QCOMPARE(f.notify.boundUserId(), std::optional<QString>("u1"));
        test::runSync(f.notify.setQuietHours("u1", kServer, json::Array{}));
        // The alert names the bound account and has not expired, so it passes the checks and it is
        // the missing channel that the routine has to cope with.
        test::runSync(f.notify.showMessageAlert(mapOf(
            R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c","message_id":"m","expires_at_ms":FUTURE})",
            f.nowMs())));
        test::runSync(f.notify.showIncomingCall(mapOf(R"({"id":"call1"})", 0), QStringLiteral("u1"), kServer, false));
        test::runSync(f.notify.dismissCall("call1"));
        test::runSync(f.notify.clearPushAccount());
        QVERIFY(!f.notify.boundUserId());
        QVERIFY(f.host.calls.empty());
    }

    void answersTheHostGives_data()
    {
        // Mode 0 needs no setup: a host without scripted answers replies null to everything.
        QTest::addColumn<int>("mode"); // 0 null, 1 error, 2 values
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("token");
        // Here "supported" is true, unlike the answer when no handler exists: a host that replies
        // with null or an error is still there.
        const QString unavailable =
            R"({"supported":true,"enabled":false,"push_configured":false,"reason":"unavailable"})";
        QTest::newRow("null") << 0 << unavailable << false << false << QString();
        QTest::newRow("platform error") << 1 << unavailable << false << false << QString();
        QTest::newRow("values")
            << 2 << R"({"supported":true,"platform":"windows","account_linked":false,"reason":"not_linked"})" << true
            << true << "push-token";
    }
    void answersTheHostGives()
    {
        QFETCH(int, mode);
        Fixture f;
        f.host.errorForAll = mode == 1;
        if (mode == 2) {
            // The map must come back as the host gave it, keys in the same order and nothing
            // filled in from the default.
            f.host.answers["status"] = MethodReply::success(EncodableMap{
                {"supported", true}, {"platform", "windows"}, {"account_linked", false}, {"reason", "not_linked"}});
            f.host.answers["requestPermission"] = MethodReply::success(true);
            f.host.answers["openSettings"] = MethodReply::success(true);
            f.host.answers["setPushAccount"] = MethodReply::success("push-token");
        }
        QTEST(text(test::runSync(f.notify.notificationStatus())), "status");
        QTEST(test::runSync(f.notify.enableNotifications()), "enabled");
        QTEST(test::runSync(f.notify.openNotificationSettings()), "opened");
        QTEST(test::runSync(f.notify.setPushAccount("u1", kServer)).value_or(QString()), "token");
        // These two have nothing to compare, but they must finish in every mode. An error answer
        // that escaped as an exception would end the test here.
        test::runSync(f.notify.clearPushAccount());
        test::runSync(f.notify.dismissCall("c1"));
    }

    // "openCallSettings" sends the device and answers the host's boolean; null, an error answer and
    // a host without the channel are false; any other kind of answer is the host's fault.
    void openCallSettings_data()
    {
        QTest::addColumn<int>("mode"); // 0 true, 1 false, 2 null, 3 error, 4 no handler
        QTest::addColumn<bool>("opened");
        QTest::newRow("true") << 0 << true;
        QTest::newRow("false") << 1 << false;
        QTest::newRow("null") << 2 << false;
        QTest::newRow("platform error") << 3 << false;
        QTest::newRow("no handler") << 4 << false;
    }
    void openCallSettings()
    {
        QFETCH(int, mode);
        Fixture f;
        // Mode 2 leaves the script empty, so the host answers null.
        if (mode == 0 || mode == 1)
            f.host.answers["openCallSettings"] = MethodReply::success(mode == 0);
        f.host.errorForAll = mode == 3;
        if (mode == 4)
            f.host.remove();
        QTEST(test::runSync(f.notify.openCallSettings(QStringLiteral("camera"))), "opened");
        if (mode != 4)
            QCOMPARE(f.host.argsJson("openCallSettings"), QStringLiteral(R"({"device":"camera"})"));
        // A scripted answer goes before errorForAll, so in mode 3 the host also replies with this
        // text and not with its error.
        f.host.answers["openCallSettings"] = MethodReply::success("yes");
        if (mode != 4)
            QVERIFY_THROWS_EXCEPTION(json::ParseError,
                                     test::runSync(f.notify.openCallSettings(QStringLiteral("microphone"))));
    }

    void answersOfTheWrongKindFail()
    {
        Fixture f;
        // Each answer has a kind its routine cannot take: a list for a map, a text for a boolean,
        // a number for the token. Null and error answers turn into defaults, but these must reach
        // the caller as ParseError.
        f.host.answers["status"] = MethodReply::success(EncodableValue(engine::EncodableList{}));
        f.host.answers["requestPermission"] = MethodReply::success("yes");
        f.host.answers["setPushAccount"] = MethodReply::success(5);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, test::runSync(f.notify.notificationStatus()));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, test::runSync(f.notify.enableNotifications()));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, test::runSync(f.notify.setPushAccount("u1", kServer)));
    }

    void initializeIsSentOnce()
    {
        Fixture f;
        // Two routines at once: only the first sends "initialize"; the second does not wait for
        // that answer and goes first.
        auto a = start(f.notify.notificationStatus());
        auto b = start(f.notify.enableNotifications());
        QVERIFY(test::waitUntil([&] { return a.done() && b.done(); }));
        test::runSync(f.notify.notificationStatus());
        test::runSync(f.notify.openNotificationSettings());
        test::runSync(f.notify.clearPushAccount());
        test::runSync(f.notify.dismissCall("c"));
        // The two concurrent routines account for the first three entries: "initialize" from the
        // first, "requestPermission" from the second, and "status" once "initialize" is answered.
        // The remaining four come from the routines run one after another, none of which sends
        // "initialize" again.
        QCOMPARE(f.host.methods(), (QStringList{"initialize", "requestPermission", "status", "status", "openSettings",
                                                "clearPushAccount", "cancelCall"}));
    }

    void initializeIsRetriedAfterAFailure()
    {
        Fixture f;
        f.host.answers["initialize"] =
            MethodReply::error("notifications", std::string("Windows could not complete notification setup."));
        // The result is false because the scripted host answers "requestPermission" with null, not
        // because the routine stops at the failed "initialize". The list below shows that the
        // request was sent all the same.
        QCOMPARE(test::runSync(f.notify.enableNotifications()), false);
        f.host.answers.erase("initialize");
        f.host.answers["requestPermission"] = MethodReply::success(true);
        QCOMPARE(test::runSync(f.notify.enableNotifications()), true);
        test::runSync(f.notify.enableNotifications());
        // The first pair is the failed attempt, the second the retry that succeeds. The last call
        // has no "initialize" before it, because a success is remembered.
        QCOMPARE(f.host.methods(), (QStringList{"initialize", "requestPermission", "initialize", "requestPermission",
                                                "requestPermission"}));

        // The same after a host without the channel: each routine tries again.
        Fixture g;
        g.host.remove();
        test::runSync(g.notify.notificationStatus());
        g.host.install();
        test::runSync(g.notify.notificationStatus());
        // The routine run without a handler left no record, so these two calls are both from the
        // second run. "initialize" among them shows that the absent host was not taken for a
        // success.
        QCOMPARE(g.host.methods(), (QStringList{"initialize", "status"}));
    }

    void handlerRegistrationInitializes()
    {
        Fixture f;
        // Three registrations in a row, with no chance for an answer to arrive in between, must
        // still lead to one "initialize".
        f.notify.setCallActionHandler([](const QString &, const QString &) {});
        f.notify.setMessageActionHandler([](const json::Object &) {});
        f.notify.setPushTokenHandler([](const QString &) {});
        QVERIFY(test::waitUntil([&] { return !f.host.calls.empty(); }));
        // Seeing the first call does not rule out a second on its way. The round trip comes back
        // after all that was sent before it, so the list is complete when compared.
        QVERIFY(f.host.roundTrip());
        QCOMPARE(f.host.methods(), QStringList{"initialize"});

        Fixture g;
        g.notify.setVoipPushTokenHandler([](const QString &) {});
        // No call is expected, so there is nothing to wait for; the round trip gives an unwanted
        // one time to arrive.
        QVERIFY(g.host.roundTrip());
        QVERIFY(g.host.calls.empty());
    }

    void pushAccountWaitsAtMost15Seconds()
    {
        Fixture f;
        f.host.held.insert("setPushAccount");
        auto pending = start(f.notify.setPushAccount("u1", kServer));
        // "initialize" is not held and has been answered, so the held call is "setPushAccount".
        // The clock must not move before it is there, or the limit would start later than the test
        // assumes.
        QVERIFY(test::waitUntil([&] { return f.host.heldResponders.size() == 1; }));
        f.time.advance(14'999ms);
        QVERIFY(!pending.done());
        f.time.advance(1ms);
        QVERIFY(test::waitUntil([&] { return pending.done(); }));
        // The outer optional says that the routine ended, the inner one holds the token. Here it
        // ended without a token.
        QCOMPARE(pending.value->value(), std::optional<QString>());
        // The late answer changes nothing.
        f.host.heldResponders[0].success("late-token");
        QVERIFY(f.host.roundTrip());
        QCOMPARE(pending.value->value(), std::optional<QString>());
        // Running out of time costs the token only; the account stays bound.
        QCOMPARE(f.notify.boundOrigin(), std::optional<QString>(kServer));

        // An answer inside the limit is returned.
        Fixture g;
        g.host.held.insert("setPushAccount");
        auto inTime = start(g.notify.setPushAccount("u1", kServer));
        QVERIFY(test::waitUntil([&] { return g.host.heldResponders.size() == 1; }));
        g.time.advance(14'000ms);
        g.host.heldResponders[0].success("token");
        QVERIFY(test::waitUntil([&] { return inTime.done(); }));
        QCOMPARE(inTime.value->value(), std::optional<QString>("token"));
        // The timer behind the limit must be gone once the answer is in, and not left to fire at
        // 15 s.
        QCOMPARE(g.time.pendingCount(), 0);
    }

    void pushAccountBinding_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("bound"); // empty: refused, the earlier account stays
        QTest::newRow("capitals, default port, slash") << "u2"
                                                       << "HTTPS://Chat.EXAMPLE.com:443/"
                                                       << "https://chat.example.com";
        QTest::newRow("other port") << "u2"
                                    << "http://10.0.0.5:8080"
                                    << "http://10.0.0.5:8080";
        QTest::newRow("http default port") << "u2"
                                           << "http://host:80"
                                           << "http://host";
        // Blankness is judged on the trimmed id, but the id is bound and sent with its spaces. The
        // " \t" row below is the refused counterpart.
        QTest::newRow("user id kept untrimmed") << " u2 "
                                                << "https://chat.example.com"
                                                << "https://chat.example.com";
        QTest::newRow("path") << "u2"
                              << "https://chat.example.com/app"
                              << "";
        QTest::newRow("query") << "u2"
                               << "https://chat.example.com/?x=1"
                               << "";
        QTest::newRow("user info") << "u2"
                                   << "https://me@chat.example.com"
                                   << "";
        QTest::newRow("blank user") << " \t"
                                    << "https://chat.example.com"
                                    << "";
        QTest::newRow("not a url") << "u2"
                                   << "chat.example.com"
                                   << "";
    }
    void pushAccountBinding()
    {
        QFETCH(QString, user);
        QFETCH(QString, server);
        QFETCH(QString, bound);
        Fixture f;
        // An account is bound first so that a refusal can be told from a reset: after a refused
        // call, u1 and its origin must still be there.
        f.bind();
        f.host.calls.clear();
        test::runSync(f.notify.setPushAccount(user, server));
        if (bound.isEmpty()) {
            // A refused account is not reported to the host at all.
            QVERIFY(f.host.calls.empty());
            QCOMPARE(f.notify.boundUserId(), std::optional<QString>("u1"));
            QCOMPARE(f.notify.boundOrigin(), std::optional<QString>(kServer));
        } else {
            QCOMPARE(f.notify.boundUserId(), std::optional<QString>(user));
            QCOMPARE(f.notify.boundOrigin(), std::optional<QString>(bound));
            QCOMPARE(f.host.argsJson("setPushAccount"),
                     QStringLiteral(R"({"user_id":"%1","server_url":"%2"})").arg(user, bound));
        }
    }

    void origins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin"); // empty: none
        QTest::newRow("plain") << "https://chat.example.com"
                               << "https://chat.example.com";
        QTest::newRow("slash") << "https://chat.example.com/"
                               << "https://chat.example.com";
        // Ports 1 and 65535 are the ends of the accepted range; 0 and 65536 below lie just outside
        // it.
        QTest::newRow("port 1") << "http://h:1"
                                << "http://h:1";
        QTest::newRow("port 65535") << "http://h:65535"
                                    << "http://h:65535";
        // A port is dropped only when it is the default of its own scheme, so 80 stays with https.
        QTest::newRow("https on 80") << "https://h:80"
                                     << "https://h:80";
        QTest::newRow("ipv6") << "http://[::1]:8080/"
                              << "http://[::1]:8080";
        QTest::newRow("port 0") << "http://h:0"
                                << "";
        QTest::newRow("port 65536") << "http://h:65536"
                                    << "";
        QTest::newRow("user and password") << "https://a:b@h"
                                           << "";
        // The "@" alone is enough to refuse the address, even with nothing before it. The bare "?"
        // in a later row is treated the same way.
        QTest::newRow("empty user info") << "https://@h"
                                         << "";
        QTest::newRow("query") << "https://h?x"
                               << "";
        QTest::newRow("empty query") << "https://h/?"
                                     << "";
        QTest::newRow("fragment") << "https://h#x"
                                  << "";
        QTest::newRow("path") << "https://h/a"
                              << "";
        QTest::newRow("double slash path") << "https://h//"
                                           << "";
        QTest::newRow("other scheme") << "ftp://h"
                                      << "";
        QTest::newRow("no host") << "https:///x"
                                 << "";
        QTest::newRow("no authority") << "https:h"
                                      << "";
        QTest::newRow("space") << "https://h x"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void origins()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        // A missing origin becomes a null QString, which compares equal to the empty text used in
        // the rows.
        QCOMPARE(NotifyNative::notificationOrigin(url).value_or(QString()), origin);
    }

    void expiry_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("unexpired");
        QTest::newRow("integer later") << R"({"expires_at_ms":FUTURE})" << true;
        QTest::newRow("integer earlier") << R"({"expires_at_ms":PAST})" << false;
        QTest::newRow("decimal text later") << R"({"expires_at_ms":"FUTURE"})" << true;
        QTest::newRow("signed text later") << R"({"expires_at_ms":"+FUTURE"})" << true;
        QTest::newRow("decimal text earlier") << R"({"expires_at_ms":"PAST"})" << false;
        // The time lies far ahead, so it is refused for its kind alone: the decimal point makes it
        // a floating-point number, and only integers and decimal text are taken.
        QTest::newRow("fractional number") << R"({"expires_at_ms":4102444800000.0})" << false;
        QTest::newRow("text with space") << R"({"expires_at_ms":" FUTURE"})" << false;
        QTest::newRow("text with fraction") << R"({"expires_at_ms":"FUTURE.5"})" << false;
        // Twenty digits, while the largest signed 64-bit value, 9223372036854775807, has nineteen.
        // Text that does not fit must count as expired and not wrap or be cut to a later time.
        QTest::newRow("past 64 bits") << R"({"expires_at_ms":"99999999999999999999"})" << false;
        QTest::newRow("null") << R"({"expires_at_ms":null})" << false;
        QTest::newRow("boolean") << R"({"expires_at_ms":true})" << false;
        QTest::newRow("absent") << R"({})" << false;
    }
    void expiry()
    {
        QFETCH(QString, map);
        // No account is bound, since the check looks at the map and the clock only.
        Fixture f;
        QTEST(f.notify.unexpired(mapOf(map, f.nowMs())), "unexpired");
    }

    void callActions_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("accepted");
        // The place for the expiry has no quotes around it, so a row can supply either a bare
        // number or a text that brings its own quotes.
        const QString base =
            R"({"recipient_id":"u1","server_url":"%1","kind":"call","expires_at_ms":%2,"call_id":"%3","action":"%4"})";
        const auto row = [&](const char *name, QString server, QString expiry, QString id, QString action, bool ok) {
            QTest::newRow(name) << base.arg(server, expiry, id, action) << ok;
        };
        row("answer", kServer, "FUTURE", "call1", "answer", true);
        row("open", kServer, "FUTURE", "call1", "open", true);
        row("decline", kServer, "FUTURE", "call1", "decline", true);
        row("leave", kServer, "FUTURE", "call1", "leave", true);
        row("other action", kServer, "FUTURE", "call1", "mute", false);
        row("expiry as text", kServer, "\"FUTURE\"", "call1", "open", true);
        row("expired", kServer, "PAST", "call1", "open", false);
        // An id may have 1 to 128 characters: 128 passes, while 129 and the empty id are refused.
        row("call id of 128", kServer, "FUTURE", QString(128, u'c'), "open", true);
        row("call id of 129", kServer, "FUTURE", QString(129, u'c'), "open", false);
        row("empty call id", kServer, "FUTURE", "", "open", false);
        // Servers are compared by origin, so another spelling of the bound address matches. In the
        // rows with user info or a query the address has no origin and can match nothing.
        row("server with slash and default port", "HTTPS://chat.example.com:443/", "FUTURE", "call1", "open", true);
        row("server on another port", "https://chat.example.com:8443", "FUTURE", "call1", "open", false);
        row("server with user info", "https://u1@chat.example.com", "FUTURE", "call1", "open", false);
        row("server with query", "https://chat.example.com/?a=b", "FUTURE", "call1", "open", false);
        row("another server", "https://other.example.com", "FUTURE", "call1", "open", false);
        QTest::newRow("another recipient")
            << R"({"recipient_id":"u2","server_url":"https:\/\/chat.example.com","expires_at_ms":FUTURE,"call_id":"c","action":"open"})"
            << false;
        QTest::newRow("recipient not a text")
            << R"({"recipient_id":1,"server_url":"https:\/\/chat.example.com","expires_at_ms":FUTURE,"call_id":"c","action":"open"})"
            << false;
        QTest::newRow("call id not a text")
            << R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","expires_at_ms":FUTURE,"call_id":7,"action":"open"})"
            << false;
    }
    void callActions()
    {
        QFETCH(QString, map);
        QFETCH(bool, accepted);
        Fixture f;
        f.bind();
        QStringList delivered;
        // Registered before the call arrives, so an accepted action is delivered directly and does
        // not pass through the pending slot.
        f.notify.setCallActionHandler([&](const QString &id, const QString &action) { delivered << id << action; });
        const json::Object action = mapOf(map, f.nowMs());
        const MethodReply reply = f.host.callApp("callAction", platform::toEncodableMap(action));
        // The host gets the same empty success for accepted and dropped actions, so its answer
        // does not show which it was.
        QVERIFY(reply.isSuccess() && reply.value.isNull());
        QCOMPARE(!delivered.isEmpty(), accepted);
        if (accepted)
            QCOMPARE(delivered, (QStringList{json::str(action.at("call_id").get_string()),
                                             json::str(action.at("action").get_string())}));
        // A refused action must not be left in the slot either, where a later registration would
        // find it.
        QVERIFY(!f.notify.pendingCallAction());
    }

    void actionsWithoutABoundAccountAreDropped()
    {
        Fixture f;
        // Without a first routine the application would answer the call as not implemented, and
        // the account check would not be reached.
        test::runSync(f.notify.notificationStatus()); // installs the handler
        const auto call = mapOf(
            R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","expires_at_ms":FUTURE,"call_id":"c","action":"open"})",
            f.nowMs());
        QVERIFY(f.host.callApp("callAction", platform::toEncodableMap(call)).isSuccess());
        // No handler is registered, so an accepted action would be waiting here. The empty slot
        // shows that it was dropped on arrival.
        QVERIFY(!f.notify.pendingCallAction());
    }

    void messageActions()
    {
        Fixture f;
        f.bind();
        // The expiry is in the past on purpose: unlike call actions, message actions are accepted
        // however old they are. The slash after the server also has to be ignored when it is
        // compared with the bound origin.
        const QString good =
            R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com/","channel_id":"%1","message_id":"m1","kind":"message","expires_at_ms":PAST})";
        // Two before the shell listens: the later one waits in the slot.
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(good.arg("first"), f.nowMs())));
        // The slot holds one action, so this one replaces "first" instead of queuing behind it.
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(good.arg("second"), f.nowMs())));
        // Dropped: an empty channel id, a map with a missing message id, no map at all.
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(good.arg(""), f.nowMs())));
        f.host.callApp("messageAction",
                       platform::toEncodableMap(mapOf(
                           R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c"})", 0)));
        QVERIFY(f.host.callApp("messageAction", EncodableValue("not a map")).isSuccess());
        // A map whose keys are not texts is refused outright.
        QVERIFY(f.host.callApp("messageAction", EncodableMap{{1, "x"}}).isError());

        QList<json::Object> delivered;
        f.notify.setMessageActionHandler([&](const json::Object &alert) { delivered << alert; });
        // The pending action is handed over while the handler is being registered, so it is there
        // without any wait. The dropped calls after "second" did not disturb the slot.
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(json::str(delivered[0].at("channel_id").get_string()), QStringLiteral("second"));
        QVERIFY(!f.notify.pendingMessageAction());

        // With the handler in place actions go straight to it; the check sets no upper length.
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(good.arg(QString(300, u'c')), f.nowMs())));
        QCOMPARE(delivered.size(), 2);
        // The handler gets the map as the host sent it, with the slash after the server and keys
        // the check does not need, such as "kind".
        QCOMPARE(text(delivered[1]), text(mapOf(good.arg(QString(300, u'c')), f.nowMs())));
    }

    void pendingSlots()
    {
        Fixture f;
        f.bind();
        const QString call =
            R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","expires_at_ms":%1,"call_id":"c1","action":"answer"})";
        const QString message =
            R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c","message_id":"m"})";

        // A pending call action that expired by the time the shell listens is discarded.
        f.host.callApp("callAction", platform::toEncodableMap(mapOf(call.arg(f.nowMs() + 1000), 0)));
        // Accepted on arrival, with one second left, and kept because no handler is registered.
        QVERIFY(f.notify.pendingCallAction());
        // Moves the clock to exactly the expiry time. An action whose time equals now is already
        // expired, so the check has to be made again at delivery.
        f.time.advance(1000ms);
        int calls = 0;
        f.notify.setCallActionHandler([&](const QString &, const QString &) { ++calls; });
        QCOMPARE(calls, 0);
        QVERIFY(!f.notify.pendingCallAction());

        // Unregistering keeps what arrives next in the slot; registering again delivers it.
        f.notify.setCallActionHandler({});
        f.host.callApp("callAction", platform::toEncodableMap(mapOf(call.arg(f.nowMs() + 60'000), 0)));
        QVERIFY(f.notify.pendingCallAction());
        f.notify.setCallActionHandler([&](const QString &id, const QString &action) {
            ++calls;
            QCOMPARE(id, QStringLiteral("c1"));
            QCOMPARE(action, QStringLiteral("answer"));
        });
        // Still one in total: the expired action never counted, and the second was delivered once,
        // during registration.
        QCOMPARE(calls, 1);

        // Sign-out empties both slots.
        f.notify.setCallActionHandler({});
        f.host.callApp("callAction", platform::toEncodableMap(mapOf(call.arg(f.nowMs() + 60'000), 0)));
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(message, 0)));
        QVERIFY(f.notify.pendingCallAction() && f.notify.pendingMessageAction());
        test::runSync(f.notify.clearPushAccount());
        QVERIFY(!f.notify.pendingCallAction() && !f.notify.pendingMessageAction());

        // A message kept for one account is not handed over once another is bound.
        f.bind();
        f.host.callApp("messageAction", platform::toEncodableMap(mapOf(message, 0)));
        // The message was addressed to u1 and accepted for u1. With u2 bound it must neither reach
        // the handler nor stay behind in the slot.
        f.bind("u2");
        int messages = 0;
        f.notify.setMessageActionHandler([&](const json::Object &) { ++messages; });
        QCOMPARE(messages, 0);
        QVERIFY(!f.notify.pendingMessageAction());
    }

    void otherHostCalls()
    {
        Fixture f;
        // The application installs its handler with its first routine and not on construction, so
        // until then the host is told that the method is not implemented.
        QVERIFY(f.host.callApp("messageAction", EncodableMap{}).isNotImplemented()); // nothing installed yet
        test::runSync(f.notify.notificationStatus());
        QString token;
        f.notify.setPushTokenHandler([&](const QString &t) { token = t; });
        const MethodReply push = f.host.callApp("pushToken", "tok");
        QVERIFY(push.isSuccess() && push.value.isNull());
        QVERIFY(f.host.callApp("voipPushToken", "tok").value.isNull());
        // The host's token calls are acknowledged, but the registered handler is not run. The
        // answer has already come back, so a delivery would have happened by now.
        QVERIFY(token.isEmpty());
        // Answered with false, not null, so the host learns that the control was not handled.
        QVERIFY(f.host.callApp("callControl", EncodableMap{}).value == EncodableValue(false));
        // An unknown method gets an empty success once the handler is installed, in contrast to
        // the not-implemented answer at the start.
        const MethodReply other = f.host.callApp("somethingElse", 1);
        QVERIFY(other.isSuccess() && other.value.isNull());
    }

    void messageAlerts_data()
    {
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        // The input is deliberately out of order. "extra" is left out, the server is reduced to
        // its origin, and "channel_name" stays because a key that is present with null still
        // counts as present.
        QTest::newRow("all keys, in the set order, origin for the server")
            << R"({"is_dm":true,"sender_name":"Ana","extra":1,"message_id":"m1","channel_name":null,"expires_at_ms":FUTURE,"channel_id":"c1","server_url":"HTTPS:\/\/chat.example.com/","recipient_id":"u1"})"
            << R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c1","message_id":"m1","expires_at_ms":FUTURE,"sender_name":"Ana","channel_name":null,"is_dm":true})";
        QTest::newRow("only present keys, expiry as text")
            << R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c1","message_id":"m1","expires_at_ms":"FUTURE"})"
            << R"({"recipient_id":"u1","server_url":"https:\/\/chat.example.com","channel_id":"c1","message_id":"m1","expires_at_ms":"FUTURE"})";
        const QString base =
            R"({"recipient_id":"%1","server_url":"https:\/\/chat.example.com","channel_id":"%2","message_id":"m1","expires_at_ms":%3})";
        // The same limits as for call ids, 1 to 128 characters, although message actions coming
        // from the host have no upper one.
        QTest::newRow("channel id of 128")
            << base.arg("u1", QString(128, u'c'), "FUTURE") << base.arg("u1", QString(128, u'c'), "FUTURE");
        QTest::newRow("channel id of 129") << base.arg("u1", QString(129, u'c'), "FUTURE") << "";
        QTest::newRow("empty channel id") << base.arg("u1", "", "FUTURE") << "";
        QTest::newRow("expired") << base.arg("u1", "c1", "PAST") << "";
        QTest::newRow("another recipient") << base.arg("u2", "c1", "FUTURE") << "";
    }
    void messageAlerts()
    {
        QFETCH(QString, alert);
        QFETCH(QString, sent);
        Fixture f;
        f.bind();
        // Removes the calls made by bind(), so that an empty record means the alert was held back.
        f.host.calls.clear();
        test::runSync(f.notify.showMessageAlert(mapOf(alert, f.nowMs())));
        if (sent.isEmpty()) {
            QVERIFY(f.host.calls.empty());
            return;
        }
        QCOMPARE(f.host.methods(), QStringList{"showMessage"});
        // Both maps take their times from the same halted clock, so FUTURE is the same number in
        // each. Comparing the text makes the order of the keys count too.
        QCOMPARE(f.host.argsJson("showMessage"), text(mapOf(sent, f.nowMs())));
    }

    void incomingCalls_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("sent"); // empty: nothing sent; NOW45 is now plus 45 s
        // The date is turned into milliseconds since 1970: 2030-01-01T00:00:00Z is 1893456000000.
        // "waiting" appears only when it is true, which is why the other rows do not have it.
        QTest::newRow("video with everything")
            << R"({"id":"k1","kind":"video","channel_id":"d1","expires_at":"2030-01-01T00:00:00Z","caller":{"display_name":"Ana B","username":"ana"}})"
            << true
            << R"({"id":"k1","title":"Ana B","body":"Video call in Ruvo","expires_at":1893456000000,"video":true,"channel_id":"d1","waiting":true,"recipient_id":"u1","server_url":"https:\/\/chat.example.com"})";
        // An empty display name is passed over in favour of the username. The call gives no
        // channel id, and the key is then left out instead of being sent as null.
        QTest::newRow("no expiry: 45 s from now; username when no display name")
            << R"({"id":"k1","kind":"voice","caller":{"display_name":"","username":"ana"}})" << false
            << R"({"id":"k1","title":"ana","body":"Voice call in Ruvo","expires_at":NOW45,"video":false,"recipient_id":"u1","server_url":"https:\/\/chat.example.com"})";
        // An expiry that cannot be read is treated like a missing one. Names that are present but
        // empty leave the title empty; "Someone" is used only when neither name is given.
        QTest::newRow("unparsable expiry; both names empty")
            << R"({"id":"k1","expires_at":"soon","caller":{"display_name":"","username":""}})" << false
            << R"({"id":"k1","title":"","body":"Voice call in Ruvo","expires_at":NOW45,"video":false,"recipient_id":"u1","server_url":"https:\/\/chat.example.com"})";
        // A channel id that is not a text is dropped, and the call is still shown.
        QTest::newRow("caller without names")
            << R"({"id":"k1","caller":{},"channel_id":5})" << false
            << R"({"id":"k1","title":"Someone","body":"Voice call in Ruvo","expires_at":NOW45,"video":false,"recipient_id":"u1","server_url":"https:\/\/chat.example.com"})";
        // With no "kind" given the call is announced as a voice call.
        QTest::newRow("no caller")
            << R"({"id":"k1"})" << false
            << R"({"id":"k1","title":"Someone","body":"Voice call in Ruvo","expires_at":NOW45,"video":false,"recipient_id":"u1","server_url":"https:\/\/chat.example.com"})";
        QTest::newRow("expired") << R"({"id":"k1","expires_at":"2020-01-01T00:00:00Z"})" << false << "";
        QTest::newRow("empty id") << R"({"id":""})" << false << "";
        QTest::newRow("id not a text") << R"({"id":3})" << false << "";
    }
    void incomingCalls()
    {
        QFETCH(QString, call);
        QFETCH(bool, waiting);
        QFETCH(QString, sent);
        Fixture f;
        f.bind();
        f.host.calls.clear();
        // The added slash must not matter: the server still matches the bound account, and the
        // host receives the origin without it.
        test::runSync(f.notify.showIncomingCall(mapOf(call, 0), QStringLiteral("u1"), kServer + u'/', waiting));
        if (sent.isEmpty()) {
            QVERIFY(f.host.calls.empty());
            return;
        }
        // The routine reads the same virtual clock, which has not moved since the call, so the 45
        // s can be compared exactly.
        sent.replace(QLatin1String("NOW45"), QString::number(f.nowMs() + 45'000));
        QCOMPARE(f.host.methods(), QStringList{"showCall"});
        QCOMPARE(f.host.argsJson("showCall"), text(mapOf(sent, 0)));
    }

    void incomingCallChecksTheAccount()
    {
        Fixture f;
        f.bind();
        f.host.calls.clear();
        const auto call = mapOf(R"({"id":"k1"})", 0);
        // The call itself is valid, so it is only the missing user here, and the other server in
        // the next line, that stop it.
        test::runSync(f.notify.showIncomingCall(call, std::nullopt, kServer, false));
        test::runSync(f.notify.showIncomingCall(call, QStringLiteral("u1"), "https://other.example.com", false));
        QVERIFY(f.host.calls.empty());
        // A caller of the wrong kind is the caller's fault.
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError,
            test::runSync(f.notify.showIncomingCall(mapOf(R"({"id":"k1","caller":"ana"})", 0), "u1", kServer, false)));

        // Without initialize having succeeded it is tried first; the account check follows it.
        Fixture g;
        // No account was ever bound in this fixture, so "initialize" goes out but "showCall" does
        // not follow.
        test::runSync(g.notify.showIncomingCall(call, QStringLiteral("u1"), kServer, false));
        QCOMPARE(g.host.methods(), QStringList{"initialize"});
    }

    void quietHoursAndDismissal()
    {
        Fixture f;
        const auto intervals = json::parse(std::string_view(R"([{"start":1,"end":2},{"start":5,"end":9}])")).as_array();
        // No account is bound here: quiet hours carry their own user and server and are sent
        // regardless. The server is reduced to its origin on the way.
        test::runSync(f.notify.setQuietHours("u1", "HTTPS://chat.example.com:443", intervals));
        const QString expected =
            R"({"user_id":"u1","server_url":"https:\/\/chat.example.com","intervals":[{"start":1,"end":2},{"start":5,"end":9}]})";
        QCOMPARE(f.host.argsJson("setQuietHours"), text(mapOf(expected, 0)));
        // Text that has no origin is sent as it stands. This differs from setPushAccount, which
        // refuses such a server and sends nothing.
        test::runSync(f.notify.setQuietHours("u1", "not a url", json::Array{}));
        QCOMPARE(f.host.argsJson("setQuietHours"),
                 QStringLiteral(R"({"user_id":"u1","server_url":"not a url","intervals":[]})"));
        test::runSync(f.notify.dismissCall("k1"));
        QCOMPARE(f.host.argsJson("cancelCall"), QStringLiteral(R"({"id":"k1"})"));
        // Neither waits for "initialize".
        QCOMPARE(f.host.methods(), (QStringList{"setQuietHours", "setQuietHours", "cancelCall"}));
    }

    // Call integration of other platforms completes at once and never reaches the host.
    void otherPlatformRoutinesStayLocal()
    {
        Fixture f;
        // These are free functions that take neither the channel nor the NotifyNative object, and
        // their answers are fixed: beginning a call reports success, enabling the microphone does
        // not.
        QCOMPARE(test::runSync(ruvoBeginOngoingCall("k1", "Ana")), true);
        QCOMPARE(test::runSync(ruvoEnableCallMicrophone()), false);
        test::runSync(ruvoSetCallMuted("k1", true));
        test::runSync(ruvoEndOngoingCall("k1"));
        // Gives a call that should not have been made time to reach the host before the record is
        // checked.
        QVERIFY(f.host.roundTrip());
        QVERIFY(f.host.methods().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestNotifyNative)
#include "tst_notify_native.moc"
