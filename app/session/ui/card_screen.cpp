/*
 * Builds a scrolling screen around one centred card, and lays out a row of buttons that wraps. The
 * screen's constructor nests a scroll area, margins and stretches, and leaves an empty column for
 * a derived class to fill. The button row has no layout of its own: arrange() walks the buttons
 * both to measure and to place them, so the height reported to the parent layout agrees with the
 * lines that are really formed.
 */
#include "session/ui/card_screen.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>

namespace ruvo {

CardScreen::CardScreen(const QString &cardName, int maxCardWidth, QMargins margins, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget grows with the viewport, which gives the stretches above and below the card
    // room to centre it. Once the viewport is shorter than the content's minimum, the area scrolls
    // instead.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The area itself is no Tab stop: it shows no focus, and its content holds the controls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(margins);
    auto *centre = new QHBoxLayout;

    m_card = new QFrame(inner);
    m_card->setObjectName(cardName);
    setSurface(m_card, Surface::soft);
    m_card->setMaximumWidth(maxCardWidth);
    // Preferred, not Maximum: the height follows the width (wrapped texts and buttons).
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_card);
    m_column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

    // The card takes the width up to its maximum; only then do the sides share what is left.
    centre->addStretch(0);
    centre->addWidget(m_card, 1);
    centre->addStretch(0);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    m_scroll->setWidget(inner);
}

void CardScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

WrappingButtons::WrappingButtons(QList<QAbstractButton *> buttons, int spacing, QWidget *parent)
    : QWidget(parent), m_buttons(std::move(buttons)), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row becomes the parent of the buttons and deletes them with itself. The list keeps plain
    // pointers, so a button must not be deleted on its own while the row is in use.
    for (QAbstractButton *b : std::as_const(m_buttons))
        b->setParent(this);
}

QSize WrappingButtons::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QAbstractButton *b : m_buttons) {
        if (b->isHidden())
            continue;
        // Spacing goes only between buttons, and a width of 0 marks the first: 100 and 80 with
        // spacing 8 give 188.
        width += (width ? m_spacing : 0) + b->sizeHint().width();
        height = std::max(height, b->sizeHint().height());
    }
    return {width, height};
}

QSize WrappingButtons::minimumSizeHint() const
{
    int width = 0;
    for (const QAbstractButton *b : m_buttons)
        if (!b->isHidden())
            width = std::max(width, b->sizeHint().width());
    // At the width of the widest button the others may need lines of their own, so the minimum
    // height is the wrapped one.
    return {width, heightForWidth(width)};
}

int WrappingButtons::heightForWidth(int width) const { return arrange(width, false); }

// Fills lines from the left and starts a new one when a button would pass the width. With width
// 200, spacing 8 and buttons of 100, 80 and 60, each 32 high, the first two end at 188, the third
// would end at 256 and moves to y 40, and the answer is 72. Without visible buttons it is 0.
int WrappingButtons::arrange(int width, bool place) const
{
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QAbstractButton *b : m_buttons) {
        if (b->isHidden())
            continue;
        const QSize hint = b->sizeHint();
        // The test for x > 0 keeps a button wider than the row on the line it is on, instead of
        // leaving an empty line before it.
        if (x > 0 && x + hint.width() > width) {
            y += lineHeight + m_spacing;
            x = 0;
            lineHeight = 0;
        }
        // A button that is too wide is cut to the row, and a negative width counts as 0.
        const int w = std::min(hint.width(), std::max(width, 0));
        // x is counted from the reading start; visualRect() mirrors it for right-to-left layouts.
        // Only the horizontal position is mirrored, so a bounding height of 1 is enough.
        if (place)
            b->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, width, 1), QRect(x, y, w, hint.height())));
        x += w + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight;
}

bool WrappingButtons::event(QEvent *e)
{
    // A button's size hint changed (text, font, theme): the buttons are placed by hand.
    if (e->type() == QEvent::LayoutRequest) {
        // The parent layout is told that the hints changed, and the buttons are also placed at
        // once, because no resize event follows if the row keeps its size.
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::event(e);
}

void WrappingButtons::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    arrange(e->size().width(), true);
}

} // namespace ruvo
