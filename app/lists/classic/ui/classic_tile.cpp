#include "lists/classic/ui/classic_tile.h"

#include "base/time_format.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/selectable_accessible.h"
#include "kit/ui/text_lines.h"
#include "kit/ui/workspace_motion_effects.h"
#include "lists/classic/classic_lists.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QLineF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

// The surface as assistive technology sees it: one button, named by its conversation or row,
// that reports the selection; what is drawn on it says nothing of its own.
using NavSurfaceAccessible = SelectableAccessible<ClassicNavSurface>;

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

// A count pill: ink, 6 px corners, the figures centred in the semibold size given.
void paintBadgeBox(QPainter &p, const QRectF &box, qint64 count, int pixels, const QColor &ink,
                   const QColor &textColour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(textColour);
    p.setFont(sizedFont(pixels, 600));
    p.drawText(box, Qt::AlignCenter, classicBadgeText(count));
    p.restore();
}

void paintCardBadge(QPainter &p, const QRectF &box, qint64 count, const RuvoTokens &t)
{
    paintBadgeBox(p, box, count, 12, t.ink, t.surface);
}

} // namespace

bool classicLargeText()
{
    // The user's text scaling reaches us through the application font.
    return QFontMetricsF(sizedFont(14, 400)).height() > 19 * 1.45;
}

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
    paintBadgeBox(p, box, count, 11, t.ink, textColour);
    return size.width();
}

// ---- ClassicAvatar ----------------------------------------------------------------------------

// The dot stands over the tile, which is a widget of its own (its photo loads into it).
class ClassicAvatar::Dot : public QWidget {
public:
    explicit Dot(ClassicAvatar *owner) : QWidget(owner), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.colour(m_owner->m_ring));
        const QRectF outer(0, 0, m_owner->m_dot, m_owner->m_dot);
        p.drawEllipse(outer);
        p.setBrush(m_owner->m_online ? t.positive : t.inkMuted);
        p.drawEllipse(outer.adjusted(2, 2, -2, -2));
    }

private:
    ClassicAvatar *m_owner;
};

ClassicAvatar::ClassicAvatar(qreal size, qreal dot, Token ring, QWidget *parent)
    : QWidget(parent), m_size(size), m_dot(dot), m_ring(ring),
      m_tile(userAvatar(QString(), size, nullptr, std::nullopt, this)), m_dotWidget(new Dot(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    const int side = int(std::ceil(size + 2));
    setFixedSize(side, side);
    m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tile->move(0, 0);
    const QRectF d = dotRect();
    m_dotWidget->setGeometry(QRectF(d.topLeft(), d.size()).toAlignedRect());
    m_dotWidget->raise();
}

QRectF ClassicAvatar::dotRect() const { return QRectF(m_size + 2 - m_dot, m_size + 2 - m_dot, m_dot, m_dot); }

void ClassicAvatar::setPerson(const QString &username, bool online)
{
    if (username != m_tile->username())
        m_tile->setPerson(username, std::nullopt);
    if (online != m_online) {
        m_online = online;
        m_dotWidget->update();
    }
}

void ClassicAvatar::setPhotoSource(ProfilePhotoSource *photos) { m_tile->setPhotoSource(photos); }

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
    m_look = std::make_unique<EasedLook<Look>>(this);
    m_splashGrow = new QVariantAnimation(this);
    m_splashGrow->setStartValue(0.0);
    m_splashGrow->setEndValue(1.0);
    m_splashGrow->setDuration(kSplashGrowMs);
    m_splashGrow->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_splashGrow, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_splashFade = new QVariantAnimation(this);
    m_splashFade->setStartValue(1.0);
    m_splashFade->setEndValue(0.0);
    m_splashFade->setDuration(kSplashFadeMs);
    connect(m_splashFade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_splashFade, &QVariantAnimation::finished, this, [this] {
        m_splashOn = false;
        m_splashGrow->stop();
        update();
    });
    retarget();
}

ClassicNavSurface::~ClassicNavSurface() = default;

