/*
 * Draws a member's avatar from a username, an optional display name and an optional photo. The
 * username alone picks the colour, while the initials come from the name or, failing that, the
 * username. The painting functions stand on their own, and PersonTile uses them through two levels
 * of caching: QPixmapCache for pictures shared between tiles and m_tile for its own. A child
 * ProfilePhoto covers the tile once it has an image. The presence mark is a sibling widget in the
 * tile's parent, so each move, show, hide, reparenting and theme change has to be passed on to it
 * by hand.
 */
#include "kit/theme/ui/person_tile.h"

#include "base/async.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/scope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextBoundaryFinder>
#include <cmath>

namespace ruvo {

namespace {

// The username hash indexes this table, so reordering it changes members' colours, and its length
// must match the modulus in userColor.
constexpr QRgb kAvatarColours[6] = {0xFF245C9F, 0xFF1E6848, 0xFF805313, 0xFF923C5C, 0xFF61458F, 0xFF7B3B6E};

// ECMAScript "\s", plus U+0085 which trimming also removes.
bool isSpaceLike(char16_t u)
{
    // U+FEFF is listed here although QChar::isSpace() does not count it as a space.
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
           || u == 0xFEFF;
}

QString trimmed(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && isSpaceLike(s[a].unicode()))
        ++a;
    // Stopping at a makes a string of nothing but spaces come out empty.
    while (b > a && isSpaceLike(s[b - 1].unicode()))
        --b;
    return s.mid(a, b - a);
}

// Takes a whole user-perceived character, so a letter keeps its combining accents and an emoji is
// not split in the middle of a surrogate pair. If no boundary is found, the whole word is
// returned.
QString firstCluster(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : word.size());
}

QFont initialsFont(double size)
{
    QFont f;
    // Qt falls back to the second family for characters the first one lacks.
    f.setFamilies({QStringLiteral("Manrope"), QStringLiteral("RuvoReactions")});
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(personInitialsPixelSize(size));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}

// Both presence mark functions use this threshold and must agree on it, since one derives the dot
// by taking the ring width off the rectangle the other computed.
bool largeMark(double size) { return size >= 36; }

} // namespace

QColor userColor(const QString &username)
{
    // Unsigned arithmetic wraps without harm here because only the low 31 bits are kept. For "ab"
    // the hash is 97, then 97 * 31 + 98 = 3105, and 3105 % 6 = 3 picks the fourth colour. An empty
    // username gets the first, and upper and lower case hash differently.
    quint32 h = 0;
    for (QChar c : username)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return QColor::fromRgba(kAvatarColours[h % 6]);
}

double personTileRadius(double size) { return size < 28 ? 6 : size < 48 ? 8 : 12; }

// A tile of 40 gets 16 px, one of 20 is raised from 8 to 9, and one of 200 is held at 64.
int personInitialsPixelSize(double size) { return std::clamp(int(std::round(0.4 * size)), 9, 64); }

PersonTileColors PersonTileColors::fromTokens(const RuvoTokens &tokens)
{
    return {tokens.surface, tokens.positive, tokens.inkMuted};
}

PersonTileColors PersonTileColors::standard() { return fromTokens(RuvoTokens::clearDeskLight()); }

QString PersonTile::initialsFor(const QString &username, const std::optional<QString> &name)
{
    QString source = name ? trimmed(*name) : QString();
    // A name that is missing and one made only of spaces are treated alike.
    if (source.isEmpty())
        source = trimmed(username);
    QStringList pieces;
    qsizetype start = 0;
    auto isSeparator = [](QChar c) { return isSpaceLike(c.unicode()) || c == u'.' || c == u'_' || c == u'-'; };
    // The loop runs one step past the end so that the end of the string closes the last word like
    // a separator would. It stops once two words are found: "ana-maria_lee" yields "ana" and
    // "maria", hence "AM".
    for (qsizetype i = 0; i <= source.size() && pieces.size() < 2; ++i) {
        if (i == source.size() || isSeparator(source[i])) {
            // Adjacent separators leave nothing between them and add no word, so "--" ends up with
            // no pieces and becomes "?".
            if (i > start)
                pieces << source.mid(start, i - start);
            start = i + 1;
        }
    }
    if (pieces.isEmpty())
        return QStringLiteral("?");
    // Upper-casing follows the cluster split because it can lengthen the text: a sharp s becomes
    // "SS".
    QString out = firstCluster(pieces[0]).toUpper();
    if (pieces.size() > 1)
        out += firstCluster(pieces[1]).toUpper();
    return out;
}

// ---- painting ----

