#pragma once
// A map from text keys that keeps the order keys were first inserted in, as the inbox reads the
// snapshot's users and calls "in map order". Replacing a key's value keeps its place.

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

namespace ruvo {

template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry &e : entries)
            insert(e.first, e.second);
    }

    void insert(const QString &key, V value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({key, std::move(value)});
    }
    bool remove(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return false;
        m_entries.removeAt(*it);
        m_index.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].first, i);
        return true;
    }

    bool contains(const QString &key) const { return m_index.contains(key); }
    // The value of key, or null.
    const V *find(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it].second;
    }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<QString> keys() const
    {
        QList<QString> out;
        out.reserve(m_entries.size());
        for (const Entry &e : m_entries)
            out.append(e.first);
        return out;
    }

    typename QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    typename QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace ruvo
