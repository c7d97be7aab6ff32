#pragma once
// The words that mark people from outside: who joined a shared channel, and when.

#include "base/time.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ruvo {

// "Ana (Acme) joined", or "Ana joined" when the trimmed company is empty.
QString joinLineText(const QString &name, const QString &company);

// "5 Mar" in local time, "28 Dec 2024" for another year than now's local year; empty for none.
QString sharedDate(const std::optional<Timestamp> &when, const QDateTime &now);

} // namespace ruvo
