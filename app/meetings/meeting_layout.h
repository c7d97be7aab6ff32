#pragma once
// Where meetings sit in the calendar's day columns: overlapping meetings share the day's width in
// columns, and each block's rectangle on the 48 px-per-hour grid.

#include "base/time.h"
#include "server/meeting.h"

#include <QList>
#include <QRectF>

namespace ruvo {

inline constexpr double kCalendarHourHeight = 48;
inline constexpr double kCalendarDayHeight = 24 * kCalendarHourHeight; // 1152
inline constexpr double kCalendarGutter = 56;
inline constexpr double kCalendarHeaderHeight = 48;
inline constexpr double kCalendarMinBlock = 18;

struct PlacedMeeting {
    MeetingPtr meeting;
    double startMinute = 0; // elapsed minutes from the day's local midnight
    double endMinute = 0;
    int column = 0;
    int columnCount = 1;
};

// The meetings overlapping [dayStart, dayEnd), placed cluster by cluster. A meeting shorter than
// 15 minutes takes 15 minutes of room; on equal starts the longer one comes first.
QList<PlacedMeeting> layoutDay(const QList<MeetingPtr> &meetings, const Timestamp &dayStart, const Timestamp &dayEnd);

// The block of a placed meeting in day column `day` of width dayWidth, in the day columns'
// coordinates, kept inside the day's 1152 px: a meeting after 23:45 or on a 25-hour day would
// otherwise hang below the grid.
QRectF calendarBlockRect(const PlacedMeeting &placed, int day, double dayWidth);

} // namespace ruvo
