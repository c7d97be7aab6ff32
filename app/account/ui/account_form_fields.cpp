/*
 * Builds the small pieces account forms are made of: a titled panel, an error line, a button that
 * can show progress and a labelled field with its own help and problem lines. Message lines follow
 * their text: an empty string hides them, any other shows them, and errors are announced as well.
 * The button and the field each keep a little state and redraw it through one private method,
 * paintIcon and applyObscured, so code that changes the busy flag, the angle or the obscured flag
 * has to call that method afterwards.
 */
#include "account/ui/account_form_fields.h"

#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/scope.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"

#include <QHBoxLayout>
#include <cmath>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

SettingsGroup *accountPanel(const QString &title, const QString &subtitle, QWidget *child, const QString &name)
{
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(4);
    QLabel *heading = textLabel(title, TextRole::rowTitle, Token::ink, inner, {}, LabelKind::heading);
    col->addWidget(heading);
    QLabel *sub = textLabel(subtitle, TextRole::meta, Token::inkMuted, inner);
    sub->setWordWrap(true);
    col->addWidget(sub);
    col->addSpacing(12);
    // Adding the child to the layout reparents it to inner, so the caller no longer owns it.
    col->addWidget(child);
    auto *group = new SettingsGroup({inner});
    group->setObjectName(name);
    return group;
}

FormError::FormError(const QString &name, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setTextRole(this, TextRole::preview, Token::danger);
    setWordWrap(true);
    hide();
}

void FormError::setError(const QString &text)
{
    setText(text);
    setVisible(!text.isEmpty());
    // Announced last, once the label holds the new text and is visible; clearing the error stays
    // silent.
    if (!text.isEmpty())
        announceAlert(this);
}

BusyButton::BusyButton(const QString &text, RuvoGlyph glyph, const QString &name, QWidget *parent)
    : QPushButton(text, parent), m_glyph(glyph)
{
    setObjectName(name);
    setIconSize(QSize(16, 16));
    m_turn.setInterval(40);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        // Each 40 ms tick adds 18 degrees, so a turn takes 20 ticks, or 0.8 s. At 342 the next
        // step gives 360, which fmod brings back to 0.
        m_angle = std::fmod(m_angle + 18, 360);
        paintIcon();
    });
    paintIcon();
}

void BusyButton::setBusy(bool busy)
{
    // Callers may pass the state they want without checking: a repeated true does not restart the
    // timer.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_turn.start();
    else
        m_turn.stop();
    // Painted at once, so the ring does not wait for the first tick and the glyph returns although
    // no tick will follow. The angle is kept, and the next run goes on from it.
    paintIcon();
}

bool BusyButton::event(QEvent *e)
{
    // Its kind (filled or not) is set after construction and decides the glyph's colour.
    if (e->type() == RuvoThemeChangeEvent::eventType() || e->type() == QEvent::DynamicPropertyChange)
        paintIcon();
    return QPushButton::event(e);
}

void BusyButton::paintIcon()
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    const QColor ink = buttonKind(this) == ButtonKind::filled ? t.onAccent : t.accent;
    setIcon(m_busy ? RuvoBusyRing::icon(16, m_angle, ink) : ruvoGlyphIcon(m_glyph, ink, t.inkFaint));
}

AccountField::AccountField(const QString &name, const QString &label, Kind kind, QWidget *parent)
    : QWidget(parent), m_label(label), m_kind(kind)
{
    setObjectName(name + QStringLiteral("Row"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    QLabel *caption = textLabel(label, TextRole::label, Token::inkMuted, this, name + QStringLiteral("Label"));
    col->addWidget(caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(name);
    m_edit->setAccessibleName(label);
    caption->setBuddy(m_edit);
    row->addWidget(m_edit, 1);
    if (kind == Kind::password) {
        // Stays null for the other kinds, hence the test in applyObscured. Qt's default tab order
        // follows creation order, so making it right after m_edit puts it next for Tab.
        m_toggle = new QToolButton(this);
        m_toggle->setObjectName(name + QStringLiteral("Toggle"));
        m_toggle->setFocusPolicy(Qt::StrongFocus);
        setButtonKind(m_toggle, ButtonKind::icon);
        connect(m_toggle, &QToolButton::clicked, this, [this] {
            m_obscured = !m_obscured;
            applyObscured();
        });
        row->addWidget(m_toggle);
    }
    col->addLayout(row);
    m_help = textLabel({}, TextRole::meta, Token::inkMuted, this, name + QStringLiteral("Help"));
    m_help->setWordWrap(true);
    m_help->hide();
    col->addWidget(m_help);
    m_problem = textLabel({}, TextRole::meta, Token::danger, this, name + QStringLiteral("Error"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    col->addWidget(m_problem);
    // Last, because it sets up both the edit and the toggle for the initial hidden state.
    applyObscured();
}

QString AccountField::text() const { return m_edit->text(); }
void AccountField::setText(const QString &text) { m_edit->setText(text); }
void AccountField::clear()
{
    // The problem goes with the text, so an emptied field is not left marked as wrong; the help
    // line stays.
    m_edit->clear();
    setProblem({});
}

void AccountField::setHelp(const QString &text)
{
    m_help->setText(text);
    m_help->setVisible(!text.isEmpty());
}

void AccountField::setProblem(const QString &text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
    setFieldError(m_edit, !text.isEmpty());
    if (!text.isEmpty())
        announceAlert(m_problem);
}

void AccountField::setReadOnly(bool readOnly) { m_edit->setReadOnly(readOnly); }

void AccountField::applyObscured()
{
    if (m_kind == Kind::text) {
        m_edit->setInputMethodHints(Qt::ImhNone);
        return;
    }
    // Secrets: no prediction or suggestions, hidden unless the user asks to see a password.
    const bool hidden = m_kind == Kind::code || m_obscured;
    // A code field is hidden whatever m_obscured holds; a password field switches between the two
    // modes as the toggle flips the flag.
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                                | (hidden ? Qt::ImhHiddenText : Qt::ImhNone));
    if (m_toggle) {
        // The tip names what a click will do: with the label "New password" it reads "Show new
        // password" while hidden and "Hide new password" once shown.
        const QString tip = (m_obscured ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + m_label.toLower();
        m_toggle->setToolTip(tip);
        m_toggle->setAccessibleName(tip);
        setGlyphIcon(m_toggle, m_obscured ? RuvoGlyph::eye : RuvoGlyph::eyeOff, Token::inkMuted);
    }
}

void accountNotice(QWidget *context, const QString &text)
{
    // Without a host in scope the text is dropped silently.
    if (auto *bars = scopeOf<SnackBarHost>(context))
        bars->showSnackBar(text);
}

} // namespace ruvo
