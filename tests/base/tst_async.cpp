// Abortable work and the coroutine helpers: a time limit or the owner's end ends the work itself;
// the test runner's own wait survives a task that finishes after it gave up.

#include "base/async.h"
#include "base/clock.h"
#include "support/run_sync.h"

#include <QPromise>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Work that yields `value` when its gate opens; throwing its switch opens the gate at once, as an
// aborted request ends with its reply.
QCoro::Task<std::shared_ptr<int>> gated(Gate *gate, AbortSignal abort, std::shared_ptr<int> value, int *aborts)
{
    const AbortSignal::Hook hook = abort.onAbort([gate, aborts] {
        ++*aborts;
        emit gate->opened();
    });
    auto awaitSignalTask = awaitSignal(gate, &Gate::opened);
    co_await std::move(awaitSignalTask);
    co_return value;
}

QCoro::Task<std::shared_ptr<int>> failing(Gate *gate)
{
    auto awaitSignalTask = awaitSignal(gate, &Gate::opened);
    co_await std::move(awaitSignalTask);
    throw RuvoError(QStringLiteral("refused"));
}

QCoro::Task<int> valueAfter(Gate *gate, int value)
{
    auto awaitSignalTask = awaitSignal(gate, &Gate::opened);
    co_await std::move(awaitSignalTask);
    co_return value;
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private slots:
    void abortSignal()
    {
        QStringList log;
        AbortSignal signal;
        const AbortSignal copy = signal;
        auto first = signal.onAbort([&] { log << "first"; });
        auto ended = signal.onAbort([&] { log << "ended"; });
        auto second = copy.onAbort([&] { log << "second"; });
        ended.reset(); // its work is over
        copy.abort();
        signal.abort();
        QCOMPARE(log, QStringList({"first", "second"}));
        QVERIFY(signal.isAborted());
        auto late = signal.onAbort([&] { log << "late"; }); // runs at once
        QCOMPARE(log.last(), QStringLiteral("late"));

        // The owner's end throws it.
        auto owner = std::make_unique<QObject>();
        const AbortSignal owned(owner.get());
        int runs = 0;
        auto hook = owned.onAbort([&] { ++runs; });
        QVERIFY(!owned.isAborted());
        owner.reset();
        QVERIFY(owned.isAborted());
        QCOMPARE(runs, 1);
    }

    // How the wait ends for each thing that can happen first, and what becomes of the work.
    void withTimeout_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("aborts");
        QTest::newRow("work ends in time") << "work"
                                           << "value 7" << 0;
        QTest::newRow("limit passes") << "limit"
                                      << "timed out" << 1;
        QTest::newRow("owner ends") << "owner"
                                    << "aborted" << 1;
        QTest::newRow("work fails in time") << "failure"
                                            << "error refused" << 0;
    }
    void withTimeout()
    {
        QFETCH(QString, first);
        QFETCH(QString, expected);
        QFETCH(int, aborts);
        FakeTime time;
        Gate gate;
        auto owner = std::make_unique<QObject>();
        const AbortSignal abort(owner.get());
        int aborted = 0;
        auto value = std::make_shared<int>(7);
        const std::weak_ptr<int> watch = value;
        QCoro::Task<std::shared_ptr<int>> work =
            first == QLatin1String("failure") ? failing(&gate) : gated(&gate, abort, std::move(value), &aborted);

        QString got;
        auto wait = [&](QCoro::Task<std::shared_ptr<int>> w) -> QCoro::Task<> {
            try {
                QCoro::Task<std::optional<std::shared_ptr<int>>> bounded =
                    ruvo::withTimeout<std::shared_ptr<int>>(time, 400ms, abort, std::move(w));
                const std::optional<std::shared_ptr<int>> v = co_await std::move(bounded);
                got = v ? QStringLiteral("value %1").arg(**v) : QStringLiteral("timed out");
            } catch (const AbortedError &) {
                got = QStringLiteral("aborted");
            } catch (const RuvoError &e) {
                got = QStringLiteral("error ") + e.message();
            }
        };
        wait(std::move(work));
        time.advance(399ms);
        QVERIFY(got.isEmpty());
        if (first == QLatin1String("limit"))
            time.advance(1ms);
        else if (first == QLatin1String("owner"))
            owner.reset();
        else
            emit gate.opened();
        QCOMPARE(got, expected);
        QCOMPARE(aborted, aborts);
        // Nothing is left waiting, and a value that came too late was dropped.
        QCOMPARE(time.pendingCount(), 0);
        if (aborts)
            QVERIFY(watch.expired());
        owner.reset();
        time.advance(1s);
        QCOMPARE(aborted, aborts);
    }

    // A task that finishes after runSync gave up must not write into the stack frame runSync had:
    // the next runSync, at the same depth, would read the first task's value as its own.
    void runSyncSurvivesALateTask()
    {
        Gate slow, quick;
        bool timedOut = false;
        try {
            runSync(valueAfter(&slow, 1), 20);
        } catch (const std::runtime_error &) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        QTimer::singleShot(0, &slow, [&] { emit slow.opened(); });
        QTimer::singleShot(50, &quick, [&] { emit quick.opened(); });
        QCOMPARE(runSync(valueAfter(&quick, 2)), 2);
    }

    // The next turn comes after what was already waiting in the loop; a context that ends first
    // answers false.
    void nextTurnLetsWaitingWorkRun()
    {
        QObject context;
        bool ran = false;
        QMetaObject::invokeMethod(
            &context, [&ran] { ran = true; }, Qt::QueuedConnection);
        bool sawIt = false;
        const auto turn = [](QObject *c, const bool *ran, bool *saw) -> QCoro::Task<bool> {
            QCoro::Task<bool> next = nextTurn(c);
            const bool open = co_await std::move(next);
            *saw = *ran;
            co_return open;
        };
        QVERIFY(runSync(turn(&context, &ran, &sawIt)));
        QVERIFY(sawIt);

        auto *ending = new QObject;
        QCoro::Task<bool> waiting = nextTurn(ending);
        delete ending;
        QVERIFY(!runSync(std::move(waiting)));
    }
    void awaitFutureOfCancelledWork()
    {
        QPromise<int> promise;
        QFuture<int> future = promise.future();
        promise.start();
        future.cancel();
        promise.finish();
        QVERIFY_THROWS_EXCEPTION(AbortedError, runSync(awaitFuture(future)));

        QPromise<int> answered;
        answered.start();
        answered.addResult(5);
        answered.finish();
        QCOMPARE(runSync(awaitFuture(answered.future())), 5);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