void paintPersonTile(QPainter &p, const QRectF &box, const QString &username, const QString &initials,
                     const QImage &photo)
{
    // The shorter side sets the corner radius and font size, but the whole box is filled, even
    // when it is not square.
    const double size = std::min(box.width(), box.height());
    if (size <= 0)
        return;
    const double r = personTileRadius(size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, r, r);
    if (!photo.isNull()) {
        paintCoverPhoto(p, box, photo, r);
    } else {
        p.fillPath(clip, userColor(username));
        const QFont font = initialsFont(size);
        const QFontMetricsF fm(font);
        // Line height 1.0: a line box as tall as the font size, the baseline placed in it in
        // proportion to the font's ascent and descent.
        const double fs = font.pixelSize();
        const double sum = fm.ascent() + fm.descent();
        // Font metrics often add up to more than the pixel size, so the ascent is scaled to fit.
        // With a 16 px font, ascent 15 and descent 5, the baseline lies at centre - 8 + 15 * 16 /
        // 20, which is 4 px below the centre. Without usable metrics, 0.8 of the size stands in
        // for the ascent.
        const double baseline = box.center().y() - fs / 2 + (sum > 0 ? fm.ascent() * fs / sum : fs * 0.8);
        const double advance = fm.horizontalAdvance(initials);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPointF(box.center().x() - advance / 2, baseline), initials);
    }
    p.restore();
}

QPixmap initialsTilePicture(const QString &username, const QString &initials, double size, qreal dpr)
{
    const QColor colour = userColor(username);
    // The key holds the colour and not the username, so members with equal colour and initials
    // share a picture. Anything new that affects the drawing must be added to it. The initials go
    // in with the last arg(), because a percent sign and digit inside them would be taken for a
    // placeholder by a later call.
    const QString key =
        QStringLiteral("ruvo-initials-tile:%1:%2:%3:%4").arg(colour.rgba(), 0, 16).arg(size).arg(dpr).arg(initials);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // Rounding up keeps the last partial pixel: 33 at ratio 1.5 is 49.5, so the picture is 50
    // wide.
    const int edge = int(std::ceil(size * dpr));
    picture = QPixmap(edge, edge);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is shared with the cache.
        QPainter p(&picture);
        paintPersonTile(p, QRectF(0, 0, size, size), username, initials);
    }
    QPixmapCache::insert(key, picture);
    return picture;
}

QRectF presenceMarkRect(const QRectF &box)
{
    const double size = std::min(box.width(), box.height());
    const double dot = largeMark(size) ? 10 : 8;
    const double ring = largeMark(size) ? 2 : 1.5;
    const double outer = dot + 2 * ring;
    // Puts the centre of the mark 2 px inside the corner at either mark size. For a 40 px tile the
    // outer disc is 14 wide and the inset is 2 - 5 - 2 = -5, so the disc runs from 31 to 45. For a
    // 24 px tile it runs from 16.5 to 27.5.
    const double inset = 2 - dot / 2 - ring; // negative: the mark reaches past the corner
    return QRectF(box.right() - inset - outer, box.bottom() - inset - outer, outer, outer);
}

void paintPresenceMark(QPainter &p, const QRectF &box, PersonPresence presence, const PersonTileColors &colors,
                       std::optional<QColor> ringColor)
{
    const double size = std::min(box.width(), box.height());
    if (size <= 0)
        return;
    const double ring = largeMark(size) ? 2 : 1.5;
    const QRectF outer = presenceMarkRect(box);
    const QRectF dot = outer.adjusted(ring, ring, -ring, -ring);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The ring is painted as a full disc first, and the dot or outline goes on top of it.
    p.setBrush(ringColor.value_or(colors.surface));
    p.drawEllipse(outer);
    if (presence == PersonPresence::connected) {
        p.setBrush(colors.positive);
        p.drawEllipse(dot);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colors.inkMuted, 1.5));
        // Half of the 1.5 pen falls outside its path, so pulling the ellipse in by 0.75 gives the
        // outline the same outer size as the filled dot. The ring colour shows through its middle.
        p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    p.restore();
}

// ---- the widget ----

namespace {

// The presence mark, placed over the tile's parent so it can reach past the tile's corner.
class PresenceMark : public QWidget {
public:
    PresenceMark(QWidget *parent, PersonTile *tile) : QWidget(parent), m_tile(tile)
    {
        // The mark lies over the tile and perhaps its neighbours, so clicks have to pass through
        // to them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("presence-mark"));
    }
    std::optional<PersonPresence> presence;
    std::optional<QColor> ring;
    PersonTileColors colors = PersonTileColors::standard();
    QRectF tileBox; // in this widget's coordinates

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!presence)
            return;
        QPainter p(this);
        paintPresenceMark(p, tileBox, *presence, colors, ring);
    }

private:
    QPointer<PersonTile> m_tile;
};

} // namespace

PersonTile::PersonTile(QString username, std::optional<QString> name, double size,
                       std::optional<PersonPresence> presence, ProfilePhotoSource *photos,
                       std::optional<QColor> ringColor, QWidget *parent)
    : QWidget(parent), m_username(std::move(username)), m_name(std::move(name)), m_size(size), m_presence(presence),
      m_ringColor(ringColor), m_photo(new ProfilePhoto(m_username, size, nullptr, photos, personTileRadius(size), this))
{
    // The parameters were moved into the members above, so only the members may be read from here
    // on. The photo loader relies on this too: m_username is declared before m_photo and is
    // therefore already set when the loader is created.
    m_initials = initialsFor(m_username, m_name);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAccessibleDescription(QString());
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_photo->move(0, 0);
    // The accessible name depends on whether a photo is present, so it has to follow each photo
    // change.
    connect(m_photo, &ProfilePhoto::photoChanged, this, [this] {
        updateAccessibleName();
        update();
    });
    // A newly created widget counts as hidden, so no mark is placed yet. The first show event does
    // that.
    placeMark();
    updateAccessibleName();
}

