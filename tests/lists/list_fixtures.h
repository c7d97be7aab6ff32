/*
 * Turns short specs into Channel values for tests: makeChannel for rooms, makeDirect for
 * two-person conversations whose peer User it builds along the way. A spec without lastUs yields a
 * conversation with no message at all, so its lastMessage and lastAuthor are then ignored.
 */
#pragma once
// Small conversation records for the list tests and the benchmark.

#include "server/api_models.h"

#include <optional>

namespace ruvo::test {

// Callers also fill this by position, so a new or moved field shifts their values; append at the
// end.
struct ChannelSpec {
    QString id;
    QString name;
    std::optional<qint64> lastUs = std::nullopt; // last message time
    qint64 unread = 0;
    bool isPrivate = false;
    qint64 members = 0;
    QString lastMessage = {};
    QString lastAuthor = {};
    bool shared = false;
};

inline Channel makeChannel(const ChannelSpec &s)
{
    Channel::Data d;
    d.id = s.id;
    d.name = s.name;
    d.unread = s.unread;
    d.isPrivate = s.isPrivate;
    d.members = s.members;
    d.shared = s.shared;
    if (s.lastUs) {
        d.lastMessageAt = Timestamp::fromUs(*s.lastUs);
        d.lastMessage = s.lastMessage.isEmpty() ? QStringLiteral("hello") : s.lastMessage;
        d.lastMessageUsername = s.lastAuthor;
    }
    return Channel(d);
}

struct DirectSpec {
    QString id;
    QString username;
    QString displayName = {};
    std::optional<qint64> lastUs = std::nullopt;
    qint64 unread = 0;
    QString kind = QStringLiteral("human");
    QString lastMessage = {};
    QString lastAuthor = {};
};

inline Channel makeDirect(const DirectSpec &s)
{
    User::Data u;
    // The peer's id derives from the username, not from the conversation's id: "bo" becomes
    // "u-bo".
    u.id = QStringLiteral("u-") + s.username;
    u.username = s.username;
    u.displayName = s.displayName;
    u.kind = s.kind;
    Channel::Data d;
    d.id = s.id;
    d.isDm = true;
    d.peer = User(u);
    d.unread = s.unread;
    d.members = 2;
    if (s.lastUs) {
        d.lastMessageAt = Timestamp::fromUs(*s.lastUs);
        d.lastMessage = s.lastMessage.isEmpty() ? QStringLiteral("hi") : s.lastMessage;
        d.lastMessageUsername = s.lastAuthor;
    }
    return Channel(d);
}

} // namespace ruvo::test
