/*
 * Maps a token set onto the toolkit's colour roles, once for the set as a whole and once for its
 * desk colours alone. Both functions fill a fresh scheme by plain assignment and keep no state. A
 * role left out would stay an invalid QColor, so a new role needs a line in both.
 */
#include "kit/theme/color_scheme.h"

namespace ruvo {

namespace {

// The value is read as alpha, red, green, blue, so the leading FF makes it opaque.
const QColor kBlack = QColor::fromRgba(0xFF000000);
} // namespace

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
    // From lowest to highest, the container roles go desk, canvas, surface, raised, deskSelected
    // in a dark set, and surface, canvas, canvas, fillSubtle, fillStrong in a light one.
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
    // Fully transparent, so laying the tint over a surface changes nothing.
    s.surfaceTint = QColor(Qt::transparent);
    return s;
}

RuvoColorScheme deskScheme(const RuvoTokens &t)
{
    RuvoColorScheme s;
    // Fixed rather than copied from the set, so a light set also yields a dark scheme here.
    s.brightness = Brightness::dark;
    s.primary = t.deskInk;
    s.onPrimary = t.desk;
    s.secondary = t.deskInkMuted;
    s.onSecondary = t.desk;
    s.error = t.deskDanger;
    s.onError = t.onDeskDanger;
    s.surface = t.desk;
    s.onSurface = t.deskInk;
    s.primaryContainer = t.deskSelected;
    s.onPrimaryContainer = t.deskInk;
    s.secondaryContainer = t.deskRaised;
    s.onSecondaryContainer = t.deskInk;
    // The signal pair is the one part taken from outside the set's desk colours.
    s.tertiary = t.signal;
    s.onTertiary = t.onSignal;
    s.tertiaryContainer = t.deskSelected;
    s.onTertiaryContainer = t.deskInk;
    s.errorContainer = t.deskSelected;
    s.onErrorContainer = t.deskInk;
    // Seven surface roles share three colours here: desk, deskRaised and, for the highest,
    // deskSelected.
    s.surfaceDim = s.surfaceContainerLowest = s.surfaceContainerLow = t.desk;
    s.surfaceBright = s.surfaceContainer = s.surfaceContainerHigh = t.deskRaised;
    s.surfaceContainerHighest = t.deskSelected;
    s.onSurfaceVariant = t.deskInkMuted;
    s.outline = t.deskHint;
    s.outlineVariant = t.deskLine;
    s.shadow = s.scrim = kBlack;
    s.inverseSurface = t.deskInk;
    s.onInverseSurface = t.desk;
    s.inversePrimary = t.desk;
    s.surfaceTint = QColor(Qt::transparent);
    return s;
}

} // namespace ruvo
