/*
 * Runs a popup menu as a route pushed on the root navigator: the menu itself covers the navigator,
 * and a panel inside it stacks the rows, dividers and added widgets. Opening stores the wanted
 * point, then place() measures the content and fits the panel inside the edges, again on each
 * resize, layout request or theme change. A chosen row closes the route with its value, which
 * onMenuChoice waits for, while check rows report their toggles directly. Both fades go through
 * setShown, so the decoration painted by the menu and the content of the panel stay in step.
 */
#include "kit/ui/popup_menu.h"

#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/overlay_motion.h"
#include "kit/ui/platform_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kEdge = 8; // kept between the panel and the window's edges
constexpr int kIconGap = 12;
constexpr Millis kMenuIn{140};
constexpr Millis kMenuOut{100};

// The corners are fractions of the box, so the mark scales with the icon size: in a 20 × 20 box at
// the origin it runs (4, 10.4), (8.4, 14.8), (16.4, 5.6).
void drawCheck(QPainter &p, const QRectF &r, const QColor &c)
{
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.2, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.74);
    path.lineTo(r.left() + r.width() * 0.82, r.top() + r.height() * 0.28);
    p.save();
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// A line centred in a fixed height: 9 tall with a thickness of 1 puts it at y 4. The style is read
// at each paint, so a theme change needs only a repaint.
class MenuDivider : public QWidget {
public:
    MenuDivider(int height, QWidget *parent) : QWidget(parent) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const DividerStyle &d = RuvoContext::of(this).theme().divider;
        p.fillRect(QRectF(0, (height() - d.thickness) / 2, width(), d.thickness), d.colour);
    }
};

} // namespace

IconPainter glyphIcon(RuvoGlyph glyph, bool mirrored)
{
    return [glyph, mirrored](QPainter &p, const QRectF &box, const QColor &colour) {
        p.save();
        if (mirrored) {
            // Together with the scale this maps x to twice the centre minus x, which flips the
            // glyph in place: for a box from 10 to 30, 10 becomes 30 and 30 becomes 10.
            p.translate(box.center().x() * 2, 0);
            p.scale(-1, 1);
        }
        RuvoGlyphPainter(glyph, colour).paint(p, box);
        p.restore();
    };
}

// ---- MenuRow ----

