#pragma once
// What a paste into the composer attaches: the files a file manager copied, or a picture when
// the clipboard has no text; a copied link (or nothing attachable) leaves the paste to the text.

#include "base/errors.h"
#include "compose/attachable_file.h"
#include "platform/clipboard_files.h"

#include <QDateTime>
#include <QString>
#include <utility>

namespace ruvo {

inline const QString kPasteFolderRefused =
    QStringLiteral("Folders cannot be attached. Choose individual files, or zip the folder first.");

// A paste that must attach nothing and paste no text; what() is the user's sentence.
class ClipboardFileException : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// A scheme, a colon and no blank: a copied link or other single URI.
bool isCopiedLink(const QString &trimmedText);

// Files beat a picture, and a picture beats text only when there is no text; a copied link
// pastes as text. Fails with ClipboardFileException when a folder was copied. now: local time,
// for the name of a picture. Reads the file system and converts a picture: run it off the UI thread.
AttachableFiles readClipboardFiles(const platform::ClipboardSnapshot &clipboard, const QDateTime &now);

// A bitmap becomes PNG (left as "bmp" when it cannot be converted, or when its header claims more
// pixels than its bytes hold); any other bytes are taken as they are with "png". Decoding and
// encoding take long for a large picture: not for the UI thread.
std::pair<QByteArray, QString> normalizePastedImage(const QByteArray &bytes);
// Whether a bitmap's bytes can hold the pixels its header claims; checked before any decoding.
// A header or coding it cannot read fails.
bool bitmapHoldsItsPixels(const QByteArray &bytes);
// "Pasted image 2025-03-07 09.05.02.png", in the local time given.
QString pastedImageName(const QDateTime &time, const QString &extension);

} // namespace ruvo
