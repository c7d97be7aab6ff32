#pragma once
// Dates and texts that every meeting view shares. Days are local calendar days, so a day on which
// the clocks change is still one day. Names of days and months are English.

#include "base/time.h"
#include "server/meeting.h"

#include <QDate>
#include <QString>

namespace ruvo {

// Local midnight of a date (the first instant of that day where midnight itself is skipped).
Timestamp localMidnight(const QDate &date);
// Local midnight of the time's own day.
Timestamp localDay(const Timestamp &time);
// Local midnight of the Monday of the time's local week.
Timestamp weekStart(const Timestamp &time);
// Local midnight `days` calendar days after (or before) the day of `time`.
Timestamp addLocalDays(const Timestamp &time, qint64 days);

// "Monday" … "Sunday"; short: "Mon" … "Sun".
QString weekdayName(const QDate &date, bool shortForm = false);
// "January" … "December"; short: "Jan" … "Dec".
QString monthName(const QDate &date, bool shortForm = false);

// "Monday 5 January"; short "Mon 5 Jan" (the local day of time).
QString meetingDayLabel(const Timestamp &time, bool shortForm = false);
// "09:00–09:30", local 24-hour clock.
QString meetingTimeRange(const Meeting &meeting);
// "Monday 5 January · 09:00–09:30".
QString meetingWhen(const Meeting &meeting);
// "Design review starts in 5 min", "Design review starts now".
QString meetingReminderLine(const Meeting &meeting, const Timestamp &now);
// The week from monday to the Sunday after: "3 – 9 March 2025", "31 March – 6 April 2025",
// "29 December 2025 – 4 January 2026".
QString weekRangeLabel(const QDate &monday);

} // namespace ruvo
