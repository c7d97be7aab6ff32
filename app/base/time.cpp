#include "base/time.h"

#include <QTimeZone>

namespace ruvo {

namespace {

constexpr qint64 kUsPerDay = 86'400 * kUsPerSecond;
constexpr qint64 kFirstYear = 1;
constexpr qint64 kLastYear = 9999;

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range roll over.
constexpr qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The first and last instants a time may name: what reads can always be written and read back.
constexpr qint64 kFirstUs = daysFromCivil(kFirstYear, 1, 1) * kUsPerDay;
constexpr qint64 kLastUs = daysFromCivil(kLastYear + 1, 1, 1) * kUsPerDay - 1;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct CivilDate {
    qint64 year = 0;
    int month = 1;
    int day = 1;
};

// The proleptic Gregorian date of a day count since 1970-01-01, with a year 0 (daysFromCivil's inverse).
CivilDate civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

// At least four digits, a sign only below zero: what parseIso8601 reads back.
QString isoYear(qint64 year)
{
    const QString digits = QStringLiteral("%1").arg(year < 0 ? -year : year, 4, 10, QLatin1Char('0'));
    return year < 0 ? QLatin1Char('-') + digits : digits;
}

struct Cursor {
    QStringView s;
    qsizetype i = 0;
    bool atEnd() const { return i >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    bool take(QChar c)
    {
        if (peek() == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Exactly n ASCII digits.
    std::optional<int> digits(int n)
    {
        if (i + n > s.size())
            return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const QChar c = s[i + k];
            if (c < u'0' || c > u'9')
                return std::nullopt;
            v = v * 10 + (c.unicode() - u'0');
        }
        i += n;
        return v;
    }
    bool isDigit() const { return !atEnd() && peek() >= u'0' && peek() <= u'9'; }
};

} // namespace

Timestamp Timestamp::fromMs(qint64 ms, bool utc) { return {ms * 1000, utc}; }

qint64 Timestamp::ms() const { return floorDiv(us, 1000); }

QDateTime Timestamp::toLocal() const { return QDateTime::fromMSecsSinceEpoch(ms()).toLocalTime(); }

QDateTime Timestamp::toUtc() const { return QDateTime::fromMSecsSinceEpoch(ms(), QTimeZone::utc()); }

QString Timestamp::toIso8601() const
{
    // Years as the parser counts them (ISO 8601: 0000 is the year before 0001); Qt's calendar
    // has no year 0, so its year numbers are off by one before year 1.
    CivilDate date;
    qint64 secondsOfDay = 0;
    if (isUtc) {
        const qint64 days = floorDiv(us, kUsPerDay);
        date = civilFromDays(days);
        secondsOfDay = floorDiv(us, kUsPerSecond) - days * 86'400;
    } else {
        const QDateTime dt = toLocal();
        const int year = dt.date().year();
        date = {year < 0 ? year + 1 : year, dt.date().month(), dt.date().day()};
        secondsOfDay = dt.time().msecsSinceStartOfDay() / 1000;
    }
    const qint64 micros = us - floorDiv(us, kUsPerSecond) * kUsPerSecond;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString out = isoYear(date.year) + u'-' + two(date.month) + u'-' + two(date.day) + u'T' + two(secondsOfDay / 3600)
                  + u':' + two(secondsOfDay / 60 % 60) + u':' + two(secondsOfDay % 60) + u'.';
    if (micros % 1000 == 0)
        out += QStringLiteral("%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
    else
        out += QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
    if (isUtc)
        out += QLatin1Char('Z');
    return out;
}

std::optional<Timestamp> parseIso8601(QStringView text)
{
    Cursor c{text};
    // Year: optional sign and 4 to 6 digits.
    int sign = 1;
    if (c.take(u'-'))
        sign = -1;
    else
        c.take(u'+');
    const qsizetype yearStart = c.i;
    while (c.isDigit() && c.i - yearStart < 6)
        ++c.i;
    const qsizetype yearLen = c.i - yearStart;
    if (yearLen < 4)
        return std::nullopt;
    // A compact date has exactly four year digits followed by MMDD; with six digits and no
    // separator the last four belong to the month and day.
    qint64 year = text.mid(yearStart, yearLen).toLongLong();
    const bool dashed = c.peek() == u'-';
    if (!dashed && yearLen > 4) {
        c.i = yearStart + 4;
        year = text.mid(yearStart, 4).toLongLong();
    }
    year *= sign;
    // Only the years next to 1 to 9999 can land inside them once the offset or a 24:00 is applied;
    // the instant itself is checked below.
    if (year < kFirstYear - 1 || year > kLastYear + 1)
        return std::nullopt;
    c.take(u'-');
    const auto month = c.digits(2);
    if (!month)
        return std::nullopt;
    if (dashed && !c.take(u'-'))
        return std::nullopt;
    const auto day = c.digits(2);
    if (!day)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    qint64 fractionUs = 0;
    bool utc = false;
    qint64 offsetSeconds = 0;
    if (!c.atEnd()) {
        if (!c.take(u'T') && !c.take(u't') && !c.take(u' '))
            return std::nullopt;
        const auto h = c.digits(2);
        if (!h)
            return std::nullopt;
        hour = *h;
        const bool colons = c.peek() == u':';
        if (c.take(u':') || c.isDigit()) {
            const auto m = c.digits(2);
            if (!m)
                return std::nullopt;
            minute = *m;
            if ((colons && c.take(u':')) || (!colons && c.isDigit())) {
                const auto s = c.digits(2);
                if (!s)
                    return std::nullopt;
                second = *s;
                if (c.take(u'.') || c.take(u',')) {
                    if (!c.isDigit())
                        return std::nullopt;
                    int n = 0;
                    while (c.isDigit()) {
                        if (n < 6) {
                            fractionUs = fractionUs * 10 + (c.peek().unicode() - u'0');
                            ++n;
                        }
                        ++c.i;
                    }
                    while (n++ < 6)
                        fractionUs *= 10;
                }
            }
        }
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fractionUs)))
            return std::nullopt;
        c.take(u' ');
        if (c.take(u'Z') || c.take(u'z')) {
            utc = true;
        } else if (c.peek() == u'+' || c.peek() == u'-') {
            const int osign = c.peek() == u'-' ? -1 : 1;
            ++c.i;
            const auto oh = c.digits(2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            if (!c.atEnd()) {
                c.take(u':');
                const auto m = c.digits(2);
                if (!m)
                    return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59)
                return std::nullopt;
            utc = true;
            offsetSeconds = osign * (qint64(*oh) * 3600 + om * 60);
        }
    }
    if (!c.atEnd())
        return std::nullopt;

