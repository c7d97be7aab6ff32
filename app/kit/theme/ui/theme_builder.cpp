/*
 * Turns one set of colour tokens and one type set into a complete theme: a palette for standard
 * widgets plus a style record for each control. The work sits in build(), which runs straight
 * down, so the values derived early (shadow colour, selection, small radius, the inked text
 * helper) feed the styles below them. ruvoTheme() and lerpTheme() build afresh on every call,
 * while fallbackTheme() builds once and keeps the result. Nothing is drawn here; painting code
 * picks a style, through button() for the button kinds, and asks StateColor::resolve() for the
 * colour of the current state.
 */
#include "kit/theme/ui/theme_builder.h"

#include <atomic>

namespace ruvo {

namespace {

const QColor kBlack = QColor::fromRgba(0xFF000000);
// Atomic, so builds running on several threads at once are all counted.
std::atomic<int> g_buildCount{0};

// Active and inactive groups get the same colours, so a window that loses focus does not change
// its look. The disabled group differs in its text roles and the button fill only. The selection
// colour is passed in so that the palette's highlight and the theme's own selection style cannot
// drift apart.
QPalette buildPalette(const RuvoTokens &t, const QColor &shadow, const QColor &selection)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, t.canvas);
        p.setColor(group, QPalette::WindowText, off ? t.inkMuted : t.ink);
        p.setColor(group, QPalette::Base, t.surface);
        p.setColor(group, QPalette::AlternateBase, t.fillSubtle);
        p.setColor(group, QPalette::ToolTipBase, t.raised);
        p.setColor(group, QPalette::ToolTipText, t.ink);
        p.setColor(group, QPalette::PlaceholderText, off ? t.inkFaint : t.inkMuted);
        p.setColor(group, QPalette::Text, off ? t.inkMuted : t.ink);
        p.setColor(group, QPalette::Button, off ? t.fillSubtle : t.surface);
        p.setColor(group, QPalette::ButtonText, off ? t.inkMuted : t.ink);
        p.setColor(group, QPalette::BrightText, t.onAccent);
        p.setColor(group, QPalette::Light, t.surface);
        p.setColor(group, QPalette::Midlight, t.fillSubtle);
        p.setColor(group, QPalette::Mid, t.line);
        p.setColor(group, QPalette::Dark, t.strongLine);
        p.setColor(group, QPalette::Shadow, shadow);
        p.setColor(group, QPalette::Highlight, selection);
        // Selected text keeps the ordinary ink because the highlight is a translucent accent,
        // alpha 0.32 on a dark set and 0.2 on a light one, and not a solid fill that would call
        // for onAccent.
        p.setColor(group, QPalette::HighlightedText, off ? t.inkMuted : t.ink);
        p.setColor(group, QPalette::Link, t.accent);
        p.setColor(group, QPalette::LinkVisited, t.accent);
    }
    return p;
}

