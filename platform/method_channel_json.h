#pragma once
// Channel values to and from the order-keeping JSON the application works with.

#include "base/json.h"
#include "platform/method_channel.h"

namespace ruvo::platform {

// Integers become 64-bit values; objects become maps with text keys in their order.
// Throws json::ParseError for an integer beyond 64-bit signed range.
EncodableValue toEncodable(const json::Value &value);
EncodableMap toEncodableMap(const json::Object &object);

// Integers of both widths become JSON integers; byte and number lists become arrays.
// Throws json::ParseError for a map with a key that is not a text.
json::Value toJson(const EncodableValue &value);
json::Object toJsonObject(const EncodableMap &map);

} // namespace ruvo::platform
