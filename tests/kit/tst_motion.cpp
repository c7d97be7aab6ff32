#include "base/clock.h"
#include "platform/platform_settings.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"
#include "kit/ui/workspace_motion_effects.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include "support/animations.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;
using ruvo::test::finishAnimations;

namespace {

// The cubic Bézier (0.22, 1, 0.36, 1) solved numerically, to check the easing against.
double bezierAt(double x)
{
    auto coord = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (coord(mid, 0.22, 0.36) < x ? lo : hi) = mid;
    }
    return coord((lo + hi) / 2, 1.0, 1.0);
}

// A plain block of colour, counting its paints.
class Block : public QWidget {
public:
    Block(QColor colour, QWidget *parent) : QWidget(parent), m_colour(colour) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    int count(QObject *o) const { return m_counts.value(o); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    QHash<QObject *, int> m_counts;
};

// Whether c lies within 3 of a blended e of the way from `from` to `to`.
bool blended(QColor c, QColor from, QColor to, double e)
{
    const auto near = [e](int got, int a, int b) { return std::abs(got - (a + (b - a) * e)) <= 3; };
    return near(c.red(), from.red(), to.red()) && near(c.green(), from.green(), to.green())
           && near(c.blue(), from.blue(), to.blue());
}

} // namespace

class TestMotion : public QObject {
    Q_OBJECT
    platform::PlatformSettings settings;

private slots:
    void init() { settings.setReducedMotion(false); }

    void arrivalQueueKeepsTheLast32()
    {
        FakeTime time;
        WorkspaceArrivalQueue queue(time);
        for (int i = 0; i < 33; ++i) {
            queue.mark(QString::number(i));
            time.advance(10ms);
        }
        QCOMPARE(queue.size(), 32);
        QVERIFY(!queue.claim(QStringLiteral("0")));
        QVERIFY(queue.claim(QStringLiteral("1")));
    }

