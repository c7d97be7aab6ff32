/*
 * Schedules meetings in conversations, announces them by message and tells the members about
 * changes and approaching starts. Writes go through a check of the fields, then the record in
 * m_meetings, then a frame to the members from toMembers; update and cancel first pass editRec,
 * which decides who may change a meeting. m_order keeps creation order for the listings, and
 * m_reminded holds the ids the timer must skip. The conversations domain calls back into this one
 * through the lookup set in the constructor, so a meeting must be stored before its message is
 * posted.
 */
#include "workspace/domains/meetings.h"

#include "base/time.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"

#include <algorithm>

namespace ruvo::testing {

namespace {

constexpr qint64 kMaxMinutes = 24 * 60;

QString checkedTitle(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        throw ApiError(400, QStringLiteral("Give the meeting a title."));
    return t;
}

qint64 checkedStart(const QString &startsAt)
{
    const auto us = parseTime(startsAt);
    if (!us)
        throw ApiError(400, QStringLiteral("Choose a valid start time."), QStringLiteral("meeting_time_invalid"));
    return *us;
}

// Accepts 1 to 1,440 minutes, both ends included.
qint64 checkedDuration(qint64 minutes)
{
    if (minutes < 1 || minutes > kMaxMinutes)
        throw ApiError(400, QStringLiteral("Choose a length between 1 minute and 24 hours."),
                       QStringLiteral("meeting_time_invalid"));
    return minutes;
}

} // namespace

MeetingsDomain::MeetingsDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_conversations(state.get<ConversationsDomain>())
{
    // Turns a meeting id into its wire form for the conversations domain; an unknown id gives JSON
    // null. The message id passed in replaces the stored one, which stays empty until create gets
    // the answer of postMessage.
    m_conversations.setMeetingLookup([this](const QString &meetingId, const QString &messageId) -> json::Value {
        const MeetingRec *m = find(meetingId);
        if (!m)
            return nullptr;
        json::Object o = meetingJson(*m);
        o["message_id"] = json::value(messageId); // the announcing message is being written right now
        return o;
    });
}

// The pointer leads into m_meetings, so use it before the next insert, which may move the records.
// An unknown id gives null.
const MeetingRec *MeetingsDomain::find(const QString &meetingId) const
{
    auto it = m_meetings.constFind(meetingId);
    return it == m_meetings.constEnd() ? nullptr : &*it;
}

json::Object MeetingsDomain::meetingJson(const MeetingRec &m) const
{
    const ChannelRec *channel = m_conversations.findChannel(m.channelId);
    const UserRec *creator = m_people.find(m.createdBy);
    json::Object o;
    o["id"] = json::value(m.id);
    o["channel_id"] = json::value(m.channelId);
    // A direct conversation has an empty name here and is told apart by is_dm; a conversation that
    // is not found gives an empty name and false.
    o["channel_name"] = json::value(channel && !channel->isDm ? channel->name : QString());
    o["is_dm"] = channel && channel->isDm;
    o["title"] = json::value(m.title);
    o["notes"] = json::value(m.notes);
    o["message_id"] = m.messageId.isEmpty() ? json::Value(nullptr) : json::value(m.messageId);
    o["starts_at"] = json::value(iso(m.startsUs));
    o["ends_at"] = json::value(iso(m.startsUs + m.durationMinutes * kUsPerMinute));
    o["duration_minutes"] = m.durationMinutes;
    o["created_by"] = creator ? json::Value(m_people.userJson(*creator)) : json::Value(nullptr);
    o["created_at"] = json::value(iso(m.createdUs));
    o["updated_at"] = json::value(iso(m.updatedUs));
    o["canceled_at"] = isoOrNull(m.canceledUs);
    return o;
}

// The order of the checks matters: guests and agents are refused first, even if they created the
// meeting or have the admin role. After them an admin or the creator may manage it, then the owner
// of the conversation, and in a direct conversation any member.
bool MeetingsDomain::canManage(const QString &userId, const MeetingRec &m) const
{
    const UserRec *u = m_people.find(userId);
    if (!u || u->kind == QLatin1String("guest") || u->kind == QLatin1String("agent"))
        return false;
    if (u->role == QLatin1String("admin") || m.createdBy == userId)
        return true;
    const ChannelRec *channel = m_conversations.findChannel(m.channelId);
    if (!channel)
        return false;
    // A conversation without an owner must not match an empty user id.
    if (!channel->ownerId.isEmpty() && channel->ownerId == userId)
        return true;
    return channel->isDm && channel->members.contains(userId);
}

void MeetingsDomain::toMembers(const MeetingRec &m, const char *type)
{
    const ChannelRec *channel = m_conversations.findChannel(m.channelId);
    if (!channel)
        return;
    json::Object frame;
    frame["type"] = type;
    frame["meeting"] = meetingJson(m);
    // Every member gets the same frame, including the one who made the change.
    for (const QString &member : channel->members)
        m_state.toAccount(member, frame);
}

json::Object MeetingsDomain::create(const QString &userId, const QString &channelId, const QString &title,
                                    const QString &startsAt, qint64 durationMinutes, const QString &notes)
{
    m_conversations.accessibleChannel(userId, channelId);
    const UserRec &u = m_people.rec(userId);
    if (u.kind != QLatin1String("human"))
        throw ApiError(403, QStringLiteral("You can’t schedule meetings in this conversation."),
                       QStringLiteral("meeting_not_allowed"));
    MeetingRec m;
    m.id = m_state.newId(QStringLiteral("meeting"));
    m.channelId = channelId;
    // The three checks throw before the insert below, so refused input leaves no meeting behind
    // and posts no message.
    m.title = checkedTitle(title);
    m.startsUs = checkedStart(startsAt);
    m.durationMinutes = checkedDuration(durationMinutes);
    m.notes = notes;
    m.createdBy = userId;
    m.createdUs = m_state.stamp();
    m.updatedUs = m.createdUs;
    // Stored before the announcement is posted, because the lookup from the constructor finds
    // meetings only in m_meetings.
    m_meetings.insert(m.id, m);
    m_order << m.id;

    PostOptions announce;
    announce.kind = QStringLiteral("meeting");
    announce.meetingId = m.id;
    const QString messageId = m_conversations.postMessage(channelId, userId, m.title, announce);
    // The local m is a separate copy by now, so the message id has to go into the stored record.
    // The frame is sent after that and therefore carries the id.
    MeetingRec &stored = m_meetings[m.id];
    stored.messageId = messageId;
    toMembers(stored, "meeting_updated");
    return meetingJson(stored);
}

MeetingRec &MeetingsDomain::editRec(const QString &userId, const QString &meetingId)
{
    auto it = m_meetings.find(meetingId);
    // A meeting the user has no access to gets the same 404 as one that does not exist. The 403
    // below goes only to those who can see the meeting but may not change it.
    if (it == m_meetings.end() || !m_conversations.canAccess(userId, it->channelId))
        throw ApiError(404, QStringLiteral("This meeting no longer exists."));
    if (!canManage(userId, *it))
        throw ApiError(
            403, QStringLiteral("Only the organizer, the conversation’s owner or an admin can change this meeting."),
            QStringLiteral("meeting_not_allowed"));
    return *it;
}

json::Object MeetingsDomain::update(const QString &userId, const QString &meetingId, const MeetingEdit &edit)
{
    MeetingRec &m = editRec(userId, meetingId);
    // Everything is checked before anything changes.
    const QString title = edit.title ? checkedTitle(*edit.title) : m.title;
    const qint64 startsUs = edit.startsAt ? checkedStart(*edit.startsAt) : m.startsUs;
    const qint64 minutes = edit.durationMinutes ? checkedDuration(*edit.durationMinutes) : m.durationMinutes;
    m.title = title;
    m.startsUs = startsUs;
    m.durationMinutes = minutes;
    if (edit.notes)
        m.notes = *edit.notes;
    m.updatedUs = m_state.stamp();
    // A new start earns a new reminder: a meeting at 10:00 that was reminded of at 9:50 and then
    // moved to 14:00 is due again from 13:50. Changing only the title, length or notes keeps the
    // mark, as the reminder depends on the start alone.
    if (edit.startsAt)
        m_reminded.remove(m.id);
    toMembers(m, "meeting_updated");
    return meetingJson(m);
}

json::Object MeetingsDomain::cancel(const QString &userId, const QString &meetingId)
{
    MeetingRec &m = editRec(userId, meetingId);
    // Canceling again answers the same meeting, with its first cancel time and no second frame.
    // The record is kept, so listings still show it with canceled_at set.
    if (!m.canceledUs) {
        m.canceledUs = m_state.stamp();
        m.updatedUs = *m.canceledUs;
        toMembers(m, "meeting_updated");
    }
    return meetingJson(m);
}

json::Array MeetingsDomain::forChannel(const QString &viewerId, const QString &channelId) const
{
    m_conversations.accessibleChannel(viewerId, channelId);
    json::Array out;
    for (const QString &id : m_order) {
        const MeetingRec &m = m_meetings[id];
        if (m.channelId == channelId)
            out.push_back(meetingJson(m));
    }
    return out;
}

json::Array MeetingsDomain::inRange(const QString &viewerId, qint64 fromUs, qint64 toUs) const
{
    json::Array out;
    for (const QString &id : m_order) {
        const MeetingRec &m = m_meetings[id];
        const qint64 endUs = m.startsUs + m.durationMinutes * kUsPerMinute;
        // Touching is not overlapping: for a range from 10:00 to 12:00, a meeting from 9:00 to
        // 10:00 is left out, as is one that starts at 12:00, while one from 9:30 to 10:01 is
        // included. Meetings the viewer cannot access are skipped without an error.
        if (m.startsUs < toUs && endUs > fromUs && m_conversations.canAccess(viewerId, m.channelId))
            out.push_back(meetingJson(m));
    }
    return out;
}

void MeetingsDomain::remind(const QString &meetingId)
{
    // Checks neither the time nor a cancellation; remindDue does that for the timer. The mark is
    // set on direct calls too, so the timer does not remind a second time.
    if (const MeetingRec *m = find(meetingId)) {
        m_reminded.insert(meetingId);
        toMembers(*m, "meeting_reminder");
    }
}

void MeetingsDomain::startReminders(Timers &timers)
{
    // With a tick every 15 seconds, a reminder can come a little after the ten-minute mark. The
    // call below covers meetings already inside the window, which would otherwise wait for the
    // first tick.
    m_reminderTimer = timers.startPeriodic(Millis{15'000}, [this] { remindDue(); });
    remindDue();
}

void MeetingsDomain::remindDue()
{
    const qint64 now = m_state.now();
    for (const QString &id : std::as_const(m_order)) {
        const MeetingRec &m = m_meetings[id];
        // For a start at 10:00 the window runs from 9:50 up to but not including 10:00. A meeting
        // that has already begun is not reminded of, even if no reminder went out before.
        if (!m.canceledUs && !m_reminded.contains(id) && m.startsUs - kReminderLeadUs <= now && now < m.startsUs)
            remind(id);
    }
}

void MeetingsDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/channels/{}/meetings", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("meetings", forChannel(c.userId, c.params[0]))); });
    r.add("POST", "/api/channels/{}/meetings", ApiRouter::SignedIn, [this](ApiCall &c) {
        const auto minutes = c.integer("duration_minutes");
        // create takes a plain number, so a missing length is refused here, with the same error as
        // one out of range.
        if (!minutes)
            throw ApiError(400, QStringLiteral("Choose a length between 1 minute and 24 hours."),
                           QStringLiteral("meeting_time_invalid"));
        return jsonResponse(wrap("meeting", create(c.userId, c.params[0], c.text("title"), c.text("starts_at"),
                                                   *minutes, c.optText("notes").value_or(QString()))));
    });
    r.add("GET", "/api/meetings", ApiRouter::SignedIn, [this](ApiCall &c) {
        const auto from = parseTime(c.query(QStringLiteral("from")).value_or(QString()));
        const auto to = parseTime(c.query(QStringLiteral("to")).value_or(QString()));
        if (!from || !to)
            throw ApiError(400, QStringLiteral("Choose a date range."));
        return jsonResponse(wrap("meetings", inRange(c.userId, *from, *to)));
    });
    r.add("PATCH", "/api/meetings/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        // A field left empty in the edit means no change to update, so the request needs to carry
        // only what it sets.
        MeetingEdit edit;
        edit.title = c.optText("title");
        edit.startsAt = c.optText("starts_at");
        edit.durationMinutes = c.integer("duration_minutes");
        edit.notes = c.optText("notes");
        return jsonResponse(wrap("meeting", update(c.userId, c.params[0], edit)));
    });
    // DELETE cancels the meeting and answers it in its canceled form; the record is not removed.
    r.add("DELETE", "/api/meetings/{}", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("meeting", cancel(c.userId, c.params[0]))); });
}

} // namespace ruvo::testing
