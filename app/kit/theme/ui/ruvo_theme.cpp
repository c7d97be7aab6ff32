/*
 * Builds a complete widget theme from design tokens and a type scale, spreads it through the
 * widget tree, and paints standard Qt controls with it. One builder turns tokens into an
 * immutable-in-use theme object shared by pointer. Theme hosts hold such a pointer, compare it
 * with the one inherited from above, and push changes down to their descendants as fonts, palettes
 * and a change event. Widgets carry their own choices (role, colour, kind, error, surface) as
 * dynamic properties, which both the propagation step and the application style read back. The
 * style keeps no theme itself: it looks up the nearest host for each measurement and paint, so
 * sizes and painting agree as long as both use the same metrics.
 */
#include "kit/theme/ui/ruvo_theme.h"

#include "platform/platform_settings.h"
#include "kit/theme/ui/fonts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCache>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace ruvo {

namespace {

// The alpha replaces the one the colour had; it does not multiply it. elevationShadows multiplies
// by the old alpha itself because of this.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Written as literals so that both are valid colours. kTransparent is valid with alpha 0, which is
// not the same as a default QColor: StateColor::resolve takes a valid transparent colour as a
// choice, but falls back to the normal colour for an invalid one.
const QColor kBlack = QColor::fromRgba(0xFF000000);
const QColor kTransparent = QColor::fromRgba(0x00000000);

// Raised by ruvoTheme and ruvoThemeWithScheme only. Themes made by lerpTheme and fallbackTheme
// call build directly, so animation frames and the default theme do not show up in the count.
std::atomic<int> g_buildCount{0};

// Fills the three colour groups from the tokens. Active and Inactive get the same colours, so a
// window does not change its look when it loses focus; Disabled differs in its text roles and in
// the button fill. The shadow and selection colours come in as arguments because build has already
// derived them from the brightness.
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
        // Selected text keeps the ordinary ink, since the selection colour is a translucent tint
        // (alpha 0.2 in light themes, 0.32 in dark ones) and not a solid fill that would need a
        // contrasting text colour.
        p.setColor(group, QPalette::HighlightedText, off ? t.inkMuted : t.ink);
        p.setColor(group, QPalette::Link, t.accent);
        p.setColor(group, QPalette::LinkVisited, t.accent);
    }
    return p;
}

// Derives each control's style from the tokens, the type scale and the scheme. The order matters:
// text, shadowColour and selection are set first, as the palette and most styles below read them
// back from the new object. The numbers that depend on y.phone give larger touch sizes on phones.
// The scheme is stored as given and not used for the control colours, which come from the tokens,
// so a custom scheme alone does not recolour buttons or fields.
RuvoThemePtr build(const RuvoTokens &t, const RuvoType &y, const RuvoColorScheme &scheme)
{
    auto th = std::make_shared<RuvoTheme>();
    const bool phone = y.phone;
    const bool dark = t.brightness == Brightness::dark;
    th->tokens = t;
    th->type = y;
    th->scheme = scheme;
    // The text styles are given the ink colour once, here. Styles that need another colour apply
    // it to a copy, as the input hint and error texts do further down.
    th->text = y.textTheme().coloured(t.ink);
    th->shadowColour = dark ? kBlack : t.desk;
    th->font = y.body.font();

    th->canvasColour = t.canvas;
    th->cardColour = t.surface;
    th->dividerColour = t.line;
    th->disabledColour = t.inkMuted;
    th->hoverColour = t.fillSubtle;
    th->focusColour = t.fillStrong;

    th->selection = {t.accent, t.accent, withAlpha(t.accent, dark ? 0.32 : 0.2)};
    th->palette = buildPalette(t, th->shadowColour, th->selection.selection);

    const qreal smallRadius = phone ? y.controlRadius : 6;
    th->smallRadius = smallRadius;
    const qreal buttonPadding = phone ? 16 : 12;
    const RuvoTextStyle buttonText = th->text.labelLarge;
    const QColor controlOverlay = t.fillSubtle;

    ButtonStyle &filled = th->filledButton;
    // Braced colours stand for normal, disabled and selected, in that order. An empty entry is an
    // invalid colour, which StateColor::resolve skips: this background turns to fillSubtle when
    // disabled and stays accent when selected.
    filled.background = {t.accent, t.fillSubtle, {}};
    filled.foreground = {t.onAccent, t.inkMuted, {}};
    filled.overlayHover = withAlpha(t.onAccent, 0.08);
    filled.overlayPressed = withAlpha(t.onAccent, 0.12);
    // Used for both width and height, so a filled button with a very short label is still at least
    // square. sizeFromContents takes the larger of this and the padded content.
    filled.minimumSize = {y.primaryButtonSize, y.primaryButtonSize};
    filled.radius = y.controlRadius;
    filled.paddingH = buttonPadding;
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
    // No background or border is given for this kind. drawButtonPanel fills and strokes only
    // colours that resolve to valid ones, and the visible panel is then the hover or pressed
    // overlay.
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
    segment.background = {t.surface, {}, t.fillStrong};
    segment.foreground = {t.inkMuted, {}, t.ink};
    segment.overlayHover = segment.overlayPressed = controlOverlay;
    segment.border = {t.inkFaint, {}, {}};
    segment.borderWidth = 1;
    // A minimum width of 0 leaves the width to the label and its padding; only the height is fixed
    // by the type scale.
    segment.minimumSize = {0, y.compactControlHeight};
    segment.radius = smallRadius;
    segment.paddingH = 8;
    // A segment has different text styles for its two states. controlFont gives the widget the
    // selected one, so the button is measured with that style whatever its state, and checking
    // another segment does not change the sizes in the row.
    segment.text = y.rowTitleSeen.plain();
    segment.selectedText = y.rowTitle.plain();
    segment.iconSize = y.smallIconSize;

    ButtonStyle &menuItem = th->menuButton;
    menuItem.foreground = {t.ink, t.inkMuted, {}};
    menuItem.overlayHover = menuItem.overlayPressed = controlOverlay;
    menuItem.minimumSize = {64, phone ? 44.0 : 32.0};
    menuItem.radius = smallRadius;
    menuItem.paddingH = 12;
    menuItem.text = menuItem.selectedText = th->text.bodyMedium;
    menuItem.iconSize = y.smallIconSize;
    menuItem.iconColour = {t.inkMuted, t.inkFaint, {}};

    ButtonStyle &chip = th->chip;
    chip.background = {t.surface, t.fillSubtle, t.accent};
    chip.foreground = {t.ink, t.inkMuted, t.onAccent};
    chip.overlayHover = chip.overlayPressed = controlOverlay;
    // The disabled entry is empty on purpose of the fallback rule: a disabled chip that is
    // selected resolves to the selected accent border, and a disabled chip that is not selected to
    // the normal one.
    chip.border = {t.inkFaint, {}, t.accent};
    chip.borderWidth = 1;
    RuvoTextStyle chipLabel;
    chipLabel.size = phone ? 14 : 12;
    // The height is a ratio of the font size, so it is worked back from the wanted line: 20 / 14
    // on phones and 16 / 12 on the desktop. With the 12 added below, the chip comes to 32 high on
    // phones and 28 on the desktop.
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
    chip.minimumSize = {0, th->chipHeight};

    ToggleStyle &tg = th->toggles;
    // The thumb is the one part of a switch with a disabled colour that is used: drawSwitch
    // resolves the track and its outline as if enabled, so a disabled switch is told apart by its
    // thumb.
    tg.thumb = {t.inkMuted, t.line, t.onAccent};
    tg.track = {t.fillSubtle, {}, t.accent};
    // The selected entry is kTransparent and not empty. An empty one would fall back to the
    // inkFaint outline; this one resolves to a valid colour with alpha 0, which drawSwitch tests
    // for and then leaves the outline out.
    tg.trackOutline = {t.inkFaint, {}, kTransparent};
    tg.checkFill = t.accent;
    tg.checkFillDisabled = t.line;
    tg.checkMark = t.onAccent;
    tg.side = t.inkFaint;
    tg.sideSelected = t.accent;
    tg.sideDisabled = t.line;
    tg.checkRadius = 4;
    // These overlays are translucent ink, laid over whatever the toggle has already painted. On a
    // filled check box they darken or lighten the accent and do not hide it.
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
    // Enters the field height twice, above and below the text. sizeFromContents adds 2 * 6 = 12 on
    // the desktop and 2 * 10 = 20 on phones to the line height.
    in.paddingV = phone ? 10 : 6;
    in.dense = !phone;
    in.iconBox = y.controlSize;
    in.text = th->text.bodyLarge;
    in.hintText = th->text.bodyLarge.withColor(t.inkMuted);
    in.labelText = th->text.bodyMedium.withColor(t.inkMuted);
    in.helperText = th->text.labelSmall.withColor(t.inkMuted);
    in.errorText = th->text.labelSmall.withColor(t.danger);

    TooltipStyle &tip = th->tooltip;
    tip.background = t.raised;
    tip.border = t.surfaceLine;
    tip.radius = 6;
    tip.shadows = t.shadow;
    tip.text = th->text.labelSmall;
    tip.textColour = t.ink;
    tip.paddingH = 8;
    tip.paddingV = 4;
    tip.waitMs = 500;

    PanelStyle &menu = th->menu;
    menu.background = t.raised;
    menu.border = t.surfaceLine;
    menu.radius = 8;
    menu.elevation = 6;
    // The shadows are worked out from the same number as the elevation above. Painting uses the
    // list, so a change to the elevation alone would leave the look as it was.
    menu.shadows = elevationShadows(6, th->shadowColour);
    menu.paddingV = 4;
    menu.text = th->text.bodyMedium;
    menu.textColour = t.ink;
    menu.iconColour = t.inkMuted;
    menu.iconSize = y.smallIconSize;

    PanelStyle &dialog = th->dialog;
    dialog.background = t.raised;
    dialog.border = t.surfaceLine;
    dialog.radius = 12;
    dialog.elevation = 12;
    dialog.shadows = elevationShadows(12, th->shadowColour);
    dialog.text = th->text.bodyMedium;
    dialog.title = th->text.titleMedium;
    dialog.textColour = t.ink;
    dialog.iconColour = t.inkMuted;
    dialog.iconSize = y.iconSize;

    SheetStyle &sheet = th->bottomSheet;
    sheet.background = t.raised;
    sheet.border = kTransparent;
    sheet.borderWidth = 0;
    sheet.radius = 12;
    sheet.elevation = 0;
    sheet.modalElevation = 12;
    sheet.shadows = elevationShadows(12, th->shadowColour);
    sheet.dragHandle = t.inkFaint;
    sheet.text = th->text.bodyMedium;
    sheet.textColour = t.ink;

    SnackBarStyle &snack = th->snackBar;
    snack.background = t.raised;
    snack.border = t.surfaceLine;
    snack.radius = phone ? 12 : 8;
    snack.elevation = 6;
    snack.shadows = elevationShadows(6, th->shadowColour);
    snack.text = th->text.bodySmall;
    snack.textColour = t.ink;
    snack.action = t.accent;
    snack.actionDisabled = t.inkMuted;
    snack.closeIcon = t.inkMuted;
    snack.iconColour = t.inkMuted;
    snack.paddingH = 16;
    snack.paddingV = 8;

    PanelStyle &card = th->card;
    card.background = t.surface;
    card.border = t.surfaceLine;
    card.radius = 12;
    card.text = th->text.bodyMedium;
    card.textColour = t.ink;

    // This and the next groups are filled by position. The values must stay in the order of the
    // struct's fields: several neighbours have the same type, so a swap would compile and only
    // show as wrong colours or sizes.
    th->divider = {t.line, 1, 1};
    th->icons = {y.iconSize, t.inkMuted};
    th->topBar = {t.canvas, t.ink, t.inkMuted, phone ? 56.0 : 48.0, y.iconSize,
                  phone ? th->text.titleLarge : th->text.titleMedium, false};
    th->badge = {t.signal, t.onSignal, 6, phone ? 18.0 : 16.0, 5, y.badge.plain()};
    th->listTile = {6, t.ink, t.ink, t.inkMuted, t.fillStrong, t.fillSubtle};
    th->progress = {t.accent, t.fillSubtle, kTransparent, t.raised};
    return th;
}

