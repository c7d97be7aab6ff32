#pragma once
// The stored form of one key of the secure store, the same in every back-end: compact JSON
// {"key": <key>, "value": <text>}. Anything else under a key (not JSON, another key, a value that
// is not text, a value that could not be recovered) is unreadable and kept as it is.
//
// Also the salvage of the single block in which older versions kept every value.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ruvo::platform::entries {

QByteArray encode(const QString &key, const QString &value);
// The value, or nullopt when the entry cannot be read as the key's text.
std::optional<QString> decode(const QString &key, const QByteArray &entry);
// The key an entry names, when it names one.
std::optional<QString> keyOf(const QByteArray &entry);
// An entry for the key that stands for bytes that could not be read (carried along as Base64), so
// they can move where raw bytes cannot go; it reads as unreadable.
QByteArray unreadableEntry(const QString &key, const QByteArray &raw);

struct Salvaged {
    // One entry per key found, in the block's order (a repeated key counts once, as its last value).
    // A member whose value is not text, or was cut, is kept as it was in the block and reads as
    // unreadable. A member with an empty key, which no key of the program is, is not among them.
    QList<std::pair<QString, QByteArray>> entries;
    // The block was one JSON object of text values, every member read.
    bool whole = false;
};
// Every member of the block that can still be told, however much of the block is damaged.
Salvaged salvageBlock(const QByteArray &block);

} // namespace ruvo::platform::entries