// The theme is filled in through a mutable pointer and returned as a pointer to const, so it can
// be shared without copying once it leaves here.
RuvoThemePtr build(const RuvoTokens &t, const RuvoType &y)
{
    auto th = std::make_shared<RuvoTheme>();
    const bool phone = y.phone;
    const bool dark = t.brightness == Brightness::dark;
    th->tokens = t;
    th->type = y;
    th->shadowColour = dark ? kBlack : t.desk;
    // Control texts take a role's typography without its weight axis, in ink unless a control
    // says otherwise.
    auto inked = [&](const RuvoTextStyle &role) { return role.plain().withColor(t.ink); };

    th->selection = {t.accent, t.accent, withAlpha(t.accent, dark ? 0.32 : 0.2)};
    // Reads the shadow colour and selection from the theme, so both have to be set before this
    // line; earlier they would still be invalid colours.
    th->palette = buildPalette(t, th->shadowColour, th->selection.selection);

    const qreal smallRadius = phone ? y.controlRadius : 6;
    th->smallRadius = smallRadius;
    const qreal buttonPadding = phone ? 16 : 12;
    const RuvoTextStyle buttonText = inked(y.button);
    const QColor controlOverlay = t.fillSubtle;

    ButtonStyle &filled = th->filledButton;
    filled.background = {t.accent, t.fillSubtle, {}};
    filled.foreground = {t.onAccent, t.inkMuted, {}};
    // These overlays lie on the accent fill, so they are tinted from the label's colour instead of
    // using the subtle fill the other buttons share.
    filled.overlayHover = withAlpha(t.onAccent, 0.08);
    filled.overlayPressed = withAlpha(t.onAccent, 0.12);
    filled.minimumSize = {y.primaryButtonSize, y.primaryButtonSize};
    filled.radius = y.controlRadius;
    filled.paddingH = buttonPadding;
    // Both texts are assigned because, unlike StateColor, they have no fallback: an unset
    // selectedText would be a default style, not a copy of text.
    filled.text = filled.selectedText = buttonText;
    filled.iconSize = y.smallIconSize;

    ButtonStyle &outlined = th->outlinedButton;
    outlined.background = {t.surface, t.fillSubtle, {}};
    outlined.foreground = {t.ink, t.inkMuted, {}};
    outlined.overlayHover = outlined.overlayPressed = controlOverlay;
    outlined.border = {t.inkFaint, t.line, {}};
    outlined.borderWidth = 1;
    outlined.minimumSize = {y.controlSize, y.controlSize};
    outlined.radius = y.controlRadius;
    outlined.paddingH = buttonPadding;
    outlined.text = outlined.selectedText = buttonText;
    outlined.iconSize = y.smallIconSize;

    ButtonStyle &text = th->textButton;
    // Background and border stay unset, so they resolve to an invalid colour in every state,
    // meaning no fill and no border.
    text.foreground = {t.accent, t.inkMuted, {}};
    text.overlayHover = text.overlayPressed = controlOverlay;
    text.minimumSize = {y.controlSize, y.controlSize};
    text.radius = y.controlRadius;
    text.paddingH = phone ? 12 : 8;
    text.text = text.selectedText = buttonText;
    text.iconSize = y.smallIconSize;

    ButtonStyle &icon = th->iconButton;
    icon.foreground = {t.inkMuted, t.inkFaint, t.ink};
    icon.overlayHover = icon.overlayPressed = controlOverlay;
    icon.minimumSize = {y.iconButtonSize, y.iconButtonSize};
    icon.radius = smallRadius;
    icon.paddingH = 0;
    icon.text = icon.selectedText = buttonText;
    icon.iconSize = y.iconSize;

    ButtonStyle &segment = th->segmentedButton;
    // With no disabled colour, a disabled segment falls through to the other two: fillStrong if it
    // is selected, surface if not.
    segment.background = {t.surface, {}, t.fillStrong};
    segment.foreground = {t.inkMuted, {}, t.ink};
    segment.overlayHover = segment.overlayPressed = controlOverlay;
    segment.border = {t.inkFaint, {}, {}};
    segment.borderWidth = 1;
    segment.minimumSize = {0, y.compactControlHeight};
    segment.radius = smallRadius;
    segment.paddingH = 8;
    // The selected and unselected texts come from different roles here, and neither goes through
    // inked(); the label's colour per state is in foreground.
    segment.text = y.rowTitleSeen.plain();
    segment.selectedText = y.rowTitle.plain();
    segment.iconSize = y.smallIconSize;

    ButtonStyle &menuItem = th->menuButton;
    menuItem.foreground = {t.ink, t.inkMuted, {}};
    menuItem.overlayHover = menuItem.overlayPressed = controlOverlay;
    // The decimals are needed: an int chosen at run time may not be narrowed to qreal inside
    // braces, so 44 : 32 would not compile.
    menuItem.minimumSize = {64, phone ? 44.0 : 32.0};
    menuItem.radius = smallRadius;
    menuItem.paddingH = 12;
    menuItem.text = menuItem.selectedText = inked(y.body);
    menuItem.iconSize = y.smallIconSize;
    menuItem.iconColour = {t.inkMuted, t.inkFaint, {}};

    ButtonStyle &chip = th->chip;
    chip.background = {t.surface, t.fillSubtle, t.accent};
    chip.foreground = {t.ink, t.inkMuted, t.onAccent};
    chip.overlayHover = chip.overlayPressed = controlOverlay;
    chip.border = {t.inkFaint, {}, t.accent};
    chip.borderWidth = 1;
    // The chip label is made from a default style, not from a type role. Its height is a multiple
    // of the font size: 16 / 12, about 1.33, on desktop and 20 / 14, about 1.43, on a phone. That
    // gives lines of 16 and 20, and so chips 28 and 32 tall.
    RuvoTextStyle chipLabel;
    chipLabel.size = phone ? 14 : 12;
    chipLabel.height = (phone ? 20.0 : 16.0) / chipLabel.size;
    chipLabel.weight = 500;
    chip.text = chip.selectedText = chipLabel;
    chip.radius = phone ? 8 : 6;
    chip.paddingH = 8;
    chip.iconSize = y.smallIconSize;
    chip.iconColour = {t.inkMuted, {}, {}};
    th->chipLabelPadding = 4;
    // Chips are as tall as their label line plus 6 above and below.
    th->chipHeight = chipLabel.lineHeight() + 12;
    // Must follow the assignment of chipHeight; before it the member still holds its default of
    // 28, too short for the phone chip.
    chip.minimumSize = {0, th->chipHeight};

    ToggleStyle &tg = th->toggles;
    tg.thumb = {t.inkMuted, t.line, t.onAccent};
    tg.track = {t.fillSubtle, {}, t.accent};
    // Transparent is a valid colour, so it hides the outline of a selected switch. An empty entry
    // would count as unset and fall back to inkFaint.
    tg.trackOutline = {t.inkFaint, {}, QColor(Qt::transparent)};
    tg.checkFill = t.accent;
    tg.checkFillDisabled = t.line;
    tg.checkMark = t.onAccent;
    tg.side = t.inkFaint;
    tg.sideSelected = t.accent;
    tg.sideDisabled = t.line;
    tg.checkRadius = 4;
    tg.overlayHover = withAlpha(t.ink, 0.06);
    tg.overlayPressed = withAlpha(t.ink, 0.10);

    InputStyle &in = th->input;
    in.fill = t.surface;
    in.hint = in.label = in.helper = in.icon = t.inkMuted;
    in.error = t.danger;
    in.border = t.inkFaint;
    in.disabledBorder = t.line;
    in.focusedBorder = t.emphasis;
    in.errorBorder = t.danger;
    in.focusedErrorBorder = t.danger;
    in.radius = 8;
    in.paddingH = 12;
    in.paddingV = phone ? 10 : 6;
    in.dense = !phone;
    in.iconBox = y.controlSize;
    in.text = inked(y.body);
    in.hintText = inked(y.body).withColor(t.inkMuted);
    in.labelText = inked(y.body).withColor(t.inkMuted);
    in.helperText = inked(y.meta).withColor(t.inkMuted);
    in.errorText = inked(y.meta).withColor(t.danger);

    TooltipStyle &tip = th->tooltip;
    tip.background = t.raised;
    tip.border = t.surfaceLine;
    tip.radius = 6;
    tip.shadows = t.shadow;
    tip.text = inked(y.meta);
    tip.textColour = t.ink;
    tip.paddingH = 8;
    tip.paddingV = 4;
    tip.waitMs = 500;

    PanelStyle &menu = th->menu;
    menu.background = t.raised;
    menu.border = t.surfaceLine;
    menu.radius = 8;
    // decoration() passes on the shadows and ignores elevation, so this number and the one given
    // to elevationShadows() have to change together. The same holds for the dialog and the snack
    // bar.
    menu.elevation = 6;
    menu.shadows = elevationShadows(6, th->shadowColour);
    menu.paddingV = 4;
    menu.text = inked(y.body);
    menu.textColour = t.ink;
    menu.iconColour = t.inkMuted;
    menu.iconSize = y.smallIconSize;

    PanelStyle &dialog = th->dialog;
    dialog.background = t.raised;
    dialog.border = t.surfaceLine;
    dialog.radius = 12;
    dialog.elevation = 12;
    dialog.shadows = elevationShadows(12, th->shadowColour);
    dialog.text = inked(y.body);
    dialog.title = inked(y.paneTitle);
    dialog.textColour = t.ink;
    dialog.iconColour = t.inkMuted;
    dialog.iconSize = y.iconSize;

    SheetStyle &sheet = th->bottomSheet;
    sheet.background = t.raised;
    sheet.border = QColor(Qt::transparent);
    // PanelStyle defaults to a border width of 1, so a panel without a border has to say so.
    sheet.borderWidth = 0;
    sheet.radius = 12;
    sheet.elevation = 0;
    sheet.modalElevation = 12;
    // Made for modalElevation, not for the resting elevation of 0.
    sheet.shadows = elevationShadows(12, th->shadowColour);
    sheet.dragHandle = t.inkFaint;
    sheet.scrim = withAlpha(kBlack, 0.32);
    sheet.text = inked(y.body);
    sheet.textColour = t.ink;

    SnackBarStyle &snack = th->snackBar;
    snack.background = t.raised;
    snack.border = t.surfaceLine;
    snack.radius = phone ? 12 : 8;
    snack.elevation = 6;
    snack.shadows = elevationShadows(6, th->shadowColour);
    snack.text = inked(y.preview);
    snack.textColour = t.ink;
    snack.action = t.accent;
    snack.actionDisabled = t.inkMuted;
    snack.closeIcon = t.inkMuted;
    snack.iconColour = t.inkMuted;
    snack.paddingH = 16;
    snack.paddingV = 8;

    PanelStyle &card = th->card;
    // Elevation and shadows keep their defaults of 0 and none, so a card is set off by its border
    // and fill alone.
    card.background = t.surface;
    card.border = t.surfaceLine;
    card.radius = 12;
    card.text = inked(y.body);
    card.textColour = t.ink;

    // From here on the braces fill fields in the order the structs declare them. Many neighbours
    // are colours, so reordering fields in a struct would still compile and silently swap them.
    th->divider = {t.line, 1, 1};
    th->icons = {y.iconSize, t.inkMuted};
    th->topBar = {
        t.canvas, t.ink, t.inkMuted, phone ? 56.0 : 48.0, y.iconSize, phone ? inked(y.screenTitle) : inked(y.paneTitle),
        false};
    th->badge = {t.signal, t.onSignal, 6, phone ? 18.0 : 16.0, 5, y.badge.plain()};
    // Text is ink whether selected or not; selection shows in the fillStrong background.
    th->listTile = {6, t.ink, t.ink, t.inkMuted, t.fillStrong, t.fillSubtle};
    th->progress = {t.accent, t.fillSubtle, QColor(Qt::transparent), t.raised};
    return th;
}

} // namespace

