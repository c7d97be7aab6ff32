/*
 * Measures and paints a small outlined label, either as a widget or straight onto another painter.
 * The widget's paintEvent calls the static paint() with its theme's badge font and colours, so
 * both forms look the same.
 */
#include "kit/ui/tag_chip.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace ruvo {

namespace {

constexpr int kInset = 4;

QFont badgeFont(const QWidget *w) { return RuvoContext::of(w).type().badge.font(); }

} // namespace

TagChip::TagChip(QString text, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setText(text);
}

void TagChip::setText(const QString &text)
{
    // An empty accessible name prevents the early return, so the first call from the constructor
    // goes through even with an empty text.
    if (text == m_text && !accessibleName().isEmpty())
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize TagChip::sizeHint() const
{
    const QFontMetricsF fm(badgeFont(this));
    // Text 30.2 wide rounds up to 31, plus 8 of inset and 2 for the border makes 41. This must
    // stay the same sum as in widthFor, or the widget would cut its own text.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text))) + 2 * kInset + 2, int(std::ceil(fm.height())) + 2);
}

QSize TagChip::minimumSizeHint() const
{
    const QFontMetricsF fm(badgeFont(this));
    // Leaves room for the ellipsis alone, so a layout may squeeze the chip down to that.
    return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("…")))) + 2 * kInset + 2, sizeHint().height());
}

bool TagChip::event(QEvent *e)
{
    // A new theme may bring another badge font, which changes both size hints.
    if (e->type() == RuvoThemeChangeEvent::eventType())
        updateGeometry();
    return QWidget::event(e);
}

qreal TagChip::widthFor(const QString &text, const QFont &font)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 2 * kInset + 2;
}

// Returns the width actually used, after any cut to maxWidth; a negative maxWidth means no limit.
qreal TagChip::paint(QPainter &p, qreal left, qreal centreY, const QString &text, const QFont &font,
                     const QColor &border, const QColor &ink, qreal maxWidth)
{
    const QFontMetricsF fm(font);
    qreal w = widthFor(text, font);
    if (maxWidth >= 0)
        w = std::min(w, maxWidth);
    const qreal h = std::ceil(fm.height()) + 2;
    // Half a pixel in, so the 1-pixel pen covers whole pixels: at left 0 and w 41 the box runs
    // from 0.5 to 40.5 and the stroke from 0 to 41.
    const QRectF box(left + 0.5, centreY - h / 2.0 + 0.5, w - 1, h - 1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 4, 4);
    p.setFont(font);
    p.setPen(ink);
    const QRectF inside = box.adjusted(kInset, 0, -kInset, 0);
    p.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, inside.width()));
    p.restore();
    return w;
}

void TagChip::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    paint(p, 0, height() / 2.0, m_text, badgeFont(this), t.line, t.inkMuted, width());
}

GuestTag::GuestTag(QWidget *parent) : TagChip(QStringLiteral("Guest"), parent)
{
    setObjectName(QStringLiteral("guest-tag"));
}

} // namespace ruvo
