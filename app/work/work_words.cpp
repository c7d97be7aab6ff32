/*
 * Turns raw status codes, JSON values and ISO 8601 times into the words the work panes show. The
 * JSON overloads reduce a value to text with workText and pass it on, so null, missing and
 * unreadable dates end in the same fallbacks.
 */
#include "work/work_words.h"

#include "base/time.h"
#include "base/time_format.h"

namespace ruvo {

namespace {

const char *const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

std::optional<Timestamp> parsed(const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    return parseIso8601(value);
}

} // namespace

// Codes are matched exactly, case included. An unknown or empty one reads as pending.
QString workStatus(const QString &status)
{
    if (status == QLatin1String("approved"))
        return QStringLiteral("Approved");
    if (status == QLatin1String("changes_requested"))
        return QStringLiteral("Changes requested");
    if (status == QLatin1String("in_progress"))
        return QStringLiteral("In progress");
    if (status == QLatin1String("done"))
        return QStringLiteral("Done");
    if (status == QLatin1String("todo"))
        return QStringLiteral("To do");
    return QStringLiteral("Pending approval");
}

QString workText(const json::Value *value)
{
    if (!value || value->is_null())
        return {};
    // Returned directly, since serializing a string would put quotes round it.
    if (value->is_string())
        return json::str(value->as_string());
    return json::toQString(*value);
}

QString workDate(const QString &value, bool includeTime)
{
    const std::optional<Timestamp> t = parsed(value);
    return t ? calendarDate(*t, includeTime) : QStringLiteral("No date set");
}

QString workDate(const json::Value *value, bool includeTime) { return workDate(workText(value), includeTime); }

QDateTime workClock(const Clock &clock) { return clock.nowLocal(); }

QString workWhen(const QString &value, const QDateTime &now)
{
    const std::optional<Timestamp> t = parsed(value);
    if (!t)
        return {};
    const QDate day = t->toLocal().date();
    const QDate today = now.toLocalTime().date();
    // Calendar dates, not 24-hour spans.
    const qint64 days = day.daysTo(today);
    const QString time = clockTime(*t);
    if (days == 0)
        return QStringLiteral("Today ") + time;
    if (days == 1)
        return QStringLiteral("Yesterday ") + time;
    // Stops at 6, since 7 days back has today's weekday name. On 11 March 2026, 7 March is 4 days
    // back: dayOfWeek 6, index 5, "Saturday". Future dates give negative days and fall through to
    // the full date.
    if (days >= 2 && days <= 6)
        return QLatin1String(kWeekdays[day.dayOfWeek() - 1]) + u' ' + time;
    QString out = dayAndMonth(day);
    if (day.year() != today.year())
        out += u' ' + QString::number(day.year());
    return out + u' ' + time;
}

QString workWhen(const json::Value *value, const Clock &clock) { return workWhen(workText(value), workClock(clock)); }

QString workPersonName(const QList<User> &members, const QString &userId)
{
    for (const User &u : members) {
        if (u.id() == userId)
            return u.shownName();
    }
    // An id not among the members gets a general label, so the raw id is not shown.
    return userId.isEmpty() ? QStringLiteral("Unassigned") : QStringLiteral("Workspace member");
}

} // namespace ruvo
