// The badge's write sequence against a recording writer on virtual time, and its one writer
// against a fake host over a real in-process messenger.
#include "notify/app_badge.h"
#include "notify/app_badge_native.h"

#include "base/clock.h"
#include "method_channel.h"
#include "platform/method_channel.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;

namespace {

// Each write takes 10 ms of virtual time; the first write of a count listed in failing fails,
// and a count listed in throwing throws before any write starts.
struct RecordingWriter {
    // Time stands still until a test advances it, so writes begun between two settles are all in
    // flight together. The rows about older and newer failures depend on that overlap.
    FakeTime time;
    QList<qint64> written;
    QList<qint64> failing;
    QList<qint64> throwing;

    // The returned function holds a pointer to this recorder, so the recorder must outlive the
    // badge and its unfinished writes; the tests declare it first. The lambda is no coroutine
    // itself, so its throw leaves the call at once instead of being stored in a task.
    AppBadge::Writer writer()
    {
        return [this](qint64 count) -> QCoro::Task<> {
            if (throwing.contains(count))
                throw std::runtime_error("no channel");
            // Noted before the outcome is known: a write that fails later is still listed, while a
            // count that throws is not.
            written << count;
            return write(count);
        };
    }
    QCoro::Task<> write(qint64 count)
    {
        // removeOne takes out a single entry, so with {3} the first write of 3 fails and the next
        // one succeeds.
        const bool fail = failing.removeOne(count);
        auto pause = sleep(time, 10ms);
        co_await std::move(pause);
        if (fail)
            throw std::runtime_error("host refused");
    }
    void settle() { time.advance(10ms); }
};

} // namespace

class TestAppBadge : public QObject {
    Q_OBJECT
private slots:
    void writes_data()
    {
        // Each step: "show N", "force N", "clear" or "settle" (the pending writes finish).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<qint64>>("failing");
        QTest::addColumn<QList<qint64>>("written");
        QTest::newRow("zero on a fresh badge writes nothing")
            << QStringList{"show 0", "clear"} << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("zero with force is written") << QStringList{"force 0"} << QList<qint64>{} << QList<qint64>{0};
        QTest::newRow("the same count once")
            << QStringList{"show 3", "settle", "show 3"} << QList<qint64>{} << QList<qint64>{3};
        // There is no settle between the steps: a count whose write is still under way already
        // counts as shown, even for force.
        QTest::newRow("force does not repeat a shown count")
            << QStringList{"show 3", "force 3"} << QList<qint64>{} << QList<qint64>{3};
        QTest::newRow("after a failed write the same count again")
            << QStringList{"show 3", "settle", "show 3", "settle", "show 3"} << QList<qint64>{3} << QList<qint64>{3, 3};
        QTest::newRow("after a failed write even zero")
            << QStringList{"show 3", "settle", "clear"} << QList<qint64>{3} << QList<qint64>{3, 0};
        QTest::newRow("negative is zero")
            << QStringList{"show 2", "show -2", "show 0"} << QList<qint64>{} << QList<qint64>{2, 0};
        // Both writes end in the same settle. The failure of 4 arrives when 5 is already the
        // newest count, so the last "show 5" finds 5 shown and writes nothing.
        QTest::newRow("an older failure does not count")
            << QStringList{"show 4", "show 5", "settle", "show 5"} << QList<qint64>{4} << QList<qint64>{4, 5};
        QTest::newRow("the newest failure counts")
            << QStringList{"show 4", "show 5", "settle", "show 5"} << QList<qint64>{5} << QList<qint64>{4, 5, 5};
        QTest::newRow("clearing a shown count writes zero")
            << QStringList{"show 7", "clear", "clear"} << QList<qint64>{} << QList<qint64>{7, 0};
    }
    void writes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<qint64>, failing);
        RecordingWriter w;
        w.failing = failing;
        AppBadge badge(w.writer());
        for (const QString &step : steps) {
            const QStringList parts = step.split(u' ');
            if (parts[0] == QLatin1String("settle"))
                w.settle();
            else if (parts[0] == QLatin1String("clear"))
                badge.clear();
            else
                badge.show(parts[1].toLongLong(), parts[0] == QLatin1String("force"));
        }
        // Lets the last writes finish while the badge and the recorder both still exist.
        w.settle();
        QTEST(w.written, "written");
    }

    void aWriterThatThrowsAtOnceCountsAsFailed()
    {
        RecordingWriter w;
        w.throwing = {3};
        AppBadge badge(w.writer());
        badge.show(3);
        // No settle comes before this check, because the exception is raised inside show() itself.
        QVERIFY(badge.lastWriteFailed());
        w.throwing.clear();
        badge.show(3);
        // One entry, not two: the first attempt threw before it was recorded.
        QCOMPARE(w.written, QList<qint64>{3});
        w.settle();
        QVERIFY(!badge.lastWriteFailed());
    }

    void aBadgeGoneBeforeItsWriteEnds()
    {
        RecordingWriter w;
        w.failing = {1};
        auto badge = std::make_unique<AppBadge>(w.writer());
        badge->show(1);
        // The write is still in its 10 ms pause here. Its state belongs to the recorder, so it can
        // run on and throw after the badge is gone.
        badge.reset();
        w.settle(); // the failure finds no badge to mark
        QCOMPARE(w.written, QList<qint64>{1});
    }

    void nativeWriter()
    {
        platform::LocalMessenger m;
        platform::MethodChannel channel(m.app(), QStringLiteral("ruvo/notifications"));

        // Without the host's channel the write completes quietly.
        test::runSync(writeAppBadge(channel, 4));

        engine::MethodChannel host(m.host(), "ruvo/notifications");
        std::vector<engine::EncodableValue> seen;
        bool refuse = false;
        host.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodResponder r) {
            QCOMPARE(call.method, std::string("setBadge"));
            seen.push_back(call.arguments);
            if (refuse)
                r.error("notifications", std::string("Windows could not complete notification setup."));
            else
                r.success(true);
        });
        test::runSync(writeAppBadge(channel, 12));
        QCOMPARE(seen.size(), size_t(1));
        QVERIFY(seen[0] == engine::EncodableValue(engine::EncodableMap{{"count", qint64(12)}}));

        refuse = true;
        QVERIFY_THROWS_EXCEPTION(platform::PlatformError, test::runSync(writeAppBadge(channel, 13)));

        // The badge over the real writer: the refused write makes the same count go out again.
        AppBadge badge(AppBadge::hostWriter(channel));
        badge.show(13);
        // The refusal travels back through the messenger, so it is waited for instead of being
        // checked right after show().
        QVERIFY(test::waitUntil([&] { return badge.lastWriteFailed(); }));
        refuse = false;
        badge.show(13);
        // The four calls are 12, the refused 13, the badge's first 13 and its repeat. The first
        // write, of 4, came before the host had a handler and is not among them.
        QVERIFY(test::waitUntil([&] { return seen.size() == 4; }));
        // The host records a call before it answers, so the fourth entry does not yet mean that
        // the badge has its success.
        QVERIFY(test::waitUntil([&] { return !badge.lastWriteFailed(); }));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestAppBadge)
#include "tst_app_badge.moc"
