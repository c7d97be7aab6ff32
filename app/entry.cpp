// The application library's entry point, called by the engine once per run.
#include "ruvo_engine.h"
#include "main.h"

#include <QWidget>

extern "C" __attribute__((visibility("default"))) int ruvo_app_main(const RuvoAppContext *context)
{
    if (!context || context->struct_size < sizeof(RuvoAppContext) || !context->view)
        return 1;
    ruvo::startApplication(static_cast<QWidget *>(context->view), context->messenger);
    return 0;
}
