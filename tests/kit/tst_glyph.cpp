/*
 * Checks glyphs at three levels: the parts they are made of, the pixels RuvoGlyphPainter leaves,
 * and the icons and widgets that show them. Most pixel tests draw through paintGlyph, which puts
 * the box at (4, 4) on a transparent image, and then read alpha back with alphaAt or inkOf; hence
 * the many "4 +" coordinates. Glyph paths are laid out on a 24-unit square, so at size 48
 * positions double. Rendered glyphs stay in a cache that outlasts a single test, so the test that
 * counts its entries clears it first.
 */
#include "kit/theme/icons.h"
#include "kit/theme/path_parser.h"
#include "kit/theme/ui/glyph.h"
#include "theme_host.h"

#include <QPainter>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using ruvo::test::FixedHost;

namespace {

// Without a canvas size the image is the box rounded up plus 8, a margin of 4 px on each side, so
// ink that spills a little over the box is still seen. Tests with empty or negative boxes pass
// their own canvas so that stray ink has somewhere to show.
QImage paintGlyph(RuvoGlyph g, QColor color, QSizeF box, bool alternate = false, QSize canvas = {})
{
    if (canvas.isEmpty())
        canvas = QSize(int(std::ceil(box.width())) + 8, int(std::ceil(box.height())) + 8);
    QImage img(canvas, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    RuvoGlyphPainter(g, color, alternate).paint(p, QRectF(QPointF(4, 4), box));
    return img;
}

int alphaAt(const QImage &img, int x, int y) { return qAlpha(img.pixel(x, y)); }

// sum / 255 is the inked area in pixels, with edge pixels counted by their coverage. bounds takes
// in even the faintest pixel and stays null when nothing was drawn.
struct Ink {
    int maxAlpha = 0;
    qint64 sum = 0;
    QRect bounds;
};

// The colour of the first fully opaque pixel.
QColor solidColour(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == 255)
                return img.pixelColor(x, y);
    // An invalid colour equals none of the expected ones, so an image without an opaque pixel
    // fails the comparison.
    return {};
}

Ink inkOf(const QImage &img)
{
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int a = alphaAt(img, x, y);
            ink.maxAlpha = std::max(ink.maxAlpha, a);
            ink.sum += a;
            if (a > 0)
                ink.bounds |= QRect(x, y, 1, 1);
        }
    return ink;
}

} // namespace

class TestGlyph : public QObject {
    Q_OBJECT
private slots:
    // Pins the enum order through the names, then the path data. Paths are collected in sets, so
    // one shared by several glyphs or by both forms counts once.
    void setOrderAndData()
    {
        const QStringList names{
            "inbox", "saved", "people", "person", "chats", "search", "back", "forward", "chevronUp", "chevronDown",
            "command", "filter", "plus", "fold", "more", "close", "mention", "approval", "thread", "task", "missedCall",
            "call", "notSent", "photo", "file", "attach", "mic", "micOff", "send", "reaction", "reply", "done", "later",
            "info", "video", "hangUp", "bell", "moon", "lock",
            // the sign-in pages' and the link menu's
            "server", "arrowForward", "personAdd", "shield", "cloudOff", "eye", "eyeOff", "copy", "openInNew", "link"};
        QStringList actual;
        // Split after lock, the last of the first 39 glyphs, so that a change among the ten later
        // ones does not shift the first count.
        QSet<QString> paths, laterPaths;
        for (RuvoGlyph g : allRuvoGlyphs()) {
            actual << ruvoGlyphName(g);
            for (bool alt : {false, true})
                for (const RuvoGlyphPart &part : ruvoGlyphPartsFor(g, alt)) {
                    QVERIFY2(!RuvoPathParser::parse(part.pathData)->isEmpty(), qPrintable(part.toString()));
                    (int(g) <= int(RuvoGlyph::lock) ? paths : laterPaths).insert(part.pathData);
                    // A dot size belongs to dot parts alone: strokes and fills must have none, and
                    // a dot must have one.
                    QCOMPARE(part.dotSize > 0, part.partInk == RuvoGlyphInk::dot);
                }
        }
        QCOMPARE(actual, names);
        QCOMPARE(paths.size(), 67);
        QCOMPARE(laterPaths.size(), 10);
        // The later glyphs are single strokes.
        for (int g = int(RuvoGlyph::server); g < ruvoGlyphCount; ++g) {
            QCOMPARE(ruvoGlyphData(RuvoGlyph(g)).parts.size(), 1);
            QCOMPARE(ruvoGlyphData(RuvoGlyph(g)).parts.first().partInk, RuvoGlyphInk::stroke);
        }
        QStringList withAlternate;
        for (RuvoGlyph g : allRuvoGlyphs())
            if (ruvoGlyphHasAlternate(g))
                withAlternate << ruvoGlyphName(g);
        QCOMPARE(withAlternate, QStringList({"inbox", "saved", "people", "person", "chats", "search"}));
        // Without a filled form, the alternate flag changes nothing.
        QCOMPARE(ruvoGlyphPartsFor(RuvoGlyph::lock, true), ruvoGlyphPartsFor(RuvoGlyph::lock, false));
        // Also fixes the text form of a part, which the failure message above prints.
        QCOMPARE(ruvoGlyphData(RuvoGlyph::inbox).parts[1].toString(), QString("stroke(M4 12h7)"));
    }

