#pragma once
// A call scheduled in one conversation. Records are never changed: a newer copy replaces an older
// one, and two records are the same only when they are one object (compare MeetingPtr values).

#include "server/api_models.h"
#include "base/json.h"
#include "base/time.h"

#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

enum class MeetingStatus { upcoming, startingSoon, live, ended, canceled };

// "MeetingStatus.upcoming", ...
QString toString(MeetingStatus status);

class Meeting {
public:
    struct Data {
        QString id{};
        QString channelId{};
        QString channelName{};
        QString title{};
        QString notes{};
        QString messageId{};
        bool isDm = false;
        Timestamp start{};
        Timestamp end{};
        Timestamp versionTime{};
        qint64 durationMinutes = 0;
        std::optional<User> creator{};
        std::optional<Timestamp> canceledAt{};
    };

    explicit Meeting(Data data) : d(std::move(data)) {}
    Meeting(const Meeting &) = delete;
    Meeting &operator=(const Meeting &) = delete;

    // Null for anything that is not a usable meeting (not an object, no non-empty text id, no text
    // channel_id, no start that reads as a time). Throws json::ParseError for a usable meeting with a
    // member of the wrong type (channel_name, title, notes, message_id, duration_minutes, or a
    // created_by user that does not parse).
    static MeetingPtr tryParse(const json::Value &value);
    // Reads back through tryParse to the same field values.
    json::Object toJson() const;

    const QString &id() const { return d.id; }
    const QString &channelId() const { return d.channelId; }
    const QString &channelName() const { return d.channelName; }
    const QString &title() const { return d.title; }
    const QString &notes() const { return d.notes; }
    const QString &messageId() const { return d.messageId; }
    bool isDm() const { return d.isDm; }
    const Timestamp &start() const { return d.start; }
    const Timestamp &end() const { return d.end; }
    const Timestamp &versionTime() const { return d.versionTime; }
    qint64 durationMinutes() const { return d.durationMinutes; }
    const std::optional<User> &creator() const { return d.creator; }
    const std::optional<Timestamp> &canceledAt() const { return d.canceledAt; }
    bool isCanceled() const { return d.canceledAt.has_value(); }
    const Data &data() const { return d; }

    // "#name" for a channel; the name, or "Direct message", for a direct conversation.
    QString place() const;
    // Whole minutes until the start, rounded up; 0 once the start is reached.
    qint64 minutesUntil(const Timestamp &now) const;
    bool newerThan(const Meeting &other) const;
    MeetingStatus statusAt(const Timestamp &now) const;
    bool canJoinAt(const Timestamp &now) const;
    // Whether user may edit or cancel it; ownerId is the owner of the meeting's channel ("" when
    // the channel is not at hand).
    bool canManage(const std::optional<User> &user, const QString &ownerId) const;

private:
    Data d;
};

} // namespace ruvo
