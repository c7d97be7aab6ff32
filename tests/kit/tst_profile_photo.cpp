/*
 * Checks how a photo's size is read from its leading bytes and how the photo is decoded to a
 * bounded size. Small builders put PNG and JPEG bytes together by hand, so the table rows can
 * spoil one field at a time. failure() turns the outcome of profilePhotoDimensions into text,
 * which dimensions() compares with the row's message. The decoding tests mostly use real images
 * encoded by Qt and wait for decodeProfilePhoto through runSync.
 */
#include "base/api_exception.h"
#include "kit/ui/profile_photo_decode.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

const QString kInvalid = "Choose a valid JPEG or PNG photo.";
const QString kTooLarge = "Choose a smaller photo (up to 16 megapixels).";

// High byte first, as PNG stores its numbers, whatever the byte order of the machine: 8192
// (0x2000) becomes 00 00 20 00.
QByteArray be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    // The length is given because the bytes may hold zeros and have no terminator.
    return QByteArray(b, 4);
}
QByteArray be16(quint16 v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}

// A PNG signature and IHDR header only: enough for the size check.
QByteArray pngHeader(quint32 w, quint32 h)
{
    // Signature (8), length (4), type (4), width (4), height (4) and five more header bytes: 29 in
    // all, with the size in bytes 16 to 23. The length 13 counts the two sizes and the last five
    // bytes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + QByteArray(5, '\0');
}

// A JPEG start marker, then the given segments (marker byte, payload).
QByteArray jpeg(const QList<std::pair<quint8, QByteArray>> &segments, const QByteArray &fill = {})
{
    QByteArray out("\xFF\xD8", 2);
    // A JPEG segment's length counts its own two bytes, hence the + 2: "JFIF" is written with
    // length 6. The fill goes in front of the marker's 0xFF.
    for (const auto &[m, payload] : segments)
        out += fill + QByteArray(1, char(0xFF)) + char(m) + be16(quint16(payload.size() + 2)) + payload;
    return out;
}

// The payload of a frame segment: precision, height, width, component count and three bytes for
// each of the three components, 15 bytes in all. JPEG puts the height first, so the arguments are
// written in swapped order.
QByteArray frame(quint16 w, quint16 h)
{
    return QByteArray(1, 8) + be16(h) + be16(w) + QByteArray(1, 3) + QByteArray(9, 1);
}

// A real image of one colour, encoded in memory.
QByteArray encoded(QSize size, const char *format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 160));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

// Empty when the size could be read. A status other than 400 comes back as "status N", which
// equals no expected message, so the row fails and shows the number.
QString failure(const QByteArray &bytes)
{
    try {
        profilePhotoDimensions(bytes);
        return {};
    } catch (const ApiException &e) {
        return e.status() == 400 ? e.message() : "status " + QString::number(e.status());
    }
}

} // namespace

