/*
 * Holds two independent things in memory: the devices registered for push, by installation id, and
 * each user's quiet schedule with its pause. A schedule change is checked on a copy, stored once,
 * and then sent to the user's account in the same form the caller gets back. prefsJson builds that
 * form for reads and updates alike and works out the coming quiet intervals from the current time,
 * so they are computed anew for each answer and not stored.
 */
#include "workspace/domains/notifications.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/people.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

namespace ruvo::testing {

NotificationsDomain::NotificationsDomain(WorkspaceState &state) : Domain(state), m_people(state.get<PeopleDomain>()) {}

// ---------------------------------------------------------------- devices

json::Object NotificationsDomain::registerDevice(const QString &userId, const QString &installationId,
                                                 const QString &pushToken, const QString &platform)
{
    if (installationId.trimmed().isEmpty() || installationId.size() > 128)
        throw ApiError(400, QStringLiteral("The installation id is missing."));
    DeviceRec dev;
    dev.userId = userId;
    dev.platform = platform;
    // Only the SHA-256 hash of the token is kept, not the token itself.
    dev.pushTokenHash = QCryptographicHash::hash(pushToken.toUtf8(), QCryptographicHash::Sha256);
    dev.registeredUs = m_state.now();
    // Registering a known installation id replaces its record, so the device belongs to the user
    // who registered it last.
    m_devices.insert(installationId, dev);
    json::Object o;
    o["ok"] = true;
    o["installation_id"] = json::value(installationId);
    o["platform"] = json::value(platform);
    return o;
}

json::Object NotificationsDomain::unregisterDevice(const QString &userId, const QString &installationId)
{
    auto it = m_devices.find(installationId);
    // Only the user the device is registered to can remove it. For an unknown id or another user's
    // device the answer is still ok, with removed set to false.
    const bool removed = it != m_devices.end() && it->userId == userId;
    if (removed)
        m_devices.erase(it);
    json::Object o;
    o["ok"] = true;
    o["removed"] = removed;
    return o;
}

bool NotificationsDomain::hasDevice(const QString &installationId) const { return m_devices.contains(installationId); }

// ---------------------------------------------------------------- preferences

json::Object NotificationsDomain::prefsJson(const QuietScheduleRec &s) const
{
    json::Object o;
    o["enabled"] = s.enabled;
    o["start_minute"] = s.startMinute;
    o["end_minute"] = s.endMinute;
    o["timezone"] = json::value(s.zone);
    json::Array days;
    for (int day : s.weekdays)
        days.push_back(day);
    o["weekdays"] = days;
    o["paused_until"] = isoOrNull(s.pausedUntilUs);

    json::Array intervals;
    // Equal start and end minutes mean an empty window, not a whole day, so no intervals are
    // listed.
    if (s.enabled && s.startMinute != s.endMinute) {
        const qint64 now = m_state.now();
        const QTimeZone zone = s.zone == QLatin1String("UTC") ? QTimeZone::utc() : QTimeZone(s.zone.toUtf8());
        // The clock counts microseconds and Qt milliseconds, hence the division here and the
        // multiplications by 1000 below. The day is taken in the schedule's zone, which may differ
        // from the UTC date.
        const QDate today = QDateTime::fromMSecsSinceEpoch(now / 1000, zone).date();
        // Starts with yesterday because a window over midnight may still be running: with 22:00 to
        // 07:00, at 03:00 on Tuesday the interval that began on Monday applies. Going up to 7
        // reaches the same weekday next week, for when today's window is already over.
        for (int offset = -1; offset <= 7; ++offset) {
            const QDate day = today.addDays(offset);
            if (!s.weekdays.contains(day.dayOfWeek()))
                continue;
            const QDateTime start(day, QTime(0, 0).addSecs(s.startMinute * 60), zone);
            // An end at or before the start belongs to the next day: 1320 to 420 runs from 22:00
            // to 07:00. The weekday list is matched against the day the window starts. Each day is
            // built from its local date and time, so the window keeps its wall-clock hours when
            // daylight saving changes.
            const QDate endDay = s.endMinute > s.startMinute ? day : day.addDays(1);
            const QDateTime end(endDay, QTime(0, 0).addSecs(s.endMinute * 60), zone);
            const qint64 endUs = end.toMSecsSinceEpoch() * 1000;
            if (endUs <= now)
                continue;
            json::Object iv;
            iv["start"] = json::value(iso(start.toMSecsSinceEpoch() * 1000));
            iv["end"] = json::value(iso(endUs));
            intervals.push_back(iv);
        }
    }
    o["quiet_intervals"] = intervals;
    return o;
}

json::Object NotificationsDomain::notificationPreferences(const QString &userId) const
{
    m_people.rec(userId);
    // A user without a stored schedule gets the defaults of QuietScheduleRec, and reading does not
    // store them.
    return prefsJson(m_schedules.value(userId));
}

json::Object NotificationsDomain::updateNotificationPreferences(const QString &userId, const json::Object &changes)
{
    m_people.rec(userId);
    // All changes go into this copy, so an invalid value further down throws and leaves the stored
    // schedule as it was. Keys that are absent keep their value.
    QuietScheduleRec next = m_schedules.value(userId);
    auto bad = [](const char *key) {
        return ApiError(400, QStringLiteral("The value of \"%1\" is not valid.").arg(QLatin1String(key)));
    };
    if (const auto *v = changes.if_contains("enabled")) {
        if (!v->is_bool())
            throw bad("enabled");
        next.enabled = v->as_bool();
    }
    for (const char *key : {"start_minute", "end_minute"}) {
        if (const auto *v = changes.if_contains(key)) {
            const auto n = json::asInteger(*v);
            // Minutes of the day, from 0 for 00:00 to 1439 for 23:59.
            if (!n || *n < 0 || *n > 1439)
                throw bad(key);
            (std::string_view(key) == "start_minute" ? next.startMinute : next.endMinute) = int(*n);
        }
    }
    if (const auto *v = changes.if_contains("timezone")) {
        const auto zone = json::asString(*v);
        if (!zone || (*zone != QLatin1String("UTC") && !QTimeZone(zone->toUtf8()).isValid()))
            throw bad("timezone");
        next.zone = *zone;
    }
    if (const auto *v = changes.if_contains("weekdays")) {
        if (!v->is_array())
            throw bad("weekdays");
        QList<int> days;
        for (const auto &e : v->as_array()) {
            const auto n = json::asInteger(e);
            if (!n || *n < 1 || *n > 7)
                throw bad("weekdays");
            // Duplicates are dropped and the rest sorted, so [5, 1, 5] is stored as [1, 5]. An
            // empty list is accepted and gives no quiet intervals.
            if (!days.contains(int(*n)))
                days << int(*n);
        }
        std::sort(days.begin(), days.end());
        next.weekdays = days;
    }
    if (const auto *v = changes.if_contains("paused_until")) {
        // An explicit null ends the pause, while leaving the key out keeps it.
        if (v->is_null()) {
            next.pausedUntilUs.reset();
        } else {
            const auto text = json::asString(*v);
            const auto at = text ? parseTime(*text) : std::nullopt;
            if (!at)
                throw bad("paused_until");
            next.pausedUntilUs = *at;
        }
    }
    // The only write to the schedules, reached after every given key has passed its check.
    m_schedules[userId] = next;
    const json::Object answer = prefsJson(next);
    json::Object frame;
    frame["type"] = "notification_preferences";
    frame["preferences"] = answer;
    m_state.toAccount(userId, frame);
    return answer;
}

// ---------------------------------------------------------------- routes

void NotificationsDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("POST", "/api/devices", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(
            registerDevice(c.userId, c.text("installation_id"), c.text("token", false), c.text("platform", false)));
    });
    r.add("DELETE", "/api/devices/{}", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(unregisterDevice(c.userId, c.params[0])); });
    r.add("GET", "/api/notification-preferences", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(notificationPreferences(c.userId)); });
    r.add("PATCH", "/api/notification-preferences", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(updateNotificationPreferences(c.userId, c.body)); });
}

} // namespace ruvo::testing
