/*
 * Provides the parts the call screens are built from: an icon button, a participant tile and a
 * grid that arranges tiles. The grid's setTiles matches each entry to a tile by identity and hands
 * it to that tile's setData, which returns early if nothing differs. A tile replaces its video
 * view or avatar only when what they were built from has changed, and paints the card, caption and
 * name plate around them itself. Tile and grid both position their children by hand in place(),
 * which has to run after a resize and after children are created.
 */
#include "calls/ui/call_widgets.h"

#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "platform/ui/media_video_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace ruvo {

// ---- icon button ----

CallIconButton::CallIconButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            // Runs a copy, because the action may call set() on this button, which replaces
            // m_action while it is still running.
            const auto action = m_action;
            action();
        }
    });
}

void CallIconButton::set(Look look, QString tooltip, std::function<void()> action)
{
    m_look = std::move(look);
    m_action = std::move(action);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // Without an action the button is disabled, so it takes neither clicks nor focus.
    setEnabled(bool(m_action));
    setFixedSize(sizeHint());
    update();
}

QSize CallIconButton::sizeHint() const
{
    const int s = qCeil(m_look.size);
    return QSize(s, s);
}

void CallIconButton::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool acts = bool(m_action);
    const QRectF box(width() / 2.0 - m_look.box / 2, height() / 2.0 - m_look.box / 2, m_look.box, m_look.box);
    const std::optional<QColor> fill = acts ? m_look.background : m_look.disabledBackground;
    if (fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(*fill);
        p.drawRoundedRect(box, m_look.radius, m_look.radius);
    } else if (acts && underMouse()) {
        p.setPen(Qt::NoPen);
        QColor hover = m_look.iconColour.isValid() ? m_look.iconColour : t.ink;
        hover.setAlphaF(0.10);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
    }
    if (hasFocus() && showsFocusRing(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.dark ? t.deskInk : t.emphasis, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_look.radius, m_look.radius);
    }
    const double s = m_look.iconSize;
    // Without colours of its own, the theme's.
    const QColor ink = m_look.iconColour.isValid() ? m_look.iconColour : t.ink;
    const QColor faint = m_look.disabledIconColour.isValid() ? m_look.disabledIconColour : t.inkFaint;
    paintCallIcon(p, m_look.icon, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s), acts ? ink : faint);
}

// ---- participant tile ----

namespace {
constexpr int kPlate = 32;
}

CallParticipantTile::CallParticipantTile(QWidget *parent) : QWidget(parent), m_speakingLine(new EasedValue(this))
{
    setObjectName(QStringLiteral("call-tile"));
}

QString CallParticipantTile::plateName() const
{
    return m_data.isMe ? m_data.name + QStringLiteral(" · You") : m_data.name;
}

QString CallParticipantTile::caption() const
{
    return m_data.micOn ? QStringLiteral("Here with you") : QStringLiteral("Microphone muted");
}

void CallParticipantTile::setData(CallTileData data)
{
    // m_hasData lets the first call through even when the data equals a default CallTileData;
    // otherwise such a tile would get no avatar.
    if (m_hasData && data == m_data)
        return;
    // Both comparisons need the old data, so they come before the move below.
    const bool personChanged = !m_hasData || data.avatarUsername != m_data.avatarUsername || data.name != m_data.name;
    const bool videoChanged = !m_hasData || data.video != m_data.video || data.mirrored != m_data.mirrored;
    m_data = std::move(data);
    m_hasData = true;
    ++m_changes;
    m_speakingLine->setTarget(m_data.speaking ? 1 : 0, RuvoMotion::move(platformSettingsOf(this)), ruvoCurve());
    setObjectName(QStringLiteral("call-tile-") + m_data.identity);
    setAccessibleName(plateName());
    if (videoChanged) {
        // The view is given its track and mirroring only through its constructor, so a change of
        // either means a new view.
        delete m_video;
        m_video = nullptr;
        if (m_data.video) {
            m_video = new platform::MediaVideoView(m_data.video, m_data.mirrored, this);
            m_video->show();
        }
    }
    if (personChanged || !m_avatar) {
        delete m_avatar;
        m_avatar = userAvatar(m_data.avatarUsername.isEmpty() ? m_data.name : m_data.avatarUsername, 64, nullptr,
                              m_data.name, this);
    }
    m_avatar->setVisible(!m_data.video);
    place();
    update();
}

void CallParticipantTile::resizeEvent(QResizeEvent *) { place(); }

void CallParticipantTile::place()
{
    // Leaves 1 for the border on every side and 32 for the name plate: a tile of 300 by 200 has an
    // inner area of 298 by 166.
    const QRect inner = rect().adjusted(1, 1, -1, -1 - kPlate);
    if (m_video)
        m_video->setGeometry(inner);
    if (m_avatar) {
        const int captionH = 24;
        // Avatar and caption are centred together as a block 88 high. In that inner area the
        // centre is at y 83 and the avatar starts at 39; paintEvent then puts the caption at 108,
        // 6 below the avatar's bottom() of 102.
        const int top = inner.center().y() - (64 + captionH) / 2;
        m_avatar->setGeometry(inner.center().x() - 32, top, 64, 64);
    }
}

