#pragma once
// Microsecond timestamps: QDateTime keeps only milliseconds, and the workspace orders and
// compares server times in microseconds.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace ruvo {

inline constexpr qint64 kUsPerSecond = 1'000'000;
inline constexpr qint64 kUsPerMinute = 60 * kUsPerSecond;
// The farthest a count of milliseconds since the epoch may reach either way (100 million days):
// counts from outside beyond it are no time, and within it microseconds never overflow.
inline constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000;

struct Timestamp {
    qint64 us = 0;     // microseconds since the Unix epoch
    bool isUtc = true; // parsed with a zone designator or offset; otherwise local time

    static Timestamp fromUs(qint64 us, bool utc = true) { return {us, utc}; }
    static Timestamp fromMs(qint64 ms, bool utc = true);
    qint64 ms() const; // floor division, so times before the epoch stay ordered
    QDateTime toLocal() const;
    QDateTime toUtc() const;
    // The ISO-8601 form with microseconds when they are not zero: "2025-03-04T09:00:00.000Z",
    // "2025-03-04T09:00:00.123456Z"; local times carry no zone letter. Years are counted as
    // parseIso8601 counts them ("0000" is the year before "0001"), so every time reads back.
    QString toIso8601() const;

    friend bool operator==(const Timestamp &a, const Timestamp &b) { return a.us == b.us; }
    friend std::strong_ordering operator<=>(const Timestamp &a, const Timestamp &b) { return a.us <=> b.us; }
};

// ISO-8601 date-time: "2025-03-04T09:00:00Z", "2025-03-04 09:00:00.123456+01:00",
// compact "20250304T090000Z", a date alone. A zone or offset gives UTC; none gives local time.
// Fraction digits beyond microseconds are truncated, never rounded. A time outside the years 1 to
// 9999 once its offset is applied is refused, so every time read can be written and read back.
std::optional<Timestamp> parseIso8601(QStringView text);

// The local calendar date of a time.
QDate localDate(const Timestamp &time);

} // namespace ruvo