void ClassicNavSurface::startSplash(QPointF centre)
{
    m_splashFade->stop();
    m_splashGrow->stop();
    m_splashOn = false;
    // No splash where the system asks for no animations.
    if (reducedMotionAt(this))
        return;
    m_splashCentre = centre;
    m_splashOn = true;
    m_splashGrow->start();
    update();
}

void ClassicNavSurface::releaseSplash()
{
    if (m_splashOn && m_splashFade->state() != QAbstractAnimation::Running)
        m_splashFade->start();
}

qreal ClassicNavSurface::splashRadius() const
{
    if (splashOpacity() <= 0)
        return 0;
    // It grows to cover the farthest corner.
    qreal reach = 0;
    for (const QPointF corner : {QPointF(0, 0), QPointF(width(), 0), QPointF(0, height()), QPointF(width(), height())})
        reach = std::max(reach, QLineF(m_splashCentre, corner).length());
    return reach * m_splashGrow->currentValue().toReal();
}

qreal ClassicNavSurface::splashOpacity() const
{
    if (!m_splashOn)
        return 0;
    if (m_splashFade->state() == QAbstractAnimation::Running)
        return m_splashFade->currentValue().toReal();
    return 1;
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
    announceSelectedChanged(this);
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
        l.border = t.ink;
    else if (m_selected)
        l.border = withAlpha(t.ink, 0.18);
    else
        l.border = withAlpha(t.ink, 0);
    return l;
}

ClassicNavSurface::Look ClassicNavSurface::currentLook() const
{
    return m_look && m_look->isSet() ? m_look->current() : targetLook();
}

QColor ClassicNavSurface::currentFill() const { return currentLook().fill; }
QColor ClassicNavSurface::currentBorder() const { return currentLook().border; }

void ClassicNavSurface::retarget()
{
    // Nothing eases while the surface is not on screen.
    if (m_look)
        m_look->setTarget(targetLook(), workspaceMotionDuration(platformSettingsOf(this), Millis(kEaseMs)),
                          QEasingCurve::OutCubic);
}

bool ClassicNavSurface::event(QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        m_pressAt = static_cast<QMouseEvent *>(e)->position();
    const bool handled = QAbstractButton::event(e);
    if (!m_look)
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
        m_look->takeNextAtOnce();
        m_indicator->setColor(RuvoContext::of(this).ruvo().ink);
        changed = true;
    }
    // The press (the toolkit's down state) and the focus change with many events.
    const bool pressed = isDown(), focused = hasFocus();
    if (pressed != m_pressed) {
        // From where the pointer landed; from the middle for a key.
        if (pressed)
            startSplash(m_pressAt.value_or(QRectF(rect()).center()));
        else
            releaseSplash();
    }
    m_pressAt.reset();
    if (pressed != m_pressed || focused != m_focused) {
        m_pressed = pressed;
        m_focused = focused;
        changed = true;
    }
    if (changed)
        retarget();
    return handled;
}

