/*
 * Draws and drives a row of segments of which at most one is selected. The control owns the track,
 * the border and the geometry; each segment is a child widget that paints its own fill, focus ring
 * and label. Clicks, keys and accessibility actions all end in choose(), which moves focus where
 * needed and calls chosen(); choose() itself leaves the selection alone, which changes in
 * setSelectedIndex(). Segments check that they still sit at their index in the owner, because a
 * new number of labels replaces them all. Label, size and theme changes lead to relayout(), which
 * also records where the separators are painted.
 */
#include "kit/ui/ruvo_segments.h"

#include "kit/ui/modal.h"

#include <QAccessible>
#include <QApplication>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// A rectangle with its own radius at each corner (0 for square).
QPainterPath cornerPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl)
{
    // Runs clockwise from the end of the top-left corner. Qt counts arc angles counter-clockwise,
    // hence the sweeps of -90, and each arc starts where the line before it ended.
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

// Presents a segment to assistive technology as a radio button whose name is its label and whose
// press action takes the same path as a click.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(detail::RuvoSegmentButton *b) : QAccessibleWidget(b, QAccessible::RadioButton) {}
    detail::RuvoSegmentButton *button() const { return static_cast<detail::RuvoSegmentButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->label();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool enabled = button()->isEnabled();
        s.checkable = true;
        s.checked = button()->isSelected();
        s.disabled = !enabled;
        // Follows the enabled state and not the focus policy: segments outside the Tab order have
        // Qt::NoFocus but can still be given focus by choose().
        s.focusable = enabled;
        s.focused = button()->hasFocus();
        return s;
    }
    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &name) override
    {
        // Passing true makes the chosen segment take focus even when focus was outside the
        // control.
        if (name == pressAction() && button()->isEnabled())
            button()->activate(true);
    }
};

class GroupAccessible : public QAccessibleWidget {
public:
    explicit GroupAccessible(RuvoSegmentsBase *w) : QAccessibleWidget(w, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget itself wins over the semantic label.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<RuvoSegmentsBase *>(widget())->semanticLabel();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with the object's class name and then with those of its base classes, so a subclass of
// RuvoSegmentsBase is matched by the base's name. The strings must equal the full class names,
// namespaces included; null lets Qt go on looking.
QAccessibleInterface *segmentsAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("ruvo::detail::RuvoSegmentButton"))
        return new SegmentAccessible(static_cast<detail::RuvoSegmentButton *>(object));
    if (className == QLatin1String("ruvo::RuvoSegmentsBase"))
        return new GroupAccessible(static_cast<RuvoSegmentsBase *>(object));
    return nullptr;
}

