/*
 * Checks the brand mark as a contour in unit coordinates, as pixels painted off screen, and as
 * widgets inside a themed host. The pixel tests share one path: paintMark renders a slot state
 * with the colours of a token set, and the test then reads single pixels or counts matching ones
 * in the slot. The widget tests look at geometry, at repaints and at what accessibility announces.
 */
#include "kit/theme/ui/brand_mark.h"
#include "theme_host.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::FixedHost;

namespace {

constexpr int kSize = 200;

QImage paintMark(SlotState state, const RuvoTokens &t)
{
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Cleared first, whatever the mark leaves uncovered
    // has alpha 0, which the ember test relies on.
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintRuvoBrand(p, QRectF(0, 0, kSize, kSize), t.ink, state, t.signal, t.signalEdge);
    return img;
}

// True when the pixel is nearly opaque and each channel is within tol. The alpha floor keeps out
// clear pixels, whose zero channels would otherwise match a near-black. With tol 2, a red of 228
// accepts 226 to 230.
bool near(QColor a, QColor b, int tol = 12)
{
    return a.alpha() > 200 && std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
           && std::abs(a.blue() - b.blue()) <= tol;
}

// Pixels of the slot bar's rectangle that look like `c`.
int countInSlot(const QImage &img, QColor c)
{
    // The slot is given in fractions of the mark, so both corners are scaled to pixels.
    // toAlignedRect rounds outward, and QRect's bottom and right are inclusive, hence the <= in
    // the loops.
    const QRect slot = QRectF(ruvoBrandSlot().topLeft() * kSize, ruvoBrandSlot().bottomRight() * kSize).toAlignedRect();
    int n = 0;
    for (int y = slot.top(); y <= slot.bottom(); ++y)
        for (int x = slot.left(); x <= slot.right(); ++x)
            n += near(img.pixelColor(x, y), c);
    return n;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
};

} // namespace

class TestBrandMark : public QObject {
    Q_OBJECT
private slots:
    void contourLeavesTheOpeningAndSlot()
    {
        const QPainterPath &path = ruvoBrandPath();
        // Going down at x = 0.1, the contour is solid at 0.1 and 0.9 and cut by the slot at 0.56.
        QVERIFY(path.contains(QPointF(0.1, 0.1)));
        QVERIFY(path.contains(QPointF(0.1, 0.9)));
        QVERIFY(!path.contains(QPointF(0.5, 0.4)));  // the inner opening
        QVERIFY(!path.contains(QPointF(0.1, 0.56))); // the slot, joined to the left edge
        QVERIFY(!path.contains(QPointF(0.5, 0.9)));  // below the bowl, right of the stem
    }

    void litSlotOnEachSet()
    {
        const RuvoTokens &light = RuvoTokens::clearDeskLight();
        const QImage onLight = paintMark(SlotState::lit, light);
        const QPoint centre =
            (QRectF(ruvoBrandSlot().topLeft() * kSize, ruvoBrandSlot().bottomRight() * kSize)).center().toPoint();
        // The fill is sampled once with a tight tolerance; the thin edge is counted over the whole
        // slot with the wider default.
        QVERIFY(near(onLight.pixelColor(centre), QColor::fromRgba(0xFFE4B65A), 2));
        QVERIFY(countInSlot(onLight, QColor::fromRgba(0xFF755413)) > 10); // the edge

        const RuvoTokens &dark = RuvoTokens::clearDeskDark();
        const QImage onDark = paintMark(SlotState::lit, dark);
        QVERIFY(near(onDark.pixelColor(centre), dark.signal, 2));
        QCOMPARE(countInSlot(onDark, QColor::fromRgba(0xFF755413)), 0); // transparent edge: none
    }

    void emberOutlinesOnly()
    {
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        const QImage img = paintMark(SlotState::ember, t);
        const QPoint centre =
            QRectF(ruvoBrandSlot().topLeft() * kSize, ruvoBrandSlot().bottomRight() * kSize).center().toPoint();
        // Alpha 0 means that neither the signal colour nor the ink reaches the middle of the slot.
        QCOMPARE(img.pixelColor(centre).alpha(), 0);
        QVERIFY(countInSlot(img, t.signal) > 20);
    }

    void darkLooksLikeOff()
    {
        QCOMPARE(paintMark(SlotState::dark, RuvoTokens::clearDeskLight()),
                 paintMark(SlotState::off, RuvoTokens::clearDeskLight()));
    }

    void tileGeometry()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskDark()));
        auto *mark = new RuvoMark(40, SlotState::off, &host);
        // Both sizes scale with the tile: 40 * 0.24 = 9.6 and 40 * 0.57 = 22.8.
        QCOMPARE(mark->cornerRadius(), 9.6);
        QCOMPARE(mark->innerSize(), 22.8);
        QCOMPARE(mark->sizeHint(), QSize(40, 40));
        mark->resize(40, 40);
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Without DrawWindowBackground in the flags, the corner pixel stays clear unless the mark
        // itself paints it.
        mark->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0);                             // rounded corner
        QCOMPARE(img.pixelColor(4, 20), RuvoTokens::clearDeskDark().desk);     // the tile
        QCOMPARE(img.pixelColor(12, 12), RuvoTokens::clearDeskDark().deskInk); // the mark
    }

    void labelOnlyChangesWhatIsAnnounced()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *mark = new RuvoBrandMark(34, RuvoTokens::clearDeskLight().deskInk, &host);
        // Away from the mark: the window paints what waits together, so once this has painted
        // again a repaint the label asked for would have come with it.
        auto *beside = new QWidget(&host);
        beside->setGeometry(60, 60, 20, 20);
        host.resize(100, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(mark);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::NoRole);

        PaintCounter counter;
        PaintCounter besideCounter;
        // The filters go in after the window is exposed, so paints from before that are not
        // counted.
        mark->installEventFilter(&counter);
        beside->installEventFilter(&besideCounter);
        mark->setLabel(QStringLiteral("Ruvo"));
        beside->update();
        QTRY_VERIFY(besideCounter.paints > 0);
        QCOMPARE(counter.paints, 0);
        // The interface was fetched before the label was set, so its role and name have to be read
        // live.
        QCOMPARE(iface->role(), QAccessible::Graphic);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Ruvo"));

        // The counter does see a repaint when one is due, so the zero above means something.
        mark->setSlotState(SlotState::lit);
        QTRY_VERIFY(counter.paints > 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestBrandMark)
#include "tst_brand_mark.moc"
