#include "kit/ui/text_label.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QAccessible>
#include <QLabel>

namespace ruvo {

QLabel *textLabel(const QString &text, TextRole role, Token colour, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    setTextRole(label, role, colour);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

void announceAlert(QWidget *widget)
{
    if (!widget->isVisible())
        return;
    QAccessibleEvent ev(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&ev);
}

} // namespace ruvo
