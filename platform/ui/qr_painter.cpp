/*
 * Encodes text as UTF-8 through libqrencode and returns it as a finished image or as a grid of
 * dark flags. Both copy what they need before freeing the library's symbol, and give a null result
 * when encoding fails, as for empty text.
 */
#include "platform/ui/qr_painter.h"

#include <QPainter>
#include <qrencode.h>

namespace ruvo::platform {

QImage qrImage(const QString &text, int scale)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int quiet = 4;
    // The quiet zone counts on both sides: 21 modules at scale 4 make (21 + 8) * 4 = 116 pixels.
    const int side = (code->width + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    QRcode_free(code);
    return img;
}

} // namespace ruvo::platform

namespace ruvo::platform {

QrModules qrModules(const QString &text, QrLevel level)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0: the smallest that holds the text.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, level == QrLevel::low ? QR_ECLEVEL_L : QR_ECLEVEL_M);
    if (!code)
        return {};
    QrModules out;
    out.width = code->width;
    out.dark.reserve(code->width * code->width);
    // Row order matches the index in QrModules::at(); only the lowest bit of each byte means dark.
    for (int i = 0; i < code->width * code->width; ++i)
        out.dark.append(code->data[i] & 1);
    QRcode_free(code);
    return out;
}

} // namespace ruvo::platform
