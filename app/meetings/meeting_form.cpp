/*
 * Holds the rules behind the form for scheduling or editing a meeting: its starting values, the
 * checks before saving, the changes to send and the words for a failed save. Dates and times are
 * picked in local time to the minute, and meetingStartsAt() turns them back into an instant.
 * Checks and change detection then compare that instant with the existing meeting's start.
 */
#include "meetings/meeting_form.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "meetings/meeting_words.h"

namespace ruvo {

const QList<qint64> &meetingDurations()
{
    static const QList<qint64> choices{15, 30, 45, 60, 90, 120};
    return choices;
}

MeetingFormStart meetingFormStart(const Timestamp &now, const std::optional<Timestamp> &day, const Meeting *existing)
{
    if (existing) {
        const QDateTime start = existing->start().toLocal();
        return {start.date(), QTime(start.time().hour(), start.time().minute()), existing->durationMinutes()};
    }
    const QDate today = localDate(now);
    if (day) {
        const QDate candidate = localDate(*day);
        // Only a later day gets the 10:00 default; today or a past day falls through to the next
        // half hour from now.
        if (candidate > today)
            return {candidate, QTime(10, 0), 30};
    }
    const QDateTime local = now.toLocal();
    QDateTime mark(local.date(), QTime(local.time().hour(), 0), Qt::LocalTime);
    // 14:29 gives 14:30 and 14:30 gives 15:00. 23:45 gives 00:00 of the next day, which is why the
    // date below is taken from the mark.
    mark = local.time().minute() <= 29 ? mark.addSecs(30 * 60) : mark.addSecs(60 * 60);
    return {mark.date(), QTime(mark.time().hour(), mark.time().minute()), 30};
}

Timestamp meetingStartsAt(const QDate &date, const QTime &start)
{
    return Timestamp::fromMs(QDateTime(date, QTime(start.hour(), start.minute()), Qt::LocalTime).toMSecsSinceEpoch());
}

Timestamp meetingStartsAt(const QDate &date, const QTime &start, const Meeting *existing)
{
    if (existing) {
        // The form shows no seconds, so a meeting at 10:00:20 appears as 10:00. If the picked
        // values still match, the exact start is returned; rebuilding it would make an untouched
        // time count as a change.
        const MeetingFormStart shown = meetingFormStart(existing->start(), std::nullopt, existing);
        if (shown.date == date && shown.start == QTime(start.hour(), start.minute()))
            return existing->start();
    }
    return meetingStartsAt(date, start);
}

std::optional<QString> validateMeetingForm(const MeetingFormInput &in, const Meeting *existing, const Timestamp &now)
{
    if (in.channelId.isEmpty())
        return QStringLiteral("Choose where the meeting is.");
    const QString title = in.title.trimmed();
    if (title.isEmpty())
        return QStringLiteral("Add a title.");
    if (title.size() > kMeetingTitleLimit)
        return QStringLiteral("Keep the title under 120 characters.");
    if (in.notes.trimmed().size() > kMeetingNotesLimit)
        return QStringLiteral("Keep the notes under 2,000 characters.");
    // An unchanged start skips the check against the past, so a meeting that has already begun can
    // still have its title or notes edited. The one-year limit below applies either way.
    const bool startMatters = !existing || existing->start() != in.start;
    if (startMatters && in.start.us < now.us - kMeetingPastSlackSeconds * 1'000'000)
        return QStringLiteral("Pick a start time that is not in the past.");
    if (in.start.us > now.us + kMeetingAheadSeconds * 1'000'000)
        return QStringLiteral("Pick a date within the next year.");
    return std::nullopt;
}

std::optional<MeetingChanges> meetingEditChanges(const Meeting &existing, const QString &title, const QString &notes,
                                                 const Timestamp &start, qint64 duration)
{
    MeetingChanges c;
    const QString t = title.trimmed();
    const QString n = notes.trimmed();
    if (t != existing.title())
        c.title = t;
    if (n != existing.notes())
        c.notes = n;
    if (start != existing.start())
        c.start = start;
    if (duration != existing.durationMinutes())
        c.durationMinutes = duration;
    // Nothing differs, so there is no update to send.
    if (!c.title && !c.notes && !c.start && !c.durationMinutes)
        return std::nullopt;
    return c;
}

QString meetingSaveFailure(const std::exception_ptr &error)
{
    try {
        // Rethrown to learn its type. An ApiException with another code leaves the try block and
        // gets its wording from failureMessageOr(); other exceptions are put down to the
        // connection.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.code() == QStringLiteral("meeting_time_invalid"))
            return QStringLiteral("Pick a start time that is not in the past.");
        if (e.code() == QStringLiteral("meeting_not_allowed"))
            return QStringLiteral("You can’t schedule a meeting here.");
    } catch (...) {
        return QStringLiteral("The meeting couldn’t be saved. Check your connection.");
    }
    return failureMessageOr(error, QStringLiteral("The meeting couldn’t be saved."));
}

} // namespace ruvo
