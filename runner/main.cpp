// The Linux runner: starts the engine with the application library from the "data" folder
// beside this program, shows its one window, and hosts the native notifications channel with
// the desktop's notification service and tray.
#include "runner_window.h"

#include <cstdio>

int main(int argc, char **argv)
{
    ruvo::runner::RunnerWindow program(ruvo::runner::RunnerWindow::programDir() + "/data", argc - 1, argv + 1);
    if (!program.engine()) {
        std::fprintf(stderr, "Ruvo could not start its engine.\n");
        return 1;
    }
    if (!program.window())
        return 1;
    const int code = program.run();
    return code < 0 ? 1 : code;
}