MenuRow::MenuRow(const QString &label, const MenuItemLook &look, int height, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_height(height)
{
    setText(label);
    setAccessibleName(label);
    if (!look.name.isEmpty())
        setObjectName(look.name);
    setEnabled(look.enabled);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MenuRow::setCheckItem(bool checked)
{
    m_checkItem = true;
    setCheckable(true);
    setChecked(checked);
}

QSize MenuRow::sizeHint() const
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle &bs = th.menuButton;
    // The sum must match the columns that paintEvent lays out, or labels get cut. With a padding
    // of 12, a label 80.3 wide, an 18 icon and no trailing text it is 24 + 80.3 + 30 = 134.3,
    // rounded up to 135.
    double w = 2 * bs.paddingH + QFontMetricsF(th.type.role(m_role).font()).horizontalAdvance(text());
    if (m_look.icon || m_checkItem)
        w += m_iconSize + kIconGap;
    if (!m_look.trailing.isEmpty())
        w += kIconGap + QFontMetricsF(th.type.meta.tabular().font()).horizontalAdvance(m_look.trailing);
    return {int(std::ceil(w)), m_height};
}

void MenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle &bs = th.menuButton;
    const RuvoTokens &t = th.tokens;
    const bool enabled = isEnabled();
    if (enabled && isDown())
        p.fillRect(rect(), bs.overlayPressed);
    else if (enabled && (underMouse() || hasFocus()))
        p.fillRect(rect(), bs.overlayHover);
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 4, 4);
    }
    const QColor ink = !enabled ? t.inkFaint : m_look.danger ? t.danger : t.ink;
    const QColor iconInk = !enabled ? t.inkFaint : m_look.danger ? t.danger : t.inkMuted;
    double x = bs.paddingH;
    const double right = width() - bs.paddingH;
    // A check item keeps this column even while unchecked, so its label does not move when
    // toggled. It also takes precedence over an icon set in the look.
    if (m_look.icon || m_checkItem) {
        const QRectF box(x, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        if (m_checkItem) {
            if (isChecked())
                drawCheck(p, box, ink);
        } else {
            m_look.icon(p, box, iconInk);
        }
        x += m_iconSize + kIconGap;
    }
    double labelRight = right;
    if (!m_look.trailing.isEmpty()) {
        const QFont meta = th.type.meta.tabular().font();
        const double tw = QFontMetricsF(meta).horizontalAdvance(m_look.trailing);
        p.setFont(meta);
        p.setPen(enabled ? t.inkMuted : t.inkFaint);
        p.drawText(QRectF(right - tw, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignRight, m_look.trailing);
        // The label gives way to the trailing text: in a row 200 wide with a padding of 12 and
        // trailing text 30 wide, it must end at 188 - 30 - 12 = 146 and is elided there.
        labelRight = right - tw - kIconGap;
    }
    const QFont font = th.type.role(m_role).font();
    p.setFont(font);
    p.setPen(ink);
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, std::max(0.0, labelRight - x));
    p.drawText(QRectF(x, 0, std::max(0.0, labelRight - x), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void MenuRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Shows the row pressed before the click goes out, as a mouse press would; the button's
        // own keys are left to the base class.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Runs on each click of the button. Only check items flip here, and setChecked emits the toggled
// signal that addCheckItem listens to.
void MenuRow::nextCheckState()
{
    if (m_checkItem)
        setChecked(!isChecked());
}

// ---- PopupMenu ----

PopupMenu::PopupMenu(QWidget *parent) : Route(Kind::menu, parent)
{
    setObjectName(QStringLiteral("popupMenu"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("popupMenuPanel"));
    m_layout = new QVBoxLayout(m_panel);
    m_layout->setSpacing(0);
    // Keeps the layout from forcing its own minimum on the panel, since place() may have to make
    // it smaller than its content in a small window.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void PopupMenu::setWidthRange(int minimum, int maximum)
{
    m_minWidth = minimum;
    // std::clamp in place() needs ordered bounds, so a maximum below the minimum is raised to it:
    // 200 and 150 become 200 and 200.
    m_maxWidth = std::max(minimum, maximum);
}

MenuRow *PopupMenu::addItem(const QString &label, const QString &value, const MenuItemLook &look)
{
    auto *row = new MenuRow(label, look, m_itemHeight, m_panel);
    row->setLabelRole(m_role);
    m_layout->addWidget(row);
    connect(row, &QAbstractButton::clicked, this, [this, value] { choose(value); });
    return row;
}

MenuRow *PopupMenu::addCheckItem(const QString &label, bool checked, std::function<void(bool)> onToggled,
                                 const QString &name)
{
    MenuItemLook look;
    look.name = name;
    auto *row = new MenuRow(label, look, m_itemHeight, m_panel);
    row->setLabelRole(m_role);
    row->setCheckItem(checked);
    m_layout->addWidget(row);
    // Connected after the initial state is set, so building the menu does not call onToggled.
    // Nothing here closes the menu, so several items can be toggled in one visit.
    connect(row, &QAbstractButton::toggled, this, [onToggled = std::move(onToggled)](bool on) {
        if (onToggled)
            onToggled(on);
    });
    return row;
}

void PopupMenu::addDivider(int height) { m_layout->addWidget(new MenuDivider(height, m_panel)); }

void PopupMenu::addWidget(QWidget *widget)
{
    // The panel becomes the parent and so the owner; the widget's size hint then counts towards
    // the panel's width like that of a row.
    widget->setParent(m_panel);
    m_layout->addWidget(widget);
}

void PopupMenu::choose(const QString &value) { close(value); }

bool PopupMenu::openAt(QWidget *context, std::optional<QPoint> globalPos)
{
    Navigator *nav = context ? Navigator::rootOf(context) : nullptr;
    if (!nav) {
        // A menu that cannot be shown is closed without a value, so it ends as a dismissed one
        // does.
        close();
        return false;
    }
    const QPoint at = globalPos ? nav->mapFromGlobal(*globalPos) : nav->rect().center();
    return open(nav, at);
}

bool PopupMenu::openBelow(QWidget *anchor, int gap)
{
    Navigator *nav = anchor ? Navigator::rootOf(anchor) : nullptr;
    if (!nav || !anchor->isVisible() || anchor->size().isEmpty() || nav->size().isEmpty()) {
        close();
        return false;
    }
    // Mapped by way of the window because mapTo needs an ancestor of the anchor. An anchor 30 tall
    // at (100, 40) in the window, with the navigator at (0, 20) and a gap of 4, gives (100, 54).
    const QPoint bottomLeft = anchor->mapTo(nav->window(), QPoint(0, anchor->height()));
    return open(nav, nav->mapFrom(nav->window(), bottomLeft) + QPoint(0, gap));
}

bool PopupMenu::open(Navigator *nav, QPoint at)
{
    // Stored before the geometry changes and the push, since place() reads it on resize and on
    // entering.
    m_at = at;
    setParent(nav);
    setGeometry(nav->rect());
    nav->push(this);
    return true;
}

void PopupMenu::place()
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const int padV = int(th.menu.paddingV);
    m_layout->setContentsMargins(0, padV, 0, padV);
    int natural = 0;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            natural = std::max(natural, w->sizeHint().width());
    const QRect area = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    // The preferred range applies first and the window's limit after it, so a narrow window can
    // push the width below the minimum.
    const int w = std::clamp(natural, m_minWidth, m_maxWidth);
    const int h = m_layout->sizeHint().height();
    const int width = std::min(w, std::max(0, area.width()));
    const int height = std::min(h, std::max(0, area.height()));
    // The wanted point is the panel's top left, moved back as far as needed to fit: in a window
    // 400 wide, a panel 320 wide asked for at 200 lands at 72 and ends at 392. The + 1 is there
    // because QRect::right() is the last column inside. The inner max keeps the bounds ordered
    // when the area is too small.
    const int x = std::clamp(m_at.x(), area.left(), std::max(area.left(), area.right() + 1 - width));
    const int y = std::clamp(m_at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
    m_panel->setGeometry(x, y, width, height);
    update();
}

QRect PopupMenu::panelRect() const { return m_panel->geometry(); }

void PopupMenu::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    place();
}

bool PopupMenu::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest || event->type() == RuvoThemeChangeEvent::eventType())
        place();
    return Route::event(event);
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The decoration lies on the menu, not on the panel, so fading the panel does not reach it and
    // the same progress is applied here.
    p.setOpacity(std::clamp(m_shown, 0.0, 1.0));
    RuvoContext::of(this).theme().menu.decoration().paint(p, QRectF(m_panel->geometry()));
}

void PopupMenu::setShown(double shown)
{
    m_shown = shown;
    fadeOverlay(m_panel, shown);
    update();
}

void PopupMenu::entering()
{
    // The panel needs its final geometry before the first frame of the animation.
    place();
    m_anim =
        enterOverlay(this, m_panel, {kMenuIn, QEasingCurve(QEasingCurve::OutCubic)}, [this](double v) { setShown(v); });
}

void PopupMenu::leaving()
{
    // Clicks on a menu on its way out reach what is under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *w : m_panel->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Otherwise both animations would call setShown and pull the opacity in opposite directions.
    if (m_anim)
        m_anim->stop();
    // Starts from the progress reached so far: a menu closed at 0.4 fades from 0.4 without jumping
    // to full first.
    leaveOverlay(this, m_panel, m_shown, {kMenuOut, QEasingCurve()}, [this](double v) { setShown(v); });
}

void PopupMenu::mousePressEvent(QMouseEvent *event)
{
    // A press outside the panel dismisses the menu and goes no further.
    event->accept();
    // Presses on the padding or a divider also arrive here, since those widgets do not take them;
    // the geometry test keeps them from dismissing the menu.
    if (isActive() && !m_panel->geometry().contains(event->position().toPoint()))
        backAction();
}

// The widgets that the arrow keys visit, in focus chain order and so in the order of Tab. The
// chain is a ring through the whole window, so the walk ends on return to the panel, with a step
// limit as a backstop.
QList<QWidget *> PopupMenu::stops() const
{
    QList<QWidget *> out;
    QWidget *w = m_panel;
    for (int steps = 0; steps < 10000; ++steps) {
        w = w->nextInFocusChain();
        if (!w || w == m_panel)
            break;
        if (m_panel->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !out.contains(w))
            out.append(w);
    }
    return out;
}

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
        const QList<QWidget *> all = stops();
        if (!all.isEmpty()) {
            // Gives -1 when the focus is on none of the stops; Down then starts at the first and
            // Up at the last.
            qsizetype i = all.indexOf(window()->focusWidget());
            if (key == Qt::Key_Home)
                i = 0;
            else if (key == Qt::Key_End)
                i = all.size() - 1;
            else if (i < 0)
                i = key == Qt::Key_Down ? 0 : all.size() - 1;
            else
                i = (i + (key == Qt::Key_Down ? 1 : all.size() - 1)) % all.size();
            all[i]->setFocus(Qt::TabFocusReason);
        }
        event->accept();
        return;
    }
    Route::keyPressEvent(event);
}

namespace {

// Parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<> awaitChoice(Guard guard, PopupMenu *menu, std::function<void(QString)> chosen)
{
    QCoro::Task<std::optional<QString>> choosing = routeResult<QString>(menu);
    const std::optional<QString> choice = co_await std::move(choosing);
    // The guard is tested after the wait, as its state may have changed while the menu was open. A
    // menu dismissed without a value ends here too, so chosen runs only for a real choice.
    if (!guard || !choice)
        co_return;
    chosen(*choice);
}

} // namespace

// Returns without waiting for the user; chosen is called later, at most once.
void onMenuChoice(PopupMenu *menu, Guard guard, std::function<void(QString)> chosen)
{
    detach(awaitChoice(std::move(guard), menu, std::move(chosen)));
}

} // namespace ruvo
