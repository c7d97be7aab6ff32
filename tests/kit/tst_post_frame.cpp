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
