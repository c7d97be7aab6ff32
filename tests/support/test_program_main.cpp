// The main of every test program; programs with widgets define RUVO_TEST_WIDGETS.
#include "support/test_main.h"

#ifdef RUVO_TEST_WIDGETS
#include <QApplication>
using GuiApp = QApplication;
#else
#include <QGuiApplication>
using GuiApp = QGuiApplication;
#endif

namespace {

std::unique_ptr<QCoreApplication> makeApp(int &argc, char **argv, ruvo::test::AppKind kind)
{
    std::unique_ptr<QCoreApplication> app;
    if (kind == ruvo::test::AppKind::gui)
        app = std::make_unique<GuiApp>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    return app;
}

} // namespace

int main(int argc, char **argv) { return ruvo::test::runRegisteredTest(argc, argv, makeApp); }
