#pragma once
// Text fields whose input limit counts user-perceived characters (kit/text/graphemes.h), not
// UTF-16 units as QLineEdit::setMaxLength does: text past the limit is cut as it is typed or pasted.

#include <QLineEdit>
#include <QPlainTextEdit>

namespace ruvo {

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

private:
    qint64 m_limit;
    bool m_cutting = false;
};

} // namespace ruvo
