#pragma once
// Profile photos: only JPEG and PNG, checked from the header before any pixel is decoded, and
// decoded at most 512 px on the longer side under an allocation limit.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>

namespace ruvo {

inline constexpr qsizetype maxProfilePhotoBytes = 5'242'880;
inline constexpr int maxProfilePhotoSide = 8192;
inline constexpr qint64 maxProfilePhotoPixels = 16'777'216;
inline constexpr int profilePhotoDecodeSide = 512;
// Decoder allocations are capped at this many megabytes: a 16-megapixel image at 8 bytes per
// pixel fits, a forged header that asks for more does not.
inline constexpr int profilePhotoAllocationLimitMb = 128;

// (width, height) from the header. Throws ApiException(400) with "Choose a valid JPEG or PNG
// photo." or "Choose a smaller photo (up to 16 megapixels).".
QSize profilePhotoDimensions(const QByteArray &bytes);
// The decoded size for a photo of that size: longer side at most 512, never enlarged.
QSize profilePhotoTargetSize(QSize source);
// Checks and decodes on the calling thread; throws as profilePhotoDimensions does, and with the
// invalid-photo message when the codec cannot decode the bytes.
QImage decodeProfilePhotoNow(const QByteArray &bytes);
// Checks here, decodes on a worker thread, resumes on the UI thread. UI thread only.
QCoro::Task<QImage> decodeProfilePhoto(QByteArray bytes);

// Where avatars get members' photos: the signed-in account's profile directory and its photo
// cache. The server client implements it; tests use their own.
class ProfilePhotoSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The identity of the member's current photo (origin, signed-in user, member and avatar
    // revision), or an empty string when there is no photo to show.
    virtual QString photoKey(const QString &username) const = 0;
    // The photo's bytes (shared through the client's cache); throws when there are none.
    virtual QCoro::Task<QByteArray> photoBytes(QString username) = 0;
    // The member's display name, trimmed, else the username.
    virtual QString nameOf(const QString &username) const = 0;

signals:
    // The profile directory changed: keys may have changed.
    void directoryChanged();
};

} // namespace ruvo
