/*
 * Renders timestamps as short labels for lists and dates. Times are converted with toLocal before
 * their hour or date is read, and the longer forms are put together from clockTime and
 * dayAndMonth. Nothing is kept between calls.
 */
#include "base/time_format.h"

namespace ruvo {

namespace {

QString two(int n) { return n < 10 && n >= 0 ? QLatin1Char('0') + QString::number(n) : QString::number(n); }

} // namespace

QString clockTime(const Timestamp &time)
{
    const QTime t = time.toLocal().time();
    return two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

QString conversationTime(const std::optional<Timestamp> &time, const QDateTime &now)
{
    if (!time)
        return QString();
    // Calendar dates, not 24-hour spans, so a daylight-saving day still counts as one day.
    const QDate day = time->toLocal().date();
    const QDate today = now.date();
    if (day == today)
        return clockTime(*time);
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    QString out = QString::number(day.day()) + QLatin1Char('/') + QString::number(day.month());
    // With now on 2 Jan 2026, 31 Dec 2025 gives "31/12/2025"; a later day in 2026, say 5 Jan,
    // gives "5/1".
    if (day.year() != today.year())
        out += QLatin1Char('/') + QString::number(day.year());
    return out;
}

QString conversationTime(const std::optional<Timestamp> &time, const Clock &clock)
{
    // Without a time the clock is not read at all.
    if (!time)
        return QString();
    return conversationTime(time, clock.nowLocal());
}

QString dayAndMonth(const QDate &date)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The date must be valid: an invalid QDate has month 0, which would index before the table.
    return QString::number(date.day()) + u' ' + QLatin1String(months[date.month() - 1]);
}

QString calendarDate(const Timestamp &time, bool includeTime)
{
    const QDate d = time.toLocal().date();
    QString out = dayAndMonth(d) + u' ' + QString::number(d.year());
    if (includeTime)
        out += QStringLiteral(" · ") + clockTime(time);
    return out;
}

} // namespace ruvo
