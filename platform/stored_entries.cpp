#include "platform/stored_entries.h"

#include "base/json.h"

#include <QHash>

namespace ruvo::platform::entries {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(const QByteArray &b, qsizetype i)
{
    while (i < b.size() && isSpace(b[i]))
        ++i;
    return i;
}

// One past the closing quote of the string that opens at i, or -1 when the block ends first.
qsizetype stringEnd(const QByteArray &b, qsizetype i)
{
    for (++i; i < b.size(); ++i) {
        if (b[i] == '\\')
            ++i;
        else if (b[i] == '"')
            return i + 1;
    }
    return -1;
}

// One past the value that starts at i, or -1 when the block ends first.
qsizetype valueEnd(const QByteArray &b, qsizetype i)
{
    if (i >= b.size())
        return -1;
    if (b[i] == '"')
        return stringEnd(b, i);
    if (b[i] == '{' || b[i] == '[') {
        int depth = 0;
        while (i < b.size()) {
            const char c = b[i];
            if (c == '"') {
                i = stringEnd(b, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return -1;
    }
    while (i < b.size() && b[i] != ',' && b[i] != '}' && b[i] != ']' && !isSpace(b[i]))
        ++i;
    return i < b.size() ? i : -1; // a number or word at the very end may have been cut
}

QByteArray withValue(const QString &key, json::Value value)
{
    json::Object o;
    o["key"] = json::value(key);
    o["value"] = std::move(value);
    return json::toBytes(o);
}

} // namespace

QByteArray unreadableEntry(const QString &key, const QByteArray &raw)
{
    json::Object o;
    o["key"] = json::value(key);
    o["unreadable"] = json::value(QString::fromLatin1(raw.toBase64()));
    return json::toBytes(o);
}

QByteArray encode(const QString &key, const QString &value) { return withValue(key, json::value(value)); }

std::optional<QString> decode(const QString &key, const QByteArray &entry)
{
    try {
        const json::Object o = json::parseObject(entry);
        const json::Value *k = o.if_contains("key");
        const json::Value *v = o.if_contains("value");
        if (o.size() == 2 && k && v && k->is_string() && v->is_string() && json::str(k->get_string()) == key)
            return json::str(v->get_string());
    } catch (const json::ParseError &) {
    }
    return std::nullopt;
}

std::optional<QString> keyOf(const QByteArray &entry)
{
    try {
        const json::Object o = json::parseObject(entry);
        if (const json::Value *k = o.if_contains("key"); k && k->is_string())
            return json::str(k->get_string());
    } catch (const json::ParseError &) {
    }
    return std::nullopt;
}

Salvaged salvageBlock(const QByteArray &b)
{
    Salvaged out;
    // A repeated key keeps its last value, at its last place: the earlier one is emptied here and
    // dropped at the end, so a block of many members is read in one pass.
    QHash<QString, qsizetype> at;
    QList<std::optional<std::pair<QString, QByteArray>>> found;
    bool clean = true;
    auto add = [&](const QString &key, QByteArray entry) {
        // No key of the program is empty, and none could be stored as its own entry: the member
        // stays in the block's dated copy.
        if (key.isEmpty()) {
            clean = false;
            return;
        }
        if (const auto it = at.constFind(key); it != at.cend())
            found[*it].reset();
        at.insert(key, found.size());
        found.append(std::pair{key, std::move(entry)});
    };
    auto finish = [&] {
        out.whole = clean;
        out.entries.reserve(at.size());
        for (auto &member : found) {
            if (member)
                out.entries.append(std::move(*member));
        }
        return out;
    };
    qsizetype i = skipSpace(b, 0);
    if (i >= b.size() || b[i] != '{')
        return out;
    i = skipSpace(b, i + 1);
    if (i < b.size() && b[i] == '}') {
        out.whole = skipSpace(b, i + 1) == b.size();
        return out;
    }
    for (;;) {
        if (i >= b.size() || b[i] != '"') {
            clean = false;
            break;
        }
        const qsizetype keyEnd = stringEnd(b, i);
        if (keyEnd < 0) {
            clean = false;
            break;
        }
        QString key;
        try {
            const json::Value k = json::parse(b.mid(i, keyEnd - i));
            key = json::str(k.get_string());
        } catch (const json::ParseError &) {
            clean = false;
            break;
        }
        i = skipSpace(b, keyEnd);
        if (i >= b.size() || b[i] != ':') {
            // The key is known but its value is gone: it reads as unreadable, not as absent.
            add(key, unreadableEntry(key, QByteArray()));
            clean = false;
            break;
        }
        i = skipSpace(b, i + 1);
        const qsizetype end = valueEnd(b, i);
        const QByteArray raw = end < 0 ? b.mid(i) : b.mid(i, end - i);
        try {
            json::Value v = json::parse(raw);
            if (!v.is_string())
                clean = false;
            add(key, withValue(key, std::move(v)));
        } catch (const json::ParseError &) {
            add(key, unreadableEntry(key, raw));
            clean = false;
        }
        if (end < 0) {
            clean = false;
            break;
        }
        i = skipSpace(b, end);
        if (i < b.size() && b[i] == ',') {
            i = skipSpace(b, i + 1);
            continue;
        }
        if (i >= b.size() || b[i] != '}' || skipSpace(b, i + 1) != b.size())
            clean = false;
        break;
    }
    return finish();
}

} // namespace ruvo::platform::entries
