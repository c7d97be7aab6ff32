/*
 * Shows a username's photo in a fixed square, above a fallback widget that is hidden while a photo
 * is set. Control runs one way: bind picks the source, refresh compares its key with the last one,
 * load fetches and decodes in a coroutine, and setImage swaps the picture, the fallback and the
 * accessible name. A change of username, source, parent or scope enters that chain at bind or
 * refresh. Each new key takes a fresh guard from m_loads, and a load hands over its result only
 * while its guard holds.
 */
#include "kit/theme/ui/profile_photo.h"

#include "base/async.h"
#include "kit/ui/scope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ruvo {

void paintCoverPhoto(QPainter &p, const QRectF &box, const QImage &image, double radius)
{
    if (image.isNull() || box.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    const QSizeF img = image.size();
    // The larger ratio makes the image cover the box, and the part to show is then worked out in
    // image pixels. A 200 by 100 image in a 50 by 50 box gives max(0.25, 0.5) = 0.5, so 100 by 100
    // pixels are shown, starting at (50, 0).
    const double scale = std::max(box.width() / img.width(), box.height() / img.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown);
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(box, image, source);
    p.restore();
}

ProfilePhoto::ProfilePhoto(QString username, double size, QWidget *fallback, ProfilePhotoSource *photos, double radius,
                           QWidget *parent)
    : QWidget(parent), m_username(std::move(username)), m_size(size), m_radius(radius), m_fallback(fallback),
      m_explicitPhotos(photos)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    if (fallback) {
        fallback->setParent(this);
        fallback->setGeometry(rect());
    }
    bind();
}

ProfilePhoto::~ProfilePhoto()
{
    // A suspended load keeps a plain pointer to this widget, so its guard must lapse before the
    // members go.
    m_loads.invalidate();
    QObject::disconnect(m_directoryConnection);
}

QSize ProfilePhoto::sizeHint() const
{
    // Rounded up, so a size of 40.5 takes 41 pixels and the painted square fits inside.
    const int s = int(std::ceil(m_size));
    return {s, s};
}

void ProfilePhoto::setUsername(QString username)
{
    if (username == m_username)
        return;
    m_username = std::move(username);
    refresh();
}

void ProfilePhoto::setPhotoSource(ProfilePhotoSource *photos)
{
    m_explicitPhotos = photos;
    bind();
}

void ProfilePhoto::setRadius(double radius)
{
    m_radius = radius;
    update();
}

QString ProfilePhoto::photoLabel() const
{
    if (m_image.isNull())
        return {};
    return (m_photos ? m_photos->nameOf(m_username) : m_username) + QStringLiteral(" profile photo");
}

void ProfilePhoto::bind()
{
    ProfilePhotoSource *source = m_explicitPhotos ? m_explicitPhotos : scopeOf<ProfilePhotoSource>(this);
    if (source != m_photos) {
        QObject::disconnect(m_directoryConnection);
        m_photos = source;
        m_loads.invalidate();
        // The key came from the old source. Clearing it makes refresh load again even if the new
        // source gives an equal key.
        m_key.clear();
        setImage(QImage());
        if (source)
            m_directoryConnection = connect(source, &ProfilePhotoSource::directoryChanged, this, [this] {
                refresh();
                if (hasPhoto()) {
                    setAccessibleName(photoLabel()); // a new display name reads at once
                    emit photoChanged();
                }
            });
    }
    refresh();
}

void ProfilePhoto::refresh()
{
    const QString key = m_photos ? m_photos->photoKey(m_username) : QString();
    if (key == m_key)
        return; // a directory change that keeps id and revision loads nothing again
    // Stored before the load starts, so a directory change during the download finds the same key
    // and starts no second one.
    m_key = key;
    // Taken even when the key is empty, so that a load for the old key cannot bring its photo
    // back.
    const Guard guard = m_loads.next(this);
    setImage(QImage()); // the fallback shows at once
    if (key.isEmpty())
        return;
    detach(load(guard, this, m_photos, m_username));
}

QCoro::Task<> ProfilePhoto::load(Guard guard, ProfilePhoto *self, QPointer<ProfilePhotoSource> photos, QString username)
{
    if (!photos)
        co_return;
    try {
        // Named tasks: GCC 12 can destroy temporaries of a co_await expression twice.
        QCoro::Task<QByteArray> fetch = photos->photoBytes(username);
        const QByteArray bytes = co_await std::move(fetch);
        if (!guard)
            co_return;
        QCoro::Task<QImage> decode = decodeProfilePhoto(bytes);
        QImage image = co_await std::move(decode);
        if (!guard)
            co_return; // a newer key or a gone widget: the image is released here
        self->setImage(std::move(image));
    } catch (...) {
        // No photo, a transport failure or bad bytes: the fallback stays, until the key changes.
    }
}

void ProfilePhoto::setImage(QImage image)
{
    // One photo replacing another also emits; going from empty to empty does not.
    const bool had = !m_image.isNull();
    m_image = std::move(image);
    const bool has = !m_image.isNull();
    if (m_fallback)
        m_fallback->setVisible(!has);
    setAccessibleName(photoLabel());
    update();
    if (had || has)
        emit photoChanged();
}

void ProfilePhoto::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    paintCoverPhoto(p, QRectF(0, 0, m_size, m_size), m_image, m_radius);
}

bool ProfilePhoto::event(QEvent *e)
{
    if (e->type() == ScopeChangeEvent::eventType())
        bind(); // a photo source provided (or withdrawn) above
    return QWidget::event(e);
}

void ProfilePhoto::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ParentChange)
        bind();
    QWidget::changeEvent(e);
}

void ProfilePhoto::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_fallback)
        m_fallback->setGeometry(rect());
}

} // namespace ruvo
