/*
 * Turns a pause choice into an end instant, saves it through the API and words the outcome.
 * applyAlertPause uses one end and one now for both the request and the sentence, so the two
 * agree.
 */
#include "account/alert_pause.h"

#include "account/quiet_hours.h"
#include "server/api.h"

namespace ruvo {

std::optional<Timestamp> alertPauseEnd(AlertPause choice, const QDateTime &now)
{
    // Timestamps count microseconds here, hence the factor 1000; one hour is 3,600 s or
    // 3,600,000,000 µs.
    const qint64 nowUs = now.toMSecsSinceEpoch() * 1000;
    switch (choice) {
    case AlertPause::hour:
        return Timestamp::fromUs(nowUs + 3'600'000'000);
    case AlertPause::tomorrow: {
        const QDateTime local = now.toLocalTime();
        const QDateTime end(local.date().addDays(1), QTime(9, 0), Qt::LocalTime);
        return Timestamp::fromUs(end.toMSecsSinceEpoch() * 1000);
    }
    case AlertPause::resume:
        break;
    }
    return std::nullopt;
}

QString alertPauseNotice(const std::optional<Timestamp> &end, const QDateTime &now)
{
    if (!end)
        return kAlertsBackOn;
    const QDateTime local = end->toLocal();
    QString text = QStringLiteral("Alerts paused until ") + hhmm(local.time().hour() * 60 + local.time().minute());
    // An hour's pause chosen at 23:30 ends at 00:30 on the next date and gets the word too.
    if (local.date() != now.toLocalTime().date())
        text += QStringLiteral(" tomorrow");
    return text;
}

QCoro::Task<QString> applyAlertPause(RuvoApi &api, AlertPause choice, QDateTime now)
{
    const std::optional<Timestamp> end = alertPauseEnd(choice, now);
    json::Object changes;
    // Resuming sends an explicit null instead of leaving the key out.
    changes["paused_until"] = end ? json::value(end->toIso8601()) : json::Value(nullptr);
    try {
        QCoro::Task<json::Object> saving = api.updateNotificationPreferences(std::move(changes));
        co_await std::move(saving);
    } catch (...) {
        co_return kAlertsNotUpdated;
    }
    co_return alertPauseNotice(end, now);
}

} // namespace ruvo
