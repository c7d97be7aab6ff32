/*
 * Draws one call icon, in one colour, into a given box. An icon is first looked up among the kit's
 * ready glyphs; failing that, its outline comes as an SVG path string, which is parsed to the size
 * of the box and stroked with the kit's own pen, so that both sorts look alike side by side. No
 * path is kept between calls: each paint parses its string anew.
 */
#include "calls/ui/call_icons.h"

#include "kit/theme/path_parser.h"
#include "kit/theme/ui/glyph.h"

#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <optional>

namespace ruvo {

namespace {

// Nullopt sends the icon on to pathOf(). A new enumerator needs a case in one of the two switches;
// without one it ends as an empty path and nothing is drawn.
std::optional<RuvoGlyph> kitGlyph(CallIcon icon)
{
    switch (icon) {
    case CallIcon::mic:
        return RuvoGlyph::mic;
    case CallIcon::micOff:
        return RuvoGlyph::micOff;
    case CallIcon::video:
        return RuvoGlyph::video;
    case CallIcon::hangUp:
        return RuvoGlyph::hangUp;
    case CallIcon::back:
        return RuvoGlyph::back;
    case CallIcon::done:
        return RuvoGlyph::done;
    default:
        return std::nullopt;
    }
}

// The base of three icons. Two of them append their arrow or cross to this string, which works
// because each added piece begins with an absolute M and so does not depend on where the monitor's
// outline ended.
const char *const kMonitor =
    "M4.5 4.5h15a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 15.5V6a1.5 1.5 0 0 1 1.5-1.5zM8.5 20.5h7M12 17v3.5";

QString pathOf(CallIcon icon)
{
    switch (icon) {
    case CallIcon::videoOff:
        return QStringLiteral(
            "M6.5 6h5a3.5 3.5 0 0 1 3.5 3.5v5a3.5 3.5 0 0 1-3.5 3.5h-5A3.5 3.5 0 0 1 3 14.5v-5A3.5 3.5 0 0 1 "
            "6.5 6zM15 10.25l3.9-2.34A1.4 1.4 0 0 1 21 9.11v5.78a1.4 1.4 0 0 1-2.1 1.2L15 13.75M3.5 3.5l17 17");
    case CallIcon::screenShare:
        return QString::fromLatin1(kMonitor) + QStringLiteral("M12 13.5V8M9.5 10.5L12 8l2.5 2.5");
    case CallIcon::stopScreenShare:
        return QString::fromLatin1(kMonitor) + QStringLiteral("M9.75 8.5l4.5 4.5M14.25 8.5l-4.5 4.5");
    case CallIcon::monitor:
        return QString::fromLatin1(kMonitor);
    case CallIcon::window:
        return QStringLiteral(
            "M4.5 4.5h15a1.5 1.5 0 0 1 1.5 1.5v12a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18V6a1.5 1.5 0 0 1 "
            "1.5-1.5zM3 8.5h18");
    case CallIcon::speaker:
        return QStringLiteral("M4 9.5h3.5L12 5.5v13l-4.5-4H4zM15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11");
    case CallIcon::phoneInTalk:
        return QStringLiteral(
            "M6.6 3.8l2.2-.4 1.6 3.8-1.9 1.4a11 11 0 0 0 6.9 6.9l1.4-1.9 3.8 1.6-.4 2.2a2 2 0 0 1-2.1 "
            "1.6A17 17 0 0 1 5 5.9a2 2 0 0 1 1.6-2.1zM15 3.5a5.5 5.5 0 0 1 5.5 5.5M15 6.5a2.5 2.5 0 0 1 2.5 2.5");
    case CallIcon::bluetoothAudio:
        return QStringLiteral("M7 7.5l10 9-5 4.5V3l5 4.5-10 9");
    case CallIcon::headphones:
        return QStringLiteral("M4 17v-5a8 8 0 0 1 16 0v5M4 14h3v6H4zM17 14h3v6h-3z");
    case CallIcon::equaliser:
        return QStringLiteral("M6 20V11M10 20V5M14 20V13M18 20V8");
    case CallIcon::refresh:
        return QStringLiteral("M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4.5H15");
    case CallIcon::settings:
        return QStringLiteral("M15 12a3 3 0 1 1-6 0a3 3 0 1 1 6 0zM12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 "
                              "2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1");
    case CallIcon::wifiOff:
        return QStringLiteral(
            "M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.5 16a5 5 0 0 1 7 0M12 19.5h.01M4 4l16 16");
    default:
        return {};
    }
}

} // namespace

void paintCallIcon(QPainter &painter, CallIcon icon, const QRectF &box, const QColor &colour)
{
    if (box.isEmpty() || colour.alpha() == 0)
        return;
    if (const std::optional<RuvoGlyph> glyph = kitGlyph(icon)) {
        RuvoGlyphPainter(*glyph, colour).paint(painter, box);
        return;
    }
    // The drawing fills a centred square on the shorter side: a box of 48 by 24 gives a side of
    // 24, a scale of 1 and an origin 12 to the right of the box's left edge.
    const double side = std::min(box.width(), box.height());
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    const QPainterPath path = RuvoPathParser::toPath(pathOf(icon), origin, side / 24.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The scale went into the path, not into the painter, so the pen width passed here is the same
    // for a small and a large box.
    painter.setPen(RuvoGlyphPainter::strokePen(colour, RuvoGlyphPainter::strokeWidth));
    painter.drawPath(path);
    painter.restore();
}

} // namespace ruvo
