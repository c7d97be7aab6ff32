// What the toast event handlers rely on natively: the derived interface ids of the parameterised
// types they implement and use, and what an activation may queue.
#include "activation_queue.h"
#include "winrt_iid.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;

namespace {

std::string hex(const std::array<uint8_t, 20> &digest)
{
    std::string out;
    for (uint8_t b : digest) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

} // namespace

class TestToastEvents : public QObject {
    Q_OBJECT
private slots:
    void sha1()
    {
        QCOMPARE(hex(Sha1("")), std::string("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        QCOMPARE(hex(Sha1("abc")), std::string("a9993e364706816aba3e25717850c26c9cd0d89d"));
        // 56 bytes: the length no longer fits the first block.
        QCOMPARE(hex(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
                 std::string("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
        QCOMPARE(hex(Sha1(std::string(1000, 'a'))), std::string("291e9a6c66994949b57ba5e650361e98fc36b1ba"));
    }

    // The ids Windows documents for these types.
    void derivedIdsMatchTheDocumentedOnes()
    {
        QCOMPARE(FormatInterfaceId(ToastActivatedHandlerId()), std::string("ab54de2d-97d9-5528-b6ad-105afe156530"));
        QCOMPARE(FormatInterfaceId(ToastFailedHandlerId()), std::string("95e3e803-c969-5e3a-9753-ea2ad22a9a33"));
        QCOMPARE(FormatInterfaceId(DateTimeReferenceId()), std::string("5541d8a7-497c-5aa4-86fc-7713adbf2a2c"));
        // A dismissed handler, which the host does not use, checks the rule on one more signature.
        const std::string dismissed = ParameterizedSignature(
            "9de1c534-6ae1-11e0-84e1-18a905bcc53f",
            {"rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80})",
             "rc(Windows.UI.Notifications.ToastDismissedEventArgs;{3f89d935-d9cb-4538-a0f0-ffe7659938f8})"});
        QCOMPARE(FormatInterfaceId(ParameterizedInterfaceId(dismissed)),
                 std::string("61c2402f-0ed0-5a18-ab69-59f4aa99a368"));
    }

    void onlyTheThreeActionsAreQueued()
    {
        int window = 0, wakes = 0;
        ActivationQueue queue(&window, [&](void *) { ++wakes; });
        const struct {
            const char *action;
            bool queued;
        } cases[] = {{"open", true},  {"answer", true}, {"decline", true}, {"", false},
                     {"Open", false}, {"open ", false}, {"snooze", false}};
        for (const auto &c : cases)
            QVERIFY2(QueueToastActivation(queue, 3, "call.c1", c.action) == c.queued, c.action);
        QVERIFY(QueueToastFailure(queue, 3, "message.m1"));
        const std::vector<Activation> taken = queue.takeAll();
        QCOMPARE(taken.size(), size_t(4));
        QCOMPARE(wakes, 4);
        QCOMPARE(taken[1].action, std::string("answer"));
        QVERIFY(!taken[1].failed);
        QCOMPARE(taken[3].key, std::string("message.m1"));
        QVERIFY(taken[3].failed && taken[3].action.empty() && taken[3].generation == 3);

        queue.detach();
        QVERIFY(!QueueToastActivation(queue, 3, "call.c1", "open"));
        QVERIFY(!QueueToastFailure(queue, 3, "call.c1"));
        QCOMPARE(wakes, 4);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestToastEvents)
#include "tst_toast_events.moc"
