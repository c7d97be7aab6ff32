#pragma once
// Small pieces of the wire form that several domains write the same way.

#include "base/json.h"

#include <QString>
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

} // namespace ruvo::testing
