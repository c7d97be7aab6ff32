#pragma once
// Meetings scheduled in conversations (/api/channels/{}/meetings, /api/meetings): each is
// announced by a "meeting" message that carries it, every change goes to the conversation's
// members as "meeting_updated", and "meeting_reminder" comes from remind() (tests) or, in the
// demo, from a timer as a meeting enters its last ten minutes before the start.

#include "workspace/core/state.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace ruvo::testing {

struct MeetingRec {
    QString id;
    QString channelId;
    QString title;
    QString notes;
    QString messageId;
    QString createdBy;
    qint64 startsUs = 0;
    qint64 durationMinutes = 0;
    qint64 createdUs = 0;
    qint64 updatedUs = 0;
    std::optional<qint64> canceledUs;
};

// The members a change sets; the others stay.
struct MeetingEdit {
    std::optional<QString> title;
    std::optional<QString> startsAt; // as sent; must read as a time
    std::optional<qint64> durationMinutes;
    std::optional<QString> notes;
};

class ConversationsDomain;
class PeopleDomain;

class MeetingsDomain : public Domain {
    Q_OBJECT
public:
    explicit MeetingsDomain(WorkspaceState &state);

    // Each answers the meeting's wire form and throws ApiError as the interface refuses.
    json::Object create(const QString &userId, const QString &channelId, const QString &title, const QString &startsAt,
                        qint64 durationMinutes, const QString &notes = {});
    json::Object update(const QString &userId, const QString &meetingId, const MeetingEdit &edit);
    json::Object cancel(const QString &userId, const QString &meetingId);
    json::Array forChannel(const QString &viewerId, const QString &channelId) const;
    // The meetings of the viewer's conversations that overlap [fromUs, toUs).
    json::Array inRange(const QString &viewerId, qint64 fromUs, qint64 toUs) const;
    const MeetingRec *find(const QString &meetingId) const;
    json::Object meetingJson(const MeetingRec &m) const;
    bool canManage(const QString &userId, const MeetingRec &m) const;

    // Sends "meeting_reminder" to every member of the meeting's conversation.
    void remind(const QString &meetingId);
    // From now on reminds of each meeting once, as it enters its last ten minutes before the start.
    void startReminders(Timers &timers);

    void addRoutes(ApiRouter &router) override;

    static constexpr qint64 kReminderLeadUs = 10LL * 60 * 1'000'000;

private:
    MeetingRec &editRec(const QString &userId, const QString &meetingId);
    void toMembers(const MeetingRec &m, const char *type);
    void remindDue();

    PeopleDomain &m_people;
    ConversationsDomain &m_conversations;
    QHash<QString, MeetingRec> m_meetings;
    QStringList m_order;
    QSet<QString> m_reminded;
    Timer m_reminderTimer;
};

} // namespace ruvo::testing
