/*
 * Stacks the given widgets in a column, separated by rules, and paints one rounded, outlined
 * surface behind them in colours looked up at each paint.
 */
#include "kit/ui/row_group.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/rule_line.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ruvo {

RowGroup::RowGroup(const QList<QWidget *> &rows, QWidget *parent) : QWidget(parent), m_rows(rows)
{
    setObjectName(QStringLiteral("row-group"));
    auto *column = new QVBoxLayout(this);
    // Inside the border, so rows never paint over it.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        // A rule precedes each row but the first: three rows get two rules, an empty list none.
        if (i > 0)
            column->addWidget(new RuleLine(Qt::Horizontal, Token::line, this));
        column->addWidget(rows[i]);
    }
}

void RowGroup::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, QRectF(rect()), t.line, t.surface, 8);
}

} // namespace ruvo
