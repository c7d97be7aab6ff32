/*
 * Encodes the link once, in the constructor, and paints the resulting modules on a clipped white
 * square at every paint. When there are no modules, the square and its outline are still drawn.
 */
#include "kit/ui/link_qr.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/theme_host.h"

#include <QPainter>
#include <QPainterPath>

namespace ruvo {

LinkQr::LinkQr(QString link, int size, QWidget *parent)
    : QLabel(parent), m_link(std::move(link)), m_size(size),
      m_modules(platform::qrModules(m_link, platform::QrLevel::low))
{
    setObjectName(QStringLiteral("link-qr"));
    setFixedSize(size, size);
    // A picture to assistive technology, read by its label alone.
    QPixmap placeholder(1, 1);
    // QLabel reports itself as an image once it has a pixmap; paintEvent does not draw this one.
    placeholder.fill(Qt::white);
    setPixmap(placeholder);
    setAccessibleName(kAccessibleName);
    setFocusPolicy(Qt::NoFocus);
}

void LinkQr::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, 12, 12);
    p.setClipPath(clip);
    p.fillRect(square, Qt::white);
    if (!m_modules.isNull()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const int inner = m_size - 2 * margin();
        const int n = m_modules.width;
        // Module edges on whole pixels, so neighbouring modules never leave hairline gaps.
        auto edge = [&](int i) { return margin() + (i * inner) / n; };
        // At size 200 the margin is 16 and inner 168, so 25 modules have edges at 16, 22, 29, 36.
        // QRect includes its second corner, hence the -1.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (m_modules.at(x, y))
                    p.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)), Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
    }
    // Unclipped, so the outline covers the square's cut edge.
    p.setClipping(false);
    paintOutlinedBox(p, square, RuvoContext::of(this).ruvo().line, QColor(), 12);
}

} // namespace ruvo
