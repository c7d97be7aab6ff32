// The slot marks: the badge's text and pop, the cross-fade's lengths, the tray's placement and
// the signal edge of the light and dark sets.
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "lists/ui/slot_marks.h"
#include "platform/platform_settings.h"

#include <QImage>
#include <algorithm>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The box of the pixels painted with any ink.
QRect inked(const QImage &img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

} // namespace

class TestSlotMarks : public QObject {
    Q_OBJECT
private slots:
    void badgeText()
    {
        QCOMPARE(slotBadgeText(99), QStringLiteral("99"));
        QCOMPARE(slotBadgeText(100), QStringLiteral("99+"));
        QCOMPARE(slotBadgeText(1), QStringLiteral("1"));
    }

    void badgePop()
    {
        platform::PlatformSettings settings;
        QWidget w;
        SlotBadgePop pop(&w, &settings);
        pop.setCount(3); // first build: full size, no pop
        QVERIFY(!pop.isPopping());
        QCOMPARE(pop.opacity(), 1.0);
        pop.setCount(5);
        QVERIFY(pop.isPopping());
        QVERIFY(pop.opacity() < 0.5);
        QVERIFY(pop.scale() < 0.97);
        QTRY_VERIFY(!pop.isPopping());
        QCOMPARE(pop.scale(), 1.0);
        pop.setCount(3); // smaller: the number changes, no pop
        QVERIFY(!pop.isPopping());
        QCOMPARE(pop.count(), 3);

        settings.setReducedMotion(true);
        pop.setCount(9);
        QVERIFY(!pop.isPopping());
    }

    void fadeLengths_data()
    {
        QTest::addColumn<SlotState>("from");
        QTest::addColumn<SlotState>("to");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("ms");
        QTest::newRow("dark to lit") << SlotState::dark << SlotState::lit << false << 160;
        QTest::newRow("lit to ember") << SlotState::lit << SlotState::ember << false << 240;
        QTest::newRow("ember to dark") << SlotState::ember << SlotState::dark << false << 400;
        QTest::newRow("off to dark") << SlotState::off << SlotState::dark << false << 400;
        QTest::newRow("reduced, to ember") << SlotState::lit << SlotState::ember << true << 120;
        QTest::newRow("reduced, to dark") << SlotState::lit << SlotState::dark << true << 120;
    }
    void fadeLengths()
    {
        QFETCH(SlotState, from);
        QFETCH(SlotState, to);
        QFETCH(bool, reduced);
        QFETCH(int, ms);
        platform::PlatformSettings settings;
        settings.setReducedMotion(reduced);
        QWidget w;
        SlotFade fade(&w, &settings);
        fade.setState(from);
        QVERIFY(!fade.isFading()); // the first state shows at once
        fade.setState(to);
        QVERIFY(fade.isFading()); // under reduced motion too: only shorter
        QCOMPARE(int(fade.duration().count()), ms);

        // While fading both drawings are painted; afterwards only the new one.
        QList<SlotState> drawn;
        QImage img = blank(4, 4);
        QPainter p(&img);
        fade.paint(p, [&](QPainter &, SlotState s) { drawn.append(s); });
        QCOMPARE(drawn, (QList<SlotState>{from, to}));
        QTRY_VERIFY(!fade.isFading());
        drawn.clear();
        fade.paint(p, [&](QPainter &, SlotState s) { drawn.append(s); });
        QCOMPARE(drawn, QList<SlotState>{to});
    }

    void trayCentredInWideArea()
    {
        for (SlotState state : {SlotState::lit, SlotState::ember}) {
            QImage img = blank(30, 24);
            QPainter p(&img);
            paintSlotTray(p, QRectF(0, 0, 30, 24), state, Qt::black, false, QColor(0xE4, 0xB6, 0x5A));
            p.end();
            const QRect box = inked(img);
            // The 24-unit square sits at x 3..27: the tray's right side near 20 units, the slot from 3.
            QVERIFY2(box.left() >= 5 && box.left() <= 7, qPrintable(QString::number(box.left())));
            QVERIFY2(box.right() >= 22 && box.right() <= 24, qPrintable(QString::number(box.right())));
        }
    }

    void signalEdgeOnlyInLight()
    {
        const RuvoType type = RuvoType::desktopSet();
        const QColor edgeLight = RuvoTokens::clearDeskLight().signalEdge;
        for (const RuvoTokens *t : {&RuvoTokens::clearDeskLight(), &RuvoTokens::clearDeskDark()}) {
            QImage img = blank(40, 24);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, false);
            paintSlotBadge(p, 4, 12, 7, false, *t, type);
            p.end();
            // The badge's first pixels half way down: the dark edge in light, only the fill in dark.
            int x = 0;
            while (x < img.width() && img.pixelColor(x, 12) == QColor(Qt::white))
                ++x;
            int darkest = 255;
            for (int i = x; i < x + 3; ++i)
                darkest = std::min(darkest, qGray(img.pixel(i, 12)));
            if (t == &RuvoTokens::clearDeskLight())
                QVERIFY2(darkest < qGray(edgeLight.rgb()) + 50, qPrintable(QString::number(darkest)));
            else
                QVERIFY2(darkest > qGray(t->signal.rgb()) - 30, qPrintable(QString::number(darkest)));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSlotMarks)
#include "tst_slot_marks.moc"
