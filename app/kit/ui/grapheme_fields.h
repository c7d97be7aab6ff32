#pragma once
// Text fields whose input limit counts user-perceived characters (kit/text/graphemes.h), not
// UTF-16 units as QLineEdit::setMaxLength does. What an edit adds past the limit is cut from the
// addition, never from the text already there; a text already longer (written elsewhere) is only
// kept from growing.

#include <QLineEdit>
#include <QPlainTextEdit>

class QLabel;

namespace ruvo {

// The limits of these two hold for the field's life.
void limitGraphemes(QLineEdit *edit, qint64 limit);
void limitGraphemes(QPlainTextEdit *edit, qint64 limit);

// "n/limit" in `counter`, n counted as the limit counts, kept up to date with the field.
void countGraphemes(QLineEdit *edit, QLabel *counter, qint64 limit);
void countGraphemes(QPlainTextEdit *edit, QLabel *counter, qint64 limit);

class GraphemeLineEdit : public QLineEdit {
    Q_OBJECT
public:
    GraphemeLineEdit(qint64 limit, QWidget *parent = nullptr);
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

class GraphemeTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    GraphemeTextEdit(qint64 limit, QWidget *parent = nullptr);
};

} // namespace ruvo
