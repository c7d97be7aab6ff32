#include "kit/ui/post_frame.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestPostFrame : public QObject {
    Q_OBJECT
private slots:
    void runsOnceTheLayoutIsDone()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A label added now has no geometry yet; after the frame it has.
        auto *label = new QLabel(QStringLiteral("later"), &window);
        layout->addWidget(label);
        QRect seen;
        afterNextFrame(label, [&] { seen = label->geometry(); });
        QVERIFY(seen.isNull());
        QTRY_VERIFY(!seen.isNull());
        QCOMPARE(seen, label->geometry());
        QVERIFY(seen.width() > 0);
    }

    // Asked for before the change that repaints (as a read mark is, before its row is made), the
    // work still runs after the paint (work for the next frame alone may run before it); off
    // screen it runs without one.
    void afterNextPaintFollowsThePaint()
    {
        struct Painted : QWidget {
            QStringList *log = nullptr;
            void paintEvent(QPaintEvent *) override { *log << "paint"; }
        };
        QWidget window;
        window.resize(300, 200);
        auto *child = new Painted;
        QStringList log;
        child->log = &log;
        child->setParent(&window);
        child->setGeometry(0, 0, 100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(log.contains("paint"));
        log.clear();

        afterNextPaint(child, [&] { log << "after"; });
        child->update();
        QTRY_COMPARE(log, (QStringList{"paint", "after"}));

        log.clear();
        window.hide();
        afterNextPaint(child, [&] { log << "hidden"; });
        QTRY_COMPARE(log, QStringList{"hidden"});
    }

    // Asked after a quiet spell the work runs at once; asked again within the frame it runs once,
    // when the frame is over; run now, nothing waits any more.
    void aPacerRunsAtMostOnceAFrame()
    {
        FakeTime time;
        int runs = 0;
        FramePacer pacer(time, time, [&] { ++runs; });
        pacer.ask();
        QCOMPARE(runs, 1);
        time.advance(Millis(5));
        pacer.ask();
        pacer.ask();
        QCOMPARE(runs, 1);
        QVERIFY(pacer.waiting());
        time.advance(Millis(10));
        QCOMPARE(runs, 1);
        time.advance(Millis(1));
        QCOMPARE(runs, 2);
        QVERIFY(!pacer.waiting());

        time.advance(Millis(40));
        pacer.ask();
        QCOMPARE(runs, 3);
        time.advance(Millis(1));
        pacer.ask();
        pacer.runNow();
        QCOMPARE(runs, 4);
        QVERIFY(!pacer.waiting());
        time.advance(Millis(50));
        QCOMPARE(runs, 4);
    }

    void flushRunsWhatWaitsNowOnly()
    {
        QObject context;
        QStringList ran;
        afterNextFrame(&context, [&] {
            ran << "first";
            // Registered while the callbacks run: waits for the frame after.
            afterNextFrame(&context, [&] { ran << "next frame"; });
        });
        {
            QObject gone;
            afterNextFrame(&gone, [&] { ran << "dropped"; });
        }
        QCOMPARE(pendingFrameCallbacks(), 2);
        QCOMPARE(flushFrameCallbacks(), 1);
        QCOMPARE(ran, QStringList{"first"});
        QCOMPARE(pendingFrameCallbacks(), 1);
        QTRY_COMPARE(ran, (QStringList{"first", "next frame"}));
        QCOMPARE(pendingFrameCallbacks(), 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPostFrame)
#include "tst_post_frame.moc"
