#pragma once
// What may follow a message row in the history: a meeting card, a work decoration. Each decorator
// says whether a message has its widget and makes it when the row is laid out near the viewport;
// the screen puts the widgets of every decorator that has one under the row, in list order.

#include "server/api_models.h"

#include <QList>
#include <functional>

class QWidget;

namespace ruvo {

struct RowDecorator {
    std::function<bool(const Message &)> has{};
    std::function<QWidget *(const Message &, QWidget *parent)> make{};
};
using RowDecorators = QList<RowDecorator>;

// Whether any decorator has a widget for the message.
bool rowDecorated(const RowDecorators &decorators, const Message &message);
// The widgets of the decorators that have one, in a column (the widget itself when only one).
QWidget *decorateRow(const RowDecorators &decorators, const Message &message, QWidget *parent = nullptr);

} // namespace ruvo
