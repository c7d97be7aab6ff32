// The main of test programs that link no widgets.
#include "support/test_main.h"

#include <QGuiApplication>

namespace {

std::unique_ptr<QCoreApplication> makeApp(int &argc, char **argv, ruvo::test::AppKind kind)
{
    std::unique_ptr<QCoreApplication> app;
    if (kind == ruvo::test::AppKind::gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    return app;
}

} // namespace

int main(int argc, char **argv) { return ruvo::test::runRegisteredTest(argc, argv, makeApp); }
