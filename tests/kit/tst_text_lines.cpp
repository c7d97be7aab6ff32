// A line shaped once for painting draws as text drawn directly does, elides to its width, and is
// shaped again only when its text, font or width changes.

#include "kit/ui/text_lines.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Opaque white under both drawings, so that antialiased edges blend with the same ground and the
// images can be compared exactly.
QImage canvas()
{
    QImage img(160, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

} // namespace

class TestTextLines : public QObject {
    Q_OBJECT
private slots:
    void aShapedLineDrawsAsTextDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::newRow("a name and a time") << QStringLiteral("Ann Lee · 09:05") << ShapedLine::kUnbounded;
        QTest::newRow("elided") << QStringLiteral("a file name far too long for its place.pdf") << qreal(90);
        QTest::newRow("empty") << QString() << ShapedLine::kUnbounded;
    }
    void aShapedLineDrawsAsTextDoes()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFont font;
        font.setPixelSize(14);
        const QFontMetricsF fm(font);
        // An infinite width means no elision, so the text is expected back unchanged; at 90 the
        // font metrics give the expected shortened text.
        const QString shown = std::isfinite(width) ? fm.elidedText(text, Qt::ElideRight, width) : text;

        ShapedLine line;
        QVERIFY(line.set(text, font, width));
        QCOMPARE(line.shown(), shown);
        // Less than a pixel of difference is allowed, as shaping and metrics may round the advance
        // differently.
        QVERIFY(std::abs(line.width() - fm.horizontalAdvance(shown)) < 1);

        QImage direct = canvas(), drawn = canvas();
        {
            QPainter p(&direct);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QPointF(4, 24), shown);
        }
        {
            QPainter p(&drawn);
            line.draw(p, QPointF(4, 24), Qt::black);
        }
        // No tolerance here: the same font, pen and baseline point must give the same pixels.
        QCOMPARE(drawn, direct);
    }

    void shapedAgainOnlyWhenSomethingChanged()
    {
        QFont font;
        font.setPixelSize(14);
        ShapedLine line;
        QVERIFY(line.set(QStringLiteral("09:05"), font));
        // The return value tells whether the line was shaped, so the same arguments a second time
        // give false.
        QVERIFY(!line.set(QStringLiteral("09:05"), font));
        QVERIFY(line.set(QStringLiteral("09:06"), font));
        // Ten pixels are too few for five 14-pixel characters, so the shown text must differ from
        // the one set.
        QVERIFY(line.set(QStringLiteral("09:06"), font, 10));
        QVERIFY(line.shown() != QStringLiteral("09:06"));
        QVERIFY(!line.set(QStringLiteral("09:06"), font, 10));
        QFont bold = font;
        bold.setBold(true);
        QVERIFY(line.set(QStringLiteral("09:06"), bold, 10));
        // After this even unchanged arguments shape the line again.
        line.invalidate();
        QVERIFY(line.set(QStringLiteral("09:06"), bold, 10));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestTextLines)
#include "tst_text_lines.moc"
