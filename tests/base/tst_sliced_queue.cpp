#include "base/sliced_queue.h"

#include <QCoreApplication>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestSlicedQueue : public QObject {
    Q_OBJECT
private slots:
    // Each turn of the event loop takes items in order up to its share; a heavy item takes a
    // turn's share of its own, and the first item of a turn is taken whatever it weighs. One that
    // weighs a whole share waits for a turn after the one that brought it.
    void sharesByWeight_data()
    {
        QTest::addColumn<QList<int>>("weights");
        QTest::addColumn<QList<QList<int>>>("turns");
        QTest::newRow("unweighted: three a turn")
            << QList<int>{1, 1, 1, 1, 1, 1, 1} << QList<QList<int>>{{0, 1, 2}, {3, 4, 5}, {6}};
        QTest::newRow("a heavy item alone") << QList<int>{1, 9, 1, 1} << QList<QList<int>>{{0}, {1}, {2, 3}};
        QTest::newRow("heavier than a share: a turn after")
            << QList<int>{50, 50, 1} << QList<QList<int>>{{}, {0}, {1}, {2}};
        QTest::newRow("two halves") << QList<int>{1, 1, 2, 1} << QList<QList<int>>{{0, 1}, {2, 3}};
    }

    void sharesByWeight()
    {
        QFETCH(QList<int>, weights);
        QFETCH(QList<QList<int>>, turns);
        QObject owner;
        QList<QList<int>> taken{{}};
        SlicedQueue<int> queue(
            &owner, 3, [&](int item) { taken.last() << item; }, [&](const int &item) { return weights[item]; });
        for (int i = 0; i < weights.size(); ++i)
            queue.push(i);
        while (queue.waiting() > 0) {
            taken << QList<int>{};
            QCoreApplication::sendPostedEvents(); // one turn
        }
        QCOMPARE(taken, turns);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestSlicedQueue)
#include "tst_sliced_queue.moc"