    void arrivalQueueClaims_data()
    {
        QTest::addColumn<qint64>("ageUs"); // now minus the mark's time
        QTest::addColumn<bool>("claimed");
        QTest::newRow("at once") << qint64(0) << true;
        QTest::newRow("600 ms") << qint64(600'000) << true;
        QTest::newRow("601 ms") << qint64(601'000) << false;
        QTest::newRow("clock went back") << qint64(-1) << false;
    }
    void arrivalQueueClaims()
    {
        QFETCH(qint64, ageUs);
        QFETCH(bool, claimed);
        FakeTime time;
        WorkspaceArrivalQueue queue(time);
        queue.mark(QStringLiteral("m1"));
        QCOMPARE(queue.claim(QStringLiteral("m1"), time.nowUs() + ageUs), claimed);
        // The mark is gone either way: a second claim fails.
        QCOMPARE(queue.size(), 0);
        QVERIFY(!queue.claim(QStringLiteral("m1"), time.nowUs()));
    }

    void arrivalQueueMarksAgain()
    {
        FakeTime time;
        WorkspaceArrivalQueue queue(time);
        queue.mark(QStringLiteral("a"));
        queue.mark(QStringLiteral("b"));
        time.advance(500ms);
        queue.mark(QStringLiteral("a")); // later time, same place in the order
        QCOMPARE(queue.size(), 2);
        time.advance(200ms);
        QVERIFY(queue.claim(QStringLiteral("a")));  // 200 ms after its second mark
        QVERIFY(!queue.claim(QStringLiteral("b"))); // 700 ms old

        // Marking drops marks older than 600 ms, keeping one exactly 600 ms old.
        queue.mark(QStringLiteral("c"));
        time.advance(600ms);
        queue.mark(QStringLiteral("d"));
        QCOMPARE(queue.size(), 2);
        time.advance(1ms);
        queue.mark(QStringLiteral("e"));
        QCOMPARE(queue.size(), 2);
        queue.clear();
        QCOMPARE(queue.size(), 0);
    }

    void durationsAndCurve()
    {
        QCOMPARE(workspaceMotionDuration(&settings), 180ms);
        QCOMPARE(workspaceMotionDuration(&settings, 200ms), 200ms);
        QCOMPARE(RuvoMotion::fade(&settings, 180ms), 180ms);
        QCOMPARE(RuvoMotion::move(&settings), 180ms);
        settings.setReducedMotion(true);
        QVERIFY(RuvoMotion::reduced(&settings));
        QCOMPARE(workspaceMotionDuration(&settings, 160ms), 0ms);
        QCOMPARE(RuvoMotion::fade(&settings, 180ms), 120ms);
        QCOMPARE(RuvoMotion::move(&settings), 0ms);
        // Without settings motion is not reduced.
        QVERIFY(!RuvoMotion::reduced(nullptr));
        QCOMPARE(workspaceMotionDuration(nullptr), 180ms);

        QCOMPARE(ruvoCurveAt(0), 0.0);
        QCOMPARE(ruvoCurveAt(1), 1.0);
        for (double x : {0.1, 0.25, 0.5, 0.8})
            QVERIFY2(std::abs(ruvoCurveAt(x) - bezierAt(x)) < 0.01, qPrintable(QString::number(x)));
    }

    void pressShrinksWhilePointerIsDown()
    {
        QPushButton button(QStringLiteral("Send"));
        provideScope<platform::PlatformSettings>(&button, &settings);
        button.resize(80, 32);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        WorkspacePress *press = WorkspacePress::attach(&button, 0.97);
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] { ++clicks; });

        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(press->targetScale(), 0.97);
        finishAnimations(press);
        QCOMPARE(press->currentScale(), 0.97);
        QTest::mouseRelease(&button, Qt::LeftButton);
        finishAnimations(press);
        QCOMPARE(press->currentScale(), 1.0);
        QCOMPARE(clicks, 1); // the button's own click still happens

        // A press the system cancels returns the control to full size.
        QTest::mousePress(&button, Qt::LeftButton);
        QTouchEvent cancel(QEvent::TouchCancel);
        QCoreApplication::sendEvent(&button, &cancel);
        QCOMPARE(press->targetScale(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton);

        press->setEnabled(false);
        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(press->targetScale(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton);

        press->setEnabled(true);
        settings.setReducedMotion(true);
        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(press->targetScale(), 1.0);
        QCOMPARE(press->currentScale(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton);

        // Turned on in the middle of a press: back to full size at once.
        settings.setReducedMotion(false);
        QTest::mousePress(&button, Qt::LeftButton);
        finishAnimations(press);
        QCOMPARE(press->currentScale(), 0.97);
        settings.setReducedMotion(true);
        QCOMPARE(press->currentScale(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton);
    }

    void arrivalAnimatesOnce()
    {
        WorkspaceArrival arrival;
        QCOMPARE(arrival.value(), 1.0); // settled until told otherwise
        // Its end is told, so what draws a row for it knows when to stop.
        bool toldSettled = false;
        connect(&arrival, &WorkspaceArrival::changed, this, [&] { toldSettled = !arrival.isRunning(); });
        int asked = 0;
        arrival.resolve([&] {
            ++asked;
            return true;
        });
        QVERIFY(arrival.isRunning());
        QCOMPARE(arrival.opacity(), 0.0);
        QCOMPARE(arrival.offsetY(), 6.0);
        toldSettled = false;
        finishAnimations(&arrival);
        QVERIFY(toldSettled);
        QCOMPARE(arrival.opacity(), 1.0);
        QCOMPARE(arrival.offsetY(), 0.0);
        arrival.resolve([&] {
            ++asked;
            return true;
        });
        QCOMPARE(asked, 1);
        QVERIFY(!arrival.isRunning());
    }

    void arrivalUnderReducedMotion()
    {
        settings.setReducedMotion(true);
        WorkspaceArrival settled(nullptr, &settings);
        int asked = 0;
        settled.resolve([&] {
            ++asked;
            return true;
        });
        QCOMPARE(asked, 1); // still claims its mark
        QVERIFY(!settled.isRunning());
        QCOMPARE(settled.opacity(), 1.0);

        settings.setReducedMotion(false);
        WorkspaceArrival running(nullptr, &settings);
        running.resolve([] { return true; });
        QVERIFY(running.isRunning());
        settings.setReducedMotion(true);
        QVERIFY(!running.isRunning());
        QCOMPARE(running.value(), 1.0);

        // A widget row reads the settings its list finds.
        settings.setReducedMotion(true);
        QWidget list;
        provideScope<platform::PlatformSettings>(&list, &settings);
        WorkspaceArrival row(&list);
        row.resolve([] { return true; });
        QVERIFY(!row.isRunning());
    }

    // The arriving row is drawn with its children as one picture in its own rect: nothing of it at
    // the start, faded and lowered mid-way without reaching the row below, as it stands at the
    // end; a frame repaints that row alone.
    void arrivalDrawsTheRowItIsShownOn()
    {
        QWidget list;
        provideScope<platform::PlatformSettings>(&list, &settings);
        list.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        list.setPalette(palette);
        list.resize(120, 100);
        auto *row = new Block(Qt::blue, &list);
        row->setGeometry(0, 20, 120, 40);
        auto *child = new Block(Qt::red, row);
        child->setGeometry(10, 10, 20, 20);
        auto *below = new Block(Qt::green, &list);
        below->setGeometry(0, 60, 120, 40);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        WorkspaceArrival arrival(&list);
        arrival.resolve([] { return true; });
        arrival.drawOn(row);
        QCOMPARE(arrival.drawnOn(), row);
        QVariantAnimation *anim = ruvo::test::animationUnderWay(&arrival);
        QVERIFY(anim);
        // Its time moves only as the test sets it.
        anim->pause();
        anim->setCurrentTime(0);
        QImage shot = list.grab().toImage();
        QCOMPARE(shot.pixelColor(60, 40), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(20, 40), QColor(Qt::white));

        // A frame: the row alone is painted again (with the list under it).
        PaintCounter frames;
        list.installEventFilter(&frames);
        below->installEventFilter(&frames);
        anim->setCurrentTime(anim->duration() / 10);
        QTRY_VERIFY(frames.count(&list) > 0);
        QCOMPARE(frames.count(below), 0);
        const double e = arrival.opacity(), dy = arrival.offsetY();
        QVERIFY2(e > 0.2 && e < 0.9 && dy > 1, qPrintable(QStringLiteral("%1 %2").arg(e).arg(dy)));
        const int lowered = int(std::ceil(dy));
        shot = list.grab().toImage();
        QCOMPARE(shot.pixelColor(60, 20), QColor(Qt::white)); // the row's top is lowered
        QVERIFY(blended(shot.pixelColor(60, 20 + lowered), Qt::white, Qt::blue, e));
        QVERIFY(blended(shot.pixelColor(60, 59), Qt::white, Qt::blue, e));
        QCOMPARE(shot.pixelColor(60, 61), QColor(Qt::green)); // cut at the row's edge
        // The child with it, faded and lowered alike.
        QVERIFY(blended(shot.pixelColor(20, 30 + lowered), Qt::white, Qt::red, e));
        QVERIFY(blended(shot.pixelColor(20, 30 + 20 + lowered - 2), Qt::white, Qt::red, e));
        QVERIFY(blended(shot.pixelColor(20, 30 + 20 + lowered + 1), Qt::white, Qt::blue, e));
        // The picture is kept from frame to frame, and taken again when what the row holds changes.
        child->hide();
        anim->setCurrentTime(anim->duration() / 5);
        shot = list.grab().toImage();
        QVERIFY(blended(shot.pixelColor(20, 40), Qt::white, Qt::blue, arrival.opacity()));

        anim->setCurrentTime(anim->duration());
        QVERIFY(!arrival.isRunning());
        QCOMPARE(arrival.drawnOn(), nullptr);
        shot = list.grab().toImage();
        QCOMPARE(shot.pixelColor(60, 20), QColor(Qt::blue));
        QCOMPARE(shot.pixelColor(60, 61), QColor(Qt::green));
        // Let go: the child paints by itself again.
        child->show();
        QCOMPARE(list.grab().toImage().pixelColor(20, 30), QColor(Qt::red));
        const int childPaints = child->paints;
        child->update();
        QTRY_VERIFY(child->paints > childPaints);

        // A settled arrival draws on nothing.
        arrival.drawOn(row);
        QCOMPARE(arrival.drawnOn(), nullptr);
    }

    void selectionIndicator()
    {
        WorkspaceSelectionIndicator bar;
        provideScope<platform::PlatformSettings>(&bar, &settings);
        QCOMPARE(bar.sizeHint(), QSize(3, 26));
        bar.setSelected(true);
        QCOMPARE(bar.value(), 1.0); // the first state shows without animating
        bar.setSelected(false);
        QCOMPARE(bar.value(), 1.0);
        finishAnimations(&bar);
        QCOMPARE(bar.value(), 0.0);
        settings.setReducedMotion(true);
        bar.setSelected(true);
        QCOMPARE(bar.value(), 1.0);
        QVERIFY(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // A speaking border or a hover fill: jumps while hidden or at its first state, eases while shown,
    // and a change of mind mid-way starts from where it stands, not from the old end.
    void easedValue()
    {
        QWidget owner;
        EasedValue value(&owner);
        value.setTarget(1, 200ms);
        QCOMPARE(value.value(), 1.0);
        value.setTarget(0, 200ms); // hidden
        QCOMPARE(value.value(), 0.0);

        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        value.setTarget(1, 200ms);
        QVERIFY(value.isRunning());
        auto *anim = owner.findChild<QVariantAnimation *>();
        anim->setCurrentTime(100);
        const qreal midway = value.value();
        QVERIFY(midway > 0 && midway < 1);
        value.setTarget(0, 200ms);
        QCOMPARE(value.value(), midway);
        QCOMPARE(anim->startValue().toReal(), midway);
        finishAnimations(&owner);
        QCOMPARE(value.value(), 0.0);

        value.setTarget(1, 0ms); // reduced motion
        QVERIFY(!value.isRunning());
        QCOMPARE(value.value(), 1.0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMotion)
#include "tst_motion.moc"
