#pragma once
// What a paste finds on the clipboard besides text: the files a file manager copied and a picture.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QMimeData;

namespace ruvo::platform {

struct ClipboardSnapshot {
    // The plain text; none when the clipboard has no text.
    std::optional<QString> text{};
    // The copied list of URIs (file managers put the copied files here).
    QList<QUrl> urls{};
    // A picture as the clipboard holds it: PNG or bitmap bytes as they came, anything else as PNG.
    std::optional<QByteArray> imageBytes{};
};

ClipboardSnapshot clipboardSnapshot(const QMimeData *data);
// The system clipboard now (empty without a GUI application).
ClipboardSnapshot readClipboard();

enum class PathKind { file, folder, other };
// Looked at without following a link: a link, a device or a missing path is "other".
PathKind pathKind(const QString &path);

} // namespace ruvo::platform
