// Values that cross a messenger channel: null, booleans, 32- and 64-bit integers, doubles,
// UTF-8 texts, byte/int/double lists, lists and maps. Maps keep their keys in insertion order,
// because hosts and the application write payloads with the keys in a given order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ruvo::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    EncodableMap();
    EncodableMap(std::initializer_list<Entry> entries);
    EncodableMap(const EncodableMap &);
    EncodableMap(EncodableMap &&) noexcept;
    EncodableMap &operator=(const EncodableMap &);
    EncodableMap &operator=(EncodableMap &&) noexcept;
    ~EncodableMap();

    // Defined after EncodableValue: a compiler may instantiate these as soon as it reads them, and
    // an entry cannot be instantiated while EncodableValue is incomplete.
    size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    // The value of the first entry with this key, or null when there is none.
    const EncodableValue *find(const EncodableValue &key) const;
    const EncodableValue *find(std::string_view textKey) const;
    const EncodableValue *find(const char *textKey) const { return find(std::string_view(textKey)); }
    const EncodableValue *find(const std::string &textKey) const { return find(std::string_view(textKey)); }
    bool contains(std::string_view textKey) const { return find(textKey) != nullptr; }
    // Replaces the value of an existing key in its place, or appends the entry.
    void set(EncodableValue key, EncodableValue value);
    // Appends without looking for the key (decoding keeps the entries as they came).
    void append(EncodableValue key, EncodableValue value);

    friend bool operator==(const EncodableMap &a, const EncodableMap &b);
    friend bool operator!=(const EncodableMap &a, const EncodableMap &b) { return !(a == b); }

private:
    std::vector<Entry> m_entries;
};

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList, EncodableMap>;

// Holds its variant rather than deriving from it, so the variant's templated comparisons never
// take part in overload resolution on this recursive type.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool v) : m_value(v) {}
    // Integers up to 32 bits (signed) stay 32-bit; wider or unsigned 32-bit ones become 64-bit.
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    EncodableValue(T v)
    {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
            m_value = int32_t(v);
        else
            m_value = int64_t(v);
    }
    EncodableValue(double v) : m_value(v) {}
    EncodableValue(const char *v) : m_value(std::string(v)) {}
    EncodableValue(std::string_view v) : m_value(std::string(v)) {}
    EncodableValue(std::string v) : m_value(std::move(v)) {}
    EncodableValue(std::vector<uint8_t> v) : m_value(std::move(v)) {}
    EncodableValue(std::vector<int32_t> v) : m_value(std::move(v)) {}
    EncodableValue(std::vector<int64_t> v) : m_value(std::move(v)) {}
    EncodableValue(std::vector<double> v) : m_value(std::move(v)) {}
    EncodableValue(EncodableList v) : m_value(std::move(v)) {}
    EncodableValue(EncodableMap v) : m_value(std::move(v)) {}

    const EncodableVariant &variant() const { return m_value; }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(m_value);
    }
    // The value when it holds T, else null.
    template <typename T>
    const T *get() const
    {
        return std::get_if<T>(&m_value);
    }

    const bool *boolean() const { return get<bool>(); }
    const std::string *text() const { return get<std::string>(); }
    const EncodableList *list() const { return get<EncodableList>(); }
    const EncodableMap *map() const { return get<EncodableMap>(); }
    // A 32- or 64-bit integer, widened.
    std::optional<int64_t> integer() const;

    friend bool operator==(const EncodableValue &a, const EncodableValue &b) { return a.m_value == b.m_value; }
    friend bool operator!=(const EncodableValue &a, const EncodableValue &b) { return !(a == b); }

private:
    EncodableVariant m_value;
};

inline size_t EncodableMap::size() const { return m_entries.size(); }
inline bool EncodableMap::empty() const { return m_entries.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return m_entries.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return m_entries.end(); }

inline std::optional<int64_t> EncodableValue::integer() const
{
    if (auto i = get<int32_t>())
        return *i;
    if (auto i = get<int64_t>())
        return *i;
    return std::nullopt;
}

} // namespace ruvo::engine
