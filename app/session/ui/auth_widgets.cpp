/*
 * Draws the sign-in icons and a turning ring, and provides the card and the button that go with
 * them. An icon runs from its path string through a parser, which scales and centres it, to one
 * stroked outline, either straight onto a widget or into the pixmaps of a QIcon. The card fixes
 * its own height: new content, layout requests and width changes all lead to retarget(), which
 * places the content by hand and then jumps or animates to the height it needs. The button lets
 * its base class paint first and lays the focus ring on top.
 */
#include "session/ui/auth_widgets.h"

#include "kit/theme/path_parser.h"
#include "kit/theme/ui/glyph.h"
#include "platform/platform_settings.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QVariantAnimation>
#include <cmath>

namespace ruvo {

// ---- icons ----

namespace {

const QString &iconPath(AuthIcon icon)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QHash<int, QString> paths = {
        {int(AuthIcon::server),
         QStringLiteral("M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 9V6A1.5 1.5 0 0 1 5 "
                        "4.5zM5 13.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18v-3A1.5 1.5 "
                        "0 0 1 5 13.5zM7 7.5h.01M7 16.5h.01")},
        {int(AuthIcon::arrowForward), QStringLiteral("M5 12h14M13 6l6 6-6 6")},
        {int(AuthIcon::personAdd),
         QStringLiteral("M13 7.75a3.75 3.75 0 1 1-7.5 0a3.75 3.75 0 1 1 7.5 0zM2.75 19.75c.6-3.6 3.35-5.75 6.5-5.75s5.9 "
                        "2.15 6.5 5.75M19 8v6M16 11h6")},
        {int(AuthIcon::shield),
         QStringLiteral("M12 3.5l7 2.75v5.25c0 4.4-2.9 7.9-7 9-4.1-1.1-7-4.6-7-9V6.25zM9 12l2.25 2.25L15.5 10")},
        {int(AuthIcon::cloudOff),
         QStringLiteral("M7.5 18.5H17a3.5 3.5 0 0 0 .5-6.96A5.5 5.5 0 0 0 6.9 10.1A4.25 4.25 0 0 0 7.5 18.5zM4 4l16 16")},
        {int(AuthIcon::eye),
         QStringLiteral("M2.75 12C4.9 8 8.2 5.75 12 5.75S19.1 8 21.25 12C19.1 16 15.8 18.25 12 18.25S4.9 16 2.75 "
                        "12zM14.75 12a2.75 2.75 0 1 1-5.5 0a2.75 2.75 0 1 1 5.5 0z")},
        {int(AuthIcon::eyeOff),
         QStringLiteral("M2.75 12C4.9 8 8.2 5.75 12 5.75S19.1 8 21.25 12C19.1 16 15.8 18.25 12 18.25S4.9 16 2.75 "
                        "12zM14.75 12a2.75 2.75 0 1 1-5.5 0a2.75 2.75 0 1 1 5.5 0zM4 4l16 16")},
        {int(AuthIcon::copy),
         QStringLiteral("M9 8.5h9a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H9A1.5 1.5 0 0 1 7.5 19v-9A1.5 1.5 0 0 1 9 "
                        "8.5zM15.5 8.5V5A1.5 1.5 0 0 0 14 3.5H5A1.5 1.5 0 0 0 3.5 5v9A1.5 1.5 0 0 0 5 15.5h2.5")},
    };
    // The result of find() is used unchecked, so each AuthIcon value needs an entry above. Add the
    // path together with the enumerator.
    return *paths.find(int(icon));
}

} // namespace

void paintAuthIcon(QPainter &p, const QRectF &box, AuthIcon icon, const QColor &colour)
{
    // An empty box would give a scale of zero or less, and a fully transparent colour would leave
    // nothing to see.
    if (box.isEmpty() || colour.alpha() == 0)
        return;
    // Paths use a 24-unit grid. The shorter side sets the scale, and the offset puts grid point
    // (12, 12) on the centre of the box: a box of 48 by 24 gives scale 1 and offset (12, 0).
    const qreal scale = std::min(box.width(), box.height()) / 24.0;
    const QPointF offset(box.center().x() - 12 * scale, box.center().y() - 12 * scale);
    const QPainterPath path = RuvoPathParser::toPath(iconPath(icon), offset, scale);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The path is already in box coordinates and the painter is not scaled, so the same stroke
    // width is asked for at every icon size.
    p.setPen(RuvoGlyphPainter::strokePen(colour, RuvoGlyphPainter::strokeWidth));
    p.drawPath(path);
    p.restore();
}

