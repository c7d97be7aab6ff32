/*
 * Shows content as a modal route over the root navigator, either a centred dialog or a sheet at
 * the bottom edge, and supplies the standard panel that dialogs are built from. The open functions
 * wrap the content in a ModalRoute and push it. Resizes, layout requests, animation steps and
 * drags end in place(), which computes m_panel; painting and hit testing then read that rectangle,
 * so place() has to run after a change to m_shown or m_drag. DialogPanel measures its title, body
 * and actions for the route, reports new sizes through updateGeometry(), and its actions close the
 * route it finds around itself.
 */
#include "kit/ui/modal.h"

#include "kit/theme/breakpoints.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/overlay_motion.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kMinDialogWidth = 280;
constexpr int kHandleArea = 48; // the drag handle sits in the middle of this band
constexpr Millis kDialogIn{150};
constexpr Millis kDialogOut{100};
constexpr Millis kSheetIn{250};
constexpr Millis kSheetOut{200};

// Content that wraps is measured at the width it will get; other content answers with its size
// hint, which does not depend on the width.
int contentHeight(const QWidget *content, int width)
{
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

// A body that fits at the area's full width gets no scroll bar: left to the area, a bar shown
// once (while the dialog is still being placed) narrows the body, which wraps to more lines and
// so keeps the bar.
void fitScrollBar(QScrollArea *scroll, const QWidget *body)
{
    // Before the first layout the area has no width, and a height measured at 0 would say nothing
    // about the fit.
    if (!body || scroll->width() <= 0)
        return;
    // Measured at the full width of the area, without room for a bar: a body 300 high in an area
    // 300 high fits and the bar is forced off, while 301 leaves it to the area.
    const bool fits = contentHeight(body, scroll->width()) <= scroll->height();
    scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Swallows clicks on a route that is on its way out.
class Blocker : public QWidget {
public:
    // Covers the parent's whole rectangle and is raised above the content, so clicks meet it
    // before a button underneath. It is a child of the route and goes with it.
    explicit Blocker(QWidget *parent) : QWidget(parent)
    {
        setGeometry(parent->rect());
        show();
        raise();
    }

protected:
    // Accepting stops the event here; an ignored mouse event would travel on to the route below.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
};

} // namespace

// The window attribute is set when focus moves by keyboard, so a widget focused by a click gets no
// ring until the user starts to tab.
bool showsFocusRing(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// Answers null when nothing has focus or the container is null. A focused widget in another window
// does not count, even if it descends from the container.
QWidget *focusedInside(const QWidget *container)
{
    QWidget *f = QApplication::focusWidget();
    return f && container && container->isAncestorOf(f) ? f : nullptr;
}

// ---- ModalRoute ----

ModalRoute::ModalRoute(const DialogOptions &options, QWidget *content, QWidget *parent)
    : Route(Kind::dialog, parent), m_dialog(options)
{
    setBarrierDismissible(options.barrierDismissible);
    if (!options.name.isEmpty())
        setObjectName(options.name);
    init(content);
}

ModalRoute::ModalRoute(const SheetOptions &options, QWidget *content, QWidget *parent)
    : Route(Kind::sheet, parent), m_sheet(options)
{
    setBarrierDismissible(options.barrierDismissible);
    if (!options.name.isEmpty())
        setObjectName(options.name);
    init(content);
}

void ModalRoute::init(QWidget *content)
{
    // The route becomes the parent and so the owner of the content. Null is replaced by an empty
    // widget, which gives the later measuring something to work on.
    m_content = content ? content : new QWidget;
    m_content->setParent(this);
    // setParent() hides a widget, so the content has to be shown again after it.
    m_content->show();
    // Without tracking, move events come while a button is held, which is what the sheet drag
    // needs.
    setMouseTracking(false);
}

// A negative m_width means no size has been recorded yet and counts as not a phone.
bool ModalRoute::isPhoneWidth() const { return m_width >= 0 && RuvoBreakpoints::isPhone(QSizeF(m_width, height())); }

// Switches to the phone theme by the route's own width. An inherited theme that already has phone
// type is passed through, so the change is not applied twice.
RuvoThemePtr ModalRoute::deriveTheme(const RuvoThemePtr &inherited)
{
    if (isPhoneWidth() && !inherited->type.phone)
        return RuvoChrome::phoneTheme(inherited);
    return inherited;
}

void ModalRoute::resizeEvent(QResizeEvent *event)
{
    // Has to be read before m_width changes: the comparison below would otherwise find no
    // difference and the theme would stay as it was. The theme is refreshed before place(), so the
    // content is measured with its new type.
    const bool wasPhone = isPhoneWidth();
    m_width = width();
    Route::resizeEvent(event);
    if (isPhoneWidth() != wasPhone)
        refreshTheme();
    place();
}

bool ModalRoute::event(QEvent *event)
{
    // The content asked for another size.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return Route::event(event);
}

// Computes the resting rectangle and moves the content to it. m_panel leaves out the slide and the
// drag of a sheet; those are added for the content here and for the background in paintEvent().
void ModalRoute::place()
{
    if (!m_content)
        return;
    const QRect area = rect();
    if (kind() == Kind::dialog) {
        const QRect avail = area.marginsRemoved(m_dialog.inset);
        int w = m_dialog.width > 0 ? m_dialog.width : m_content->sizeHint().width();
        // The minimum comes first, so the caps after it win: a hint of 200 becomes 280, but with
        // 248 available between the insets the dialog is 248 wide.
        w = std::max(w, kMinDialogWidth);
        if (m_dialog.maxWidth > 0)
            w = std::min(w, m_dialog.maxWidth);
        // The inner max keeps the upper bound from going negative when the insets exceed the
        // window; std::clamp needs its bounds in order.
        w = std::clamp(w, 0, std::max(0, avail.width()));
        // The fraction is of the whole area, not of what the insets leave: 0.8 of 600 gives 480.
        // The caps below then apply in turn, so maxHeight 400 and a maximum fraction of 0.5 leave
        // 300.
        int h = m_dialog.heightFraction > 0 ? int(std::round(area.height() * m_dialog.heightFraction))
                                            : contentHeight(m_content, w);
        if (m_dialog.maxHeight > 0)
            h = std::min(h, m_dialog.maxHeight);
        if (m_dialog.maxHeightFraction > 0)
            h = std::min(h, int(std::round(area.height() * m_dialog.maxHeightFraction)));
        h = std::clamp(h, 0, std::max(0, avail.height()));
        m_panel = QRect(avail.left() + (avail.width() - w) / 2, avail.top() + (avail.height() - h) / 2, w, h);
        m_content->setGeometry(m_panel);
    } else {
        const int w = m_sheet.maxWidth > 0 ? std::min(area.width(), m_sheet.maxWidth) : area.width();
        // The handle band is part of the sheet's height. Content 300 high makes a sheet of 348,
        // and a fixed heightFraction includes the band too.
        const int handle = m_sheet.dragHandle ? kHandleArea : 0;
        int h = 0;
        if (m_sheet.heightFraction > 0)
            h = int(std::round(area.height() * m_sheet.heightFraction));
        else
            h = std::min(contentHeight(m_content, w) + handle,
                         int(std::round(area.height() * m_sheet.maxHeightFraction)));
        h = std::clamp(h, 0, area.height());
        m_panel = QRect((area.width() - w) / 2, area.height() - h, w, h);
        // For a sheet 348 high and a quarter shown, the slide is 0.75 * 348 = 261 pixels down; at
        // 1 with no drag it is 0.
        const int slide = int(std::round((1 - m_shown) * h)) + m_drag;
        m_content->setGeometry(m_panel.adjusted(0, handle, 0, 0).translated(0, slide));
    }
    update();
}

void ModalRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTheme &th = RuvoContext::of(this).theme();
    QColor scrim = th.bottomSheet.scrim;
    // Scales the scrim's own alpha, so a fully shown route has exactly the theme's scrim. The
    // clamp keeps a value outside 0 to 1 from giving an invalid alpha.
    scrim.setAlphaF(scrim.alphaF() * std::clamp(m_shown, 0.0, 1.0));
    p.fillRect(rect(), scrim);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind() == Kind::dialog) {
        p.setOpacity(std::clamp(m_shown, 0.0, 1.0));
        th.dialog.decoration().paint(p, m_panel);
        return;
    }
    const SheetStyle &sheet = th.bottomSheet;
    // The same offset as in place(), rounding included. The two must change together, or the
    // background and the content drift apart while the sheet moves.
    const QRect panel = m_panel.translated(0, int(std::round((1 - m_shown) * m_panel.height())) + m_drag);
    BoxDecoration box{sheet.background, {}, 0, sheet.radius, sheet.shadows};
    // Square bottom corners: the rounding falls below the window's edge.
    box.paint(p, QRectF(panel).adjusted(0, 0, 0, sheet.radius));
    if (m_sheet.dragHandle) {
        const QSizeF hs = sheet.dragHandleSize;
        const QRectF handle(panel.center().x() - hs.width() / 2, panel.top() + (kHandleArea - hs.height()) / 2,
                            hs.width(), hs.height());
        p.setPen(Qt::NoPen);
        p.setBrush(sheet.dragHandle);
        p.drawRoundedRect(handle, hs.height() / 2, hs.height() / 2);
    }
}

