#pragma once
// Small helpers the inbox views share: text lines by role, baselines, the keys that activate a row
// or control.

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"
#include "kit/theme/ui/theme_host.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace ruvo::inbox_paint {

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

// Return, Enter or Space, without modifiers.
inline bool isActivateKey(const QKeyEvent *e)
{
    return e->modifiers() == Qt::NoModifier
           && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space);
}

} // namespace ruvo::inbox_paint