class TestProfilePhoto : public QObject {
    Q_OBJECT
private slots:
    // 8192 x 2048 and 4096 x 4096 are both exactly 16,777,216 pixels and pass; 4097 x 4097 is just
    // over. 8193 x 1 has few pixels and is refused for its long side.
    void dimensions_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("png 8192 x 2048") << pngHeader(8192, 2048) << QSize(8192, 2048) << "";
        QTest::newRow("png 4096 x 4096") << pngHeader(4096, 4096) << QSize(4096, 4096) << "";
        QTest::newRow("png 8193 x 1") << pngHeader(8193, 1) << QSize() << kTooLarge;
        QTest::newRow("png 4097 x 4097") << pngHeader(4097, 4097) << QSize() << kTooLarge;
        QTest::newRow("png zero width") << pngHeader(0, 10) << QSize() << kTooLarge;
        QTest::newRow("png zero height") << pngHeader(10, 0) << QSize() << kTooLarge;
        // The height ends with byte 24, so its last byte is cut off.
        QTest::newRow("png 23 bytes") << pngHeader(10, 10).left(23) << QSize() << kInvalid;
        QTest::newRow("png without IHDR first")
            << QByteArray(pngHeader(10, 10)).replace("IHDR", "IDAT") << QSize() << kInvalid;
        QTest::newRow("png bad chunk length")
            << QByteArray(pngHeader(10, 10)).replace(8, 4, be32(14)) << QSize() << kInvalid;
        QTest::newRow("empty") << QByteArray() << QSize() << kInvalid;
        // The header is good; the padding alone fills the limit, so the total is 29 bytes over it.
        QTest::newRow("too many bytes") << pngHeader(10, 10) + QByteArray(maxProfilePhotoBytes, '\0') << QSize()
                                        << kInvalid;
        QTest::newRow("gif") << QByteArray("GIF89a\x0a\x00\x0a\x00", 10) << QSize() << kInvalid;
        QTest::newRow("jpeg baseline") << jpeg({{0xE0, "JFIF"}, {0xC0, frame(640, 480)}}) << QSize(640, 480) << "";
        QTest::newRow("jpeg progressive") << jpeg({{0xC2, frame(300, 200)}}) << QSize(300, 200) << "";
        QTest::newRow("jpeg fill bytes") << jpeg({{0xDB, QByteArray(10, 1)}, {0xC1, frame(12, 34)}},
                                                 QByteArray(3, char(0xFF)))
                                         << QSize(12, 34) << "";
        // A restart marker has no length after it; mid(2) drops the second start marker.
        QTest::newRow("jpeg restart marker without length")
            << QByteArray("\xFF\xD8\xFF\xD0", 4) + jpeg({{0xC0, frame(5, 6)}}).mid(2) << QSize(5, 6) << "";
        QTest::newRow("jpeg scan before frame")
            << jpeg({{0xDA, QByteArray(10, 1)}, {0xC0, frame(5, 6)}}) << QSize() << kInvalid;
        QTest::newRow("jpeg end before frame") << QByteArray("\xFF\xD8\xFF\xD9", 4) << QSize() << kInvalid;
        // Of the ten bytes seven are left: the segment claims six bytes from its length on, and
        // three are there.
        QTest::newRow("jpeg segment past end") << jpeg({{0xE0, "JFIF"}}).left(7) << QSize() << kInvalid;
        QTest::newRow("jpeg short frame") << jpeg({{0xC0, QByteArray(5, 1)}}) << QSize() << kInvalid;
        QTest::newRow("jpeg too large") << jpeg({{0xC0, frame(8193, 10)}}) << QSize() << kTooLarge;
        QTest::newRow("jpeg zero height") << jpeg({{0xC0, frame(10, 0)}}) << QSize() << kTooLarge;
        QTest::newRow("jpeg no marker") << QByteArray("\xFF\xD8\x00\x00", 4) << QSize() << kInvalid;
        QTest::newRow("jpeg only fill") << QByteArray("\xFF\xD8\xFF\xFF", 4) << QSize() << kInvalid;
    }
    void dimensions()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QString, error);
        QCOMPARE(failure(bytes), error);
        if (error.isEmpty())
            QCOMPARE(profilePhotoDimensions(bytes), size);
    }

    // The longer side is brought down to 512 and the other follows: 600 x 1200 gives 600 * 512 /
    // 1200 = 256. For 2000 x 3 the short side would be 0.77, and is kept at 1.
    void decodedSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("1024 x 512 png") << QSize(1024, 512) << QSize(512, 256) << QByteArray("png");
        QTest::newRow("513 x 1 png") << QSize(513, 1) << QSize(512, 1) << QByteArray("png");
        QTest::newRow("300 x 200 jpeg kept") << QSize(300, 200) << QSize(300, 200) << QByteArray("jpeg");
        QTest::newRow("600 x 1200 jpeg") << QSize(600, 1200) << QSize(256, 512) << QByteArray("jpeg");
        QTest::newRow("2000 x 3 rounds up to 1") << QSize(2000, 3) << QSize(512, 1) << QByteArray("png");
    }
    void decodedSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, decoded);
        QFETCH(QByteArray, format);
        QCOMPARE(profilePhotoTargetSize(source), decoded);
        const QImage img = test::runSync(decodeProfilePhoto(encoded(source, format)));
        QCOMPARE(img.size(), decoded);
    }

    void decodeFailures()
    {
        // The header says PNG but the body is not one.
        QVERIFY_THROWS_EXCEPTION(ApiException,
                                 test::runSync(decodeProfilePhoto(pngHeader(10, 10) + QByteArray(100, 'x'))));
        QVERIFY_THROWS_EXCEPTION(ApiException, test::runSync(decodeProfilePhoto(pngHeader(9000, 9000))));
        // A JPEG header in front of PNG data is decoded as JPEG only, so it fails.
        const QByteArray png = encoded({20, 20}, "png");
        // The JPEG frame also says 20 x 20, so the size alone gives no reason to refuse it.
        QVERIFY_THROWS_EXCEPTION(ApiException, decodeProfilePhotoNow(jpeg({{0xC0, frame(20, 20)}}) + png));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestProfilePhoto)
#include "tst_profile_photo.moc"
