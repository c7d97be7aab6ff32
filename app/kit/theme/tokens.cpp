/*
 * Builds the three built-in token sets from the colour table in the header and provides the
 * operations on them: lookup by token, blending, the desk variant, equality and hashing. Each
 * operation expands the same table through a short-lived macro, so a colour added there reaches
 * all of them, while brightness, dark and the two shadow lists are handled by hand. The built-in
 * sets are created on first use and shared by reference; onDesk() and lerp() return new values.
 */
#include "kit/theme/tokens.h"

#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// A t outside 0..1 runs past the ends and is then clamped: 200 towards 250 at t = 2 gives 300,
// kept as 255. NaN is caught first because it has no meaningful rounding to an integer, and the
// start value is returned.
int lerpChannel(int a, int b, double t)
{
    const double v = a + (b - a) * t;
    if (std::isnan(v))
        return a;
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

// The top byte of argb is the opacity, 0x1F being 31 of 255. fromRgba keeps it, whereas building a
// QColor directly from a QRgb would ignore it.
BoxShadow shadow(QRgb argb, qreal dx, qreal dy, qreal blur, qreal spread)
{
    return BoxShadow{QColor::fromRgba(argb), dx, dy, blur, spread};
}

enum class Column { light, dark, classic };

RuvoTokens builtIn(Column column)
{
    RuvoTokens t;
// Picks one of the three table values per token; strongLine, for example, differs in all three
// columns.
#define RUVO_TOKEN_INIT(name, l, d, c)                                                                                 \
    t.name = QColor::fromRgba(column == Column::light ? (l) : column == Column::dark ? (d) : (c));
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_INIT)
#undef RUVO_TOKEN_INIT
    switch (column) {
    case Column::light:
        t.brightness = Brightness::light;
        t.dark = false;
        // The second shadow has no offset or blur and a spread of 1, which makes it a thin outline
        // around the box.
        t.shadow = {shadow(0x1F16233F, 0, 4, 16, 0), shadow(0x1416233F, 0, 0, 0, 1)};
        t.deepShadow = {shadow(0x2E16233F, 0, 16, 48, 0)};
        break;
    case Column::dark:
        t.brightness = Brightness::dark;
        t.dark = true;
        t.shadow = {shadow(0x66000000, 0, 8, 24, 0)};
        t.deepShadow = {shadow(0x7A000000, 0, 16, 48, 0)};
        break;
    case Column::classic:
        t.brightness = Brightness::light;
        t.dark = false;
        t.shadow = {shadow(0x3316233F, 0, 4, 12, 0)};
        t.deepShadow = {shadow(0x3316233F, 0, 12, 32, 0)};
        break;
    }
    return t;
}

} // namespace

// Alpha is blended as a separate channel, without premultiplying. Fading 0xFF755413 to 0x00000000
// therefore darkens the colour as well: halfway, red is 59 and alpha 128.
QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

// Replaces the opacity and does not multiply it with the one the colour had.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

BoxShadow BoxShadow::scaled(qreal factor) const
{
    return BoxShadow{color, dx * factor, dy * factor, blurRadius * factor, spreadRadius * factor};
}

// Only the blur is held at zero or above, since a t outside 0..1 could make it negative. Offsets
// and spread may be negative.
BoxShadow BoxShadow::lerp(const BoxShadow &a, const BoxShadow &b, double t)
{
    return BoxShadow{lerpColor(a.color, b.color, t), lerpReal(a.dx, b.dx, t), lerpReal(a.dy, b.dy, t),
                     std::max<qreal>(0, lerpReal(a.blurRadius, b.blurRadius, t)),
                     lerpReal(a.spreadRadius, b.spreadRadius, t)};
}

// The result is as long as the longer list, even at t = 0 or 1. From the light set's two shadows
// to the dark set's one, the first pair blends and the outline shrinks: at t = 0.25 its spread is
// 0.75, in an unchanged colour.
QList<BoxShadow> BoxShadow::lerpList(const QList<BoxShadow> &a, const QList<BoxShadow> &b, double t)
{
    QList<BoxShadow> out;
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i)
        out.append(lerp(a[i], b[i], t));
    for (qsizetype i = common; i < a.size(); ++i)
        out.append(a[i].scaled(1.0 - t));
    for (qsizetype i = common; i < b.size(); ++i)
        out.append(b[i].scaled(t));
    return out;
}

// Covers the same five fields as operator==, so a field added to one belongs in the other.
size_t qHash(const BoxShadow &s, size_t seed) noexcept
{
    return qHashMulti(seed, s.color.rgba(), s.dx, s.dy, s.blurRadius, s.spreadRadius);
}