void ClassicNavSurface::keyPressEvent(QKeyEvent *e)
{
    // Return opens a row as Space does.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void ClassicNavSurface::paintSurface(QPainter &p, const QRectF &box, qreal radius)
{
    const Look look = currentLook();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = box.adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(Qt::NoPen);
    p.setBrush(look.fill);
    p.drawRoundedRect(shape, radius, radius);
    if (const qreal opacity = splashOpacity(); opacity > 0) {
        QPainterPath clip;
        clip.addRoundedRect(shape, radius, radius);
        p.setClipPath(clip);
        p.setBrush(withAlpha(RuvoContext::of(this).ruvo().ink, kSplashOpacity * opacity));
        const qreal r = splashRadius();
        p.drawEllipse(m_splashCentre, r, r);
        p.setClipping(false);
    }
    if (look.border.alpha()) {
        p.setPen(QPen(look.border, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(shape, radius, radius);
    }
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
        const int lines = classicLargeText() ? 2 : 1;
        if (m_tile->m_sidebar) {
            const int pad = c.isDm() ? 10 : 7;
            const int text = c.isDm() ? 18 * lines + 4 + 16 * lines : 18 * lines;
            return QSize(220, std::max(c.isDm() ? 36 : 30, text) + 2 * pad);
        }
        return QSize(280, int(std::ceil(std::max<qreal>(kCardLead, cardTextHeight()))) + 2 * kCardPadV);
    }

    // The avatar or channel icon in front.
    QRectF leadBox() const
    {
        const QRectF box = QRectF(rect());
        if (m_tile->m_sidebar) {
            const qreal lead = m_tile->m_channel.isDm() ? 36 : 30;
            return QRectF(box.left() + 12, box.center().y() - lead / 2, lead, lead);
        }
        return QRectF(box.left() + kCardPadH, box.center().y() - kCardLead / 2, kCardLead, kCardLead);
    }
    void placeAvatar()
    {
        if (ClassicAvatar *avatar = m_tile->m_avatar)
            avatar->move(leadBox().topLeft().toPoint());
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        placeAvatar();
    }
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
        const bool large = classicLargeText();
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
        // A direct conversation's avatar is a widget of its own, over this one.
        if (!c.isDm()) {
            const QRectF lb = leadBox();
            const QRectF icon(lb.center().x() - 11.5, lb.center().y() - 11.5, 23, 23);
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
        const QRectF lead = leadBox();
        // A direct conversation's avatar is a widget of its own, over this one.
        if (!c.isDm()) {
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

        const bool large = classicLargeText();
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
    m_content = new Content(this);
    if (m_sidebar) {
        outer->setContentsMargins(0, 2, 0, 2);
        auto *surface = new ClassicNavSurface(this);
        surface->setSelected(selected);
        auto *fill = new QVBoxLayout(surface);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(m_content);
        m_surface = surface;
    } else {
        outer->setContentsMargins(2, 4, 2, 4);
        auto *surface = new SoftPress(this);
        surface->setRadius(12);
        surface->setSelected(selected);
        surface->setChild(m_content);
        surface->setCursor(Qt::PointingHandCursor);
        m_surface = surface;
    }
    m_surface->setObjectName(QStringLiteral("classic-tile-surface"));
    outer->addWidget(m_surface);
    setFocusProxy(m_surface);
    describe();
    if (onTap)
        connect(m_surface, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void ClassicConversationTile::describe()
{
    // A direct conversation shows its peer: 36 px in the sidebar (its dot ringed in the sidebar's
    // ground), 44 px on a card (ringed in the card's fill).
    if (m_channel.isDm() && !m_avatar) {
        m_avatar = m_sidebar ? new ClassicAvatar(36, 10, Token::canvas, m_content)
                             : new ClassicAvatar(44, 11, Token::surface, m_content);
        if (m_photos)
            m_avatar->setPhotoSource(m_photos);
        m_avatar->show();
        m_content->placeAvatar();
    } else if (!m_channel.isDm() && m_avatar) {
        delete std::exchange(m_avatar, nullptr);
    }
    if (m_avatar)
        m_avatar->setPerson(m_channel.peer() ? m_channel.peer()->username() : QString(), m_online);
    m_surface->setAccessibleName(classicTileAccessibleName(m_channel, m_online));
    m_surface->setAccessibleDescription(preview());
    if (m_sidebar)
        m_surface->setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord() + QLatin1Char('\n') + preview());
    else
        m_surface->setToolTip(m_channel.label() + QStringLiteral(" · ") + statusWord());
}

void ClassicConversationTile::setState(Channel channel, bool selected, bool online, std::optional<QString> myUsername)
{
    m_channel = std::move(channel);
    m_online = online;
    m_me = std::move(myUsername);
    if (selected != m_selected) {
        m_selected = selected;
        if (auto *nav = qobject_cast<ClassicNavSurface *>(m_surface))
            nav->setSelected(selected);
        else if (auto *card = qobject_cast<SoftPress *>(m_surface))
            card->setSelected(selected);
    }
    describe();
    m_content->updateGeometry();
    m_content->update();
}

void ClassicConversationTile::setPhotoSource(ProfilePhotoSource *photos)
{
    m_photos = photos;
    if (m_avatar)
        m_avatar->setPhotoSource(photos);
}

QString ClassicConversationTile::statusWord() const { return classicStatusWord(m_channel, m_online); }
QString ClassicConversationTile::preview() const { return classicPreview(m_channel, m_me); }

} // namespace ruvo
