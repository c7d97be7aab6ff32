#include "badge.h"

#include <algorithm>
#include <cmath>

namespace ruvo::host {

int64_t ClampBadgeCount(int64_t count) { return std::clamp<int64_t>(count, 0, 9999); }

std::string BadgeText(int64_t count)
{
    if (count <= 0)
        return {};
    if (count < 10)
        return std::string(1, char('0' + count));
    return "9+";
}

namespace {

std::u16string ascii(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

std::u16string TrayTip(int64_t count)
{
    std::u16string tip = count == 0 ? u"Ruvo - running. Right-click to open or quit."
                                    : u"Ruvo - " + ascii(std::to_string(count)) + u" new. Right-click to open or quit.";
    return tip.substr(0, 127);
}

std::u16string OverlayDescription(int64_t count) { return ascii(std::to_string(count)) + u" new in Ruvo"; }

BadgeGeometry BadgeLayout(int size, bool withBase)
{
    const double d = withBase ? double(std::lround(0.75 * size)) : double(size);
    const double r = d / 2;
    const int box = size - int(d);
    return {d, r, size - r, size - r, box, box, size, size};
}

uint32_t PackPixel(double alpha, double red, double green, double blue)
{
    const auto channel = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

void CompositeBadge(uint32_t *pixels, int size, bool withBase, const float *coverage)
{
    const BadgeGeometry g = BadgeLayout(size, withBase);
    const double ring = withBase ? std::max(size * 0.0625, 1.0) : 0.0;
    const int count = size * size;
    // A base drawn without alpha (all zero) counts as opaque wherever it has colour.
    const bool noAlpha = std::none_of(pixels, pixels + count, [](uint32_t p) { return (p >> 24) != 0; });
    struct Px {
        double a, r, g, b;
    };
    const auto unpack = [](uint32_t p) {
        return Px{double(p >> 24), double((p >> 16) & 255), double((p >> 8) & 255), double(p & 255)};
    };
    const auto pack = [](const Px &p) { return PackPixel(p.a, p.r, p.g, p.b); };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint32_t &pixel = pixels[y * size + x];
            if (noAlpha && (pixel & 0xFFFFFF) != 0)
                pixel |= 0xFF000000u;
            const double dist = std::hypot(x + 0.5 - g.centreX, y + 0.5 - g.centreY);
            const double disc = std::clamp(g.radius - dist + 0.5, 0.0, 1.0);
            const double cut = std::clamp(g.radius + ring - dist + 0.5, 0.0, 1.0);
            const double text = double(coverage[y * size + x]) * disc;

            Px p = unpack(pixel);
            p = unpack(pack({p.a * (1 - cut), p.r * (1 - cut), p.g * (1 - cut), p.b * (1 - cut)}));
            p = unpack(pack({p.a * (1 - disc) + disc * 255, p.r * (1 - disc) + disc * 217, p.g * (1 - disc) + disc * 48,
                             p.b * (1 - disc) + disc * 37}));
            p = unpack(pack({p.a * (1 - text) + text * 255, p.r * (1 - text) + text * 255,
                             p.g * (1 - text) + text * 255, p.b * (1 - text) + text * 255}));
            if (p.a > 0)
                p = unpack(pack({p.a, p.r * 255 / p.a, p.g * 255 / p.a, p.b * 255 / p.a}));
            else
                p = {0, 0, 0, 0};
            pixel = pack(p);
        }
    }
}

} // namespace ruvo::host
