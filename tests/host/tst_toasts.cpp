// Toasts over a fake backend: when one is shown or refused, room at the limit, expiry, the call
// refusals, and activations from other threads back to the application.
#include "notifications_core.h"

#include <QTest>
#include <atomic>
#include <stdexcept>
#include <thread>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;
using ruvo::engine::EncodableList;
using ruvo::engine::EncodableMap;
using ruvo::engine::EncodableValue;
using ruvo::engine::MethodCall;
using ruvo::engine::MethodReply;

namespace {

constexpr int64_t kStart = 1'700'000'000'000;
const char *const kOrigin = "https://a.example";

struct World;

struct FakeToast : Toast {
    World *world;
    std::u16string xml;
    int64_t expiresIn;
    std::shared_ptr<ActivationQueue> queue;
    std::string key;
    int64_t generation = -1;
    bool shown = false, hidden = false;

    FakeToast(World *w, std::u16string x, int64_t e) : world(w), xml(std::move(x)), expiresIn(e) {}
    void subscribe(std::shared_ptr<ActivationQueue> q, const std::string &k, int64_t g) override
    {
        queue = std::move(q);
        key = k;
        generation = g;
    }
    void show() override;
    void hide() override { hidden = true; }
    // What Windows does on a click, from whatever thread.
    void click(const std::string &action = "open") { queue->push({generation, key, action, false}); }
    void fail() { queue->push({generation, key, "", true}); }
};

// What the core owns: the world keeps the toast itself, so a test can still read it after the
// core has let its record go.
struct ToastHandle : Toast {
    FakeToast *toast;
    explicit ToastHandle(FakeToast *t) : toast(t) {}
    void subscribe(std::shared_ptr<ActivationQueue> q, const std::string &k, int64_t g) override
    {
        toast->subscribe(std::move(q), k, g);
    }
    void show() override { toast->show(); }
    void hide() override { toast->hide(); }
};

struct World : ClockPort, ToastBackend, WindowPort, TrayPort, ShortcutPort, AppChannelPort {
    int64_t now = kStart;
    bool inFront = false;
    bool showThrows = false;
    int restored = 0;
    int wakes = 0;
    std::vector<std::unique_ptr<FakeToast>> toasts; // every toast made
    std::vector<std::pair<std::string, EncodableValue>> sent;
    NotificationsCore core{NotificationPorts{this, this, this, this, this, this, this, [this](void *) { ++wakes; }}};

    int64_t nowMillis() override { return now; }
    bool createNotifier() override { return true; }
    bool notifierEnabled() override { return true; }
    void clearHistory() override {}
    std::unique_ptr<Toast> createToast(const ToastContent &content, int64_t expiresInMs) override
    {
        toasts.push_back(std::make_unique<FakeToast>(this, content.xml, expiresInMs));
        return std::make_unique<ToastHandle>(toasts.back().get());
    }
    bool isInFront() override { return inFront; }
    void restoreToFront() override { ++restored; }
    bool trayAdded() override { return true; }
    void showBadge(int64_t) override {}
    bool installShortcut() override { return true; }
    bool openSettingsPage(const std::string &) override { return false; }
    void send(const std::string &method, const EncodableValue &arguments) override
    {
        sent.emplace_back(method, arguments);
    }