void ensureSegmentsAccessible()
{
    // The static's initialiser runs once, so the factory is installed a single time however many
    // controls are built.
    static const bool installed = [] {
        QAccessible::installFactory(segmentsAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ---- one segment -------------------------------------------------------------------------------

namespace detail {

RuvoSegmentButton::RuvoSegmentButton(RuvoSegmentsBase *owner, int index)
    : QWidget(owner), m_owner(owner), m_index(index)
{
    setObjectName(QStringLiteral("segment%1").arg(index));
    // Without this attribute Qt sends no HoverEnter and HoverLeave, and event() would not repaint
    // the hover fill.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void RuvoSegmentButton::setLabel(const QString &label)
{
    // An unchanged label returns early, so no name change is announced for it.
    if (m_label == label)
        return;
    m_label = label;
    update();
    QAccessibleEvent ev(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&ev);
}

void RuvoSegmentButton::activate(bool byKey)
{
    // A segment that setLabels() has replaced may still receive an event before it is deleted; it
    // must not choose on behalf of its successor at the same index.
    if (m_owner && m_owner->segment(m_index) == this)
        m_owner->choose(m_index, byKey);
}

bool RuvoSegmentButton::isSelected() const
{
    return m_owner && m_owner->segment(m_index) == this && m_owner->selectedIndex() == m_index;
}

void RuvoSegmentButton::paintEvent(QPaintEvent *)
{
    if (!m_owner)
        return;
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const auto m = m_owner->metrics();
    const bool enabled = isEnabled();
    const bool selected = isSelected();
    const int n = m_owner->count();
    const bool first = m_index == 0;
    const bool last = m_index == n - 1;

    // The box is the track without its one-pixel border, centred in a widget that may be taller.
    // With a track of 32 in a height of 44, the box is 30 high and starts at y 7.
    const qreal boxHeight = m.track - 2;
    const QRectF box(0, (height() - boxHeight) / 2, width(), boxHeight);
    // One less than the track's radius, so the fill follows the inner edge of the border. Only the
    // outer corners of the first and last segment are rounded.
    const qreal rr = std::max<qreal>(0, m.radius - 1);
    const qreal tl = first ? rr : 0, bl = first ? rr : 0;
    const qreal tr = last ? rr : 0, br = last ? rr : 0;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = cornerPath(box, tl, tr, br, bl);
    // Selection wins over hover and press. A disabled segment gets no fill, so there the selected
    // one differs by its label weight alone.
    if (selected && enabled)
        p.fillPath(shape, t.fillStrong);
    else if (enabled && (underMouse() || m_pressed))
        p.fillPath(shape, t.fillSubtle);
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        // The two-pixel pen is centred on a path one pixel inside the box, so the ring covers the
        // box's outer two pixels; the radii shrink by the same pixel to stay concentric.
        const auto in = [](qreal r) { return std::max<qreal>(0, r - 1); };
        p.drawPath(cornerPath(box.adjusted(1, 1, -1, -1), in(tl), in(tr), in(br), in(bl)));
    }

    const RuvoTextStyle style = m.label.withWeight(selected ? 600 : 500);
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const QRectF area = box.adjusted(m.padding, 0, -m.padding, 0);
    if (area.width() <= 0)
        return;
    p.setFont(font);
    p.setPen(selected && enabled ? t.ink : t.inkMuted);
    const qreal textWidth = fm.horizontalAdvance(m_label);
    if (m_owner->expands() && textWidth > area.width()) {
        // Scaled down to its share, never up.
        const qreal s = area.width() / textWidth;
        p.save();
        p.translate(area.center());
        p.scale(s, s);
        // The rectangle is divided by s because the painter multiplies by it again. Text 80 wide
        // in an area of 60 gives s = 0.75, and the scaled rectangle fills the area exactly.
        const QRectF scaled(-textWidth / 2, -area.height() / (2 * s), textWidth, area.height() / s);
        p.drawText(scaled, Qt::AlignCenter | Qt::TextSingleLine, m_label);
        p.restore();
    } else {
        // Segment edges are rounded to whole pixels; the half pixel of slack keeps a label that
        // just fits from being elided.
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                   fm.elidedText(m_label, Qt::ElideRight, area.width() + 0.5));
    }
}

bool RuvoSegmentButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::EnabledChange:
        update();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        update();
        QAccessible::State changed;
        // The flags in this event say which states changed, not their new values, so focused is
        // set for focus lost as well as gained.
        changed.focused = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void RuvoSegmentButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && isEnabled()) {
        m_pressed = true;
        update();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void RuvoSegmentButton::mouseReleaseEvent(QMouseEvent *e)
{
    // Only a release that follows a press on this segment counts, and letting go outside it
    // cancels the choice.
    if (e->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        e->accept();
        if (rect().contains(e->position().toPoint()))
            activate(); // last: the owner may replace the control
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void RuvoSegmentButton::keyPressEvent(QKeyEvent *e)
{
    // Key-down and key-repeat alike; keys the control does not use pass on.
    if (m_owner && m_owner->segment(m_index) == this && m_owner->handleKey(m_index, e->key())) {
        e->accept();
        return;
    }
    e->ignore();
}

} // namespace detail

// ---- the control -------------------------------------------------------------------------------

RuvoSegmentsBase::RuvoSegmentsBase(QString semanticLabel, bool expand, QWidget *parent)
    : QWidget(parent), m_semanticLabel(std::move(semanticLabel)), m_expand(expand)
{
    ensureSegmentsAccessible();
    setObjectName(QStringLiteral("ruvoSegments"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

RuvoSegmentsBase::~RuvoSegmentsBase() = default;

QWidget *RuvoSegmentsBase::segment(int index) const
{
    // Null for an index out of range, including -1 for no selection, so callers can pass the
    // selected index unchecked.
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

QString RuvoSegmentsBase::label(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index]->label() : QString();
}

RuvoSegmentsBase::Metrics RuvoSegmentsBase::metrics() const
{
    const RuvoType &y = RuvoContext::of(this).type();
    Metrics m;
    m.phone = y.phone;
    m.track = y.compactControlHeight;
    // On a phone the widget is 44 high for touch, while the painted track keeps the compact
    // height.
    m.height = m.phone ? 44 : m.track;
    m.radius = m.phone ? 8 : 6;
    m.padding = m_expand ? 6 : (m.phone ? 12 : 10);
    const qreal size = m.phone ? 14 : 12;
    m.label = y.label.withWeight(500).withSize(size);
    // The line height is a multiple of the font size: 20 / 14 on a phone, 16 / 12 otherwise.
    m.label.height = (m.phone ? 20.0 : 16.0) / size;
    return m;
}

QColor RuvoSegmentsBase::borderColour() const
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    return isEnabled() ? t.inkFaint : t.line;
}

void RuvoSegmentsBase::setLabels(const QStringList &labels)
{
    // With the same number of labels the segments are kept, so focus and a press in progress
    // survive a change of text.
    if (labels.size() != m_buttons.size()) {
        // Another number of segments: a new set of focus nodes.
        for (detail::RuvoSegmentButton *old : std::as_const(m_buttons)) {
            // The call may come from inside a segment's own mouse or key handler, so the old
            // widgets are hidden and detached now but deleted later, from the event loop.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        m_buttons.clear();
        for (int i = 0; i < labels.size(); ++i) {
            auto *b = new detail::RuvoSegmentButton(this, i);
            b->setEnabled(isEnabled());
            // A child added to a parent already on screen stays hidden until it is shown.
            b->show();
            m_buttons.append(b);
        }
    }
    for (int i = 0; i < labels.size(); ++i)
        m_buttons[i]->setLabel(labels[i]);
    updateFocusPolicies();
    updateGeometry();
    relayout();
    update();
}

void RuvoSegmentsBase::setSelectedIndex(int index)
{
    // An index out of range means that nothing is selected.
    if (index < -1 || index >= count())
        index = -1;
    if (index == m_selected)
        return;
    const int before = m_selected;
    m_selected = index;
    updateFocusPolicies();
    // Both the segment losing the selection and the one gaining it repaint and report a change;
    // segment() answers null for -1, which skips that side.
    for (int i : {before, index}) {
        if (auto *b = segment(i)) {
            b->update();
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent ev(b, changed);
            QAccessible::updateAccessibility(&ev);
        }
    }
}

void RuvoSegmentsBase::setInteractive(bool interactive)
{
    setEnabled(interactive);
    updateFocusPolicies();
    update();
}

void RuvoSegmentsBase::updateFocusPolicies()
{
    // Tab reaches one segment, the selected one (the first while none is selected); the arrows
    // move within the group. Nothing takes focus while the control is disabled.
    const int reachable = m_selected >= 0 ? m_selected : 0;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFocusPolicy(isEnabled() && i == reachable ? Qt::TabFocus : Qt::NoFocus);
}

QSize RuvoSegmentsBase::sizeHint() const
{
    const Metrics m = metrics();
    // Measured at weight 600, which the selected label is painted in, so moving the selection does
    // not change the width.
    const QFontMetricsF fm(m.label.withWeight(600).font());
    // Two pixels of border plus one per separator. Three labels 40 wide with a padding of 10 give
    // 2 + 2 + 3 * 60 = 184.
    qreal w = 2 + std::max(0, count() - 1);
    for (const auto *b : m_buttons)
        w += std::ceil(fm.horizontalAdvance(b->label())) + 2 * m.padding;
    return QSize(int(std::ceil(w)), int(std::ceil(m.height)));
}

QSize RuvoSegmentsBase::minimumSizeHint() const
{
    const Metrics m = metrics();
    const int n = count();
    // Leaves 8 pixels of text per segment: three segments with a padding of 6 need 2 + 2 + 3 * 20
    // = 64. The cap below keeps short labels from asking for more than the size hint.
    const qreal w = 2 + std::max(0, n - 1) + n * (2 * m.padding + 8);
    return QSize(int(std::ceil(std::min<qreal>(w, sizeHint().width()))), int(std::ceil(m.height)));
}

void RuvoSegmentsBase::relayout()
{
    m_separators.clear();
    const int n = count();
    if (n == 0)
        return;
    const Metrics m = metrics();
    // One pixel of the track's border on either side; one pixel per separator.
    const qreal inner = std::max<qreal>(0, width() - 2 - (n - 1));
    QList<qreal> shares;
    qreal total = 0;
    if (m_expand) {
        // In proportion to each label's length in UTF-16 units, plus 2.
        for (const auto *b : std::as_const(m_buttons)) {
            // Labels of 3 and 8 units have shares of 5 and 10. In a width of 303, 300 pixels
            // remain after borders and separator, so the segments get 100 and 200.
            shares << qreal(b->label().size() + 2);
            total += shares.last();
        }
    } else {
        const QFontMetricsF fm(m.label.withWeight(600).font());
        for (const auto *b : std::as_const(m_buttons)) {
            shares << std::ceil(fm.horizontalAdvance(b->label())) + 2 * m.padding;
            total += shares.last();
        }
    }
    // Without expand the row is as wide as its content, squeezed only when space is short.
    const qreal used = m_expand ? inner : std::min(inner, total);
    const qreal scale = total > 0 ? used / total : 0;
    // Starts after the left border. In the example above the first segment covers 1 to 101, the
    // separator sits at 101 and the second segment runs from 102 to 302.
    qreal x = 1;
    for (int i = 0; i < n; ++i) {
        const qreal w = shares[i] * scale;
        const int left = int(std::lround(x));
        // Both edges are rounded from the running position and not from the width, so rounding
        // errors do not add up along the row.
        const int right = int(std::lround(x + w));
        m_buttons[i]->setGeometry(left, 0, std::max(0, right - left), height());
        x += w;
        if (i < n - 1) {
            m_separators << int(std::lround(x));
            x += 1;
        }
    }
}

// Paints what lies behind and between the segments. The track's width adds 2 to the last segment's
// right(), because QRect::right() is the last pixel inside (one) and the border follows it (one):
// 301 gives 303.
void RuvoSegmentsBase::paintEvent(QPaintEvent *)
{
    if (count() == 0)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const Metrics m = metrics();
    const QColor border = borderColour();
    // The track spans the row's width without expand too, so it ends where the last segment ends.
    const int trackWidth = m_buttons.last()->geometry().right() + 2;
    const qreal top = (height() - m.track) / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
    // edges of the border sharp.
    track.addRoundedRect(QRectF(0.5, top + 0.5, trackWidth - 1, m.track - 1), m.radius - 0.5, m.radius - 0.5);
    p.fillPath(track, t.surface);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(track);
    // Separators are one pixel wide at whole positions; without antialiasing they stay crisp even
    // when top falls on a half pixel.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int x : std::as_const(m_separators))
        p.fillRect(QRectF(x, top, 1, m.track), border);
}

// No layout manager places the segments, so each resize has to.
void RuvoSegmentsBase::resizeEvent(QResizeEvent *) { relayout(); }

bool RuvoSegmentsBase::event(QEvent *e)
{
    // Fonts, padding and track height all come from the theme, so the geometry is computed again
    // and not just repainted.
    if (isThemeChange(e)) {
        updateGeometry();
        relayout();
        for (auto *b : std::as_const(m_buttons))
            b->update();
    } else if (e->type() == QEvent::EnabledChange) {
        updateFocusPolicies();
        update();
    }
    return QWidget::event(e);
}

void RuvoSegmentsBase::choose(int index, bool byKey)
{
    if (!isEnabled() || index < 0 || index >= count())
        return;
    // A mouse click moves focus only when it is already inside the control; otherwise it stays
    // where the user was. setFocus() works here even on a segment whose policy is Qt::NoFocus.
    if (byKey || isAncestorOf(QApplication::focusWidget()))
        m_buttons[index]->setFocus(Qt::OtherFocusReason);
    // Comes last because the handler may replace segments or the whole control.
    chosen(index);
}

bool RuvoSegmentsBase::handleKey(int index, int key)
{
    const int n = count();
    if (!isEnabled() || n == 0)
        return false;
    // Counted from the segment that received the key, not from the selected one, and wrapping at
    // both ends. Of three segments, Right from 2 gives 3 % 3 = 0 and Left from 0 gives 2 % 3 = 2;
    // adding n keeps the left operand from going negative.
    int target;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = (index + 1) % n;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = (index + n - 1) % n;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    default:
        // The segment then ignores the event, so the key travels on to the parent widgets.
        return false;
    }
    choose(target);
    return true;
}

} // namespace ruvo
