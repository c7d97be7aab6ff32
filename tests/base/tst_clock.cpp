#include "base/clock.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    // The system's timers stopped or replaced from inside their own callback (still emitting)
    // and from outside it: each fires as asked and never after it was stopped.
    void systemTimersStoppedFromInsideAndOutside()
    {
        Timers &timers = Timers::system();
        int chained = 0, periodic = 0, replacedRuns = 0, lastReplaced = -1, cancelledRuns = 0;
        Timer chain;
        chain = timers.start(Millis(0), [&] {
            ++chained;
            chain = timers.start(Millis(0), [&] {
                ++chained;
                chain.cancel();
            });
        });
        Timer tick;
        tick = timers.startPeriodic(Millis(1), [&] {
            if (++periodic == 3)
                tick.cancel();
        });
        // A burst restarts one timer a thousand times: only the last start fires.
        Timer restarted;
        for (int i = 0; i < 1000; ++i)
            restarted = timers.start(Millis(0), [&, i] {
                ++replacedRuns;
                lastReplaced = i;
            });
        Timer cancelled = timers.start(Millis(0), [&] { ++cancelledRuns; });
        cancelled.cancel();

        QVERIFY(waitUntil([&] { return chained == 2 && periodic == 3 && replacedRuns == 1; }));
        quietPeriod();
        QCOMPARE(chained, 2);
        QCOMPARE(periodic, 3);
        QCOMPARE(replacedRuns, 1);
        QCOMPARE(lastReplaced, 999);
        QCOMPARE(cancelledRuns, 0);
        QVERIFY(!chain.isActive() && !tick.isActive() && !restarted.isActive());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestClock)
#include "tst_clock.moc"
