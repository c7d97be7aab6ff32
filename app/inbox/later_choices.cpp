/*
 * Turns one clock reading into the quick Later offers and checks a time picked by hand. Offers on
 * a named day are built from a calendar date and an hour, while the hour-long one is computed in
 * milliseconds. No state is kept, so the caller passes the clock reading in.
 */
#include "inbox/later_choices.h"

namespace ruvo {

namespace {

QString hhmm(const QDateTime &t) { return t.toString(QStringLiteral("HH:mm")); }

// Hour and minute on a calendar day, in local time.
QDateTime localAt(const QDate &day, int hour) { return QDateTime(day, QTime(hour, 0), Qt::LocalTime); }

} // namespace

QList<LaterChoice> laterChoices(const QDateTime &now)
{
    const QDateTime t = now.toLocalTime();
    const QDate today = t.date();
    QList<LaterChoice> out;

    // Cut to the whole minute, then a fixed span, whatever the wall clock does in between.
    const qint64 minute = t.toMSecsSinceEpoch() - (t.time().second() * 1000LL + t.time().msec());
    const QDateTime inAnHour = QDateTime::fromMSecsSinceEpoch(minute + 3'600'000, Qt::LocalTime);
    out.append({QStringLiteral("In an hour"), hhmm(inAnHour), inAnHour});

    const int hour = t.time().hour();
    if (hour < 13)
        out.append({QStringLiteral("This afternoon"), QStringLiteral("14:00"), localAt(today, 14)});
    else if (hour < 17)
        out.append({QStringLiteral("This evening"), QStringLiteral("18:00"), localAt(today, 18)});

    const QDateTime tomorrow = localAt(today.addDays(1), 9);
    out.append({QStringLiteral("Tomorrow"), QStringLiteral("09:00"), tomorrow});

    // Qt numbers Monday 1 to Sunday 7: Wednesday gives 8 - 3 = 5 days and Sunday 1. Monday gives 7
    // % 7 = 0, raised to 7 so that the offer is next week's Monday.
    int days = (8 - today.dayOfWeek()) % 7;
    if (days == 0)
        days = 7;
    const QDateTime monday = localAt(today.addDays(days), 9);
    // On a Sunday both are the same moment, and Tomorrow alone is offered.
    if (monday != tomorrow)
        out.append({QStringLiteral("Monday"), QStringLiteral("09:00"), monday});
    return out;
}

LaterPickRange laterPickRange(const QDateTime &now)
{
    const QDateTime t = now.toLocalTime();
    const QDateTime today(t.date(), QTime(0, 0), Qt::LocalTime);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(today.toMSecsSinceEpoch() + 2'505'600'000LL, Qt::LocalTime);
    return {t.date(), last.date()};
}

std::optional<QDateTime> laterPickedTime(const QDate &date, const QTime &time, const QDateTime &now)
{
    // Seconds are dropped before the comparison, so 10:20:45 picked at 10:20:30 becomes 10:20:00
    // and is refused.
    const QDateTime picked(date, QTime(time.hour(), time.minute()), Qt::LocalTime);
    if (!picked.isValid() || picked <= now)
        return std::nullopt;
    return picked;
}

} // namespace ruvo