// ---- shadows ----------------------------------------------------------------------------------

// Three box blurs approximate a Gaussian.
void boxBlur(QImage &img, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // One row or column is copied out before it is overwritten. The running sum needs the old
    // values of pixels up to radius steps behind, which the loop has already replaced in the
    // image.
    std::vector<quint32> buf(len);
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 & {
            return horizontal ? reinterpret_cast<quint32 *>(img.scanLine(l))[i]
                              : reinterpret_cast<quint32 *>(img.scanLine(i))[l];
        };
        for (int i = 0; i < len; ++i)
            buf[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        // Pixels beyond the edge add nothing but still count in the divisor, so they act as
        // transparent ones and the shadow fades out towards the image edge.
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= len)
                return;
            const quint32 px = buf[i];
            sum[0] += sign * int(px >> 24);
            sum[1] += sign * int((px >> 16) & 0xff);
            sum[2] += sign * int((px >> 8) & 0xff);
            sum[3] += sign * int(px & 0xff);
        };
        // Primes the sum for pixel 0; each later step adds one pixel in front and drops one
        // behind. With radius 1 the window is 3, and alphas 0, 0, 255, 0, 0 become 0, 85, 85, 85,
        // 0.
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < len; ++i) {
            at(i) = (quint32(sum[0] / window) << 24) | (quint32(sum[1] / window) << 16)
                    | (quint32(sum[2] / window) << 8) | quint32(sum[3] / window);
            add(i + radius + 1, 1);
            add(i - radius, -1);
        }
    }
}

// Returns an image of a blurred rounded box, with the box inset by margin on each side so that the
// blur has room. The caller must move the image up and left by margin when drawing it. Images are
// kept in a static cache without a lock, so calls belong on the GUI thread.
QImage blurredBox(QSizeF size, qreal radius, qreal blur, const QColor &colour, qreal dpr, int &margin)
{
    // Turns the blur radius into the standard deviation of a Gaussian, and the margin covers 2.5
    // of these. A blur of 9 gives 9 * 0.57735 + 0.5, about 5.7, and a margin of 15. The margin is
    // worked out before the cache lookup, because a hit has to report it too.
    const qreal sigma = blur * 0.57735 + 0.5;
    margin = int(std::ceil(sigma * 2.5));
    // Sizes are in device pixels and the 0.5 rounds to the nearest whole one. A 100 by 40 box with
    // margin 15 gives 130 by 70 at ratio 1 and 260 by 140 at ratio 2.
    const QSize px((size.width() + 2 * margin) * dpr + 0.5, (size.height() + 2 * margin) * dpr + 0.5);
    // The key holds what the pixels depend on: size, radius, blur, colour and device ratio. A new
    // input to the drawing has to be added here, or one box would get another's image.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(px.width())
                            .arg(px.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(colour.rgba())
                            .arg(dpr);
    // The limit is in bytes, as each image is inserted with its byte size as its cost: about 8 MB,
    // after which the least recently used ones are dropped.
    static QCache<QString, QImage> cache(8 * 1024 * 1024);
    if (QImage *hit = cache.object(key))
        return *hit;
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the blur writes to the scan lines directly.
        // Scaling by the ratio lets the box be drawn in logical units.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), size), radius, radius);
    }
    // Box sizes for three passes that together match sigma.
    const qreal s = sigma * dpr;
    // A box of width w has variance (w * w - 1) / 12, and the variances of three passes add up.
    // Solving for w and taking half of w - 1 gives the radius. For s = 5.7 the root is about 11.4,
    // so r is 5 and the window 11. At least 1 is used, so even a tiny blur softens the edge.
    const int r = std::max(1, int(std::lround((std::sqrt(12.0 * s * s / 3.0 + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(img, r, true);
        boxBlur(img, r, false);
    }
    img.setDevicePixelRatio(dpr);
    // The cache owns the new copy and may delete it at once if it costs more than the whole limit.
    // That is why the function returns img and does not read the entry back.
    cache.insert(key, new QImage(img), int(img.sizeInBytes()));
    return img;
}

// Builds a rectangle clockwise from the top edge, with a separate radius for each corner (top
// left, top right, bottom right, bottom left). A radius of 0 gives a sharp corner, as the lines
// already meet there and the arc has no size. The rectangle must not have a negative width or
// height, since the clamp needs an upper bound of at least 0.
QPainterPath roundedPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl)
{
    // Keeps two neighbouring arcs from overlapping. In a 40 by 20 rectangle a radius of 16 is cut
    // to 10, which gives a pill.
    auto clampR = [&](qreal v) { return std::clamp<qreal>(v, 0, std::min(r.width(), r.height()) / 2); };
    tl = clampR(tl), tr = clampR(tr), br = clampR(br), bl = clampR(bl);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt measures angles counterclockwise from three o'clock, so the sweep of -90 runs clockwise,
    // from the top (90) to the right side (0). The other three corners follow in the same way.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

// ---- builder ----------------------------------------------------------------------------------

RuvoColorScheme ruvoColorScheme(const RuvoTokens &t)
{
    const bool dark = t.brightness == Brightness::dark;
    RuvoColorScheme s;
    s.brightness = t.brightness;
    s.primary = t.accent;
    s.onPrimary = t.onAccent;
    s.secondary = t.inkMuted;
    s.onSecondary = dark ? t.desk : t.surface;
    s.error = t.danger;
    s.onError = t.onDanger;
    s.surface = t.surface;
    s.onSurface = t.ink;
    s.primaryContainer = t.fillStrong;
    s.onPrimaryContainer = t.ink;
    s.secondaryContainer = t.fillSubtle;
    s.onSecondaryContainer = t.ink;
    s.tertiary = t.signal;
    s.onTertiary = t.onSignal;
    s.tertiaryContainer = t.highlight;
    s.onTertiaryContainer = t.ink;
    s.errorContainer = t.dangerSoft;
    s.onErrorContainer = t.ink;
    s.surfaceDim = dark ? t.canvas : t.fillSubtle;
    s.surfaceBright = dark ? t.raised : t.surface;
    s.surfaceContainerLowest = dark ? t.desk : t.surface;
    s.surfaceContainerLow = t.canvas;
    s.surfaceContainer = dark ? t.surface : t.canvas;
    s.surfaceContainerHigh = dark ? t.raised : t.fillSubtle;
    s.surfaceContainerHighest = dark ? t.deskSelected : t.fillStrong;
    s.onSurfaceVariant = t.inkMuted;
    s.outline = t.inkFaint;
    s.outlineVariant = t.line;
    s.shadow = dark ? kBlack : t.desk;
    s.scrim = kBlack;
    s.inverseSurface = dark ? t.ink : t.desk;
    s.onInverseSurface = dark ? t.desk : t.deskInk;
    s.inversePrimary = QColor::fromRgba(dark ? 0xFF16233F : 0xFFA9C0E7);
    s.surfaceTint = kTransparent;
    return s;
}

// Disabled wins over selected, and selected over normal, but a colour that was left out is
// skipped. So a disabled and selected control with no disabled colour gets its selected colour,
// and one with neither gets the normal one.
QColor StateColor::resolve(bool enabled, bool isSelected) const
{
    if (!enabled && disabled.isValid())
        return disabled;
    if (isSelected && selected.isValid())
        return selected;
    return normal;
}

const ButtonStyle &RuvoTheme::button(ButtonKind kind) const
{
    switch (kind) {
    case ButtonKind::filled: return filledButton;
    case ButtonKind::outlined: return outlinedButton;
    case ButtonKind::text: return textButton;
    case ButtonKind::icon: return iconButton;
    case ButtonKind::segment: return segmentedButton;
    case ButtonKind::chip: return chip;
    case ButtonKind::menuItem: return menuButton;
    }
    // Reached when the value is outside the enum, which can happen because buttonKind casts a
    // plain int from a widget property.
    return outlinedButton;
}

RuvoThemePtr ruvoTheme(const RuvoTokens &tokens, const RuvoType &type)
{
    ++g_buildCount;
    return build(tokens, type, ruvoColorScheme(tokens));
}

int ruvoThemeBuildCount() { return g_buildCount.load(); }

RuvoThemePtr ruvoThemeWithScheme(const RuvoTokens &tokens, const RuvoType &type, const RuvoColorScheme &scheme)
{
    ++g_buildCount;
    return build(tokens, type, scheme);
}

// Makes an in-between theme for a transition, with t as the position from a to b. Only the tokens
// and the type scale are blended; all styles, and the scheme, are derived again from the result. A
// scheme passed to ruvoThemeWithScheme is therefore not carried into the blend. Each call returns
// a new pointer, which a theme host sees as a change and spreads to its widgets.
RuvoThemePtr lerpTheme(const RuvoTheme &a, const RuvoTheme &b, double t)
{
    const RuvoTokens tokens = a.tokens.lerp(b.tokens, t);
    // Type scales are often the same on both sides, and then the blend is skipped and the sizes
    // stay exactly as they were.
    const RuvoType type = a.type == b.type ? a.type : a.type.lerp(b.type, t);
    RuvoColorScheme scheme = ruvoColorScheme(tokens);
    return build(tokens, type, scheme);
}

RuvoThemePtr fallbackTheme()
{
    // Built once, on first use, and then the same pointer each time. RuvoThemeHost compares themes
    // by pointer, so a new object for each call would make a host without a parent refresh on
    // every lookup.
    static const RuvoThemePtr theme = build(RuvoTokens::clearDeskLight(), RuvoType::desktopSet(),
                                            ruvoColorScheme(RuvoTokens::clearDeskLight()));
    return theme;
}

// Returns a wide soft shadow and a tight one close to the edge, both moved downwards. For an
// elevation of 6 the first has offset 3, blur 9 and 16 % strength, and the second offset 1, blur 3
// and 8 %. Zero or less gives an empty list.
QList<BoxShadow> elevationShadows(qreal elevation, const QColor &shadowColour)
{
    if (elevation <= 0)
        return {};
    // The strength is a share of the colour's own alpha, so a shadow colour that is already
    // translucent becomes fainter still and is not raised to 16 %.
    auto tinted = [&](qreal alpha) { return withAlpha(shadowColour, shadowColour.alphaF() * alpha); };
    return {BoxShadow{tinted(0.16), 0, elevation / 2, elevation * 1.5, 0},
            BoxShadow{tinted(0.08), 0, 1, elevation / 2, 0}};
}

// Paints the shadows in list order, so later ones lie on top. The blurred images cover the inside
// of the box too, so the caller has to paint the box after this, as BoxDecoration::paint does.
void paintBoxShadows(QPainter &p, const QRectF &box, qreal radius, const QList<BoxShadow> &shadows)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    for (const BoxShadow &s : shadows) {
        if (s.color.alpha() == 0)
            continue;
        const QRectF r = box.translated(s.dx, s.dy).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius,
                                                             s.spreadRadius);
        // A negative spread can shrink the shadow to nothing, for instance -10 on a box 20 high;
        // there is then nothing to blur.
        if (r.isEmpty())
            continue;
        const qreal rr = std::max<qreal>(0, radius + s.spreadRadius);
        // Below half a unit the shadow is drawn as a plain shape, without making or caching an
        // image.
        if (s.blurRadius < 0.5) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(s.color);
            // Only the part outside the box shows: the box itself is painted over it.
            QPainterPath outer;
            outer.addRoundedRect(r, rr, rr);
            QPainterPath inner;
            inner.addRoundedRect(box, radius, radius);
            p.drawPath(outer.subtracted(inner));
            p.restore();
            continue;
        }
        int margin = 0;
        const QImage img = blurredBox(r.size(), rr, s.blurRadius, s.color, dpr, margin);
        // The offset and position are in logical units. The image carries its device pixel ratio,
        // so it comes out at its logical size and not twice as big on a screen of ratio 2.
        p.drawImage(r.topLeft() - QPointF(margin, margin), img);
    }
}

// Paints from back to front: shadows, fill, border. Invalid or fully transparent colours are
// skipped, so a decoration may leave out any part. The painter's state is saved and restored
// around it.
void BoxDecoration::paint(QPainter &p, const QRectF &rect) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintBoxShadows(p, rect, radius, shadows);
    p.setPen(Qt::NoPen);
    if (fill.isValid() && fill.alpha() > 0) {
        p.setBrush(fill);
        p.drawRoundedRect(rect, radius, radius);
    }
    if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
        // A pen is centred on its path, so the path is moved in by half the width to keep the
        // whole border inside the rectangle. With width 1 and radius 12 the path is inset by 0.5
        // and has radius 11.5, and its outer edge then follows the fill's corner.
        const qreal half = borderWidth / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, borderWidth));
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half),
                          std::max<qreal>(0, radius - half));
    }
    p.restore();
}

