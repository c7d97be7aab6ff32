/*
 * Holds the drawing data of the glyphs in one constant table and answers questions about it. Each
 * lookup goes through ruvoGlyphData, which uses the enumerator's number as the index, so the
 * table's order and the enum's order have to stay the same. An entry has a name, its ordinary
 * parts and a second list that may be empty; ruvoGlyphPartsFor chooses between the lists, and
 * ruvoGlyphHasAlternate tells whether there is a choice. Nothing is drawn here: callers receive
 * path data and an ink for each part.
 */
#include "kit/theme/icons.h"

#include <array>

namespace ruvo {

namespace {

// Gives the word that RuvoGlyphPart::toString writes for an ink. The results are string literals,
// so the pointer stays valid for the whole run and must not be freed.
const char *inkName(RuvoGlyphInk ink)
{
    // There is no default case on purpose of coverage: compilers that check switches over enums
    // can then warn when an ink is added without a name.
    switch (ink) {
    case RuvoGlyphInk::stroke:
        return "stroke";
    case RuvoGlyphInk::fill:
        return "fill";
    // In the table, this ink occurs only in alternate lists, after a filled shape: the line "M4
    // 12h7" over the filled "inbox", and the short arc inside the filled "search" circle.
    case RuvoGlyphInk::cut:
        return "cut";
    // In the table, a gap part is followed later in its list by a fill or stroke along the same
    // line. In "micOff" the slash "M4.5 4.5l15 15" appears first as a gap and then as a stroke,
    // and the alternate "people" lists the front figure as gaps before its fills. The order of
    // parts within a list therefore carries meaning and should be kept when an entry is edited.
    case RuvoGlyphInk::gap:
        return "gap";
    // Dot parts hold only move commands, one for each dot: "M5.5 12M12 12M18.5 12" names three
    // points on the middle line. Such a path has no segments, so stroking or filling it as an
    // ordinary outline would show nothing.
    case RuvoGlyphInk::dot:
        return "dot";
    }
    // Reached only by a value outside the enumerators, such as one cast from a bad number.
    return "?";
}

// Path data on the 24-unit grid, origin at the top left, in the order of RuvoGlyph.
const std::array<RuvoGlyphData, ruvoGlyphCount> &table()
{
    // The position in this list is the lookup key, and the name is not compared with the
    // enumerator, so an entry put in the wrong place shifts each glyph after it without an error.
    // Too many entries fail to compile, but too few do not: the rest are filled with default ones.
    // The data packs its numbers tightly: "1-18" is 1 then -18, and "1.9.45" is 1.9 then .45. A
    // circle is two half arcs, as in "M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z", which goes from x 21
    // to 3 and back around (12, 12), since one arc ending where it starts draws nothing.
    static const std::array<RuvoGlyphData, ruvoGlyphCount> glyphs{{
        {"inbox",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M4 10V8a3 3 0 0 1 3-3h10a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3v-2")},
          {RuvoGlyphInk::stroke, QStringLiteral("M4 12h7")}},
         {{RuvoGlyphInk::fill,
           QStringLiteral("M7 5h10a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V8a3 3 0 0 1 3-3z")},
          {RuvoGlyphInk::cut, QStringLiteral("M4 12h7")}}},
        {"saved",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M6 7.5a4 4 0 0 1 4-4h4a4 4 0 0 1 4 4v11.26c0 .82-.93 1.3-1.6.82l-3.24-2.31a2 2 0 0 0-2.32 0l-3.24 2.31c-.67.48-1.6 0-1.6-.82z")}},
         {{RuvoGlyphInk::fill,
           QStringLiteral(
               "M6 7.5a4 4 0 0 1 4-4h4a4 4 0 0 1 4 4v11.26c0 .82-.93 1.3-1.6.82l-3.24-2.31a2 2 0 0 0-2.32 0l-3.24 2.31c-.67.48-1.6 0-1.6-.82z")}}},
        {"people",
         {{RuvoGlyphInk::stroke, QStringLiteral("M13 8a3.5 3.5 0 1 1-7 0a3.5 3.5 0 1 1 7 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M3.25 19.5c.5-3.1 3.1-5 6.25-5s5.75 1.9 6.25 5")},
          {RuvoGlyphInk::stroke,
           QStringLiteral("M16 4.75a3.25 3.25 0 0 1 0 6.5M17.5 14.75c1.9.45 3.05 2.1 3.25 4.75")}},
         {{RuvoGlyphInk::fill, QStringLiteral("M19.25 8a3.25 3.25 0 1 1-6.5 0a3.25 3.25 0 1 1 6.5 0z")},
          {RuvoGlyphInk::fill, QStringLiteral("M11.5 19.5c.5-3 2.6-4.85 5.1-4.85 2.65 0 4.15 1.95 4.15 4.85z")},
          {RuvoGlyphInk::gap, QStringLiteral("M13 8a3.5 3.5 0 1 1-7 0a3.5 3.5 0 1 1 7 0z")},
          {RuvoGlyphInk::gap, QStringLiteral("M3.25 19.5c.5-3.1 3.1-5 6.25-5s5.75 1.9 6.25 5z")},
          {RuvoGlyphInk::fill, QStringLiteral("M13 8a3.5 3.5 0 1 1-7 0a3.5 3.5 0 1 1 7 0z")},
          {RuvoGlyphInk::fill, QStringLiteral("M3.25 19.5c.5-3.1 3.1-5 6.25-5s5.75 1.9 6.25 5z")}}},
        {"person",
         {{RuvoGlyphInk::stroke, QStringLiteral("M15.75 7.75a3.75 3.75 0 1 1-7.5 0a3.75 3.75 0 1 1 7.5 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M4.75 19.75c.6-3.6 3.6-5.75 7.25-5.75s6.65 2.15 7.25 5.75")}},
         {{RuvoGlyphInk::fill, QStringLiteral("M15.75 7.75a3.75 3.75 0 1 1-7.5 0a3.75 3.75 0 1 1 7.5 0z")},
          {RuvoGlyphInk::fill, QStringLiteral("M4.75 19.75c.6-3.6 3.6-5.75 7.25-5.75s6.65 2.15 7.25 5.75z")}}},
        {"chats",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M3.5 8.5a4 4 0 0 1 4-4h9a4 4 0 0 1 4 4V13a4 4 0 0 1-4 4H9.6a2 2 0 0 0-1.2.4l-3.3 2.48A1 1 0 0 1 3.5 19.08z")}},
         {{RuvoGlyphInk::fill,
           QStringLiteral(
               "M3.5 8.5a4 4 0 0 1 4-4h9a4 4 0 0 1 4 4V13a4 4 0 0 1-4 4H9.6a2 2 0 0 0-1.2.4l-3.3 2.48A1 1 0 0 1 3.5 19.08z")}}},
        {"search",
         {{RuvoGlyphInk::stroke, QStringLiteral("M17.75 11a6.75 6.75 0 1 1-13.5 0a6.75 6.75 0 1 1 13.5 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M16 16l4 4")}},
         {{RuvoGlyphInk::fill, QStringLiteral("M17.75 11a6.75 6.75 0 1 1-13.5 0a6.75 6.75 0 1 1 13.5 0z")},
          {RuvoGlyphInk::cut, QStringLiteral("M7.75 11a3.25 3.25 0 0 1 3.25-3.25")},
          {RuvoGlyphInk::stroke, QStringLiteral("M16 16l4 4")}}},
        {"back", {{RuvoGlyphInk::stroke, QStringLiteral("M15 6l-6 6 6 6")}}, {}},
        {"forward", {{RuvoGlyphInk::stroke, QStringLiteral("M9 6l6 6-6 6")}}, {}},
        {"chevronUp", {{RuvoGlyphInk::stroke, QStringLiteral("M6 15l6-6 6 6")}}, {}},
        {"chevronDown", {{RuvoGlyphInk::stroke, QStringLiteral("M6 9l6 6 6-6")}}, {}},
        {"command",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M9.5 9.5V7a2.5 2.5 0 1 0-2.5 2.5h10a2.5 2.5 0 1 0-2.5-2.5v10a2.5 2.5 0 1 0 2.5-2.5H7a2.5 2.5 0 1 0 2.5 2.5z")}},
         {}},
        {"filter", {{RuvoGlyphInk::stroke, QStringLiteral("M4.5 7h15M7.5 12h9M10.5 17h3")}}, {}},
        {"plus", {{RuvoGlyphInk::stroke, QStringLiteral("M12 5.5v13M5.5 12h13")}}, {}},
        {"fold",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M7 5h10a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V8a3 3 0 0 1 3-3z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M9.5 5v14")}},
         {}},
        {"more", {{RuvoGlyphInk::dot, QStringLiteral("M5.5 12M12 12M18.5 12"), 0.35}}, {}},
        {"close", {{RuvoGlyphInk::stroke, QStringLiteral("M6.5 6.5l11 11m0-11l-11 11")}}, {}},
        {"mention",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M8 3h8a5 5 0 0 1 5 5v8a5 5 0 0 1-5 5H8a5 5 0 0 1-5-5V8a5 5 0 0 1 5-5z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M14.25 12a2.25 2.25 0 1 1-4.5 0a2.25 2.25 0 1 1 4.5 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M14.25 12v1a1.625 1.625 0 0 0 3.25 0V12a5.5 5.5 0 1 0-2.15 4.36")}},
         {}},
        {"approval",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M12.5 21H7.5A2.5 2.5 0 0 1 5 18.5v-13A2.5 2.5 0 0 1 7.5 3h6L19 8.5V13")},
          {RuvoGlyphInk::stroke, QStringLiteral("M13.5 3v3.5a2 2 0 0 0 2 2H19")},
          {RuvoGlyphInk::stroke, QStringLiteral("M8.5 11.5h5M8.5 15h3")},
          {RuvoGlyphInk::stroke, QStringLiteral("M14.5 18.25l1.75 1.75 3.75-3.75")}},
         {}},
        {"thread",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M14.5 8V6.5a3 3 0 0 0-3-3H6a3 3 0 0 0-3 3v6.9c0 .68.8 1.06 1.33.62L6.75 11.5H8")},
          {RuvoGlyphInk::stroke,
           QStringLiteral(
               "M12.5 9.5H18a3 3 0 0 1 3 3v6.9c0 .68-.8 1.06-1.33.62L17.25 17.5H12.5a3 3 0 0 1-3-3v-2a3 3 0 0 1 3-3z")}},
         {}},
        {"task",
         {{RuvoGlyphInk::stroke, QStringLiteral("M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M8.25 12.25l2.5 2.5 5-5")}},
         {}},
        {"missedCall",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M5.69 3.83L8.64 4.35Q9.83 4.56 9.7 5.75A8.3 8.3 0 0 0 9.8 7.31Q10.02 8.29 9.39 9.06L9.04 9.5Q8.41 10.27 8.86 11.16A10.5 10.5 0 0 0 12.84 15.14Q13.73 15.59 14.5 14.96L14.94 14.61Q15.71 13.98 16.69 14.2A8.3 8.3 0 0 0 18.25 14.3Q19.44 14.17 19.65 15.36L20.17 18.31Q20.47 19.98 18.78 20.18A14.2 14.2 0 0 1 3.82 5.22Q4.02 3.53 5.69 3.83Z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M20.5 3.5l-5 5M15.5 4.75V8.5h3.75")}},
         {}},
        {"call",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M5.69 3.83L8.64 4.35Q9.83 4.56 9.7 5.75A8.3 8.3 0 0 0 9.8 7.31Q10.02 8.29 9.39 9.06L9.04 9.5Q8.41 10.27 8.86 11.16A10.5 10.5 0 0 0 12.84 15.14Q13.73 15.59 14.5 14.96L14.94 14.61Q15.71 13.98 16.69 14.2A8.3 8.3 0 0 0 18.25 14.3Q19.44 14.17 19.65 15.36L20.17 18.31Q20.47 19.98 18.78 20.18A14.2 14.2 0 0 1 3.82 5.22Q4.02 3.53 5.69 3.83Z")}},
         {}},
        {"notSent",
         {{RuvoGlyphInk::stroke, QStringLiteral("M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M12 7.5v4.75")},
          {RuvoGlyphInk::dot, QStringLiteral("M12 16.25"), 0.35}},
         {}},
        {"photo",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M6.5 4.5h11a3 3 0 0 1 3 3v9a3 3 0 0 1-3 3h-11a3 3 0 0 1-3-3v-9a3 3 0 0 1 3-3z")},
          {RuvoGlyphInk::stroke,
           QStringLiteral("M3.75 16l4.2-3.95a1.5 1.5 0 0 1 2.05 0l3.55 3.35 1.4-1.3a1.5 1.5 0 0 1 2.04 0l3.26 3.05")},
          {RuvoGlyphInk::stroke, QStringLiteral("M17.25 8.75a1.5 1.5 0 1 1-3 0a1.5 1.5 0 1 1 3 0z")}},
         {}},
        {"file",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M13.5 3H7.5A2.5 2.5 0 0 0 5 5.5v13A2.5 2.5 0 0 0 7.5 21h9a2.5 2.5 0 0 0 2.5-2.5V8.5z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M13.5 3v3.5a2 2 0 0 0 2 2H19")}},
         {}},
        {"attach",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M20.19 11.92L12.77 19.35A5.25 5.25 0 0 1 5.34 11.92L13.12 4.14A3.5 3.5 0 0 1 18.07 9.09L10.29 16.87A1.75 1.75 0 0 1 7.82 14.4L14.89 7.32")}},
         {}},
        {"mic",
         {{RuvoGlyphInk::stroke, QStringLiteral("M9 6a3 3 0 0 1 6 0v4.5a3 3 0 0 1-6 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M5.75 10.75a6.25 6.25 0 0 0 12.5 0M12 17v3.5")}},
         {}},
        {"micOff",
         {{RuvoGlyphInk::stroke, QStringLiteral("M9 6a3 3 0 0 1 6 0v4.5a3 3 0 0 1-6 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M5.75 10.75a6.25 6.25 0 0 0 12.5 0M12 17v3.5")},
          {RuvoGlyphInk::gap, QStringLiteral("M4.5 4.5l15 15")},
          {RuvoGlyphInk::stroke, QStringLiteral("M4.5 4.5l15 15")}},
         {}},
        {"send", {{RuvoGlyphInk::stroke, QStringLiteral("M12 19.25V5.25M6.25 11L12 5.25l5.75 5.75")}}, {}},
        {"reaction",
         {{RuvoGlyphInk::stroke, QStringLiteral("M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M8.5 14.25c.85 1.2 2.1 1.85 3.5 1.85s2.65-.65 3.5-1.85")},
          {RuvoGlyphInk::stroke, QStringLiteral("M9.25 9.25v1M14.75 9.25v1")}},
         {}},
        {"reply",
         {{RuvoGlyphInk::stroke, QStringLiteral("M9.5 5.5L4 11l5.5 5.5M4 11h8.5a7.5 7.5 0 0 1 7.5 7.5v.5")}},
         {}},
        {"done", {{RuvoGlyphInk::stroke, QStringLiteral("M5 12.5l4.5 4.5L19 7.5")}}, {}},
        {"later",
         {{RuvoGlyphInk::stroke, QStringLiteral("M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M12 7.75V12l3 1.85")}},
         {}},
        {"info",
         {{RuvoGlyphInk::stroke, QStringLiteral("M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M12 11.25v5.25")},
          {RuvoGlyphInk::dot, QStringLiteral("M12 7.5"), 0.35}},
         {}},
        {"video",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M6.5 6h5a3.5 3.5 0 0 1 3.5 3.5v5a3.5 3.5 0 0 1-3.5 3.5h-5A3.5 3.5 0 0 1 3 14.5v-5A3.5 3.5 0 0 1 6.5 6z")},
          {RuvoGlyphInk::stroke,
           QStringLiteral("M15 10.25l3.9-2.34A1.4 1.4 0 0 1 21 9.11v5.78a1.4 1.4 0 0 1-2.1 1.2L15 13.75")}},
         {}},
        {"hangUp",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M20.19 14.12L18.23 15.5Q17.44 16.05 16.83 15.31A6.64 6.64 0 0 0 15.89 14.48Q15.22 14.05 15.14 13.26L15.09 12.81Q15.01 12.02 14.25 11.77A8.4 8.4 0 0 0 9.75 11.77Q8.99 12.02 8.91 12.81L8.86 13.26Q8.78 14.05 8.11 14.48A6.64 6.64 0 0 0 7.17 15.31Q6.56 16.05 5.77 15.5L3.81 14.12Q2.69 13.34 3.54 12.28A11.36 11.36 0 0 1 20.46 12.28Q21.31 13.34 20.19 14.12Z")}},
         {}},
        {"bell",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M6.5 16c.6-.9 1-2 1-3.25V9.5a4.5 4.5 0 0 1 9 0v3.25c0 1.25.4 2.35 1 3.25")},
          {RuvoGlyphInk::stroke, QStringLiteral("M5 16h14M10 18.75c.4.75 1.1 1.25 2 1.25s1.6-.5 2-1.25")}},
         {}},
        {"moon",
         {{RuvoGlyphInk::stroke, QStringLiteral("M20.65 13.85A8.75 8.75 0 1 1 10.15 3.35a8 8 0 0 0 10.5 10.5z")}},
         {}},
        {"lock",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M8 10h8a3 3 0 0 1 3 3v4.5a3 3 0 0 1-3 3H8a3 3 0 0 1-3-3V13a3 3 0 0 1 3-3z")},
          {RuvoGlyphInk::stroke, QStringLiteral("M8 10V7.5a4 4 0 0 1 8 0V10")},
          {RuvoGlyphInk::stroke, QStringLiteral("M12 14.25v2")}},
         {}},
        {"server",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 9V6A1.5 1.5 0 0 1 5 "
               "4.5zM5 13.5h14a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18v-3A1.5 1.5 "
               "0 0 1 5 13.5zM7 7.5h.01M7 16.5h.01")}},
         {}},
        {"arrowForward", {{RuvoGlyphInk::stroke, QStringLiteral("M5 12h14M13 6l6 6-6 6")}}, {}},
        {"personAdd",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M13 7.75a3.75 3.75 0 1 1-7.5 0a3.75 3.75 0 1 1 7.5 0zM2.75 19.75c.6-3.6 3.35-5.75 6.5-5.75s5.9 "
               "2.15 6.5 5.75M19 8v6M16 11h6")}},
         {}},
        {"shield",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M12 3.5l7 2.75v5.25c0 4.4-2.9 7.9-7 9-4.1-1.1-7-4.6-7-9V6.25zM9 12l2.25 2.25L15.5 10")}},
         {}},
        {"cloudOff",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M7.5 18.5H17a3.5 3.5 0 0 0 .5-6.96A5.5 5.5 0 0 0 6.9 10.1A4.25 4.25 0 0 0 7.5 18.5zM4 4l16 16")}},
         {}},
        {"eye",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M2.75 12C4.9 8 8.2 5.75 12 5.75S19.1 8 21.25 12C19.1 16 15.8 18.25 12 18.25S4.9 16 2.75 "
                          "12zM14.75 12a2.75 2.75 0 1 1-5.5 0a2.75 2.75 0 1 1 5.5 0z")}},
         {}},
        {"eyeOff",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M2.75 12C4.9 8 8.2 5.75 12 5.75S19.1 8 21.25 12C19.1 16 15.8 18.25 12 18.25S4.9 16 2.75 "
                          "12zM14.75 12a2.75 2.75 0 1 1-5.5 0a2.75 2.75 0 1 1 5.5 0zM4 4l16 16")}},
         {}},
        {"copy",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M9 8.5h9a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H9A1.5 1.5 0 0 1 7.5 19v-9A1.5 1.5 0 0 1 9 "
               "8.5zM15.5 8.5V5A1.5 1.5 0 0 0 14 3.5H5A1.5 1.5 0 0 0 3.5 5v9A1.5 1.5 0 0 0 5 15.5h2.5")}},
         {}},
        {"openInNew",
         {{RuvoGlyphInk::stroke,
           QStringLiteral("M14 4h6v6M20 4l-8.5 8.5M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4")}},
         {}},
        {"link",
         {{RuvoGlyphInk::stroke,
           QStringLiteral(
               "M10.5 13.5a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1.25 1.25M13.5 10.5a4 4 0 0 0-5.66 0l-3 3a4 "
               "4 0 0 0 5.66 5.66l1.25-1.25")}},
         {}},
    }};
    // The table is built on the first call, once even with several threads, and is constant from
    // then on. References into it can therefore be kept and read until static objects are
    // destroyed at exit.
    return glyphs;
}

} // namespace

