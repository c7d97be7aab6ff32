#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace ruvo::platform {

// A QR code of the text as a black-on-white image with `scale` pixels per module and a 4-module
// quiet zone; a null image when the text cannot be encoded.
QImage qrImage(const QString &text, int scale = 4);

} // namespace ruvo::platform

namespace ruvo::platform {

enum class QrLevel { low, medium };

// The modules of a QR code, row by row, with the smallest version that holds the text at level.
struct QrModules {
    int width = 0;
    QList<bool> dark{};
    bool isNull() const { return width == 0; }
    bool at(int x, int y) const { return dark[y * width + x]; }
};
QrModules qrModules(const QString &text, QrLevel level);

} // namespace ruvo::platform
