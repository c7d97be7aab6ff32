#pragma once
// The colour tokens: every colour a screen paints comes from one RuvoTokens value, read from the
// nearest theme (RuvoContext, theme/ui/theme_host.h). Screens never name colour values.
//
// Three built-in sets: the light and dark sets of the clear-desk layout, and the classic set that
// the classic layout uses in light and dark mode alike. onDesk() derives the set for content drawn
// on the desk, the dark navy frame (sidebars, rail, phone tab bar, call views).

#include "platform/platform_settings.h"

#include <QColor>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <array>

namespace ruvo {

using platform::Brightness;

// The one table of colours. Columns: name, clearDeskLight, clearDeskDark, classic.
// The order is the order of interpolation, equality and hashing.
#define RUVO_TOKEN_COLOURS(X)                                                                                          \
    /* Ground of the desk; tile of RuvoMark; shadow colour of menus and dialogs in light themes. */                    \
    X(desk, 0xFF16233F, 0xFF0A1221, 0xFF16233F)                                                                        \
    /* Raised and hovered elements on the desk (search and filter fields, buttons). */                                 \
    X(deskRaised, 0xFF1F2E4E, 0xFF18243B, 0xFF1F2E4E)                                                                  \
    /* Selected rows and pressed buttons on the desk. */                                                               \
    X(deskSelected, 0xFF283B60, 0xFF22324F, 0xFF283B60)                                                                \
    /* Text and icons on the desk; 2-pixel focus rings on the desk; the mark on RuvoMark. */                           \
    X(deskInk, 0xFFF3F1EA, 0xFFF0EEE7, 0xFFF3F1EA)                                                                     \
    /* Secondary text and icons on the desk. */                                                                        \
    X(deskInkMuted, 0xFFB3BDCE, 0xFFAAB4C5, 0xFFB3BDCE)                                                                \
    /* Dim and disabled text and icons on the desk. */                                                                 \
    X(deskInkFaint, 0xFF9AA6BA, 0xFF8D98AC, 0xFFB3BDCE)                                                                \
    /* Hints, placeholders and key-cap outlines on the desk. */                                                        \
    X(deskHint, 0xFF8291AC, 0xFF808CA3, 0xFF8291AC)                                                                    \
    /* Dividers and outlines on the desk. */                                                                           \
    X(deskLine, 0xFF2B3B5B, 0xFF1F2B42, 0xFF2B3B5B)                                                                    \
    /* Presence and live green on the desk. */                                                                         \
    X(deskPositive, 0xFF5FBF8C, 0xFF5FBF8C, 0xFF5FBF8C)                                                                \
    /* Page and window background, top bars. */                                                                        \
    X(canvas, 0xFFF8F5EF, 0xFF0F192C, 0xFFF8F5EF)                                                                      \
    /* Cards, panels, input fill, chips, outlined buttons. */                                                          \
    X(surface, 0xFFFFFDF9, 0xFF121D32, 0xFFFFFDF9)                                                                     \
    /* Menus, dialogs, sheets, snack bars, tooltips, toasts, hover tool bars. */                                       \
    X(raised, 0xFFFFFDF9, 0xFF1C2A45, 0xFFFFFDF9)                                                                      \
    /* Primary text. */                                                                                                \
    X(ink, 0xFF151C2B, 0xFFF0EEE7, 0xFF151C2B)                                                                         \
    /* Secondary text, default icons. */                                                                               \
    X(inkMuted, 0xFF4E5768, 0xFFAAB4C5, 0xFF4E5768)                                                                    \
    /* Tertiary text, outlines of inputs and controls, disabled icons. */                                              \
    X(inkFaint, 0xFF6E7789, 0xFF808CA3, 0xFF6E7789)                                                                    \
    /* Pane separators; outlines of inputs and outlined buttons in the work panes. */                                  \
    X(strongLine, 0xFF6E7789, 0xFF5F6C85, 0xFFDEDCD5)                                                                  \
    /* Hairline dividers and light borders; disabled parts of controls. */                                             \
    X(line, 0xFFDEDCD5, 0xFF1F2B42, 0xFFDEDCD5)                                                                        \
    /* The 1-pixel edge of cards, menus, dialogs, tooltips and soft surfaces. */                                       \
    X(surfaceLine, 0xFFDEDCD5, 0xFF5F6C85, 0xFFDEDCD5)                                                                 \
    /* Subtle fill: hover, secondary containers, inactive tracks, inline code. */                                      \
    X(fillSubtle, 0xFFEFEDE6, 0xFF18243B, 0xFFEFEDE6)                                                                  \
    /* Strong fill: selected rows, chips and segments, list selection, focus colour. */                                \
    X(fillStrong, 0xFFE2E7F0, 0xFF1C2A45, 0xFFE2E7F0)                                                                  \
    /* Primary action colour: filled and text buttons, links, checked controls, progress. */                           \
    X(accent, 0xFF16233F, 0xFFA9C0E7, 0xFF16233F)                                                                      \
    /* Text and icons on accent. */                                                                                    \
    X(onAccent, 0xFFFFFDF9, 0xFF0A1221, 0xFFFFFFFF)                                                                    \
    /* 2-pixel focus rings, the focused input outline, the fill of the "New" divider. */                               \
    X(emphasis, 0xFF16233F, 0xFFF0EEE7, 0xFF16233F)                                                                    \
    /* Text on emphasis. */                                                                                            \
    X(onEmphasis, 0xFFF3F1EA, 0xFF0A1221, 0xFFFFFFFF)                                                                  \
    /* The attention colour: slot badges, unseen marks, badges, the bar of the brand mark. */                          \
    X(signal, 0xFFE4B65A, 0xFFE8BF66, 0xFF16233F)                                                                      \
    /* Text on signal. */                                                                                              \
    X(onSignal, 0xFF151C2B, 0xFF0A1221, 0xFFFFFFFF)                                                                    \
    /* A thin edge around signal marks, drawn only when its alpha is above 0. */                                       \
    X(signalEdge, 0xFF755413, 0x00000000, 0x00000000)                                                                  \
    /* Highlight background: the own-mention chip, the anchored message. */                                            \
    X(highlight, 0xFFFBF0D8, 0xFF352E1D, 0xFFE2E7F0)                                                                   \
    /* Success and live: answer, live meeting, online, done. */                                                        \
    X(positive, 0xFF247C56, 0xFF5FBF8C, 0xFF247C56)                                                                    \
    /* Errors and destructive actions. */                                                                              \
    X(danger, 0xFFB42335, 0xFFF0919B, 0xFFB42335)                                                                      \
    /* Text on danger. */                                                                                              \
    X(onDanger, 0xFFFFFFFF, 0xFF0A1221, 0xFFFFFFFF)                                                                    \
    /* Soft error background (failed sends, error notes). */                                                           \
    X(dangerSoft, 0xFFF8E7E5, 0xFF363043, 0xFFF8E7E5)                                                                  \
    /* Danger on the desk and on dark grounds (ending a call on the call bar). */                                      \
    X(deskDanger, 0xFFF0919B, 0xFFF0919B, 0xFFF0919B)                                                                  \
    /* Text and icons on deskDanger. */                                                                                \
    X(onDeskDanger, 0xFF0A1221, 0xFF0A1221, 0xFF0A1221)

// Names every colour token, for code that picks a token at run time (text colour roles, tables).
enum class Token {
#define RUVO_TOKEN_ENUM(name, l, d, c) name,
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_ENUM)
#undef RUVO_TOKEN_ENUM
};

