#pragma once
// The toolkit-level colour roles that a token set maps onto, for code that speaks in those roles
// (a host program, a platform dialog). Screens and the application style never read them: they
// paint from RuvoTokens.

#include "kit/theme/tokens.h"

#include <QColor>

namespace ruvo {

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

// The scheme of a set, with the set's brightness.
RuvoColorScheme ruvoColorScheme(const RuvoTokens &tokens);
// The dark scheme of the desk, from the desk colours of a set.
RuvoColorScheme deskScheme(const RuvoTokens &tokens);

} // namespace ruvo
