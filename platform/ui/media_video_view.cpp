/*
 * Paints a labelled placeholder for a video track, centred in the widget. One caption, built from
 * the track and the mirrored flag, is both drawn and set as the accessible name.
 */
#include "platform/ui/media_video_view.h"

#include <QPainter>

namespace ruvo::platform {

MediaVideoView::MediaVideoView(VideoTrackPtr track, bool mirrored, QWidget *parent)
    : QWidget(parent), m_track(std::move(track)), m_mirrored(mirrored)
{
    setObjectName(QStringLiteral("mediaVideoView"));
    setAccessibleName(caption());
}

QString MediaVideoView::caption() const
{
    QString text = QStringLiteral("Video ") + (m_track ? m_track->id() : QString());
    if (m_mirrored)
        text += QStringLiteral(" · mirrored");
    return text;
}

QRectF MediaVideoView::frameIn(const QRectF &box)
{
    if (box.isEmpty())
        return {};
    qreal w = box.width();
    qreal h = w * 9.0 / 16.0;
    // Full width is tried first: a 400 by 180 box gives a height of 225, so the height drops to
    // 180 and the width to 320, leaving 40 on each side.
    if (h > box.height()) {
        h = box.height();
        w = h * 16.0 / 9.0;
    }
    return QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}

void MediaVideoView::paintEvent(QPaintEvent *)
{
    // Neutral greys: a stand-in picture, not part of the themed screens around it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = frameIn(QRectF(rect()));
    p.fillRect(frame, QColor(0x20, 0x24, 0x2c));
    p.setPen(QPen(QColor(0x5a, 0x62, 0x70), 1, Qt::DashLine));
    // A one-pixel pen is centred on its path; half a pixel inwards keeps the dashes inside the
    // fill.
    p.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QColor(0xd8, 0xdc, 0xe4));
    p.drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, caption());
}

} // namespace ruvo::platform
