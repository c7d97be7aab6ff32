#include "lists/classic/ui/classic_tile.h"

#include "base/time_format.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_lines.h"
#include "kit/ui/workspace_motion_effects.h"
#include "lists/classic/classic_lists.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

// The user's text scaling reaches us through the application font.
bool largeText() { return QFontMetricsF(sizedFont(14, 400)).height() > 19 * 1.45; }

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// The surface as assistive technology sees it: one button, named by its conversation or row,
// that reports the selection; what is drawn on it says nothing of its own.
class NavSurfaceAccessible : public QAccessibleWidget {
public:
    explicit NavSurfaceAccessible(ClassicNavSurface *surface) : QAccessibleWidget(surface, QAccessible::Button) {}
    ClassicNavSurface *surface() const { return static_cast<ClassicNavSurface *>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = surface()->isSelected();
        s.pressed = surface()->isDown();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            surface()->click();
    }
};

QAccessibleInterface *navSurfaceFactory(const QString &, QObject *object)
{
    if (auto *surface = qobject_cast<ClassicNavSurface *>(object))
        return new NavSurfaceAccessible(surface);
    return nullptr;
}

// The card's count pill: 6 px corners, at least 24 px wide, 12 px semibold figures.
QSizeF cardBadgeSize(qint64 count)
{
    const QFontMetricsF fm(sizedFont(12, 600));
    return {std::max<qreal>(24, fm.horizontalAdvance(classicBadgeText(count)) + 12), fm.height() + 4};
}

void paintCardBadge(QPainter &p, const QRectF &box, qint64 count, const RuvoTokens &t)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.ink);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(t.surface);
    p.setFont(sizedFont(12, 600));
    p.drawText(box, Qt::AlignCenter, classicBadgeText(count));
    p.restore();
}

} // namespace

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

// ---- ClassicNavSurface ------------------------------------------------------------------------

ClassicNavSurface::ClassicNavSurface(QWidget *parent) : QAbstractButton(parent)
{
    static const bool accessible = (QAccessible::installFactory(navSurfaceFactory), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_indicator = new WorkspaceSelectionIndicator(this);
    m_indicator->setColor(RuvoContext::of(this).ruvo().ink);
    m_press = WorkspacePress::attach(this, kPressedScale);
    m_anim = new QVariantAnimation(this);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    m_anim->setStartValue(1.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    retarget();
}

void ClassicNavSurface::setSelected(bool selected)
{
    // The bar starts where the first selection puts it; later changes move it.
    if (!std::exchange(m_selectionSet, true))
        m_indicator->setSelected(selected);
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_indicator->setSelected(selected);
    retarget();
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent ev(this, changed);
    QAccessible::updateAccessibility(&ev);
}

ClassicNavSurface::Look ClassicNavSurface::targetLook() const
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    // "None" is the colour it eases from or to, fully transparent, so a fade never passes
    // through black.
    Look l;
    if (m_selected)
        l.fill = t.fillStrong;
    else if (m_hovered || m_pressed)
        l.fill = t.fillSubtle;
    else
        l.fill = withAlpha(t.fillSubtle, 0);
    if (m_focused)
        l.border = t.emphasis;
    else if (m_selected)
        l.border = withAlpha(t.ink, 0.18);
    else
        l.border = withAlpha(t.ink, 0);
    return l;
}

ClassicNavSurface::Look ClassicNavSurface::currentLook() const
{
    if (!m_hasLook)
        return targetLook();
    const QVariant value = m_anim->currentValue();
    const qreal v = value.isValid() ? value.toReal() : 1.0;
    return Look{lerpColor(m_from.fill, m_to.fill, v), lerpColor(m_from.border, m_to.border, v)};
}

QColor ClassicNavSurface::currentFill() const { return currentLook().fill; }
QColor ClassicNavSurface::currentBorder() const { return currentLook().border; }

void ClassicNavSurface::retarget()
{
    if (!m_anim)
        return;
    const Look target = targetLook();
    if (m_hasLook && target.fill == m_to.fill && target.border == m_to.border)
        return;
    m_from = m_hasLook ? currentLook() : target;
    m_to = target;
    m_hasLook = true;
    m_anim->stop();
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    // Nothing eases while the surface is not on screen.
    const int ms = isVisible() ? int(workspaceMotionDuration(platformSettingsOf(this), Millis(kEaseMs)).count()) : 0;
    m_anim->setDuration(ms);
    if (ms == 0)
        m_anim->setCurrentTime(0);
    else
        m_anim->start();
    update();
}

bool ClassicNavSurface::event(QEvent *e)
{
    const bool handled = QAbstractButton::event(e);
    if (!m_anim)
        return handled;
    bool changed = false;
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        m_hovered = e->type() == QEvent::HoverEnter;
        changed = true;
        break;
    case QEvent::Resize:
        m_indicator->setGeometry(0, (height() - 26) / 2, 3, 26);
        m_indicator->raise();
        break;
    default:
        break;
    }
    if (isThemeChange(e)) {
        // The new theme's colours show at once.
        m_hasLook = false;
        m_indicator->setColor(RuvoContext::of(this).ruvo().ink);
        changed = true;
    }
    // The press (the toolkit's down state) and the focus change with many events.
    const bool pressed = isDown(), focused = hasFocus();
    if (pressed != m_pressed || focused != m_focused) {
        m_pressed = pressed;
        m_focused = focused;
        changed = true;
    }
    if (changed)
        retarget();
    return handled;
}

