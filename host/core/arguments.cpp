#include "arguments.h"

#include <limits>

namespace ruvo::host {

using engine::EncodableMap;
using engine::EncodableValue;

const EncodableValue *FindArgument(const EncodableMap &args, std::string_view key) { return args.find(key); }

std::string ReadString(const EncodableMap &args, std::string_view key)
{
    const EncodableValue *v = FindArgument(args, key);
    const std::string *text = v ? v->text() : nullptr;
    return text ? *text : std::string();
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int64_t parseInteger(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return 0;
    // Accumulated as a negative number, which reaches one further than the positive range.
    int64_t value = 0;
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return 0;
        const int digit = s[i] - '0';
        if (value < (min + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    return value == min ? 0 : -value;
}

} // namespace

int64_t ReadInteger(const EncodableMap &args, std::string_view key)
{
    const EncodableValue *v = FindArgument(args, key);
    if (!v)
        return 0;
    if (auto i = v->integer())
        return *i;
    if (const std::string *text = v->text())
        return parseInteger(*text);
    return 0;
}

bool IsValidAccountId(std::string_view id)
{
    if (id.empty() || id.size() > 128)
        return false;
    for (char c : id)
        if (c < '!' || c > '~')
            return false;
    return true;
}

bool IsValidOrigin(std::string_view origin)
{
    std::string_view rest;
    if (origin.substr(0, 8) == "https://")
        rest = origin.substr(8);
    else if (origin.substr(0, 7) == "http://")
        rest = origin.substr(7);
    else
        return false;
    if (origin.size() > 2048 || rest.empty())
        return false;
    for (char c : rest)
        if (c < '!' || c > '~' || c == '#' || c == '/' || c == '?' || c == '@' || c == '\\')
            return false;
    return true;
}

std::string ToUtf8(std::u16string_view text)
{
    text = text.substr(0, 32767);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> ApplicationArguments(const std::vector<std::u16string> &commandLine)
{
    std::vector<std::string> out;
    for (size_t i = 1; i < commandLine.size(); ++i)
        out.push_back(ToUtf8(commandLine[i]));
    return out;
}

} // namespace ruvo::host
