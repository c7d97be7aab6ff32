/*
 * Builds and paints the controls that agent lists are made of. AgentTapRow lays out a content
 * widget and an optional trailing one, lets the mouse through both so that the whole row acts as
 * one button, and draws its own hover and focus fill. AgentChoiceRow puts an AgentChoiceMark at
 * the end; a press only emits clicked(), and the owner answers by calling setPicked() on its rows.
 * Colours are looked up from the theme at each paint, not kept.
 */
#include "admin/ui/agent_choice_rows.h"

#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/text_label.h"
#include "kit/ui/modal.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

QLabel *agentSectionLabel(const QString &text, QWidget *parent)
{
    return textLabel(text, TextRole::label, Token::inkMuted, parent, {}, LabelKind::heading);
}

AgentNotice::AgentNotice(const QString &message, const QString &actionLabel, std::function<void()> action,
                         QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("agent-notice"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 8);
    column->setSpacing(4);
    m_message = textLabel(message, TextRole::body, Token::danger, this, QStringLiteral("agent-notice-text"));
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_button = new QPushButton(actionLabel, this);
    m_button->setObjectName(QStringLiteral("agent-notice-action"));
    setButtonKind(m_button, ButtonKind::text);
    column->addWidget(m_button, 0, Qt::AlignLeft);
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] {
        // An empty action is allowed and leaves the button without effect; calling an empty
        // std::function would throw.
        if (action)
            action();
    });
    announceAlert(m_message);
}

void AgentNotice::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, QRectF(rect()), t.colour(Token::line), t.colour(Token::surface), 10);
}

AgentChoiceMark::AgentChoiceMark(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses fall through the mark to the row under it, which is what handles them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AgentChoiceMark::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void AgentChoiceMark::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 1.5 wide stroke inside the widget. At the 18 by 18 size hint the ring is
    // 15 by 15, and the dot gets a radius of 15 / 4 = 3.75.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(t.colour(m_selected ? Token::accent : Token::strongLine), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.colour(Token::accent));
        p.drawEllipse(ring.center(), ring.width() / 4.0, ring.height() / 4.0);
    }
}

AgentTapRow::AgentTapRow(QWidget *content, QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent), m_trailing(trailing)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // As tall as its lines at the width it gets: a button's fixed height would hold it to its
    // preferred height, where a wrapping line takes more lines than it needs, and a dialog sized
    // to its rows' heights would not fit them.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);
    // content must not be null, trailing may be. Both become children of the row and let mouse
    // events through, so a press on a label inside them still lands on the button.
    content->setParent(this);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(content, 1);
    if (trailing) {
        trailing->setParent(this);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

QSize AgentTapRow::sizeHint() const { return layout()->sizeHint(); }
QSize AgentTapRow::minimumSizeHint() const { return layout()->minimumSize(); }

void AgentTapRow::paintEvent(QPaintEvent *)
{
    // Hover wins over the focus ring: a focused row under the mouse gets the subtle fill and no
    // ring.
    const bool focusRing = showsFocusRing(this) && !underMouse();
    if (!underMouse() && !isDown() && !focusRing)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    // The group's shape is in the group's coordinates, so it is moved back by the row's position:
    // for a row at y = 48, the group's point (0, 48) becomes the row's (0, 0). Only a direct
    // parent is looked at.
    if (auto *group = qobject_cast<SettingsGroup *>(parentWidget()))
        shape = shape.intersected(group->contentShape().translated(-QPointF(pos())));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, t.colour(focusRing ? Token::fillStrong : Token::fillSubtle));
    if (focusRing) {
        p.setPen(QPen(t.colour(Token::accent), 2));
        p.setBrush(Qt::NoBrush);
        // A 2 wide pen reaches 1 to each side of its path, so the path is inset by 1 to keep the
        // stroke from being cut off at the row's edge.
        p.drawPath(shape.intersected([this] {
            QPainterPath inner;
            inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
            return inner;
        }()));
    }
}

bool AgentTapRow::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

void AgentTapRow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // QAbstractButton leaves Return and Enter alone, so they are turned into a click here;
        // Space goes on to the base class.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

AgentChoiceRow::AgentChoiceRow(QWidget *content, QWidget *parent)
    : AgentTapRow(content, new AgentChoiceMark, parent), m_mark(static_cast<AgentChoiceMark *>(trailing()))
{
    setCheckable(true);
}

void AgentChoiceRow::setPicked(bool picked)
{
    // The checked state and the mark must change together. nextCheckState() does nothing, so a
    // press leaves both as they are until the owner calls this.
    setChecked(picked);
    m_mark->setSelected(picked);
}

void setDimmed(QWidget *widget, bool dimmed)
{
    if (!dimmed) {
        // Setting null deletes the installed effect, and setting a new one replaces the old, so
        // repeated calls do not stack up.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.55);
    widget->setGraphicsEffect(effect);
}

} // namespace ruvo
