#pragma once
// The type roles: every text takes one of thirteen roles of a RuvoType value (read from the nearest
// theme, RuvoContext in theme/ui/theme_host.h) and overrides at most its colour. The desktop set is the default;
// RuvoChrome puts the phone set into the theme of a phone-width window. Components read `phone` to
// choose touch sizes instead of measuring the window again.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ruvo {

inline constexpr char kFontFamily[] = "Manrope";
inline constexpr char kMonoFamily[] = "RuvoMono";
inline constexpr char kFallbackFamily[] = "RuvoReactions";

// A text style: family, size, weight, spacing and line height; the colour comes from where it is
// used. `wght` mirrors the weight on the font's weight axis and `tnum` asks for tabular figures;
// both are kept as data because Qt 6.4 cannot pass them to the font (the static Manrope weights
// stand in for the axis).
struct RuvoTextStyle {
    QString family = QString::fromLatin1(kFontFamily);
    QString fallback = QString::fromLatin1(kFallbackFamily);
    qreal size = 14;           // logical pixels
    int weight = 400;          // 100..900
    qreal height = 1.0;        // line height as a multiple of size
    qreal letterSpacing = 0;   // logical pixels
    std::optional<qreal> wght; // the "wght" variation
    bool tnum = false;         // the "tnum" feature
    std::optional<QColor> color;

    qreal lineHeight() const { return size * height; }
    // The QFont to draw with (families: the role's family, then the fallback).
    QFont font() const;

    // Another weight, with the weight axis following it.
    RuvoTextStyle withWeight(int w) const;
    // Tabular figures; other features are replaced.
    RuvoTextStyle tabular() const;
    RuvoTextStyle withColor(const QColor &c) const;
    RuvoTextStyle withSize(qreal s) const;
    // The same style without a weight variation (the theme's slot and control styles).
    RuvoTextStyle plain() const;

    static RuvoTextStyle lerp(const RuvoTextStyle &a, const RuvoTextStyle &b, double t);

    friend bool operator==(const RuvoTextStyle &a, const RuvoTextStyle &b);
    friend bool operator!=(const RuvoTextStyle &a, const RuvoTextStyle &b) { return !(a == b); }
};
size_t qHash(const RuvoTextStyle &s, size_t seed = 0) noexcept;

// The text family at a size and weight of its own, for surfaces drawn at fixed sizes rather than
// in roles (the classic layout). Line height and tabular figures never reach a QFont.
QFont sizedFont(qreal px, int weight, qreal letterSpacing = 0);

#define RUVO_TEXT_ROLES(X)                                                                                             \
    X(screenTitle)  /* page and screen titles */                                                                       \
    X(paneTitle)    /* pane, dialog and sheet titles */                                                                \
    X(body)         /* message and form text */                                                                        \
    X(rowTitle)     /* row titles, message authors */                                                                  \
    X(rowTitleSeen) /* quieter row titles: settings, member and agent rows */                                          \
    X(preview)      /* second lines, previews and notes */                                                             \
    X(label)        /* section headings and small strong labels */                                                     \
    X(meta)         /* times, counts and secondary facts (tabular) */                                                  \
    X(badge)        /* counts in badges, tags (tabular) */                                                             \
    X(button)       /* button labels */                                                                                \
    X(tab)          /* labels of unselected tabs and tray controls */                                                  \
    X(tabSelected)  /* labels of selected tabs and tray controls */                                                    \
    X(code)         /* codes shown for copying (recovery codes, access tokens) */

enum class TextRole {
#define RUVO_ROLE_ENUM(name) name,
    RUVO_TEXT_ROLES(RUVO_ROLE_ENUM)
#undef RUVO_ROLE_ENUM
};

// The toolkit-level text slots built from the roles (titles, bodies, labels and the display
// sizes), for code that speaks in those slots. Screens and the style use the roles themselves.
struct RuvoTextTheme {
    RuvoTextStyle displayLarge, displayMedium, displaySmall;
    RuvoTextStyle headlineLarge, headlineMedium, headlineSmall;
    RuvoTextStyle titleLarge, titleMedium, titleSmall;
    RuvoTextStyle bodyLarge, bodyMedium, bodySmall;
    RuvoTextStyle labelLarge, labelMedium, labelSmall;
};

struct RuvoType {
    bool phone = false;

#define RUVO_ROLE_FIELD(name) RuvoTextStyle name;
    RUVO_TEXT_ROLES(RUVO_ROLE_FIELD)
#undef RUVO_ROLE_FIELD

    qreal primaryButtonSize = 32;    // minimum width and height of filled buttons
    qreal controlSize = 32;          // outlined and text buttons; boxes of an input's icons
    qreal iconButtonSize = 28;       // minimum width and height of icon buttons
    qreal smallIconSize = 16;        // icons inside buttons, chips, menus and rows
    qreal iconSize = 18;             // default icons; icons of icon buttons and headers
    qreal controlRadius = 8;         // corner radius of buttons
    qreal compactControlHeight = 24; // minimum height of segmented controls and compact chips

    static const RuvoType &desktopSet();
    static const RuvoType &phoneSet();

    const RuvoTextStyle &role(TextRole r) const;
    static QString roleName(TextRole r);
    static QList<TextRole> allRoles();
    // Role name to style, in role order.
    QList<std::pair<QString, RuvoTextStyle>> roles() const;
    RuvoTextTheme textTheme() const;

    RuvoType lerp(const RuvoType &other, double t) const;

    friend bool operator==(const RuvoType &a, const RuvoType &b);
    friend bool operator!=(const RuvoType &a, const RuvoType &b) { return !(a == b); }
};
size_t qHash(const RuvoType &type, size_t seed = 0) noexcept;

} // namespace ruvo