    MethodReply call(const std::string &method, EncodableValue args = {})
    {
        return core.handle(MethodCall{method, std::move(args)});
    }
    bool show(const std::string &method, const EncodableMap &args)
    {
        return call(method, args).value == EncodableValue(true);
    }
    void bind() { call("setPushAccount", EncodableMap{{"user_id", "u1"}, {"server_url", kOrigin}}); }
};

void FakeToast::show()
{
    if (world->showThrows)
        throw std::runtime_error("0x80070490");
    shown = true;
}

EncodableMap message(const std::string &id, int64_t expiresAt = kStart + 60'000)
{
    return {{"message_id", id},           {"channel_id", "c1"},   {"recipient_id", "u1"}, {"server_url", kOrigin},
            {"expires_at_ms", expiresAt}, {"sender_name", "Ann"}, {"is_dm", true}};
}

EncodableMap callArgs(const std::string &id, int64_t expiresAt = kStart + 60'000)
{
    return {{"id", id},
            {"title", "Ann"},
            {"recipient_id", "u1"},
            {"server_url", kOrigin},
            {"expires_at", expiresAt},
            {"body", "secret body"},
            {"video", false}};
}

} // namespace

class TestToasts : public QObject {
    Q_OBJECT
private slots:
    void refusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<EncodableValue>("value");
        QTest::newRow("other recipient") << "recipient_id" << EncodableValue("u2");
        QTest::newRow("other origin") << "server_url" << EncodableValue("https://b.example");
        QTest::newRow("bad id") << "message_id" << EncodableValue("m 1");
        QTest::newRow("bad channel") << "channel_id" << EncodableValue("");
        QTest::newRow("expired") << "expires_at_ms" << EncodableValue(kStart);
        QTest::newRow("not a number") << "expires_at_ms" << EncodableValue("soon");
    }
    void refusals()
    {
        QFETCH(QString, key);
        QFETCH(EncodableValue, value);
        World w;
        w.bind();
        EncodableMap args = message("m1");
        args.set(key.toStdString(), value);
        QVERIFY(!w.show("showMessage", args));
        QVERIFY(w.toasts.empty());
        QVERIFY(w.core.rememberedKeys().empty());
    }

    void shownOnceUntilItsExpiry()
    {
        World w;
        QVERIFY(!w.show("showMessage", message("m1"))); // nothing bound
        w.bind();
        w.inFront = true;
        QVERIFY(!w.show("showMessage", message("m1"))); // in front: refused and not remembered
        w.inFront = false;
        w.call("setQuietHours",
               EncodableMap{{"user_id", "u1"},
                            {"server_url", kOrigin},
                            {"intervals", EncodableList{EncodableMap{{"start", kStart}, {"end", kStart + 1}}}}});
        QVERIFY(!w.show("showMessage", message("m1")));
        w.now = kStart + 1; // the quiet interval ends before `end`

        // Digits in a text count as the number.
        QVERIFY(w.show("showMessage", message("m1", 0)) == false);
        EncodableMap digits = message("m1");
        digits.set("expires_at_ms", "1900000000000");
        QVERIFY(w.show("showMessage", digits));
        QCOMPARE(w.toasts.size(), size_t(1));
        FakeToast *first = w.toasts[0].get();
        QVERIFY(first->shown);
        QCOMPARE(first->expiresIn, 1900000000000 - (kStart + 1));
        QVERIFY(first->xml.find(u"New message in Ruvo") != std::u16string::npos);

        // Opened, the key still blocks the same message until the first expiry passes.
        first->click();
        w.core.DrainActivations();
        QCOMPARE(w.sent.size(), size_t(1));
        QVERIFY(first->hidden);
        QVERIFY(!w.show("showMessage", message("m1", 1900000000000)));
        w.now = 1900000000000;
        QVERIFY(w.show("showMessage", message("m1", 1900000060000)));
    }

    void cancelledCallsAreRefusedForFiveMinutes()
    {
        World w;
        w.bind();
        QVERIFY(w.show("showCall", callArgs("k1", kStart + 10'000)));
        QCOMPARE(w.call("cancelCall", EncodableMap{{"id", "k1"}}).value, EncodableValue(true));
        QVERIFY(w.toasts[0]->hidden);
        w.now = kStart + 20'000; // the remembered key is gone, the refusal is not
        QVERIFY(!w.show("showCall", callArgs("k1", w.now + 60'000)));
        w.now = kStart + 300'000;
        QVERIFY(w.show("showCall", callArgs("k1", w.now + 60'000)));
        // Messages are never touched by it.
        QVERIFY(w.show("showMessage", message("m1", w.now + 60'000)));
        w.call("cancelCall", EncodableMap{{"id", "m1"}});
        QCOMPARE(w.core.activeToasts().count("message.m1"), size_t(1));
    }

    void pruningFollowsWhatEndsFirst()
    {
        World w;
        w.bind();
        QVERIFY(w.show("showMessage", message("late", kStart + 600'000)));
        QVERIFY(w.show("showMessage", message("soon", kStart + 10'000))); // made later, ends first
        w.now = kStart + 10'000;
        w.core.PruneExpired();
        QVERIFY(w.toasts[1]->hidden);
        QCOMPARE(w.core.rememberedKeys().count("message.soon"), size_t(0));
        QCOMPARE(w.core.activeToasts().count("message.late"), size_t(1));

        // A refusal made after that ends before the remaining toast does.
        w.call("cancelCall", EncodableMap{{"id", "k2"}});
        QVERIFY(!w.show("showCall", callArgs("k2", kStart + 400'000)));
        w.now = kStart + 310'000;
        QVERIFY(w.show("showCall", callArgs("k2", kStart + 400'000)));
        QVERIFY(!w.toasts[0]->hidden);
    }

    void roomAtTheLimit()
    {
        World w;
        w.bind();
        for (int i = 0; i < 256; ++i) {
            w.now = kStart + i;
            QVERIFY(w.show("showCall", callArgs("k" + std::to_string(i), kStart + 600'000)));
        }
        QVERIFY(!w.show("showMessage", message("m1")));
        QVERIFY(w.show("showCall", callArgs("new", kStart + 600'000)));
        QCOMPARE(w.core.activeToasts().count("call.k0"), size_t(0));
        QCOMPARE(w.core.activeToasts().size(), size_t(256));

        // With a message among them, a new message replaces the oldest message.
        World m;
        m.bind();
        QVERIFY(m.show("showMessage", message("old", kStart + 600'000)));
        for (int i = 0; i < 255; ++i)
            QVERIFY(m.show("showCall", callArgs("k" + std::to_string(i), kStart + 600'000)));
        QVERIFY(m.show("showMessage", message("m2", kStart + 600'000)));
        QCOMPARE(m.core.activeToasts().count("message.old"), size_t(0));
        QCOMPARE(m.core.activeToasts().count("call.k0"), size_t(1));
    }

    void hugeExpirySaturates()
    {
        World w;
        w.bind();
        QVERIFY(w.show("showMessage", message("m1", INT64_MAX)));
        QCOMPARE(w.toasts[0]->expiresIn, INT64_MAX - kStart);
        QCOMPARE(ExpirationTicks(133'000'000'000'000'000, INT64_MAX - kStart), INT64_MAX);
        QCOMPARE(ExpirationTicks(1000, 5), 51000);
    }

    void declineReachesTheApplication()
    {
        World w;
        w.bind();
        QVERIFY(w.show("showCall", callArgs("k1")));
        w.toasts[0]->click("decline");
        w.core.DrainActivations();
        QCOMPARE(w.restored, 1);
        QCOMPARE(w.sent.size(), size_t(1));
        QCOMPARE(w.sent[0].first, std::string("callAction"));
        EncodableMap expected = callArgs("k1");
        expected.set("kind", "call");
        expected.set("expires_at_ms", EncodableValue(int64_t(kStart + 60'000)));
        expected.set("call_id", "k1");
        expected.set("action", "decline");
        QVERIFY(*w.sent[0].second.map() == expected);
        QVERIFY(w.toasts[0]->hidden);
    }

    void staleActivationsSendNothing()
    {
        World w;
        w.bind();
        QVERIFY(w.show("showMessage", message("m1")));
        QVERIFY(w.show("showMessage", message("m2", kStart + 1000)));
        QVERIFY(w.show("showMessage", message("m3")));
        FakeToast *m1 = w.toasts[0].get(), *m2 = w.toasts[1].get(), *m3 = w.toasts[2].get();
        m3->click("answer"); // not an action a message takes: it stays
        w.now = kStart + 1000;
        m2->click(); // expired: withdrawn, nothing sent
        w.core.DrainActivations();
        QVERIFY(w.sent.empty());
        QVERIFY(m2->hidden);
        QVERIFY(!m3->hidden);

        m1->click();
        w.call("clearPushAccount");
        w.bind();
        w.core.DrainActivations();
        QVERIFY(w.sent.empty());
        QCOMPARE(w.restored, 0);

        // A failure withdraws the toast and makes the status unavailable until the next toast.
        QVERIFY(w.show("showMessage", message("m4", kStart + 60'000)));
        w.toasts.back()->fail();
        w.core.DrainActivations();
        QVERIFY(w.core.lastToastFailed());
        QCOMPARE(*w.call("status").value.map()->find("reason"), EncodableValue("unavailable"));
        QVERIFY(w.show("showMessage", message("m5", kStart + 60'000)));
        QCOMPARE(*w.call("status").value.map()->find("reason"), EncodableValue("ready"));
    }

    void showFailure()
    {
        World w;
        w.bind();
        w.showThrows = true;
        QVERIFY(!w.show("showCall", callArgs("k1")));
        QVERIFY(w.core.lastToastFailed());
        QVERIFY(w.core.activeToasts().empty());
        QVERIFY(w.core.rememberedKeys().empty());
        w.showThrows = false;
        QVERIFY(w.show("showCall", callArgs("k1")));
    }

    void manyThreadsQueueAtMost256()
    {
        std::atomic<int> wakes{0};
        int window = 0;
        auto queue = std::make_shared<ActivationQueue>(&window, [&](void *) { ++wakes; });
        std::vector<std::thread> threads;
        std::atomic<int> accepted{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i)
                    accepted += queue->push({0, "message.m", "open", false}) ? 1 : 0;
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(accepted.load(), 256);
        QCOMPARE(wakes.load(), 256);
        QCOMPARE(queue->takeAll().size(), size_t(256));
        queue->detach();
        QVERIFY(!queue->push({0, "message.m", "open", false}));
        QVERIFY(queue->takeAll().empty());
        QCOMPARE(wakes.load(), 256);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestToasts)
#include "tst_toasts.moc"
