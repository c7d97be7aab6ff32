// The read gate on virtual time: presence for the whole delay, or input, fires it once.

#include "conversation/read_gate.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestReadGate : public QObject {
    Q_OBJECT
private slots:
    void presence()
    {
        FakeTime time;
        int fired = 0;
        ReadGate gate(time, [&] { ++fired; });

        // Not armed: presence does nothing.
        gate.visibility(true, true);
        time.advance(Millis(5000));
        QCOMPARE(fired, 0);

        gate.arm();
        gate.visibility(true, false); // in the background
        time.advance(Millis(5000));
        QCOMPARE(fired, 0);

        gate.visibility(true, true);
        time.advance(Millis(500));
        gate.visibility(true, true); // a running timer is not restarted
        time.advance(Millis(400));
        gate.visibility(false, true); // scrolled away at 0.9 s
        time.advance(Millis(200));
        gate.visibility(true, true); // back: a new full second
        time.advance(Millis(999));
        QCOMPARE(fired, 0);
        time.advance(Millis(1));
        QCOMPARE(fired, 1);

        // Once only.
        gate.visibility(true, true);
        gate.input();
        time.advance(Millis(3000));
        QCOMPARE(fired, 1);
        QVERIFY(!gate.isArmed());
    }

    void inputAndDisposal()
    {
        FakeTime time;
        int fired = 0;
        ReadGate gate(time, [&] { ++fired; });
        gate.arm();
        gate.visibility(false, false);
        gate.input(); // wherever the view is
        QCOMPARE(fired, 1);

        gate.arm();
        gate.visibility(true, true);
        gate.dispose();
        time.advance(Millis(2000));
        gate.input();
        QCOMPARE(fired, 1);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestReadGate)
#include "tst_read_gate.moc"
