#pragma once
// Small painting helpers the needs-you views share: text lines by role, baselines, focus rings.

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/theme/ui/theme_host.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace ruvo::inbox_paint {

inline const RuvoTokens &tokensOf(const QWidget *w) { return RuvoContext::of(w).ruvo(); }

inline qreal advance(const RuvoTextStyle &s, const QString &text)
{
    return QFontMetricsF(s.font()).horizontalAdvance(text);
}

inline qreal baseline(const RuvoTextStyle &s, qreal centreY)
{
    const QFontMetricsF fm(s.font());
    return centreY + (fm.ascent() - fm.descent()) / 2;
}

// One line elided to width on the baseline y; answers the width drawn.
inline qreal drawText(QPainter &p, const RuvoTextStyle &s, const QColor &c, const QString &text, qreal x, qreal y,
                      qreal width)
{
    const QFont f = s.font();
    const QFontMetricsF fm(f);
    const QString shown = fm.elidedText(text, Qt::ElideRight, qMax<qreal>(0, width));
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPointF(x, y), shown);
    return fm.horizontalAdvance(shown);
}

inline void focusRing(QPainter &p, const QRectF &r, qreal radius, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    p.restore();
}

} // namespace ruvo::inbox_paint