    qint64 days = daysFromCivil(year, *month, *day);
    if (hour == 24) {
        ++days;
        hour = 0;
    }
    const qint64 secondsOfDay = qint64(hour) * 3600 + minute * 60 + second;
    if (utc) {
        // Years far out (six digits) do not fit in 64-bit microseconds: not a usable time.
        const qint64 us = days * kUsPerDay + (secondsOfDay - offsetSeconds) * kUsPerSecond + fractionUs;
        if (us < kFirstUs || us > kLastUs)
            return std::nullopt;
        return Timestamp{us, true};
    }
    // Local wall time: let the platform's zone rules place it; a time inside a gap moves forward.
    const QDate date = QDate(1970, 1, 1).addDays(days);
    const QDateTime wall(date, QTime(hour, minute, second), Qt::LocalTime);
    const QDateTime chosen = wall.isValid() ? wall : QDateTime(date, QTime(0, 0), Qt::LocalTime).addSecs(secondsOfDay);
    // A local time is written back as its wall time, so that is what stays within the years
    // (Qt counts no year 0: its year 1 follows its year -1).
    if (!chosen.isValid() || chosen.date().year() < kFirstYear || chosen.date().year() > kLastYear)
        return std::nullopt;
    return Timestamp{chosen.toMSecsSinceEpoch() * 1000 + fractionUs, false};
}

QDate localDate(const Timestamp &time) { return time.toLocal().date(); }

} // namespace ruvo
