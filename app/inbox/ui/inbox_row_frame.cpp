/*
 * Builds the widgets an inbox list is made of: rows, text and icon buttons, badges, group headers,
 * the now line, the empty state and the scrolling column that holds them. Sizes come mostly from
 * an InboxMetrics, colours from the theme tokens looked up at paint time. A row paints its own
 * fill, focus ring, selection bar and separator around content drawn by a function its owner
 * supplies, and it places one optional action by hand at its right edge. Setters store the new
 * state and then ask for a repaint, a new layout or both. Rows and buttons click on the activate
 * keys and let list keys travel up to their parents.
 */
#include "inbox/ui/inbox_row_frame.h"

#include "inbox/ui/inbox_paint.h"
#include "kit/theme/slot_state.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/text_label.h"
#include "kit/ui/workspace_motion_effects.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace ruvo {

using namespace inbox_paint;

namespace {

// Arrows, Home and End belong to the list the control sits in, not to Qt's button focus moves.
bool isListKey(const QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// Qt centres the 2 wide pen on the path, so the rectangle is inset by 1 to keep the whole ring
// inside r. The corner shrinks by the same 1 to stay parallel to the fill: radius 6 becomes 5, and
// the phone row's radius 0 is held at 0.
void strokeFocusRing(QPainter &p, const QRectF &r, qreal radius, const QColor &colour)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    p.restore();
}

} // namespace

const InboxMetrics &InboxMetrics::desktop()
{
    // Desktop values are the struct's own member defaults. The static is built on first use and
    // lives until the program ends, so the returned reference can be kept.
    static const InboxMetrics m{};
    return m;
}

const InboxMetrics &InboxMetrics::phoneMetrics()
{
    // Fields not named here keep the desktop defaults. Designated initialisers must follow the
    // order of declaration, so reordering the struct means reordering this list.
    static const InboxMetrics m{.phone = true,
                                .headerHeight = 56,
                                .statusRowHeight = 44,
                                .directRowHeight = 56,
                                .catchUpRowHeight = 64,
                                .groupHeaderHeight = 32,
                                .groupHeaderGap = 0,
                                .nowLineHeight = 36,
                                .rowInset = 0,
                                .rowPadding = 16,
                                .actionHeight = 44,
                                .actionPadding = 8};
    return m;
}

const InboxMetrics &InboxMetrics::of(InboxDensity density)
{
    return density == InboxDensity::phone ? phoneMetrics() : desktop();
}

// Draws into a rectangle 2.5 larger than box on each side with the same centre: an 18 by 18 box is
// painted over 23 by 23. Callers that clip tightly to box would cut that margin off.
void paintInboxGlyph(QPainter &p, RuvoGlyph glyph, const QColor &color, const QRectF &box)
{
    // Rendering at the device's pixel ratio keeps the glyph sharp on scaled screens; a painter
    // without a device counts as ratio 1.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage img = renderRuvoGlyph(glyph, color, box.size(), dpr);
    p.drawImage(QRectF(box.topLeft() - QPointF(2.5, 2.5), box.size() + QSizeF(5, 5)), img);
}

// ---- quiet action ----

InboxQuietAction::InboxQuietAction(const InboxMetrics &metrics, const QString &label, const QString &semanticsLabel,
                                   QWidget *parent)
    : QAbstractButton(parent), m_metrics(metrics)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Hover tracking makes Qt repaint when the pointer enters or leaves, which paintEvent relies
    // on because it asks underMouse() for the fill.
    setAttribute(Qt::WA_Hover);
    // Pressed, it shrinks to 0.97 on the standard curve; under reduced motion it keeps its size.
    m_press = WorkspacePress::attach(this, 0.97);
    setLabels(label, semanticsLabel);
}

void InboxQuietAction::setLabels(const QString &label, const QString &semanticsLabel)
{
    setText(label);
    setAccessibleName(semanticsLabel);
    // The width in sizeHint() follows the text, so a layout holding the button has to ask again.
    updateGeometry();
    update();
}

QSize InboxQuietAction::sizeHint() const
{
    // Measured with the same text style that paintEvent draws with; the two must change together.
    // On a phone, a label 40.5 wide gives 40.5 + 2 * 8 = 56.5, rounded up to 57, and a height of
    // at least 44.
    const RuvoTextStyle &style = m_metrics.type().rowTitle;
    return QSize(qCeil(advance(style, text()) + 2 * m_metrics.actionPadding),
                 qCeil(qMax(m_metrics.actionHeight, style.lineHeight())));
}

