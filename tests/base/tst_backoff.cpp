/*
 * Takes a series of delays from a Backoff and compares it with the expected seconds, for growing,
 * capped, limited and fixed settings, then checks that a reset starts the series over.
 */
#include "base/backoff.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using std::chrono::seconds;

class TestBackoff : public QObject {
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("maxTries");
        QTest::addColumn<QList<int>>("expected"); // seconds; -1: no more tries
        // 2, 4, 8 and 16 double, and 32 is held to the cap of 30. A maxTries of 0 sets no limit.
        QTest::newRow("doubling, capped, unlimited") << 2 << 2 << 30 << 0 << QList<int>{2, 4, 8, 16, 30, 30, 30};
        QTest::newRow("doubling, five tries") << 2 << 2 << 30 << 5 << QList<int>{2, 4, 8, 16, 30, -1, -1};
        QTest::newRow("fixed") << 3 << 1 << 3 << 0 << QList<int>{3, 3, 3, 3};
    }

    void sequences()
    {
        QFETCH(int, first);
        QFETCH(int, factor);
        QFETCH(int, cap);
        QFETCH(int, maxTries);
        QFETCH(QList<int>, expected);
        Backoff backoff({.first = seconds(first), .factor = factor, .cap = seconds(cap), .maxTries = maxTries});
        QList<int> got;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const std::optional<Millis> delay = backoff.next();
            // An empty delay becomes -1, so a refused try compares as a plain number.
            got << (delay ? int(std::chrono::duration_cast<seconds>(*delay).count()) : -1);
        }
        QCOMPARE(got, expected);
    }

    void resetStartsAgain()
    {
        Backoff backoff({.first = seconds(2), .cap = seconds(30), .maxTries = 5});
        for (int i = 0; i < 5; ++i)
            backoff.next();
        // The refused sixth call is not counted, so tries() stays at 5.
        QVERIFY(!backoff.next());
        QCOMPARE(backoff.tries(), 5);
        backoff.reset();
        QCOMPARE(backoff.tries(), 0);
        QCOMPARE(backoff.next(), std::optional<Millis>(seconds(2)));
        // No factor was given, so 4 after 2 shows that the default doubles.
        QCOMPARE(backoff.next(), std::optional<Millis>(seconds(4)));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestBackoff)
#include "tst_backoff.moc"
