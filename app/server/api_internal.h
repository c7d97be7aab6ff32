#pragma once
// Helpers shared by the call methods of RuvoApi: path segments, answer readers, bodies.

#include "base/errors.h"
#include "base/json.h"
#include "base/url_encoding.h"
#include "server/http_methods.h"

#include <QList>
#include <QString>
#include <string_view>

namespace ruvo::api_detail {

// One id as one encoded path segment; an empty id, "." or ".." never leaves the client.
inline QString segment(const QString &id)
{
    const auto encoded = pathSegment(id);
    if (!encoded)
        throw ArgumentError(QStringLiteral("That item can’t be found."));
    return *encoded;
}

// The member of that key as a list: missing or null is empty, another type fails; every
// element must be an object.
template <typename Fn>
auto listUnder(const json::Object &o, std::string_view key, Fn parse, bool required = false)
    -> QList<decltype(parse(std::declval<const json::Object &>()))>
{
    QList<decltype(parse(std::declval<const json::Object &>()))> out;
    const json::Value *list = json::find(o, key);
    if (!list) {
        if (required)
            throw json::ParseError("\"" + std::string(key) + "\" is missing");
        return out;
    }
    if (!list->is_array())
        throw json::ParseError("\"" + std::string(key) + "\" is not a list");
    out.reserve(qsizetype(list->get_array().size()));
    for (const json::Value &e : list->get_array()) {
        if (!e.is_object())
            throw json::ParseError("\"" + std::string(key) + "\" holds a value that is not an object");
        out.push_back(parse(e.get_object()));
    }
    return out;
}

inline QList<json::Object> objectsUnder(const json::Object &o, std::string_view key, bool required = false)
{
    return listUnder(
        o, key, [](const json::Object &e) { return e; }, required);
}

// The same, moved out of an answer that is no longer needed (a long list is not copied).
inline QList<json::Object> objectsUnder(json::Object &&o, std::string_view key, bool required = false)
{
    QList<json::Object> out;
    json::Value *list = o.if_contains(key);
    if (!list || list->is_null()) {
        if (required)
            throw json::ParseError("\"" + std::string(key) + "\" is missing");
        return out;
    }
    if (!list->is_array())
        throw json::ParseError("\"" + std::string(key) + "\" is not a list");
    out.reserve(qsizetype(list->get_array().size()));
    for (json::Value &e : list->get_array()) {
        if (!e.is_object())
            throw json::ParseError("\"" + std::string(key) + "\" holds a value that is not an object");
        out.push_back(std::move(e.get_object()));
    }
    return out;
}

inline void put(json::Object &o, std::string_view key, const QString &text) { o[key] = json::value(text); }
inline void put(json::Object &o, std::string_view key, bool flag) { o[key] = flag; }

} // namespace ruvo::api_detail
