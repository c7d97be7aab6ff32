/*
 * Shared helpers that turn times, texts and lists into the JSON and byte forms the domains send or
 * store.
 */
#include "workspace/core/wire.h"

#include "base/time.h"

#include <QCryptographicHash>

namespace ruvo::testing {

QString iso(qint64 us) { return Timestamp::fromUs(us, true).toIso8601(); }

// An absent time is written as an explicit null, so the member stays present.
json::Value isoOrNull(const std::optional<qint64> &us) { return us ? json::value(iso(*us)) : json::Value(nullptr); }

std::optional<qint64> parseTime(const QString &text)
{
    const auto t = parseIso8601(text);
    if (!t)
        return std::nullopt;
    return t->us;
}

QString previewText(const QString &body)
{
    QString flat = body.simplified();
    // Exactly 140 characters stay whole; 141 become 139 plus the ellipsis, 140 again.
    if (flat.size() > 140)
        flat = flat.left(139) + QChar(0x2026);
    return flat;
}

json::Object wrap(const char *key, json::Value value)
{
    json::Object o;
    o[key] = std::move(value);
    return o;
}

json::Array textArray(const QStringList &list)
{
    json::Array out;
    for (const QString &s : list)
        out.push_back(json::value(s));
    return out;
}

// Returns the 32 raw digest bytes, not hex text.
QByteArray hashOf(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }

} // namespace ruvo::testing
