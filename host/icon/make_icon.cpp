// Writes the program's icon (16 to 256 pixels) from the brand mark, and with a second argument a
// PNG of each size beside it for looking at.
#include "kit/theme/ui/brand_mark.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cstdio>

namespace {

void put16(QByteArray &out, quint16 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), 2);
}

void put32(QByteArray &out, quint32 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), 4);
}

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ruvo::RuvoMark mark(size);
    mark.resize(size, size);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A 32-bit DIB as icons hold it: the header with the doubled height, bottom-up BGRA rows, and the
// 1-bit mask (set where the image is fully transparent).
QByteArray dib(const QImage &image)
{
    const int s = image.width();
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(s));
    put32(out, quint32(2 * s));
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    for (int y = s - 1; y >= 0; --y)
        for (int x = 0; x < s; ++x)
            put32(out, image.pixel(x, y));
    const int stride = ((s + 31) / 32) * 4;
    for (int y = s - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < s; ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.append(row);
    }
    return out;
}

QByteArray png(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon OUT.ico [PNG_FOLDER]\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    const int count = int(std::size(sizes));
    QList<QByteArray> images;
    for (int size : sizes) {
        const QImage image = render(size);
        // The largest is stored as PNG, as icon files usually do.
        images.append(size == 256 ? png(image) : dib(image));
        if (argc > 2) {
            QDir().mkpath(QString::fromLocal8Bit(argv[2]));
            image.save(QStringLiteral("%1/icon-%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(size));
        }
    }
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, quint16(count));
    quint32 offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        ico.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.append(char(0));
        ico.append(char(0));
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        ico.append(image);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size())
        return 1;
    return 0;
}
