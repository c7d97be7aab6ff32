#pragma once
// The words and dates of the work panes: status words, calendar dates, relative days (counted
// in local calendar days, so daylight-saving days are right) and people's names.

#include "base/clock.h"
#include "base/json.h"
#include "server/api_models.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ruvo {

// "Approved", "Changes requested", "In progress", "Done", "To do", else "Pending approval".
QString workStatus(const QString &status);

// The text form of a JSON value: a string as it is, null or missing as "", anything else serialized.
QString workText(const json::Value *value);

// "7 Mar 2026", with the time "7 Mar 2026 · 09:05"; "No date set" when the text is no date-time.
QString workDate(const QString &value, bool includeTime = false);
QString workDate(const json::Value *value, bool includeTime = false);

// The time now, in local time, as the work panes read it.
QDateTime workClock(const Clock &clock);

// "Today 07:00", "Yesterday 14:30", "Saturday 08:00" (2 to 6 days back), else "11 Mar 09:00"
// with the year when it is not this year; "" when the text is no date-time.
QString workWhen(const QString &value, const QDateTime &now);
QString workWhen(const json::Value *value, const Clock &clock);

// A member's display name, else username; "Unassigned" for no id, "Workspace member" for a stranger.
QString workPersonName(const QList<User> &members, const QString &userId);

} // namespace ruvo