QIcon authIcon(AuthIcon icon, const QColor &normal, const QColor &disabled)
{
    QIcon out;
    // Two pixel ratios, three sizes and two modes make twelve pixmaps, from which QIcon picks the
    // best match for the place it is drawn in.
    for (const qreal dpr : {1.0, 2.0}) {
        for (const int size : {16, 18, 24}) {
            for (const auto &[mode, colour] : {std::pair{QIcon::Normal, normal}, std::pair{QIcon::Disabled, disabled}}) {
                // The pixmap is measured in device pixels but painted in logical ones: size 18 at
                // ratio 2 has 36 pixels a side, while the icon is still drawn into an 18 by 18
                // box.
                QPixmap pm(QSize(size, size) * dpr);
                pm.setDevicePixelRatio(dpr);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                paintAuthIcon(p, QRectF(0, 0, size, size), icon, colour);
                p.end();
                out.addPixmap(pm, mode);
            }
        }
    }
    return out;
}

AuthIconView::AuthIconView(AuthIcon icon, qreal size, Token colour, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounded up so that a fractional size is not cut off: 20.5 asks for 21 pixels.
QSize AuthIconView::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

void AuthIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAuthIcon(p, QRectF(0, 0, m_size, m_size), m_icon, RuvoContext::of(this).ruvo().colour(m_colour));
}

// ---- busy ring ----

namespace {

void paintRing(QPainter &p, const QRectF &box, qreal angle, const QColor &colour)
{
    // A tenth of the width but at least 2: a box 32 wide gets a 3.2 stroke, one 16 wide gets 2.
    const qreal stroke = std::max<qreal>(2.0, box.width() / 10.0);
    // The pen is centred on the arc, so the box shrinks by half a stroke on each side to keep the
    // outer edge inside it.
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(colour, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    // drawArc() counts in sixteenths of a degree, anticlockwise from three o'clock. The negated
    // angle therefore turns the ring clockwise: 90 starts the arc at -1440. It spans 270 degrees,
    // and the open quarter is what makes the turning visible.
    p.drawArc(r, int(-angle * 16), 270 * 16);
    p.restore();
}

} // namespace

BusyRing::BusyRing(qreal size, QWidget *parent) : QWidget(parent), m_size(size), m_spin(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Loading"));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    // Repeats until stop(). The angles 0 and 360 look the same, so the ring does not jump where
    // one turn meets the next.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize BusyRing::sizeHint() const { return QSize(int(std::ceil(m_size)), int(std::ceil(m_size))); }

QIcon BusyRing::icon(qreal size, qreal angle, const QColor &colour)
{
    QIcon out;
    for (const qreal dpr : {1.0, 2.0}) {
        const int side = int(size);
        QPixmap pm(QSize(side, side) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // One unit of margin on each side keeps the antialiased edge clear of the pixmap's border.
        paintRing(p, QRectF(1, 1, size - 2, size - 2), angle, colour);
        p.end();
        out.addPixmap(pm, QIcon::Normal);
        // The same pixmap serves the disabled mode; without it the style would derive a greyed one
        // for a disabled button.
        out.addPixmap(pm, QIcon::Disabled);
    }
    return out;
}

void BusyRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The ring shrinks when the widget is smaller than m_size and stays centred when it is larger.
    const qreal s = std::min<qreal>(m_size, std::min(width(), height()));
    const QRectF box((width() - s) / 2, (height() - s) / 2, s, s);
    paintRing(p, box, m_spin->currentValue().toReal(), RuvoContext::of(this).ruvo().accent);
}

// Showing starts the turn again from angle 0, because hiding stops the animation rather than
// pausing it.
void BusyRing::showEvent(QShowEvent *) { m_spin->start(); }
void BusyRing::hideEvent(QHideEvent *) { m_spin->stop(); }

// ---- the card ----

AuthCard::AuthCard(const platform::PlatformSettings *settings, QWidget *parent)
    : QFrame(parent), m_settings(settings), m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("authCard"));
    setSurface(this, Surface::soft);
    m_anim->setDuration(kDurationMs);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // Setting the start or end value of a stopped animation can emit valueChanged too. The state
    // check keeps such a value from moving the card.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_anim->state() == QAbstractAnimation::Running)
            setFixedHeight(v.toInt());
    });
    // Reached when the animation runs to its end, not when retarget() stops it early. The height
    // is worked out afresh, so the card ends at what the content needs now.
    connect(m_anim, &QVariantAnimation::finished, this, [this] { setFixedHeight(targetHeight()); });
    setFixedHeight(2 * kPadding);
}

