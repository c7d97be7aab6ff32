/*
 * Builds the desktop and phone sets of text styles and control sizes, turns a text style into a
 * QFont, and blends, compares and hashes both kinds of value. Styles are plain values: each
 * modifier returns a changed copy. The two sets are built on first use and then shared as
 * constants, and role lookups, the role list and the text theme read from them or from a blend of
 * them. The RUVO_TEXT_ROLES list is expanded for lookup, naming, blending, equality and hashing,
 * so a role added there reaches all five, but its numbers must still be set by hand in makeDesktop
 * and makePhone.
 */
#include "kit/theme/type.h"
#include "kit/theme/tokens.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// A Manrope role: size, weight, line height in pixels; the weight axis follows the weight.
RuvoTextStyle role(qreal size, int weight, qreal lineHeight, qreal letterSpacing = 0, bool tnum = false)
{
    RuvoTextStyle s;
    s.size = size;
    s.weight = weight;
    // Line height is stored as a multiple of the size: 20 px at size 14 becomes about 1.43, and
    // lineHeight() multiplies it back to 20. The size must not be zero.
    s.height = lineHeight / size;
    s.letterSpacing = letterSpacing;
    s.wght = weight;
    s.tnum = tnum;
    return s;
}

RuvoTextStyle mono(qreal size, qreal lineHeight)
{
    RuvoTextStyle s;
    s.family = QString::fromLatin1(kMonoFamily);
    s.size = size;
    s.weight = 400;
    s.height = lineHeight / size;
    return s;
}

// Leaves wght unset, as slot() does, so none of the text theme's styles carries a variation.
RuvoTextStyle display(qreal size, qreal lineHeight, qreal letterSpacing)
{
    RuvoTextStyle s;
    s.size = size;
    s.weight = 600;
    s.height = lineHeight / size;
    s.letterSpacing = letterSpacing;
    return s;
}

// A slot takes the role's typography only: no variation, no colour.
RuvoTextStyle slot(const RuvoTextStyle &r)
{
    // tnum survives this, so labelSmall, taken from meta, still asks for tabular figures.
    RuvoTextStyle s = r.plain();
    s.color.reset();
    return s;
}

RuvoType makeDesktop()
{
    RuvoType y;
    y.phone = false;
    y.screenTitle = role(20, 600, 28, -0.2);
    y.paneTitle = role(15, 600, 20);
    y.body = role(14, 400, 20);
    // rowTitle and rowTitleSeen differ only in weight, as do tab and tabSelected, so switching
    // between them does not change the line height.
    y.rowTitle = role(13, 600, 18);
    y.rowTitleSeen = role(13, 500, 18);
    y.preview = role(13, 400, 18);
    y.label = role(12, 600, 16);
    y.meta = role(12, 400, 16, 0, true);
    y.badge = role(11, 600, 16, 0, true);
    y.button = role(13, 600, 18);
    y.tab = role(12, 500, 16);
    y.tabSelected = role(12, 600, 16);
    y.code = mono(13, 20);
    // These sizes repeat the field defaults in RuvoType; change both together, or a
    // default-constructed RuvoType will differ from the desktop set.
    y.primaryButtonSize = 32;
    y.controlSize = 32;
    y.iconButtonSize = 28;
    y.smallIconSize = 16;
    y.iconSize = 18;
    y.controlRadius = 8;
    y.compactControlHeight = 24;
    return y;
}

RuvoType makePhone()
{
    RuvoType y;
    y.phone = true;
    y.screenTitle = role(22, 600, 28, -0.22);
    y.paneTitle = role(17, 600, 22);
    y.body = role(16, 400, 24);
    y.rowTitle = role(15, 600, 20);
    y.rowTitleSeen = role(15, 500, 20);
    y.preview = role(15, 400, 20);
    y.label = role(13, 600, 18);
    y.meta = role(13, 400, 16, 0, true);
    y.badge = role(12, 600, 16, 0, true);
    y.button = role(16, 600, 24);
    y.tab = role(12, 500, 16);
    y.tabSelected = role(12, 600, 16);
    y.code = mono(14, 20);
    y.primaryButtonSize = 48;
    y.controlSize = 44;
    y.iconButtonSize = 44;
    y.smallIconSize = 22;
    y.iconSize = 22;
    y.controlRadius = 12;
    y.compactControlHeight = 32;
    return y;
}

// Qt 6 takes weights from 1 to 1000, so 0 becomes 1 and 1200 becomes 1000 before the cast.
QFont::Weight qtWeight(int w) { return static_cast<QFont::Weight>(std::clamp(w, 1, 1000)); }

} // namespace