// One animation step: records the progress, then places and repaints by it.
void ModalRoute::setShown(double shown)
{
    m_shown = shown;
    fadeOverlay(m_content, shown);
    place();
}

void ModalRoute::entering()
{
    place();
    const bool dialog = kind() == Kind::dialog;
    // A dialog fades in; a sheet slides up.
    m_anim = enterOverlay(this, dialog ? m_content : nullptr,
                          dialog ? OverlayTiming{kDialogIn, QEasingCurve(QEasingCurve::OutCubic)}
                                 : OverlayTiming{kSheetIn, ruvoCurve()},
                          [this](double v) { setShown(v); });
}

void ModalRoute::leaving()
{
    // Stops a second click on an action from reaching the content while the route leaves.
    new Blocker(this);
    // Entry may still be running, and both animations drive setShown(). With entry stopped at 0.4,
    // that value is handed on as the starting progress.
    if (m_anim)
        m_anim->stop();
    const bool dialog = kind() == Kind::dialog;
    leaveOverlay(this, dialog ? m_content : nullptr, m_shown,
                 {dialog ? kDialogOut : kSheetOut, QEasingCurve(QEasingCurve::InCubic)},
                 [this](double v) { setShown(v); });
}

// Presses that the content ignores reach the route as well, so being here does not mean the press
// was outside the panel. Accepting keeps it from travelling on to the widgets behind.
void ModalRoute::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!isActive())
        return;
    const QPoint at = event->position().toPoint();
    // Outside the panel, whichever button was pressed asks the route to go back if the barrier
    // allows it, and no drag begins.
    if (!m_panel.contains(at)) {
        if (barrierDismissible())
            backAction();
        return;
    }
    // m_dragFrom is set for the length of a drag and empty otherwise, so a start at y 0 is valid
    // too.
    if (kind() == Kind::sheet && event->button() == Qt::LeftButton)
        m_dragFrom = at.y();
}