void ClassicNavSurface::paintSurface(QPainter &p, const QRectF &box, qreal radius)
{
    const Look look = currentLook();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = m_focused ? 2 : 1.5;
    p.setPen(look.border.alpha() ? QPen(look.border, width) : QPen(Qt::NoPen));
    p.setBrush(look.fill);
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    p.restore();
}

void ClassicNavSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSurface(p, QRectF(rect()), 12);
}

// ---- ClassicConversationTile ------------------------------------------------------------------

// What the tile draws on its surface.
class ClassicConversationTile::Content : public QWidget {
public:
    explicit Content(ClassicConversationTile *tile) : QWidget(nullptr), m_tile(tile)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        const Channel &c = m_tile->m_channel;
        const int lines = largeText() ? 2 : 1;
        if (m_tile->m_sidebar) {
            const int pad = c.isDm() ? 10 : 7;
            const int text = c.isDm() ? 18 * lines + 4 + 16 * lines : 18 * lines;
            return QSize(220, std::max(c.isDm() ? 36 : 30, text) + 2 * pad);
        }
        return QSize(280, int(std::ceil(std::max<qreal>(kCardLead, cardTextHeight()))) + 2 * kCardPadV);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_tile->m_sidebar)
            paintRow(p);
        else
            paintCard(p);
    }

