#pragma once
// Hands the navigation model down the clear-desk widget tree. Owners pass the controller to what
// they build; the lookup exists for screens built far below the shell.

#include <QPointer>
#include <QWidget>

namespace ruvo {

class ShellController;

class ShellScope : public QObject {
    Q_OBJECT
public:
    // Publishes controller for root and everything below it.
    static void publish(QWidget *root, ShellController *controller);
    // The controller of the nearest enclosing scope, walking parentWidget(); null when none.
    static ShellController *of(const QWidget *widget);

private:
    ShellScope(QWidget *root, ShellController *controller);
    QPointer<ShellController> m_controller;
};

} // namespace ruvo