    void emptyBoxOrTransparentPaintsNothing_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QColor>("color");
        QTest::newRow("zero width") << QSizeF(0, 24) << QColor(Qt::black);
        QTest::newRow("zero height") << QSizeF(24, 0) << QColor(Qt::black);
        QTest::newRow("negative") << QSizeF(-5, 24) << QColor(Qt::black);
        QTest::newRow("transparent") << QSizeF(24, 24) << QColor(0, 0, 0, 0);
    }
    // Uses the filled form, so a fill that ignores the box or the colour's alpha would be caught
    // as well as a stroke.
    void emptyBoxOrTransparentPaintsNothing()
    {
        QFETCH(QSizeF, box);
        QFETCH(QColor, color);
        for (RuvoGlyph g : allRuvoGlyphs())
            QCOMPARE(inkOf(paintGlyph(g, color, box, true, QSize(40, 40))).maxAlpha, 0);
    }

    void halfAlphaHasNoDarkerOverlaps()
    {
        // Both strokes of the cross overlap in the middle; fill-then-stroke parts overlap too.
        for (RuvoGlyph g : {RuvoGlyph::close, RuvoGlyph::people, RuvoGlyph::plus}) {
            for (bool alt : {false, true}) {
                const QImage img = paintGlyph(g, QColor(20, 40, 200, 128), {48, 48}, alt);
                const Ink ink = inkOf(img);
                // Laying one half-transparent shape over another would give about 128 + 64 = 192
                // where they cross, far outside this range. The lower limit catches a glyph that
                // came out too faint.
                QVERIFY2(ink.maxAlpha <= 129 && ink.maxAlpha >= 126, qPrintable(QString::number(ink.maxAlpha)));
            }
        }
        const QImage cross = paintGlyph(RuvoGlyph::close, QColor(20, 40, 200, 128), {48, 48});
        // The arms cross at the centre, (24, 24) in a 48 px box, so that pixel must match the
        // single-layer alpha.
        QVERIFY(std::abs(alphaAt(cross, 4 + 24, 4 + 24) - 128) <= 1);
    }

    void nonSquareBoxIsCentred()
    {
        // The glyph keeps its 24 px square inside the 72 px box. The 48 px left over are shared
        // between both sides, so the ink moves right by 24 and keeps its size.
        const Ink wide = inkOf(paintGlyph(RuvoGlyph::plus, Qt::black, {72, 24}));
        const Ink square = inkOf(paintGlyph(RuvoGlyph::plus, Qt::black, {24, 24}));
        QCOMPARE(wide.bounds.size(), square.bounds.size());
        QCOMPARE(wide.bounds.left() - square.bounds.left(), 24);
        QCOMPARE(wide.bounds.top(), square.bounds.top());
    }

    void strokesKeepTheirWeightAtEverySize()
    {
        // Alpha summed across the vertical bar of the plus, on its middle row: 1.5 px of ink.
        for (int size : {16, 24, 48}) {
            const QImage img = paintGlyph(RuvoGlyph::plus, Qt::black, QSizeF(size, size));
            // The row is 8/24 of the way down: box row 5 at size 16, 8 at size 24 and 16 at size
            // 48.
            const int y = 4 + int(size * 8.0 / 24); // above the horizontal bar
            // Adding up coverage gives the bar's width even where its edges fall inside a pixel. A
            // stroke that scaled with the box would measure 3 at size 48.
            double sum = 0;
            for (int x = 0; x < img.width(); ++x)
                sum += alphaAt(img, x, y) / 255.0;
            QVERIFY2(std::abs(sum - 1.5) < 0.1, qPrintable(QString("%1: %2").arg(size).arg(sum)));
        }
    }

    void dotsOnly()
    {
        const QImage img = paintGlyph(RuvoGlyph::more, Qt::black, {24, 24});
        const Ink ink = inkOf(img);
        // This makes r 1.1, so the three discs cover about 11.4 px and the sum may be off by 1.7.
        const double r = 0.35 + 0.75;
        // Anti-aliased coverage of such small discs runs a little under the exact area.
        QVERIFY(std::abs(ink.sum / 255.0 - 3 * M_PI * r * r) < 0.15 * 3 * M_PI * r * r);
        // Centres at 5.5, 12 and 18.5 on the middle row; nothing between the dots.
        for (double cx : {5.5, 12.0, 18.5})
            QVERIFY(alphaAt(img, 4 + int(cx), 4 + 12) > 100 || alphaAt(img, 4 + int(cx) - 1, 4 + 12) > 100);
        // Column 9 is in the gap: the first dot ends near 6.6 and the second starts near 10.9.
        QCOMPARE(alphaAt(img, 4 + 9, 4 + 12), 0);
        QVERIFY(ink.bounds.height() <= 4);
    }

    void alternateInboxCutsTheSlotLine()
    {
        // Size 48: the slot line runs from (8, 24) to (22, 24) inside the filled tray.
        const QImage img = paintGlyph(RuvoGlyph::inbox, Qt::black, {48, 48}, true);
        // x = 15 is the middle of the line from 8 to 22. The next check, 6 px lower, shows that
        // the tray around the cut is still filled.
        QCOMPARE(alphaAt(img, 4 + 15, 4 + 24), 0);
        QCOMPARE(alphaAt(img, 4 + 15, 4 + 30), 255);
        QCOMPARE(alphaAt(img, 4 + 30, 4 + 24), 255); // right of the line's end
    }

    void alternatePeopleKeepsAClearance()
    {
        // Size 48: the front head's outline reaches x = 26.75; the gap clears to 27.75 across the
        // back head, which is filled further right.
        const QImage img = paintGlyph(RuvoGlyph::people, Qt::black, {48, 48}, true);
        const int y = 4 + 16;
        QCOMPARE(alphaAt(img, 4 + 25, y), 255);
        // The pixel spans 27 to 28 and the gap ends at 27.75, so about a quarter of it may be
        // inked: 64 of 255.
        QVERIFY(alphaAt(img, 4 + 27, y) < 80);
        QCOMPARE(alphaAt(img, 4 + 32, y), 255);
        // The main form strokes instead: the inside of the front head is empty.
        const QImage outline = paintGlyph(RuvoGlyph::people, Qt::black, {48, 48}, false);
        // The same point is empty in the stroked form and solid in the filled one, which shows
        // that the flag really changed the drawing.
        QCOMPARE(alphaAt(outline, 4 + 19, y), 0);
        QCOMPARE(alphaAt(img, 4 + 19, y), 255);
    }

    void cacheByGlyphColourSizeAndRatio()
    {
        clearRuvoGlyphCache();
        paintGlyph(RuvoGlyph::bell, Qt::red, {20, 20});
        paintGlyph(RuvoGlyph::bell, Qt::red, {20, 20});
        // The second identical paint reused the first entry. Blue, 24 px and ratio 2 then each
        // differ in one part of the key and bring the count to 4.
        QCOMPARE(ruvoGlyphCacheCount(), 1);
        paintGlyph(RuvoGlyph::bell, Qt::blue, {20, 20});
        paintGlyph(RuvoGlyph::bell, Qt::red, {24, 24});
        QImage hiDpi(64, 64, QImage::Format_ARGB32_Premultiplied);
        hiDpi.setDevicePixelRatio(2);
        hiDpi.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&hiDpi);
            RuvoGlyphPainter(RuvoGlyph::bell, Qt::red).paint(p, QRectF(0, 0, 20, 20));
        }
        QCOMPARE(ruvoGlyphCacheCount(), 4);
        // At ratio 2 the rendering has twice the device pixels, not a stretched 1x image.
        const QRect at1 = inkOf(paintGlyph(RuvoGlyph::bell, Qt::red, {20, 20})).bounds;
        const QRect at2 = inkOf(hiDpi).bounds;
        // Antialiasing may add or drop a pixel at either edge, hence the 2 px of slack.
        QVERIFY(std::abs(at2.width() - 2 * at1.width()) <= 2);
        QVERIFY(std::abs(at2.height() - 2 * at1.height()) <= 2);
    }

    void repaintTest()
    {
        const RuvoGlyphPainter a(RuvoGlyph::bell, Qt::red);
        QVERIFY(!RuvoGlyphPainter(RuvoGlyph::bell, Qt::red).shouldRepaint(a));
        QVERIFY(RuvoGlyphPainter(RuvoGlyph::moon, Qt::red).shouldRepaint(a));
        // One step of alpha already counts as another colour.
        QVERIFY(RuvoGlyphPainter(RuvoGlyph::bell, QColor(255, 0, 0, 254)).shouldRepaint(a));
        QVERIFY(RuvoGlyphPainter(RuvoGlyph::bell, Qt::red, true).shouldRepaint(a));
    }

    void actionIcons()
    {
        const QIcon icon = ruvoGlyphIcon(RuvoGlyph::done, Qt::black);
        const QImage normal = icon.pixmap(QSize(16, 16), 2.0).toImage();
        // The size is given in logical pixels, so 16 at ratio 2 means 32 device pixels.
        QCOMPARE(normal.size(), QSize(32, 32));
        QCOMPARE(inkOf(normal).maxAlpha, 255);
        const QImage disabled = icon.pixmap(QSize(16, 16), 2.0, QIcon::Disabled).toImage();
        // With no colour given for the disabled mode, the glyph is drawn at less than half
        // strength.
        QVERIFY(inkOf(disabled).maxAlpha < 128);
        // A colour of its own for the disabled mode.
        const QIcon own = ruvoGlyphIcon(RuvoGlyph::shield, QColor(255, 0, 0), QColor(0, 0, 255));
        QCOMPARE(solidColour(own.pixmap(QSize(24, 24)).toImage()), QColor(255, 0, 0));
        // solidColour looks for an opaque pixel, so this also shows that a given disabled colour
        // is not faded.
        QCOMPARE(solidColour(own.pixmap(QSize(24, 24), QIcon::Disabled).toImage()), QColor(0, 0, 255));
    }

    // An icon in a token colour follows its theme.
    void tokenColourFollowsTheTheme()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *icon = new RuvoIcon(RuvoGlyph::cloudOff, 24.0, Token::accent, &host);
        QCOMPARE(icon->sizeHint(), QSize(24, 24));
        QCOMPARE(icon->resolvedColor(), RuvoTokens::clearDeskLight().accent);
        // The icon holds the token, not the colour it resolved to, so the same widget gives the
        // dark theme's accent after the switch.
        host.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        QCOMPARE(icon->resolvedColor(), RuvoTokens::clearDeskDark().accent);
        icon->setColor(QColor(1, 2, 3)); // an explicit colour wins
        QCOMPARE(icon->resolvedColor(), QColor(1, 2, 3));
    }

    void iconResolvesFromItsTheme()
    {
        QWidget root;
        setRuvoIconTheme(&root, RuvoIconTheme{18.0, QColor(10, 20, 30), 0.5});
        // Created without size or colour, so both come from the theme set on its parent.
        auto *themed = new RuvoIcon(RuvoGlyph::bell, &root);
        auto *own = new RuvoIcon(RuvoGlyph::bell, 16.0, QColor(200, 0, 0, 200), "Alerts", false, &root);
        QCOMPARE(themed->sizeHint(), QSize(18, 18));
        // rgb() leaves the alpha out; the theme's opacity is checked on the next line, where 255 *
        // 0.5 rounds to 128.
        QCOMPARE(themed->resolvedColor().rgb(), QColor(10, 20, 30).rgb());
        QCOMPARE(themed->resolvedColor().alpha(), 128);
        QCOMPARE(own->sizeHint(), QSize(16, 16));
        // 200 * 0.5 = 100.
        QCOMPARE(own->resolvedColor().alpha(), 100); // the theme's opacity halves an own colour too
        QCOMPARE(own->accessibleName(), QString("Alerts"));
        QCOMPARE(themed->accessibleName(), QString());
        const QImage shot = own->grab().toImage();
        QVERIFY(inkOf(shot).maxAlpha > 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestGlyph)
#include "tst_glyph.moc"