private:
    static constexpr qreal kCardLead = 44;
    static constexpr int kCardPadH = 16, kCardPadV = 14;

    QString cardTime() const
    {
        return m_tile->m_clock ? conversationTime(m_tile->m_channel.lastMessageAt(), *m_tile->m_clock) : QString();
    }
    qreal cardTextHeight() const
    {
        const bool large = largeText();
        const Channel &c = m_tile->m_channel;
        const bool unread = c.unread() > 0;
        const QFont title = sizedFont(16, unread || m_tile->m_selected ? 600 : 500);
        qreal h = QFontMetricsF(title).height() + 4 + linesHeight(sizedFont(14, 400), large ? 2 : 1);
        if (large && !cardTime().isEmpty())
            h += 4 + QFontMetricsF(sizedFont(12, 400)).height();
        return h;
    }

    // The sidebar's row: avatar or channel icon, the label and, for a direct conversation, the
    // preview; the unread pill at the end.
    void paintRow(QPainter &p)
    {
        const Channel &c = m_tile->m_channel;
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const QRectF box = QRectF(rect());
        const bool unread = c.unread() >= 1;
        const qreal side = 12;
        qreal x = box.left() + side;
        const qreal lead = c.isDm() ? 36 : 30;
        const QRectF leadBox(x, box.center().y() - lead / 2, lead, lead);
        if (c.isDm()) {
            paintClassicAvatar(p, leadBox, c.peer() ? c.peer()->username() : QString(), m_tile->m_online, t);
        } else {
            const QRectF icon(leadBox.center().x() - 11.5, leadBox.center().y() - 11.5, 23, 23);
            if (c.isPrivate()) {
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
            const QSizeF b = classicBadgeSize(c.unread());
            paintClassicBadge(p, right - b.width(), box.center().y(), c.unread(), t, t.canvas);
            right -= b.width() + 6;
        }
        const QFont title = sizedFont(14, m_tile->m_selected || unread ? 600 : 500);
        const QFont meta = sizedFont(12, unread ? 500 : 400);
        const qreal w = std::max<qreal>(0, right - x);
        const QFontMetricsF tm(title), mm(meta);
        qreal y =
            c.isDm() ? box.center().y() - (tm.height() + 4 + mm.height()) / 2 : box.center().y() - tm.height() / 2;
        p.setFont(title);
        p.setPen(t.ink);
        p.drawText(QRectF(x, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(c.label(), Qt::ElideRight, w));
        if (c.isDm()) {
            y += tm.height() + 4;
            p.setFont(meta);
            p.setPen(unread ? t.ink : t.inkMuted);
            p.drawText(QRectF(x, y, w, mm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       mm.elidedText(m_tile->preview(), Qt::ElideRight, w));
        }
    }

    // The overview's card: the accent bar when selected, a 44 px lead (the peer's avatar with its
    // presence dot, or the channel's icon on a soft surface), the label and the time, then the
    // preview and the unread pill.
    void paintCard(QPainter &p)
    {
        const Channel &c = m_tile->m_channel;
        const bool selected = m_tile->m_selected;
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const QRectF box = QRectF(rect());
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(QRectF(box.left(), box.top() + 16, 3, std::max<qreal>(0, box.height() - 32)), 1.5, 1.5);
        }
        const QRectF lead(box.left() + kCardPadH, box.center().y() - kCardLead / 2, kCardLead, kCardLead);
        if (c.isDm()) {
            paintPersonTile(p, lead, c.peer() ? c.peer()->username() : QString(),
                            PersonTile::initialsFor(c.peer() ? c.peer()->username() : QString(), std::nullopt));
            // The presence dot, 11 px with its 2 px ring, reaching 2 px past the corner.
            const QRectF dot(lead.right() + 2 - 11, lead.bottom() + 2 - 11, 11, 11);
            p.setPen(Qt::NoPen);
            p.setBrush(t.surface);
            p.drawEllipse(dot);
            p.setBrush(m_tile->m_online ? t.positive : t.inkMuted);
            p.drawEllipse(dot.adjusted(2, 2, -2, -2));
        } else {
            softSurfaceDecoration(t).paint(p, lead);
            const QColor ink = selected ? t.accent : t.inkMuted;
            const QRectF icon(lead.center().x() - 11, lead.center().y() - 11, 22, 22);
            if (c.isPrivate()) {
                RuvoGlyphPainter(RuvoGlyph::lock, ink).paint(p, icon);
            } else {
                p.setPen(ink);
                p.setFont(sizedFont(19, 500));
                p.drawText(icon, Qt::AlignCenter, QStringLiteral("#"));
            }
        }

        const bool large = largeText();
        const bool unread = c.unread() > 0;
        const qreal x = lead.right() + 12;
        const qreal right = box.right() - kCardPadH;
        const qreal w = std::max<qreal>(0, right - x);
        const QFont title = sizedFont(16, unread || selected ? 600 : 500);
        const QFont small = sizedFont(12, 400);
        const QFont meta = sizedFont(14, 400);
        const QFontMetricsF tm(title), sm(small);
        const QString when = cardTime();
        qreal y = box.center().y() - cardTextHeight() / 2;

        // The label, and the time after it on the same line unless the text is large.
        qreal titleWidth = w;
        if (!when.isEmpty() && !large) {
            const qreal ww = sm.horizontalAdvance(when);
            p.setFont(small);
            p.setPen(t.inkMuted);
            p.drawText(QRectF(right - ww, y, ww, tm.height()), Qt::AlignRight | Qt::AlignVCenter, when);
            titleWidth = std::max<qreal>(0, w - ww - 8);
        }
        p.setFont(title);
        p.setPen(t.ink);
        p.drawText(QRectF(x, y, titleWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(c.label(), Qt::ElideRight, titleWidth));
        y += tm.height() + 4;

        // The preview, and the unread pill after it.
        qreal previewWidth = w;
        if (unread) {
            const QSizeF b = cardBadgeSize(c.unread());
            paintCardBadge(
                p,
                QRectF(right - b.width(), y + (QFontMetricsF(meta).height() - b.height()) / 2, b.width(), b.height()),
                c.unread(), t);
            previewWidth = std::max<qreal>(0, w - b.width() - 8);
        }
        y += drawLines(p, meta, t.inkMuted, wrapLines(meta, m_tile->preview(), previewWidth, large ? 2 : 1), x, y);
        if (!when.isEmpty() && large) {
            y += 4;
            p.setFont(small);
            p.setPen(t.inkMuted);
            p.drawText(QRectF(x, y, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(when, Qt::ElideRight, w));
        }
    }

    ClassicConversationTile *m_tile;
};

ClassicConversationTile::ClassicConversationTile(Channel channel, std::function<void()> onTap, bool selected,
                                                 bool online, bool sidebarStyle, std::optional<QString> myUsername,
                                                 const Clock *clock, QWidget *parent)
    : QWidget(parent), m_channel(std::move(channel)), m_selected(selected), m_online(online), m_sidebar(sidebarStyle),
      m_me(std::move(myUsername)), m_clock(clock)
{
    setObjectName(QStringLiteral("classic-tile-") + m_channel.id());
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    auto *content = new Content(this);
    if (m_sidebar) {
        outer->setContentsMargins(0, 2, 0, 2);
        auto *surface = new ClassicNavSurface(this);
        surface->setSelected(selected);
        auto *fill = new QVBoxLayout(surface);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(content);
        m_surface = surface;
    } else {
        outer->setContentsMargins(2, 4, 2, 4);
        auto *surface = new SoftPress(this);
        surface->setRadius(12);
        surface->setSelected(selected);
        surface->setChild(content);
        surface->setCursor(Qt::PointingHandCursor);
        m_surface = surface;
    }
    m_surface->setObjectName(QStringLiteral("classic-tile-surface"));
    outer->addWidget(m_surface);
    setFocusProxy(m_surface);
    m_surface->setAccessibleName(classicTileAccessibleName(m_channel, m_online));
    m_surface->setAccessibleDescription(preview());
    if (m_sidebar)
        m_surface->setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord() + QLatin1Char('\n') + preview());
    else
        m_surface->setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord());
    if (onTap)
        connect(m_surface, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QString ClassicConversationTile::statusWord() const { return classicStatusWord(m_channel, m_online); }
QString ClassicConversationTile::preview() const { return classicPreview(m_channel, m_me); }

} // namespace ruvo
