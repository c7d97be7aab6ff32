#pragma once
// The call controls' icons: the kit's glyphs where it has them (microphone, camera, hang-up),
// and the few only calls need, drawn on the same 24-unit grid with the same stroke.

#include <QColor>
#include <QRectF>

class QPainter;

namespace ruvo {

enum class CallIcon {
    mic,
    micOff,
    video,
    videoOff,
    screenShare,
    stopScreenShare,
    hangUp,
    speaker,
    phoneInTalk,
    bluetoothAudio,
    headphones,
    equaliser,
    refresh,
    settings,
    wifiOff,
    monitor,
    window,
    back,
    done,
};

void paintCallIcon(QPainter &painter, CallIcon icon, const QRectF &box, const QColor &colour);

} // namespace ruvo