void InboxQuietAction::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_metrics.phone ? 8 : 6;
    const QRectF r = rect();
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillStrong);
        p.drawRoundedRect(r, radius, radius);
    }
    const RuvoTextStyle &style = m_metrics.type().rowTitle;
    p.setFont(style.font());
    p.setPen(t.accent);
    p.drawText(r, Qt::AlignCenter, text());
    if (hasFocus())
        strokeFocusRing(p, r, radius, t.emphasis);
}

void InboxQuietAction::keyPressEvent(QKeyEvent *e)
{
    if (isActivateKey(e)) {
        // click() fires on the key press itself. The event stays accepted, so Return on an action
        // inside a row does not also open the row.
        click();
        return;
    }
    if (isListKey(e)) {
        // An ignored key event goes on to the parent widget. Returning before the base class
        // matters, since QAbstractButton would use the arrows to move focus between buttons.
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// ---- icon button ----

InboxIconButton::InboxIconButton(RuvoGlyph glyph, const QString &label, qreal iconSize, qreal size, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_iconSize(iconSize), m_size(size)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(label);
    setAccessibleName(label);
    // A virtual call in a constructor resolves to this class's sizeHint(), which needs m_size; the
    // initialiser list has set it by now.
    setFixedSize(sizeHint());
}

QSize InboxIconButton::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void InboxIconButton::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(r, 6, 6);
    }
    // Centres the icon in the button: with a size of 28 and an icon of 18 the box starts at 14 - 9
    // = 5 on both axes.
    const QRectF box(r.center() - QPointF(m_iconSize / 2, m_iconSize / 2), QSizeF(m_iconSize, m_iconSize));
    paintInboxGlyph(p, m_glyph, t.inkMuted, box);
    if (hasFocus())
        strokeFocusRing(p, r, 6, t.emphasis);
}

