#pragma once
// A member's profile photo at any size and corner radius: the fallback (the caller's initials
// tile, or whatever lies beneath) until the photo for the present key is decoded, then the photo
// cover-fitted and clipped to the corners. The one loader of members' photos: a directory change
// that keeps the key downloads nothing, a new key shows the fallback at once, and a decode that
// finishes after the key moved on (or the widget went) is dropped.

#include "base/guard.h"
#include "kit/ui/profile_photo_decode.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QPainter;

namespace ruvo {

// Paints image over box, scaled to cover it, cropped to the centre and clipped to radius.
void paintCoverPhoto(QPainter &painter, const QRectF &box, const QImage &image, double radius);

// A photo given no source uses the one provided above it: provideScope<ProfilePhotoSource>.
class ProfilePhoto : public QWidget {
    Q_OBJECT
public:
    // fallback (may be null) becomes a child shown while there is no photo.
    ProfilePhoto(QString username, double size, QWidget *fallback = nullptr, ProfilePhotoSource *photos = nullptr,
                 double radius = 0, QWidget *parent = nullptr);
    ~ProfilePhoto() override;

    void setUsername(QString username);
    void setPhotoSource(ProfilePhotoSource *photos);
    void setRadius(double radius);
    // Looks for the source above again (an ancestor moved to another subtree).
    void rebind() { bind(); }

    const QString &username() const { return m_username; }
    bool hasPhoto() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // "<name> profile photo" while the photo shows, else empty.
    QString photoLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The photo appeared or went back to the fallback.
    void photoChanged();

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void bind();
    void refresh();
    void setImage(QImage image);
    static QCoro::Task<> load(Guard guard, ProfilePhoto *self, QPointer<ProfilePhotoSource> photos, QString username);

    QString m_username;
    double m_size;
    double m_radius;
    QPointer<QWidget> m_fallback;
    ProfilePhotoSource *m_explicitPhotos = nullptr;
    QPointer<ProfilePhotoSource> m_photos;
    QMetaObject::Connection m_directoryConnection;
    Generation m_loads; // a new key or source lapses the loads before it
    QString m_key;
    QImage m_image;
};

} // namespace ruvo
