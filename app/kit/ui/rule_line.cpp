/*
 * Fixes a widget's thickness at one pixel and fills it with its token's colour, resolved at each
 * paint rather than stored.
 */
#include "kit/ui/rule_line.h"

#include "kit/theme/ui/theme_host.h"

#include <QPainter>

namespace ruvo {

RuleLine::RuleLine(Qt::Orientation orientation, Token colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void RuleLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().colour(m_colour));
}

} // namespace ruvo
