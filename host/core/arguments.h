// Reading the channel's arguments and checking the account values they carry. Plain C++17, so
// the same rules build natively for the tests and with the cross-compiler for the host.
#pragma once

#include "encodable_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::host {

// The value under a text key, or null.
const engine::EncodableValue *FindArgument(const engine::EncodableMap &args, std::string_view key);
// The text under the key, or "" for a missing key or any other type.
std::string ReadString(const engine::EncodableMap &args, std::string_view key);
// A 32- or 64-bit integer as it is, or a text holding a base-10 integer (leading white space and
// a sign allowed, nothing after the digits, within 64 bits); anything else is 0.
int64_t ReadInteger(const engine::EncodableMap &args, std::string_view key);

// 1 to 128 bytes, each from '!' to '~'.
bool IsValidAccountId(std::string_view id);
// "https://" or "http://" followed by 1 or more bytes from '!' to '~' other than '#', '/', '?',
// '@' and '\'; at most 2,048 bytes in all. So no path, query, fragment or user part.
bool IsValidOrigin(std::string_view origin);

// The first 32,767 units of a UTF-16 text as UTF-8. Any invalid sequence (a lone surrogate,
// also one the cut leaves) gives "".
std::string ToUtf8(std::u16string_view text);

// The application's arguments from the split command line: the program itself dropped, every
// other argument converted with ToUtf8 (a failed one passed as "").
std::vector<std::string> ApplicationArguments(const std::vector<std::u16string> &commandLine);

} // namespace ruvo::host
