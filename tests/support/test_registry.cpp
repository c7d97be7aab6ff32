#include "support/test_main.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ruvo::test {

namespace {

std::map<std::string, TestRun> &registry()
{
    static std::map<std::string, TestRun> tests;
    return tests;
}

// "…/tests/server/tst_api_calls.cpp" -> "tst_api_calls"
std::string stemOf(const char *path)
{
    std::string s(path);
    const auto slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    const auto dot = s.rfind('.');
    if (dot != std::string::npos)
        s.erase(dot);
    return s;
}

} // namespace

bool registerTest(const char *sourceFile, TestRun run)
{
    const bool fresh = registry().emplace(stemOf(sourceFile), run).second;
    if (!fresh)
        std::fprintf(stderr, "Two test files are named %s\n", stemOf(sourceFile).c_str());
    return fresh;
}

int runRegisteredTest(int argc, char **argv, MakeApp makeApp)
{
    const auto found = argc > 1 ? registry().find(argv[1]) : registry().end();
    if (found == registry().end()) {
        std::fprintf(stderr, "usage: %s <test file> [QtTest options]\ntest files:\n", argc > 0 ? argv[0] : "tests");
        for (const auto &entry : registry())
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // QtTest reads its own options from what follows the test file's name.
    std::vector<char *> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return found->second(int(args.size()) - 1, args.data(), makeApp);
}

} // namespace ruvo::test
