/*
 * Lays out a labelled line edit with one line under it for either the help text or the last
 * problem, and paints the rounded note box. setHelp() and setProblem() share that line: a problem
 * hides the help, and clearing it brings the remembered help back. A trailing button sits inside
 * the edit but outside any layout, so a resize filter keeps it in place.
 */
#include "session/ui/auth_field.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/text_label.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace ruvo {

namespace {
constexpr int kTrailingInset = 2;
}

AuthField::AuthField(const QString &name, const QString &labelText, QWidget *parent) : QWidget(parent)
{
    setObjectName(name + QStringLiteral("Row"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    label = textLabel(labelText, TextRole::label, Token::inkMuted, this, name + QStringLiteral("Label"));
    edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setAccessibleName(labelText);
    edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    label->setBuddy(edit);
    helper = textLabel({}, TextRole::meta, Token::inkMuted, this, name + QStringLiteral("Help"));
    helper->hide();
    problemLabel = textLabel({}, TextRole::meta, Token::danger, this, name + QStringLiteral("Error"));
    problemLabel->hide();
    col->addWidget(label);
    col->addWidget(edit);
    col->addWidget(helper);
    col->addWidget(problemLabel);
}

QString AuthField::text() const { return edit->text(); }

void AuthField::setHelp(const QString &text)
{
    m_help = text;
    helper->setText(text);
    helper->setVisible(!text.isEmpty() && problem().isEmpty());
}

QString AuthField::problem() const { return problemLabel->text(); }

void AuthField::setProblem(const QString &text)
{
    // An unchanged message returns here, so validating again does not announce the same problem
    // twice.
    if (text == problem())
        return;
    problemLabel->setText(text);
    problemLabel->setVisible(!text.isEmpty());
    helper->setVisible(!m_help.isEmpty() && text.isEmpty());
    setFieldError(edit, !text.isEmpty());
    edit->setAccessibleDescription(text);
    if (!text.isEmpty())
        announceAlert(problemLabel);
}

QToolButton *AuthField::addTrailingButton(const QString &name)
{
    m_trailing = new QToolButton(edit);
    m_trailing->setObjectName(name);
    setButtonKind(m_trailing, ButtonKind::icon);
    m_trailing->setFocusPolicy(Qt::TabFocus);
    m_trailing->setCursor(Qt::ArrowCursor);
    m_trailing->setIconSize(QSize(18, 18));
    QWidget::setTabOrder(edit, m_trailing);
    edit->installEventFilter(this);
    placeTrailing();
    return m_trailing;
}

bool AuthField::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only watched, so the edit still handles its own resize.
    if (watched == edit && m_trailing && event->type() == QEvent::Resize)
        placeTrailing();
    return QWidget::eventFilter(watched, event);
}

void AuthField::placeTrailing()
{
    // For an edit 36 pixels high the side is 36 - 4 = 32: the button starts 34 pixels from the
    // right edge and the right text margin becomes 34. Below 4 pixels the side stays 0, never
    // negative.
    const int side = std::max(0, edit->height() - 2 * kTrailingInset);
    m_trailing->setGeometry(edit->width() - kTrailingInset - side, kTrailingInset, side, side);
    // The typed text never runs under the button.
    const QMargins margins = edit->textMargins();
    edit->setTextMargins(margins.left(), margins.top(), side + kTrailingInset, margins.bottom());
}

NoteBox::NoteBox(Token fill, Token ink, QWidget *parent) : QLabel(parent), m_fill(fill)
{
    setWordWrap(true);
    setContentsMargins(12, 10, 12, 10);
    setTextFormat(Qt::PlainText);
    setTextRole(this, TextRole::body, ink);
}

void NoteBox::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(RuvoContext::of(this).ruvo().colour(m_fill));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // The box is painted first, and its painter ended before QLabel opens its own on the same
    // widget to draw the text on top.
    p.end();
    QLabel::paintEvent(e);
}

} // namespace ruvo
