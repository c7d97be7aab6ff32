/*
 * Talks to the workspace server about meetings, building each path and JSON body and turning the
 * answers into meeting records. Calls go through client(), which checks that the api still exists,
 * and ids pass through segment() before they enter a path. List answers end in meetingsOf(), which
 * drops unreadable entries, while single answers end in oneOf(), which fails on one. enabled()
 * stands apart, since it turns failures into false instead of passing them on.
 */
#include "meetings/meeting_api.h"
#include "server/http_methods.h"

#include "base/api_exception.h"
#include "base/url_encoding.h"
#include "server/api.h"

namespace ruvo {

namespace {

// Path builders call this while the request's arguments are being evaluated, so an id that can't
// be a path segment throws before anything is sent.
QString segment(const QString &id)
{
    const auto encoded = pathSegment(id);
    if (!encoded)
        throw ArgumentError(QStringLiteral("That item can’t be found."));
    return *encoded;
}

QString meetingPath(const QString &meetingId) { return QStringLiteral("/api/meetings/") + segment(meetingId); }

QString channelMeetingsPath(const QString &channelId)
{
    return QStringLiteral("/api/channels/") + segment(channelId) + QStringLiteral("/meetings");
}

// The "meetings" of an answer: missing or null is none; elements that are no meeting are left out.
QList<MeetingPtr> meetingsOf(const json::Object &answer)
{
    QList<MeetingPtr> out;
    const json::Value *list = json::find(answer, "meetings");
    if (!list)
        return out;
    // A wrong type is an error rather than an empty list, so a malformed answer can't pass for a
    // channel without meetings.
    if (!list->is_array())
        throw json::ParseError("\"meetings\" is not a list");
    for (const json::Value &v : list->get_array()) {
        if (MeetingPtr m = Meeting::tryParse(v))
            out << std::move(m);
    }
    return out;
}

MeetingPtr oneOf(const json::Object &answer)
{
    // A missing member and one that tryParse rejects end the same way, as an ApiException with
    // status 500, so callers never receive a null meeting.
    const json::Value *v = answer.if_contains("meeting");
    MeetingPtr m = v ? Meeting::tryParse(*v) : nullptr;
    if (!m)
        throw ApiException(500, MeetingApi::kUnreadable);
    return m;
}

} // namespace

MeetingApi::MeetingApi(RuvoApi &api) : m_api(&api) {}

RuvoApi &MeetingApi::client() const
{
    // The QPointer turns null once the api object is destroyed, so a late call throws here instead
    // of using a dangling pointer.
    if (!m_api)
        throw StateError(QStringLiteral("This account is no longer signed in."));
    return *m_api;
}

// The microseconds are kept and only marked as UTC, so the instant stays the same whatever zone
// the given time was in.
QString MeetingApi::stamp(const Timestamp &time) { return Timestamp::fromUs(time.us, true).toIso8601(); }

QCoro::Task<bool> MeetingApi::enabled()
{
    // client() is called inside the try, so an account that has gone away also reads as switched
    // off.
    try {
        QCoro::Task<json::Object> reading = client().config();
        const json::Object config = co_await std::move(reading);
        const json::Value *features = config.if_contains("features");
        if (!features || !features->is_object())
            co_return false;
        const json::Value *meetings = features->get_object().if_contains("meetings");
        co_return meetings && meetings->is_bool() && meetings->get_bool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<MeetingPtr>> MeetingApi::forChannel(QString channelId)
{
    QCoro::Task<json::Object> call = client().requestJson(kGet, channelMeetingsPath(channelId));
    co_return meetingsOf(co_await std::move(call));
}

QCoro::Task<QList<MeetingPtr>> MeetingApi::range(Timestamp from, Timestamp to)
{
    const QString path = QStringLiteral("/api/meetings?from=") + encodeComponent(stamp(from)) + QStringLiteral("&to=")
                         + encodeComponent(stamp(to));
    QCoro::Task<json::Object> call = client().requestJson(kGet, path);
    co_return meetingsOf(co_await std::move(call));
}

QCoro::Task<MeetingPtr> MeetingApi::create(QString channelId, QString title, Timestamp start, qint64 durationMinutes,
                                           QString notes)
{
    json::Object body;
    body["title"] = json::value(title);
    body["starts_at"] = json::value(stamp(start));
    body["duration_minutes"] = durationMinutes;
    if (!notes.isEmpty())
        body["notes"] = json::value(notes);
    QCoro::Task<json::Object> call =
        client().requestJson(QStringLiteral("POST"), channelMeetingsPath(channelId), std::move(body));
    co_return oneOf(co_await std::move(call));
}

QCoro::Task<MeetingPtr> MeetingApi::update(QString meetingId, MeetingChanges changes)
{
    // An optional that is set to an empty string still goes into the body, unlike the notes in
    // create(). With nothing set, an empty object is sent; meetingEditChanges() returns nullopt
    // for that case, so its callers can skip the request.
    json::Object body;
    if (changes.title)
        body["title"] = json::value(*changes.title);
    if (changes.start)
        body["starts_at"] = json::value(stamp(*changes.start));
    if (changes.durationMinutes)
        body["duration_minutes"] = *changes.durationMinutes;
    if (changes.notes)
        body["notes"] = json::value(*changes.notes);
    QCoro::Task<json::Object> call =
        client().requestJson(QStringLiteral("PATCH"), meetingPath(meetingId), std::move(body));
    co_return oneOf(co_await std::move(call));
}

QCoro::Task<MeetingPtr> MeetingApi::cancel(QString meetingId)
{
    // The answer to the DELETE must carry the meeting too; without a readable one, oneOf() throws.
    QCoro::Task<json::Object> call = client().requestJson(QStringLiteral("DELETE"), meetingPath(meetingId));
    co_return oneOf(co_await std::move(call));
}

} // namespace ruvo
