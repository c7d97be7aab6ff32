#include "compose/pasted_files.h"

#include "base/text_trim.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace ruvo {

namespace {

// File managers here put the copied file's "file:" address beside its URI list; that text is the
// copy itself, not a link to paste.
bool namesCopiedFile(const QString &text, const QList<QUrl> &urls)
{
    const QUrl url(text);
    if (!url.isLocalFile())
        return false;
    for (const QUrl &u : urls)
        if (u.isLocalFile() && u.toLocalFile() == url.toLocalFile())
            return true;
    return false;
}

} // namespace

bool isCopiedLink(const QString &trimmedText)
{
    static const QRegularExpression link(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:\\S+$"));
    return link.match(trimmedText).hasMatch();
}

AttachableFiles readClipboardFiles(const platform::ClipboardSnapshot &clipboard, const QDateTime &now)
{
    const QString text = trimText(clipboard.text.value_or(QString()));
    if (!text.isEmpty() && isCopiedLink(text) && !namesCopiedFile(text, clipboard.urls))
        return {};
    if (!clipboard.urls.isEmpty()) {
        AttachableFiles files;
        for (const QUrl &url : clipboard.urls) {
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            switch (platform::pathKind(path)) {
            case platform::PathKind::folder:
                throw ClipboardFileException(kPasteFolderRefused);
            case platform::PathKind::other:
                return {};
            case platform::PathKind::file:
                files.append(std::make_shared<LocalAttachableFile>(path));
                break;
            }
        }
        return files;
    }
    if (text.isEmpty() && clipboard.imageBytes && !clipboard.imageBytes->isEmpty()) {
        auto [bytes, extension] = normalizePastedImage(*clipboard.imageBytes);
        return {std::make_shared<BytesAttachableFile>(pastedImageName(now, extension), std::move(bytes))};
    }
    return {};
}

namespace {

quint32 le32(const QByteArray &b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
           | quint32(uchar(b[at + 3])) << 24;
}

quint16 le16(const QByteArray &b, int at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }

} // namespace

bool bitmapHoldsItsPixels(const QByteArray &bytes)
{
    constexpr qint64 kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4)
        return false;
    // The headers this check can read: the 12-byte core header, and the info headers of 40 bytes
    // and more, which all begin alike. What any other header says cannot be checked, so it fails.
    const quint32 infoSize = le32(bytes, kFileHeader);
    const bool core = infoSize == 12;
    const bool info =
        infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    if ((!core && !info) || bytes.size() < kFileHeader + qint64(infoSize))
        return false;
    const qint64 dataStart = le32(bytes, 10);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitsPerPixel = 0;
    quint32 compression = 0;
    if (core) {
        width = le16(bytes, 18);
        height = le16(bytes, 20);
        bitsPerPixel = le16(bytes, 24);
    } else {
        width = qint32(le32(bytes, 18));
        height = qint32(le32(bytes, 22));
        bitsPerPixel = le16(bytes, 28);
        compression = le32(bytes, 30);
    }
    height = height < 0 ? -height : height;
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16
                            || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (width <= 0 || height <= 0 || !knownDepth || dataStart > bytes.size())
        return false;
    // Width and height are below 2^32 and a pixel at most 32 bits: every product below stays far
    // inside 64 bits, and the row count is compared by division.
    const qint64 data = bytes.size() - dataStart;
    switch (compression) {
    case 0:   // uncompressed
    case 3:   // bit fields
    case 6: { // alpha bit fields
        // Every row but the last padded to 4 bytes; some writers leave the last one short.
        const qint64 row = (bitsPerPixel * width + 31) / 32 * 4;
        const qint64 lastRow = (bitsPerPixel * width + 7) / 8;
        return lastRow <= data && height - 1 <= (data - lastRow) / row;
    }
    case 1:
    case 2:
        // Run-length coding: two bytes say at most 255 pixels, and each row ends with two more.
        return width * height <= data * 128 && height * 2 <= data;
    default:
        return false; // coded in a way this check cannot measure
    }
}

std::pair<QByteArray, QString> normalizePastedImage(const QByteArray &bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 'B' && bytes[1] == 'M') {
        // A header may claim far more pixels than the bytes hold: such a bitmap is never decoded.
        if (!bitmapHoldsItsPixels(bytes))
            return {bytes, QStringLiteral("bmp")};
        QByteArray png;
        {
            const QImage frame = QImage::fromData(bytes, "BMP");
            QBuffer buffer(&png);
            if (frame.isNull() || !buffer.open(QIODevice::WriteOnly) || !frame.save(&buffer, "PNG"))
                png.clear();
        }
        if (png.isEmpty())
            return {bytes, QStringLiteral("bmp")};
        return {png, QStringLiteral("png")};
    }
    return {bytes, QStringLiteral("png")};
}

QString pastedImageName(const QDateTime &time, const QString &extension)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("Pasted image %1-%2-%3 %4.%5.%6.%7")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(extension);
}

} // namespace ruvo
