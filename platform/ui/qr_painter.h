#pragma once

#include <QImage>
#include <QString>

namespace ruvo::platform {

// A QR code of the text as a black-on-white image with `scale` pixels per module and a 4-module
// quiet zone; a null image when the text cannot be encoded.
QImage qrImage(const QString &text, int scale = 4);

} // namespace ruvo::platform
