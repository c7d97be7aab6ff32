/*
 * Keeps each widget's look as dynamic properties and turns them into fonts, colours and icons of a
 * given theme. The setters write their property first and then, where a font, text colour or icon
 * depends on it, apply it from the theme in force; applyWidgetLook() reads the same properties
 * again when a new theme comes down the tree. Marks that matter only to painting and sizing
 * (segment, switch, error, surface) are read back through the query functions, so their setters
 * ask Qt for a repaint and, where needed, a new measure.
 */
#include "kit/theme/ui/widget_look.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

namespace ruvo {

namespace {

constexpr char kRoleProp[] = "ruvoTextRole";
constexpr char kColourProp[] = "ruvoTextColour";
constexpr char kKindProp[] = "ruvoButtonKind";
constexpr char kSegmentProp[] = "ruvoSegment";
constexpr char kSwitchProp[] = "ruvoSwitch";
constexpr char kErrorProp[] = "ruvoError";
constexpr char kSurfaceProp[] = "ruvoSurface";
// Tells a font given by the theme from one given by a screen: Qt raises WA_SetFont for both, so
// hasOwnFont() needs this second mark.
constexpr char kAutoFontProp[] = "_ruvoAutoFont";
constexpr char kGlyphProp[] = "ruvoGlyph";
constexpr char kGlyphColourProp[] = "ruvoGlyphColour";
constexpr char kGlyphDisabledProp[] = "ruvoGlyphDisabled";
constexpr char kGlyphInkProp[] = "_ruvoGlyphInk"; // the colour the icon was made in

// The glyph icon a marked button or action takes in these tokens, unless it has it already.
std::optional<QIcon> glyphIconFor(QObject *o, const RuvoTokens &t)
{
    const QVariant glyph = o->property(kGlyphProp);
    if (!glyph.isValid())
        return std::nullopt;
    const QColor ink = t.colour(static_cast<Token>(o->property(kGlyphColourProp).toInt()));
    const QVariant disabled = o->property(kGlyphDisabledProp);
    const QColor off = disabled.isValid() ? t.colour(static_cast<Token>(disabled.toInt())) : QColor();
    // Both colours with their alpha form the key of the finished icon, so a theme that leaves them
    // as they were costs no new icon. The glyph itself is not in the key, which is why markGlyph()
    // clears it.
    const QString made = ink.name(QColor::HexArgb) + off.name(QColor::HexArgb);
    if (o->property(kGlyphInkProp).toString() == made)
        return std::nullopt;
    o->setProperty(kGlyphInkProp, made);
    const auto g = static_cast<RuvoGlyph>(glyph.toInt());
    return disabled.isValid() ? ruvoGlyphIcon(g, ink, off) : ruvoGlyphIcon(g, ink);
}

void applyGlyphIcons(QWidget *w, const RuvoTokens &t)
{
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        if (std::optional<QIcon> icon = glyphIconFor(button, t))
            button->setIcon(*icon);
    // Actions are no widgets and get no theme of their own; their icons are renewed through the
    // widgets they were added to. When several widgets share one, the first makes the icon and the
    // others find the key already matching.
    for (QAction *action : w->actions())
        if (std::optional<QIcon> icon = glyphIconFor(action, t))
            action->setIcon(*icon);
}

// The font a standard control takes from the theme, if any.
std::optional<QFont> controlFont(const QWidget *w, const RuvoTheme &th)
{
    if (isToolTipLabel(w))
        return th.tooltip.text.font();
    if (qobject_cast<const QMenu *>(w))
        return th.menu.text.font();
    // Has to come before the QAbstractButton test: check boxes and radio buttons derive from it
    // and would otherwise take a push button's font.
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return th.type.body.font();
    if (qobject_cast<const QAbstractButton *>(w)) {
        const ButtonKind kind = buttonKind(w);
        return th.button(kind).selectedText.font();
    }
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QComboBox *>(w) || isTextArea(w))
        return th.input.text.font();
    // Plain labels and containers end here and keep the font they inherit.
    return std::nullopt;
}

QPalette windowPalette(const QWidget *w, const RuvoTheme &th)
{
    QPalette pal = th.palette;
    if (qobject_cast<const QDialog *>(w)) {
        // The disabled group is included, so a dialog keeps its ground while it is disabled.
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, QPalette::Window, th.dialog.background);
    }
    return pal;
}

