#pragma once
// The account's alert schedule as the server keeps it. The server works the schedule out into
// quiet intervals (zones, daylight saving); the client only compares instants against those
// intervals and the pause.

#include "base/json.h"
#include "base/time.h"

#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

struct QuietInterval {
    Timestamp start; // start < end
    Timestamp end;
    friend bool operator==(const QuietInterval &, const QuietInterval &) = default;
};

class QuietHoursPreferences {
public:
    // The answer of GET or PATCH /api/notification-preferences. Throws json::ParseError when a
    // listed key has the wrong type; bad intervals and times are dropped.
    static QuietHoursPreferences fromJson(const json::Object &o);

    // The schedule, for the editor.
    bool enabled() const { return m_enabled; }
    qint64 startMinute() const { return m_startMinute; }
    qint64 endMinute() const { return m_endMinute; }
    const QString &timezone() const { return m_timezone; }
    const QList<qint64> &weekdays() const { return m_weekdays; }

    const std::optional<Timestamp> &pausedUntil() const { return m_pausedUntil; }
    const QList<QuietInterval> &intervals() const { return m_intervals; }

    // Alerts must stay silent at t (a pause runs, or an interval covers t).
    bool isQuietAt(Timestamp t) const;
    // When the quiet that covers t ends; an interval answers before the pause. None when not quiet.
    std::optional<Timestamp> quietUntilAt(Timestamp t) const;

private:
    bool m_enabled = false;
    qint64 m_startMinute = 1320;
    qint64 m_endMinute = 480;
    QString m_timezone = QStringLiteral("UTC");
    QList<qint64> m_weekdays{1, 2, 3, 4, 5, 6, 7};
    std::optional<Timestamp> m_pausedUntil;
    QList<QuietInterval> m_intervals;
};

// A clock label of minutes after midnight: "22:00", "08:05"; hours are not wrapped ("25:00").
QString hhmm(qint64 minutes);

} // namespace ruvo
