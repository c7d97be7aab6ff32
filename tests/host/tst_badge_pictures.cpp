// The unread badges as pictures: tray (over a stand-in icon) and overlay, at 16 and 32 pixels, for
// 1, 7 and "9+", with the text coverage drawn here in place of Windows' font. Saved beside the
// test's data as badges.png, eight times enlarged, to be looked at.
#include "badge.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;

namespace {

// White text in the layout's text box, as the icon drawing does, read back as coverage.
std::vector<float> textCoverage(int size, bool withBase, const QString &text)
{
    const BadgeGeometry g = BadgeLayout(size, withBase);
    QImage canvas(size, size, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    QFont font;
    font.setPixelSize(std::max(int(std::lround(2 * g.radius * (text.size() == 1 ? 0.72 : 0.6))), 6));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(g.textLeft, g.textTop, g.textRight - g.textLeft, g.textBottom - g.textTop), Qt::AlignCenter, text);
    p.end();
    std::vector<float> coverage(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            coverage[size_t(y * size + x)] = float(qGreen(canvas.pixel(x, y))) / 255.0f;
    return coverage;
}

// A stand-in application icon: an opaque teal square with a lighter frame.
std::vector<uint32_t> baseIcon(int size)
{
    std::vector<uint32_t> px(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[size_t(y * size + x)] = (x == 0 || y == 0 || x == size - 1 || y == size - 1) ? 0xFF7FD6CCu : 0xFF1F8A80u;
    return px;
}

} // namespace

class TestBadgePictures : public QObject {
    Q_OBJECT
private slots:
    void badges()
    {
        const int scale = 8;
        const QStringList texts{"1", "7", "9+"};
        QImage sheet(((16 + 8) + (32 + 8)) * 3 * scale + 4 * scale, (32 + 8) * scale * 2, QImage::Format_ARGB32);
        sheet.fill(QColor(0xe8, 0xea, 0xed));
        QPainter out(&sheet);
        for (int row = 0; row < 2; ++row) {
            const bool withBase = row == 0;
            int left = 0;
            for (const QString &text : texts) {
                for (int size : {16, 32}) {
                    std::vector<uint32_t> px =
                        withBase ? baseIcon(size) : std::vector<uint32_t>(size_t(size) * size, 0);
                    const std::vector<float> coverage = textCoverage(size, withBase, text);
                    CompositeBadge(px.data(), size, withBase, coverage.data());

                    // The text never leaves the disc: every pixel outside it is untouched base or cleared.
                    const BadgeGeometry g = BadgeLayout(size, withBase);
                    int white = 0;
                    for (int y = 0; y < size; ++y) {
                        for (int x = 0; x < size; ++x) {
                            const uint32_t p = px[size_t(y * size + x)];
                            const double d = std::hypot(x + 0.5 - g.centreX, y + 0.5 - g.centreY);
                            if (d > g.radius + 0.5)
                                QVERIFY2(p != 0xFFFFFFFFu, qPrintable(QString("%1 at %2,%3").arg(text).arg(x).arg(y)));
                            else if (p == 0xFFFFFFFFu)
                                ++white;
                        }
                    }
                    QVERIFY2(white > 0, qPrintable(text));

                    QImage icon(reinterpret_cast<const uchar *>(px.data()), size, size, QImage::Format_ARGB32);
                    out.drawImage(
                        QRect(left + 4 * scale, row * (32 + 8) * scale + 4 * scale, size * scale, size * scale),
                        icon.copy());
                    left += (size + 8) * scale;
                }
            }
        }
        out.end();
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        QVERIFY(sheet.save(dir + "/badges.png"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestBadgePictures)
#include "tst_badge_pictures.moc"