void setFontIfOurs(QWidget *w, const QFont &f)
{
    // A font the screen set itself stays.
    if (hasOwnFont(w))
        return;
    // An equal font may be merely inherited. Setting it anyway when WA_SetFont is off makes it the
    // widget's own, so a later change of the parent's font does not replace it.
    if (w->font() != f || !w->testAttribute(Qt::WA_SetFont))
        w->setFont(f);
    // Without this mark the WA_SetFont just raised would pass for a screen's own font, and the
    // next theme's font would be turned away above.
    w->setProperty(kAutoFontProp, true);
}

} // namespace

// QTipLabel is private to Qt, so there is no type to cast to and the class is matched by name.
bool isToolTipLabel(const QWidget *w) { return w && w->inherits("QTipLabel"); }

bool isTextArea(const QWidget *w)
{
    return qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

bool hasOwnFont(const QWidget *w) { return w->testAttribute(Qt::WA_SetFont) && !w->property(kAutoFontProp).toBool(); }

void applyWidgetLook(QWidget *w, const RuvoTheme &th)
{
    // Windows do not inherit their parent's palette. A widget without a parent is left alone: it
    // is usually on its way into a layout, and the application palette is the system's.
    if (w->isWindow() && w->parentWidget() && !qobject_cast<RuvoThemeHost *>(w))
        w->setPalette(windowPalette(w, th));
    // A text role wins over both the control's font and a font the screen set: this branch does
    // not ask hasOwnFont().
    const QVariant role = w->property(kRoleProp);
    if (role.isValid()) {
        const QFont f = th.type.role(static_cast<TextRole>(role.toInt())).font();
        if (w->font() != f || !w->testAttribute(Qt::WA_SetFont))
            w->setFont(f);
        w->setProperty(kAutoFontProp, true);
    } else if (auto f = controlFont(w, th)) {
        setFontIfOurs(w, *f);
    }
    applyGlyphIcons(w, th.tokens);
    // Comes after the window palette, which would otherwise overwrite the token colour.
    const QVariant colour = w->property(kColourProp);
    if (colour.isValid()) {
        const QColor c = th.tokens.colour(static_cast<Token>(colour.toInt()));
        QPalette pal = w->palette();
        // Labels, fields and buttons draw their text with different palette roles, so all three
        // are set. The disabled group is left out and keeps the palette's own text colours.
        for (auto g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::WindowText, c);
            pal.setColor(g, QPalette::Text, c);
            pal.setColor(g, QPalette::ButtonText, c);
        }
        // Comparing palettes looks at colours only; the resolve mask tells whether they are set on
        // this widget or just inherited. Skipping an equal palette spares the widget a needless
        // PaletteChange event.
        if (pal != w->palette() || pal.resolveMask() != w->palette().resolveMask())
            w->setPalette(pal);
    }
}

void setTextRole(QWidget *widget, TextRole role, std::optional<Token> colour)
{
    widget->setProperty(kRoleProp, static_cast<int>(role));
    // Without a colour, a token set earlier stays in force.
    if (colour)
        widget->setProperty(kColourProp, static_cast<int>(*colour));
    applyWidgetLook(widget, RuvoContext::of(widget).theme());
}

void setTextColour(QWidget *widget, Token colour)
{
    widget->setProperty(kColourProp, static_cast<int>(colour));
    applyWidgetLook(widget, RuvoContext::of(widget).theme());
}

std::optional<Token> textColourOf(const QWidget *widget)
{
    const QVariant colour = widget->property(kColourProp);
    return colour.isValid() ? std::optional(static_cast<Token>(colour.toInt())) : std::nullopt;
}

// Leaves no property behind, so applyWidgetLook() does not renew this look, and hasOwnFont()
// counts the font as the screen's. Unlike a token colour set by property, this one covers the
// disabled state too.
void styleLabel(QLabel *label, TextRole role, Token colour)
{
    const RuvoContext ctx = RuvoContext::of(label);
    label->setFont(ctx.type().role(role).font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ctx.ruvo().colour(colour));
    label->setPalette(pal);
}

namespace {

// Marks what takes a glyph icon that follows the theme; the icon is made anew for the mark.
void markGlyph(QObject *o, RuvoGlyph glyph, Token colour, std::optional<Token> disabled)
{
    o->setProperty(kGlyphProp, static_cast<int>(glyph));
    o->setProperty(kGlyphColourProp, static_cast<int>(colour));
    // An invalid QVariant removes the property, so a disabled colour from an earlier call does not
    // linger.
    o->setProperty(kGlyphDisabledProp, disabled ? QVariant(static_cast<int>(*disabled)) : QVariant());
    // Forces a new icon: a different glyph in the same colours would give the same key and be
    // skipped.
    o->setProperty(kGlyphInkProp, QVariant());
}

} // namespace