// Carries over families, size, weight and letter spacing only. Whoever draws the text must apply
// colour and line height separately.
QFont RuvoTextStyle::font() const
{
    QFont f;
    f.setFamilies({family, fallback});
    // QFont pixel sizes are whole and must be above zero: 13.5 becomes 14, and 0.3 would round to
    // 0 but is raised to 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setWeight(qtWeight(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

// Goes through a default RuvoTextStyle so that the families, size rounding and hinting match those
// of the roles.
QFont sizedFont(qreal px, int weight, qreal letterSpacing)
{
    RuvoTextStyle s;
    s.size = px;
    s.weight = weight;
    s.letterSpacing = letterSpacing;
    return s.font();
}

RuvoTextStyle RuvoTextStyle::withWeight(int w) const
{
    RuvoTextStyle s = *this;
    s.weight = w;
    // Sets the axis even where it was unset, so a style from plain() or mono() gains a variation
    // again.
    s.wght = w;
    return s;
}

RuvoTextStyle RuvoTextStyle::tabular() const
{
    RuvoTextStyle s = *this;
    s.tnum = true;
    return s;
}

RuvoTextStyle RuvoTextStyle::withColor(const QColor &c) const
{
    RuvoTextStyle s = *this;
    s.color = c;
    return s;
}

RuvoTextStyle RuvoTextStyle::withSize(qreal sz) const
{
    RuvoTextStyle s = *this;
    // height is a ratio, so the line height scales along: 14 px with a 20 px line becomes 28 px
    // with a 40 px line. Letter spacing is in pixels and stays as it was.
    s.size = sz;
    return s;
}

RuvoTextStyle RuvoTextStyle::plain() const
{
    RuvoTextStyle s = *this;
    // weight is kept and font() does not read wght, so the resulting QFont is the same; only
    // equality and the hash see the difference.
    s.wght.reset();
    return s;
}

RuvoTextStyle RuvoTextStyle::lerp(const RuvoTextStyle &a, const RuvoTextStyle &b, double t)
{
    // Values that cannot be blended (families, tnum) switch at the halfway point. wght switches
    // too, so going from 400 to 600 at t = 0.5 gives weight 500 with the axis already at 600.
    const bool first = t < 0.5;
    RuvoTextStyle s = first ? a : b;
    s.size = lerpReal(a.size, b.size, t);
    s.height = lerpReal(a.height, b.height, t);
    s.letterSpacing = lerpReal(a.letterSpacing, b.letterSpacing, t);
    // Weights move in steps of 100, like the font's named weights.
    const double w = lerpReal(a.weight, b.weight, t);
    // A blend of 430 rounds to 400 and one of 460 to 500. Rounding a NaN has no defined result, so
    // in that case the weight of the chosen side stays.
    s.weight = std::isnan(w) ? s.weight : std::clamp(static_cast<int>(std::lround(w / 100.0)) * 100, 100, 900);
    // If either colour is missing, the chosen side's colour, or lack of one, stands. t is clamped
    // for the channels because QColor needs them within 0..255.
    if (a.color && b.color) {
        const double ct = std::clamp(t, 0.0, 1.0);
        s.color = QColor(std::lround(lerpReal(a.color->red(), b.color->red(), ct)),
                         std::lround(lerpReal(a.color->green(), b.color->green(), ct)),
                         std::lround(lerpReal(a.color->blue(), b.color->blue(), ct)),
                         std::lround(lerpReal(a.color->alpha(), b.color->alpha(), ct)));
    }
    return s;
}

bool operator==(const RuvoTextStyle &a, const RuvoTextStyle &b)
{
    return a.family == b.family && a.fallback == b.fallback && a.size == b.size && a.weight == b.weight
           && a.height == b.height && a.letterSpacing == b.letterSpacing && a.wght == b.wght && a.tnum == b.tnum
           && a.color == b.color;
}

size_t qHash(const RuvoTextStyle &s, size_t seed) noexcept
{
    // Hashes the same fields as operator==, so equal styles hash alike. The has_value() flag
    // separates a style without a colour from one with a fully transparent black, which both give
    // 0.
    return qHashMulti(seed, s.family, s.fallback, s.size, s.weight, s.height, s.letterSpacing, s.wght.value_or(-1),
                      s.tnum, s.color ? s.color->rgba() : 0u, s.color.has_value());
}

const RuvoType &RuvoType::desktopSet()
{
    // Built on the first call, with thread-safe initialisation, and the reference stays valid
    // until the program exits.
    static const RuvoType set = makeDesktop();
    return set;
}

const RuvoType &RuvoType::phoneSet()
{
    static const RuvoType set = makePhone();
    return set;
}

const RuvoTextStyle &RuvoType::role(TextRole r) const
{
    switch (r) {
#define RUVO_ROLE_CASE(name)                                                                                           \
    case TextRole::name:                                                                                               \
        return name;
        RUVO_TEXT_ROLES(RUVO_ROLE_CASE)
#undef RUVO_ROLE_CASE
    }
    // Reached only by a value outside the enum, such as one cast from an integer, because the list
    // supplies a case for every enumerator.
    return body;
}

QString RuvoType::roleName(TextRole r)
{
    switch (r) {
#define RUVO_ROLE_NAME(name)                                                                                           \
    case TextRole::name:                                                                                               \
        return QStringLiteral(#name);
        RUVO_TEXT_ROLES(RUVO_ROLE_NAME)
#undef RUVO_ROLE_NAME
    }
    return {};
}

QList<TextRole> RuvoType::allRoles()
{
    // The enum comes from the same list, so the entry at index i is the role whose numeric value
    // is i.
    return {
#define RUVO_ROLE_LIST(name) TextRole::name,
        RUVO_TEXT_ROLES(RUVO_ROLE_LIST)
#undef RUVO_ROLE_LIST
    };
}

QList<std::pair<QString, RuvoTextStyle>> RuvoType::roles() const
{
    QList<std::pair<QString, RuvoTextStyle>> out;
    for (TextRole r : allRoles())
        out.append({roleName(r), role(r)});
    return out;
}

RuvoTextTheme RuvoType::textTheme() const
{
    RuvoTextTheme t;
    // The display sizes and the two larger headlines are the same for both sets; the other slots
    // follow this set's roles, so labelSmall is 12 px on desktop and 13 px on phone.
    t.displayLarge = display(48, 48, -1.2);
    t.displayMedium = display(36, 40, -0.8);
    t.displaySmall = display(30, 36, -0.6);
    t.headlineLarge = display(30, 36, -0.6);
    t.headlineMedium = display(24, 32, -0.4);
    t.headlineSmall = slot(screenTitle);
    t.titleLarge = slot(screenTitle);
    t.titleMedium = slot(paneTitle);
    t.titleSmall = slot(rowTitle);
    t.bodyLarge = slot(body);
    t.bodyMedium = slot(body);
    t.bodySmall = slot(preview);
    t.labelLarge = slot(button);
    t.labelMedium = slot(label);
    t.labelSmall = slot(meta);
    return t;
}

RuvoType RuvoType::lerp(const RuvoType &other, double t) const
{
    RuvoType y;
    // The flag flips halfway while the sizes move gradually: from desktop to phone at t = 0.25,
    // controlSize is 35 and phone is still false.
    y.phone = t < 0.5 ? phone : other.phone;
#define RUVO_ROLE_LERP(name) y.name = RuvoTextStyle::lerp(name, other.name, t);
    RUVO_TEXT_ROLES(RUVO_ROLE_LERP)
#undef RUVO_ROLE_LERP
    y.primaryButtonSize = lerpReal(primaryButtonSize, other.primaryButtonSize, t);
    // The plain sizes are listed by hand here, in operator== and in qHash. A new one must join all
    // three; left out here, it would fall back to its default in every blend.
    y.controlSize = lerpReal(controlSize, other.controlSize, t);
    y.iconButtonSize = lerpReal(iconButtonSize, other.iconButtonSize, t);
    y.smallIconSize = lerpReal(smallIconSize, other.smallIconSize, t);
    y.iconSize = lerpReal(iconSize, other.iconSize, t);
    y.controlRadius = lerpReal(controlRadius, other.controlRadius, t);
    y.compactControlHeight = lerpReal(compactControlHeight, other.compactControlHeight, t);
    return y;
}

bool operator==(const RuvoType &a, const RuvoType &b)
{
    // The shared sets are handed out by reference, so comparing one with itself ends here. This
    // also makes an object holding a NaN size equal to itself, though not to a copy.
    if (&a == &b)
        return true;
    if (a.phone != b.phone)
        return false;
#define RUVO_ROLE_EQ(name)                                                                                             \
    if (a.name != b.name)                                                                                              \
        return false;
    RUVO_TEXT_ROLES(RUVO_ROLE_EQ)
#undef RUVO_ROLE_EQ
    // A size that is not a number is never equal, not even to itself.
    return a.primaryButtonSize == b.primaryButtonSize && a.controlSize == b.controlSize
           && a.iconButtonSize == b.iconButtonSize && a.smallIconSize == b.smallIconSize && a.iconSize == b.iconSize
           && a.controlRadius == b.controlRadius && a.compactControlHeight == b.compactControlHeight;
}

size_t qHash(const RuvoType &y, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, y.phone);
    size_t roles = 0;
// Combining depends on order, so two roles that swap their styles change the hash.
#define RUVO_ROLE_HASH(name) roles = combine(roles, qHash(y.name));
    RUVO_TEXT_ROLES(RUVO_ROLE_HASH)
#undef RUVO_ROLE_HASH
    seed = combine(seed, roles);
    for (qreal v : {y.primaryButtonSize, y.controlSize, y.iconButtonSize, y.smallIconSize, y.iconSize, y.controlRadius,
                    y.compactControlHeight})
        seed = combine(seed, v);
    return seed;
}

} // namespace ruvo