void AuthCard::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    // The old content is only hidden. It remains a child of the card and can be set again later.
    if (m_content)
        m_content->hide();
    m_content = content;
    if (content) {
        // Changing the parent hides a widget, so the content is placed and shown after this step,
        // in that order, to appear with its final geometry.
        if (content->parentWidget() != this)
            content->setParent(this);
        placeContent();
        content->show();
    }
    retarget(true);
}

bool AuthCard::isAnimating() const { return m_anim->state() == QAbstractAnimation::Running; }

// Depends on the card's width and its content but not on its present height, so it can be asked in
// the middle of a move. A card 400 wide asks for the height at 352; an answer of 100 gives 148.
// Without content the two paddings remain, 48.
int AuthCard::targetHeight() const
{
    if (!m_content)
        return 2 * kPadding;
    const int inner = std::max(0, width() - 2 * kPadding);
    // A negative value stands for no answer and falls through to the size hint.
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : -1;
    if (h < 0)
        h = m_content->sizeHint().height();
    h = std::max(h, m_content->minimumSizeHint().height());
    return h + 2 * kPadding;
}

void AuthCard::placeContent()
{
    if (!m_content)
        return;
    const int inner = std::max(0, width() - 2 * kPadding);
    m_content->setGeometry(kPadding, kPadding, inner, targetHeight() - 2 * kPadding);
}

void AuthCard::retarget(bool animate)
{
    const int target = targetHeight();
    placeContent();
    // Being at the target height is not enough while a move is running, since that move may be
    // heading for another height.
    if (target == height() && !isAnimating())
        return;
    if (!animate || !isVisible() || (m_settings && m_settings->reducedMotion())) {
        m_anim->stop();
        setFixedHeight(target);
        return;
    }
    // Layout requests can repeat during a move. Restarting for the same target would begin the 220
    // ms again each time.
    if (isAnimating() && m_anim->endValue().toInt() == target)
        return;
    m_anim->stop();
    // Starts from the height reached so far: a move from 48 to 148 that is redirected to 200 when
    // at 100 goes on from 100 without a jump.
    m_anim->setStartValue(height());
    m_anim->setEndValue(target);
    m_anim->start();
}

bool AuthCard::event(QEvent *e)
{
    // The content is placed by hand, so its size changes arrive here as layout requests.
    if (e->type() == QEvent::LayoutRequest)
        retarget(true);
    return QFrame::event(e);
}

void AuthCard::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    // Each animation step resizes the card and arrives here with the width unchanged. Only a new
    // width may retarget, and it does so without animation; doing that for each step would cancel
    // the move after its first one. m_lastWidth starts at -1, so the first resize counts as a new
    // width.
    if (e->size().width() != m_lastWidth) {
        m_lastWidth = e->size().width();
        retarget(false);
    } else {
        placeContent();
    }
}

// ---- filled button ----

FilledButton::FilledButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setButtonKind(this, ButtonKind::filled);
    setAutoDefault(false);
}

bool FilledButton::showsFocusRing() const
{
    // Qt sets this attribute on the window once the focus has been moved by keyboard, so it
    // describes the window as a whole and not this button.
    return hasFocus() && isEnabled() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FilledButton::paintEvent(QPaintEvent *e)
{
    QPushButton::paintEvent(e);
    if (!showsFocusRing())
        return;
    const ButtonStyle &style = RuvoContext::of(this).theme().filledButton;
    constexpr qreal inset = 3;
    constexpr qreal width = 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(style.foreground.normal, width));
    p.setBrush(Qt::NoBrush);
    // The ring's centre line lies 4 px inside the button, 3 of inset and half the 2 px pen, so the
    // corner radius shrinks by the same 4 to stay parallel to the edge. A style radius of 20 gives
    // 16; one of 2 gives 0, not a negative radius.
    const qreal radius = std::max<qreal>(0, style.radius - inset - width / 2);
    const qreal edge = inset + width / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(edge, edge, -edge, -edge), radius, radius);
}

} // namespace ruvo
