/*
 * Builds fixed inputs so that the labels and order a model derives can be compared as exact text.
 * A test pins the zone first, because at() reads its text as local time and ts() builds on it;
 * then it takes inputs(), fills in channels, pending messages and call maps, and derives the
 * model. Unless a test passes another time, now is 10:00, with the last refresh at 09:41. The
 * signed-in user is u-me, and call() defaults to that same id, so the participant entry it writes
 * belongs to that user.
 */
#pragma once
// Small builders for inbox model inputs: channels, direct conversations, call maps and failed
// outbox messages, with times given as local "HH:mm" on one fixed day.

#include "inbox/inbox_model.h"

#include <QDateTime>
#include <time.h>

namespace ruvo::test {

inline void pinZone(const char *zone)
{
    // tzset() makes the C library read TZ again, so it has to follow qputenv(). The zone then
    // holds for the whole process until the next call.
    qputenv("TZ", zone);
    tzset();
}

// "09:41" on 2025-03-05 in the pinned local zone; seconds optional ("09:41:30").
inline QDateTime at(const QString &hhmm)
{
    // The length picks the format: "09:41" has 5 characters, while "10:00:01" has 8 and needs the
    // seconds.
    const QString format = hhmm.size() > 5 ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm");
    return QDateTime::fromString(QStringLiteral("2025-03-05 ") + hhmm, format);
}
inline Timestamp ts(const QString &hhmm) { return Timestamp::fromMs(at(hhmm).toMSecsSinceEpoch()); }

inline User person(const QString &id, const QString &username, const QString &displayName = {})
{
    return User(User::Data{.id = id, .username = username, .displayName = displayName});
}

inline Channel channel(const QString &id, const QString &name, qint64 unread = 0, QString last = {},
                       QString lastBy = {}, std::optional<Timestamp> lastAt = std::nullopt)
{
    return Channel(Channel::Data{.id = id,
                                 .name = name,
                                 .unread = unread,
                                 .lastMessage = std::move(last),
                                 .lastMessageUsername = std::move(lastBy),
                                 .lastMessageAt = lastAt});
}

inline Channel dm(const QString &id, const User &peer, qint64 unread = 0, QString last = {}, QString lastBy = {},
                  std::optional<Timestamp> lastAt = std::nullopt)
{
    // Each direct channel built here has the same name, so tests tell them apart by id and peer.
    return Channel(Channel::Data{.id = id,
                                 .name = QStringLiteral("dm"),
                                 .isDm = true,
                                 .unread = unread,
                                 .peer = peer,
                                 .lastMessage = std::move(last),
                                 .lastMessageUsername = std::move(lastBy),
                                 .lastMessageAt = lastAt});
}

// Tests fill this by position, so inserting or reordering fields would silently shift their
// values; a new field belongs at the end.
struct CallSpec {
    QString id;
    QString channelId;
    QString status = QStringLiteral("active");
    QString kind = QStringLiteral("audio");
    QString myState;   // "" for no participant entry of mine
    QString createdAt; // ISO text, "" to leave out
    QString expiresAt;
};

inline json::Object call(const CallSpec &s, const QString &myId = QStringLiteral("u-me"))
{
    json::Object o;
    o["id"] = json::value(s.id);
    o["channel_id"] = json::value(s.channelId);
    o["status"] = json::value(s.status);
    o["kind"] = json::value(s.kind);
    json::Array participants;
    // An empty myState gives an empty participants array, not an entry with an empty state.
    if (!s.myState.isEmpty()) {
        json::Object p;
        p["user_id"] = json::value(myId);
        p["state"] = json::value(s.myState);
        participants.push_back(std::move(p));
    }
    o["participants"] = std::move(participants);
    // An empty time leaves its key out, which is how a test gets a call without a start or expiry.
    // Other text goes through unchecked, so "soon" can serve as an unreadable expiry.
    if (!s.createdAt.isEmpty())
        o["created_at"] = json::value(s.createdAt);
    if (!s.expiresAt.isEmpty())
        o["expires_at"] = json::value(s.expiresAt);
    return o;
}

inline QString iso(const QDateTime &t) { return Timestamp::fromMs(t.toMSecsSinceEpoch()).toIso8601(); }

inline PendingMessage failed(const QString &clientId, const QString &channelId, const Timestamp &createdAt,
                             const QString &label = QStringLiteral("Conversation"), bool requiresSignIn = false)
{
    return PendingMessage(PendingMessage::Data{.clientId = clientId,
                                               .channelId = channelId,
                                               .channelLabel = label,
                                               .createdAt = createdAt,
                                               .state = PendingState::failed,
                                               .requiresSignIn = requiresSignIn});
}

inline InboxInputs inputs(const QDateTime &now = at(QStringLiteral("10:00")))
{
    InboxInputs in;
    in.me = person(QStringLiteral("u-me"), QStringLiteral("me"), QStringLiteral("Me Myself"));
    in.now = now;
    in.connected = true;
    in.lastRefreshedAt = ts(QStringLiteral("09:41"));
    return in;
}

inline QStringList texts(const InboxModel &m)
{
    QStringList out;
    for (const InboxStatusRow &r : m.statusRows())
        out.append(r.text());
    return out;
}

} // namespace ruvo::test
