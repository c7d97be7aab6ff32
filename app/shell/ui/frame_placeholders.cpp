#include "shell/ui/frame_placeholders.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/modal.h"
#include "kit/ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

ConversationPlaceholder::ConversationPlaceholder(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("conversationPlaceholder"));
    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    // Title, text and buttons share one inner widget, so a blank placeholder can hide them
    // together while its own surface is still painted.
    m_content = new QWidget(this);
    auto *col = new QVBoxLayout(m_content);
    col->setSpacing(8);
    m_title = textLabel({}, TextRole::paneTitle, Token::ink, m_content, QStringLiteral("placeholderTitle"),
                        LabelKind::heading);
    m_title->setAlignment(Qt::AlignCenter);
    m_text = textLabel({}, TextRole::body, Token::inkMuted, m_content, QStringLiteral("placeholderText"));
    m_text->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    col->addWidget(m_text);
    m_buttons = new QWidget(m_content);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_newMessage = new QPushButton(QStringLiteral("New message"), m_buttons);
    m_newMessage->setObjectName(QStringLiteral("placeholderNewMessage"));
    setButtonKind(m_newMessage, ButtonKind::filled);
    m_createChannel = new QPushButton(QStringLiteral("Create channel"), m_buttons);
    m_createChannel->setObjectName(QStringLiteral("placeholderCreateChannel"));
    setButtonKind(m_createChannel, ButtonKind::outlined);
    row->addWidget(m_newMessage);
    row->addWidget(m_createChannel);
    row->addStretch(1);
    col->addWidget(m_buttons);
    outer->addWidget(m_content);
    outer->addStretch(1);
    // The click looks up the member when it happens, so set can swap the actions without
    // connecting again.
    connect(m_newMessage, &QPushButton::clicked, this, [this] {
        if (m_onNewMessage)
            m_onNewMessage();
    });
    connect(m_createChannel, &QPushButton::clicked, this, [this] {
        if (m_onCreateChannel)
            m_onCreateChannel();
    });
    set(true, false, {}, {});
}

// Blank hides the content but still updates it. Otherwise, with conversations to choose from, the
// buttons are hidden and the choosing text shows; with none, the empty text comes with both
// buttons. The actions are replaced on each call, so passing empty ones removes the earlier ones.
void ConversationPlaceholder::set(bool blank, bool hasConversations, std::function<void()> onNewMessage,
                                  std::function<void()> onCreateChannel)
{
    m_onNewMessage = std::move(onNewMessage);
    m_onCreateChannel = std::move(onCreateChannel);
    m_content->setVisible(!blank);
    m_title->setText(hasConversations ? kChooseTitle : kEmptyTitle);
    m_text->setText(hasConversations ? kChooseText : kEmptyText);
    m_buttons->setVisible(!hasConversations);
}

// Both getters give an empty string while blank, although the labels keep their wording. They ask
// isHidden, so they also answer correctly before the window is shown.
QString ConversationPlaceholder::title() const { return m_content->isHidden() ? QString() : m_title->text(); }
QString ConversationPlaceholder::text() const { return m_content->isHidden() ? QString() : m_text->text(); }

void ConversationPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().surface);
}

PaneStrip::PaneStrip(RuvoGlyph glyph, const QString &label, std::function<void()> onShow, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_onShow(std::move(onShow))
{
    setObjectName(QStringLiteral("paneStrip"));
    // Reads the member because the parameter has already been moved from. The label "Inbox" gives
    // "Show Inbox" with an action and plain "Inbox" without one.
    const QString tip = m_onShow ? QStringLiteral("Show ") + label : label;
    setToolTip(tip);
    setAccessibleName(tip);
    // Without an action it is no button: no focus, no press.
    setFocusPolicy(m_onShow ? Qt::TabFocus : Qt::NoFocus);
    setEnabled(true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onShow)
            m_onShow();
    });
}

void PaneStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.fillRect(rect(), t.canvas);
    // A square of 28 px, 12 px from the top and centred across: at a width of 44 it starts at x =
    // 8. Dividing by 2.0 keeps the half pixel of odd widths.
    const QRectF square((width() - 28) / 2.0, 12, 28, 28);
    if (m_onShow && (underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(square, 6, 6);
    }
    // An inset of 5 on each side leaves 18 px for the glyph.
    RuvoGlyphPainter(m_glyph, t.inkMuted).paint(p, square.adjusted(5, 5, -5, -5));
    if (showsFocusRing(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.emphasis, 2));
        // The pen is 2 px wide and centred on its path, so an inset of 1 puts the ring's outer
        // edge exactly on the square.
        p.drawRoundedRect(square.adjusted(1, 1, -1, -1), 5, 5);
    }
}

// The fill and the focus ring both depend on focus, so each focus change asks for a repaint after
// the base class has done its own handling.
void PaneStrip::focusInEvent(QFocusEvent *e)
{
    QAbstractButton::focusInEvent(e);
    update();
}

void PaneStrip::focusOutEvent(QFocusEvent *e)
{
    QAbstractButton::focusOutEvent(e);
    update();
}

} // namespace ruvo
