/*
 * Paints the sidebar's buttons and small marks and turns pointer, key and theme events into
 * repaints. In SpineRow and SpineButton a change of hover, selection or palette picks a target
 * colour, SpineSurface moves its current colour towards it, and paintEvent draws that colour, then
 * the owner's painter callback, then the focus ring. SpineIconButton has no surface and switches
 * its fill at once. The text, key cap, badge and tag functions return the width they used, so that
 * a caller can place the next piece beside them.
 */
#include "lists/ui/spine.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/selectable_accessible.h"
#include "kit/ui/tag_chip.h"
#include "lists/conversation_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace ruvo {

namespace {

constexpr int kSurfaceMs = 200;

// Shared by the three buttons so that Return and Enter click as Space does. They click on the
// press, where QAbstractButton by itself would answer Space at the release.
bool isSpineActivateKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter
           || e->key() == Qt::Key_Select;
}

// The row as assistive technology sees it: a button with its label, selected and expanded states.
class SpineRowAccessible : public SelectableAccessible<SpineRow> {
public:
    using SelectableAccessible::SelectableAccessible;
    // Only the name comes from the row's label. Other texts go straight to QAccessibleWidget, past
    // the SelectableAccessible base.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return item()->semanticLabel();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = SelectableAccessible::state();
        // An empty optional leaves all three flags alone, so a plain row is not announced as
        // something that opens. A value of false sets expandable and collapsed and clears
        // expanded.
        if (const auto expanded = item()->expanded()) {
            s.expandable = true;
            s.expanded = *expanded;
            s.collapsed = !*expanded;
        }
        return s;
    }
};

QAccessibleInterface *spineFactory(const QString &className, QObject *object)
{
    // The cast rests on this class name test. Returning null for other names lets Qt go on to the
    // other factories.
    if (className == QLatin1String("ruvo::SpineRow") && object && object->isWidgetType())
        return new SpineRowAccessible(static_cast<SpineRow *>(object));
    return nullptr;
}

void installSpineAccessibility()
{
    // A static local is initialised once, so the factory is installed by the first row built and
    // not again by later ones.
    static const bool installed = [] {
        QAccessible::installFactory(spineFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

SpineColours SpineColours::of(const QWidget *widget)
{
    const RuvoTokens &t = RuvoContext::of(widget).ruvo();
    // The fields are filled by position, so this order must match the declaration of SpineColours:
    // fillSubtle lands in hover, fillStrong in selected, inkMuted in muted. Reordering either side
    // alone swaps colours without a compile error.
    return {t.surface, t.fillSubtle, t.fillStrong, t.accent, t.inkMuted, t.surfaceLine, t.line, t.positive, t.danger};
}

// ---- surface ----

SpineSurface::SpineSurface(QWidget *owner) : m_owner(owner) {}

void SpineSurface::setTarget(const QColor &target)
{
    // Asking again for the same target must not restart a fade that is already on its way there.
    if (target == m_target && m_current.isValid())
        return;
    // The first call has no current colour, so from equals target and the colour is taken without
    // a fade. A call in the middle of a fade starts from the colour on screen, so turning back
    // does not jump.
    const QColor from = m_current.isValid() ? m_current : target;
    m_target = target;
    if (!m_owner->isVisible() || reducedMotionAt(m_owner) || from == target) {
        // A fade still running would overwrite m_current at its next tick, so it is stopped before
        // the colour is set directly.
        if (m_anim)
            m_anim->stop();
        m_current = target;
        m_owner->update();
        return;
    }
    if (!m_anim) {
        // Made at the first real fade and owned by the widget. The handler captures this surface
        // by address, so the surface must stay where it is, as a member of its owner.
        m_anim = new QVariantAnimation(m_owner);
        m_anim->setDuration(kSurfaceMs);
        QObject::connect(m_anim, &QVariantAnimation::valueChanged, m_owner, [this](const QVariant &v) {
            m_current = v.value<QColor>();
            m_owner->update();
        });
    }
    // start() does nothing on a running animation, so it is stopped first. The new fade then takes
    // the full time, however far the old one had got.
    m_anim->stop();
    m_anim->setStartValue(from);
    m_anim->setEndValue(target);
    m_anim->start();
}

// ---- SpineRow ----

SpineRow::SpineRow(QWidget *parent) : QAbstractButton(parent), m_surface(this)
{
    installSpineAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SpineRow::~SpineRow() = default;

// The painter is kept and called from paintEvent, so whatever it captures by pointer must stay
// alive as long as the row holds it.
void SpineRow::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void SpineRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The accent bar follows m_selected at the next paint, while the fill fades to its new colour.
    retarget();
}

void SpineRow::setSemanticLabel(const QString &label)
{
    // Qt sends a name change to assistive technology with each call, so rebinding a row with the
    // same label stays silent.
    if (accessibleName() != label)
        setAccessibleName(label);
}

void SpineRow::setMinHeight(int height)
{
    m_minHeight = height;
    updateGeometry();
}

void SpineRow::setExpanded(std::optional<bool> expanded) { m_expanded = expanded; }

// Only the content box shrinks; the fill and the focus ring keep the full width.
void SpineRow::setTrailingRoom(int px)
{
    m_trailing = px;
    update();
}

QColor SpineRow::background() const
{
    const SpineColours c = SpineColours::of(this);
    // Selection wins over hover, so the pointer does not change the fill of a selected row.
    return m_selected ? c.selected : m_hovered ? c.hover : c.surface;
}

void SpineRow::retarget() { m_surface.setTarget(background()); }

QRectF SpineRow::contentRect() const
{
    // A row 240 wide and 34 high has a fill of 224 by 32 at (8, 1) and a content box 208 wide from
    // x 16. A trailing room of 28 cuts that to 180.
    QRectF fill = QRectF(rect()).adjusted(kInset, 1, -kInset, -1);
    return fill.adjusted(kPadding, 0, -kPadding - m_trailing, 0);
}

// The two extra pixels are the 1 px gaps above and below the fill: a minimum of 32 asks for 34 and
// leaves a fill of 32.
QSize SpineRow::sizeHint() const { return QSize(200, m_minHeight + 2); }

void SpineRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SpineColours c = SpineColours::of(this);
    // Nothing picks a colour at construction. The first paint does it here unless a hover,
    // selection or palette change came earlier.
    if (!m_surface.current().isValid())
        m_surface.setTarget(background());
    // The painter is given the colour of this moment in the fade, so content that blends with its
    // ground stays in step.
    const QColor bg = m_surface.current().isValid() ? m_surface.current() : background();
    const QRectF fill = QRectF(rect()).adjusted(kInset, 1, -kInset, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(fill, 6, 6);
    if (m_selected) {
        p.setBrush(c.accent);
        p.drawRoundedRect(QRectF(fill.left() + 4, fill.center().y() - 8, 2, 16), 1, 1);
    }
    if (m_painter) {
        // Keeps pens, fonts and clips set by the painter from reaching the focus ring.
        p.save();
        m_painter(p, contentRect(), bg);
        p.restore();
    }
    if (showsFocusRing(this))
        paintFocusRing(p, fill, c.accent, 6);
}

void SpineRow::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    retarget();
    QAbstractButton::enterEvent(e);
}

void SpineRow::leaveEvent(QEvent *e)
{
    m_hovered = false;
    retarget();
    QAbstractButton::leaveEvent(e);
}

void SpineRow::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    update();
}

void SpineRow::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    update();
}

