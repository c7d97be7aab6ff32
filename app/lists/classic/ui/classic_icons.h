#pragma once
// The few icons the classic screens draw that the glyph set has no shape for.

#include <QColor>
#include <QRectF>

class QPainter;

namespace ruvo {

enum class ClassicIcon { home, settings, tag, compass, doneAll, refresh, wave, edit, searchOff };

void paintClassicIcon(QPainter &p, const QRectF &box, ClassicIcon icon, const QColor &colour);

} // namespace ruvo
