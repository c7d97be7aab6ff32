/*
 * Picks, reads, recognises and cleans a profile photo. readProfilePhoto enforces the size limit
 * and checks the type by content; stripPhotoMetadata checks the type again and hands the bytes to
 * the JPEG or PNG walker. Both walkers copy the wanted pieces into a new array without decoding
 * the image, and throw as soon as a length or marker does not fit the data.
 */
#include "account/profile_photo_file.h"

#include "base/api_exception.h"

namespace ruvo {

namespace {

const QString kDamaged = QStringLiteral("Choose a valid JPEG or PNG photo.");
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Reads four bytes, most significant first; the caller must have checked that they exist. The
// quint8 casts keep a byte such as 0xFF from being sign-extended over the higher bits.
quint32 be32(const QByteArray &b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
           | quint32(quint8(b[at + 3]));
}

[[noreturn]] void damaged() { throw ApiException(400, kDamaged); }

// Which application segments carry the image's colour or layout rather than facts about it.
bool keepsJpegSegment(quint8 marker, const QByteArray &bytes, qsizetype payload, qsizetype length)
{
    // The length is compared first so that a short segment cannot match with bytes of the next
    // one. The size is passed explicitly because some identifiers end in a zero byte, where a C
    // string would stop.
    const auto startsWith = [&](const char *id, qsizetype n) {
        return length >= n && bytes.mid(payload, n) == QByteArray(id, n);
    };
    if (marker == 0xFE)
        return false; // comment
    if (marker < 0xE0 || marker > 0xEF)
        return true; // tables, frame headers, restart interval: the image itself
    switch (marker) {
    case 0xE0:
        return startsWith("JFIF\0", 5) || startsWith("JFXX\0", 5);
    case 0xE2:
        return startsWith("ICC_PROFILE\0", 12);
    case 0xEE:
        return startsWith("Adobe", 5);
    default:
        return false;
    }
}

// Walks the segments up to the first scan. The first two bytes are copied unchecked, so the caller
// must have recognised the type already.
QByteArray stripJpeg(const QByteArray &b)
{
    const qsizetype n = b.size();
    QByteArray out;
    out.reserve(n);
    out.append(b.constData(), 2); // FF D8
    qsizetype p = 2;
    while (true) {
        if (p >= n || quint8(b[p]) != 0xFF)
            damaged();
        qsizetype i = p;
        // A marker may be preceded by several 0xFF fill bytes; they are skipped and a single one
        // is written back.
        while (i < n && quint8(b[i]) == 0xFF)
            ++i;
        if (i >= n)
            damaged();
        const quint8 m = quint8(b[i]);
        p = i + 1;
        if (m == 0x00)
            damaged();
        if (m == 0xD9) { // end of image before any scan
            damaged();
        }
        // These markers stand alone, with no length field, so the next marker follows directly.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            out.append(char(0xFF)).append(char(m));
            continue;
        }
        if (p + 2 > n)
            damaged();
        // The length includes its own two bytes, so less than 2 is impossible. A value of 16 means
        // 14 bytes of payload starting at p + 2.
        const qsizetype length = (qsizetype(quint8(b[p])) << 8) | quint8(b[p + 1]);
        if (length < 2 || p + length > n)
            damaged();
        if (m == 0xDA) {
            // The scan and everything after it is image data: kept as it is.
            out.append(char(0xFF)).append(b.constData() + i, n - i);
            return out;
        }
        // i is at the marker byte, so 1 + length copies the marker, the length field and the
        // payload.
        if (keepsJpegSegment(m, b, p + 2, length - 2))
            out.append(char(0xFF)).append(b.constData() + i, 1 + length);
        p += length;
    }
}

// Chunks are kept or dropped whole, checksum included, so no checksum has to be worked out again.
// Running out of data before IEND counts as damage, and bytes after IEND are not copied.
QByteArray stripPng(const QByteArray &b)
{
    static const QList<QByteArray> dropped{"tEXt", "zTXt", "iTXt", "tIME", "eXIf"};
    const qsizetype n = b.size();
    QByteArray out = kPngSignature;
    out.reserve(n);
    qsizetype p = 8;
    while (true) {
        // Twelve bytes are the least a chunk takes: length, type and checksum of four each. This
        // also makes the be32 read valid and keeps n - p - 12 from going negative.
        if (p + 12 > n)
            damaged();
        const qint64 length = be32(b, p);
        if (length > n - p - 12)
            damaged();
        const QByteArray type = b.mid(p + 4, 4);
        // The length field counts the data alone, so a chunk with 13 bytes of data takes 25.
        const qsizetype whole = 12 + qsizetype(length);
        if (!dropped.contains(type))
            out.append(b.constData() + p, whole);
        p += whole;
        if (type == "IEND")
            return out;
    }
}

} // namespace

QCoro::Task<AttachableFiles> pickProfilePhotoFiles(ProfilePhotoFileDialog &dialog)
{
    QCoro::Task<AttachableFiles> choosing = dialog.chooseFiles(
        kProfilePhotoDialogTitle, {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")});
    co_return co_await std::move(choosing);
}

QString profilePhotoContentType(const QByteArray &bytes)
{
    if (bytes.size() >= 8 && bytes.startsWith(kPngSignature))
        return QStringLiteral("image/png");
    if (bytes.size() >= 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 && quint8(bytes[2]) == 0xFF)
        return QStringLiteral("image/jpeg");
    throw ApiException(400, kProfilePhotoWrongType);
}

QCoro::Task<QByteArray> readProfilePhoto(AttachableFilePtr file)
{
    std::optional<qint64> size = file->lengthSync();
    if (!size) {
        QCoro::Task<std::optional<qint64>> measuring = file->length();
        size = co_await std::move(measuring);
    }
    // A size that stays unknown is refused like one that is too large. Exactly 5,242,880 bytes
    // still passes. The check comes before reserve(), which bounds the memory asked for.
    if (!size || *size <= 0 || *size > kProfilePhotoFileLimit)
        throw ApiException(413, kProfilePhotoTooLarge);
    QByteArray bytes;
    bytes.reserve(*size);
    ChunkSourcePtr source = file->openRead();
    while (std::optional<QByteArray> chunk = source->next()) {
        // A file that grows while it is read stops here, before more than the limit is held.
        if (bytes.size() + chunk->size() > kProfilePhotoFileLimit) {
            source->cancel();
            throw ApiException(413, kProfilePhotoTooLarge);
        }
        bytes += *chunk;
    }
    // The measured size was above zero, but the file may have been emptied before it was read.
    if (bytes.isEmpty())
        throw ApiException(413, kProfilePhotoTooLarge);
    // Called only for its exception; the returned type is not needed here.
    profilePhotoContentType(bytes);
    co_return bytes;
}

QByteArray stripPhotoMetadata(const QByteArray &bytes)
{
    const QString type = profilePhotoContentType(bytes);
    return type == QStringLiteral("image/png") ? stripPng(bytes) : stripJpeg(bytes);
}

} // namespace ruvo