BoxDecoration softSurfaceDecoration(const RuvoTokens &tokens, std::optional<QColor> color)
{
    return BoxDecoration{color.value_or(tokens.surface), tokens.surfaceLine, 1, 12, {}};
}

// ---- widget properties ------------------------------------------------------------------------

namespace {

constexpr char kRoleProp[] = "ruvoTextRole";
constexpr char kColourProp[] = "ruvoTextColour";
constexpr char kKindProp[] = "ruvoButtonKind";
constexpr char kSegmentProp[] = "ruvoSegment";
constexpr char kSwitchProp[] = "ruvoSwitch";
constexpr char kErrorProp[] = "ruvoError";
constexpr char kSurfaceProp[] = "ruvoSurface";
// Marks a font as set by the theme. Qt's WA_SetFont cannot tell a font set by the screen from one
// set here, and without the mark the first themed font would look like the screen's and would not
// change with the next theme.
constexpr char kAutoFontProp[] = "_ruvoAutoFont";

// Transparent room on each side of a popup for its shadow. The menu panel width, submenu overlap,
// tooltip margins and the painting of both all use it and have to agree, or contents would shift
// against the painted panel.
constexpr int kPopupShadowRoom = 12;

// Qt's tooltip label is a private class, so it can be recognised only by its class name and not
// with qobject_cast.
bool isTooltip(const QWidget *w) { return w && w->inherits("QTipLabel"); }

bool isTextArea(const QWidget *w) { return qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w); }

bool isSwitch(const QWidget *w) { return w && w->property(kSwitchProp).toBool(); }

SegmentPosition segmentPosition(const QWidget *w)
{
    const QVariant v = w ? w->property(kSegmentProp) : QVariant();
    return v.isValid() ? static_cast<SegmentPosition>(v.toInt()) : SegmentPosition::only;
}

// The font a standard control takes from the theme, if any.
std::optional<QFont> controlFont(const QWidget *w, const RuvoTheme &th)
{
    if (isTooltip(w))
        return th.tooltip.text.font();
    if (qobject_cast<const QMenu *>(w))
        return th.menu.text.font();
    // These have to come before the QAbstractButton test, as both are subclasses of it and would
    // otherwise get the font of an outlined button.
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return th.type.body.font();
    if (qobject_cast<const QAbstractButton *>(w)) {
        const ButtonKind kind = buttonKind(w);
        // The font set on the widget is what Qt measures the label with. The selected style is
        // used in both states, while drawButtonLabel picks the style that fits the current state.
        return th.button(kind).selectedText.font();
    }
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || qobject_cast<const QComboBox *>(w) || isTextArea(w))
        return th.input.text.font();
    return std::nullopt;
}

// Dialogs differ from other windows only in their background, which is set in all three groups so
// that it does not change when the dialog is inactive or disabled.
QPalette windowPalette(const QWidget *w, const RuvoTheme &th)
{
    QPalette pal = th.palette;
    if (qobject_cast<const QDialog *>(w)) {
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, QPalette::Window, th.dialog.background);
    }
    return pal;
}

void setFontIfOurs(QWidget *w, const QFont &f)
{
    // A font the screen set itself stays.
    if (w->testAttribute(Qt::WA_SetFont) && !w->property(kAutoFontProp).toBool())
        return;
    // Also sets a font that already matches by inheritance. Until it is set explicitly, the widget
    // would follow any later font change of its parent.
    if (w->font() != f || !w->testAttribute(Qt::WA_SetFont))
        w->setFont(f);
    w->setProperty(kAutoFontProp, true);
}

