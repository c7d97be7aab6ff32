#pragma once
// The theme: one immutable RuvoTheme per (token set, type set), built by ruvoTheme() and cached by
// its callers. Screens reach it through RuvoContext::of(widget), which walks up to the nearest theme
// host (RuvoApp, RuvoChrome, RuvoDeskScope). Standard Qt controls get their look from the
// application style (installRuvoStyle) and the palette the host sets; custom widgets paint from
// RuvoContext in paintEvent and repaint on RuvoThemeChangeEvent (every widget below a host whose
// theme changed receives it, after its palette and fonts are in place).

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QSizeF>
#include <QWidget>
#include <memory>
#include <optional>

class QAbstractButton;
class QFrame;
class QPainter;

namespace ruvo {

// The toolkit-level colour roles derived from a token set.
struct RuvoColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    QColor primaryContainer, onPrimaryContainer, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor errorContainer, onErrorContainer;
    QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    friend bool operator==(const RuvoColorScheme &, const RuvoColorScheme &) = default;
};

RuvoColorScheme ruvoColorScheme(const RuvoTokens &tokens);

// A colour that depends on the control's state: disabled wins, then selected, then normal.
// An invalid QColor means "none".
struct StateColor {
    QColor normal;
    QColor disabled;
    QColor selected;
    QColor resolve(bool enabled, bool isSelected) const;
};

// A filled, bordered, rounded box with optional shadows (cards, panels, soft surfaces).
struct BoxDecoration {
    QColor fill;
    QColor border;
    qreal borderWidth = 1;
    qreal radius = 12;
    QList<BoxShadow> shadows;
    // Paints shadows, fill and border for the box `rect` (the shadows fall outside it).
    void paint(QPainter &p, const QRectF &rect) const;
};

// The shared rounded card surface: fill `color` (surface when none), 1-pixel surfaceLine, radius 12.
BoxDecoration softSurfaceDecoration(const RuvoTokens &tokens, std::optional<QColor> color = {});

// Box shadows around a rounded box, blurred like the tokens describe them.
void paintBoxShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows);
// The shadows of an elevated element in the theme's shadow colour.
QList<BoxShadow> elevationShadows(qreal elevation, const QColor &shadowColour);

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
    qreal modalElevation = 12;
    QColor dragHandle;
    QSizeF dragHandleSize{32, 4};
};

// Everything a screen draws with, for one token set and one type set.
class RuvoTheme {
public:
    RuvoTokens tokens;
    RuvoType type;
    RuvoColorScheme scheme;
    RuvoTextTheme text; // coloured with ink
    QPalette palette;
    QFont font; // body
    QColor shadowColour;

    // Theme-wide colours.
    QColor canvasColour, cardColour, dividerColour, disabledColour, hoverColour, focusColour;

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
    // The font and colour of a role, ready to draw.
    QFont roleFont(TextRole role) const { return type.role(role).font(); }
    QColor colour(Token token) const { return tokens.colour(token); }
};

using RuvoThemePtr = std::shared_ptr<const RuvoTheme>;

// Builds the theme; pure, so callers cache the result.
RuvoThemePtr ruvoTheme(const RuvoTokens &tokens, const RuvoType &type = RuvoType::desktopSet());
// How many times ruvoTheme() built a theme in this process (a diagnostic for the caches).
int ruvoThemeBuildCount();
// Builds with a replaced colour scheme (the desk theme).
RuvoThemePtr ruvoThemeWithScheme(const RuvoTokens &tokens, const RuvoType &type, const RuvoColorScheme &scheme);
// A frame of a theme change, a blend of two themes; not cached.
RuvoThemePtr lerpTheme(const RuvoTheme &a, const RuvoTheme &b, double t);
// The theme of widgets under no host: clearDeskLight with the desktop type set.
RuvoThemePtr fallbackTheme();

// A widget that gives its subtree a theme: the one it inherits, or one it derives from it.
class RuvoThemeHost : public QWidget {
    Q_OBJECT
public:
    explicit RuvoThemeHost(QWidget *parent = nullptr);
    ~RuvoThemeHost() override;

    // The theme in force here. Reading it re-derives it when what the host inherits has changed
    // (an ancestor was put into another window, which Qt tells only that ancestor).
    RuvoThemePtr theme() const;

signals:
    void themeChanged();

protected:
    // This host's theme for the theme it inherits; the default passes it on.
    virtual RuvoThemePtr deriveTheme(const RuvoThemePtr &inherited);
    // Recomputes the theme; when it changed, re-themes the subtree and emits themeChanged().
    void refreshTheme();
    bool event(QEvent *e) override;

private:
    friend class RuvoContext;
    friend void propagateTheme(QWidget *, const RuvoTheme &);
    mutable RuvoThemePtr m_theme;
    RuvoThemePtr m_inherited; // what the theme was derived from
    bool m_refreshing = false;
};

// How screens read the theme: RuvoContext::of(this).ruvo().ink, .type().body.font(), ...
class RuvoContext {
public:
    static RuvoContext of(const QWidget *widget);
    static RuvoThemePtr themeOf(const QWidget *widget);

    const RuvoTheme &theme() const { return *m_theme; }
    const RuvoTokens &ruvo() const { return m_theme->tokens; }
    const RuvoType &type() const { return m_theme->type; }
    RuvoThemePtr themePtr() const { return m_theme; }

private:
    explicit RuvoContext(RuvoThemePtr theme) : m_theme(std::move(theme)) {}
    RuvoThemePtr m_theme;
};

// Delivered to every widget below a host whose theme changed.
class RuvoThemeChangeEvent : public QEvent {
public:
    RuvoThemeChangeEvent() : QEvent(eventType()) {}
    static QEvent::Type eventType();
};

// Text that follows theme changes: the role's font and, when given, a token as its text colour.
void setTextRole(QWidget *widget, TextRole role, std::optional<Token> colour = {});
// A token as the widget's text colour (keeps following the theme).
void setTextColour(QWidget *widget, Token colour);
// The kind of a push button: outlined unless set (tool buttons are icon buttons).
void setButtonKind(QAbstractButton *button, ButtonKind kind);
ButtonKind buttonKind(const QWidget *button);
// Segments of a segmented control round only their outer corners.
enum class SegmentPosition { only, first, middle, last };
void setSegmentPosition(QAbstractButton *button, SegmentPosition position);
// A check box drawn as a switch.
void setSwitchLook(QAbstractButton *checkBox, bool on = true);
// A field (line edit, text area, combo box) in its error state: danger outline.
void setFieldError(QWidget *field, bool error);
bool fieldError(const QWidget *field);

// Frames painted as one of the theme's surfaces. Surfaces with a shadow keep a margin for it
// around the panel (shadowMargin()); the frame's contents sit inside panel and border.
enum class Surface { none, card, soft, panel, snackBar, dialog, tooltip };
void setSurface(QFrame *frame, Surface surface);
Surface surfaceOf(const QWidget *widget);
int shadowMargin(Surface surface);

// Installs the application style that draws standard controls from the theme (once per process).
void installRuvoStyle();

} // namespace ruvo
