/*
 * Keeps the map as a vector of pairs searched from the front, so lookups take linear time and the
 * pointers they return dangle once an append reallocates the vector.
 */
#include "encodable_value.h"

namespace ruvo::engine {

// Defaulted here because the entry type is complete only after EncodableValue.
EncodableMap::EncodableMap() = default;
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) : m_entries(entries) {}
EncodableMap::EncodableMap(const EncodableMap &) = default;
EncodableMap::EncodableMap(EncodableMap &&) noexcept = default;
EncodableMap &EncodableMap::operator=(const EncodableMap &) = default;
EncodableMap &EncodableMap::operator=(EncodableMap &&) noexcept = default;
EncodableMap::~EncodableMap() = default;

const EncodableValue *EncodableMap::find(const EncodableValue &key) const
{
    for (const auto &entry : m_entries) {
        // Equality includes the held type: an int32_t 5 does not find an int64_t 5.
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const EncodableValue *EncodableMap::find(std::string_view textKey) const
{
    for (const auto &entry : m_entries) {
        if (auto k = entry.first.text(); k && *k == textKey)
            return &entry.second;
    }
    return nullptr;
}

void EncodableMap::set(EncodableValue key, EncodableValue value)
{
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            // With duplicate keys only the first changes, the one find returns.
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

void EncodableMap::append(EncodableValue key, EncodableValue value)
{
    m_entries.emplace_back(std::move(key), std::move(value));
}

// Order counts: {a, b} differs from {b, a}.
bool operator==(const EncodableMap &a, const EncodableMap &b) { return a.m_entries == b.m_entries; }

} // namespace ruvo::engine