// Applies to one widget the theme's palette, font and text colour as its type and properties ask.
// It can be run again at any time: after a theme change, when a property changes and when the
// style polishes the widget. It does not touch the widget's children; propagateTheme walks those.
void applyWidgetTheme(QWidget *w, const RuvoTheme &th)
{
    // Windows do not inherit their parent's palette. A widget without a parent is left alone: it
    // is usually on its way into a layout, and the application palette is the system's.
    if (w->isWindow() && w->parentWidget() && !qobject_cast<RuvoThemeHost *>(w))
        w->setPalette(windowPalette(w, th));
    const QVariant role = w->property(kRoleProp);
    // An explicit role comes before the font for the widget's type, and also replaces a font the
    // screen set, since asking for a role is itself the screen's choice.
    if (role.isValid()) {
        const QFont f = th.type.role(static_cast<TextRole>(role.toInt())).font();
        if (w->font() != f || !w->testAttribute(Qt::WA_SetFont))
            w->setFont(f);
        w->setProperty(kAutoFontProp, true);
    } else if (auto f = controlFont(w, th)) {
        setFontIfOurs(w, *f);
    }
    const QVariant colour = w->property(kColourProp);
    if (colour.isValid()) {
        const QColor c = th.tokens.colour(static_cast<Token>(colour.toInt()));
        QPalette pal = w->palette();
        // The Disabled group is left as it is, so a label with its own colour still turns muted
        // when it is disabled.
        for (auto g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::WindowText, c);
            pal.setColor(g, QPalette::Text, c);
            pal.setColor(g, QPalette::ButtonText, c);
        }
        // The resolve mask records which roles were set explicitly. It is compared too because
        // equal colours may just be inherited, and would then be lost when the parent's palette
        // changes. If both match, setPalette is skipped and no needless palette change events go
        // out.
        if (pal != w->palette() || pal.resolveMask() != w->palette().resolveMask())
            w->setPalette(pal);
    }
}

} // namespace

// Walks the tree below w depth first. Each child gets its fonts and colours before it receives the
// change event, so a handler sees the new state of its own widget, and its children follow after
// the handler has run, so widgets added by the handler are covered too.
void propagateTheme(QWidget *w, const RuvoTheme &th)
{
    // A copy, as event handlers may add children while the loop runs. It holds plain pointers, so
    // a handler must not delete sibling widgets directly.
    const QObjectList kids = w->children();
    for (QObject *o : kids) {
        auto *child = qobject_cast<QWidget *>(o);
        if (!child)
            continue;
        // A nested host stops the walk. It works out its own theme from the new inherited one and,
        // if that differs from its current one, spreads it through its own subtree; going on from
        // here would overwrite that with the outer theme.
        if (auto *host = qobject_cast<RuvoThemeHost *>(child)) {
            host->refreshTheme();
            continue;
        }
        applyWidgetTheme(child, th);
        RuvoThemeChangeEvent ev;
        QCoreApplication::sendEvent(child, &ev);
        child->update();
        propagateTheme(child, th);
    }
}

QEvent::Type RuvoThemeChangeEvent::eventType()
{
    // The number is registered once and reused. Registering it on each call would give events that
    // no handler could compare against.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

RuvoThemeHost::RuvoThemeHost(QWidget *parent) : QWidget(parent) {}

RuvoThemeHost::~RuvoThemeHost() = default;

// Brings the theme up to date on demand. Moving an ancestor to another place sends this host no
// parent change, so each call compares the theme inherited now with the one last used, and
// refreshes if they differ. The lookup goes through the hosts above, which check themselves in the
// same way.
RuvoThemePtr RuvoThemeHost::theme() const
{
    // While a refresh runs, the stored pointer is returned as it is, which stops a loop: the
    // refresh styles descendants, and their lookups come back here. During the very first refresh
    // it may still be null, and RuvoContext::themeOf then goes on to the next host above.
    if (!m_refreshing) {
        const RuvoThemePtr inherited = parentWidget() ? RuvoContext::themeOf(parentWidget()) : fallbackTheme();
        if (!m_theme || inherited != m_inherited)
            const_cast<RuvoThemeHost *>(this)->refreshTheme();
    }
    return m_theme;
}

// The base version passes the inherited theme on unchanged, so a plain host shares its parent's
// pointer. A null result is treated by refreshTheme in the same way.
RuvoThemePtr RuvoThemeHost::deriveTheme(const RuvoThemePtr &inherited) { return inherited; }

// Derives the host's theme and, if the pointer changed, applies it to the host and everything
// below. Themes are compared by identity, not by content: a deriveTheme that returns a new object
// with equal values still restyles the whole subtree.
void RuvoThemeHost::refreshTheme()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    const RuvoThemePtr inherited = parentWidget() ? RuvoContext::themeOf(parentWidget()) : fallbackTheme();
    // Stored even if the derived theme turns out the same, or theme() would find a difference on
    // each call and refresh again and again.
    m_inherited = inherited;
    RuvoThemePtr mine = deriveTheme(inherited);
    if (!mine)
        mine = inherited;
    const bool changed = mine != m_theme;
    if (changed) {
        // Has to come before propagateTheme, since nested hosts and the style look the theme up
        // through this host and must find the new one.
        m_theme = mine;
        setPalette(mine->palette);
        setFont(mine->font);
        propagateTheme(this, *mine);
    }
    // Cleared before the signal, so a slot that calls theme() or refreshTheme() gets the normal
    // behaviour and not the early return.
    m_refreshing = false;
    if (changed)
        emit themeChanged();
}

bool RuvoThemeHost::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
        refreshTheme();
        break;
    case QEvent::Polish:
    case QEvent::Show:
        theme(); // catches a move of an ancestor into another window
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// Finds the nearest host, starting with the widget itself, and asks it for its theme. The climb
// goes on through windows, so a dialog with a parent takes the theme of the screen that opened it.
// A null widget, or one with no host above, gets the fallback theme, so the result is not null.
RuvoThemePtr RuvoContext::themeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<const RuvoThemeHost *>(w)) {
            if (RuvoThemePtr t = host->theme())
                return t;
        }
    }
    return fallbackTheme();
}

RuvoContext RuvoContext::of(const QWidget *widget) { return RuvoContext(themeOf(widget)); }

// Stores the role as a property and applies it at once. The property is what keeps the choice
// through later theme changes. Leaving out the colour keeps one that was set earlier. The widget
// must not be null.
void setTextRole(QWidget *widget, TextRole role, std::optional<Token> colour)
{
    widget->setProperty(kRoleProp, static_cast<int>(role));
    if (colour)
        widget->setProperty(kColourProp, static_cast<int>(*colour));
    applyWidgetTheme(widget, RuvoContext::of(widget).theme());
}

void setTextColour(QWidget *widget, Token colour)
{
    widget->setProperty(kColourProp, static_cast<int>(colour));
    applyWidgetTheme(widget, RuvoContext::of(widget).theme());
}

void setButtonKind(QAbstractButton *button, ButtonKind kind)
{
    button->setProperty(kKindProp, static_cast<int>(kind));
    applyWidgetTheme(button, RuvoContext::of(button).theme());
    // The kinds have different padding and minimum sizes, so the layout has to ask for the size
    // hint again; a repaint alone would squeeze the button into its old space.
    button->updateGeometry();
    button->update();
}

// Reads the stored kind, or picks a default from the widget type: tool buttons count as icon
// buttons and all else as outlined, including a null widget.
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
    // Position changes only which corners are round and where the border runs, not the size, so a
    // repaint is enough.
    button->update();
}

void setSwitchLook(QAbstractButton *checkBox, bool on)
{
    checkBox->setProperty(kSwitchProp, on);
    // A switch has a wider indicator than a check box (see pixelMetric), so the size hint changes
    // with the look.
    checkBox->updateGeometry();
    checkBox->update();
}

void setFieldError(QWidget *field, bool error)
{
    if (field->property(kErrorProp).toBool() == error)
        return;
    field->setProperty(kErrorProp, error);
    field->update();
}

// Checks the field first and goes up only from line edits, so a line edit in a spin box finds the
// error flag on the spin box. The climb ends at the first widget that is not a line edit, after
// checking it, and at a window, so an error set on a larger container further up does not reach
// its fields.
bool fieldError(const QWidget *field)
{
    // A line edit inside a combo or spin box shows its parent's state.
    for (const QWidget *w = field; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property(kErrorProp).toBool())
            return true;
        if (!qobject_cast<const QLineEdit *>(w))
            break;
    }
    return false;
}

// The space around a surface that its shadow needs. pixelMetric adds it to the frame width, which
// pushes the contents inwards, and drawFrame insets the painted panel by the same amount; the two
// must stay equal.
int shadowMargin(Surface surface)
{
    switch (surface) {
    case Surface::panel:
    case Surface::snackBar:
    case Surface::tooltip: return kPopupShadowRoom;
    case Surface::dialog: return 20;
    case Surface::none:
    case Surface::card:
    case Surface::soft: return 0;
    }
    return 0;
}

void setSurface(QFrame *frame, Surface surface)
{
    frame->setProperty(kSurfaceProp, static_cast<int>(surface));
    // A styled panel takes its frame width from the style, which is how the shadow margin reaches
    // the frame's contents. NoFrame removes the width again when the surface is taken off.
    frame->setFrameShape(surface == Surface::none ? QFrame::NoFrame : QFrame::StyledPanel);
    frame->update();
}

Surface surfaceOf(const QWidget *widget)
{
    const QVariant v = widget ? widget->property(kSurfaceProp) : QVariant();
    return v.isValid() ? static_cast<Surface>(v.toInt()) : Surface::none;
}

// ---- the application style --------------------------------------------------------------------

namespace {

BoxDecoration surfaceDecoration(Surface s, const RuvoTheme &th)
{
    switch (s) {
    case Surface::card: return th.card.decoration();
    case Surface::soft: return softSurfaceDecoration(th.tokens);
    case Surface::panel: return th.menu.decoration();
    case Surface::snackBar: return th.snackBar.decoration();
    case Surface::dialog: return th.dialog.decoration();
    case Surface::tooltip: return th.tooltip.decoration();
    case Surface::none: break;
    }
    return {};
}

// Draws an open arrow centred in r. The size is the length of its long side and the depth is half
// of it: size 8 pointing down goes from (-4, -2) through (0, 2) to (4, -2) around the centre. Any
// other arrow type returns before the painter is touched.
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
    default: return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
    p->restore();
}

// The three points are fractions of the rectangle, so the mark scales with it. The pen scales too,
// at a ninth of the width (about 1.8 for 16), but not below 1.5, so that small marks stay
// readable.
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

