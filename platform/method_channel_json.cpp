/*
 * Converts channel values to JSON and back by walking the whole tree. Each direction is a pair of
 * functions that call each other, one for a value and one for a map, so nesting is followed to the
 * depth of the data. The two directions are not exact inverses: a 32-bit integer sent to JSON
 * comes back as a 64-bit one, and a byte or number list as a general list.
 */
#include "platform/method_channel_json.h"

#include <cstdint>
#include <limits>

namespace ruvo::platform {

EncodableValue toEncodable(const json::Value &value)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        return EncodableValue();
    case boost::json::kind::bool_:
        return EncodableValue(value.get_bool());
    case boost::json::kind::int64:
        return EncodableValue(int64_t(value.get_int64()));
    case boost::json::kind::uint64:
        // 9223372036854775807 still passes; 9223372036854775808 throws, since the cast below could
        // not hold it.
        if (value.get_uint64() > uint64_t(std::numeric_limits<int64_t>::max()))
            throw json::ParseError("integer out of range for the channel");
        return EncodableValue(int64_t(value.get_uint64()));
    case boost::json::kind::double_:
        return EncodableValue(value.get_double());
    case boost::json::kind::string: {
        // Built from pointer and length, so a text with a zero byte inside is kept whole.
        const auto &s = value.get_string();
        return EncodableValue(std::string(s.data(), s.size()));
    }
    case boost::json::kind::array: {
        EncodableList list;
        list.reserve(value.get_array().size());
        for (const auto &v : value.get_array())
            list.push_back(toEncodable(v));
        return EncodableValue(std::move(list));
    }
    case boost::json::kind::object:
        return EncodableValue(toEncodableMap(value.get_object()));
    }
    return EncodableValue();
}

EncodableMap toEncodableMap(const json::Object &object)
{
    EncodableMap map;
    for (const auto &entry : object)
        map.append(EncodableValue(std::string(entry.key())), toEncodable(entry.value()));
    return map;
}

namespace {

// For element types JSON holds as they are; the byte and 32-bit lists widen each element
// themselves.
template <typename T>
json::Value numberArray(const std::vector<T> &values)
{
    json::Array a;
    a.reserve(values.size());
    for (const T &v : values)
        a.emplace_back(v);
    return a;
}

struct ToJson {
    json::Value operator()(std::monostate) const { return nullptr; }
    json::Value operator()(bool b) const { return b; }
    json::Value operator()(int32_t i) const { return std::int64_t(i); }
    json::Value operator()(int64_t i) const { return std::int64_t(i); }
    json::Value operator()(double d) const { return d; }
    json::Value operator()(const std::string &s) const { return boost::json::string(s); }
    json::Value operator()(const std::vector<uint8_t> &b) const
    {
        json::Array a;
        a.reserve(b.size());
        // The cast makes each byte a JSON integer: bytes 0 and 255 become [0,255].
        for (uint8_t v : b)
            a.emplace_back(std::int64_t(v));
        return a;
    }
    json::Value operator()(const std::vector<int32_t> &l) const
    {
        json::Array a;
        a.reserve(l.size());
        for (int32_t v : l)
            a.emplace_back(std::int64_t(v));
        return a;
    }
    json::Value operator()(const std::vector<int64_t> &l) const { return numberArray(l); }
    json::Value operator()(const std::vector<double> &l) const { return numberArray(l); }
    json::Value operator()(const EncodableList &l) const
    {
        json::Array a;
        a.reserve(l.size());
        for (const auto &v : l)
            a.push_back(toJson(v));
        return a;
    }
    json::Value operator()(const EncodableMap &m) const { return toJsonObject(m); }
};

} // namespace

json::Value toJson(const EncodableValue &value) { return std::visit(ToJson{}, value.variant()); }

json::Object toJsonObject(const EncodableMap &map)
{
    json::Object o;
    for (const auto &[key, value] : map) {
        const std::string *k = key.text();
        // One such key at any depth abandons the whole conversion, as nothing here catches the
        // throw.
        if (!k)
            throw json::ParseError("channel map with a key that is not a text");
        // Assigns through the key, so a repeated key keeps its first place and takes the last
        // value: a=1, b=2, a=3 gives {"a":3,"b":2}.
        o[*k] = toJson(value);
    }
    return o;
}

} // namespace ruvo::platform
