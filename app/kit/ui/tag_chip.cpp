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
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text))) + 2 * kInset + 2, int(std::ceil(fm.height())) + 2);
}

QSize TagChip::minimumSizeHint() const
{
    const QFontMetricsF fm(badgeFont(this));
    return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("…")))) + 2 * kInset + 2, sizeHint().height());
}

bool TagChip::event(QEvent *e)
{
    if (e->type() == RuvoThemeChangeEvent::eventType())
        updateGeometry();
    return QWidget::event(e);
}

void TagChip::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = std::min(height(), sizeHint().height());
    const QRectF box(0.5, (height() - h) / 2.0 + 0.5, width() - 1, h - 1);
    p.setPen(QPen(t.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 4, 4);
    const QFont font = badgeFont(this);
    p.setFont(font);
    p.setPen(t.inkMuted);
    const QRectF text = box.adjusted(kInset, 0, -kInset, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(m_text, Qt::ElideRight, text.width()));
}

} // namespace ruvo