void SpineRow::keyPressEvent(QKeyEvent *e)
{
    // A held key clicks once, as repeats are not taken here. Returning without the base class
    // keeps it from arming Space for a second click at the release.
    if (isSpineActivateKey(e) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SpineRow::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    // The surface still holds a colour of the old theme. The other colours are read at each paint
    // and need no such step.
    if (e->type() == QEvent::PaletteChange)
        retarget();
}

// ---- SpineButton ----

SpineButton::SpineButton(const QString &tooltip, const QString &semanticLabel, Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_surface(this)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setLabels(tooltip, semanticLabel);
}

void SpineButton::setLabels(const QString &tooltip, const QString &semanticLabel)
{
    setToolTip(tooltip);
    // An empty semantic label falls back to the tooltip, so the header button is named "Workspace
    // actions" until it gets another name.
    setAccessibleName(semanticLabel.isEmpty() ? tooltip : semanticLabel);
}

void SpineButton::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

// The painter's content cannot be measured from here, so the owner must give its width through
// setNaturalWidth.
QSize SpineButton::sizeHint() const { return QSize(m_naturalWidth, m_look.minHeight); }

void SpineButton::retarget()
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QColor target;
    // Hover moves a filled look to the strong fill and an unfilled one to the subtle fill. Without
    // a fill the resting colour is fully transparent yet valid, which the surface needs in order
    // to count it as a colour and fade to it.
    if (m_hovered)
        target = m_look.fill ? t.fillStrong : t.fillSubtle;
    else if (m_look.fill)
        target = t.colour(*m_look.fill);
    else
        target = QColor(0, 0, 0, 0);
    m_surface.setTarget(target);
}

void SpineButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SpineColours c = SpineColours::of(this);
    if (!m_surface.current().isValid())
        retarget();
    // Half a pixel inwards puts the middle of the 1 px border on pixel centres: a button 100 wide
    // gets a box from 0.5 to 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_look.border ? QPen(c.border, 1) : Qt::NoPen);
    p.setBrush(m_surface.current());
    p.drawRoundedRect(box, m_look.radius, m_look.radius);
    if (m_painter) {
        p.save();
        m_painter(p, QRectF(rect()).adjusted(m_look.spacing, 0, -m_look.spacing, 0), c);
        p.restore();
    }
    // Only focus from the keys shows a ring; a click leaves none.
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), c.accent, m_look.radius);
}

void SpineButton::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    retarget();
    QAbstractButton::enterEvent(e);
}

void SpineButton::leaveEvent(QEvent *e)
{
    m_hovered = false;
    retarget();
    QAbstractButton::leaveEvent(e);
}

