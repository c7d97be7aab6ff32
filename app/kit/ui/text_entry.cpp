/*
 * Tells whether a widget, or the one holding keyboard focus, takes typed text.
 */
#include "kit/ui/text_entry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ruvo {

// Read-only fields and combo boxes without an editable line count as false, as does null, since
// qobject_cast passes it through.
bool isEditableText(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QAbstractSpinBox *>(w))
        return !e->isReadOnly();
    if (auto *e = qobject_cast<const QComboBox *>(w))
        return e->isEditable();
    return false;
}

bool focusInEditableText()
{
    // Parents are tried too, up to and including the window, so focus on an inner part of an
    // editable widget counts.
    for (const QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (isEditableText(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

} // namespace ruvo
