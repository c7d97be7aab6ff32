#pragma once
// What the client keeps of agents (bot accounts that an administrator admits to channels and
// issues access tokens to), and the words the agent screens show for their codes. Records are
// read-only values; a malformed answer throws json::ParseError, which screens show as their own
// fixed sentence. The secret text of a token is never part of a record kept here.

#include "base/clock.h"
#include "base/json.h"
#include "base/time.h"
#include "server/api_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ruvo {

// A time from the server: a non-empty string that parses as ISO-8601, else none; never throws.
std::optional<Timestamp> agentTime(const json::Value *value);

// A JSON null is empty; anything but an array of objects fails the parse. Keeps the order.
template <typename T>
QList<T> agentList(const json::Value *value, std::string_view what, const std::function<T(const json::Object &)> &make)
{
    QList<T> out;
    if (!value || value->is_null())
        return out;
    if (!value->is_array())
        throw json::ParseError("type error: \"" + std::string(what) + "\" must be a list");
    for (const json::Value &e : value->get_array()) {
        if (!e.is_object())
            throw json::ParseError("type error: \"" + std::string(what) + "\" holds a value that is not an object");
        out.push_back(make(e.get_object()));
    }
    return out;
}

// An agent as a workspace member: role "member", kind "agent", no company, the flags off.
User agentUser(const json::Object &o);

struct AgentToken {
    QString id;
    QStringList scopes;
    Timestamp expiresAt; // the epoch when the server gave none: counts as expired
    std::optional<Timestamp> lastUsedAt;
    std::optional<Timestamp> revokedAt;

    static AgentToken fromJson(const json::Object &o);
    bool live(Timestamp now) const { return !revokedAt && expiresAt > now; }
    bool revoked() const { return revokedAt.has_value(); }
};

struct AgentChannel {
    QString id;
    QString name;
    QString mode = QStringLiteral("mentions");

    static AgentChannel fromJson(const json::Object &o);
};

struct Agent {
    QString id;
    QString username;
    QString displayName;
    QString avatarRevision;
    QString description;
    bool dmsEnabled = false;
    std::optional<Timestamp> suspendedAt;
    QList<AgentToken> tokens;
    QList<AgentChannel> channels;
    qint64 otherPrivateChannels = 0;

    static Agent fromJson(const json::Object &o);
    // The trimmed display name when not empty, else the username.
    QString name() const;
    bool suspended() const { return suspendedAt.has_value(); }
    User user() const;
};

struct AgentAuditEntry {
    std::optional<Timestamp> at;
    QString action;
    std::optional<QString> channelName; // only a non-empty string

    static AgentAuditEntry fromJson(const json::Object &o);
};

struct ChannelAgent {
    User user;
    QString mode = QStringLiteral("mentions");

    static ChannelAgent fromJson(const json::Object &o);
};

struct ChannelAgents {
    QList<ChannelAgent> agents;
    QList<User> available;
    bool canManage = false;

    static ChannelAgents fromJson(const json::Object &o);
};

// The answer to issuing a token. `token` is the secret: show it once, keep it nowhere.
struct IssuedAgentToken {
    QString token;
    QString id;

    static IssuedAgentToken fromJson(const json::Object &o);
};

// The trimmed display name of an agent user when not empty, else its username.
QString agentNameOf(const User &agent);

// The one-line status after an agent's username, at `now`.
QString agentStatusWords(const Agent &agent, Timestamp now);
inline QString agentStatusWords(const Agent &agent, const Clock &clock) { return agentStatusWords(agent, clock.now()); }
QString agentScopeWords(const QString &code);
QString agentModeWords(const QString &mode);
QString agentActivityWords(const AgentAuditEntry &entry);

} // namespace ruvo
