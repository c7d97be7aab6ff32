/*
 * Asks each decorator in list order whether it has something for a message, and makes the widgets
 * of those that do; a decorator lacking either callback is passed over, so both functions agree on
 * which ones count.
 */
#include "conversation/ui/row_decorators.h"

#include <QVBoxLayout>
#include <QWidget>

namespace ruvo {

bool rowDecorated(const RowDecorators &decorators, const Message &message)
{
    for (const RowDecorator &d : decorators)
        if (d.has && d.make && d.has(message))
            return true;
    return false;
}

QWidget *decorateRow(const RowDecorators &decorators, const Message &message, QWidget *parent)
{
    QList<const RowDecorator *> found;
    for (const RowDecorator &d : decorators)
        if (d.has && d.make && d.has(message))
            found << &d;
    if (found.isEmpty())
        return nullptr;
    if (found.size() == 1)
        return found.first()->make(message, parent);
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // A null from make is left out of the column, but the box is returned even if nothing went
    // into it.
    for (const RowDecorator *d : found)
        if (QWidget *w = d->make(message, box))
            column->addWidget(w);
    return box;
}

} // namespace ruvo
