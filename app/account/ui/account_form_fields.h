#pragma once
// Small pieces the account page and the invites panel share: the titled panel, the form error,
// a button that shows a turning ring while its action runs, and the labelled text field (with a
// Show/Hide button when it holds a password).

#include "kit/theme/icons.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ruvo {

class SettingsGroup;

// One settings group: the title (row title), the subtitle (meta, muted), then the child at full width.
SettingsGroup *accountPanel(const QString &title, const QString &subtitle, QWidget *child, const QString &name = {});

// The form's error (danger colour), hidden while empty; announced when set.
class FormError : public QLabel {
    Q_OBJECT
public:
    explicit FormError(const QString &name, QWidget *parent = nullptr);
    void setError(const QString &text);
};

// A push button with a glyph that shows a 16-pixel turning ring instead while busy.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString &text, RuvoGlyph glyph, const QString &name, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    bool event(QEvent *e) override;

private:
    void paintIcon();

    RuvoGlyph m_glyph;
    bool m_busy = false;
    qreal m_angle = 0;
    QTimer m_turn;
};

// A labelled text field on the canvas colour. As a password field it hides its text, offers no
// prediction, and has a Show/Hide button that Tab reaches right after the field.
class AccountField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { text, password, code };
    AccountField(const QString &name, const QString &label, Kind kind, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();
    void setHelp(const QString &text);
    // The field's own check message (empty hides it).
    void setProblem(const QString &text);
    QString problem() const { return m_problem->text(); }
    void setReadOnly(bool readOnly);
    bool obscured() const { return m_obscured; }
    QToolButton *toggle() const { return m_toggle; }

private:
    void applyObscured();

    QString m_label;
    Kind m_kind;
    bool m_obscured = true;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_toggle = nullptr;
    QLabel *m_help = nullptr;
    QLabel *m_problem = nullptr;
};

// The nearest snack bar host's notice, when there is one.
void accountNotice(QWidget *context, const QString &text);

} // namespace ruvo
