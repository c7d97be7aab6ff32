#pragma once
// The meetings part of the workspace server's interface: the feature switch and the five calls,
// each through the api's JSON call (its headers, 20 s limit and ApiException errors), answering
// meeting records.

#include "base/time.h"
#include "server/meeting.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace ruvo {

class RuvoApi;

// The members an update sends; those not given are left as they are.
struct MeetingChanges {
    std::optional<QString> title;
    std::optional<Timestamp> start;
    std::optional<qint64> durationMinutes;
    std::optional<QString> notes; // sent whenever given, also when empty
};

class MeetingApi {
public:
    explicit MeetingApi(RuvoApi &api);

    // True only when the configuration's "features" is a map whose "meetings" is exactly true;
    // false for anything else and on any failure.
    QCoro::Task<bool> enabled();
    QCoro::Task<QList<MeetingPtr>> forChannel(QString channelId);
    QCoro::Task<QList<MeetingPtr>> range(Timestamp from, Timestamp to);
    // "notes" is sent only when not empty.
    QCoro::Task<MeetingPtr> create(QString channelId, QString title, Timestamp start, qint64 durationMinutes,
                                   QString notes);
    QCoro::Task<MeetingPtr> update(QString meetingId, MeetingChanges changes);
    QCoro::Task<MeetingPtr> cancel(QString meetingId);

    // UTC with milliseconds and "Z" ("2025-03-04T09:00:00.000Z"); three more digits when the
    // time has microseconds.
    static QString stamp(const Timestamp &time);

    static inline const QString kUnreadable = QStringLiteral("The meeting could not be read.");

private:
    RuvoApi &client() const;

    QPointer<RuvoApi> m_api;
};

} // namespace ruvo
