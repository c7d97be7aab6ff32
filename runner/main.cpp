// The Linux runner: starts the engine with the application library from the "data" folder
// beside this program and shows its one window.
#include "ruvo_engine.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

static std::string programDir()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int main(int argc, char **argv)
{
    const std::string assets = programDir() + "/data";
    RuvoProject project{sizeof(RuvoProject), assets.c_str(), argc - 1, argv + 1};
    RuvoEngineRef engine = RuvoEngineCreate(&project);
    if (!engine) {
        std::fprintf(stderr, "Ruvo could not start its engine.\n");
        return 1;
    }
    if (!RuvoViewControllerCreate(engine, 1280, 720)) {
        RuvoEngineDestroy(engine);
        return 1;
    }
    const int code = RuvoEngineRun(engine);
    RuvoEngineDestroy(engine);
    return code < 0 ? 1 : code;
}
