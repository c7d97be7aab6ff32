/*
 * Builds the small row widgets of the work panes, styled from the theme found around each widget.
 * The error row and the decision row take a callback at construction and run it from a clicked
 * signal, so callers connect nothing; an empty callback makes the click do nothing. The
 * middle-ellipsis label keeps the full text apart from the shortened text QLabel draws, and fits
 * it again on new text, resize and font change. The decision row paints itself, so its size hint
 * and its painting rest on the same insets and gaps.
 */
#include "work/ui/work_pane_rows.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/text_label.h"
#include "kit/ui/modal.h"
#include "work/middle_ellipsis.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ruvo {

void styleWorkLink(QPushButton *button)
{
    setButtonKind(button, ButtonKind::text);
    const bool phone = RuvoContext::of(button).type().phone;
    button->setMinimumHeight(phone ? 44 : 32);
    button->setCursor(Qt::PointingHandCursor);
}

WorkErrorRow::WorkErrorRow(std::function<void()> retry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("work-error"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 4, 24, 4);
    m_text = textLabel(QString(), TextRole::preview, Token::danger, this);
    row->addWidget(m_text, 1);
    m_retry = new QPushButton(QStringLiteral("Try again"), this);
    setButtonKind(m_retry, ButtonKind::text);
    connect(m_retry, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    row->addWidget(m_retry);
}

void WorkErrorRow::setMessage(const QString &message) { m_text->setText(message); }

QString WorkErrorRow::message() const { return m_text->text(); }

void WorkErrorRow::setSideInset(int inset)
{
    QMargins m = layout()->contentsMargins();
    m.setLeft(inset);
    m.setRight(inset);
    layout()->setContentsMargins(m);
}

WorkMiddleEllipsis::WorkMiddleEllipsis(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text))
{
    setWordWrap(false);
    // Ignored makes the layout disregard the hinted width, so the length of a name does not decide
    // how wide the label gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fit();
}

void WorkMiddleEllipsis::setFullText(const QString &text)
{
    m_full = text;
    fit();
    // The size hint comes from m_full, so the layout has to ask again even when the shortened text
    // is unchanged.
    updateGeometry();
}

// Measures the full text, not the shortened one on show; otherwise a label once narrowed would go
// on asking for the narrow width.
QSize WorkMiddleEllipsis::sizeHint() const
{
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(m_full))), int(std::ceil(fm.height())));
}

QSize WorkMiddleEllipsis::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void WorkMiddleEllipsis::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    fit();
}

bool WorkMiddleEllipsis::event(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        fit();
    return QLabel::event(e);
}

// Shortens from m_full each time, because text() has already lost characters that must come back
// when the label widens. With no content width the limit is infinite.
void WorkMiddleEllipsis::fit()
{
    const qreal width = contentsRect().width() > 0 ? qreal(contentsRect().width()) : qInf();
    setText(middleEllipsis(m_full, width, font()));
}

WorkDecisionRow::WorkDecisionRow(QString title, QString status, std::function<void()> open, QWidget *parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_status(std::move(status))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_title + QStringLiteral(", ") + m_status);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
}

QSize WorkDecisionRow::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const QFontMetricsF title(type.rowTitle.font());
    const QFontMetricsF meta(type.meta.font());
    // The wider of the two lines decides: a title of 200 over a status of 60 gives 12 + 18 + 10 +
    // 200 + 12 = 252. A title of 600 gives 652, which is capped at 560, and painting then elides
    // it.
    const qreal w = 12 + 18 + 10 + std::max(title.horizontalAdvance(m_title), meta.horizontalAdvance(m_status)) + 12;
    const qreal h = 8 + title.height() + 2 + meta.height() + 8;
    return QSize(int(std::ceil(std::min<qreal>(w, 560))), int(std::ceil(std::max<qreal>(h, type.phone ? 56 : 48))));
}

void WorkDecisionRow::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The focus ring is 2 wide and centred on this edge, so an inset of 1 keeps its outer half
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool ring = showsFocusRing(this);
    p.setPen(QPen(ring ? t.emphasis : t.line, ring ? 2 : 1));
    p.setBrush(underMouse() ? t.fillSubtle : t.surface);
    p.drawRoundedRect(box, 8, 8);
    const qreal glyph = type.smallIconSize;
    RuvoGlyphPainter(RuvoGlyph::approval, t.inkMuted).paint(p, QRectF(12, (height() - glyph) / 2, glyph, glyph));
    const qreal x = 12 + glyph + 10;
    const QFontMetricsF tm(type.rowTitle.font());
    const QFontMetricsF mm(type.meta.font());
    // Centres both lines and the gap of 2 as one block: in a height of 48, lines of 20 and 16 give
    // a top of 5, so the status starts at 27.
    const qreal top = (height() - tm.height() - 2 - mm.height()) / 2;
    p.setFont(type.rowTitle.font());
    p.setPen(t.ink);
    p.drawText(QRectF(x, top, width() - x - 12, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_title, Qt::ElideRight, width() - x - 12));
    p.setFont(type.meta.font());
    p.setPen(t.inkMuted);
    p.drawText(QRectF(x, top + tm.height() + 2, width() - x - 12, mm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_status);
}

} // namespace ruvo
