#include "lists/classic/ui/classic_tile.h"

#include "base/time_format.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "lists/classic/classic_lists.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ruvo {

QSizeF classicBadgeSize(qint64 count)
{
    const QFontMetricsF fm(sizedFont(11, 600));
    return {std::max<qreal>(22, fm.horizontalAdvance(classicBadgeText(count)) + 12), fm.height() + 4};
}

qreal paintClassicBadge(QPainter &p, qreal left, qreal centreY, qint64 count, const RuvoTokens &t,
                        const QColor &textColour)
{
    const QSizeF size = classicBadgeSize(count);
    const QRectF box(left, centreY - size.height() / 2, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.ink);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(textColour);
    p.setFont(sizedFont(11, 600));
    p.drawText(box, Qt::AlignCenter, classicBadgeText(count));
    p.restore();
    return size.width();
}

void paintClassicAvatar(QPainter &p, const QRectF &box, const QString &username, bool online, const RuvoTokens &t)
{
    paintPersonTile(p, box, username, PersonTile::initialsFor(username, std::nullopt));
    if (online)
        paintPresenceMark(p, box, PersonPresence::connected, PersonTileColors::fromTokens(t));
}

ClassicNavSurface::ClassicNavSurface(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ClassicNavSurface::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void ClassicNavSurface::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ClassicNavSurface::leaveEvent(QEvent *e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void ClassicNavSurface::paintSurface(QPainter &p, const QRectF &box, qreal radius)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    if (m_selected)
        fill = t.fillStrong;
    else if (m_hovered || isDown())
        fill = t.fillSubtle;
    QColor border = Qt::transparent;
    if (hasFocus()) {
        border = t.emphasis;
    } else if (m_selected) {
        border = t.ink;
        border.setAlphaF(0.18);
    }
    p.setPen(border.alpha() ? QPen(border, hasFocus() ? 2 : 1.5) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    if (m_selected) {
        // The selection indicator along the left edge.
        p.setPen(Qt::NoPen);
        p.setBrush(t.ink);
        p.drawRoundedRect(QRectF(box.left(), box.center().y() - 13, 3, 26), 1.5, 1.5);
    }
}

void ClassicNavSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSurface(p, QRectF(rect()), 12);
}

ClassicConversationTile::ClassicConversationTile(Channel channel, std::function<void()> onTap, bool selected,
                                                 bool online, bool sidebarStyle, std::optional<QString> myUsername,
                                                 const Clock *clock, QWidget *parent)
    : ClassicNavSurface(parent), m_channel(std::move(channel)), m_online(online), m_sidebar(sidebarStyle),
      m_me(std::move(myUsername)), m_clock(clock)
{
    setObjectName(QStringLiteral("classic-tile-") + m_channel.id());
    m_selected = selected;
    setAccessibleName(classicTileAccessibleName(m_channel, m_online));
    setAccessibleDescription(preview());
    if (m_sidebar)
        setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord() + QLatin1Char('\n') + preview());
    else
        setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord());
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QString ClassicConversationTile::statusWord() const { return classicStatusWord(m_channel, m_online); }
QString ClassicConversationTile::preview() const { return classicPreview(m_channel, m_me); }

bool ClassicConversationTile::largeText() const
{
    // The user's text scaling reaches us through the application font.
    return QFontMetricsF(sizedFont(14, 400)).height() > 19 * 1.45;
}

QSize ClassicConversationTile::sizeHint() const
{
    const int lines = largeText() ? 2 : 1;
    if (m_sidebar) {
        const int pad = m_channel.isDm() ? 10 : 7;
        const int text = m_channel.isDm() ? 18 * lines + 4 + 16 * lines : 18 * lines;
        return QSize(220, std::max(m_channel.isDm() ? 36 : 30, text) + 2 * pad + 4);
    }
    return QSize(280, 72 + (lines - 1) * 18);
}

void ClassicConversationTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const QRectF all = QRectF(rect());
    const QRectF box = m_sidebar ? all.adjusted(0, 2, 0, -2) : all.adjusted(0, 0, -1, -1);
    if (!m_sidebar) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.surfaceLine, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, 0, 0), 12, 12);
    }
    paintSurface(p, box, 12);

    const bool unread = m_channel.unread() >= 1;
    const qreal side = m_sidebar ? 12 : 16;
    qreal x = box.left() + side;
    const qreal lead = m_channel.isDm() ? 36 : 30;
    const QRectF leadBox(x, box.center().y() - lead / 2, lead, lead);
    if (m_channel.isDm()) {
        paintClassicAvatar(p, leadBox, m_channel.peer() ? m_channel.peer()->username() : QString(), m_online, t);
    } else {
        const QRectF icon(leadBox.center().x() - 11.5, leadBox.center().y() - 11.5, 23, 23);
        if (m_channel.isPrivate()) {
            RuvoGlyphPainter(RuvoGlyph::lock, t.inkMuted).paint(p, icon);
        } else {
            p.setPen(t.inkMuted);
            p.setFont(sizedFont(20, 500));
            p.drawText(icon, Qt::AlignCenter, QStringLiteral("#"));
        }
    }
    x += lead + 12;
    qreal right = box.right() - side;
    if (unread) {
        const QSizeF b = classicBadgeSize(m_channel.unread());
        paintClassicBadge(p, right - b.width(), box.center().y(), m_channel.unread(), t,
                          m_sidebar ? t.canvas : t.surface);
        right -= b.width() + 6;
    }
    const QFont title = sizedFont(m_sidebar ? 14 : 16, m_selected || unread ? 600 : 500);
    const QFont meta = m_sidebar ? sizedFont(12, unread ? 500 : 400) : sizedFont(14, 400);
    const qreal w = std::max<qreal>(0, right - x);
    const bool twoLines = m_sidebar ? m_channel.isDm() : true;
    const QFontMetricsF tm(title), mm(meta);
    qreal y = twoLines ? box.center().y() - (tm.height() + 4 + mm.height()) / 2 : box.center().y() - tm.height() / 2;
    qreal titleWidth = w;
    if (!m_sidebar) {
        // The card shows when the conversation last moved.
        const QString when = m_clock ? conversationTime(m_channel.lastMessageAt(), *m_clock) : QString();
        if (!when.isEmpty()) {
            const QFont small = sizedFont(12, 400);
            const qreal ww = QFontMetricsF(small).horizontalAdvance(when);
            p.setFont(small);
            p.setPen(t.inkMuted);
            p.drawText(QRectF(x + w - ww, y, ww, tm.height()), Qt::AlignRight | Qt::AlignVCenter, when);
            titleWidth = std::max<qreal>(0, w - ww - 8);
        }
    }
    p.setFont(title);
    p.setPen(t.ink);
    p.drawText(QRectF(x, y, titleWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_channel.label(), Qt::ElideRight, titleWidth));
    if (twoLines) {
        y += tm.height() + 4;
        p.setFont(meta);
        p.setPen(unread && m_sidebar ? t.ink : t.inkMuted);
        const QString text = preview();
        p.drawText(QRectF(x, y, w, mm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   mm.elidedText(text, Qt::ElideRight, w));
    }
}

} // namespace ruvo
