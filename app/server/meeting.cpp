/*
 * Turns server JSON into immutable meeting records and back, and answers what a meeting's state is
 * at a given moment and who may manage it. tryParse fills every derived time once, so the later
 * methods compare plain microsecond values and need no fallbacks. The current time is always
 * passed in; no status is stored, and canJoinAt builds on statusAt.
 */
#include "server/meeting.h"

#include "base/saturating.h"

#include <limits>

namespace ruvo {

namespace {

constexpr qint64 kStartingSoonUs = 600 * kUsPerSecond;

// Any text that reads as a date-time, as an instant; anything else is none.
std::optional<Timestamp> utcTimeOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    auto t = parseIso8601(json::str(v->get_string()));
    // Only the flag changes; the instant in us stays as parsed.
    if (t)
        t->isUtc = true;
    return t;
}

json::Value meetingTimeValue(const Timestamp &t) { return json::value(Timestamp::fromUs(t.us, true).toIso8601()); }

} // namespace

QString toString(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::upcoming:
        return QStringLiteral("MeetingStatus.upcoming");
    case MeetingStatus::startingSoon:
        return QStringLiteral("MeetingStatus.startingSoon");
    case MeetingStatus::live:
        return QStringLiteral("MeetingStatus.live");
    case MeetingStatus::ended:
        return QStringLiteral("MeetingStatus.ended");
    case MeetingStatus::canceled:
        return QStringLiteral("MeetingStatus.canceled");
    }
    return {};
}

MeetingPtr Meeting::tryParse(const json::Value &value)
{
    if (!value.is_object())
        return nullptr;
    const json::Object &o = value.get_object();
    const json::Value *id = json::find(o, "id");
    const json::Value *channelId = json::find(o, "channel_id");
    const auto start = utcTimeOf(o, "starts_at");
    // An empty channel_id passes as long as it is text, whereas an empty id does not.
    if (!id || !id->is_string() || id->get_string().empty() || !channelId || !channelId->is_string() || !start)
        return nullptr;

    Data d;
    d.id = json::str(id->get_string());
    d.channelId = json::str(channelId->get_string());
    d.channelName = json::stringOr(o, "channel_name");
    d.title = json::stringOr(o, "title");
    d.notes = json::stringOr(o, "notes");
    d.messageId = json::stringOr(o, "message_id");
    d.isDm = json::flag(o, "is_dm");
    d.start = *start;
    // Decides the end only when ends_at gives no time: 30 minutes then puts it 1,800,000,000
    // microseconds after the start. With a duration of 0 the end equals the start, and statusAt
    // goes from startingSoon straight to ended.
    d.durationMinutes = json::numberAsInt(o, "duration_minutes", 0);
    // A duration from outside must not overflow the end time.
    d.end = utcTimeOf(o, "ends_at")
                .value_or(
                    Timestamp::fromUs(saturatingAdd(start->us, saturatingMul(d.durationMinutes, kUsPerMinute)), true));
    // Always set, by falling back to created_at and then to the start, so newerThan has something
    // to compare for any two records.
    d.versionTime = utcTimeOf(o, "updated_at").value_or(utcTimeOf(o, "created_at").value_or(*start));
    // A creator without a text id is left out and does not cost the meeting.
    if (const json::Value *by = json::find(o, "created_by"); by && by->is_object()) {
        const json::Value *userId = json::find(by->get_object(), "id");
        if (userId && userId->is_string())
            d.creator = User::fromJson(by->get_object());
    }
    d.canceledAt = utcTimeOf(o, "canceled_at");
    return std::make_shared<const Meeting>(std::move(d));
}

json::Object Meeting::toJson() const
{
    json::Object o;
    o["id"] = json::value(d.id);
    o["channel_id"] = json::value(d.channelId);
    o["channel_name"] = json::value(d.channelName);
    o["title"] = json::value(d.title);
    o["notes"] = json::value(d.notes);
    o["message_id"] = json::value(d.messageId);
    o["is_dm"] = d.isDm;
    o["starts_at"] = meetingTimeValue(d.start);
    o["ends_at"] = meetingTimeValue(d.end);
    // Written from versionTime even if that came from created_at or the start, so reading it back
    // gives the same version without a created_at member.
    o["updated_at"] = meetingTimeValue(d.versionTime);
    o["duration_minutes"] = d.durationMinutes;
    o["created_by"] = d.creator ? json::Value(d.creator->toJson()) : json::Value(nullptr);
    o["canceled_at"] = d.canceledAt ? meetingTimeValue(*d.canceledAt) : json::Value(nullptr);
    return o;
}

QString Meeting::place() const
{
    if (!d.isDm)
        return QLatin1Char('#') + d.channelName;
    return d.channelName.isEmpty() ? QStringLiteral("Direct message") : d.channelName;
}

qint64 Meeting::minutesUntil(const Timestamp &now) const
{
    if (now.us >= d.start.us)
        return 0;
    qint64 diff = 0;
    // Times at opposite ends of the range would overflow the difference, which is then capped.
    if (__builtin_sub_overflow(d.start.us, now.us, &diff))
        diff = std::numeric_limits<qint64>::max();
    // Drops parts of a second, then rounds up to minutes: 60 s gives 119 / 60 = 1, and 61 s gives
    // 120 / 60 = 2. Dividing first keeps the + 59 from overflowing at the cap.
    return (diff / kUsPerSecond + 59) / 60;
}

bool Meeting::newerThan(const Meeting &other) const
{
    if (d.versionTime.us != other.d.versionTime.us)
        return d.versionTime.us > other.d.versionTime.us;
    // On equal versions only a cancellation wins. Two otherwise equal copies are not newer than
    // each other, so neither displaces the other.
    return isCanceled() && !other.isCanceled();
}

MeetingStatus Meeting::statusAt(const Timestamp &now) const
{
    // The order of the tests matters: a cancellation overrides the clock, and testing the end
    // before the start keeps a meeting whose end is not after its start from ever being live.
    if (d.canceledAt)
        return MeetingStatus::canceled;
    if (now.us >= d.end.us)
        return MeetingStatus::ended;
    if (now.us >= d.start.us)
        return MeetingStatus::live;
    // For a start at 10:00:00, 9:49:59 is still upcoming and 9:50:00 is startingSoon. The
    // saturating sum keeps a very early start from wrapping around.
    if (now.us < saturatingAdd(d.start.us, -kStartingSoonUs))
        return MeetingStatus::upcoming;
    return MeetingStatus::startingSoon;
}

bool Meeting::canJoinAt(const Timestamp &now) const
{
    const MeetingStatus s = statusAt(now);
    return s == MeetingStatus::startingSoon || s == MeetingStatus::live;
}

bool Meeting::canManage(const std::optional<User> &user, const QString &ownerId) const
{
    if (!user)
        return false;
    // Comes before the tests that grant rights, so a guest or agent is refused even as creator, as
    // channel owner or in a direct conversation.
    if (user->isGuest() || user->isAgent())
        return false;
    if (user->role() == QLatin1String("admin"))
        return true;
    if (d.creator && d.creator->id() == user->id())
        return true;
    // An empty ownerId means that the owner is unknown and must not match anyone.
    if (!ownerId.isEmpty() && ownerId == user->id())
        return true;
    // In a direct conversation every user who got this far may manage the meeting; in a channel
    // the answer is no.
    return d.isDm;
}

} // namespace ruvo
