/*
 * Measures and draws Qt's standard widgets from the theme in force at each widget, on top of the
 * Fusion style. The size and rect functions and the paint functions share their numbers, so a
 * change on one side needs the same change on the other. polish prepares widgets, and eventFilter
 * then handles Enter on buttons, the wheel over drop-downs and tooltip margins. The draw functions
 * pick a helper by element, and what they do not handle goes to the base style. installRuvoStyle
 * registers the fonts, then sets the style and a watch that ends keyboard focus marking at a
 * press.
 */
#include "kit/theme/ui/ruvo_style.h"

#include "kit/theme/ui/fonts.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/focus_ring_overlay.h"
#include "kit/ui/platform_scope.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ruvo {

namespace {

// Draws an open arrow head about the centre of r; r is not a clip and its size is not used. size
// is the width across the open ends, and the depth is half of it. Size 8 pointing down gives s = 4
// and runs from (-4, -2) through (0, 2) to (4, -2), so it is 8 wide and 4 deep.
void drawChevron(QPainter *p, const QRectF &r, Qt::ArrowType dir, const QColor &c, qreal size)
{
    const QPointF mid = r.center();
    const qreal s = size / 2;
    QPainterPath path;
    switch (dir) {
    case Qt::DownArrow:
        path.moveTo(mid + QPointF(-s, -s / 2));
        path.lineTo(mid + QPointF(0, s / 2));
        path.lineTo(mid + QPointF(s, -s / 2));
        break;
    case Qt::UpArrow:
        path.moveTo(mid + QPointF(-s, s / 2));
        path.lineTo(mid + QPointF(0, -s / 2));
        path.lineTo(mid + QPointF(s, s / 2));
        break;
    case Qt::RightArrow:
        path.moveTo(mid + QPointF(-s / 2, -s));
        path.lineTo(mid + QPointF(s / 2, 0));
        path.lineTo(mid + QPointF(-s / 2, s));
        break;
    case Qt::LeftArrow:
        path.moveTo(mid + QPointF(s / 2, -s));
        path.lineTo(mid + QPointF(-s / 2, 0));
        path.lineTo(mid + QPointF(s / 2, s));
        break;
    default:
        // Leaves before save(), so the painter's state stack stays balanced when there is no arrow
        // to draw.
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
    p->restore();
}

// The three points are fractions of r, so the mark scales with its box. The pen scales too: a 20
// pixel box gives 20 / 9, about 2.2, while boxes narrower than 13.5 pixels keep the minimum of
// 1.5.
void drawCheckMark(QPainter *p, const QRectF &r, const QColor &c)
{
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
    path.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(c, std::max<qreal>(1.5, r.width() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
    p->restore();
}

// Callers fill this with brace lists, so the order of the members is part of the contract: three
// bools in another order would still compile and draw the wrong border.
struct InputState {
    bool enabled, focused, error;
};

// Shared by line edits, text areas, combo boxes and spin boxes, so they take the same border in
// the same state. Disabled wins over error, and error wins over plain focus: a disabled field with
// an error shows the disabled border. Only focus on an enabled field changes the width, with or
// without an error.
void drawInputFrame(QPainter *p, const QRectF &rect, const RuvoTheme &th, InputState s)
{
    const InputStyle &in = th.input;
    QColor border = in.border;
    qreal width = in.borderWidth;
    if (!s.enabled) {
        border = in.disabledBorder;
    } else if (s.error) {
        border = s.focused ? in.focusedErrorBorder : in.errorBorder;
        width = s.focused ? in.focusedBorderWidth : in.borderWidth;
    } else if (s.focused) {
        border = in.focusedBorder;
        width = in.focusedBorderWidth;
    }
    BoxDecoration{in.fill, border, width, in.radius, {}}.paint(*p, rect);
}

// Has no fields of its own: each call asks for the theme of the widget at hand, so two parts of
// one window can wear different themes at once. Helpers get the theme passed in or look it up
// again, and nothing here has to be told when a theme changes.
class RuvoStyle : public QProxyStyle {
public:
    // The proxy owns the Fusion style it is given. Whatever the overrides below do not answer is
    // measured and drawn by it, on every platform alike.
    RuvoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    static RuvoThemePtr themeFor(const QWidget *w) { return RuvoContext::themeOf(w); }

    void polish(QWidget *w) override
    {
        // The base style goes first, so the attributes, margins and policies set below are the
        // ones that stand.
        QProxyStyle::polish(w);
        // With this attribute Qt repaints a widget when the pointer enters or leaves it. Without
        // it the hover overlays would come and go only at the next repaint for some other reason.
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSlider *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            w->setAttribute(Qt::WA_Hover);
        // Menus and tooltips draw their shadow inside their own window, in a border of
        // kPopupShadowRoom, so that border has to be see-through. pixelMetric and drawPrimitive
        // test the same attribute and leave the shadow room out of an opaque menu panel.
        if (qobject_cast<QMenu *>(w) || isToolTipLabel(w))
            w->setAttribute(Qt::WA_TranslucentBackground);
        const RuvoThemePtr th = themeFor(w);
        if (isToolTipLabel(w)) {
            w->setContentsMargins(tooltipMargins(*th));
            // The label resets its margins when it sets its frame, after polishing: put them back.
            w->installEventFilter(this);
        }
        // drawFrame paints the field's fill on the area itself, beneath the viewport. A viewport
        // that filled its own background would cover it.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && isTextArea(w))
            area->viewport()->setAutoFillBackground(false);
        // Installing a filter a second time moves it rather than adding it twice, so a widget that
        // is polished again still has each event handled once.
        if (isFiltered(w))
            w->installEventFilter(this);
        // The wheel passes a drop-down by (see eventFilter), so it takes no focus on its way past
        // either: keys typed next would change the choice.
        if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->focusPolicy() == Qt::WheelFocus)
            combo->setFocusPolicy(Qt::StrongFocus);
        // A scrolling pane takes Tab so its content can be scrolled by keys; what it holds covers
        // it, so its ring is drawn on top.
        if (qobject_cast<QScrollArea *>(w))
            ringOnFocus(w);
        applyWidgetLook(w, *th);
    }

    void unpolish(QWidget *w) override
    {
        if (isFiltered(w))
            w->removeEventFilter(this);
        QProxyStyle::unpolish(w);
    }

    // Every button but a check box or a radio button, which Enter leaves as it is: push and tool
    // buttons and the screens' own (a calendar entry, a call control).
    static bool isPressedByEnter(const QObject *o)
    {
        return qobject_cast<const QAbstractButton *>(o) && !qobject_cast<const QCheckBox *>(o)
               && !qobject_cast<const QRadioButton *>(o);
    }

    // The widgets whose events the style watches: buttons for Enter, drop-downs for the wheel.
    static bool isFiltered(const QObject *o) { return isPressedByEnter(o) || qobject_cast<const QComboBox *>(o); }

    // Enter presses the focused button, as Space does. A push button does that by itself only
    // when it is a dialog's default candidate; everywhere else the key would fall through.
    static bool pressesFocusedButton(QObject *o, QEvent *e)
    {
        // This test also makes the cast below valid: what passes it is known to be a
        // QAbstractButton. push stays null for a tool button or a screen's own button, which
        // therefore skips the autoDefault test.
        if (e->type() != QEvent::KeyPress || !isPressedByEnter(o))
            return false;
        auto *button = static_cast<QAbstractButton *>(o);
        auto *push = qobject_cast<QPushButton *>(o);
        const auto *key = static_cast<QKeyEvent *>(e);
        // A button with autoDefault is left to Qt, which would otherwise be doubled. Enter on the
        // number pad carries KeypadModifier, which is masked out so that it counts as plain Enter.
        // With Ctrl, Shift or another modifier the key passes on as a possible shortcut.
        if ((push && push->autoDefault()) || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // A held key presses once.
        if (!key->isAutoRepeat())
            button->click();
        // Repeats are consumed as well: passed on, they would reach the parent widgets while the
        // key is held.
        return true;
    }

    // The distance from the window's edge to the text: first the room for the shadow, then the
    // theme's padding. The panel drawn for the tooltip is inset by the same kPopupShadowRoom, so
    // what is left between panel and text is the padding alone. With a paddingH of 8 the side
    // margins are kPopupShadowRoom + 8.
    static QMargins tooltipMargins(const RuvoTheme &th)
    {
        const int h = kPopupShadowRoom + int(th.tooltip.paddingH);
        const int v = kPopupShadowRoom + int(th.tooltip.paddingV);
        return QMargins(h, v, h, v);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (pressesFocusedButton(o, e))
            return true;
        // The wheel scrolls the page a choice sits in; it never changes the choice on its way
        // past (its list and the arrow keys do).
        if (e->type() == QEvent::Wheel && qobject_cast<QComboBox *>(o)) {
            // Both steps are needed. Returning true keeps the event from the combo box, and the
            // ignored state makes Qt offer it to the parent widgets, where a scroll area can take
            // it.
            e->ignore();
            return true;
        }
        if (e->type() == QEvent::ContentsRectChange) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && isToolTipLabel(w)) {
                const QMargins want = tooltipMargins(*themeFor(w));
                // Setting margins raises another ContentsRectChange, which comes back through this
                // filter. That second pass finds the margins as wanted and stops, so one
                // correction is enough and there is no loop.
                if (w->contentsMargins() != want)
                    w->setContentsMargins(want);
            }
        }
        return QProxyStyle::eventFilter(o, e);
    }

    // Gives the distances that Qt's own layout code asks for. Several are tied to drawing further
    // down: the menu and frame widths match the insets used when the panels are painted, and the
    // indicator sizes set the rect that drawCheck and drawSwitch receive.
    int pixelMetric(PixelMetric m, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (m) {
        // Button sizes come whole from sizeFromContents, so margins added by Qt would count twice.
        // The two shifts are zero so that a label does not move while its button is held down.
        case PM_ButtonMargin:
        case PM_ButtonDefaultIndicator:
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
        case PM_MenuHMargin:
        case PM_MenuDesktopFrameWidth:
        case PM_MenuTearoffHeight:
            return 0;
        case PM_ButtonIconSize:
            return int(qobject_cast<const QToolButton *>(w) ? themeFor(w)->type.iconSize
                                                            : themeFor(w)->type.smallIconSize);
        case PM_SmallIconSize:
        case PM_ListViewIconSize:
            return int(themeFor(w)->type.smallIconSize);
        case PM_ToolBarIconSize:
            return int(themeFor(w)->type.iconSize);
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight: {
            const RuvoThemePtr th = themeFor(w);
            // A check box with the switch look needs a wide indicator. With a compactControlHeight
            // of 32 the height is 28 and the width is 28 * 1.8 = 50.4, rounded to 50.
            if (hasSwitchLook(w)) {
                const qreal h = th->type.compactControlHeight - 4;
                return int(m == PM_IndicatorWidth ? std::round(h * 1.8) : h);
            }
            return th->type.phone ? 20 : 16;
        }
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 8;
        case PM_ScrollBarExtent:
            return themeFor(w)->type.phone ? 12 : 10;
        case PM_ScrollBarSliderMin:
            return 32;
        case PM_MenuPanelWidth:
            // The width between the menu's edge and its rows: one pixel for the border, plus the
            // shadow room when the menu can show a shadow. It has to agree with the inset in
            // PE_PanelMenu, or rows would overlap the border or stand off from it.
            return (w && w->testAttribute(Qt::WA_TranslucentBackground)) ? kPopupShadowRoom + 1 : 1;
        case PM_MenuVMargin:
            return int(themeFor(w)->menu.paddingV);
        // A submenu and its parent each keep shadow room around their panel, so side by side their
        // panels would stand two rooms apart. The negative value pulls the submenu back by that
        // distance.
        case PM_SubMenuOverlap:
            return -2 * kPopupShadowRoom;
        // Qt's tooltip label adds 1 to this value for its own margin. -1 makes that margin zero
        // and leaves the spacing to tooltipMargins.
        case PM_ToolTipLabelFrameWidth:
            return -1;
        case PM_DefaultFrameWidth: {
            // A surface's content starts inside its shadow margin and the one pixel border.
            // drawFrame insets the panel by the same shadowMargin, so the two must change
            // together. Surfaces are asked about first, and then text areas, as in drawFrame.
            const Surface s = surfaceOf(w);
            if (s != Surface::none)
                return shadowMargin(s) + 1;
            if (isTextArea(w))
                return 2;
            return 1;
        }
        case PM_FocusFrameHMargin:
            // Item views inset their text by this much.
            return qobject_cast<const QAbstractItemView *>(w) ? 7 : 0;
        case PM_FocusFrameVMargin:
            return 0;
        default:
            return QProxyStyle::pixelMetric(m, opt, w);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption *opt, const QWidget *w, QStyleHintReturn *ret) const override
    {
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return themeFor(w)->tooltip.waitMs;
        case SH_ToolTipLabel_Opacity:
            // Fully opaque as a window: the see-through parts of a tooltip come from what is
            // painted, not from fading the whole label.
            return 255;
        // The masks are refused because a mask would cut the window to a shape and take the soft
        // shadow with it. The other hints in this group switch off etched or dithered disabled
        // text, the flash of a chosen menu item and icons in dialog buttons.
        case SH_ToolTip_Mask:
        case SH_Menu_Mask:
        case SH_EtchDisabledText:
        case SH_DitherDisabledText:
        case SH_Menu_FlashTriggeredItem:
        case SH_DialogButtonBox_ButtonsHaveIcons:
            return 0;
        // A combo box's list opens in the manner of a menu, and its rows are then measured as
        // CT_MenuItem and drawn as CE_MenuItem. This is why the menu item code below also meets a
        // QComboBox as its widget.
        case SH_ComboBox_Popup:
        case SH_ItemView_ShowDecorationSelected:
            return 1;
        default:
            return QProxyStyle::styleHint(hint, opt, w, ret);
        }
    }

    // Turns the size of a widget's content into the size of the widget. The usual pattern is
    // content plus padding, but no less than the theme's minimum. Theme numbers can be fractions,
    // so fields and push buttons round up and do not lose part of a pixel of text.
    QSize sizeFromContents(ContentsType ct, const QStyleOption *opt, const QSize &cs, const QWidget *w) const override
    {
        switch (ct) {
        case CT_PushButton: {
            const RuvoThemePtr th = themeFor(w);
            const ButtonKind kind = buttonKind(w);
            const ButtonStyle &bs = th->button(kind);
            // Padding counts on both sides and a chip adds its own label padding to it. A label 40
            // wide with a paddingH of 12 needs 64; a minimumSize 72 wide would raise that to 72.
            // The height takes no padding, just the minimum.
            qreal pad = bs.paddingH + (kind == ButtonKind::chip ? th->chipLabelPadding : 0);
            const qreal width = std::max<qreal>(cs.width() + 2 * pad, bs.minimumSize.width());
            const qreal height = std::max<qreal>(cs.height(), bs.minimumSize.height());
            return QSize(int(std::ceil(width)), int(std::ceil(height)));
        }
        case CT_ToolButton: {
            const ButtonStyle &bs = themeFor(w)->iconButton;
            // Five pixels are added on each side of the content, so an icon of 24 asks for 34
            // before the minimum is applied.
            return QSize(std::max(cs.width() + 10, int(bs.minimumSize.width())),
                         std::max(cs.height() + 10, int(bs.minimumSize.height())));
        }
        case CT_LineEdit: {
            const RuvoThemePtr th = themeFor(w);
            const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt);
            // A field without a frame keeps its plain size. PE_PanelLineEdit draws nothing for it
            // and SE_LineEditContents gives it the full rect, so padding here would leave an empty
            // band.
            if (f && f->lineWidth <= 0)
                return cs;
            const InputStyle &in = th->input;
            // QLineEdit already keeps 1 pixel above and below its text and 2 at each side, so
            // these are taken off before the padding goes on. With a content height of 22, a
            // paddingV of 8 and a line height of 20, both terms are 36. The line height is a
            // floor, so a font with small metrics does not make a lower field.
            const int h =
                int(std::ceil(std::max(cs.height() - 2 + 2 * in.paddingV, in.text.lineHeight() + 2 * in.paddingV)));
            return QSize(cs.width() + int(2 * (in.paddingH - 2)), h);
        }
        case CT_ComboBox:
        case CT_SpinBox: {
            const RuvoThemePtr th = themeFor(w);
            const InputStyle &in = th->input;
            const int h =
                int(std::ceil(std::max(cs.height() + 2 * in.paddingV, in.text.lineHeight() + 2 * in.paddingV)));
            // For a combo box this adds what SC_ComboBoxEditField takes away again, so the text is
            // left with the cs.width() it asked for. The 20 for a spin box is the width of its
            // buttons in subControlRect.
            const int arrow = ct == CT_ComboBox ? int(in.iconBox) : 20;
            return QSize(cs.width() + int(in.paddingH) + arrow, h);
        }
        case CT_CheckBox:
        case CT_RadioButton: {
            const QSize base = QProxyStyle::sizeFromContents(ct, opt, cs, w);
            // The width stays as the base style works it out; the height is raised to the compact
            // control height, which gives more room to hit than the indicator alone.
            return QSize(base.width(), std::max(base.height(), int(themeFor(w)->type.compactControlHeight)));
        }
        case CT_MenuItem: {
            const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(opt);
            const RuvoThemePtr th = themeFor(w);
            // Nine pixels put the one pixel line of drawMenuItem in the middle, with four on
            // either side.
            if (mi && mi->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(cs.width(), 9);
            const ButtonStyle &bs = th->menuButton;
            // A combo box's list hands over its row's last rect, not the text's size: measured
            // here, so a row does not grow by the padding at every layout of the list.
            QSize content = cs;
            if (mi && qobject_cast<const QComboBox *>(w)) {
                const QFontMetrics fm(mi->font);
                content = QSize(fm.horizontalAdvance(mi->text), fm.height());
            }
            // This sum and the x positions in drawMenuItem describe the same row. A text of 100
            // with a paddingH of 12 needs 100 + 24 + 8 = 132.
            int width = content.width() + int(2 * bs.paddingH) + 8; // 4 inset each side
            // The condition is that of leftColumn in drawMenuItem, and the added width is how far
            // the text is moved there. An iconSize of 16 adds 24, also in a row without an icon of
            // its own.
            if (mi && (mi->maxIconWidth > 0 || mi->menuHasCheckableItems))
                width += int(bs.iconSize) + 8;
            // The room that drawMenuItem keeps free at the right for the submenu arrow.
            if (mi && mi->menuItemType == QStyleOptionMenuItem::SubMenu)
                width += 16;
            // A tab separates the label from its shortcut. The two are drawn from opposite sides
            // of the same rect, and this keeps a gap between them.
            if (mi && mi->text.contains(QLatin1Char('\t')))
                width += 24;
            return QSize(std::max(width, int(bs.minimumSize.width())),
                         std::max(content.height() + 8, int(bs.minimumSize.height())));
        }
        case CT_ProgressBar:
            // The bar's full thickness. drawProgress draws no thicker than 4 even when a layout
            // gives the bar more height.
            return QSize(cs.width(), 4);
        case CT_ItemViewItem: {
            // Rows get four pixels above and below their content and are at least as high as a
            // control, so short rows are still easy to hit.
            const QSize base = QProxyStyle::sizeFromContents(ct, opt, cs, w);
            return QSize(base.width(), std::max(base.height() + 8, int(themeFor(w)->type.controlSize)));
        }
        default:
            return QProxyStyle::sizeFromContents(ct, opt, cs, w);
        }
    }

    QRect subElementRect(SubElement se, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (se) {
        case SE_LineEditContents: {
            const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt);
            if (f && f->lineWidth > 0) {
                // QLineEdit adds 2 pixels of its own at each side, so the text starts paddingH
                // from the edge in total. CT_LineEdit counts the padding in the same way.
                const int pad = int(themeFor(w)->input.paddingH) - 2;
                return opt->rect.adjusted(pad, 1, -pad, -1);
            }
            return opt->rect;
        }
        case SE_PushButtonFocusRect:
            return opt->rect;
        // drawProgress works out the track and the filled part itself from the whole rect. The
        // empty label rect leaves no place for a percentage text.
        case SE_ProgressBarGroove:
        case SE_ProgressBarContents:
            return opt->rect;
        case SE_ProgressBarLabel:
            return QRect();
        default:
            return QProxyStyle::subElementRect(se, opt, w);
        }
    }

    // Qt uses these rects both for drawing and for finding what a press has hit, so a change here
    // moves the active areas too. visualRect mirrors the combo and spin box parts when the layout
    // runs from right to left. A part that is not listed falls through to the base style.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *w) const override
    {
        if (cc == CC_ScrollBar) {
            if (const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt))
                return scrollBarRect(sb, sc);
        }
        if (cc == CC_ComboBox) {
            const InputStyle &in = themeFor(w)->input;
            const QRect r = opt->rect;
            const int arrow = int(in.iconBox);
            switch (sc) {
            case SC_ComboBoxFrame:
                return r;
            case SC_ComboBoxArrow:
                // QRect::right() is the last pixel inside, one less than left plus width, which is
                // why 1 is added. In a box 100 wide at 0 with an arrow of 30, 99 - 30 + 1 = 70,
                // and the arrow covers 70 to 99.
                return visualRect(opt->direction, r, QRect(r.right() - arrow + 1, r.top(), arrow, r.height()));
            case SC_ComboBoxEditField:
                // Starts after the padding and ends where the arrow box begins. The two pixels at
                // the top and bottom keep an editable field inside the border.
                return visualRect(opt->direction, r,
                                  QRect(r.left() + int(in.paddingH), r.top() + 2, r.width() - int(in.paddingH) - arrow,
                                        r.height() - 4));
            case SC_ComboBoxListBoxPopup:
                return r;
            default:
                break;
            }
        }
        if (cc == CC_SpinBox) {
            const InputStyle &in = themeFor(w)->input;
            const QRect r = opt->rect;
            const int bw = 20;
            // The two buttons meet in the middle. At a height of 36, half is 18: the upper one
            // covers 2 to 17 and the lower one 18 to 33. At an odd height the lower one takes the
            // extra pixel.
            const int half = r.height() / 2;
            switch (sc) {
            case SC_SpinBoxFrame:
                return r;
            case SC_SpinBoxUp:
                return visualRect(opt->direction, r, QRect(r.right() - bw - 3, r.top() + 2, bw, half - 2));
            case SC_SpinBoxDown:
                return visualRect(opt->direction, r,
                                  QRect(r.right() - bw - 3, r.top() + half, bw, r.height() - half - 2));
            case SC_SpinBoxEditField:
                // Takes the width that is left beside the buttons, with 2 pixels less padding at
                // the start, because the line edit inside adds those itself.
                return visualRect(opt->direction, r,
                                  QRect(r.left() + int(in.paddingH) - 2, r.top() + 2,
                                        r.width() - int(in.paddingH) - bw - 3, r.height() - 4));
            default:
                break;
            }
        }
        return QProxyStyle::subControlRect(cc, opt, sc, w);
    }

