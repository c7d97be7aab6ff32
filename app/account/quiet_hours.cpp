/*
 * Parses the server's alert preferences and answers whether an instant is quiet and until when.
 * fromJson fills the private fields once, and the queries then only compare the given instant with
 * the stored intervals and pause. The schedule fields play no part in those answers.
 */
#include "account/quiet_hours.h"

namespace ruvo {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char *expected)
{
    throw json::ParseError("type error: \"" + std::string(key) + "\" must be " + expected);
}

// An instant from its text form; anything that does not read as ISO-8601 is none.
std::optional<Timestamp> instant(const json::Value *v)
{
    if (!v)
        return std::nullopt;
    const QString text = v->is_string() ? json::str(v->get_string()) : json::toQString(*v);
    std::optional<Timestamp> t = parseIso8601(text);
    if (t)
        t->isUtc = true; // the same instant, held as UTC
    return t;
}

const json::Array *arrayOrNone(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    if (!v)
        return nullptr;
    if (!v->is_array())
        wrongType(key, "a list");
    return &v->get_array();
}

} // namespace

QuietHoursPreferences QuietHoursPreferences::fromJson(const json::Object &o)
{
    QuietHoursPreferences p;
    p.m_enabled = json::flag(o, "enabled");
    p.m_startMinute = json::intOr(o, "start_minute", p.m_startMinute);
    p.m_endMinute = json::intOr(o, "end_minute", p.m_endMinute);
    p.m_timezone = json::stringOr(o, "timezone", p.m_timezone);
    if (const json::Array *days = arrayOrNone(o, "weekdays")) {
        // The default of all seven days is cleared only when the key holds a list, so an empty
        // list means no days while a missing key keeps them all.
        p.m_weekdays.clear();
        for (const json::Value &d : *days) {
            if (const auto day = json::asInteger(d))
                p.m_weekdays.push_back(*day);
        }
    }
    if (const json::Array *list = arrayOrNone(o, "quiet_intervals")) {
        for (const json::Value &e : *list) {
            if (!e.is_object())
                continue;
            const auto start = instant(json::find(e.get_object(), "start"));
            const auto end = instant(json::find(e.get_object(), "end"));
            // Dropping empty and reversed intervals here upholds start < end for the queries
            // below.
            if (!start || !end || !(*start < *end))
                continue;
            p.m_intervals.push_back({*start, *end});
        }
    }
    p.m_pausedUntil = instant(json::find(o, "paused_until"));
    return p;
}

// Intervals include their start but not their end: one from 22:00 to 07:00 is quiet at 22:00 and
// no longer at 07:00. The pause likewise stops at its exact end.
bool QuietHoursPreferences::isQuietAt(Timestamp t) const
{
    if (m_pausedUntil && *m_pausedUntil > t)
        return true;
    for (const QuietInterval &i : m_intervals) {
        if (i.start <= t && t < i.end)
            return true;
    }
    return false;
}

std::optional<Timestamp> QuietHoursPreferences::quietUntilAt(Timestamp t) const
{
    // The first interval covering t decides, even if a pause lasts longer. With an interval until
    // 07:00 and a pause until 09:00, asking at 06:00 gives 07:00, and asking again at 07:00 gives
    // 09:00.
    for (const QuietInterval &i : m_intervals) {
        if (i.start <= t && t < i.end)
            return i.end;
    }
    if (m_pausedUntil && *m_pausedUntil > t)
        return m_pausedUntil;
    return std::nullopt;
}

QString hhmm(qint64 minutes)
{
    const qint64 hours = minutes / 60;
    // Only the minutes are brought into 0 to 59: 1505 splits into 25 and 5 and reads "25:05".
    const qint64 rest = ((minutes % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace ruvo