inline constexpr int kTokenCount = 0
#define RUVO_TOKEN_COUNT(name, l, d, c) +1
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_COUNT)
#undef RUVO_TOKEN_COUNT
    ;
static_assert(kTokenCount == 34);

// One box shadow: colour, offset, blur and spread, normal blur style.
struct BoxShadow {
    QColor color;
    qreal dx = 0;
    qreal dy = 0;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;

    // Scales the geometry (not the colour); a shadow scaled to 0 has faded to nothing.
    BoxShadow scaled(qreal factor) const;
    static BoxShadow lerp(const BoxShadow &a, const BoxShadow &b, double t);
    // Pairwise; a shadow on one side only grows from, or fades to, nothing.
    static QList<BoxShadow> lerpList(const QList<BoxShadow> &a, const QList<BoxShadow> &b, double t);

    friend bool operator==(const BoxShadow &a, const BoxShadow &b)
    {
        return a.color == b.color && a.dx == b.dx && a.dy == b.dy && a.blurRadius == b.blurRadius
               && a.spreadRadius == b.spreadRadius;
    }
};
size_t qHash(const BoxShadow &s, size_t seed = 0) noexcept;

constexpr qreal lerpReal(qreal a, qreal b, double t) { return a + (b - a) * t; }
// Channel by channel, each channel rounded and kept within 0..255.
QColor lerpColor(const QColor &a, const QColor &b, double t);
// The colour with another opacity (0 to 1).
QColor withAlpha(QColor c, qreal alpha);

struct RuvoTokens {
#define RUVO_TOKEN_FIELD(name, l, d, c) QColor name;
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_FIELD)
#undef RUVO_TOKEN_FIELD

    // The brightness of the colour scheme built from the set.
    Brightness brightness = Brightness::light;
    // Drawn on a dark ground (the clear-desk dark set and every desk set).
    bool dark = false;
    // Floating elements: tooltips, hover tool bars, toasts, reminder banners, call tray, hover cards.
    QList<BoxShadow> shadow;
    QList<BoxShadow> deepShadow;

    static const RuvoTokens &clearDeskLight();
    static const RuvoTokens &clearDeskDark();
    static const RuvoTokens &classic();

    QColor colour(Token token) const;
    static QString name(Token token);
    static constexpr int count() { return kTokenCount; }

    // The set for content placed on the desk; applying it to a desk set gives an equal set.
    RuvoTokens onDesk() const;
    // Towards other at t: colours and shadows blend, brightness and dark switch at 0.5.
    RuvoTokens lerp(const RuvoTokens &other, double t) const;

    friend bool operator==(const RuvoTokens &a, const RuvoTokens &b);
    friend bool operator!=(const RuvoTokens &a, const RuvoTokens &b) { return !(a == b); }
};
size_t qHash(const RuvoTokens &tokens, size_t seed = 0) noexcept;

} // namespace ruvo
