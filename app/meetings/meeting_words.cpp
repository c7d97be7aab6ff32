/*
 * Works out local calendar days and writes the English date and time texts of the meeting views.
 * The day helpers turn a timestamp into its local date, do their arithmetic on that date and
 * return through localMidnight, so a day of 23 or 25 hours still counts as one. The label
 * functions build on one another, from the names of days and months up to the full line with day
 * and time range.
 */
#include "meetings/meeting_words.h"

#include "base/time_format.h"

#include <array>

namespace ruvo {

namespace {

constexpr std::array<const char *, 7> kDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                            "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> kMonthNames{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};

QString shortened(const char *name, bool shortForm)
{
    const QString full = QString::fromLatin1(name);
    return shortForm ? full.left(3) : full;
}

} // namespace

Timestamp localMidnight(const QDate &date)
{
    // Where midnight is skipped by a clock change, the day starts at the first instant after it.
    return Timestamp::fromMs(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
}

Timestamp localDay(const Timestamp &time) { return localMidnight(localDate(time)); }

Timestamp weekStart(const Timestamp &time)
{
    const QDate day = localDate(time);
    // dayOfWeek counts from 1 for Monday, so a Monday goes back 0 days and a Sunday 6.
    return localMidnight(day.addDays(-(day.dayOfWeek() - 1)));
}

Timestamp addLocalDays(const Timestamp &time, qint64 days) { return localMidnight(localDate(time).addDays(days)); }

QString weekdayName(const QDate &date, bool shortForm)
{
    // An invalid date reports day 0 and gets an empty name instead of an index outside the table.
    const int d = date.dayOfWeek();
    return d >= 1 && d <= 7 ? shortened(kDays[size_t(d - 1)], shortForm) : QString();
}

QString monthName(const QDate &date, bool shortForm)
{
    const int m = date.month();
    return m >= 1 && m <= 12 ? shortened(kMonthNames[size_t(m - 1)], shortForm) : QString();
}

QString meetingDayLabel(const Timestamp &time, bool shortForm)
{
    const QDate day = localDate(time);
    return weekdayName(day, shortForm) + u' ' + QString::number(day.day()) + u' ' + monthName(day, shortForm);
}

QString meetingTimeRange(const Meeting &meeting)
{
    return clockTime(meeting.start()) + u'\u2013' + clockTime(meeting.end());
}

QString meetingWhen(const Meeting &meeting)
{
    return meetingDayLabel(meeting.start()) + QStringLiteral(" · ") + meetingTimeRange(meeting);
}

QString meetingReminderLine(const Meeting &meeting, const Timestamp &now)
{
    const qint64 n = meeting.minutesUntil(now);
    // Negative counts end up here too, so a meeting already under way also reads as starting now.
    if (n < 1)
        return meeting.title() + QStringLiteral(" starts now");
    return meeting.title() + QStringLiteral(" starts in ") + QString::number(n) + QStringLiteral(" min");
}

QString weekRangeLabel(const QDate &monday)
{
    const QDate sunday = monday.addDays(6);
    const QString end =
        QString::number(sunday.day()) + u' ' + monthName(sunday) + u' ' + QString::number(sunday.year());
    // The start leaves out what the end repeats: month and year when both match, the year alone
    // when only the month differs.
    if (monday.month() == sunday.month() && monday.year() == sunday.year())
        return QString::number(monday.day()) + QStringLiteral(" – ") + end;
    QString start = QString::number(monday.day()) + u' ' + monthName(monday);
    if (monday.year() != sunday.year())
        start += u' ' + QString::number(monday.year());
    return start + QStringLiteral(" – ") + end;
}

} // namespace ruvo
