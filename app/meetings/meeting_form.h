#pragma once
// The meeting editor's rules without the widgets: where a new meeting starts, what the form
// accepts, what an edit sends and how a refusal reads.

#include "base/time.h"
#include "kit/text/graphemes.h" // the form's input limits count user-perceived characters
#include "meetings/meeting_api.h"
#include "server/meeting.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <exception>
#include <optional>

namespace ruvo {

struct MeetingFormStart {
    QDate date;
    QTime start;
    qint64 duration = 30;
};

inline constexpr qint64 kMeetingTitleLimit = 120;
inline constexpr qint64 kMeetingNotesLimit = 2000;
inline constexpr qint64 kMeetingPastSlackSeconds = 300;
inline constexpr qint64 kMeetingAheadSeconds = 31'622'400;
// The duration choices in minutes.
const QList<qint64> &meetingDurations();

// The form's first values: an existing meeting's own day, time and length; a new meeting on a
// suggested future day at 10:00; otherwise the next half-hour mark from now, 30 minutes.
MeetingFormStart meetingFormStart(const Timestamp &now, const std::optional<Timestamp> &day, const Meeting *existing);
// The local instant of a date and a time of day.
Timestamp meetingStartsAt(const QDate &date, const QTime &start);
// The start the form stands for: an existing meeting's own instant while the form still shows
// its day and minute (the form drops seconds), else the local instant of the two.
Timestamp meetingStartsAt(const QDate &date, const QTime &start, const Meeting *existing);

struct MeetingFormInput {
    QString channelId;
    QString title; // as typed; trimmed here
    QString notes;
    Timestamp start;
};
// The first rule that fails, as its error text; none when the form may be sent.
std::optional<QString> validateMeetingForm(const MeetingFormInput &input, const Meeting *existing,
                                           const Timestamp &now);
// Only what differs from the existing meeting (title and notes trimmed); none when nothing does.
std::optional<MeetingChanges> meetingEditChanges(const Meeting &existing, const QString &title, const QString &notes,
                                                 const Timestamp &start, qint64 duration);
// The text a failed save shows.
QString meetingSaveFailure(const std::exception_ptr &error);

} // namespace ruvo
