#pragma once
// A horizontal (height 1) or vertical (width 1) rule in a token colour: the hairlines between
// sections, rows and panes.

#include "kit/theme/tokens.h"

#include <QWidget>

namespace ruvo {

class RuleLine : public QWidget {
public:
    RuleLine(Qt::Orientation orientation, Token colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Token m_colour;
};

} // namespace ruvo