void setGlyphIcon(QAbstractButton *button, RuvoGlyph glyph, Token colour, std::optional<Token> disabled)
{
    markGlyph(button, glyph, colour, disabled);
    applyGlyphIcons(button, RuvoContext::of(button).ruvo());
}

// Only the theme is read from shownIn; the action is not added to it. Later themes reach the icon
// through the actions() of a widget that holds the action.
void setGlyphIcon(QAction *action, QWidget *shownIn, RuvoGlyph glyph, Token colour)
{
    markGlyph(action, glyph, colour, std::nullopt);
    if (std::optional<QIcon> icon = glyphIconFor(action, RuvoContext::of(shownIn).ruvo()))
        action->setIcon(*icon);
}

// The kind also chooses the font in controlFont(), so the size hint may change with it and the
// layout has to be told.
void setButtonKind(QAbstractButton *button, ButtonKind kind)
{
    button->setProperty(kKindProp, static_cast<int>(kind));
    applyWidgetLook(button, RuvoContext::of(button).theme());
    button->updateGeometry();
    button->update();
}

// Null counts as an outlined button, since the cast below passes null on.
ButtonKind buttonKind(const QWidget *button)
{
    const QVariant v = button ? button->property(kKindProp) : QVariant();
    if (v.isValid())
        return static_cast<ButtonKind>(v.toInt());
    return qobject_cast<const QToolButton *>(button) ? ButtonKind::icon : ButtonKind::outlined;
}

void setSegmentPosition(QAbstractButton *button, SegmentPosition position)
{
    button->setProperty(kSegmentProp, static_cast<int>(position));
    button->update();
}

void setSwitchLook(QAbstractButton *checkBox, bool on)
{
    checkBox->setProperty(kSwitchProp, on);
    checkBox->updateGeometry();
    checkBox->update();
}

void setFieldError(QWidget *field, bool error)
{
    // An unset property reads as false, so clearing an error that was never set does nothing, and
    // repeating the same state causes no repaint.
    if (field->property(kErrorProp).toBool() == error)
        return;
    field->setProperty(kErrorProp, error);
    field->update();
}

bool fieldError(const QWidget *field)
{
    // A line edit inside a combo or spin box shows its parent's state.
    for (const QWidget *w = field; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property(kErrorProp).toBool())
            return true;
        // Only a line edit passes the question upwards. An unmarked edit in a marked spin box
        // answers true, while a text area in a marked parent answers false. The walk also ends at
        // a window.
        if (!qobject_cast<const QLineEdit *>(w))
            break;
    }
    return false;
}

int shadowMargin(Surface surface)
{
    switch (surface) {
    case Surface::panel:
    case Surface::snackBar:
    case Surface::tooltip:
        return kPopupShadowRoom;
    case Surface::dialog:
        return 20;
    case Surface::none:
    case Surface::card:
    case Surface::soft:
        return 0;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn about a surface it does not handle.
    return 0;
}

void setSurface(QFrame *frame, Surface surface)
{
    frame->setProperty(kSurfaceProp, static_cast<int>(surface));
    // With StyledPanel, QFrame leaves drawing the frame to the style; NoFrame draws none.
    frame->setFrameShape(surface == Surface::none ? QFrame::NoFrame : QFrame::StyledPanel);
    frame->update();
}

// Null and unmarked widgets both count as having no surface, so callers need no check of their
// own.
Surface surfaceOf(const QWidget *widget)
{
    const QVariant v = widget ? widget->property(kSurfaceProp) : QVariant();
    return v.isValid() ? static_cast<Surface>(v.toInt()) : Surface::none;
}

SegmentPosition segmentPosition(const QWidget *w)
{
    const QVariant v = w ? w->property(kSegmentProp) : QVariant();
    return v.isValid() ? static_cast<SegmentPosition>(v.toInt()) : SegmentPosition::only;
}

bool hasSwitchLook(const QWidget *w) { return w && w->property(kSwitchProp).toBool(); }

// A panel borrows the menu's decoration and a soft surface is made from the tokens alone; none
// gives an empty decoration.
BoxDecoration surfaceDecoration(Surface s, const RuvoTheme &th)
{
    switch (s) {
    case Surface::card:
        return th.card.decoration();
    case Surface::soft:
        return softSurfaceDecoration(th.tokens);
    case Surface::panel:
        return th.menu.decoration();
    case Surface::snackBar:
        return th.snackBar.decoration();
    case Surface::dialog:
        return th.dialog.decoration();
    case Surface::tooltip:
        return th.tooltip.decoration();
    case Surface::none:
        break;
    }
    return {};
}

} // namespace ruvo
