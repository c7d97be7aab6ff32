#pragma once
// The media client's view of a video track. No media-room client library exists here, so calls
// carry no picture: the view is a labelled frame that names the track (and says when the view is
// mirrored, as for the local camera), fitted whole inside its box at 16:9.

#include "platform/media_room.h"

#include <QWidget>

namespace ruvo::platform {

class MediaVideoView : public QWidget {
    Q_OBJECT
public:
    MediaVideoView(VideoTrackPtr track, bool mirrored, QWidget *parent = nullptr);

    const VideoTrackPtr &track() const { return m_track; }
    bool mirrored() const { return m_mirrored; }
    // "Video screen-1", with " · mirrored" for a mirrored view.
    QString caption() const;
    // The frame inside a box: the largest 16:9 rectangle that fits, centred.
    static QRectF frameIn(const QRectF &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoTrackPtr m_track;
    bool m_mirrored;
};

} // namespace ruvo::platform
