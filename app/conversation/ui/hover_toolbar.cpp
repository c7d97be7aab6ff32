/*
 * Lays out and paints a small bar of four icon buttons for a message row. The active flag drives
 * it: it decides which buttons show, whether the pointer reaches the bar and whether anything is
 * painted. One layout routine places the buttons from the right edge and runs again when the
 * active flag, the reply offer or the size changes; the painted frame takes its left edge from the
 * buttons that routine left shown. Clicks leave as signals, two of them with the global point
 * below the button.
 */
#include "conversation/ui/hover_toolbar.h"

#include "kit/ui/action_glyph.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>

namespace ruvo {

namespace {

// The parent has to be the MessageHoverToolbar itself, since painting casts it without a check to
// read the active state.
class ToolbarButton : public QAbstractButton {
public:
    ToolbarButton(RuvoGlyph glyph, const QString &tip, const QString &key, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph)
    {
        setObjectName(key);
        setToolTip(tip);
        setAccessibleName(tip);
        // Tab reaches it; a click leaves focus where it was, or the row would stay active (and
        // keep its toolbar) after the pointer moved on to another row.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {MessageHoverToolbar::kButton, MessageHoverToolbar::kButton}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto *bar = static_cast<const MessageHoverToolbar *>(parentWidget());
        // An inactive bar can still hold shown buttons (the one for message actions, or a focused
        // one): they take keys but draw nothing.
        if (!bar->isActive())
            return;
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintActionButtonBox(p, this);
        RuvoGlyphPainter(m_glyph, ctx.ruvo().inkMuted).paint(p, QRectF(5, 5, 18, 18));
    }

private:
    RuvoGlyph m_glyph;
};

} // namespace

MessageHoverToolbar::MessageHoverToolbar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("message-hover-toolbar"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_react = new ToolbarButton(RuvoGlyph::reaction, QStringLiteral("Add reaction"), QStringLiteral("react"), this);
    m_reply = new ToolbarButton(RuvoGlyph::reply, QStringLiteral("Reply in thread"), QStringLiteral("reply"), this);
    m_save = new ToolbarButton(RuvoGlyph::saved, QStringLiteral("Save for later"), QStringLiteral("save"), this);
    m_more = new ToolbarButton(RuvoGlyph::more, QStringLiteral("Message actions"), QStringLiteral("more"), this);
    connect(m_react, &QAbstractButton::clicked, this, [this] { emit reactAt(below(m_react)); });
    connect(m_reply, &QAbstractButton::clicked, this, &MessageHoverToolbar::reply);
    connect(m_save, &QAbstractButton::clicked, this, &MessageHoverToolbar::save);
    connect(m_more, &QAbstractButton::clicked, this, [this] { emit moreAt(below(m_more)); });
    // Comes last because it lays out all four buttons, which have to exist by now.
    setActive(false);
}

MessageHoverToolbar::~MessageHoverToolbar()
{
    // Keys on a button leave while the toolbar is whole: the change of focus reaches its row,
    // which sets the toolbar again, before the buttons go.
    if (QWidget *f = QApplication::focusWidget(); f && isAncestorOf(f))
        f->clearFocus();
}

void MessageHoverToolbar::setActive(bool active)
{
    m_active = active;
    // The attribute covers child widgets too, so while inactive the remaining button is out of the
    // pointer's reach but can still take the focus by Tab.
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    place();
    update();
    // This button is shown in both states, so no show or hide repaints it, yet what it paints
    // depends on the state.
    m_more->update();
}

void MessageHoverToolbar::setReplyOffered(bool offered)
{
    if (m_replyOffered != offered) {
        m_replyOffered = offered;
        place();
    }
}

QAbstractButton *MessageHoverToolbar::button(const QString &key) const
{
    for (QAbstractButton *b : {m_react, m_reply, m_save, m_more})
        if (b->objectName() == key)
            return b;
    return nullptr;
}

QSize MessageHoverToolbar::sizeHint() const { return {kWidth, kButton + 2 * kFrame}; }

QPoint MessageHoverToolbar::below(const QWidget *button)
{
    if (!button || button->size().isEmpty() || !button->isVisible())
        return QPoint(0, 0);
    return button->mapToGlobal(QPoint(0, button->height()));
}

void MessageHoverToolbar::resizeEvent(QResizeEvent *) { place(); }

// Moving from the bar onto one of its buttons is not a leave for Qt, so no false comes in between.
void MessageHoverToolbar::enterEvent(QEnterEvent *) { emit hoveredChanged(true); }

void MessageHoverToolbar::leaveEvent(QEvent *) { emit hoveredChanged(false); }

// Buttons from the right edge, so "Message actions" keeps its place whatever else shows.
void MessageHoverToolbar::place()
{
    const QList<QAbstractButton *> order{m_react, m_reply, m_save, m_more};
    // At the full width of 116, x starts at 114 and the buttons land at 86, 58, 30 and 2; without
    // the reply button the reaction one moves up to 30.
    int x = width() - kFrame;
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        QAbstractButton *b = *it;
        const bool shown = b == m_more || (m_active && (b != m_reply || m_replyOffered));
        // A button that keeps the focus stays until the focus leaves the row.
        b->setVisible(shown || b->hasFocus());
        // isHidden() asks for the button's own flag; isVisible() would be false for all of them
        // while the bar itself is not on screen, and none would be placed.
        if (b->isHidden())
            continue;
        x -= kButton;
        b->setGeometry(x, kFrame, kButton, kButton);
    }
}

void MessageHoverToolbar::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return;
    const RuvoContext ctx = RuvoContext::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int left = width();
    for (QAbstractButton *b : {m_react, m_reply, m_save, m_more})
        if (!b->isHidden())
            left = std::min(left, b->x());
    // With all four buttons left is 2 and the box runs from 0.5 to 115.5. The half pixels put the
    // 1-pixel outline on whole pixels.
    const QRectF box(left - kFrame + 0.5, 0.5, width() - left + kFrame - 1, height() - 1);
    for (const BoxShadow &s : ctx.ruvo().shadow) {
        p.setPen(Qt::NoPen);
        QColor c = s.color;
        p.setBrush(c);
        p.drawRoundedRect(box.translated(s.dx, std::min<qreal>(s.dy, 1)), 8, 8);
    }
    p.setBrush(ctx.ruvo().raised);
    p.setPen(ctx.ruvo().dark ? QPen(ctx.ruvo().line, 1) : Qt::NoPen);
    p.drawRoundedRect(box, 8, 8);
}

} // namespace ruvo
