/*
 * Builds the short English texts for a join line and for a date, leaving out the company or the
 * year when it adds nothing.
 */
#include "shared/shared_marks.h"

namespace ruvo {

QString joinLineText(const QString &name, const QString &company)
{
    const QString trimmed = company.trimmed();
    if (trimmed.isEmpty())
        return name + QStringLiteral(" joined");
    return name + QStringLiteral(" (") + trimmed + QStringLiteral(") joined");
}

QString sharedDate(const std::optional<Timestamp> &when, const QDateTime &now)
{
    if (!when)
        return {};
    // English month names whatever the system's language: the rest of the screen is English.
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = when->toLocal().date();
    // QDate counts months from 1 and the table from 0, so March, month 3, reads kMonths[2].
    QString text = QString::number(day.day()) + QLatin1Char(' ') + QLatin1String(kMonths[day.month() - 1]);
    // Both years are taken in local time: 23:30 UTC on 31 December is already 1 January one hour
    // to the east, and day and year must agree on that.
    if (day.year() != now.toLocalTime().date().year())
        text += QLatin1Char(' ') + QString::number(day.year());
    return text;
}

} // namespace ruvo
