// The unread badge: its texts, and the red disc drawn over the tray icon or alone as the taskbar
// overlay, computed over a plain pixel buffer so the drawing is tested without Windows.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo::host {

// 0 to 9,999.
int64_t ClampBadgeCount(int64_t count);
// "" for 0, the digit for 1 to 9, "9+" from 10.
std::string BadgeText(int64_t count);
// The tray icon's tip, at most 127 characters.
std::u16string TrayTip(int64_t count);
// The overlay's description.
std::u16string OverlayDescription(int64_t count);

struct BadgeGeometry {
    double diameter;
    double radius;
    double centreX, centreY;
    int textLeft, textTop, textRight, textBottom;
};

// The disc of a badge on an icon of `size` pixels: smaller with a base icon beneath, touching the
// right and bottom edges.
BadgeGeometry BadgeLayout(int size, bool withBase);

// Channels rounded and clamped to 0..255, packed as alpha, red, green, blue.
uint32_t PackPixel(double alpha, double red, double green, double blue);

// Draws the badge over `pixels` (size × size, 0xAARRGGBB, straight alpha): the base cleared under
// the disc and a ring around it, the disc, then white text by `coverage` (0..1 per pixel).
void CompositeBadge(uint32_t *pixels, int size, bool withBase, const float *coverage);

} // namespace ruvo::host
