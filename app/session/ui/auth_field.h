#pragma once
// The text fields of the sign-in page: a label, the field, a help line and the message of the
// field's last check; and the rounded box that holds the page's notice and its error.

#include "kit/theme/tokens.h"

#include <QLabel>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace ruvo {

class AuthField : public QWidget {
    Q_OBJECT
public:
    // `name` is the object name of the line edit; the row, label, help and message take it with
    // "Row", "Label", "Help" and "Error" appended.
    AuthField(const QString &name, const QString &labelText, QWidget *parent = nullptr);

    QString text() const;
    void setHelp(const QString &text);
    QString problem() const;
    void setProblem(const QString &text);

    // A button inside the field's trailing edge, reached with Tab right after the field (a click
    // leaves the focus where it was).
    QToolButton *addTrailingButton(const QString &name);

    QLabel *label;
    QLineEdit *edit;
    QLabel *helper;
    QLabel *problemLabel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeTrailing();

    QString m_help;
    QToolButton *m_trailing = nullptr;
};

// A text in a rounded box: the notice and the form's error.
class NoteBox : public QLabel {
    Q_OBJECT
public:
    NoteBox(Token fill, Token ink, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    Token m_fill;
};

} // namespace ruvo
