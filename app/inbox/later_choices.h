#pragma once
// The quick "until when" choices for putting a needs-you item off, and the bounds of picking a
// time by hand. Days are local calendar days, so 09:00 stays 09:00 across a daylight-saving
// change; "In an hour" is a fixed 3600 s.

#include "base/time.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace ruvo {

struct LaterChoice {
    QString label;   // "In an hour", "This afternoon", "This evening", "Tomorrow", "Monday"
    QString detail;  // "11:00", "14:00", ...
    QDateTime until; // local
    friend bool operator==(const LaterChoice &, const LaterChoice &) = default;
};

// What the Later sheet and menu answer; NeedsYouStore::snooze takes both.
struct LaterAnswer {
    QDateTime until;
    bool wakeOnReply = true;
    Timestamp untilTimestamp() const { return Timestamp::fromMs(until.toMSecsSinceEpoch()); }
    friend bool operator==(const LaterAnswer &, const LaterAnswer &) = default;
};

// For a clock reading in any zone (converted to local time).
QList<LaterChoice> laterChoices(const QDateTime &now);

// The dates a hand-picked Later time may fall on: today to the local date 29 days (2,505,600 s)
// on.
struct LaterPickRange {
    QDate first;
    QDate last;
};
LaterPickRange laterPickRange(const QDateTime &now);
// The picked date at the picked hour and minute in local time, or none when it is not after now.
std::optional<QDateTime> laterPickedTime(const QDate &date, const QTime &time, const QDateTime &now);

inline const QTime kLaterPickInitialTime{9, 0};

} // namespace ruvo