    // Lays out a scroll bar without arrow buttons: the slider and the two page areas together fill
    // the whole length with no gap. Painting, hit testing and subControlRect all use this one
    // function, so the slider is drawn where it can be grabbed. The line buttons get an empty
    // rect.
    QRect scrollBarRect(const QStyleOptionSlider *sb, SubControl sc) const
    {
        const QRect r = sb->rect;
        const bool horizontal = sb->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        const int range = sb->maximum - sb->minimum;
        // With nothing to scroll the slider fills the bar, and CC_ScrollBar then draws none.
        int sliderLength = length;
        if (range > 0) {
            // The slider takes the share of the bar that the page takes of the whole content. A
            // bar of 200 with a page of 100 and a range of 300 gives 100 * 200 / 400 = 50. The
            // product is worked out in 64 bits, as a long document could overflow an int.
            sliderLength = int(qint64(sb->pageStep) * length / (qint64(range) + sb->pageStep));
            // A very long document would shrink the slider to nothing, so 32 is its minimum. The
            // inner min matters for bars shorter than that: std::clamp needs its lower bound to be
            // no greater than its upper one.
            sliderLength = std::clamp(sliderLength, std::min(32, length), length);
        }
        // The slider's start can move over the length it does not cover itself. For the bar above,
        // a position of 150 out of 300 gives 75 of the 150 pixels that are free.
        const int start = sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition, length - sliderLength,
                                                  sb->upsideDown);
        // Places a stretch measured along the bar, so the cases below need no thought of the
        // orientation.
        auto along = [&](int from, int len) {
            return horizontal ? QRect(r.left() + from, r.top(), len, r.height())
                              : QRect(r.left(), r.top() + from, r.width(), len);
        };
        switch (sc) {
        case SC_ScrollBarSlider:
            return along(start, sliderLength);
        case SC_ScrollBarSubPage:
            return along(0, start);
        case SC_ScrollBarAddPage:
            return along(start + sliderLength, length - start - sliderLength);
        case SC_ScrollBarGroove:
            return r;
        default:
            return QRect();
        }
    }

    SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, const QPoint &pt,
                                     const QWidget *w) const override
    {
        if (cc == CC_ScrollBar) {
            if (const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt)) {
                // The three parts do not overlap, and an empty one, such as the page area before a
                // slider at the start, contains no point. A press is reported as one of these or
                // as nothing.
                for (SubControl sc : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
                    if (scrollBarRect(sb, sc).contains(pt))
                        return sc;
                return SC_None;
            }
        }
        return QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
    }

    // -- painting --

    // The scroll bar's slider, a pill: its two round ends come from a cached antialiased disc and
    // the straight part between them is filled, so a scroll repaints without rasterizing a path.
    static void drawScrollSlider(QPainter *p, const QRectF &slider, const QColor &color, Qt::Orientation orientation)
    {
        const bool vertical = orientation == Qt::Vertical;
        const qreal thick = vertical ? slider.width() : slider.height();
        const qreal length = vertical ? slider.height() : slider.width();
        // Sizes in the painter are logical, while the cached disc is made in device pixels, so the
        // ratio of the screen decides how large a disc is needed.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const int side = int(thick * dpr);
        // The cached disc is used only where its halves fall on whole device pixels. A thickness
        // of 6 gives a side of 6 at ratio 1 and 12 at ratio 2, but 9 at ratio 1.5, which cannot be
        // halved. The bar must also be longer than it is thick, or there would be no straight part
        // between the ends.
        const bool aligned = qFuzzyCompare(thick * dpr, qreal(side)) && side % 2 == 0
                             && qFuzzyCompare(dpr, std::round(dpr)) && length > thick;
        // The slower way for all other sizes and ratios: the same pill drawn as one antialiased
        // rounded rect.
        if (!aligned) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(color);
            p->drawRoundedRect(slider, thick / 2, thick / 2);
            p->restore();
            return;
        }
        const QPixmap disc = sliderDisc(color, side);
        const qreal half = thick / 2;
        const int halfPx = side / 2;
        if (vertical) {
            // The target rects are logical and the source rects are in the disc's device pixels.
            // With a thickness of 6 at ratio 2, the upper 12 by 6 pixels of the disc land on an
            // area of 6 by 3. The fill begins where this half ends, so a see-through colour is not
            // laid on twice.
            p->drawPixmap(QRectF(slider.left(), slider.top(), thick, half), disc, QRectF(0, 0, side, halfPx));
            p->fillRect(QRectF(slider.left(), slider.top() + half, thick, length - thick), color);
            p->drawPixmap(QRectF(slider.left(), slider.bottom() - half, thick, half), disc,
                          QRectF(0, halfPx, side, halfPx));
        } else {
            p->drawPixmap(QRectF(slider.left(), slider.top(), half, thick), disc, QRectF(0, 0, halfPx, side));
            p->fillRect(QRectF(slider.left() + half, slider.top(), length - thick, thick), color);
            p->drawPixmap(QRectF(slider.right() - half, slider.top(), half, thick), disc,
                          QRectF(halfPx, 0, halfPx, side));
        }
    }

    // A disc of the colour, side device pixels across; the few in use (idle and hovered, a size
    // per screen) are kept.
    static QPixmap sliderDisc(const QColor &color, int side)
    {
        struct Disc {
            QRgb rgba;
            int side;
            QPixmap pixmap;
        };
        static std::vector<Disc> discs;
        // The key holds the colour with its alpha, so the idle and the hovered slider, which
        // differ in alpha alone, get a disc each.
        const QRgb rgba = color.rgba();
        for (const Disc &d : discs)
            if (d.rgba == rgba && d.side == side)
                return d.pixmap;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0, 0, side, side), side / 2.0, side / 2.0);
        // The painter has to let go of the image before it is turned into a pixmap.
        painter.end();
        // The disc that was added first makes way, even if it was used a moment ago, because a hit
        // does not change the order. A disc dropped this way is drawn again when it is next
        // needed.
        if (discs.size() >= 8)
            discs.erase(discs.begin());
        discs.push_back({rgba, side, QPixmap::fromImage(image)});
        // The pixmap is returned by value and shares its data, so it stays valid for the caller
        // when its entry is erased later.
        return discs.back().pixmap;
    }

    // Paints in layers, from the bottom up: the fill, the overlay for pressing or hovering, the
    // border and the focus rings. A disabled button counts as neither pressed, hovered nor
    // focused, whatever its option says, so it shows its fill and border alone. Used for push
    // buttons, and for tool buttons with the icon kind.
    void drawButtonPanel(QPainter *p, const QStyleOption *opt, const QWidget *w, const RuvoTheme &th,
                         ButtonKind kind) const
    {
        const ButtonStyle &bs = th.button(kind);
        const bool enabled = opt->state & State_Enabled;
        const bool selected = opt->state & State_On;
        const bool pressed = enabled && (opt->state & State_Sunken);
        const bool hovered = enabled && (opt->state & State_MouseOver);
        const bool focused = enabled && (opt->state & State_HasFocus);
        const QRectF rect = QRectF(opt->rect);

        qreal tl = bs.radius, tr = bs.radius, br = bs.radius, bl = bs.radius;
        if (kind == ButtonKind::segment) {
            SegmentPosition pos = segmentPosition(w);
            // The position is counted in reading order, and from right to left the first segment
            // stands at the right end. Swapping first and last here lets the corner rules below
            // speak of the left and right on screen.
            if (opt->direction == Qt::RightToLeft) {
                if (pos == SegmentPosition::first)
                    pos = SegmentPosition::last;
                else if (pos == SegmentPosition::last)
                    pos = SegmentPosition::first;
            }
            // Corners that touch a neighbour are square. The middle segment matches both tests and
            // loses all four, while the two ends keep their outer pair.
            if (pos == SegmentPosition::middle || pos == SegmentPosition::last)
                tl = bl = 0;
            if (pos == SegmentPosition::middle || pos == SegmentPosition::first)
                tr = br = 0;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(rect, tl, tr, br, bl);
        // An invalid colour means that there is no fill in this state, and whatever lies behind
        // the button shows through. The overlay and the border follow the same rule.
        const QColor bg = bs.background.resolve(enabled, selected);
        if (bg.isValid())
            p->fillPath(shape, bg);
        QColor overlay;
        // Pressing wins over hovering. Focus shares the hover overlay, so a focused button differs
        // from a resting one even without the ring.
        if (pressed)
            overlay = bs.overlayPressed;
        else if (hovered || focused)
            overlay = bs.overlayHover;
        // A selected segment or chip keeps its fill plain, so hovering or pressing adds nothing to
        // it.
        if (overlay.isValid() && !(kind == ButtonKind::segment && selected) && !(kind == ButtonKind::chip && selected))
            p->fillPath(shape, overlay);
        const QColor border = bs.border.resolve(enabled, selected);
        if (border.isValid() && bs.borderWidth > 0) {
            // A pen draws half its width on each side of the path, so the path moves in by half to
            // keep the whole border inside the rect. The corner radii shrink by the same amount
            // and stop at zero.
            const qreal half = bs.borderWidth / 2;
            // Neighbouring segments share one line.
            QRectF br2 = rect.adjusted(half, half, -half, -half);
            if (kind == ButtonKind::segment) {
                // The left edge moves out over the neighbour's right border. With a border of 1, a
                // segment starting at 100 gets its line at 99.5, which is where the neighbour
                // ending at 100 has its own, so the line does not look double.
                const SegmentPosition pos = segmentPosition(w);
                if (pos == SegmentPosition::middle || pos == SegmentPosition::last)
                    br2.setLeft(rect.left() - half);
            }
            p->setPen(QPen(border, bs.borderWidth));
            p->setBrush(Qt::NoBrush);
            p->drawPath(roundedRectPath(br2, std::max<qreal>(0, tl - half), std::max<qreal>(0, tr - half),
                                        std::max<qreal>(0, br - half), std::max<qreal>(0, bl - half)));
        }
        // The second flag is set while the window is being used from the keyboard, and
        // PointerFocusWatch clears it at a press. Focus gained with the mouse therefore shows the
        // overlay but no ring.
        if (focused && (opt->state & State_KeyboardFocusChange)) {
            p->setPen(QPen(th.tokens.emphasis, 2));
            p->setBrush(Qt::NoBrush);
            p->drawPath(roundedRectPath(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, tl - 1),
                                        std::max<qreal>(0, tr - 1), std::max<qreal>(0, br - 1),
                                        std::max<qreal>(0, bl - 1)));
            // The emphasis ring can share the filled background's colour, so filled buttons also
            // get one inside in their text colour.
            if (kind == ButtonKind::filled) {
                // The edge is the centre line of the inner ring: 3 + 2 / 2 = 4. The ring covers 3
                // to 5 pixels from the border, and the outer ring covers 0 to 2, so one pixel of
                // the fill stays visible between them.
                constexpr qreal inset = 3, width = 2, edge = inset + width / 2;
                const qreal radius = std::max<qreal>(0, bs.radius - edge);
                p->setPen(QPen(bs.foreground.resolve(enabled, selected), width));
                p->drawRoundedRect(rect.adjusted(edge, edge, -edge, -edge), radius, radius);
            }
        }
        p->restore();
    }

    // Draws icon and text as one group in the centre of the button. The colour comes from the
    // theme's state colours unless the widget has its own, and the font is the theme's unless
    // hasOwnFont says otherwise. Text that has no room is shortened with an ellipsis.
    void drawButtonLabel(QPainter *p, const QStyleOptionButton *b, const QWidget *w, const RuvoTheme &th,
                         ButtonKind kind) const
    {
        const ButtonStyle &bs = th.button(kind);
        const bool enabled = b->state & State_Enabled;
        const bool selected = b->state & State_On;
        QColor fg = bs.foreground.resolve(enabled, selected);
        // A text or outlined button given a colour of its own (a destructive action in the danger
        // colour) wears it while enabled; a filled one keeps the label its fill asks for.
        if (const std::optional<Token> own = w ? textColourOf(w) : std::nullopt;
            own && enabled && kind != ButtonKind::filled)
            fg = th.tokens.colour(*own);
        QFont font = (selected ? bs.selectedText : bs.text).font();
        if (w && hasOwnFont(w))
            font = w->font();
        p->save();
        p->setFont(font);
        const QFontMetrics fm(font);
        const QSize iconSize = b->icon.isNull() ? QSize() : b->iconSize;
        // The gap counts when there is both an icon and a text; either one alone is centred
        // without it.
        const int spacing = b->text.isEmpty() || b->icon.isNull() ? 0 : 8;
        // "&&" draws one ampersand and a lone "&" none: measure the label as it is drawn.
        const int textWidth =
            b->text.isEmpty() ? 0 : fm.size(Qt::TextSingleLine | Qt::TextShowMnemonic, b->text).width();
        const int contentWidth = iconSize.width() + spacing + textWidth;
        const QRect r = b->rect;
        // In a button 120 wide, an icon of 16, the gap of 8 and a text of 50 make 74, so the group
        // starts 23 pixels from the left.
        int x = r.left() + (r.width() - contentWidth) / 2;
        if (!b->icon.isNull()) {
            const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
            QPixmap px = b->icon.pixmap(iconSize, p->device() ? p->device()->devicePixelRatioF() : 1.0, mode,
                                        selected ? QIcon::On : QIcon::Off);
            // A disabled filled button's icon takes its label's colour: a glyph tinted for the
            // enabled fill would vanish into the disabled one and leave an empty gap.
            if (!enabled && kind == ButtonKind::filled && !px.isNull()) {
                QPainter tint(&px);
                // SourceIn keeps the alpha of the icon and replaces its colour, so the shape and
                // its smooth edges remain. The painter ends with this block, before the pixmap is
                // drawn.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(QRect(QPoint(0, 0), px.size()), fg);
            }
            const QRect ir(x, r.top() + (r.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
            p->drawPixmap(ir, px);
            x += iconSize.width() + spacing;
        }
        if (!b->text.isEmpty()) {
            p->setPen(fg);
            // The text gets its measured width and one pixel more, but does not pass the button's
            // right edge. The extra pixel here and the one given to elidedText keep a text that
            // just fits from losing its end to rounding.
            const QRect tr(x, r.top(), std::min(textWidth + 1, r.right() - x + 1), r.height());
            int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
            // Whether the letter of the shortcut is underlined is asked of the style at each
            // paint. In both cases the ampersand itself is not drawn.
            flags |= styleHint(SH_UnderlineShortcut, b, w, nullptr) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
            p->drawText(tr, flags, fm.elidedText(b->text, Qt::ElideRight, tr.width() + 1, Qt::TextShowMnemonic));
        }
        if (b->features & QStyleOptionButton::HasMenu) {
            const QRectF ar(r.right() - bs.paddingH - 8, r.top(), 10, r.height());
            drawChevron(p, ar, Qt::DownArrow, fg, 7);
        }
        p->restore();
    }

    // In this switch, return means that the element is finished and break hands it to the base
    // style. An option of an unexpected type thus still gets drawn by Fusion in the cases that
    // break.
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        switch (ce) {
        case CE_PushButton: {
            const auto *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
            if (!b)
                break;
            const RuvoThemePtr th = themeFor(w);
            const ButtonKind kind = buttonKind(w);
            // Panel and label are drawn directly one after the other. The bevel and label cases
            // below serve callers that ask for one part alone, and use the same two helpers so
            // that the result is the same.
            drawButtonPanel(p, opt, w, *th, kind);
            drawButtonLabel(p, b, w, *th, kind);
            return;
        }
        case CE_PushButtonBevel: {
            const RuvoThemePtr th = themeFor(w);
            drawButtonPanel(p, opt, w, *th, buttonKind(w));
            return;
        }
        case CE_PushButtonLabel: {
            if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                drawButtonLabel(p, b, w, *th, buttonKind(w));
            }
            return;
        }
        case CE_MenuItem:
            if (const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(opt)) {
                drawMenuItem(mi, p, w);
                return;
            }
            break;
        // PE_PanelMenu has already painted the whole menu's background, so painting these areas
        // again would cover its border or padding.
        case CE_MenuEmptyArea:
        case CE_MenuHMargin:
        case CE_MenuVMargin:
            return;
        case CE_ShapedFrame:
            if (const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt)) {
                drawFrame(f, p, w);
                return;
            }
            break;
        case CE_ProgressBar:
            if (const auto *pb = qstyleoption_cast<const QStyleOptionProgressBar *>(opt)) {
                drawProgress(pb, p, w);
                return;
            }
            break;
        // CE_ProgressBar draws the complete bar in drawProgress, so the separate parts have
        // nothing to add.
        case CE_ProgressBarGroove:
        case CE_ProgressBarContents:
        case CE_ProgressBarLabel:
            return;
        case CE_Splitter: {
            const RuvoThemePtr th = themeFor(w);
            p->fillRect(opt->rect, th->tokens.strongLine);
            return;
        }
        case CE_ComboBoxLabel:
            // A choice longer than its field ends in an ellipsis rather than cut in a letter.
            if (const auto *cb = qstyleoption_cast<const QStyleOptionComboBox *>(opt); cb && !cb->editable) {
                QStyleOptionComboBox copy = *cb;
                // The base style draws the text one pixel in from each side of the field, hence
                // the 2, and leaves 4 pixels after an icon. A field of 100 with an icon of 16 has
                // 100 - 2 - 20 = 78 for its text. Below zero the width is held at 0.
                int room = subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, w).width() - 2;
                if (!cb->currentIcon.isNull())
                    room -= cb->iconSize.width() + 4;
                copy.currentText = cb->fontMetrics.elidedText(cb->currentText, Qt::ElideRight, std::max(0, room));
                QProxyStyle::drawControl(ce, &copy, p, w);
                return;
            }
            break;
        case CE_ToolButtonLabel:
            if (const auto *tb = qstyleoption_cast<const QStyleOptionToolButton *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                // The option is const and the base style takes its colours from the palette in it,
                // so the theme's colour is put into a copy. The label itself, with its icon, text
                // and arrow variants, is still laid out by the base style.
                QStyleOptionToolButton copy = *tb;
                const bool enabled = tb->state & State_Enabled;
                const bool selected = tb->state & State_On;
                const QColor fg = th->iconButton.foreground.resolve(enabled, selected);
                copy.palette.setColor(QPalette::ButtonText, fg);
                copy.palette.setColor(QPalette::WindowText, fg);
                copy.state &= ~State_Sunken; // no label shift
                QProxyStyle::drawControl(ce, &copy, p, w);
                return;
            }
            break;
        default:
            break;
        }
        QProxyStyle::drawControl(ce, opt, p, w);
    }

    // Draws a row from left to right: a column for check mark or icon, the label, the shortcut and
    // the submenu arrow. The rows of a combo box's list come through here too. The widths used
    // have to stay within those that CT_MenuItem adds up.
    void drawMenuItem(const QStyleOptionMenuItem *mi, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        const ButtonStyle &bs = th->menuButton;
        const QRect r = mi->rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
            p->fillRect(QRectF(r.left(), r.center().y(), r.width(), 1), th->divider.colour);
            p->restore();
            return;
        }
        const bool enabled = mi->state & State_Enabled;
        // A disabled row is not highlighted, even when the arrow keys stop on it.
        const bool selected = enabled && (mi->state & State_Selected);
        // The highlight stands 4 pixels in from both sides; these are the 8 extra pixels in
        // CT_MenuItem.
        const QRectF body = QRectF(r).adjusted(4, 0, -4, 0);
        if (selected)
            p->fillPath(roundedRectPath(body, bs.radius, bs.radius, bs.radius, bs.radius),
                        (mi->state & State_Sunken) ? bs.overlayPressed : bs.overlayHover);
        const QColor fg = bs.foreground.resolve(enabled, false);
        const QColor iconColour = bs.iconColour.resolve(enabled, false);
        qreal x = body.left() + bs.paddingH;
        // Both values describe the whole menu, not this row, so the labels line up even where a
        // row has neither an icon nor a mark.
        const bool leftColumn = mi->maxIconWidth > 0 || mi->menuHasCheckableItems;
        if (leftColumn) {
            const QRectF box(x, r.top() + (r.height() - bs.iconSize) / 2, bs.iconSize, bs.iconSize);
            // A row that is checked shows its mark in place of its icon. An unchecked one shows
            // its icon, if it has one.
            if (mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked) {
                if (mi->checkType == QStyleOptionMenuItem::Exclusive) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(th->tokens.accent);
                    // The radius is a fifth of the icon size, so an iconSize of 20 gives a dot 8
                    // pixels across.
                    p->drawEllipse(box.center(), bs.iconSize / 5, bs.iconSize / 5);
                } else {
                    drawCheckMark(p, box, th->tokens.accent);
                }
            } else if (!mi->icon.isNull()) {
                const QPixmap px = mi->icon.pixmap(QSize(int(bs.iconSize), int(bs.iconSize)),
                                                   p->device() ? p->device()->devicePixelRatioF() : 1.0,
                                                   enabled ? QIcon::Normal : QIcon::Disabled);
                p->drawPixmap(box.toRect(), px);
            }
            x += bs.iconSize + 8;
        }
        QString text = mi->text;
        QString shortcut;
        // The text "Save\tCtrl+S" is split into the label "Save" and the shortcut "Ctrl+S".
        // Without a tab the whole text is the label.
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            shortcut = text.mid(tab + 1);
            text = text.left(tab);
        }
        const qreal right = body.right() - bs.paddingH - (mi->menuItemType == QStyleOptionMenuItem::SubMenu ? 16 : 0);
        p->setFont(mi->font);
        int flags = Qt::AlignVCenter | Qt::TextSingleLine;
        flags |= styleHint(SH_UnderlineShortcut, mi, w, nullptr) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        if (!shortcut.isEmpty()) {
            p->setPen(iconColour);
            // The shortcut and the label get the same rect and are aligned to opposite ends of it.
            // They stay apart because CT_MenuItem made the row wide enough for both.
            p->drawText(QRectF(x, r.top(), right - x, r.height()), flags | Qt::AlignRight, shortcut);
        }
        p->setPen(fg);
        p->drawText(QRectF(x, r.top(), right - x, r.height()), flags | Qt::AlignLeft, text);
        // The arrow's box is 10 wide and ends at the right padding. Since 16 pixels were kept free
        // there, 6 remain between it and the text.
        if (mi->menuItemType == QStyleOptionMenuItem::SubMenu)
            drawChevron(p, QRectF(body.right() - bs.paddingH - 10, r.top(), 10, r.height()),
                        mi->direction == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow, iconColour, 8);
        p->restore();
    }

    // Decides in order what a frame is: a themed surface, a text area, then a line or a plain box
    // by its shape. The first match ends it, so a surface ignores its frame shape altogether.
    void drawFrame(const QStyleOptionFrame *f, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        const Surface s = surfaceOf(w);
        if (s != Surface::none) {
            const int m = shadowMargin(s);
            // The decoration's shadow falls into the margin around the inset panel.
            // PM_DefaultFrameWidth keeps the content out of the same margin.
            surfaceDecoration(s, *th).paint(*p, QRectF(f->rect).adjusted(m, m, -m, -m));
            return;
        }
        if (isTextArea(w) && f->frameShape != QFrame::NoFrame) {
            // A text area takes its border from the same function as a line edit. The fill drawn
            // here shows through, because polish stopped the viewport from filling itself.
            drawInputFrame(p, QRectF(f->rect), *th,
                           {bool(f->state & State_Enabled), bool(f->state & State_HasFocus), fieldError(w)});
            return;
        }
        switch (f->frameShape) {
        case QFrame::NoFrame:
            return;
        case QFrame::HLine:
            p->fillRect(QRectF(f->rect.left(), f->rect.center().y(), f->rect.width(), th->divider.thickness),
                        th->divider.colour);
            return;
        case QFrame::VLine:
            p->fillRect(QRectF(f->rect.center().x(), f->rect.top(), th->divider.thickness, f->rect.height()),
                        th->divider.colour);
            return;
        default:
            p->save();
            p->setPen(QPen(th->tokens.line, 1));
            p->setBrush(Qt::NoBrush);
            // A pen 1 pixel wide is centred on its path. Moving in by half a pixel puts the line
            // on whole pixels at the very edge of the rect and not across two rows.
            p->drawRect(QRectF(f->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            p->restore();
            return;
        }
    }

    // Draws a track no thicker than 4 pixels, centred in the height it is given, and over it
    // either the moving piece of a busy bar or the part that is done.
    void drawProgress(const QStyleOptionProgressBar *pb, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        const QRectF r = pb->rect;
        const qreal h = std::min<qreal>(r.height(), 4);
        const QRectF track(r.left(), r.center().y() - h / 2, r.width(), h);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(th->progress.linearTrack);
        p->drawRoundedRect(track, h / 2, h / 2);
        p->setBrush((pb->state & State_Enabled) ? th->progress.colour : th->tokens.inkFaint);
        // A minimum and a maximum of 0 are Qt's way to say that the amount of work is not known.
        const bool busy = pb->minimum == 0 && pb->maximum == 0;
        if (busy) {
            // An indeterminate bar: a third of the track sweeping across; still under reduced motion.
            static QElapsedTimer clock;
            // The clock is shared and started by the first busy bar that is painted, so bars shown
            // together move in step.
            if (!clock.isValid())
                clock.start();
            const bool reduced = reducedMotionAt(w);
            // One sweep takes 1400 ms and the phase runs from 0 to 1. On a track of 300 the piece
            // is 100 wide and goes from 100 before the left end to 300 after it; at 700 ms it
            // starts at 100. With reduced motion the phase stays at 0.33, where it starts at 32.
            const qreal phase = reduced ? 0.33 : std::fmod(clock.elapsed() / 1400.0, 1.0);
            const qreal len = track.width() / 3;
            const qreal x = track.left() - len + phase * (track.width() + len);
            // The piece begins and ends its way outside the track, so it has to be clipped to it.
            p->setClipRect(track);
            p->drawRoundedRect(QRectF(x, track.top(), len, h), h / 2, h / 2);
            // Each paint asks for the next one about 16 ms later, and no timer runs on its own. If
            // the bar is hidden by then, nothing is repainted and the chain ends; the paint when
            // it is shown again starts a new one.
            if (w && !reduced) {
                // The bar is the timer's context: a bar gone by then is never touched.
                auto *bar = const_cast<QWidget *>(w);
                QTimer::singleShot(16, bar, [bar] {
                    if (bar->isVisible())
                        bar->update();
                });
            }
        } else {
            const qreal span = qreal(pb->maximum) - pb->minimum;
            // Both terms are converted to floating point before subtracting, so widely spread int
            // values do not overflow. A range of 0 to 200 at 50 gives 0.25. A bar that was reset
            // has a value below its minimum, which is held at 0, and an empty or reversed span
            // also gives 0.
            const qreal frac = span > 0 ? std::clamp((qreal(pb->progress) - pb->minimum) / span, 0.0, 1.0) : 0.0;
            if (frac > 0) {
                QRectF done = track;
                // At least as wide as it is high, so its round ends form a full dot. One percent
                // of a track of 100 would be 1 pixel and is drawn as 4.
                done.setWidth(std::max(h, track.width() * frac));
                // Either an inverted bar or a layout from right to left makes the bar grow from
                // the right. Both together cancel out.
                if (pb->invertedAppearance != (pb->direction == Qt::RightToLeft))
                    done.moveRight(track.right());
                p->drawRoundedRect(done, h / 2, h / 2);
            }
        }
        p->restore();
    }

    // As in drawControl, return finishes the element and break leaves it to the base style.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        switch (pe) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel: {
            const RuvoThemePtr th = themeFor(w);
            drawButtonPanel(p, opt, w, *th, buttonKind(w));
            return;
        }
        case PE_PanelButtonTool: {
            const RuvoThemePtr th = themeFor(w);
            drawButtonPanel(p, opt, w, *th, ButtonKind::icon);
            return;
        }
        // These marks are drawn elsewhere or not wanted: drawButtonPanel has the focus rings,
        // PE_PanelLineEdit the field's border and PE_PanelMenu the menu's. Drawing them here too
        // would double the lines.
        case PE_FrameFocusRect:
        case PE_FrameDefaultButton:
        case PE_FrameButtonTool:
        case PE_FrameButtonBevel:
        case PE_FrameMenu:
        case PE_FrameLineEdit:
            return;
        case PE_PanelLineEdit: {
            const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt);
            const RuvoThemePtr th = themeFor(w);
            // The line edits inside combo and spin boxes have no frame. Those boxes draw the fill
            // and border around the whole control themselves.
            if (f && f->lineWidth > 0) {
                drawInputFrame(p, QRectF(opt->rect), *th,
                               {bool(opt->state & State_Enabled), bool(opt->state & State_HasFocus), fieldError(w)});
            }
            return;
        }
        case PE_PanelTipLabel: {
            const RuvoThemePtr th = themeFor(w);
            // Without a see-through window the shadow would be painted onto an opaque background.
            // The tooltip then fills its whole rect and leaves the shadow out.
            const bool translucent = w && w->testAttribute(Qt::WA_TranslucentBackground);
            const int m = translucent ? kPopupShadowRoom : 0;
            BoxDecoration d = th->tooltip.decoration();
            if (!translucent)
                d.shadows.clear();
            d.paint(*p, QRectF(opt->rect).adjusted(m, m, -m, -m));
            return;
        }
        case PE_PanelMenu: {
            const RuvoThemePtr th = themeFor(w);
            const bool translucent = w && w->testAttribute(Qt::WA_TranslucentBackground);
            // The inset leaves the room in which the shadow is drawn, and PM_MenuPanelWidth moves
            // the rows in to match. An opaque menu gets a plain fill with a square border, as
            // rounded corners would show the window behind them.
            if (translucent) {
                const int m = kPopupShadowRoom;
                th->menu.decoration().paint(*p, QRectF(opt->rect).adjusted(m, m, -m, -m));
            } else {
                p->fillRect(opt->rect, th->menu.background);
                p->save();
                p->setPen(QPen(th->menu.border, 1));
                p->drawRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5));
                p->restore();
            }
            return;
        }
        case PE_IndicatorCheckBox:
            if (hasSwitchLook(w))
                drawSwitch(opt, p, w);
            else
                drawCheck(opt, p, w, false);
            return;
        // Check marks in lists and tables are drawn as boxes even when the view sits among
        // switches.
        case PE_IndicatorItemViewItemCheck:
            drawCheck(opt, p, w, false);
            return;
        case PE_IndicatorRadioButton:
            drawCheck(opt, p, w, true);
            return;
        case PE_IndicatorArrowDown:
        case PE_IndicatorArrowUp:
        case PE_IndicatorArrowLeft:
        case PE_IndicatorArrowRight: {
            const RuvoThemePtr th = themeFor(w);
            const Qt::ArrowType dir = pe == PE_IndicatorArrowDown   ? Qt::DownArrow
                                      : pe == PE_IndicatorArrowUp   ? Qt::UpArrow
                                      : pe == PE_IndicatorArrowLeft ? Qt::LeftArrow
                                                                    : Qt::RightArrow;
            const QColor c = (opt->state & State_Enabled) ? th->tokens.inkMuted : th->tokens.inkFaint;
            // The arrow is at most 8 wide and shrinks with a smaller rect, so it does not reach
            // beyond it.
            drawChevron(p, QRectF(opt->rect), dir, c,
                        std::min<qreal>(8, std::min(opt->rect.width(), opt->rect.height())));
            return;
        }
        case PE_PanelItemViewItem:
            if (const auto *vi = qstyleoption_cast<const QStyleOptionViewItem *>(opt)) {
                drawItemBackground(vi, p, w);
                return;
            }
            break;
        case PE_Frame:
        case PE_FrameGroupBox:
        case PE_FrameTabWidget:
        case PE_FrameWindow: {
            const RuvoThemePtr th = themeFor(w);
            p->save();
            p->setPen(QPen(th->tokens.line, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            p->restore();
            return;
        }
        default:
            break;
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

    // Selection wins over hovering, and hovering over a brush given by the model. The model's
    // brush fills the cell right to its edges, without rounding, so coloured neighbours join up.
    void drawItemBackground(const QStyleOptionViewItem *vi, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        QColor fill;
        if (vi->state & State_Selected)
            fill = th->listTile.selectedFill;
        else if ((vi->state & State_MouseOver) && (vi->state & State_Enabled))
            fill = th->listTile.hoverFill;
        else if (vi->backgroundBrush.style() != Qt::NoBrush) {
            p->fillRect(vi->rect, vi->backgroundBrush);
            return;
        }
        if (!fill.isValid())
            return;
        const qreal rr = th->listTile.radius;
        // One pixel is left free above and below, which makes a gap of 2 between the highlights of
        // neighbouring rows.
        QRectF r = QRectF(vi->rect).adjusted(0, 1, 0, -1);
        qreal tl = rr, tr = rr, br = rr, bl = rr;
        // The cells of one row together look like one rounded bar: the first has its left corners
        // round, the last its right ones, and those between have none. A cell that stands alone
        // keeps all four and is moved in by 2 pixels at both sides.
        switch (vi->viewItemPosition) {
        case QStyleOptionViewItem::Beginning:
            tr = br = 0;
            break;
        case QStyleOptionViewItem::Middle:
            tl = tr = br = bl = 0;
            break;
        case QStyleOptionViewItem::End:
            tl = bl = 0;
            break;
        default:
            r.adjust(2, 0, -2, 0);
            break;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->fillPath(roundedRectPath(r, tl, tr, br, bl), fill);
        p->restore();
    }

    // Draws a check box, or a radio button when radio is true, as a square in the middle of the
    // rect. The state chooses the colours, and the same geometry serves all states, so nothing
    // shifts when the state changes.
    void drawCheck(const QStyleOption *opt, QPainter *p, const QWidget *w, bool radio) const
    {
        const RuvoThemePtr th = themeFor(w);
        const ToggleStyle &tg = th->toggles;
        const bool enabled = opt->state & State_Enabled;
        const bool on = opt->state & State_On;
        const bool partial = opt->state & State_NoChange;
        const bool pressed = enabled && (opt->state & State_Sunken);
        const bool hovered = enabled && (opt->state & (State_MouseOver | State_HasFocus));
        const qreal side = std::min(opt->rect.width(), opt->rect.height());
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(opt->rect).center());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor overlay = pressed ? tg.overlayPressed : hovered ? tg.overlayHover : QColor();
        const qreal lw = 2;
        // The edge is 2 wide and centred on its path, so moving in by 1 keeps it wholly within the
        // box.
        const QRectF inner = box.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2);
        if (radio) {
            const QColor ring = !enabled ? tg.sideDisabled : on ? tg.sideSelected : tg.side;
            if (overlay.isValid()) {
                p->setPen(Qt::NoPen);
                p->setBrush(overlay);
                p->drawEllipse(box);
            }
            p->setPen(QPen(ring, lw));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(inner);
            if (on) {
                p->setPen(Qt::NoPen);
                p->setBrush(ring);
                // The dot's radius is a quarter of the side: 4 for a box of 16, so the dot is half
                // as wide as the ring around it.
                p->drawEllipse(box.center(), side * 0.25, side * 0.25);
            }
        } else {
            // A partly checked box is filled as a checked one is, and differs in its mark. If both
            // states are set, the check mark is drawn.
            const bool filled = on || partial;
            if (filled) {
                p->setPen(Qt::NoPen);
                p->setBrush(enabled ? tg.checkFill : tg.checkFillDisabled);
                p->drawRoundedRect(box, tg.checkRadius, tg.checkRadius);
                if (overlay.isValid()) {
                    p->setBrush(overlay);
                    p->drawRoundedRect(box, tg.checkRadius, tg.checkRadius);
                }
                if (partial && !on) {
                    p->setPen(QPen(tg.checkMark, 2, Qt::SolidLine, Qt::RoundCap));
                    // The dash leaves 28 percent free at each end: in a box of 16 it runs from
                    // 4.48 to 11.52.
                    p->drawLine(QPointF(box.left() + side * 0.28, box.center().y()),
                                QPointF(box.right() - side * 0.28, box.center().y()));
                } else {
                    drawCheckMark(p, box, tg.checkMark);
                }
            } else {
                if (overlay.isValid()) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(overlay);
                    p->drawRoundedRect(box, tg.checkRadius, tg.checkRadius);
                }
                p->setPen(QPen(enabled ? tg.side : tg.sideDisabled, lw));
                p->setBrush(Qt::NoBrush);
                // The radius shrinks along with the rect, so the outer side of this edge has the
                // same corner as the filled box.
                p->drawRoundedRect(inner, tg.checkRadius - lw / 2, tg.checkRadius - lw / 2);
            }
        }
        // Reached from the keyboard: the emphasis ring every control shows, in place of the faint
        // edge; a filled box (its fill can be the emphasis colour) also gets a ring in its mark's colour.
        if (enabled && (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange)) {
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(th->tokens.emphasis, lw));
            if (radio) {
                p->drawEllipse(inner);
            } else {
                p->drawRoundedRect(inner, tg.checkRadius - lw / 2, tg.checkRadius - lw / 2);
                if (on || partial) {
                    p->setPen(QPen(tg.checkMark, 1));
                    // This ring is 1 wide and lies 2 to 3 pixels from the edge, directly inside
                    // the emphasis ring, which covers 0 to 2.
                    p->drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), tg.checkRadius - 2.5, tg.checkRadius - 2.5);
                }
            }
        }
        p->restore();
    }

    // Draws the track, its outline, a halo under the thumb and the thumb, in that order, so each
    // covers the one before. PM_IndicatorWidth and PM_IndicatorHeight give the rect its shape, and
    // all else follows from its height.
    void drawSwitch(const QStyleOption *opt, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        const ToggleStyle &tg = th->toggles;
        const bool enabled = opt->state & State_Enabled;
        const bool on = opt->state & State_On;
        const bool pressed = enabled && (opt->state & State_Sunken);
        const bool hovered = enabled && (opt->state & (State_MouseOver | State_HasFocus));
        const QRectF r = QRectF(opt->rect);
        const qreal h = r.height();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(tg.track.resolve(true, on));
        p->drawRoundedRect(r, h / 2, h / 2);
        const QColor outline = tg.trackOutline.resolve(true, on);
        // A fully see-through outline counts as none, like an invalid colour.
        if (outline.isValid() && outline.alpha() > 0) {
            p->setPen(QPen(outline, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), h / 2 - 0.5, h / 2 - 0.5);
        }
        // The thumb is a little larger when it is on: a switch 28 high has a thumb of 22 when on
        // and 20 when off. Its centre stays half the height from the end of the track, so it sits
        // in the middle of the round end.
        const qreal thumb = on ? h - 6 : h - 8;
        const QPointF centre(on ? r.right() - h / 2 : r.left() + h / 2, r.center().y());
        if (pressed || hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(pressed ? tg.overlayPressed : tg.overlayHover);
            // The halo is as wide as the track is high, so it fills the round end behind the
            // thumb.
            p->drawEllipse(centre, h / 2, h / 2);
        }
        p->setPen(Qt::NoPen);
        p->setBrush(tg.thumb.resolve(enabled, on));
        p->drawEllipse(centre, thumb / 2, thumb / 2);
        // Reached from the keyboard: the emphasis ring every control shows, and inside it a ring in
        // the thumb's colour, as the track that is on can have the emphasis colour.
        if (enabled && (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange)) {
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(th->tokens.emphasis, 2));
            p->drawRoundedRect(r.adjusted(1, 1, -1, -1), h / 2 - 1, h / 2 - 1);
            if (on) {
                p->setPen(QPen(tg.thumb.resolve(enabled, on), 1));
                p->drawRoundedRect(r.adjusted(2.5, 2.5, -2.5, -2.5), h / 2 - 2.5, h / 2 - 2.5);
            }
        }
        p->restore();
    }

    // Draws the controls that are made of several parts, with the parts placed by subControlRect,
    // so what is drawn agrees with what a press will hit.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        switch (cc) {
        case CC_ToolButton:
            if (const auto *tb = qstyleoption_cast<const QStyleOptionToolButton *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                QStyleOptionToolButton panel = *tb;
                // A flat tool button that is disabled gets no panel; a raised one keeps it in each
                // state.
                if (!(tb->state & State_AutoRaise) || (tb->state & State_Enabled))
                    drawButtonPanel(p, &panel, w, *th, ButtonKind::icon);
                QStyleOptionToolButton label = *tb;
                // The label is laid out in the button part alone. In a split button it is thus
                // centred beside the menu part and not across both.
                label.rect = subControlRect(cc, tb, SC_ToolButton, w);
                drawControl(CE_ToolButtonLabel, &label, p, w);
                const QColor fg = th->iconButton.foreground.resolve(tb->state & State_Enabled, tb->state & State_On);
                // A split button has its arrow in its own part. A button that merely has a menu
                // gets a smaller one in its lower right corner, where it takes no width from the
                // icon.
                if (tb->subControls & SC_ToolButtonMenu) {
                    drawChevron(p, QRectF(subControlRect(cc, tb, SC_ToolButtonMenu, w)), Qt::DownArrow, fg, 7);
                } else if (tb->features & QStyleOptionToolButton::HasMenu) {
                    const QRect r = tb->rect;
                    drawChevron(p, QRectF(r.right() - 8, r.bottom() - 8, 6, 6), Qt::DownArrow, fg, 5);
                }
                return;
            }
            break;
        case CC_ScrollBar:
            if (const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                // The slider is drawn 2 pixels smaller on each side than the area that can be
                // grabbed. A bar of 10 shows a pill 6 thick and the phone's 12 shows 8, both even,
                // so at whole screen ratios the cached disc fits.
                const QRectF slider = QRectF(scrollBarRect(sb, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
                // Nothing is drawn when there is nothing to scroll, or when the inset leaves no
                // slider. No groove is drawn either, so the bar's place then looks empty.
                if (sb->maximum == sb->minimum || slider.isEmpty())
                    return;
                const bool active = (sb->state & State_MouseOver) || (sb->activeSubControls & SC_ScrollBarSlider);
                QColor c = th->tokens.inkFaint;
                c.setAlphaF(active ? 0.75 : 0.45);
                drawScrollSlider(p, slider, c, sb->orientation);
                return;
            }
            break;
        case CC_ComboBox:
            if (const auto *cb = qstyleoption_cast<const QStyleOptionComboBox *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                const bool enabled = cb->state & State_Enabled;
                const bool focused = cb->state & State_HasFocus;
                if (cb->frame) {
                    drawInputFrame(p, QRectF(cb->rect), *th, {enabled, focused, fieldError(w)});
                } else {
                    p->fillRect(cb->rect, th->input.fill);
                }
                // The hover tint is for boxes that open wherever they are pressed; an editable one
                // has a text field there. It is moved in by 2 pixels to leave the border clear,
                // and its radius shrinks to match.
                if (!cb->editable && (cb->state & State_MouseOver) && enabled) {
                    p->save();
                    p->setRenderHint(QPainter::Antialiasing);
                    p->setPen(Qt::NoPen);
                    p->setBrush(th->tokens.fillSubtle);
                    p->drawRoundedRect(QRectF(cb->rect).adjusted(2, 2, -2, -2), th->input.radius - 2,
                                       th->input.radius - 2);
                    p->restore();
                }
                drawChevron(p, QRectF(subControlRect(cc, cb, SC_ComboBoxArrow, w)), Qt::DownArrow,
                            enabled ? th->input.icon : th->tokens.inkFaint, 8);
                return;
            }
            break;
        case CC_SpinBox:
            if (const auto *sb = qstyleoption_cast<const QStyleOptionSpinBox *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                const bool enabled = sb->state & State_Enabled;
                if (sb->frame)
                    drawInputFrame(p, QRectF(sb->rect), *th,
                                   {enabled, bool(sb->state & State_HasFocus), fieldError(w)});
                if (sb->buttonSymbols != QAbstractSpinBox::NoButtons) {
                    // An arrow turns faint when there is no step left in its direction, for
                    // example the upper one at the maximum, while the other keeps its colour.
                    const bool upOn = enabled && (sb->stepEnabled & QAbstractSpinBox::StepUpEnabled);
                    const bool downOn = enabled && (sb->stepEnabled & QAbstractSpinBox::StepDownEnabled);
                    drawChevron(p, QRectF(subControlRect(cc, sb, SC_SpinBoxUp, w)), Qt::UpArrow,
                                upOn ? th->input.icon : th->tokens.inkFaint, 7);
                    drawChevron(p, QRectF(subControlRect(cc, sb, SC_SpinBoxDown, w)), Qt::DownArrow,
                                downOn ? th->input.icon : th->tokens.inkFaint, 7);
                }
                return;
            }
            break;
        case CC_Slider:
            if (const auto *sl = qstyleoption_cast<const QStyleOptionSlider *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                const bool enabled = sl->state & State_Enabled;
                // Where the groove and the handle lie is left to the base style, so dragging works
                // as it does there. Only the look is drawn here.
                const QRectF groove = subControlRect(cc, sl, SC_SliderGroove, w);
                const QRectF handle = subControlRect(cc, sl, SC_SliderHandle, w);
                const bool horizontal = sl->orientation == Qt::Horizontal;
                const qreal thick = 4;
                QRectF track = horizontal
                                   ? QRectF(groove.left(), groove.center().y() - thick / 2, groove.width(), thick)
                                   : QRectF(groove.center().x() - thick / 2, groove.top(), thick, groove.height());
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(th->progress.linearTrack);
                p->drawRoundedRect(track, thick / 2, thick / 2);
                QRectF done = track;
                if (horizontal) {
                    // For a horizontal slider, upsideDown means that the minimum is at the right
                    // end, so the coloured part runs from the handle to the right.
                    if (sl->upsideDown)
                        done.setLeft(handle.center().x());
                    else
                        done.setRight(handle.center().x());
                } else {
                    if (sl->upsideDown)
                        done.setBottom(handle.center().y());
                    else
                        done.setTop(handle.center().y());
                }
                p->setBrush(enabled ? th->tokens.accent : th->tokens.line);
                p->drawRoundedRect(done, thick / 2, thick / 2);
                // The handle is a circle of at most 16 across, or less where the base style gives
                // it less room. The halo under it has a radius of 0.9 times that, which makes 28.8
                // across for a handle of 16, and is drawn first so that the handle covers its
                // middle.
                const qreal d = std::min<qreal>(16, std::min(handle.width(), handle.height()));
                if (enabled && (sl->state & (State_MouseOver | State_HasFocus))) {
                    p->setBrush(th->toggles.overlayHover);
                    p->drawEllipse(handle.center(), d * 0.9, d * 0.9);
                }
                p->setBrush(enabled ? th->tokens.accent : th->tokens.line);
                p->drawEllipse(handle.center(), d / 2, d / 2);
                p->restore();
                return;
            }
            break;
        default:
            break;
        }
        QProxyStyle::drawComplexControl(cc, opt, p, w);
    }
};