void CallParticipantTile::paintEvent(QPaintEvent *)
{
    const RuvoContext context = RuvoContext::of(this);
    const RuvoTokens &t = context.ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(m_data.background.value_or(t.surface));
    p.setPen(QPen(lerpColor(t.surfaceLine, t.positive, m_speakingLine->value()), 1));
    p.drawRoundedRect(card, 12, 12);

    if (!m_data.video && m_avatar) {
        p.setFont(context.type().meta.font());
        p.setPen(t.inkMuted);
        const QRect avatar = m_avatar->geometry();
        p.drawText(QRectF(0, avatar.bottom() + 6, width(), 20), Qt::AlignHCenter | Qt::AlignTop, caption());
    }

    // The name plate.
    const QRectF plate(card.left() + 1, card.bottom() - kPlate, card.width() - 2, kPlate - 1);
    // The plate is a plain rectangle; clipping it to the card's path rounds its lower corners.
    // save() and restore() keep the clip away from the icons and text that follow.
    QPainterPath clip;
    clip.addRoundedRect(card, 12, 12);
    p.save();
    p.setClipPath(clip);
    QColor plateFill = t.surface;
    plateFill.setAlphaF(0.94);
    p.fillRect(plate, plateFill);
    p.restore();
    const QColor micColour = m_data.speaking ? t.positive : t.inkMuted;
    // right moves leftwards as icons are placed, and the name gets what remains. In a tile 300
    // wide it goes from 290.5 to 268.5 after the microphone and to 246.5 after a share icon, so
    // the name has 257 or 235.
    qreal right = plate.right() - 8;
    const QRectF mic(right - 16, plate.center().y() - 8, 16, 16);
    const CallIcon micIcon = !m_data.micOn ? CallIcon::micOff : (m_data.speaking ? CallIcon::equaliser : CallIcon::mic);
    paintCallIcon(p, micIcon, mic, micColour);
    right = mic.left() - 6;
    if (m_data.sharing) {
        const QRectF share(right - 16, plate.center().y() - 8, 16, 16);
        paintCallIcon(p, CallIcon::screenShare, share, t.inkMuted);
        right = share.left() - 6;
    }
    const RuvoTextStyle &style = context.type().rowTitle;
    p.setFont(style.font());
    p.setPen(t.ink);
    const QRectF text(plate.left() + 10, plate.top(), right - plate.left() - 10, plate.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(style.font()).elidedText(plateName(), Qt::ElideRight, text.width()));
}

// ---- grid ----

CallTileGrid::CallTileGrid(int fixedColumns, QWidget *parent) : QWidget(parent), m_fixedColumns(fixedColumns)
{
    setObjectName(QStringLiteral("call-grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CallTileGrid::columnsFor(int width, int count)
{
    // A grid 1200 wide wants 3 columns, but 2 tiles get 2. With no tiles the outer max still gives
    // 1, so the result can be divided by.
    const int wanted = width >= 1100 ? 3 : width >= 650 ? 2 : 1;
    return std::max(1, std::min(wanted, count));
}

int CallTileGrid::columns() const
{
    // A fixed count is used as it is, even with fewer tiles, which leaves columns empty.
    return m_fixedColumns > 0 ? m_fixedColumns : columnsFor(width(), int(m_tiles.size()));
}

CallParticipantTile *CallTileGrid::tileOf(const QString &identity) const
{
    for (CallParticipantTile *tile : m_tiles)
        if (tile->data().identity == identity)
            return tile;
    return nullptr;
}

void CallTileGrid::setTiles(const QList<CallTileData> &tiles)
{
    QList<CallParticipantTile *> next;
    // Tiles still to be matched. Each one used is taken out, so two entries with the same identity
    // get a tile each, and whatever is left at the end has no entry any more.
    QList<CallParticipantTile *> old = m_tiles;
    for (const CallTileData &data : tiles) {
        CallParticipantTile *tile = nullptr;
        for (CallParticipantTile *t : old)
            if (t->data().identity == data.identity) {
                tile = t;
                break;
            }
        if (tile) {
            old.removeOne(tile);
        } else {
            tile = new CallParticipantTile(this);
            tile->show();
        }
        tile->setData(data);
        next << tile;
    }
    qDeleteAll(old);
    // True when a tile came, went or changed its place in the order; new data in the same tiles
    // needs no layout.
    const bool moved = next != m_tiles;
    m_tiles = next;
    if (moved) {
        updateGeometry();
        place();
    }
}

int CallTileGrid::heightForWidth(int width) const
{
    const int count = int(m_tiles.size());
    if (count == 0)
        return 0;
    const int cols = m_fixedColumns > 0 ? m_fixedColumns : columnsFor(width, count);
    // Must arrive at the same sizes as place(), or the last row is cut off or leaves a gap. For 3
    // tiles at width 652: 2 columns 320 wide, tiles 220 high, 2 rows, so 2 * 220 + 12 = 452.
    const double tileW = (width - 12.0 * (cols - 1)) / cols;
    const int tileH = int(tileW / 1.45);
    const int rows = (count + cols - 1) / cols;
    return rows * tileH + (rows - 1) * 12;
}

QSize CallTileGrid::sizeHint() const
{
    return QSize(width() > 0 ? width() : 640, heightForWidth(width() > 0 ? width() : 640));
}

void CallTileGrid::resizeEvent(QResizeEvent *) { place(); }

void CallTileGrid::place()
{
    const int count = int(m_tiles.size());
    if (count == 0)
        return;
    const int cols = columns();
    const double tileW = (width() - 12.0 * (cols - 1)) / cols;
    const int tileH = int(tileW / 1.45);
    for (int i = 0; i < count; ++i) {
        const int row = i / cols, col = i % cols;
        // The offset uses the unrounded width, so rounding doesn't add up: at 1100 with 3 columns
        // the tiles are 358 wide and start at 0, 370 and 741.
        m_tiles[i]->setGeometry(int(col * (tileW + 12)), row * (tileH + 12), int(tileW), tileH);
    }
}

} // namespace ruvo