// An unset colour is skipped, not returned, so a style lists only the states that differ. For the
// filled button, disabled and selected together give fillSubtle, and selected alone falls back to
// the accent. The result is invalid when normal is unset and no other entry applies.
QColor StateColor::resolve(bool enabled, bool isSelected) const
{
    if (!enabled && disabled.isValid())
        return disabled;
    if (isSelected && selected.isValid())
        return selected;
    return normal;
}

// The reference points into this theme, so the caller must hold its RuvoThemePtr for as long as it
// uses the style.
const ButtonStyle &RuvoTheme::button(ButtonKind kind) const
{
    switch (kind) {
    case ButtonKind::filled:
        return filledButton;
    case ButtonKind::outlined:
        return outlinedButton;
    case ButtonKind::text:
        return textButton;
    case ButtonKind::icon:
        return iconButton;
    case ButtonKind::segment:
        return segmentedButton;
    case ButtonKind::chip:
        return chip;
    case ButtonKind::menuItem:
        return menuButton;
    }
    // Every ButtonKind returns above, so only a value outside the enum gets here.
    return outlinedButton;
}

// Each call builds and counts, even for sets seen before, so a rising count shows callers missing
// their caches. Frames from lerpTheme() and the fallback theme call build() directly and are not
// counted.
RuvoThemePtr ruvoTheme(const RuvoTokens &tokens, const RuvoType &type)
{
    ++g_buildCount;
    return build(tokens, type);
}

int ruvoThemeBuildCount() { return g_buildCount.load(); }

// Blends the inputs and builds from them instead of blending each style, so palette, shadows and
// chip height always match the blended tokens. Values picked by brightness or by phone, such as
// the shadow colour, switch in one step during the change.
RuvoThemePtr lerpTheme(const RuvoTheme &a, const RuvoTheme &b, double t)
{
    const RuvoTokens tokens = a.tokens.lerp(b.tokens, t);
    const RuvoType type = a.type == b.type ? a.type : a.type.lerp(b.type, t);
    return build(tokens, type);
}

RuvoThemePtr fallbackTheme()
{
    // A local static is initialised once, on the first call, even if threads race to it; later
    // calls share the same theme object.
    static const RuvoThemePtr theme = build(RuvoTokens::clearDeskLight(), RuvoType::desktopSet());
    return theme;
}

} // namespace ruvo
