#include "kit/ui/grapheme_fields.h"

#include "kit/text/graphemes.h"

#include <QTextCursor>
#include <algorithm>

namespace ruvo {

GraphemeLineEdit::GraphemeLineEdit(qint64 limit, QWidget *parent) : QLineEdit(parent), m_limit(limit)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (graphemeCount(text) <= m_limit)
            return;
        const int cursor = cursorPosition();
        const QString cut = graphemeLeft(text, m_limit);
        setText(cut);
        setCursorPosition(std::min<int>(cursor, int(cut.size())));
    });
}

GraphemeTextEdit::GraphemeTextEdit(qint64 limit, QWidget *parent) : QPlainTextEdit(parent), m_limit(limit)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_cutting)
            return;
        const QString text = toPlainText();
        if (graphemeCount(text) <= m_limit)
            return;
        m_cutting = true;
        const int cursor = textCursor().position();
        const QString cut = graphemeLeft(text, m_limit);
        setPlainText(cut);
        QTextCursor c = textCursor();
        c.setPosition(std::min<int>(cursor, int(cut.size())));
        setTextCursor(c);
        m_cutting = false;
    });
}

} // namespace ruvo
