#include "compose/pasted_files.h"

#include "compose/text_trim.h"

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

std::pair<QByteArray, QString> normalizePastedImage(const QByteArray &bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 'B' && bytes[1] == 'M') {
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
