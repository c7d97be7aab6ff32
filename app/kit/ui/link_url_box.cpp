/*
 * Keeps the whole address as the line edit's text and paints a shortened copy itself, so eliding
 * never changes what text() returns.
 */
#include "kit/ui/link_url_box.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"

#include <QPainter>

namespace ruvo {

namespace {
constexpr int kInsetX = 12;
constexpr int kInsetY = 8;
} // namespace

LinkUrlBox::LinkUrlBox(const QString &url, const QString &label, QWidget *parent) : QLineEdit(url, parent)
{
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAccessibleName(label);
    setTextRole(this, TextRole::body, Token::ink);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LinkUrlBox::sizeHint() const { return {200, fontMetrics().height() + 2 * kInsetY + 2}; }

// 2 * 12 + 40 = 64 px, which leaves 40 px for the address between the insets.
QSize LinkUrlBox::minimumSizeHint() const { return {2 * kInsetX + 40, sizeHint().height()}; }

QString LinkUrlBox::shownText() const
{
    // Same insets as paintEvent(): a 200 px box leaves 176 px. Below 24 px the width clamps to 0.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * kInsetX));
}

// QLineEdit's own painting is skipped, as it would draw the unshortened text.
void LinkUrlBox::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, QRectF(rect()), t.line, t.canvas, 6);
    p.setPen(t.ink);
    p.setFont(font());
    p.drawText(rect().adjusted(kInsetX, 0, -kInsetX, 0), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace ruvo