// The mark is a child of the tile's parent and would outlive the tile. If the parent has already
// destroyed it, the QPointer is null and the delete does nothing.
PersonTile::~PersonTile() { delete m_mark.data(); }

QSize PersonTile::sizeHint() const
{
    const int s = int(std::ceil(m_size));
    return {s, s};
}

void PersonTile::setPerson(QString username, std::optional<QString> name)
{
    if (username == m_username && name == m_name)
        return;
    m_username = std::move(username);
    m_name = std::move(name);
    m_initials = initialsFor(m_username, m_name);
    // Dropping the picture makes the next paint fetch one for the new colour and initials.
    m_tile = QPixmap();
    m_photo->setUsername(m_username);
    updateAccessibleName();
    update();
}

void PersonTile::setPresence(std::optional<PersonPresence> presence)
{
    m_presence = presence;
    placeMark();
}

void PersonTile::setPhotoSource(ProfilePhotoSource *photos) { m_photo->setPhotoSource(photos); }

void PersonTile::updateAccessibleName()
{
    if (m_photo->hasPhoto())
        setAccessibleName(m_photo->photoLabel());
    else
        setAccessibleName(initials());
}

// Brings the mark in line with the tile's current state: hides it, creates it or moves it. It can
// be called at any time and as often as needed, so handlers call it without checking what changed.
void PersonTile::placeMark()
{
    QWidget *host = parentWidget();
    if (!m_presence || !host || isHidden()) {
        if (m_mark)
            m_mark->hide();
        if (m_presence && !host)
            update(); // no parent to draw over: the mark is drawn inside the tile
        return;
    }
    // After a reparenting the old mark still sits in the former parent, so it is replaced. This is
    // the only place that assigns m_mark, which is what makes the static_cast below valid.
    if (!m_mark || m_mark->parentWidget() != host) {
        delete m_mark.data();
        m_mark = new PresenceMark(host, this);
    }
    auto *mark = static_cast<PresenceMark *>(m_mark.data());
    const QRectF box(QPointF(pos()), QSizeF(m_size, m_size));
    const QRectF outer = presenceMarkRect(box);
    // Widget geometry is in whole pixels, and the extra pixel on each side leaves room for
    // antialiased edges. A 40 px tile at (10, 10) has its disc at (41, 41), so the area is (40,
    // 40) with a side of 16 and tileBox starts at (-30, -30).
    const QRect area = outer.toAlignedRect().adjusted(-1, -1, 1, 1);
    mark->presence = m_presence;
    mark->ring = m_ringColor;
    mark->colors = PersonTileColors::fromTokens(RuvoContext::of(this).ruvo());
    mark->tileBox = box.translated(-area.topLeft());
    mark->setGeometry(area);
    // Siblings stack in order, so without this the tile or a later neighbour could cover the mark.
    mark->raise();
    mark->show();
    mark->update();
}

void PersonTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box(0, 0, m_size, m_size);
    // When there is a photo, the child widget paints it and the tile itself adds no background.
    if (!showsPhoto()) {
        const qreal dpr = p.device()->devicePixelRatioF();
        // The ratio changes when the window moves to a screen of another density, and the kept
        // picture would then be blurred or too fine.
        if (m_tile.isNull() || m_tile.devicePixelRatio() != dpr)
            m_tile = initialsTilePicture(m_username, m_initials, m_size, dpr);
        p.drawPixmap(QPointF(0, 0), m_tile);
    }
    if (m_presence && !parentWidget())
        paintPresenceMark(p, box, *m_presence, PersonTileColors::fromTokens(RuvoContext::of(this).ruvo()), m_ringColor);
}

bool PersonTile::event(QEvent *e)
{
    if (e->type() == RuvoThemeChangeEvent::eventType()) {
        // placeMark reads the token colours afresh and hands them to the mark, which keeps copies.
        placeMark();
        update();
    }
    return QWidget::event(e);
}

void PersonTile::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ParentChange) {
        // The photo source may be one provided by an ancestor, so a new parent can mean a
        // different source.
        m_photo->rebind();
        placeMark();
    }
    QWidget::changeEvent(e);
}

void PersonTile::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    // A sibling does not travel with the tile, so the mark is positioned again after each move.
    placeMark();
}

void PersonTile::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    placeMark();
}

void PersonTile::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Hidden directly and not through placeMark, because isHidden() stays false when only an
    // ancestor was hidden and the mark would be shown again.
    if (m_mark)
        m_mark->hide();
}

PersonTile *userAvatar(const QString &username, double size, ProfilePhotoSource *photos, std::optional<QString> name,
                       QWidget *parent)
{
    return new PersonTile(username, std::move(name), size, std::nullopt, photos, std::nullopt, parent);
}

} // namespace ruvo
