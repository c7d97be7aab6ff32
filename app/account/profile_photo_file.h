#pragma once
// A profile photo chosen on this device: the open dialog behind our own interface, reading the
// file in chunks without ever holding more than the limit, telling JPEG from PNG by content, and
// removing the photo's metadata (location, camera, comments, times) before it leaves the device.

#include "compose/attachable_file.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace ruvo {

inline constexpr qint64 kProfilePhotoFileLimit = 5'242'880;
inline const QString kProfilePhotoTooLarge = QStringLiteral("Choose a photo up to 5 MB.");
inline const QString kProfilePhotoWrongType = QStringLiteral("Choose a JPEG or PNG photo.");
inline const QString kProfilePhotoDialogTitle = QStringLiteral("Choose a profile photo (JPEG or PNG)");

// The system's open dialog for photos: several files may be chosen; cancelling gives none.
class ProfilePhotoFileDialog {
public:
    virtual ~ProfilePhotoFileDialog() = default;
    virtual QCoro::Task<AttachableFiles> chooseFiles(QString title, QStringList extensions) = 0;
};

// The dialog titled for a profile photo, limited to .jpg, .jpeg and .png.
QCoro::Task<AttachableFiles> pickProfilePhotoFiles(ProfilePhotoFileDialog &dialog);

// "image/png" or "image/jpeg" by the first bytes; throws ApiException(400) otherwise.
QString profilePhotoContentType(const QByteArray &bytes);

// The file's bytes, read in chunks: throws ApiException(413) for an empty file or one that is
// (or grows while read) past the limit, without reading further; (400) for other content.
QCoro::Task<QByteArray> readProfilePhoto(AttachableFilePtr file);

// The same image without its metadata: JPEG application segments other than JFIF, an ICC
// profile and Adobe's colour marker, and comments; PNG text, time and EXIF chunks. Everything
// else (and so every pixel) is kept byte for byte. Throws ApiException(400) for a damaged file.
QByteArray stripPhotoMetadata(const QByteArray &bytes);

} // namespace ruvo