void InboxIconButton::keyPressEvent(QKeyEvent *e)
{
    if (isActivateKey(e)) {
        click();
        return;
    }
    if (isListKey(e)) {
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// ---- row frame ----

InboxRowFrame::InboxRowFrame(const InboxMetrics &metrics, QWidget *parent) : QAbstractButton(parent), m_metrics(metrics)
{
    // Rows are reached by Tab and the tray's arrow keys; a click opens without taking focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setCheckable(true); // so assistive technology hears "selected"
    setAttribute(Qt::WA_Hover);
    // The width stretches with the list while the height stays at sizeHint(), so a change of
    // height takes effect through updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InboxRowFrame::setSemanticsLabel(const QString &label) { setAccessibleName(label); }

// The function is kept and called at each paint until it is replaced, so whatever it captures must
// stay valid that long. An empty one leaves just the frame.
void InboxRowFrame::setContentPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void InboxRowFrame::setMinHeight(qreal h)
{
    m_minHeight = h;
    updateGeometry();
}

// The row takes ownership of the action by becoming its parent, and a replaced action is
// destroyed. Null removes the present action; passing the same one again does nothing.
void InboxRowFrame::setAction(InboxQuietAction *action)
{
    if (action == m_action)
        return;
    if (m_action) {
        // The filter goes first so that focus events caused by hiding the old action no longer
        // reach the row. deleteLater() lets the action be replaced from inside its own click
        // handler, and hide() takes it off the screen before that deletion happens.
        m_action->removeEventFilter(this);
        m_action->deleteLater();
        m_action->hide();
    }
    m_action = action;
    if (m_action) {
        // Changing the parent hides a widget, hence the show() below.
        m_action->setParent(this);
        m_action->installEventFilter(this);
        m_action->show();
        placeAction();
    }
    update();
}

void InboxRowFrame::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setChecked(selected);
    update();
}

// No value returns the row to the padding derived from the metrics. Top and bottom padding count
// towards the row's height, so the layout is told as well.
void InboxRowFrame::setPadding(std::optional<QMarginsF> padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

void InboxRowFrame::setSeparator(InboxSeparator separator)
{
    if (m_separator == separator)
        return;
    m_separator = separator;
    update();
}

void InboxRowFrame::setRowTooltip(const QString &tooltip) { setToolTip(tooltip); }

bool InboxRowFrame::focusedWithin() const
{
    // Null while no widget of the application has keyboard focus. A descendant counts too, so
    // focus on the action counts as focus within the row.
    const QWidget *f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

// The first match wins. Selection gives the strong fill even while pressed, a press gives the
// subtle fill on both densities, and being merely active fills the row on desktop but not on a
// phone.
std::optional<QColor> InboxRowFrame::fill() const
{
    const RuvoTokens &t = tokensOf(this);
    if (m_selected)
        return t.fillStrong;
    if (isDown())
        return t.fillSubtle;
    if (!isActive() || m_metrics.phone)
        return std::nullopt;
    return t.fillSubtle;
}

InboxRowState InboxRowFrame::rowState() const
{
    // With no fill of its own the row reports the canvas colour, so the content painter gets a
    // concrete background colour in every state.
    return InboxRowState{isActive(), fill().value_or(tokensOf(this).canvas)};
}

QRectF InboxRowFrame::fillRect() const
{
    return QRectF(rect()).adjusted(m_metrics.rowInset, 0, -m_metrics.rowInset, 0);
}

QMarginsF InboxRowFrame::contentPadding() const
{
    if (m_padding)
        return *m_padding;
    // With an action the right padding is 0 because paintEvent ends the content 8 before the
    // action. That cut replaces a custom right padding as well.
    return QMarginsF(m_metrics.rowPadding, 0, m_action ? 0 : m_metrics.rowPadding, 0);
}

// An action can raise the row but not widen the hint: a minimum height of 32 without vertical
// padding and an action 44 high give 44. The 200 is just a starting width, since the row expands.
QSize InboxRowFrame::sizeHint() const
{
    const QMarginsF pad = contentPadding();
    qreal h = m_minHeight + pad.top() + pad.bottom();
    if (m_action)
        h = qMax<qreal>(h, m_action->sizeHint().height());
    return QSize(200, qCeil(h));
}

// Leaves 8 between the action and the right edge of the fill and centres it vertically. On a phone
// row 360 wide and 56 high, a 60 by 44 action lands at x = 360 - 8 - 60 = 292 and y = 28 - 22 = 6.
void InboxRowFrame::placeAction()
{
    if (!m_action)
        return;
    const QSize s = m_action->sizeHint();
    const QRectF f = fillRect();
    m_action->setGeometry(qRound(f.right() - 8 - s.width()), qRound(f.center().y() - s.height() / 2.0), s.width(),
                          s.height());
}

// The action is in no layout, so each resize has to place it again.
void InboxRowFrame::resizeEvent(QResizeEvent *) { placeAction(); }

// Paints from back to front: fill, content, focus ring, selection bar, separator. The content
// painter can therefore not cover the marks that show focus and selection.
void InboxRowFrame::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_metrics.phone ? 0 : 6;
    const QRectF f = fillRect();
    const InboxRowState state = rowState();
    if (const auto colour = fill()) {
        p.setPen(Qt::NoPen);
        p.setBrush(*colour);
        p.drawRoundedRect(f, radius, radius);
    }
    if (m_painter) {
        QRectF content = f.marginsRemoved(contentPadding());
        if (m_action)
            content.setRight(m_action->geometry().left() - 8);
        // Whatever pen, font, clip or transform the content painter leaves behind is undone before
        // the frame's own marks are drawn.
        p.save();
        m_painter(p, content, state);
        p.restore();
    }
    if (hasFocus())
        strokeFocusRing(p, f, radius, t.emphasis);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        // A bar 2 wide and 20 high, standing in the row inset with a gap of 4 before the fill. It
        // reaches 6 left of the fill, so it needs an inset of at least 6 to show whole.
        p.drawRoundedRect(QRectF(f.left() - 4 - 2, f.center().y() - 10, 2, 20), 1, 1);
    }
    if (m_separator != InboxSeparator::none) {
        // Without antialiasing the line covers exactly one row of pixels. An inset separator
        // starts at 64: in a row 360 wide it is 296 long.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(m_separator == InboxSeparator::inset ? 64 : 0, height() - 1,
                          width() - (m_separator == InboxSeparator::inset ? 64 : 0), 1),
                   t.line);
    }
}

