#include "ui/main.h"

#include <QWidget>

namespace ruvo {

void startApplication(QWidget *view, RuvoMessenger_ *)
{
    view->setWindowTitle(QStringLiteral("Ruvo"));
}

} // namespace ruvo
