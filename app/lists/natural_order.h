#pragma once
// Name folding and natural order for the conversation lists: folded names match and compare
// without case or the common Latin accents, numbers inside names count by value ("Room 2"
// before "Room 10"), and FrozenOrder holds a shown section still while the user points at it.

#include "server/api_models.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ruvo {

// Lower-cased, combining marks U+0300..U+036F dropped, table letters replaced ("Łódź" → "lodz",
// "Straße" → "strasse"). Walks code points; a lone surrogate is one code point and is kept.
QString foldName(const QString &name);

// Natural comparison of two folded keys, by UTF-16 unit; runs of ASCII digits compare by value.
// Negative, 0 or positive.
int compareFoldedNames(const QString &a, const QString &b);
int compareNaturalKeys(const QString &a, const QString &b);
// compareNaturalKeys, then the plain unit comparison of the names, so names that fold alike
// still have a fixed order.
int compareNatural(const QString &a, const QString &b);

// By label, then id.
int compareChannelNames(const Channel &a, const Channel &b);
// Latest last message first; conversations without one after those with one; ties by name.
int compareByActivity(const Channel &a, const Channel &b);

// Keeps the order of one shown section while the list is held.
class FrozenOrder {
public:
    bool isFrozen() const { return m_keys.has_value(); }
    // Stores the keys when not frozen yet; a further freeze changes nothing.
    QStringList freeze(const QStringList &keys);
    void thaw() { m_keys.reset(); }
    const std::optional<QStringList> &keys() const { return m_keys; }

    // The items (already filtered and freshly sorted) in frozen order: known keys in their frozen
    // places, new ones after them in the items' order. Not frozen: the items unchanged.
    template <typename T, typename KeyFn>
    QList<T> apply(const QList<T> &items, KeyFn keyOf)
    {
        if (!m_keys)
            return items;
        QHash<QString, qsizetype> byKey;
        byKey.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            byKey.insert(keyOf(items.at(i)), i); // a later item with the same key wins
        QList<T> result;
        result.reserve(items.size());
        QStringList order;
        order.reserve(items.size());
        QHash<QString, bool> placed;
        placed.reserve(m_keys->size());
        for (const QString &key : *m_keys) {
            const auto found = byKey.constFind(key);
            if (found == byKey.constEnd() || placed.contains(key))
                continue;
            placed.insert(key, true);
            result.append(items.at(*found));
            order.append(key);
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            QString key = keyOf(items.at(i));
            if (placed.contains(key))
                continue;
            result.append(items.at(i));
            order.append(std::move(key));
        }
        m_keys = std::move(order);
        return result;
    }

private:
    std::optional<QStringList> m_keys;
};

} // namespace ruvo
