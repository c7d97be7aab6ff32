#include "base/sliced_queue.h"

#include "base/heavy_turn.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestSlicedQueue : public QObject {
    Q_OBJECT
private slots:
    // Each turn of the event loop takes items in order up to its share; a heavy item takes a
    // turn's share of its own, and the first item of a turn is taken whatever it weighs. One that
    // weighs a whole share waits for a turn after the one that brought it, and the turn after it
    // takes no other.
    void sharesByWeight_data()
    {
        QTest::addColumn<QList<int>>("weights");
        QTest::addColumn<QList<QList<int>>>("turns");
        QTest::newRow("unweighted: three a turn")
            << QList<int>{1, 1, 1, 1, 1, 1, 1} << QList<QList<int>>{{0, 1, 2}, {3, 4, 5}, {6}};
        QTest::newRow("a heavy item alone") << QList<int>{1, 9, 1, 1} << QList<QList<int>>{{0}, {1}, {2, 3}};
        QTest::newRow("heavier than a share: a turn after")
            << QList<int>{50, 50, 1} << QList<QList<int>>{{}, {0}, {}, {1}, {2}};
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

    // An item that weighs a whole share is heavy work, of which a turn holds one piece across
    // every queue, and the turn after it none: a layout its handling asks for there does less.
    // Queues kept waiting for the piece take their turns in the order they came, before one that
    // has just had its turn.
    void heavyItemsTakeTurnsAcrossQueues()
    {
        QObject owner;
        QList<QStringList> turns{{}};
        const auto make = [&](const QString &name) {
            return std::make_unique<SlicedQueue<int>>(
                &owner, 3,
                [&turns, &owner, name](int item) {
                    turns.last() << name + QString::number(item);
                    if (name == u'a' && item == 100) // its first layout, which cannot wait
                        QMetaObject::invokeMethod(
                            &owner, [&turns] { turns.last() << (heavyTurn::take() ? "layout" : "less"); },
                            Qt::QueuedConnection);
                },
                [](const int &item) { return item >= 100 ? 3 : 1; });
        };
        const auto a = make(QStringLiteral("a")), b = make(QStringLiteral("b"));
        for (const int item : {100, 101, 1})
            a->push(item);
        for (const int item : {100, 2})
            b->push(item);
        while ((a->waiting() > 0 || b->waiting() > 0) && turns.size() < 20) {
            turns << QStringList{};
            QCoreApplication::sendPostedEvents(); // one turn
        }
        const QList<QStringList> expected{{}, {"a100"}, {"less"}, {"b100"}, {"b2"}, {"a101"}, {"a1"}};
        QCOMPARE(turns, expected);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestSlicedQueue)
#include "tst_sliced_queue.moc"
