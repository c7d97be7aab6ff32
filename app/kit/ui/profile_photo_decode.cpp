/*
 * Reads a photo's width and height straight from its PNG or JPEG header, refuses sizes out of
 * range, and only then lets Qt's image reader decode it, scaled down. The synchronous decoder
 * makes the header check itself, so it can be called alone. The coroutine checks first, runs that
 * decoder on the global thread pool and resumes through the application object's event loop,
 * carrying the image or the exception across.
 */
#include "kit/ui/profile_photo_decode.h"

#include "base/api_exception.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <cmath>
#include <coroutine>
#include <exception>

namespace ruvo {

namespace {

const char *const kInvalid = "Choose a valid JPEG or PNG photo.";
const char *const kTooLarge = "Choose a smaller photo (up to 16 megapixels).";

[[noreturn]] void invalid() { throw ApiException(400, QString::fromUtf8(kInvalid)); }
[[noreturn]] void tooLarge() { throw ApiException(400, QString::fromUtf8(kTooLarge)); }

quint32 be32(const QByteArray &b, qsizetype at)
{
    // Each byte passes through quint8 because a plain char may be signed, and 0xFF would then
    // widen to 0xFFFFFFFF and overwrite the higher bytes. The caller makes sure that four bytes
    // are there.
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
           | quint32(quint8(b[at + 3]));
}

quint16 be16(const QByteArray &b, qsizetype at) { return quint16((quint8(b[at]) << 8) | quint8(b[at + 1])); }

QSize checked(quint64 w, quint64 h)
{
    // A zero side gets the too-large message too. 8192 x 2048 is exactly 16,777,216 pixels and
    // passes; 8192 x 2049 does not.
    if (w == 0 || h == 0 || w > quint64(maxProfilePhotoSide) || h > quint64(maxProfilePhotoSide)
        || w * h > quint64(maxProfilePhotoPixels))
        tooLarge();
    return QSize(int(w), int(h));
}

bool isPng(const QByteArray &b)
{
    static const char sig[8] = {char(137), 'P', 'N', 'G', '\r', '\n', char(26), '\n'};
    // 24 bytes reach to the end of the height field, so the caller can read both sides without
    // another length check.
    return b.size() >= 24 && std::equal(sig, sig + 8, b.constData());
}

bool isStartOfFrame(quint8 m)
{
    // 0xC4, 0xC8 and 0xCC lie in the same range but do not start a frame, so they carry no
    // dimensions.
    switch (m) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return true;
    default:
        return false;
    }
}

} // namespace

QSize profilePhotoDimensions(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0 || n > maxProfilePhotoBytes)
        invalid();
    if (isPng(bytes)) {
        if (be32(bytes, 8) != 13 || bytes.mid(12, 4) != "IHDR")
            invalid();
        return checked(be32(bytes, 16), be32(bytes, 20));
    }
    if (n >= 4 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8) {
        qsizetype p = 2;
        for (;;) {
            if (p >= n || quint8(bytes[p]) != 0xFF)
                invalid();
            qsizetype i = p + 1;
            // A marker may be preceded by any number of 0xFF fill bytes.
            while (i < n && quint8(bytes[i]) == 0xFF)
                ++i;
            if (i >= n)
                invalid();
            const quint8 m = quint8(bytes[i]);
            p = i + 1;
            // A stuffed zero, the end of the image or the start of the scan data before a frame
            // header means there is no size to find.
            if (m == 0x00 || m == 0xD9 || m == 0xDA)
                invalid();
            // These markers stand alone, without a length field, so p is already at the next
            // marker.
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD8))
                continue;
            if (i + 3 > n)
                invalid();
            const quint16 len = be16(bytes, p);
            if (len < 2)
                invalid();
            // The length counts its own two bytes, so this lands on the next marker; a length
            // below 2 was refused above.
            p += len;
            if (p > n)
                invalid();
            if (isStartOfFrame(m)) {
                // Eight bytes cover length (2), precision (1), height (2), width (2) and component
                // count (1), so the reads below stay inside the segment. Height comes before
                // width.
                if (len < 8)
                    invalid();
                return checked(be16(bytes, i + 6), be16(bytes, i + 4));
            }
        }
    }
    invalid();
}

QSize profilePhotoTargetSize(QSize source)
{
    const int longer = std::max(source.width(), source.height());
    // 4000 x 3000 gives a scale of 0.128 and a result of 512 x 384. For 8192 x 1 the short side
    // rounds to 0, and the clamp lifts it to 1.
    const double scale = longer <= profilePhotoDecodeSide ? 1.0 : double(profilePhotoDecodeSide) / longer;
    auto side = [&](int v) { return std::clamp(int(std::round(v * scale)), 1, profilePhotoDecodeSide); };
    return QSize(side(source.width()), side(source.height()));
}

QImage decodeProfilePhotoNow(const QByteArray &bytes)
{
    const QSize size = profilePhotoDimensions(bytes);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // The format follows the header that was checked, never the codec's own guess.
    QImageReader reader(&buffer, isPng(bytes) ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(profilePhotoAllocationLimitMb);
    reader.setScaledSize(profilePhotoTargetSize(size));
    QImage image = reader.read();
    if (image.isNull())
        invalid();
    return image;
}

namespace {

// Lives in the suspended coroutine's frame, so the worker can write the result through this until
// the coroutine resumes.
struct DecodeAwaiter {
    QByteArray bytes;
    QImage image;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        QPointer<QCoreApplication> app = QCoreApplication::instance();
        QThreadPool::globalInstance()->start([this, h, app] {
            try {
                image = decodeProfilePhotoNow(bytes);
            } catch (...) {
                // An exception must not escape into the pool thread; it is kept here and thrown
                // again in await_resume().
                error = std::current_exception();
            }
            // Queued to the application object, so the coroutine continues on that object's thread
            // and not on the pool's.
            if (app)
                QMetaObject::invokeMethod(
                    app, [h] { h.resume(); }, Qt::QueuedConnection);
        });
    }
    QImage await_resume()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(image);
    }
};

} // namespace

QCoro::Task<QImage> decodeProfilePhoto(QByteArray bytes)
{
    profilePhotoDimensions(bytes); // refuse before any work is handed off
    // A named awaiter: GCC 12 destroys some temporaries of a co_await expression twice.
    DecodeAwaiter awaiter{std::move(bytes), {}, {}};
    co_return co_await awaiter;
}

} // namespace ruvo