void SpineButton::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    update();
}

void SpineButton::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    update();
}

void SpineButton::keyPressEvent(QKeyEvent *e)
{
    if (isSpineActivateKey(e) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SpineButton::changeEvent(QEvent *e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::PaletteChange)
        retarget();
}

// ---- SpineIconButton ----

SpineIconButton::SpineIconButton(RuvoGlyph glyph, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setTooltipText(tooltip);
    setEnabled(false);
    // Connected once. The handler reads m_action at click time, so setAction can swap it without
    // reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void SpineIconButton::setGlyph(RuvoGlyph glyph)
{
    m_glyph = glyph;
    update();
}

void SpineIconButton::setActive(bool active)
{
    m_active = active;
    update();
}

void SpineIconButton::setTooltipText(const QString &tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void SpineIconButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    // An empty function converts to false, so passing none greys the button out and drops its
    // hover fill.
    setEnabled(bool(m_action));
    update();
}

void SpineIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SpineColours c = SpineColours::of(this);
    const QRectF box(0, 0, 28, 28);
    QColor fill;
    // Active wins over hover and shows on a disabled button too. If neither applies the colour
    // stays invalid and no fill is drawn.
    if (m_active)
        fill = c.selected;
    else if (m_hovered && isEnabled())
        fill = c.hover;
    if (fill.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 6, 6);
    }
    QColor ink = isEnabled() && m_active ? c.accent : c.muted;
    // Scales the colour's own alpha, so an opaque ink ends at 0.4.
    if (!isEnabled())
        ink.setAlphaF(ink.alphaF() * 0.4);
    paintGlyph(p, m_glyph, QRectF(6, 6, 16, 16), ink);
    if (showsFocusRing(this))
        paintFocusRing(p, box, c.accent, 6);
}

void SpineIconButton::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void SpineIconButton::leaveEvent(QEvent *e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void SpineIconButton::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    update();
}

void SpineIconButton::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    update();
}

void SpineIconButton::keyPressEvent(QKeyEvent *e)
{
    if (isSpineActivateKey(e) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// ---- marks ----

qreal textWidth(const QString &text, const RuvoTextStyle &style)
{
    return QFontMetricsF(style.font()).horizontalAdvance(text);
}

qreal paintLine(QPainter &p, const QRectF &box, const QString &text, const RuvoTextStyle &style, const QColor &colour,
                Qt::Alignment align)
{
    // Callers subtract marks and gaps from the width, so a narrow row can arrive with nothing
    // left.
    if (box.width() <= 0)
        return 0;
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
    // Font and pen stay set on the painter afterwards; callers that mind wrap the call in save and
    // restore.
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    // Text of 60 in a box of 100 returns 60, which puts the next mark right after it; cut text
    // returns at most 100.
    return std::min(box.width(), fm.horizontalAdvance(shown));
}

void paintGlyph(QPainter &p, RuvoGlyph glyph, const QRectF &box, const QColor &colour)
{
    RuvoGlyphPainter(glyph, colour).paint(p, box);
}

qreal paintKeycap(QPainter &p, qreal right, qreal centreY, const SpineColours &c, const RuvoType &type)
{
    const RuvoTextStyle style = type.badge.withWeight(500);
    const QString text = QStringLiteral("Ctrl K");
    // Five pixels on each side: text 34 wide makes a cap of 44, which spans 156 to 200 when right
    // is 200.
    const qreal w = textWidth(text, style) + 10;
    const QRectF box(right - w, centreY - 9, w, 18);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, box, c.border, QColor(), 4);
    paintLine(p, box, text, style, c.muted, Qt::AlignHCenter);
    p.restore();
    return w;
}

qreal outlineBadgeWidth(qint64 count, const RuvoType &type)
{
    // The floor equals the badge's height, so a short count gives a square: text of 6 comes to 14
    // and is raised to 16, text of 20 gives 28.
    return std::max<qreal>(16, textWidth(countText(count), type.badge) + 8);
}

qreal paintOutlineBadge(QPainter &p, qreal right, qreal centreY, qint64 count, const SpineColours &c,
                        const RuvoType &type)
{
    // Drawn with the same width that outlineBadgeWidth reports, so room reserved by a caller fits.
    const qreal w = outlineBadgeWidth(count, type);
    const QRectF box(right - w, centreY - 8, w, 16);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, box, c.accent, QColor(), 4);
    paintLine(p, box, countText(count), type.badge, c.accent, Qt::AlignHCenter);
    p.restore();
    return w;
}

void paintDot(QPainter &p, const QPointF &centre, const QColor &colour, qreal diameter)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    p.restore();
}

qreal guestTagWidth(const RuvoType &type) { return TagChip::widthFor(kGuestTagText, type.badge.font()); }

qreal paintGuestTag(QPainter &p, qreal left, qreal centreY, const QColor &border, const QColor &ink,
                    const RuvoType &type)
{
    return TagChip::paint(p, left, centreY, kGuestTagText, type.badge.font(), border, ink);
}

} // namespace ruvo
