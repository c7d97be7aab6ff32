#pragma once
// Notification settings per person: the push devices they registered, and their quiet schedule
// and pause, with the next week of quiet periods computed here so clients only compare.

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct DeviceRec {
    QString userId;
    QString platform;
    QByteArray pushTokenHash;
    qint64 registeredUs = 0;
};

struct QuietScheduleRec {
    bool enabled = false;
    int startMinute = 1320;
    int endMinute = 480;
    QString zone = QStringLiteral("UTC");
    QList<int> weekdays{1, 2, 3, 4, 5, 6, 7};
    std::optional<qint64> pausedUntilUs;
};

class PeopleDomain;

class NotificationsDomain : public Domain {
    Q_OBJECT
public:
    explicit NotificationsDomain(WorkspaceState &state);

    json::Object registerDevice(const QString &userId, const QString &installationId, const QString &pushToken,
                                const QString &platform);
    json::Object unregisterDevice(const QString &userId, const QString &installationId);
    bool hasDevice(const QString &installationId) const;
    json::Object notificationPreferences(const QString &userId) const;
    json::Object updateNotificationPreferences(const QString &userId, const json::Object &changes);

    void addRoutes(ApiRouter &router) override;

private:
    json::Object prefsJson(const QuietScheduleRec &s) const;

    PeopleDomain &m_people;
    QHash<QString, DeviceRec> m_devices;          // by installation id
    QHash<QString, QuietScheduleRec> m_schedules; // by user id; absent means the defaults
};

} // namespace ruvo::testing