void InboxRowFrame::enterEvent(QEnterEvent *e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void InboxRowFrame::leaveEvent(QEvent *e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void InboxRowFrame::focusInEvent(QFocusEvent *e)
{
    update();
    QAbstractButton::focusInEvent(e);
}

void InboxRowFrame::focusOutEvent(QFocusEvent *e)
{
    update();
    QAbstractButton::focusOutEvent(e);
}

// Only listens: the base class decides the result, so the action still receives its own focus
// events.
bool InboxRowFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_action && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        update(); // focus on the action keeps the row active
    return QAbstractButton::eventFilter(watched, e);
}

void InboxRowFrame::keyPressEvent(QKeyEvent *e)
{
    if (isActivateKey(e)) {
        click();
        return;
    }
    if (isListKey(e)) {
        // List keys that a focused action ignored arrive here as well and are ignored again, so
        // they climb on to the list.
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// ---- marks ----

QString inboxBadgeText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

// The minimum keeps short counts from becoming slivers: on a phone a digit 7 wide needs 7 + 8 = 15
// and gets 18, while a text 22 wide gets 30.
QSizeF inboxBadgeSize(const InboxMetrics &metrics, int count)
{
    const qreal min = metrics.phone ? 18 : 16;
    const RuvoTextStyle &style = metrics.type().badge;
    return QSizeF(qMax(min, advance(style, inboxBadgeText(count)) + 8), qMax(min, style.lineHeight()));
}

// leftCentre is the middle of the badge's left edge, and the returned width lets the caller move
// on along the line. The count is drawn as given, zero included; leaving out a badge is the
// caller's choice.
qreal paintInboxBadge(QPainter &p, const QPointF &leftCentre, const InboxMetrics &metrics, const RuvoTokens &tokens,
                      int count)
{
    const QSizeF s = inboxBadgeSize(metrics, count);
    const QRectF r(QPointF(leftCentre.x(), leftCentre.y() - s.height() / 2), s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tokens.accent);
    p.drawRoundedRect(r, 4, 4);
    p.setFont(metrics.type().badge.font());
    p.setPen(tokens.onAccent);
    p.drawText(r, Qt::AlignCenter, inboxBadgeText(count));
    p.restore();
    return s.width();
}

void paintInboxHashTile(QPainter &p, const QRectF &box, const InboxMetrics &metrics, const RuvoTokens &tokens,
                        bool active)
{
    const bool large = box.width() >= 28;
    const qreal radius = large ? 8 : 6;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // An active desktop row is itself filled with fillSubtle, and a tile of that colour would
    // vanish in it, so an active tile takes the canvas colour.
    p.setBrush(active ? tokens.canvas : tokens.fillSubtle);
    p.drawRoundedRect(box, radius, radius);
    p.setFont((large ? metrics.type().rowTitle : metrics.type().label).font());
    p.setPen(tokens.inkMuted);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("#"));
    p.restore();
}

InboxBadge::InboxBadge(const InboxMetrics &metrics, int count, QWidget *parent)
    : QWidget(parent), m_metrics(metrics), m_count(count)
{
    setAccessibleName(inboxBadgeText(count));
}

QSize InboxBadge::sizeHint() const { return inboxBadgeSize(m_metrics, m_count).toSize() + QSize(1, 1); }

void InboxBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintInboxBadge(p, QPointF(0, height() / 2.0), m_metrics, tokensOf(this), m_count);
}

// ---- group header ----

InboxGroupHeader::InboxGroupHeader(const InboxMetrics &metrics, const QString &title, std::optional<QString> detail,
                                   std::optional<int> count, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    markHeading(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    set(title, std::move(detail), count);
}

void InboxGroupHeader::set(const QString &title, std::optional<QString> detail, std::optional<int> count)
{
    m_title = title;
    m_detail = std::move(detail);
    m_count = count;
    // Spoken as title, count, detail. The count is read in full even where the badge shortens it:
    // 120 is drawn as 99+ but spoken as 120.
    QString spoken = title;
    if (count)
        spoken += QStringLiteral(", ") + QString::number(*count);
    if (m_detail)
        spoken += QStringLiteral(", ") + *m_detail;
    setAccessibleName(spoken);
    update();
}

// The header becomes the link's parent and owner, and a replaced link is hidden at once and
// deleted later. Null removes it. The link can raise the header's height, hence updateGeometry().
void InboxGroupHeader::setLink(QWidget *link)
{
    if (link == m_link)
        return;
    if (m_link) {
        m_link->hide();
        m_link->deleteLater();
    }
    m_link = link;
    if (m_link) {
        m_link->setParent(this);
        m_link->show();
        placeLink();
    }
    updateGeometry();
    update();
}

void InboxGroupHeader::placeLink()
{
    if (!m_link)
        return;
    const QSize s = m_link->sizeHint();
    const qreal lineTop = m_metrics.groupHeaderGap;
    // Centres on the line below the gap rather than on the whole widget, as paintEvent does for
    // the text, so link and title stay level.
    const qreal cy = lineTop + (height() - lineTop) / 2;
    m_link->setGeometry(qRound(width() - m_metrics.rowInset - s.width()), qRound(cy - s.height() / 2.0), s.width(),
                        s.height());
}

void InboxGroupHeader::resizeEvent(QResizeEvent *) { placeLink(); }

QSize InboxGroupHeader::sizeHint() const
{
    qreal h = m_metrics.groupHeaderHeight;
    // A phone header is 32 high, but a link 44 high raises it to 44.
    if (m_link)
        h = qMax<qreal>(h, m_link->sizeHint().height());
    return QSize(200, qCeil(m_metrics.groupHeaderGap + h));
}

void InboxGroupHeader::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m_metrics.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pad = m_metrics.rowInset + m_metrics.rowPadding;
    // With a link the line ends where the link begins.
    const qreal right = m_link ? m_link->x() - 8 : width() - pad;
    const QRectF line(pad, m_metrics.groupHeaderGap, right - pad, height() - m_metrics.groupHeaderGap);
    const qreal cy = line.center().y();
    qreal x = line.left();
    // Caps the step at the line's width, since drawText elides a longer title. On a phone, a title
    // 40 wide starting at 16 puts the badge at 62, and an 18 wide badge puts the detail at 86.
    const qreal titleWidth = qMin(advance(type.label, m_title), line.width());
    drawText(p, type.label, t.inkMuted, m_title, x, baseline(type.label, cy), line.width());
    x += titleWidth + 6;
    if (m_count)
        x += paintInboxBadge(p, QPointF(x, cy), m_metrics, t, *m_count) + 6;
    // When title and badge use up the line this width can turn negative; drawText treats that as
    // 0.
    if (m_detail)
        drawText(p, type.meta, t.inkMuted, *m_detail, x, baseline(type.meta, cy), line.right() - x);
}

// ---- now line ----

InboxNowLine::InboxNowLine(const InboxMetrics &metrics, const QString &label, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("inbox-now-line"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setLabel(label);
}

void InboxNowLine::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    update();
}

QSize InboxNowLine::sizeHint() const { return QSize(200, qCeil((m_metrics.phone ? 0 : 8) + m_metrics.nowLineHeight)); }

void InboxNowLine::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoTextStyle &style = m_metrics.type().label;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pad = m_metrics.rowInset + m_metrics.rowPadding;
    // The same 8 above the line as in sizeHint(); the two must change together or the pill moves
    // off centre.
    const qreal top = m_metrics.phone ? 0 : 8;
    const qreal cy = top + (height() - top) / 2;
    // Leaves 6 on either side of the label.
    const qreal pillW = advance(style, m_label) + 12;
    const qreal pillH = qMax<qreal>(20, style.lineHeight());
    const QRectF pill(pad, cy - pillH / 2, pillW, pillH);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawRoundedRect(pill, 4, 4);
    p.setFont(style.font());
    p.setPen(t.onAccent);
    p.drawText(pill, Qt::AlignCenter, m_label);
    // On a phone the rule runs to the edge of the widget; on desktop it stops at the row padding.
    const qreal right = m_metrics.phone ? width() : width() - pad;
    // Rounding puts the rule on a whole pixel, and a pill that reaches past the right end leaves a
    // rule of length 0.
    p.fillRect(QRectF(pill.right(), qRound(cy), qMax<qreal>(0, right - pill.right()), 1), t.accent);
}