// The static local is built once, on the first call, and C++ makes that safe across threads.
// Callers share the one object.
const RuvoTokens &RuvoTokens::clearDeskLight()
{
    static const RuvoTokens set = builtIn(Column::light);
    return set;
}

const RuvoTokens &RuvoTokens::clearDeskDark()
{
    static const RuvoTokens set = builtIn(Column::dark);
    return set;
}

const RuvoTokens &RuvoTokens::classic()
{
    static const RuvoTokens set = builtIn(Column::classic);
    return set;
}

// The table generates one case per token, so the empty colour after the switch is returned only
// for a value outside the enum.
QColor RuvoTokens::colour(Token token) const
{
    switch (token) {
#define RUVO_TOKEN_CASE(name, l, d, c)                                                                                 \
    case Token::name:                                                                                                  \
        return name;
        RUVO_TOKEN_COLOURS(RUVO_TOKEN_CASE)
#undef RUVO_TOKEN_CASE
    }
    return {};
}

// The text is the field's own identifier, so renaming a token in the table changes what this
// returns.
QString RuvoTokens::name(Token token)
{
    switch (token) {
#define RUVO_TOKEN_NAME(name, l, d, c)                                                                                 \
    case Token::name:                                                                                                  \
        return QStringLiteral(#name);
        RUVO_TOKEN_COLOURS(RUVO_TOKEN_NAME)
#undef RUVO_TOKEN_NAME
    }
    return {};
}

// Moves the desk colours into the general roles, so ordinary widgets can be drawn on the desk
// unchanged. It reads the desk fields and never overwrites them, which is why a second call gives
// the same set. Roles not assigned here, such as signal and highlight, and both shadow lists carry
// over.
RuvoTokens RuvoTokens::onDesk() const
{
    RuvoTokens d = *this;
    d.canvas = desk;
    d.surface = desk;
    d.raised = deskRaised;
    d.ink = deskInk;
    d.inkMuted = deskInkMuted;
    d.inkFaint = deskHint;
    d.strongLine = deskHint;
    d.line = deskLine;
    d.surfaceLine = deskHint;
    d.fillSubtle = deskRaised;
    d.fillStrong = deskSelected;
    d.accent = deskInk;
    d.onAccent = desk;
    d.emphasis = deskInk;
    d.onEmphasis = desk;
    // Zero alpha turns the edge off, as it is drawn only when its alpha is above 0.
    d.signalEdge = QColor::fromRgba(0x00000000);
    d.positive = deskPositive;
    d.danger = deskDanger;
    d.onDanger = onDeskDanger;
    d.brightness = Brightness::dark;
    d.dark = true;
    return d;
}

RuvoTokens RuvoTokens::lerp(const RuvoTokens &other, double t) const
{
    RuvoTokens r;
#define RUVO_TOKEN_LERP(name, l, d, c) r.name = lerpColor(name, other.name, t);
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_LERP)
#undef RUVO_TOKEN_LERP
    // Not a blend: this set's until halfway (a t that is not a number counts as past it).
    const bool mine = t < 0.5;
    r.brightness = mine ? brightness : other.brightness;
    r.dark = mine ? dark : other.dark;
    r.shadow = BoxShadow::lerpList(shadow, other.shadow, t);
    r.deepShadow = BoxShadow::lerpList(deepShadow, other.deepShadow, t);
    return r;
}

// Comparing a set with itself, common with the shared built-in ones, ends at the address check.
// Otherwise the first differing colour decides.
bool operator==(const RuvoTokens &a, const RuvoTokens &b)
{
    if (&a == &b)
        return true;
#define RUVO_TOKEN_EQ(name, l, d, c)                                                                                   \
    if (a.name != b.name)                                                                                              \
        return false;
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_EQ)
#undef RUVO_TOKEN_EQ
    return a.brightness == b.brightness && a.dark == b.dark && a.shadow == b.shadow && a.deepShadow == b.deepShadow;
}

// Folds in every field that operator== compares, in table order. rgba() holds eight bits per
// channel, so colours that differ by less share a hash while == can still tell them apart.
size_t qHash(const RuvoTokens &t, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
#define RUVO_TOKEN_HASH(name, l, d, c) seed = combine(seed, t.name.rgba());
    RUVO_TOKEN_COLOURS(RUVO_TOKEN_HASH)
#undef RUVO_TOKEN_HASH
    seed = combine(seed, static_cast<int>(t.brightness));
    seed = combine(seed, t.dark);
    seed = combine(seed, qHashRange(t.shadow.begin(), t.shadow.end()));
    seed = combine(seed, qHashRange(t.deepShadow.begin(), t.deepShadow.end()));
    return seed;
}

} // namespace ruvo
