#pragma once
// Small pieces of the wire form that several domains write the same way.

#include "base/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace ruvo::testing {

// ISO-8601 UTC with milliseconds, as the workspace writes every time.
QString iso(qint64 us);
json::Value isoOrNull(const std::optional<qint64> &us);
// Parses an ISO-8601 text; nullopt when it does not parse.
std::optional<qint64> parseTime(const QString &text);
// A message body as one line of at most 140 characters, for lists and inbox rows.
QString previewText(const QString &body);
// {"key": value}
json::Object wrap(const char *key, json::Value value);
// A list of texts as a JSON array.
json::Array textArray(const QStringList &list);
// The SHA-256 of a text's UTF-8: how tokens and link paths are kept.
QByteArray hashOf(const QString &text);

} // namespace ruvo::testing