void ModalRoute::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_dragFrom)
        return;
    // Counts downward movement; pulling above the starting point gives 0, so the sheet never rises
    // over its resting place.
    m_drag = std::max(0, int(event->position().y()) - *m_dragFrom);
    place();
}

void ModalRoute::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_dragFrom)
        return;
    // Cleared before backAction(), so the drag is over whatever the route answers. For a panel 300
    // high, 100 pixels is not enough and 101 is.
    m_dragFrom.reset();
    // Dragged down by more than a third: dismissed, unless the route refuses.
    if (m_drag > m_panel.height() / 3)
        backAction();
    // A route that stays, because the drag was short or it refused, returns to its resting place.
    // One that is leaving keeps m_drag and slides out from where it was let go.
    if (isActive())
        m_drag = 0;
    place();
}

// ---- opening ----

bool isPhoneWindow(const QWidget *context)
{
    // Measures the root navigator, or the window if there is none, rather than the widget, so a
    // narrow widget in a wide window is not taken for a phone.
    if (!context)
        return false;
    const QWidget *area = Navigator::rootOf(context);
    if (!area)
        area = context->window();
    return RuvoBreakpoints::isPhone(QSizeF(area->size()));
}

namespace {

Route *openModal(QWidget *context, ModalRoute *route)
{
    // Without a context or a navigator the caller still gets its route back, already closed. The
    // content is the route's child by then.
    Navigator *nav = context ? Navigator::rootOf(context) : nullptr;
    if (!nav) {
        route->close(); // nowhere to show it: answers none at once
        return route;
    }
    return nav->push(route);
}

} // namespace

