#pragma once
// Request methods as RuvoApi's calls take them.

#include <QString>

namespace ruvo {

inline const QString kGet = QStringLiteral("GET");
inline const QString kPost = QStringLiteral("POST");
inline const QString kPut = QStringLiteral("PUT");
inline const QString kPatch = QStringLiteral("PATCH");
inline const QString kDelete = QStringLiteral("DELETE");

} // namespace ruvo
