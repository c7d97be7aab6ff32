#pragma once
// Short renderings of a point in time in the local zone, 24-hour clock, fixed English text.

#include "base/clock.h"
#include "base/time.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ruvo {

// "09:05": hour and minute in local time; seconds are dropped, not rounded.
QString clockTime(const Timestamp &time);

// The time column of conversation and result lists: the clock time today, "Yesterday", else
// "day/month", with "/year" when the year is not now's. Days are local calendar days; now's own
// date is used as given.
QString conversationTime(const std::optional<Timestamp> &time, const QDateTime &now);
// The same with now read once from the clock, in local time.
QString conversationTime(const std::optional<Timestamp> &time, const Clock &clock);

// "7 Mar": the day and the short month name.
QString dayAndMonth(const QDate &date);
// "7 Mar 2026", with the time "7 Mar 2026 · 09:05": the local calendar date.
QString calendarDate(const Timestamp &time, bool includeTime = false);

} // namespace ruvo
