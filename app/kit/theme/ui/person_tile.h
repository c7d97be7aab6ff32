#pragma once
// The avatar of a workspace member: a rounded square in a colour derived from the username with
// up to two initials, replaced by the member's profile photo once it loads, optionally with a
// presence mark that reaches past the lower right corner.

#include "base/guard.h"
#include "kit/theme/tokens.h"
#include "kit/theme/ui/profile_photo.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

class QPainter;

namespace ruvo {

enum class PersonPresence { connected, quiet };

// One of the six avatar colours, by a hash of the username's UTF-16 code units.
QColor userColor(const QString &username);
// Corner radius for a tile of this size: 6 below 28, 8 below 48, else 12.
double personTileRadius(double size);
// The initials' pixel size: 0.4 × size rounded, kept within 9 to 64.
int personInitialsPixelSize(double size);

struct PersonTileColors {
    QColor surface;  // the ring around the presence mark when no ring colour is given
    QColor positive; // the connected dot
    QColor inkMuted; // the quiet dot's outline
    static PersonTileColors fromTokens(const RuvoTokens &tokens);
    // The clear-desk light values.
    static PersonTileColors standard();
};

// Painting for lists that draw rows themselves. box is the size × size tile; the presence mark
// is drawn past its lower right corner.
void paintPersonTile(QPainter &painter, const QRectF &box, const QString &username, const QString &initials,
                     const QImage &photo = {});
void paintPresenceMark(QPainter &painter, const QRectF &box, PersonPresence presence, const PersonTileColors &colors,
                       std::optional<QColor> ringColor = std::nullopt);
// The outer disc of the presence mark for a tile box.
QRectF presenceMarkRect(const QRectF &box);

// The initials tile as a picture at a device pixel ratio, drawn once per colour, initials, size and
// pixel ratio: lists repaint their avatars often, and shaping the initials is most of their cost.
QPixmap initialsTilePicture(const QString &username, const QString &initials, double size, qreal devicePixelRatio);

// A tile given no photo source uses the one provided above it:
// provideScope<ProfilePhotoSource>(host, source) (kit/ui/scope.h).
class PersonTile : public QWidget {
    Q_OBJECT
public:
    PersonTile(QString username, std::optional<QString> name, double size,
               std::optional<PersonPresence> presence = std::nullopt, ProfilePhotoSource *photos = nullptr,
               std::optional<QColor> ringColor = std::nullopt, QWidget *parent = nullptr);
    ~PersonTile() override;

    // Up to two upper-cased grapheme clusters: the first of the first two words of the display
    // name (or the username when the name is blank); "?" when there are no words.
    static QString initialsFor(const QString &username, const std::optional<QString> &name);

    void setPerson(QString username, std::optional<QString> name);
    void setPresence(std::optional<PersonPresence> presence);
    void setPhotoSource(ProfilePhotoSource *photos);

    const QString &username() const { return m_username; }
    const std::optional<PersonPresence> &presence() const { return m_presence; }
    double tileSize() const { return m_size; }
    const QString &initials() const { return m_initials; }
    bool showsPhoto() const { return m_photo->hasPhoto(); }
    const QImage &photo() const { return m_photo->image(); }
    // The photo over the initials (the one loader of members' photos).
    ProfilePhoto *profilePhoto() const { return m_photo; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void placeMark();
    void updateAccessibleName();

    QString m_username;
    std::optional<QString> m_name;
    // Worked out when the person changes, and the tile drawn with them (taken from
    // initialsTilePicture at the pixel ratio it was drawn for; null until painted).
    QString m_initials;
    QPixmap m_tile;
    double m_size;
    std::optional<PersonPresence> m_presence;
    std::optional<QColor> m_ringColor;
    ProfilePhoto *m_photo;
    QPointer<QWidget> m_mark;
};

// A tile for that member without a presence mark.
PersonTile *userAvatar(const QString &username, double size, ProfilePhotoSource *photos = nullptr,
                       std::optional<QString> name = std::nullopt, QWidget *parent = nullptr);

} // namespace ruvo
