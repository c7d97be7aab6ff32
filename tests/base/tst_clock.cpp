#include "base/clock.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Counts the deferred deletions of timers the loop delivers.
class TimerDeletions : public QObject {
public:
    int timers = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QTimer *>(watched))
            ++timers;
        return false;
    }
};

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private slots:
    // The system's timers stopped or replaced from inside their own callback (still emitting)
    // and from outside it: each fires as asked and never after it was stopped.
    void systemTimersStoppedFromInsideAndOutside()
    {
        // What earlier tests left is gone before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TimerDeletions deletes;
        qApp->installEventFilter(&deletes);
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
        {
            Timer dropped = timers.start(Millis(0), [&] { ++cancelledRuns; });
        }
        // Stopped outside its callback, a timer goes at once: nothing is left for the loop to
        // delete, however many times it was restarted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(deletes.timers, 0);

        QVERIFY(waitUntil([&] { return chained == 2 && periodic == 3 && replacedRuns == 1; }));
        quietPeriod();
        QCOMPARE(chained, 2);
        QCOMPARE(periodic, 3);
        QCOMPARE(replacedRuns, 1);
        QCOMPARE(lastReplaced, 999);
        QCOMPARE(cancelledRuns, 0);
        QVERIFY(!chain.isActive() && !tick.isActive() && !restarted.isActive());
        // The three stopped inside their callback went once it was over, through the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(deletes.timers, 3);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestClock)
#include "tst_clock.moc"