// ---- empty state ----

InboxEmptyState::InboxEmptyState(const InboxMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("inbox-empty"));
    setAccessibleName(kTitle + QLatin1Char(' ') + kBody);
}

// Allows 24 on either side of text 264 wide. The height adds up the margins, the mark of 32, the
// gaps of 12 and 8 and 48 for each text, giving 312 by 236.
QSize InboxEmptyState::sizeHint() const { return QSize(264 + 48, 24 + 32 + 12 + 48 + 8 + 48 + 64); }

void InboxEmptyState::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m_metrics.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMin<qreal>(264, width() - 48);
    const qreal left = (width() - w) / 2;
    const QFontMetricsF titleFm(type.paneTitle.font());
    const QFontMetricsF bodyFm(type.preview.font());
    // The height of 1000 is just room for wrapping, so the box returns the height the text really
    // needs at width w. Drawing below uses the same fonts and flags; changing one side alone would
    // cut the text.
    const QRectF titleBox = titleFm.boundingRect(QRectF(0, 0, w, 1000), Qt::AlignHCenter | Qt::TextWordWrap, kTitle);
    const QRectF bodyBox = bodyFm.boundingRect(QRectF(0, 0, w, 1000), Qt::AlignHCenter | Qt::TextWordWrap, kBody);
    const qreal total = 32 + 12 + titleBox.height() + 8 + bodyBox.height();
    // Centres the block in the height less 64, then moves it down by 12, but not above 24. With a
    // height of 236 and texts of 24 and 40 the total is 116, so y = 56 / 2 + 12 = 40.
    qreal y = qMax<qreal>(24, (height() - 64 - total) / 2 + 12);
    const QRectF mark((width() - 32) / 2, y, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(t.fillSubtle);
    p.drawRoundedRect(mark, 0.24 * 32, 0.24 * 32);
    const qreal inner = 0.57 * 32;
    paintRuvoBrand(p, QRectF(mark.center() - QPointF(inner / 2, inner / 2), QSizeF(inner, inner)), t.ink,
                   SlotState::off, t.signal, t.signalEdge);
    y += 32 + 12;
    p.setFont(type.paneTitle.font());
    p.setPen(t.ink);
    p.drawText(QRectF(left, y, w, titleBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, kTitle);
    y += titleBox.height() + 8;
    p.setFont(type.preview.font());
    p.setPen(t.inkMuted);
    p.drawText(QRectF(left, y, w, bodyBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, kBody);
}

// ---- header ----

InboxHeader::InboxHeader(const InboxMetrics &metrics, std::function<void()> onFold, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    markHeading(this);
    setObjectName(QStringLiteral("inbox-header"));
    setAccessibleName(QStringLiteral("Inbox"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a callback there is no fold button, and the title and note may use the full width.
    if (onFold) {
        m_fold = new InboxIconButton(RuvoGlyph::fold, QStringLiteral("Fold Inbox"), 18, 28, this);
        m_fold->setObjectName(QStringLiteral("inbox-fold"));
        connect(m_fold, &QAbstractButton::clicked, this, [fn = std::move(onFold)] { fn(); });
    }
}

void InboxHeader::setNote(std::optional<QString> note)
{
    if (m_note == note)
        return;
    m_note = std::move(note);
    // Spoken as a description, so the header keeps its name; clearing the note clears the
    // description too.
    setAccessibleDescription(m_note.value_or(QString()));
    update();
}

QSize InboxHeader::sizeHint() const { return QSize(240, qCeil(m_metrics.headerHeight)); }

void InboxHeader::resizeEvent(QResizeEvent *)
{
    // Keeps the edge margin that paintEvent uses when there is no button. On desktop, a header 300
    // wide puts the 28 wide button at 264, and the text ends at 256.
    if (m_fold)
        m_fold->move(width() - (m_metrics.phone ? 16 : 8) - m_fold->width(), (height() - m_fold->height()) / 2);
}

void InboxHeader::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m_metrics.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_metrics.phone)
        p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    const RuvoTextStyle &titleStyle = m_metrics.phone ? type.screenTitle : type.paneTitle;
    const qreal right = m_fold ? m_fold->x() - 8 : width() - (m_metrics.phone ? 16 : 8);
    const qreal y = baseline(titleStyle, height() / 2.0);
    const QString title = QStringLiteral("Inbox");
    drawText(p, titleStyle, t.ink, title, 16, y, right - 16);
    if (m_note) {
        // The note follows the full width of the title and shares its baseline, so the two sizes
        // of type sit on one line.
        const qreal x = 16 + advance(titleStyle, title) + 8;
        drawText(p, type.meta, t.inkMuted, *m_note, x, y, right - x);
    }
}

// The scroll area owns the column and its layout, so the returned pointers are valid only as long
// as it lives. Without a parent the caller owns the scroll area.
InboxScrollColumn makeInboxScrollColumn(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so rows stretch and elide instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the Tab order, so Tab goes straight to the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    // QScrollArea needs the layout in place before setWidget(); added later, the column would not
    // show by itself.
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll->setWidget(column);
    column->setAutoFillBackground(false); // setWidget turned it on; the owner paints the canvas
    return {scroll, column, layout};
}

} // namespace ruvo
