#pragma once
// How standard widgets take the theme: marks set on a widget (a text role, a token colour, a
// button kind, a surface, an error state) that the theme host and the application style read.
// Marked widgets keep following theme changes.

#include "kit/theme/icons.h"
#include "kit/theme/ui/theme_builder.h"

#include <optional>

class QAbstractButton;
class QAction;
class QFrame;
class QLabel;
class QWidget;

namespace ruvo {

// Text that follows theme changes: the role's font and, when given, a token as its text colour.
void setTextRole(QWidget *widget, TextRole role, std::optional<Token> colour = {});
// A token as the widget's text colour (keeps following the theme).
void setTextColour(QWidget *widget, Token colour);
// The token set as the widget's text colour, if any.
std::optional<Token> textColourOf(const QWidget *widget);
// The role's font and the token's colour from the theme in force now, set once: the caller sets
// them again when the theme changes.
void styleLabel(QLabel *label, TextRole role, Token colour);
// A glyph in a token colour (and another for the disabled state, when given) as the button's
// icon, or as the icon of an action a widget shows (a field's search glyph); it keeps following
// the theme, like the text colours above.
void setGlyphIcon(QAbstractButton *button, RuvoGlyph glyph, Token colour, std::optional<Token> disabled = {});
void setGlyphIcon(QAction *action, QWidget *shownIn, RuvoGlyph glyph, Token colour);
// The kind of a push button: outlined unless set (tool buttons are icon buttons).
void setButtonKind(QAbstractButton *button, ButtonKind kind);
ButtonKind buttonKind(const QWidget *button);
// Segments of a segmented control round only their outer corners.
enum class SegmentPosition { only, first, middle, last };
void setSegmentPosition(QAbstractButton *button, SegmentPosition position);
SegmentPosition segmentPosition(const QWidget *button);
// A check box drawn as a switch.
void setSwitchLook(QAbstractButton *checkBox, bool on = true);
bool hasSwitchLook(const QWidget *checkBox);
// A field (line edit, text area, combo box) in its error state: danger outline.
void setFieldError(QWidget *field, bool error);
bool fieldError(const QWidget *field);

// Frames painted as one of the theme's surfaces. Surfaces with a shadow keep a margin for it
// around the panel (shadowMargin()); the frame's contents sit inside panel and border.
enum class Surface { none, card, soft, panel, snackBar, dialog, tooltip };
void setSurface(QFrame *frame, Surface surface);
Surface surfaceOf(const QWidget *widget);
int shadowMargin(Surface surface);
// The decoration a surface is painted with in a theme.
BoxDecoration surfaceDecoration(Surface surface, const RuvoTheme &theme);

// Room kept around popups (menus, tooltips) for their shadow.
inline constexpr int kPopupShadowRoom = 12;

// Gives one widget the theme's look: its window palette, its role's or control's font, its token
// colour. The theme host calls it for every widget below it, the style when polishing.
void applyWidgetLook(QWidget *widget, const RuvoTheme &theme);
// Whether the widget's font was set by its screen (and so is kept) rather than by the theme.
bool hasOwnFont(const QWidget *widget);

// Widgets the look treats apart.
bool isToolTipLabel(const QWidget *widget);
bool isTextArea(const QWidget *widget);

} // namespace ruvo