// Writes the ink and its path, for instance "stroke(M4 12h7)". The number that dot parts carry
// after their path, such as 0.35, is not written, so two parts that differ only in that number
// give the same text.
QString RuvoGlyphPart::toString() const { return QString::fromLatin1(inkName(partInk)) + u'(' + pathData + u')'; }

// The bounds-checked at() turns a value outside the table into a std::out_of_range exception
// instead of a read past the end. A negative value becomes a huge size_t and is caught the same
// way. The other lookups below rely on this check, as they all come through here.
const RuvoGlyphData &ruvoGlyphData(RuvoGlyph glyph) { return table().at(size_t(glyph)); }

QList<RuvoGlyph> allRuvoGlyphs()
{
    // Relies on the enumerators being numbered from 0 to ruvoGlyphCount - 1 without holes. Giving
    // one an explicit value that leaves a hole would put a number in this list that stands for no
    // glyph. The result is in table order, starting with "inbox", and is built anew on each call.
    QList<RuvoGlyph> all;
    for (int i = 0; i < ruvoGlyphCount; ++i)
        all.append(RuvoGlyph(i));
    return all;
}

// The name is the one written in the table, not derived from the enumerator, so renaming an
// enumerator leaves it unchanged. Each call makes a new string.
QString ruvoGlyphName(RuvoGlyph glyph) { return QString::fromLatin1(ruvoGlyphData(glyph).name); }

// Asking for the alternate of a glyph that has none is allowed and gives its ordinary parts:
// "back" returns the same single stroke either way, while "inbox" goes from two strokes to a fill
// and a cut.
const QList<RuvoGlyphPart> &ruvoGlyphPartsFor(RuvoGlyph glyph, bool alternate)
{
    const RuvoGlyphData &d = ruvoGlyphData(glyph);
    // Both branches name lists stored in the table, so the result is a reference to one of them
    // and nothing is copied. If either branch became a temporary list, the function would return a
    // reference to an object already destroyed.
    return alternate && !d.alternateParts.isEmpty() ? d.alternateParts : d.parts;
}

// Lets a caller tell a real alternate from the fallback in ruvoGlyphPartsFor, which looks the same
// from outside. In the table it holds for "inbox", "saved", "people", "person", "chats" and
// "search"; filling in an entry's second list is enough to make it true for another glyph.
bool ruvoGlyphHasAlternate(RuvoGlyph glyph) { return !ruvoGlyphData(glyph).alternateParts.isEmpty(); }

} // namespace ruvo
