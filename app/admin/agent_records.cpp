/*
 * Turns the server's agent JSON into plain values, then turns their codes and times into the short
 * texts shown on screen. Parsing is strict about ids, usernames and token text, whose absence
 * throws, and lenient about optional texts and times, which fall back to empty or none. Nested
 * lists go through agentList, so one bad token or channel fails the whole agent. The wording
 * functions take finished records, and the current time is passed in, so the same input gives the
 * same text.
 */
#include "admin/agent_records.h"

#include <QHash>

namespace ruvo {

namespace {

// One day in microseconds: 24 * 60 * 60 * 1,000,000.
constexpr qint64 kDayUs = 86'400'000'000LL;

QStringList scopesOf(const json::Object &o)
{
    const json::Value *v = json::find(o, "scopes");
    // Only a missing key is handled here; whatever is present, even null, is left to
    // json::stringList to accept or refuse.
    if (!v)
        return {};
    return json::stringList(*v, "scopes");
}

} // namespace

std::optional<Timestamp> agentTime(const json::Value *value)
{
    // A missing key, null, a number and an empty string all end as no time, so callers need no
    // checks of their own.
    if (!value || !value->is_string() || value->get_string().empty())
        return std::nullopt;
    return parseIso8601(json::str(value->get_string()));
}

User agentUser(const json::Object &o)
{
    User::Data d;
    d.id = json::requireString(o, "id");
    d.username = json::requireString(o, "username");
    d.displayName = json::stringOr(o, "display_name");
    d.avatarRevision = json::stringOr(o, "avatar_revision");
    // Role and kind are fixed here, so whatever the server sends under those keys is not read.
    d.role = QStringLiteral("member");
    d.kind = QStringLiteral("agent");
    return User(std::move(d));
}

AgentToken AgentToken::fromJson(const json::Object &o)
{
    AgentToken t;
    t.id = json::requireString(o, "id");
    t.scopes = scopesOf(o);
    // A missing or unreadable expiry becomes the epoch, so live() is false for any present-day
    // time: a token without a known end is not shown as working.
    t.expiresAt = agentTime(json::find(o, "expires_at")).value_or(Timestamp::fromUs(0));
    // Stays empty when there is no time, unlike the expiry, so that "not used yet" can be told
    // from a date.
    t.lastUsedAt = agentTime(json::find(o, "last_used_at"));
    t.revokedAt = agentTime(json::find(o, "revoked_at"));
    return t;
}

AgentChannel AgentChannel::fromJson(const json::Object &o)
{
    AgentChannel c;
    c.id = json::requireString(o, "id");
    c.name = json::requireString(o, "name");
    // Without a mode the channel counts as "mentions", the same default that ChannelAgent uses.
    c.mode = json::stringOr(o, "mode", QStringLiteral("mentions"));
    return c;
}

Agent Agent::fromJson(const json::Object &o)
{
    Agent a;
    a.id = json::requireString(o, "id");
    a.username = json::requireString(o, "username");
    a.displayName = json::stringOr(o, "display_name");
    a.avatarRevision = json::stringOr(o, "avatar_revision");
    a.description = json::stringOr(o, "description");
    a.dmsEnabled = json::flag(o, "dms_enabled");
    a.suspendedAt = agentTime(json::find(o, "suspended_at"));
    // The key is given twice: once to find the value, once to be named in the error if it is not a
    // list of objects.
    a.tokens = agentList<AgentToken>(json::find(o, "tokens"), "tokens", &AgentToken::fromJson);
    a.channels = agentList<AgentChannel>(json::find(o, "channels"), "channels", &AgentChannel::fromJson);
    a.otherPrivateChannels = json::intOr(o, "other_private_channels", 0);
    return a;
}

QString Agent::name() const
{
    const QString trimmed = displayName.trimmed();
    return trimmed.isEmpty() ? username : trimmed;
}

// Builds the user from fields already parsed, so unlike agentUser it cannot fail on a missing key.
// It passes the display name on untrimmed and leaves the role at the default of User::Data.
User Agent::user() const
{
    User::Data d;
    d.id = id;
    d.username = username;
    d.displayName = displayName;
    d.avatarRevision = avatarRevision;
    d.kind = QStringLiteral("agent");
    return User(std::move(d));
}

AgentAuditEntry AgentAuditEntry::fromJson(const json::Object &o)
{
    AgentAuditEntry e;
    e.at = agentTime(json::find(o, "at"));
    e.action = json::stringOr(o, "action");
    const json::Value *channel = json::find(o, "channel_name");
    // An empty name counts as none; otherwise agentActivityWords would end a line with a bare "in
    // #".
    if (channel && channel->is_string() && !channel->get_string().empty())
        e.channelName = json::str(channel->get_string());
    return e;
}

ChannelAgent ChannelAgent::fromJson(const json::Object &o)
{
    return {agentUser(o), json::stringOr(o, "mode", QStringLiteral("mentions"))};
}

ChannelAgents ChannelAgents::fromJson(const json::Object &o)
{
    ChannelAgents c;
    c.agents = agentList<ChannelAgent>(json::find(o, "agents"), "agents", &ChannelAgent::fromJson);
    // These agents have no mode, so they are read as plain users; the ones in the list above carry
    // a mode as well.
    c.available = agentList<User>(json::find(o, "available"), "available", &agentUser);
    c.canManage = json::flag(o, "can_manage");
    return c;
}

IssuedAgentToken IssuedAgentToken::fromJson(const json::Object &o)
{
    // The parse error names the key only, never the value: the value is the secret.
    return {json::requireString(o, "token"), json::requireString(o, "id")};
}

// Applies the same rule as Agent::name() to agents held as a User, so that an agent has one name
// on every screen that uses either.
QString agentNameOf(const User &agent)
{
    const QString trimmed = agent.displayName().trimmed();
    return trimmed.isEmpty() ? agent.username() : trimmed;
}

QString agentStatusWords(const Agent &agent, Timestamp now)
{
    // Suspension is tested first and hides the tokens' state, even when some of them are still
    // live.
    if (agent.suspended())
        return QStringLiteral("Suspended");
    std::optional<Timestamp> earliest;
    for (const AgentToken &t : agent.tokens) {
        // Revoked and expired tokens are skipped, so the status speaks of the live token that runs
        // out first, even if another lasts longer.
        if (t.live(now) && (!earliest || t.expiresAt < *earliest))
            earliest = t.expiresAt;
    }
    if (!earliest)
        return QStringLiteral("No active token");
    // Never negative, because a live token expires after now. The division drops the part day: 47
    // hours left gives 1, and 23 hours gives 0.
    const qint64 days = (earliest->us - now.us) / kDayUs;
    // At least 14 full days must be left for the plain word; 13 days and 23 hours still reads
    // "Token expires in 13 days".
    if (days > 13)
        return QStringLiteral("Active");
    // Means less than 24 hours left, counted from now and not by calendar date.
    if (days == 0)
        return QStringLiteral("Token expires today");
    if (days == 1)
        return QStringLiteral("Token expires in 1 day");
    return QStringLiteral("Token expires in %1 days").arg(days);
}

QString agentScopeWords(const QString &code)
{
    static const QHash<QString, QString> kWords{
        {QStringLiteral("conversations:read"), QStringLiteral("Read conversations")},
        {QStringLiteral("messages:read"), QStringLiteral("Read messages")},
        {QStringLiteral("messages:write"), QStringLiteral("Post and edit messages")},
        {QStringLiteral("reactions:write"), QStringLiteral("Add and remove reactions")},
        {QStringLiteral("files:read"), QStringLiteral("Read files")},
        {QStringLiteral("files:write"), QStringLiteral("Upload files")},
        {QStringLiteral("users:read"), QStringLiteral("See people")},
        {QStringLiteral("dms:write"), QStringLiteral("Open direct messages")},
    };
    // An unknown scope is shown as its raw code, so a permission without words here is still
    // visible to the administrator.
    return kWords.value(code, code);
}

QString agentModeWords(const QString &mode)
{
    // Any value but "all", including an empty or unknown one, reads as mentions only.
    return mode == QLatin1String("all") ? QStringLiteral("All messages") : QStringLiteral("Mentions only");
}

QString agentActivityWords(const AgentAuditEntry &entry)
{
    // With the channel general this is " in #general"; with no channel it is empty, so the texts
    // below stand alone.
    const QString suffix = entry.channelName ? QStringLiteral(" in #") + *entry.channelName : QString();
    // Plain texts, and texts that take the channel suffix.
    static const QHash<QString, QString> kPlain{
        {QStringLiteral("agent.create"), QStringLiteral("Agent created")},
        {QStringLiteral("agent.update"), QStringLiteral("Profile changed")},
        {QStringLiteral("agent.suspend"), QStringLiteral("Access suspended")},
        {QStringLiteral("agent.restore"), QStringLiteral("Access restored")},
        {QStringLiteral("token.create"), QStringLiteral("Token created")},
        {QStringLiteral("token.revoke"), QStringLiteral("Token revoked")},
        {QStringLiteral("thread.read"), QStringLiteral("Read a thread")},
        {QStringLiteral("message.read"), QStringLiteral("Read a message")},
        {QStringLiteral("file.read"), QStringLiteral("Read a file")},
        {QStringLiteral("users.read"), QStringLiteral("Looked up people")},
        {QStringLiteral("dm.open"), QStringLiteral("Opened a direct message")},
        {QStringLiteral("ws.connect"), QStringLiteral("Connected to the live feed")},
        {QStringLiteral("rate.limited"), QStringLiteral("Rate limited")},
    };
    // An action belongs in just one of the two tables. The plain one is looked up first, so an
    // entry repeated here would never get its channel suffix.
    static const QHash<QString, QString> kInChannel{
        {QStringLiteral("grant.mode"), QStringLiteral("Mode changed")},
        {QStringLiteral("grant.remove"), QStringLiteral("Removed")},
        {QStringLiteral("message.post"), QStringLiteral("Posted")},
        {QStringLiteral("message.edit"), QStringLiteral("Edited a message")},
        {QStringLiteral("message.delete"), QStringLiteral("Deleted a message")},
        {QStringLiteral("reaction.add"), QStringLiteral("Added a reaction")},
        {QStringLiteral("reaction.remove"), QStringLiteral("Removed a reaction")},
        {QStringLiteral("history.read"), QStringLiteral("Read the history")},
        {QStringLiteral("file.write"), QStringLiteral("Uploaded a file")},
        {QStringLiteral("access.denied"), QStringLiteral("Denied")},
    };
    // Kept out of the tables because its wording needs "to" before the channel and has its own
    // text for when no channel is known.
    if (entry.action == QLatin1String("grant.add"))
        return entry.channelName ? QStringLiteral("Added to #") + *entry.channelName
                                 : QStringLiteral("Added to a channel");
    if (auto it = kPlain.constFind(entry.action); it != kPlain.constEnd())
        return *it;
    // For message.post in the channel general this gives "Posted in #general", and just "Posted"
    // without a channel.
    if (auto it = kInChannel.constFind(entry.action); it != kInChannel.constEnd())
        return *it + suffix;
    // Unlike an unknown scope, an unknown action does not show its code; a new server action needs
    // an entry above to get its own words.
    return QStringLiteral("Other activity");
}

} // namespace ruvo
