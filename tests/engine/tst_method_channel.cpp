// Channels over a real in-process messenger: the application's side (Qt) against the host's
// side (plain C++), both ways.
#include "method_channel.h"
#include "platform/method_channel.h"
#include "platform/method_channel_json.h"
#include "base/clock.h"
#include "support/run_sync.h"

#include <QTest>
#include <optional>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using platform::MethodResult;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResponder;

namespace {

// Both ends of a call must name the same channel to reach each other. The tests can share this
// name because each messenger is local to its test, so a handler set in one is unknown to the
// next.
const char *const kChannel = "test/channel";

// Starts a task and keeps what it ends with, so a test can look while it is still pending.
template <typename T>
struct Started {
    // Shared pointers, because a Started is copied into the running coroutine and also handed back
    // to the test: what the coroutine writes through its copy shows up in the test's copy.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<bool> failed = std::make_shared<bool>(false);
    // True for either ending. After a failure the value stays empty, so a test that reads it
    // relies on the task having succeeded.
    bool done() const { return value->has_value() || *failed; }
};

// Runs the task in a coroutine nobody awaits. QCoro coroutines start at once, so the task has run
// to its first wait when this returns, and a task that never waits is already done.
template <typename T>
Started<T> start(QCoro::Task<T> task)
{
    Started<T> s;
    // The task and the state are parameters and not captures: parameters are kept in the
    // coroutine's frame, while captures would be gone with the lambda at the end of this
    // statement, before the task resumes.
    [](QCoro::Task<T> t, Started<T> s) -> QCoro::Task<> {
        try {
            *s.value = co_await std::move(t);
        } catch (...) {
            *s.failed = true;
        }
    }(std::move(task), s);
    return s;
}

} // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT
private slots:
    // Three ways to have nobody on the other side: a messenger without a handler, no messenger,
    // and a closed one. Each call must end as not implemented; a call left pending would keep
    // runSync waiting.
    void callWithoutHostHandlerIsNotImplemented()
    {
        platform::LocalMessenger m;
        platform::MethodChannel app(m.app(), kChannel);
        QVERIFY(test::runSync(app.invoke("status")).isNotImplemented());

        platform::MethodChannel noMessenger(nullptr, kChannel);
        QVERIFY(test::runSync(noMessenger.invoke("status")).isNotImplemented());

        // This pair is given a poster that drops the work it is handed, so the answer to the call
        // below cannot depend on anything posted through it.
        engine::MessengerPair closed([](std::function<void()>) {});
        closed.close();
        platform::MethodChannel overClosed(closed.app(), kChannel);
        QVERIFY(test::runSync(overClosed.invoke("status")).isNotImplemented());
    }

    // One handler plays all the outcomes, picked by the method's name. It keeps a copy of each
    // call, so the test can compare what arrived with what was sent.
    void hostAnswers()
    {
        platform::LocalMessenger m;
        engine::MethodChannel host(m.host(), kChannel);
        std::vector<MethodCall> calls;
        host.setMethodCallHandler([&](const MethodCall &call, MethodResponder r) {
            calls.push_back(call);
            if (call.method == "ok")
                r.success(EncodableMap{{"b", 2}, {"a", 1}});
            else if (call.method == "fail")
                r.error("invalid", std::string("An authenticated workspace is required."));
            else if (call.method == "throws")
                throw std::runtime_error("boom");
            else if (call.method == "twice") {
                // The first answer settles the call and the second is ignored: the application
                // hears 1, not 2.
                r.success(1);
                r.success(2);
            } else
                r.notImplemented();
        });
        platform::MethodChannel app(m.app(), kChannel);

        const MethodResult ok = test::runSync(app.invoke("ok", EncodableMap{{"user_id", "u1"}, {"n", 5}}));
        QVERIFY(ok.isSuccess());
        QVERIFY(ok.value == EncodableValue(EncodableMap{{"b", 2}, {"a", 1}}));
        QCOMPARE(calls.back().method, std::string("ok"));
        QVERIFY(calls.back().arguments == EncodableValue(EncodableMap{{"user_id", "u1"}, {"n", 5}}));

        const MethodResult fail = test::runSync(app.invoke("fail"));
        QVERIFY(fail.isError());
        QCOMPARE(fail.errorCode, QStringLiteral("invalid"));
        QCOMPARE(fail.errorMessage, QStringLiteral("An authenticated workspace is required."));
        // A call made without arguments reaches the handler as a null value, not as an empty map.
        QVERIFY(calls.back().arguments.isNull());

        // An exception leaving the handler becomes an error answer with the general code "error",
        // so the caller is not left waiting.
        const MethodResult thrown = test::runSync(app.invoke("throws"));
        QVERIFY(thrown.isError());
        QCOMPARE(thrown.errorCode, QStringLiteral("error"));

        const MethodResult twice = test::runSync(app.invoke("twice"));
        QVERIFY(twice.value == EncodableValue(1));

        QVERIFY(test::runSync(app.invoke("other")).isNotImplemented());

        // An empty handler unregisters the channel: "ok", answered with a map above, is now not
        // implemented.
        host.setMethodCallHandler({});
        QVERIFY(test::runSync(app.invoke("ok")).isNotImplemented());
    }

    // Pins the order of one round trip. Delivering inside the send would put "handled" before
    // "sent"; delivering the answer inside success() would put "heard" before "answered".
    void deliveryIsNeverInsideTheSend()
    {
        platform::LocalMessenger m;
        engine::MethodChannel host(m.host(), kChannel);
        QStringList log;
        host.setMethodCallHandler([&](const MethodCall &, MethodResponder r) {
            log << "handled";
            r.success(true); // answered at once, still heard on a later turn
            log << "answered";
        });
        platform::MethodChannel app(m.app(), kChannel);
        bool done = false;
        // Runs at once up to its first wait, so the call is sent before "sent" is logged. The
        // references stay valid because the test waits for done before its locals go away.
        [](platform::MethodChannel &app, QStringList &log, bool &done) -> QCoro::Task<> {
            auto invokeTask2 = app.invoke("x");
            const MethodResult r = co_await std::move(invokeTask2);
            log << (r.value == EncodableValue(true) ? "heard" : "wrong");
            done = true;
        }(app, log, done);
        log << "sent";
        QVERIFY(test::waitUntil([&] { return done; }));
        QCOMPARE(log, (QStringList{"sent", "handled", "answered", "heard"}));
    }

    // An answer may come long after the handler returned, as long as a copy of the responder is
    // held. When the last copy goes away unanswered, the call ends as not implemented.
    void laterAndDroppedAnswers()
    {
        platform::LocalMessenger m;
        engine::MethodChannel host(m.host(), kChannel);
        std::optional<MethodResponder> held;
        host.setMethodCallHandler([&](const MethodCall &call, MethodResponder r) {
            if (call.method == "hold")
                held = r; // answered later
            // "drop": the responder goes away unanswered
        });
        auto app = std::make_unique<platform::MethodChannel>(m.app(), kChannel);
        // Started and not run to its end: the answer is given further down in this same function,
        // so waiting here would wait for itself.
        auto later = start(app->invoke("hold"));
        QVERIFY(test::waitUntil([&] { return held.has_value(); }));
        // The channel may go away while its call is pending; the caller still hears the answer.
        app.reset();
        held->success("late");
        QVERIFY(test::waitUntil([&] { return later.done(); }));
        // The outer value is the shared optional, the next one its MethodResult, and the last one
        // the answer itself.
        QVERIFY(later.value->value().value == EncodableValue("late"));

        platform::MethodChannel again(m.app(), kChannel);
        QVERIFY(test::runSync(again.invoke("drop")).isNotImplemented());
    }

    // Replies are gathered in the order they arrive, so an index names its call: 0 is the one sent
    // before the application had a handler, 1 to 3 are the three sent with a callback afterwards.
    void hostCallsTheApplication()
    {
        platform::LocalMessenger m;
        platform::MethodChannel app(m.app(), kChannel);
        engine::MethodChannel host(m.host(), kChannel);
        std::vector<engine::MethodReply> replies;
        const auto collect = [&](const engine::MethodReply &r) { replies.push_back(r); };

        host.invokeMethod("messageAction", EncodableMap{{"k", 1}}, collect);
        QVERIFY(test::waitUntil([&] { return replies.size() == 1; }));
        QVERIFY(replies[0].isNotImplemented());

        QString seenMethod;
        EncodableValue seenArgs;
        app.setMethodCallHandler([&](const QString &method, const EncodableValue &args) {
            seenMethod = method;
            seenArgs = args;
            if (method == QLatin1String("throws"))
                throw std::runtime_error("bad map");
            if (method == QLatin1String("unknown"))
                return MethodResult::notImplemented();
            return MethodResult::success(false);
        });
        host.invokeMethod("callControl", EncodableMap{{"a", "b"}}, collect);
        host.invokeMethod("throws", {}, collect);
        host.invokeMethod("unknown", {}, collect);
        // Sent without a callback, so it adds nothing to replies: four are expected from five
        // calls. That it arrived is seen from the method name the handler noted.
        host.invokeMethod("noReplyWanted");
        QVERIFY(test::waitUntil([&] { return replies.size() == 4; }));
        QVERIFY(replies[1].isSuccess() && replies[1].value == EncodableValue(false));
        QVERIFY(replies[2].isError() && replies[2].errorCode == "error");
        QVERIFY(replies[3].isNotImplemented());
        QVERIFY(test::waitUntil([&] { return seenMethod == QLatin1String("noReplyWanted"); }));

        // Malformed bytes from the other side: an error answer, not a crash.
        std::vector<uint8_t> garbage{0x0d, 0x00};
        bool answered = false;
        std::vector<uint8_t> answer;
        struct Box {
            bool *answered;
            std::vector<uint8_t> *answer;
        } box{&answered, &answer};
        // The C function takes a plain function pointer, so the lambda cannot capture. The box
        // carries the two locals through the user data pointer and has to live until the answer
        // has come, which the wait below sees to.
        RuvoMessengerSend(
            m.host(), kChannel, garbage.data(), garbage.size(),
            [](const uint8_t *d, size_t n, void *ud) {
                auto *b = static_cast<Box *>(ud);
                // The bytes are copied out here because the test decodes them after the callback
                // has returned.
                b->answer->assign(d, d + n);
                *b->answered = true;
            },
            &box);
        QVERIFY(test::waitUntil([&] { return answered; }));
        const auto reply = engine::MethodCodec::decodeReply(answer.data(), answer.size());
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorCode, std::string("malformed_call"));
    }

    // The handlers here are set on the raw messenger, so their bytes reach the calling side
    // without passing through a codec that would have made them well formed. On the application's
    // side the failure is thrown out of the awaited call.
    void malformedAnswerFailsTheCall()
    {
        platform::LocalMessenger m;
        RuvoMessengerSetHandler(
            m.host(), kChannel,
            [](RuvoMessengerRef messenger, const char *, const uint8_t *, size_t, RuvoMessageResponseRef response,
               void *) {
                const uint8_t junk[] = {0x00, 0x0d};
                RuvoMessengerRespond(messenger, response, junk, sizeof junk);
            },
            nullptr);
        platform::MethodChannel app(m.app(), kChannel);
        QVERIFY_THROWS_EXCEPTION(engine::CodecError, test::runSync(app.invoke("x")));

        // The same answer heard by the host side arrives as an error, since a callback cannot throw.
        RuvoMessengerSetHandler(m.host(), kChannel, nullptr, nullptr);
        // The roles are swapped: the raw handler now sits on the application's end, and the host
        // is the one that calls and hears the junk.
        RuvoMessengerSetHandler(
            m.app(), kChannel,
            [](RuvoMessengerRef messenger, const char *, const uint8_t *, size_t, RuvoMessageResponseRef response,
               void *) {
                const uint8_t junk[] = {0x07};
                RuvoMessengerRespond(messenger, response, junk, sizeof junk);
            },
            nullptr);
        engine::MethodChannel host(m.host(), kChannel);
        std::optional<engine::MethodReply> reply;
        host.invokeMethod("x", {}, [&](const engine::MethodReply &r) { reply = r; });
        QVERIFY(test::waitUntil([&] { return reply.has_value(); }));
        QCOMPARE(reply->errorCode, std::string("malformed_reply"));
    }

    // Start-up's channels: one per name over one messenger; a silent host ends a call with
    // "timeout" after the limit, and its late answer is dropped.
    void channelsByNameAndTheAnswerLimit()
    {
        // The answer limit is measured on this clock, which the test moves by hand, so the limit
        // is reached without waiting for it.
        FakeTime time;
        platform::LocalMessenger m;
        platform::MethodChannels channels(m.app(), time);
        platform::MethodChannel &channel = channels.channel("test/registry");
        // Compares addresses: asking twice for a name gives the same object, and another name
        // gives another one.
        QCOMPARE(&channel, &channels.channel("test/registry"));
        QVERIFY(&channel != &channels.channel("test/other"));

        engine::MethodChannel host(m.host(), "test/registry");
        std::vector<MethodResponder> held;
        host.setMethodCallHandler([&](const MethodCall &, MethodResponder r) { held.push_back(r); });
        std::optional<MethodResult> result;
        [](platform::MethodChannel &c, std::optional<MethodResult> &out) -> QCoro::Task<> {
            auto invokeTask = c.invoke("x");
            out = co_await std::move(invokeTask);
        }(channel, result);
        QVERIFY(test::waitUntil([&] { return held.size() == 1; }));
        // One millisecond short of the limit nothing has happened; the next one completes it. The
        // result is read straight after advance(), without turning the event loop, so the timeout
        // is delivered inside that call.
        time.advance(std::chrono::milliseconds(platform::MethodChannel::kAnswerLimit.count() - 1));
        QVERIFY(!result);
        time.advance(std::chrono::milliseconds(1));
        QVERIFY(result && result->isError());
        QCOMPARE(result->errorCode, QStringLiteral("timeout"));
        held[0].success("late");
        // The messenger delivers in order: an answer sent after the late one lands after it.
        auto next = start(channel.invoke("y"));
        // The second call cannot time out meanwhile, since the fake clock stands still. Once its
        // answer is heard, the late one before it has been delivered too, and the first result
        // must still say "timeout".
        QVERIFY(test::waitUntil([&] { return held.size() == 2; }));
        held[1].success("next");
        QVERIFY(test::waitUntil([&] { return next.done(); }));
        QVERIFY(next.value->value().isSuccess());
        QCOMPARE(result->errorCode, QStringLiteral("timeout"));
    }

    void jsonConversion()
    {
        // The large number is 2^53 + 1, which a double cannot hold: had integers passed through
        // one, it would come back as 9007199254740992 and the round trip below would differ.
        const auto json =
            json::parse(std::string_view(R"({"z":1,"a":{"y":[true,null,2.5],"b":"x"},"big":9007199254740993})"));
        const EncodableValue v = platform::toEncodable(json);
        QVERIFY(v.map()->find("z")->is<int64_t>());
        QVERIFY(v.map()->find("a")->map()->find("y")->list()->at(2).is<double>());
        QCOMPARE(json::serialize(platform::toJson(v)), json::serialize(json));

        // JSON has no type for bytes, so they become an array of numbers: the bytes 1 and 255 give
        // [1,255].
        const EncodableValue typed = EncodableMap{{"bytes", std::vector<uint8_t>{1, 255}}, {"i", 7}};
        QCOMPARE(QString::fromStdString(json::serialize(platform::toJson(typed))),
                 QStringLiteral(R"({"bytes":[1,255],"i":7})"));
        // A JSON object's keys are strings, so a map keyed by the number 1 is refused and not
        // converted to "1".
        QVERIFY_THROWS_EXCEPTION(json::ParseError, platform::toJson(EncodableMap{{1, "x"}}));
        // 18446744073709551615 is 2^64 - 1, above the largest int64_t, 9223372036854775807. It is
        // refused, where a cast would turn it into -1.
        QVERIFY_THROWS_EXCEPTION(json::ParseError,
                                 platform::toEncodable(json::parse(std::string_view("18446744073709551615"))));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
