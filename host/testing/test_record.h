// What the host's test doubles tell its tests: lines appended to the file RUVO_TEST_RECORD names,
// with texts written as JSON strings.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace ruvo::host::testing {

inline void record(const std::string &line)
{
    char path[4096];
    const DWORD n = GetEnvironmentVariableA("RUVO_TEST_RECORD", path, sizeof path);
    if (!n || n >= sizeof path)
        return;
    if (FILE *f = std::fopen(path, "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

inline std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace ruvo::host::testing
