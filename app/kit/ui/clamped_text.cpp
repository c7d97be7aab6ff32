/*
 * Wraps, measures and paints one string by hand. Font and line breaks are worked out afresh on
 * each call from the theme, the role and the width, with nothing cached, so measuring and painting
 * agree. Setters that can alter the size also call updateGeometry(); colour and strike-through
 * only repaint.
 */
#include "kit/ui/clamped_text.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/text_lines.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace ruvo {

ClampedText::ClampedText(TextRole role, Token colour, QWidget *parent) : QWidget(parent), m_role(role), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setColour(Token colour)
{
    if (colour != m_colour) {
        m_colour = colour;
        update();
    }
}

void ClampedText::setWeight(int weight)
{
    m_weight = weight;
    updateGeometry();
    update();
}

void ClampedText::setStrike(bool strike)
{
    if (strike != m_strike) {
        m_strike = strike;
        update();
    }
}

void ClampedText::setMaxLines(int lines)
{
    m_maxLines = lines;
    updateGeometry();
    update();
}

QFont ClampedText::font() const
{
    QFont f = RuvoContext::of(this).type().role(m_role).font();
    // Weight 0 means the role's own weight stays.
    if (m_weight)
        f.setWeight(QFont::Weight(m_weight));
    f.setStrikeOut(m_strike);
    return f;
}

QStringList ClampedText::lines(int width) const
{
    if (m_text.isEmpty() || width <= 0)
        return {};
    return wrapLines(font(), m_text, width, m_maxLines);
}

int ClampedText::heightForWidth(int width) const
{
    const qreal lh = RuvoContext::of(this).type().role(m_role).lineHeight();
    // Empty text still takes one line's height. Rounding comes after multiplying: three lines of
    // 19.5 give 58.5, so 59.
    return int(std::ceil(std::max<qsizetype>(1, lines(width).size()) * lh));
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF fm(font());
    const int w = int(std::ceil(fm.horizontalAdvance(m_text))) + 1;
    // The preferred width stops at 480: text 700 wide asks for 480 and the height it needs when
    // wrapped there, while short text asks for its own width plus a pixel of slack.
    return {std::min(w, 480), heightForWidth(std::min(w, 480))};
}

QSize ClampedText::minimumSizeHint() const
{
    return {24, int(std::ceil(RuvoContext::of(this).type().role(m_role).lineHeight()))};
}

bool ClampedText::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType()) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(RuvoContext::of(this).ruvo().colour(m_colour));
    const qreal lh = RuvoContext::of(this).type().role(m_role).lineHeight();
    const QFontMetricsF fm(font());
    // Centres the font in the role's line height, and drawText() takes a baseline: with line
    // height 20, font height 16 and ascent 12, the pad is 2 and the baselines fall at 14, 34 and
    // so on.
    const qreal pad = (lh - fm.height()) / 2;
    qreal y = 0;
    for (const QString &line : lines(width())) {
        p.drawText(QPointF(0, y + pad + fm.ascent()), line);
        y += lh;
    }
}

} // namespace ruvo