struct InputState {
    bool enabled, focused, error;
};

// Picks one border by priority: disabled, then error, then focus. A disabled field shows no error,
// and a focused field with an error keeps the error colour but takes the thicker focus width. The
// fill is the same in all states.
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

// Application style on top of Fusion. Controls handled here are measured by pixelMetric,
// sizeFromContents and the sub-rectangle methods and painted by the draw methods; what they do not
// handle goes to the proxy base. Measuring and painting share paddings and constants, so a change
// to one usually needs the same change in the other. The object holds no theme, so a theme change
// does not need a new style.
class RuvoStyle : public QProxyStyle {
public:
    RuvoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Climbs the parent chain on each call. A null widget, which Qt may pass, gets the fallback
    // theme. Keeping the returned pointer for the length of a paint keeps the theme alive during
    // it.
    static RuvoThemePtr themeFor(const QWidget *w) { return RuvoContext::themeOf(w); }

    // Runs once the base style has done its part, so that the settings here are the last ones. It
    // also themes widgets created after their host was last refreshed, which propagateTheme has
    // not visited.
    void polish(QWidget *w) override
    {
        QProxyStyle::polish(w);
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSlider *>(w)
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            w->setAttribute(Qt::WA_Hover);
        if (qobject_cast<QMenu *>(w) || isTooltip(w))
            w->setAttribute(Qt::WA_TranslucentBackground);
        const RuvoThemePtr th = themeFor(w);
        if (isTooltip(w)) {
            w->setContentsMargins(tooltipMargins(*th));
            // The label resets its margins when it sets its frame, after polishing: put them back.
            w->installEventFilter(this);
        }
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && isTextArea(w))
            area->viewport()->setAutoFillBackground(false);
        applyWidgetTheme(w, *th);
    }

    // Shadow room plus padding: 12 + 8 = 20 at the sides and 12 + 4 = 16 above and below. The
    // tooltip is painted inset by the 12, so the text keeps just the padding from the visible
    // edge.
    static QMargins tooltipMargins(const RuvoTheme &th)
    {
        const int h = kPopupShadowRoom + int(th.tooltip.paddingH);
        const int v = kPopupShadowRoom + int(th.tooltip.paddingV);
        return QMargins(h, v, h, v);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ContentsRectChange) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && isTooltip(w)) {
                const QMargins want = tooltipMargins(*themeFor(w));
                // Setting margins sends another change of the contents rectangle and so comes back
                // here. The comparison ends that after one round.
                if (w->contentsMargins() != want)
                    w->setContentsMargins(want);
            }
        }
        return QProxyStyle::eventFilter(o, e);
    }

    int pixelMetric(PixelMetric m, const QStyleOption *opt, const QWidget *w) const override
    {
        switch (m) {
        case PM_ButtonMargin:
        case PM_ButtonDefaultIndicator:
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
        case PM_MenuHMargin:
        case PM_MenuDesktopFrameWidth:
        case PM_MenuTearoffHeight:
            // These are zero because the padding comes from the theme: sizeFromContents adds it
            // for buttons, menu items inset themselves, and the focus ring is drawn inside the
            // button. Values from the base style would be added on top of it.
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
            if (isSwitch(w)) {
                // Sizes the switch from the compact control height, less 2 above and below. A
                // height of 28 would give 24 high and round(24 * 1.8) = 43 wide.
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
            // One for the border, plus the shadow room on translucent menus, so 13: the items then
            // start just inside the painted panel edge.
            return (w && w->testAttribute(Qt::WA_TranslucentBackground)) ? kPopupShadowRoom + 1 : 1;
        case PM_MenuVMargin:
            return int(themeFor(w)->menu.paddingV);
        case PM_SubMenuOverlap:
            // Both the menu and its submenu have 12 of transparent room where they meet. Pulling
            // the submenu back by 24 closes that gap, which would otherwise look like a space
            // between the panels.
            return -2 * kPopupShadowRoom;
        case PM_ToolTipLabelFrameWidth:
            // Qt's tooltip label adds 1 to this value and uses the sum as its own margin. That
            // makes 0 and leaves the spacing to tooltipMargins.
            return -1;
        case PM_DefaultFrameWidth: {
            const Surface s = surfaceOf(w);
            // The extra 1 is the border line. A dialog surface comes to 20 + 1 = 21, a panel to 13
            // and a card to 1.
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
            return 255;
        // No window masks: a mask has hard pixel edges and would cut off the shadow, while the
        // rounded shapes here are painted with smooth transparent edges.
        case SH_ToolTip_Mask:
        case SH_Menu_Mask:
        case SH_EtchDisabledText:
        case SH_DitherDisabledText:
        case SH_Menu_FlashTriggeredItem:
        case SH_DialogButtonBox_ButtonsHaveIcons:
            return 0;
        case SH_ComboBox_Popup:
        case SH_ItemView_ShowDecorationSelected:
            return 1;
        default:
            return QProxyStyle::styleHint(hint, opt, w, ret);
        }
    }

    QSize sizeFromContents(ContentsType ct, const QStyleOption *opt, const QSize &cs, const QWidget *w) const override
    {
        switch (ct) {
        case CT_PushButton: {
            const RuvoThemePtr th = themeFor(w);
            const ButtonKind kind = buttonKind(w);
            const ButtonStyle &bs = th->button(kind);
            // A chip's label has its own padding besides the chip's: 8 + 4 = 12 on each side, so a
            // content width of 40 gives 64.
            qreal pad = bs.paddingH + (kind == ButtonKind::chip ? th->chipLabelPadding : 0);
            const qreal width = std::max<qreal>(cs.width() + 2 * pad, bs.minimumSize.width());
            const qreal height = std::max<qreal>(cs.height(), bs.minimumSize.height());
            return QSize(int(std::ceil(width)), int(std::ceil(height)));
        }
        case CT_ToolButton: {
            // Tool buttons are measured as icon buttons whatever kind is set on them, and
            // drawComplexControl paints their panel in the same way.
            const ButtonStyle &bs = themeFor(w)->iconButton;
            return QSize(std::max(cs.width() + 10, int(bs.minimumSize.width())),
                         std::max(cs.height() + 10, int(bs.minimumSize.height())));
        }
        case CT_LineEdit: {
            const RuvoThemePtr th = themeFor(w);
            const auto *f = qstyleoption_cast<const QStyleOptionFrame *>(opt);
            // A line edit without a frame, such as the one inside a combo or spin box, gets no
            // padding, as the outer control has already added it.
            if (f && f->lineWidth <= 0)
                return cs;
            const InputStyle &in = th->input;
            // Qt's line edit has counted a margin of 1 above and below and 2 at each side. These
            // are taken off again so that the theme's padding is the whole distance. With a text
            // height of 20, so cs.height() 22, a line height of 20 and padding 6, both terms are
            // 32.
            const int h = int(std::ceil(std::max(cs.height() - 2 + 2 * in.paddingV,
                                                  in.text.lineHeight() + 2 * in.paddingV)));
            return QSize(cs.width() + int(2 * (in.paddingH - 2)), h);
        }
        case CT_ComboBox:
        case CT_SpinBox: {
            const RuvoThemePtr th = themeFor(w);
            const InputStyle &in = th->input;
            const int h = int(std::ceil(std::max(cs.height() + 2 * in.paddingV, in.text.lineHeight() + 2 * in.paddingV)));
            // Room for the arrow on the right. subControlRect uses the same widths, iconBox for a
            // combo box and 20 for the spin buttons, so the text does not run under the arrow.
            const int arrow = ct == CT_ComboBox ? int(in.iconBox) : 20;
            return QSize(cs.width() + int(in.paddingH) + arrow, h);
        }
        case CT_CheckBox:
        case CT_RadioButton: {
            const QSize base = QProxyStyle::sizeFromContents(ct, opt, cs, w);
            return QSize(base.width(), std::max(base.height(), int(themeFor(w)->type.compactControlHeight)));
        }
        case CT_MenuItem: {
            const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(opt);
            const RuvoThemePtr th = themeFor(w);
            if (mi && mi->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(cs.width(), 9);
            const ButtonStyle &bs = th->menuButton;
            // The item's width is built from the same parts drawMenuItem lays out: padding 12 and
            // inset 4 on both sides (32 in all), then the icon column with a gap of 8, 16 for a
            // submenu arrow and 24 between the label and its shortcut. A new part in the painting
            // needs its room here, as the text is not shortened there.
            int width = cs.width() + int(2 * bs.paddingH) + 8; // 4 inset each side
            // The icon column is kept for all items as soon as one has an icon or can be checked,
            // so that the labels line up.
            if (mi && (mi->maxIconWidth > 0 || mi->menuHasCheckableItems))
                width += int(bs.iconSize) + 8;
            if (mi && mi->menuItemType == QStyleOptionMenuItem::SubMenu)
                width += 16;
            if (mi && mi->text.contains(QLatin1Char('\t')))
                width += 24;
            return QSize(std::max(width, int(bs.minimumSize.width())),
                         std::max(cs.height() + 8, int(bs.minimumSize.height())));
        }
        case CT_ProgressBar:
            return QSize(cs.width(), 4);
        case CT_ItemViewItem: {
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
                // The line edit adds 2 of its own at each side, so the rectangle is inset by 2
                // less than the padding: 10 for a padding of 12.
                const int pad = int(themeFor(w)->input.paddingH) - 2;
                return opt->rect.adjusted(pad, 1, -pad, -1);
            }
            return opt->rect;
        }
        case SE_PushButtonFocusRect:
            return opt->rect;
        case SE_ProgressBarGroove:
        case SE_ProgressBarContents:
            return opt->rect;
        case SE_ProgressBarLabel:
            return QRect();
        default:
            return QProxyStyle::subElementRect(se, opt, w);
        }
    }

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc, const QWidget *w) const override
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
            case SC_ComboBoxFrame: return r;
            // The arrow takes the last iconBox pixels; the + 1 is there because QRect::right() is
            // the last pixel inside. At width 200 with a box of 32 it covers 168 to 199, and the
            // edit field 12 to 167. visualRect mirrors both in right-to-left layouts.
            case SC_ComboBoxArrow: return visualRect(opt->direction, r, QRect(r.right() - arrow + 1, r.top(), arrow, r.height()));
            case SC_ComboBoxEditField:
                return visualRect(opt->direction, r,
                                  QRect(r.left() + int(in.paddingH), r.top() + 2, r.width() - int(in.paddingH) - arrow, r.height() - 4));
            case SC_ComboBoxListBoxPopup: return r;
            default: break;
            }
        }
        if (cc == CC_SpinBox) {
            const InputStyle &in = themeFor(w)->input;
            const QRect r = opt->rect;
            const int bw = 20;
            const int half = r.height() / 2;
            switch (sc) {
            case SC_SpinBoxFrame: return r;
            // The buttons stand one above the other, 20 wide. At width 100 they cover 76 to 95,
            // and the edit field below covers 10 to 74, so the two do not overlap. For an odd
            // height the lower button gets the extra pixel.
            case SC_SpinBoxUp: return visualRect(opt->direction, r, QRect(r.right() - bw - 3, r.top() + 2, bw, half - 2));
            case SC_SpinBoxDown: return visualRect(opt->direction, r, QRect(r.right() - bw - 3, r.top() + half, bw, r.height() - half - 2));
            case SC_SpinBoxEditField:
                return visualRect(opt->direction, r,
                                  QRect(r.left() + int(in.paddingH) - 2, r.top() + 2, r.width() - int(in.paddingH) - bw - 3, r.height() - 4));
            default: break;
            }
        }
        return QProxyStyle::subControlRect(cc, opt, sc, w);
    }

    // Works out the scroll bar's parts for both painting and hit testing, so the thumb reacts
    // where it is seen. The whole length is track: there are no arrow buttons, and asking for one
    // returns an empty rectangle.
    QRect scrollBarRect(const QStyleOptionSlider *sb, SubControl sc) const
    {
        const QRect r = sb->rect;
        const bool horizontal = sb->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        const int range = sb->maximum - sb->minimum;
        int sliderLength = length;
        if (range > 0) {
            // The thumb's share of the track is the visible page's share of the content. With a
            // length of 200, a range of 300 and a page of 100 it is 100 * 200 / 400 = 50. The
            // product is taken in 64 bits, as large documents would overflow an int.
            sliderLength = int(qint64(sb->pageStep) * length / (qint64(range) + sb->pageStep));
            // A thumb stays at least 32 long so that it can be grabbed. The inner min handles a
            // bar shorter than that, where a lower bound of 32 would lie above the upper bound.
            sliderLength = std::clamp(sliderLength, std::min(32, length), length);
        }
        // Maps the value onto the free part of the track, that is, the length less the thumb. In
        // the example above, value 150 of 300 gives 75 of the 150 free pixels, so the thumb covers
        // 75 to 124.
        const int start = sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition,
                                                  length - sliderLength, sb->upsideDown);
        auto along = [&](int from, int len) {
            return horizontal ? QRect(r.left() + from, r.top(), len, r.height())
                              : QRect(r.left(), r.top() + from, r.width(), len);
        };
        switch (sc) {
        case SC_ScrollBarSlider: return along(start, sliderLength);
        case SC_ScrollBarSubPage: return along(0, start);
        case SC_ScrollBarAddPage: return along(start + sliderLength, length - start - sliderLength);
        case SC_ScrollBarGroove: return r;
        default: return QRect();
        }
    }

    SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, const QPoint &pt,
                                     const QWidget *w) const override
    {
        if (cc == CC_ScrollBar) {
            if (const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt)) {
                // The three parts do not overlap and together cover the bar. At either end of the
                // range one page part is empty and contains no point.
                for (SubControl sc : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
                    if (scrollBarRect(sb, sc).contains(pt))
                        return sc;
                return SC_None;
            }
        }
        return QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
    }

    // -- painting --

    void drawButtonPanel(QPainter *p, const QStyleOption *opt, const QWidget *w, const RuvoTheme &th,
                         ButtonKind kind) const
    {
        const ButtonStyle &bs = th.button(kind);
        const bool enabled = opt->state & State_Enabled;
        const bool selected = opt->state & State_On;
        // Pressed, hovered and focused count only while the button is enabled, so a disabled one
        // shows no reaction even if Qt still reports the pointer over it.
        const bool pressed = enabled && (opt->state & State_Sunken);
        const bool hovered = enabled && (opt->state & State_MouseOver);
        const bool focused = enabled && (opt->state & State_HasFocus);
        const QRectF rect = QRectF(opt->rect);

        qreal tl = bs.radius, tr = bs.radius, br = bs.radius, bl = bs.radius;
        if (kind == ButtonKind::segment) {
            SegmentPosition pos = segmentPosition(w);
            // First and last are logical places in the row. In a right-to-left layout the first
            // segment stands at the right end, so the two swap before the corners are chosen: only
            // the outer corners of the row are round.
            if (opt->direction == Qt::RightToLeft) {
                if (pos == SegmentPosition::first)
                    pos = SegmentPosition::last;
                else if (pos == SegmentPosition::last)
                    pos = SegmentPosition::first;
            }
            if (pos == SegmentPosition::middle || pos == SegmentPosition::last)
                tl = bl = 0;
            if (pos == SegmentPosition::middle || pos == SegmentPosition::first)
                tr = br = 0;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedPath(rect, tl, tr, br, bl);
        const QColor bg = bs.background.resolve(enabled, selected);
        if (bg.isValid())
            p->fillPath(shape, bg);
        QColor overlay;
        if (pressed)
            overlay = bs.overlayPressed;
        else if (hovered || focused)
            overlay = bs.overlayHover;
        // A selected segment or chip has a fill that shows its state, and an overlay would blur
        // the difference between selected and not.
        if (overlay.isValid() && !(kind == ButtonKind::segment && selected) && !(kind == ButtonKind::chip && selected))
            p->fillPath(shape, overlay);
        const QColor border = bs.border.resolve(enabled, selected);
        if (border.isValid() && bs.borderWidth > 0) {
            const qreal half = bs.borderWidth / 2;
            // Neighbouring segments share one line.
            QRectF br2 = rect.adjusted(half, half, -half, -half);
            if (kind == ButtonKind::segment) {
                const SegmentPosition pos = segmentPosition(w);
                // Moves the left line half a pen width outside the button, where the widget's edge
                // clips it. With a border of 1, a left-to-right neighbour ending at 100 draws its
                // right line from 99 to 100, and that one line serves both.
                if (pos == SegmentPosition::middle || pos == SegmentPosition::last)
                    br2.setLeft(rect.left() - half);
            }
            p->setPen(QPen(border, bs.borderWidth));
            p->setBrush(Qt::NoBrush);
            p->drawPath(roundedPath(br2, std::max<qreal>(0, tl - half), std::max<qreal>(0, tr - half),
                                    std::max<qreal>(0, br - half), std::max<qreal>(0, bl - half)));
        }
        if (focused && (opt->state & State_KeyboardFocusChange)) {
            // The ring is 2 wide and inset by 1, so it stays fully inside the button and covers
            // the border. It does not need extra size from the layout.
            p->setPen(QPen(th.tokens.emphasis, 2));
            p->setBrush(Qt::NoBrush);
            p->drawPath(roundedPath(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, tl - 1),
                                    std::max<qreal>(0, tr - 1), std::max<qreal>(0, br - 1), std::max<qreal>(0, bl - 1)));
        }
        p->restore();
    }

    // Centres the icon and text as one group and shortens the text if it does not fit. A menu
    // arrow stands at the right edge and is not counted in the group.
    void drawButtonLabel(QPainter *p, const QStyleOptionButton *b, const QWidget *w, const RuvoTheme &th,
                         ButtonKind kind) const
    {
        const ButtonStyle &bs = th.button(kind);
        const bool enabled = b->state & State_Enabled;
        const bool selected = b->state & State_On;
        const QColor fg = bs.foreground.resolve(enabled, selected);
        QFont font = (selected ? bs.selectedText : bs.text).font();
        // Respects a font the screen set itself, by the same test as setFontIfOurs. A font set by
        // the theme is ignored here, since it is the measuring font and not the one for the
        // current state.
        if (w && w->testAttribute(Qt::WA_SetFont) && !w->property(kAutoFontProp).toBool())
            font = w->font();
        p->save();
        p->setFont(font);
        const QFontMetrics fm(font);
        const QSize iconSize = b->icon.isNull() ? QSize() : b->iconSize;
        const int spacing = b->text.isEmpty() || b->icon.isNull() ? 0 : 8;
        // Ampersands mark shortcut letters and are not painted as characters, so they are left out
        // of the width, or labels with a shortcut would sit off centre.
        const int textWidth = b->text.isEmpty() ? 0 : fm.horizontalAdvance(QString(b->text).remove(QLatin1Char('&')));
        const int contentWidth = iconSize.width() + spacing + textWidth;
        const QRect r = b->rect;
        int x = r.left() + (r.width() - contentWidth) / 2;
        if (!b->icon.isNull()) {
            const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
            const QPixmap px = b->icon.pixmap(iconSize, p->device() ? p->device()->devicePixelRatioF() : 1.0, mode,
                                              selected ? QIcon::On : QIcon::Off);
            const QRect ir(x, r.top() + (r.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
            p->drawPixmap(ir, px);
            x += iconSize.width() + spacing;
        }
        if (!b->text.isEmpty()) {
            p->setPen(fg);
            // One more than the measured width, so that rounding does not shorten a label that
            // fits, but not past the button's right edge.
            const QRect tr(x, r.top(), std::min(textWidth + 1, r.right() - x + 1), r.height());
            int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
            flags |= styleHint(SH_UnderlineShortcut, b, w, nullptr) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
            p->drawText(tr, flags, fm.elidedText(b->text, Qt::ElideRight, tr.width() + 1, Qt::TextShowMnemonic));
        }
        if (b->features & QStyleOptionButton::HasMenu) {
            const QRectF ar(r.right() - bs.paddingH - 8, r.top(), 10, r.height());
            drawChevron(p, ar, Qt::DownArrow, fg, 7);
        }
        p->restore();
    }

    // Takes the simple control elements. When an option is not of the expected type, most cases
    // leave the switch and let the base style paint, and elements that are already covered by
    // another call return without painting.
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        switch (ce) {
        case CE_PushButton: {
            const auto *b = qstyleoption_cast<const QStyleOptionButton *>(opt);
            if (!b)
                break;
            const RuvoThemePtr th = themeFor(w);
            const ButtonKind kind = buttonKind(w);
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
        // Nothing to paint: the menu's background, including its margins, has been drawn by
        // PE_PanelMenu. A fill here would square off the rounded corners.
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
        // drawProgress paints the whole bar for CE_ProgressBar, so its parts are left empty;
        // otherwise the base style would draw over it.
        case CE_ProgressBarGroove:
        case CE_ProgressBarContents:
        case CE_ProgressBarLabel:
            return;
        case CE_Splitter: {
            const RuvoThemePtr th = themeFor(w);
            p->fillRect(opt->rect, th->tokens.strongLine);
            return;
        }
        case CE_ToolButtonLabel:
            if (const auto *tb = qstyleoption_cast<const QStyleOptionToolButton *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                // The option is const, so the colours are changed in a copy. The base style then
                // lays out the icon and text but takes the theme's colour for the current state
                // from the palette.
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

    // Lays an item out from left to right: inset, padding, an optional column for a check mark or
    // icon, the label with the shortcut at the far side, and a submenu arrow. The measures match
    // CT_MenuItem in sizeFromContents.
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
        // A disabled item can be reached with the arrow keys, but it gets no highlight.
        const bool selected = enabled && (mi->state & State_Selected);
        const QRectF body = QRectF(r).adjusted(4, 0, -4, 0);
        if (selected)
            p->fillPath(roundedPath(body, bs.radius, bs.radius, bs.radius, bs.radius),
                        (mi->state & State_Sunken) ? bs.overlayPressed : bs.overlayHover);
        const QColor fg = bs.foreground.resolve(enabled, false);
        const QColor iconColour = bs.iconColour.resolve(enabled, false);
        qreal x = body.left() + bs.paddingH;
        const bool leftColumn = mi->maxIconWidth > 0 || mi->menuHasCheckableItems;
        if (leftColumn) {
            const QRectF box(x, r.top() + (r.height() - bs.iconSize) / 2, bs.iconSize, bs.iconSize);
            // A checked item shows its mark in place of its icon: a dot with a radius of a fifth
            // of the icon size for exclusive choices, a tick for the others. An unchecked item
            // shows its icon, if it has one.
            if (mi->checkType != QStyleOptionMenuItem::NotCheckable && mi->checked) {
                if (mi->checkType == QStyleOptionMenuItem::Exclusive) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(th->tokens.accent);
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
        // Qt passes the label and the shortcut in one string with a tab between them. Without a
        // tab the whole string is the label.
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
            // The shortcut and label share one rectangle and are aligned to opposite sides. The
            // gap of 24 in the measured width is what keeps them apart.
            p->drawText(QRectF(x, r.top(), right - x, r.height()), flags | Qt::AlignRight, shortcut);
        }
        p->setPen(fg);
        p->drawText(QRectF(x, r.top(), right - x, r.height()), flags | Qt::AlignLeft, text);
        if (mi->menuItemType == QStyleOptionMenuItem::SubMenu)
            drawChevron(p, QRectF(body.right() - bs.paddingH - 10, r.top(), 10, r.height()),
                        mi->direction == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow, iconColour, 8);
        p->restore();
    }

    // Picks by priority: a surface set with setSurface, then the field look for text areas, then
    // plain lines and boxes by frame shape. The first two leave out the frame shape's own drawing.
    void drawFrame(const QStyleOptionFrame *f, QPainter *p, const QWidget *w) const
    {
        const RuvoThemePtr th = themeFor(w);
        const Surface s = surfaceOf(w);
        if (s != Surface::none) {
            const int m = shadowMargin(s);
            surfaceDecoration(s, *th).paint(*p, QRectF(f->rect).adjusted(m, m, -m, -m));
            return;
        }
        if (isTextArea(w) && f->frameShape != QFrame::NoFrame) {
            // Text areas have no line edit panel, so their field background and border are drawn
            // as their frame. The viewport is kept from filling itself in polish, which lets this
            // show through.
            drawInputFrame(p, QRectF(f->rect), *th,
                           {bool(f->state & State_Enabled), bool(f->state & State_HasFocus), fieldError(w)});
            return;
        }
        switch (f->frameShape) {
        case QFrame::NoFrame: return;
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
            // Half a pixel inwards puts a pen of width 1 on the centre of the edge pixels, so the
            // line is sharp and stays inside the frame.
            p->drawRect(QRectF(f->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            p->restore();
            return;
        }
    }

    // Draws the track and then either the filled part or, if minimum and maximum are both 0 (Qt's
    // sign for unknown progress), a moving piece. The bar is at most 4 high and centred in the
    // given rectangle.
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
        const bool busy = pb->minimum == 0 && pb->maximum == 0;
        if (busy) {
            // An indeterminate bar: a third of the track sweeping across; still under reduced motion.
            static QElapsedTimer clock;
            if (!clock.isValid())
                clock.start();
            const bool reduced = platform::PlatformSettings::instance().reducedMotion();
            const qreal phase = reduced ? 0.33 : std::fmod(clock.elapsed() / 1400.0, 1.0);
            const qreal len = track.width() / 3;
            // The piece starts just outside the left end and leaves at the right one. On a track
            // of 300 it is 100 long: at phase 0 it stands at -100, at 0.5 at 100 and at 1 at 300,
            // which is why the painter is clipped to the track. One pass takes 1.4 seconds.
            const qreal x = track.left() - len + phase * (track.width() + len);
            p->setClipRect(track);
            p->drawRoundedRect(QRectF(x, track.top(), len, h), h / 2, h / 2);
            if (w && !reduced) {
                QPointer<QWidget> guard(const_cast<QWidget *>(w));
                // Each paint asks for the next one, so no lasting timer is needed, and the chain
                // ends by itself when the bar is hidden or no longer busy. The pointer is guarded
                // because the widget may be deleted in the 16 ms between.
                QTimer::singleShot(16, guard, [guard] {
                    if (guard && guard->isVisible())
                        guard->update();
                });
            }
        } else {
            // Converted before subtracting, so extreme int limits do not overflow. An empty range
            // counts as no progress, and a value below the minimum, as after a reset, is clamped
            // to 0.
            const qreal span = qreal(pb->maximum) - pb->minimum;
            const qreal frac = span > 0 ? std::clamp((qreal(pb->progress) - pb->minimum) / span, 0.0, 1.0) : 0.0;
            if (frac > 0) {
                QRectF done = track;
                // Not narrower than it is high, or the round ends could not be drawn: 1 % of 200
                // would be 2 wide and becomes 4.
                done.setWidth(std::max(h, track.width() * frac));
                // An inverted bar and a right-to-left layout each turn the direction round, and
                // both together cancel out. Only one of them makes the bar fill from the right.
                if (pb->invertedAppearance != (pb->direction == Qt::RightToLeft))
                    done.moveRight(track.right());
                p->drawRoundedRect(done, h / 2, h / 2);
            }
        }
        p->restore();
    }

    // Takes the basic shapes that Qt and the base style ask for. Those that return without
    // painting are drawn elsewhere or not wanted; the rest fall through to the base style.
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
        // Focus and frames are part of the panels here: the button panel draws its own ring and
        // the input frame its own border. The base style's versions would add a second outline.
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
            // A line width of 0 marks an edit inside a combo or spin box, whose outer control has
            // already painted the field.
            if (f && f->lineWidth > 0) {
                drawInputFrame(p, QRectF(opt->rect), *th,
                               {bool(opt->state & State_Enabled), bool(opt->state & State_HasFocus), fieldError(w)});
            }
            return;
        }
        case PE_PanelTipLabel: {
            const RuvoThemePtr th = themeFor(w);
            const bool translucent = w && w->testAttribute(Qt::WA_TranslucentBackground);
            const int m = translucent ? kPopupShadowRoom : 0;
            BoxDecoration d = th->tooltip.decoration();
            // Without a translucent window there is no room around the panel and no way to see
            // through it, so the shadow is dropped and the panel fills the whole rectangle.
            if (!translucent)
                d.shadows.clear();
            d.paint(*p, QRectF(opt->rect).adjusted(m, m, -m, -m));
            return;
        }
        case PE_PanelMenu: {
            const RuvoThemePtr th = themeFor(w);
            const bool translucent = w && w->testAttribute(Qt::WA_TranslucentBackground);
            if (translucent) {
                const int m = kPopupShadowRoom;
                th->menu.decoration().paint(*p, QRectF(opt->rect).adjusted(m, m, -m, -m));
            } else {
                // An opaque menu window gets a plain square panel, as rounded corners would leave
                // unpainted areas outside the curve.
                p->fillRect(opt->rect, th->menu.background);
                p->save();
                p->setPen(QPen(th->menu.border, 1));
                p->drawRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5));
                p->restore();
            }
            return;
        }
        case PE_IndicatorCheckBox:
            if (isSwitch(w))
                drawSwitch(opt, p, w);
            else
                drawCheck(opt, p, w, false);
            return;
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
            const Qt::ArrowType dir = pe == PE_IndicatorArrowDown ? Qt::DownArrow
                                      : pe == PE_IndicatorArrowUp ? Qt::UpArrow
                                      : pe == PE_IndicatorArrowLeft ? Qt::LeftArrow
                                                                    : Qt::RightArrow;
            const QColor c = (opt->state & State_Enabled) ? th->tokens.inkMuted : th->tokens.inkFaint;
            drawChevron(p, QRectF(opt->rect), dir, c, std::min<qreal>(8, std::min(opt->rect.width(), opt->rect.height())));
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

    // Paints the row behind the text: selection first, then hover, and the item's own brush only
    // if neither applies. The 1 taken off above and below leaves a gap of 2 between neighbouring
    // rows.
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
        QRectF r = QRectF(vi->rect).adjusted(0, 1, 0, -1);
        qreal tl = rr, tr = rr, br = rr, bl = rr;
        // When a row spans several columns, each cell paints its own part, so only the outer
        // corners of the first and last cell are round and the pieces join into one shape. A
        // single cell is round on all sides and also inset by 2 at the left and right.
        switch (vi->viewItemPosition) {
        case QStyleOptionViewItem::Beginning: tr = br = 0; break;
        case QStyleOptionViewItem::Middle: tl = tr = br = bl = 0; break;
        case QStyleOptionViewItem::End: tl = bl = 0; break;
        default: r.adjust(2, 0, -2, 0); break;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->fillPath(roundedPath(r, tl, tr, br, bl), fill);
        p->restore();
    }

    // Draws check boxes, item check marks and radio buttons in the largest centred square that
    // fits. The overlay is painted under an empty box's outline but over a filled box, where it
    // would otherwise be hidden.
    void drawCheck(const QStyleOption *opt, QPainter *p, const QWidget *w, bool radio) const
    {
        const RuvoThemePtr th = themeFor(w);
        const ToggleStyle &tg = th->toggles;
        const bool enabled = opt->state & State_Enabled;
        const bool on = opt->state & State_On;
        const bool partial = opt->state & State_NoChange;
        const bool pressed = enabled && (opt->state & State_Sunken);
        // Focus shows as hover, since the separate focus rectangle is not painted in this style.
        const bool hovered = enabled && (opt->state & (State_MouseOver | State_HasFocus));
        const qreal side = std::min(opt->rect.width(), opt->rect.height());
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(opt->rect).center());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor overlay = pressed ? tg.overlayPressed : hovered ? tg.overlayHover : QColor();
        const qreal lw = 2;
        // Inset by half the line width so the stroke of 2 stays inside the box. For a side of 16
        // the path is 14 wide and the radio dot below has a radius of 4.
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
                p->drawEllipse(box.center(), side * 0.25, side * 0.25);
            }
        } else {
            const bool filled = on || partial;
            if (filled) {
                p->setPen(Qt::NoPen);
                p->setBrush(enabled ? tg.checkFill : tg.checkFillDisabled);
                p->drawRoundedRect(box, tg.checkRadius, tg.checkRadius);
                if (overlay.isValid()) {
                    p->setBrush(overlay);
                    p->drawRoundedRect(box, tg.checkRadius, tg.checkRadius);
                }
                // The dash stands for the partly checked state and is drawn only if the box is not
                // also on. For a side of 16 it runs from 4.48 to 11.52.
                if (partial && !on) {
                    p->setPen(QPen(tg.checkMark, 2, Qt::SolidLine, Qt::RoundCap));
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
                p->drawRoundedRect(inner, tg.checkRadius - lw / 2, tg.checkRadius - lw / 2);
            }
        }
        p->restore();
    }

    // Draws the track, its outline, a halo under the pointer and then the thumb, so that the thumb
    // stays on top. The rectangle comes from the indicator sizes in pixelMetric, where the height
    // also decides the round ends and the thumb.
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
        // Resolved as enabled on purpose: the track has no disabled colour, so passing the real
        // state would give the same result, and the thumb alone tells the two apart.
        p->setBrush(tg.track.resolve(true, on));
        p->drawRoundedRect(r, h / 2, h / 2);
        const QColor outline = tg.trackOutline.resolve(true, on);
        if (outline.isValid() && outline.alpha() > 0) {
            p->setPen(QPen(outline, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), h / 2 - 0.5, h / 2 - 0.5);
        }
        // The thumb is a little larger when on. In a switch 43 by 24 it is 18 across and centred
        // at 31 when on, and 16 across and centred at 12 when off.
        const qreal thumb = on ? h - 6 : h - 8;
        const QPointF centre(on ? r.right() - h / 2 : r.left() + h / 2, r.center().y());
        if (pressed || hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(pressed ? tg.overlayPressed : tg.overlayHover);
            p->drawEllipse(centre, h / 2, h / 2);
        }
        p->setPen(Qt::NoPen);
        p->setBrush(tg.thumb.resolve(enabled, on));
        p->drawEllipse(centre, thumb / 2, thumb / 2);
        p->restore();
    }

    // Paints the controls made of several parts, using the same sub-rectangles that Qt uses for
    // mouse hits, so what is drawn is what reacts. Each case returns once it has painted; an
    // option of another type goes to the base style.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p, const QWidget *w) const override
    {
        switch (cc) {
        case CC_ToolButton:
            if (const auto *tb = qstyleoption_cast<const QStyleOptionToolButton *>(opt)) {
                const RuvoThemePtr th = themeFor(w);
                QStyleOptionToolButton panel = *tb;
                // A disabled auto-raise button gets no panel, so only its dimmed icon is left.
                if (!(tb->state & State_AutoRaise) || (tb->state & State_Enabled))
                    drawButtonPanel(p, &panel, w, *th, ButtonKind::icon);
                QStyleOptionToolButton label = *tb;
                // The label is kept to the button part, without the menu arrow's part, and then
                // goes through drawControl, which sets the themed colours.
                label.rect = subControlRect(cc, tb, SC_ToolButton, w);
                drawControl(CE_ToolButtonLabel, &label, p, w);
                const QColor fg = th->iconButton.foreground.resolve(tb->state & State_Enabled, tb->state & State_On);
                // A separate menu part gets an arrow in its own area. A button that only has a
                // menu attached gets a smaller one in its lower right corner.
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
                // Only the thumb is painted, without a track. It is inset by 2 on each side, so a
                // bar 10 wide shows a thumb 6 wide, while the whole width still takes clicks.
                const QRectF slider = QRectF(scrollBarRect(sb, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
                // If there is nothing to scroll, the thumb would fill the whole bar, so nothing is
                // painted.
                if (sb->maximum == sb->minimum || slider.isEmpty())
                    return;
                const bool active = (sb->state & State_MouseOver) || (sb->activeSubControls & SC_ScrollBarSlider);
                QColor c = th->tokens.inkFaint;
                c.setAlphaF(active ? 0.75 : 0.45);
                const qreal rr = std::min(slider.width(), slider.height()) / 2;
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(c);
                p->drawRoundedRect(slider, rr, rr);
                p->restore();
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
                // Leaves out editable boxes, where the text field inside takes most of the area.
                // The tint is inset by 2, with the radius reduced to match, so the border stays
                // visible around it.
                if (!cb->editable && (cb->state & State_MouseOver) && enabled) {
                    p->save();
                    p->setRenderHint(QPainter::Antialiasing);
                    p->setPen(Qt::NoPen);
                    p->setBrush(th->hoverColour);
                    p->drawRoundedRect(QRectF(cb->rect).adjusted(2, 2, -2, -2), th->input.radius - 2, th->input.radius - 2);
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
                    drawInputFrame(p, QRectF(sb->rect), *th, {enabled, bool(sb->state & State_HasFocus), fieldError(w)});
                if (sb->buttonSymbols != QAbstractSpinBox::NoButtons) {
                    // Each arrow is dimmed by itself, so at the maximum only the upper one looks
                    // disabled.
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
                // Positions come from the base style, which also handles dragging, so the painted
                // handle stays under the pointer. Only the look is replaced: a track 4 thick and a
                // round handle.
                const QRectF groove = subControlRect(cc, sl, SC_SliderGroove, w);
                const QRectF handle = subControlRect(cc, sl, SC_SliderHandle, w);
                const bool horizontal = sl->orientation == Qt::Horizontal;
                const qreal thick = 4;
                QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() - thick / 2, groove.width(), thick)
                                          : QRectF(groove.center().x() - thick / 2, groove.top(), thick, groove.height());
                p->save();
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(th->progress.linearTrack);
                p->drawRoundedRect(track, thick / 2, thick / 2);
                QRectF done = track;
                // The filled part ends at the centre of the handle, which then covers the join. On
                // a horizontal slider, upsideDown means the minimum is at the right, so the part
                // right of the handle is filled.
                if (horizontal) {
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
                // At most 16 across, and smaller if the base style gives the handle less room. The
                // halo below has a radius of 0.9 of this, 14.4 for a handle of 16, which is nearly
                // twice the handle's own radius.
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

} // namespace

// Has to run after the QApplication is created. Without one, or with a core or GUI application
// that has no widgets, the fonts are registered but no style is set.
void installRuvoStyle()
{
    registerRuvoFonts();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Makes a repeated call harmless: the style in use is kept. RuvoStyle has no meta-object of
    // its own, so dynamic_cast is used where qobject_cast could not tell it from its base.
    if (dynamic_cast<RuvoStyle *>(QApplication::style()))
        return;
    // The application takes ownership of the style and deletes it, so it must not be deleted or
    // kept in an owning pointer here.
    QApplication::setStyle(new RuvoStyle);
}

} // namespace ruvo
