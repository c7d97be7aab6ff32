#pragma once
// The theme builder: one immutable RuvoTheme per (token set, type set), built by ruvoTheme() and
// cached by its callers. It holds the two sets themselves and what standard controls are drawn
// with (buttons, fields, toggles, menus, dialogs, tooltips ...), every value taken from the tokens
// and the type roles. Screens reach it through RuvoContext (theme_host.h).

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/theme/ui/box_decoration.h"

#include <QPalette>
#include <QSizeF>
#include <memory>

namespace ruvo {

// A colour that depends on the control's state: disabled wins, then selected, then normal.
// An invalid QColor means "none".
struct StateColor {
    QColor normal;
    QColor disabled;
    QColor selected;
    QColor resolve(bool enabled, bool isSelected) const;
};

enum class ButtonKind { filled, outlined, text, icon, segment, chip, menuItem };

struct ButtonStyle {
    StateColor background; // invalid normal: no fill
    StateColor foreground;
    QColor overlayHover;   // while hovered or focused
    QColor overlayPressed; // while pressed
    StateColor border;     // invalid normal: no border
    qreal borderWidth = 0;
    QSizeF minimumSize;
    qreal radius = 8;
    qreal paddingH = 12;
    RuvoTextStyle text;
    RuvoTextStyle selectedText;
    qreal iconSize = 16;
    StateColor iconColour; // menu entries; others draw icons in the foreground colour
};

// Text fields, text areas, combo and spin boxes.
struct InputStyle {
    QColor fill, hint, label, helper, error, icon;
    QColor border, disabledBorder, focusedBorder, errorBorder, focusedErrorBorder;
    qreal borderWidth = 1, focusedBorderWidth = 2;
    qreal radius = 8;
    qreal paddingH = 12, paddingV = 6;
    bool dense = true;
    qreal iconBox = 32;
    RuvoTextStyle text, hintText, labelText, helperText, errorText;
};

struct ToggleStyle {
    // Switch.
    StateColor thumb, track, trackOutline;
    // Check box and radio button.
    QColor checkFill, checkFillDisabled, checkMark, side, sideSelected, sideDisabled;
    qreal checkRadius = 4;
    QColor overlayHover, overlayPressed;
};

struct PanelStyle {
    QColor background;
    QColor border;
    qreal borderWidth = 1;
    qreal radius = 8;
    qreal elevation = 0;
    QList<BoxShadow> shadows;
    qreal paddingH = 0, paddingV = 0;
    RuvoTextStyle text;
    RuvoTextStyle title;
    QColor textColour;
    QColor iconColour;
    qreal iconSize = 16;
    BoxDecoration decoration() const { return {background, border, borderWidth, radius, shadows}; }
};

struct TooltipStyle : PanelStyle {
    int waitMs = 500;
};

struct SnackBarStyle : PanelStyle {
    QColor action, actionDisabled, closeIcon;
};

struct TopBarStyle {
    QColor background, foreground, icon;
    qreal height = 48;
    qreal iconSize = 18;
    RuvoTextStyle title;
    bool centreTitle = false;
};

struct BadgeStyle {
    QColor background, text;
    qreal smallSize = 6, largeSize = 16, paddingH = 5;
    RuvoTextStyle textStyle;
};

struct ListTileStyle {
    qreal radius = 6;
    QColor text, selectedText, icon, selectedFill, hoverFill;
};

struct ProgressStyle {
    QColor colour, linearTrack, circularTrack, refreshBackground;
};

struct SelectionStyle {
    QColor cursor, handle, selection;
};

struct DividerStyle {
    QColor colour;
    qreal space = 1, thickness = 1;
};

struct IconStyle {
    qreal size = 18;
    QColor colour;
};

struct SheetStyle : PanelStyle {
    QColor scrim; // over what lies behind a modal sheet
    qreal modalElevation = 12;
    QColor dragHandle;
    QSizeF dragHandleSize{32, 4};
};

// Everything a screen draws with, for one token set and one type set.
class RuvoTheme {
public:
    RuvoTokens tokens;
    RuvoType type;
    // Standard widgets' colours, from the tokens.
    QPalette palette;
    // Menus and dialogs cast shadows in this: black on a dark set, desk on a light one.
    QColor shadowColour;

    ButtonStyle filledButton, outlinedButton, textButton, iconButton, segmentedButton, menuButton, chip;
    ToggleStyle toggles;
    InputStyle input;
    TooltipStyle tooltip;
    PanelStyle menu, dialog, card;
    DividerStyle divider;
    IconStyle icons;
    SnackBarStyle snackBar;
    SheetStyle bottomSheet;
    TopBarStyle topBar;
    BadgeStyle badge;
    ListTileStyle listTile;
    ProgressStyle progress;
    SelectionStyle selection;
    qreal chipHeight = 28;
    qreal chipLabelPadding = 4;
    qreal smallRadius = 6;

    const ButtonStyle &button(ButtonKind kind) const;
};

using RuvoThemePtr = std::shared_ptr<const RuvoTheme>;

// Builds the theme; pure, so callers cache the result.
RuvoThemePtr ruvoTheme(const RuvoTokens &tokens, const RuvoType &type = RuvoType::desktopSet());
// How many times ruvoTheme() built a theme in this process (a diagnostic for the caches).
int ruvoThemeBuildCount();
// A frame of a theme change, a blend of two themes; not cached.
RuvoThemePtr lerpTheme(const RuvoTheme &a, const RuvoTheme &b, double t);
// The theme of widgets under no host: clearDeskLight with the desktop type set.
RuvoThemePtr fallbackTheme();

} // namespace ruvo