// Qt marks a window as in keyboard navigation at the first Tab and never unmarks it, so from
// then on a control took its focus ring from a mouse click as well. A press of the mouse on a
// window unmarks it, before the press gives any focus; the next Tab marks it again.
class PointerFocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, this sees each press first at the window and later at the
    // widgets. Only the first is used, since it comes before the focus moves. It returns false in
    // every case, so the press goes on as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window)
            return false;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // Top-level widgets that have no native window yet return null here and do not match.
            if (top->windowHandle() != window || !top->testAttribute(Qt::WA_KeyboardFocusChange))
                continue;
            top->setAttribute(Qt::WA_KeyboardFocusChange, false);
            // Clearing the attribute repaints nothing by itself. The widget that has the focus may
            // be showing a ring, so it is repainted, even if the press does not move the focus
            // away.
            if (QWidget *focused = QApplication::focusWidget(); focused && focused->window() == top)
                focused->update();
        }
        return false;
    }
};

} // namespace

// Can be called more than once: after the first time, the check of the current style ends it, and
// neither the style nor the watch is added again.
void installRuvoStyle()
{
    registerRuvoFonts();
    // An application without widgets has no style to set, but by then its fonts are registered.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // RuvoStyle has no Q_OBJECT macro, so qobject_cast could not tell it from another style;
    // dynamic_cast can.
    if (dynamic_cast<RuvoStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new RuvoStyle);
    // The application owns both objects: setStyle takes over the style, and the watch has qApp as
    // its parent.
    qApp->installEventFilter(new PointerFocusWatch(qApp));
}

} // namespace ruvo
