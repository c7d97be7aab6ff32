// Where the window opens on a monitor of a given DPI: the logical origin and size times DPI / 96,
// each truncated toward zero.
#pragma once

namespace ruvo::host {

struct WindowRect {
    int x, y, width, height;
};

constexpr WindowRect ScaleWindowRect(int x, int y, int width, int height, unsigned dpi)
{
    const double scale = dpi / 96.0;
    return {int(x * scale), int(y * scale), int(width * scale), int(height * scale)};
}

} // namespace ruvo::host
