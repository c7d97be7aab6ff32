#pragma once
// Pausing every alert of the account for a while: the end of each choice of the pause menu in
// local time, sending it to the server, and the sentence the snack bar then shows. Local
// calendar days are counted by date, so daylight-saving days are right.

#include "base/time.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

enum class AlertPause { hour, tomorrow, resume };

inline const QString kPauseForAnHour = QStringLiteral("Pause for 1 hour");
inline const QString kPauseUntilTomorrow = QStringLiteral("Pause until tomorrow 09:00");
inline const QString kResumeAlerts = QStringLiteral("Resume alerts");
inline const QString kAlertsBackOn = QStringLiteral("Alerts are back on");
inline const QString kAlertsNotUpdated = QStringLiteral("Couldn’t update alerts. Check your connection and try again.");

// The pause's end for a choice made at now: an hour later (an absolute hour), 09:00 local time
// on the next calendar day, or none to resume.
std::optional<Timestamp> alertPauseEnd(AlertPause choice, const QDateTime &now);
// "Alerts are back on", or "Alerts paused until HH:MM" with " tomorrow" when the end falls on
// another local day than now.
QString alertPauseNotice(const std::optional<Timestamp> &end, const QDateTime &now);
// Sends the pause ({"paused_until": UTC text or null}) and answers the snack bar's text, the
// failure sentence when it could not be saved.
QCoro::Task<QString> applyAlertPause(RuvoApi &api, AlertPause choice, QDateTime now);

} // namespace ruvo
