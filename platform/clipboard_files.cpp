/*
 * Reads text, URLs and at most one picture from clipboard data, and tells files from folders by
 * path. The three parts are filled independently, so copied files that also come as text give
 * both.
 */
#include "platform/clipboard_files.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <sys/stat.h>

namespace ruvo::platform {

ClipboardSnapshot clipboardSnapshot(const QMimeData *data)
{
    ClipboardSnapshot out;
    if (!data)
        return out;
    if (data->hasText())
        out.text = data->text();
    if (data->hasUrls())
        out.urls = data->urls();
    // Bytes in their own form first, so a PNG is never encoded again.
    for (const char *type : {"image/png", "image/bmp"}) {
        if (data->hasFormat(QLatin1String(type))) {
            // An empty PNG entry does not end the search: bitmap bytes are tried next, then the
            // decoded image.
            const QByteArray bytes = data->data(QLatin1String(type));
            if (!bytes.isEmpty()) {
                out.imageBytes = bytes;
                return out;
            }
        }
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        // A null image or a failed encoding leaves imageBytes unset rather than empty.
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") && !png.isEmpty())
            out.imageBytes = png;
    }
    return out;
}

ClipboardSnapshot readClipboard()
{
    // The clipboard needs a QGuiApplication; with a plain QCoreApplication the cast gives null and
    // the snapshot is empty.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QClipboard *clipboard = app ? QGuiApplication::clipboard() : nullptr;
    return clipboardSnapshot(clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr);
}

PathKind pathKind(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || lstat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::other;
    if (S_ISDIR(st.st_mode))
        return PathKind::folder;
    return S_ISREG(st.st_mode) ? PathKind::file : PathKind::other;
}

} // namespace ruvo::platform