Route *openDialog(QWidget *context, QWidget *content, const DialogOptions &options)
{
    return openModal(context, new ModalRoute(options, content));
}

Route *openSheet(QWidget *context, QWidget *content, const SheetOptions &options)
{
    return openModal(context, new ModalRoute(options, content));
}

Route *openDialogOrSheet(QWidget *context, QWidget *content, const DialogOptions &dialog, const SheetOptions &sheet)
{
    // The options for the form not chosen are ignored. A null context counts as not a phone and
    // takes the dialog path, which closes at once in openModal().
    return isPhoneWindow(context) ? openSheet(context, content, sheet) : openDialog(context, content, dialog);
}

// ---- DialogPanel ----

namespace {

constexpr int kTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kMaxNaturalWidth = 560;

} // namespace

DialogPanel::DialogPanel(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dialogPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setSpacing(0);
    if (!title.isEmpty()) {
        m_title =
            textLabel(title, TextRole::paneTitle, Token::ink, this, QStringLiteral("dialogTitle"), LabelKind::heading);
        m_layout->addWidget(m_title);
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dialogBody"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Leaves a strip of the body visible when the route gives the panel less height than it asks
    // for.
    m_scroll->setMinimumHeight(24);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport and the scroll area are both watched: one passes on the body's layout requests,
    // the other reports resizes. See eventFilter().
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->installEventFilter(this);
    m_scroll->hide();
    m_layout->addWidget(m_scroll, 1);
    m_actions = new QWidget(this);
    m_actionRow = new QHBoxLayout(m_actions);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_actionRow->setSpacing(8);
    m_actionRow->addStretch(1);
    m_actions->hide();
    m_layout->addWidget(m_actions);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DialogPanel::setBody(QWidget *body)
{
    // takeWidget() hands the old body back, so it must be deleted here. Deleting later lets a call
    // that came from that body finish first.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_body = body;
    if (body) {
        body->installEventFilter(this);
        m_scroll->setWidget(body);
        body->setAutoFillBackground(false); // setWidget turns it on: the panel shows through
        m_scroll->show();
        if (m_title)
            m_title->setContentsMargins(0, 0, 0, kTitleGap);
    } else {
        m_scroll->hide();
    }
    // The gap belongs above the actions when there is a title or body to part them from.
    // makeAction() repeats this, so bodies and actions can be added in either order.
    m_actions->setContentsMargins(0, (m_body || m_title) ? kActionsGap : 0, 0, 0);
    updateGeometry();
}

// The label becomes the body and belongs to the panel; it is returned for further changes, until
// the next setBody() replaces it.
QLabel *DialogPanel::setText(const QString &text)
{
    QLabel *label = textLabel(text, TextRole::body, Token::ink, nullptr, QStringLiteral("dialogText"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setBody(label);
    return label;
}

QPushButton *DialogPanel::makeAction(const QString &label, ActionLook look, const QString &name)
{
    QPushButton *button = nullptr;
    if (look == ActionLook::danger) {
        button = new DangerButton(label, m_actions);
    } else {
        button = new QPushButton(label, m_actions);
        setButtonKind(button, look == ActionLook::filled     ? ButtonKind::filled
                              : look == ActionLook::outlined ? ButtonKind::outlined
                                                             : ButtonKind::text);
    }
    // Enter presses the focused action.
    button->setAutoDefault(true);
    if (!name.isEmpty())
        button->setObjectName(name);
    m_actionRow->addWidget(button);
    m_actions->setContentsMargins(0, (m_body || m_title) ? kActionsGap : 0, 0, 0);
    m_actions->show();
    updateGeometry();
    return button;
}

QPushButton *DialogPanel::addAction(const QString &label, std::any value, ActionLook look, const QString &name)
{
    QPushButton *button = makeAction(label, look, name);
    // The route is looked up at the click, since the panel is built before the route that holds
    // it. Outside a route the click does nothing.
    connect(button, &QPushButton::clicked, this, [this, value = std::move(value)] {
        if (Route *route = Route::of(this))
            route->close(value);
    });
    return button;
}

// A body with a layout receives LayoutRequest itself; a plain one, such as a label, has it sent to
// its parent, the viewport. Both lead to updateGeometry(), which passes the request up to the
// route. The events are observed, not consumed.
bool DialogPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The body asked for another size: so does the panel (its route places it again).
    if (event->type() == QEvent::LayoutRequest && (watched == m_body || watched == m_scroll->viewport()))
        updateGeometry();
    if ((event->type() == QEvent::Resize && watched == m_scroll)
        || (event->type() == QEvent::LayoutRequest && watched == m_body))
        fitScrollBar(m_scroll, m_body);
    return QWidget::eventFilter(watched, event);
}

// Adds up the full height of the body, not the scroll area's. When the route grants less, the
// scroll area, the stretching item, takes the loss and scrolls.
int DialogPanel::heightForWidth(int width) const
{
    const int inner = std::max(0, width - 2 * kPadding);
    int h = 2 * kPadding;
    // Margins of the title and the actions are inside their own heights.
    if (m_title)
        h += m_title->heightForWidth(inner);
    if (m_body)
        h += contentHeight(m_body, inner);
    // isHidden() tells whether the row itself was hidden, so this also works before the dialog is
    // on screen, when isVisible() would be false.
    if (!m_actions->isHidden())
        h += m_actions->sizeHint().height();
    return h;
}

QSize DialogPanel::sizeHint() const
{
    int inner = 0;
    if (m_title)
        inner = std::max(inner, m_title->sizeHint().width());
    if (m_body)
        inner = std::max(inner, m_body->sizeHint().width());
    if (!m_actions->isHidden())
        inner = std::max(inner, m_actions->sizeHint().width());
    // The height is measured at the clamped width: a body hinting 900 gives a panel 560 wide, with
    // the height it needs at 560.
    const int w = std::clamp(inner + 2 * kPadding, kMinDialogWidth, kMaxNaturalWidth);
    return {w, heightForWidth(w)};
}

// ---- DangerButton ----

DangerButton::DangerButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // Makes Qt repaint on enter and leave, which the hover tint in paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize DangerButton::sizeHint() const
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle &bs = th.filledButton;
    const QFontMetricsF fm(bs.text.font());
    // Rounded up so the text is not cut: an advance of 50.3 with a padding of 16 gives 82.3, so
    // 83.
    const int w = int(std::ceil(fm.horizontalAdvance(text()) + 2 * bs.paddingH));
    return {std::max(w, int(bs.minimumSize.width())),
            int(std::max(bs.minimumSize.height(), bs.text.lineHeight() + 12))};
}

void DangerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle &bs = th.filledButton;
    const RuvoTokens &t = th.tokens;
    const bool enabled = isEnabled();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), bs.radius, bs.radius);
    p.fillPath(shape, enabled ? t.danger : t.fillSubtle);
    // Pressed comes before hover and focus, since the pointer is usually over a pressed button. A
    // disabled button gets neither tint.
    if (enabled && isDown())
        p.fillPath(shape, QColor::fromRgbF(t.onDanger.redF(), t.onDanger.greenF(), t.onDanger.blueF(), 0.12));
    else if (enabled && (underMouse() || hasFocus()))
        p.fillPath(shape, QColor::fromRgbF(t.onDanger.redF(), t.onDanger.greenF(), t.onDanger.blueF(), 0.08));
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        // A 2 pixel pen is centred on its path, so the path is inset by 1 to keep the ring inside
        // the widget, and the radius shrinks by 1 to stay parallel to the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), bs.radius - 1, bs.radius - 1);
    }
    p.setFont(bs.text.font());
    p.setPen(enabled ? t.onDanger : t.inkMuted);
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace ruvo
