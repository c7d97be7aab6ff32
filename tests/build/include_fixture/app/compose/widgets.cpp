#include <QLabel>
#include <QtWidgets/QWidget>
#include <QString>
