#pragma once
// The product's icon set: vector parts on a 24-unit grid, each with the ink that says how it is
// painted. Painting lives in theme/ui/glyph.h.

#include <QList>
#include <QString>

namespace ruvo {

enum class RuvoGlyphInk { stroke = 0, fill = 1, cut = 2, gap = 3, dot = 4 };

struct RuvoGlyphPart {
    RuvoGlyphInk partInk;
    QString pathData;
    double dotSize = 0; // grid units; dot ink only

    // "stroke(M4 12h7)"
    QString toString() const;
    friend bool operator==(const RuvoGlyphPart &, const RuvoGlyphPart &) = default;
};

enum class RuvoGlyph {
    inbox,
    saved,
    people,
    person,
    chats,
    search,
    back,
    forward,
    chevronUp,
    chevronDown,
    command,
    filter,
    plus,
    fold,
    more,
    close,
    mention,
    approval,
    thread,
    task,
    missedCall,
    call,
    notSent,
    photo,
    file,
    attach,
    mic,
    micOff,
    send,
    reaction,
    reply,
    done,
    later,
    info,
    video,
    hangUp,
    bell,
    moon,
    lock,
    // The sign-in pages' icons.
    server,
    arrowForward,
    personAdd,
    shield,
    cloudOff,
    eye,
    eyeOff,
    copy,
    // The link menu's icons.
    openInNew,
    link,
};

inline constexpr int ruvoGlyphCount = int(RuvoGlyph::link) + 1;

struct RuvoGlyphData {
    const char *name;
    QList<RuvoGlyphPart> parts;
    QList<RuvoGlyphPart> alternateParts; // empty when the glyph has no filled form
};

const RuvoGlyphData &ruvoGlyphData(RuvoGlyph glyph);
QList<RuvoGlyph> allRuvoGlyphs();
QString ruvoGlyphName(RuvoGlyph glyph);

// The alternate (filled) form when asked for and the glyph has one, else the main parts.
const QList<RuvoGlyphPart> &ruvoGlyphPartsFor(RuvoGlyph glyph, bool alternate);
bool ruvoGlyphHasAlternate(RuvoGlyph glyph);

} // namespace ruvo
