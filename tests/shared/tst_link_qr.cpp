// The QR code of a link: the quiet margin by size, the code's modules at level L and the smallest
// version, the rounded white square, one image to assistive technology (pictures in the data folder).

#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/link_qr.h"

#include <QAccessible>
#include <QDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

class TestLinkQr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installRuvoStyle(); }

    void drawsTheCodeInsideItsMargin_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("margin");
        QTest::newRow("160") << 160 << 12;
        QTest::newRow("199") << 199 << 12;
        QTest::newRow("200") << 200 << 16;
    }
    void drawsTheCodeInsideItsMargin()
    {
        QFETCH(int, size);
        QFETCH(int, margin);
        OverlayWindow window(fallbackTheme(), QSize(320, 320));
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        const QString link = QStringLiteral("https://ruvo.test/join/3f9c2a7e-guest-link");
        auto *qr = new LinkQr(link, size, page);
        page->layout()->addWidget(qr);
        window.show();
        QCOMPARE(qr->size(), QSize(size, size));
        QCOMPARE(qr->margin(), margin);
        // Level L, smallest version: a link of this length fits version 3 (29 modules).
        QCOMPARE(qr->modules().width, 29);
        QCOMPARE(qr->accessibleName(), QStringLiteral("QR code for this link"));
        QCOMPARE(QAccessible::queryAccessibleInterface(qr)->role(), QAccessible::Graphic);

        QImage image = qr->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        // The top-left finder pattern starts right at the margin; the margin itself stays white.
        QCOMPARE(QColor(image.pixel(margin, margin)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(margin - 1, margin + 2)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(margin + 2, margin - 1)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(size - margin - 1, margin)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(size - margin, margin + 2)), QColor(Qt::white));
        // The hairline border is drawn over the white square.
        QVERIFY(QColor(image.pixel(0, size / 2)) != QColor(Qt::white));
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        QVERIFY(window.grab().save(QDir(dir).filePath(QStringLiteral("link-qr-%1.png").arg(size))));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLinkQr)
#include "tst_link_qr.moc"
