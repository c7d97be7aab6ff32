/*
 * Manages agents: their accounts, access tokens, channel grants and audit trail. An agent is a
 * user record in the people domain plus an AgentRec here under the same id, and a grant ties one
 * agent to one channel with a mode. Admin actions pass requireAdmin, while channel actions pass
 * canManage, which also lets the channel's owner in. Changes are written to the agent's audit
 * list, which needs the AgentRec to exist first. Signals from the people and conversations domains
 * keep suspension times and grants in step with changes made there.
 */
#include "workspace/domains/agents.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/accounts.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/settings.h"

#include <algorithm>

namespace ruvo::testing {

// The full set, given to tokens from issueToken and used by addToken when its spec names no
// scopes.
QStringList AgentsDomain::allScopes()
{
    return {QStringLiteral("conversations:read"), QStringLiteral("messages:read"), QStringLiteral("messages:write"),
            QStringLiteral("reactions:write"),    QStringLiteral("files:read"),    QStringLiteral("files:write"),
            QStringLiteral("users:read"),         QStringLiteral("dms:write")};
}

AgentsDomain::AgentsDomain(WorkspaceState &state)
    : Domain(state), m_accounts(state.get<AccountsDomain>()), m_people(state.get<PeopleDomain>()),
      m_settings(state.get<SettingsDomain>()), m_conversations(state.get<ConversationsDomain>())
{
    // The signal comes with a user id that may not be an agent's, so ids without an AgentRec are
    // ignored. Only the time and audit entry are kept here; whether the agent is suspended is read
    // from the people domain.
    connect(&m_people, &PeopleDomain::suspended, this, [this](const QString &userId) {
        auto it = m_agents.find(userId);
        if (it == m_agents.end())
            return;
        it->suspendedUs = m_state.stamp();
        addAudit(userId, QStringLiteral("agent.suspend"));
    });
    // Without this, grants would outlive their channel. No audit entry is written for them.
    connect(&m_conversations, &ConversationsDomain::channelDeleted, this, [this](const ChannelRec &channel) {
        m_grants.removeIf([&](const AgentGrant &g) { return g.channelId == channel.id; });
    });
}

// Answers 404, not 403, so a workspace with agents turned off looks as if the routes weren't
// there.
void AgentsDomain::requireFeature() const
{
    if (!m_settings.feature(QStringLiteral("agents")))
        throw ApiError(404, QStringLiteral("Agents are turned off in this workspace."));
}

void AgentsDomain::requireAdmin(const QString &actorId) const
{
    requireFeature();
    m_people.requireAdmin(actorId);
}

// The lookup for changes: it throws 404 for an unknown agent, so callers also use it as an
// existence check. find is the counterpart that answers null.
AgentRec &AgentsDomain::edit(const QString &agentId)
{
    auto it = m_agents.find(agentId);
    if (it == m_agents.end())
        throw ApiError(404, QStringLiteral("Agent not found."));
    return *it;
}

const AgentRec *AgentsDomain::find(const QString &agentId) const
{
    auto it = m_agents.constFind(agentId);
    return it == m_agents.constEnd() ? nullptr : &*it;
}

// Reads the people record, the one source for this state. An unknown id counts as not suspended.
bool AgentsDomain::suspended(const QString &agentId) const
{
    const UserRec *u = m_people.find(agentId);
    return u && u->suspended;
}

// Adds the user through the people domain with no password in the spec, then attaches the agent
// record.
QString AgentsDomain::create(const QString &actorId, const QString &username, const QString &displayName,
                             const QString &description)
{
    requireAdmin(actorId);
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        throw ApiError(400, QStringLiteral("Enter a name for the agent."));
    UserSpec spec;
    spec.username = username.trimmed();
    spec.displayName = name;
    spec.kind = QStringLiteral("agent");
    const QString id = m_people.add(spec);
    // Must come before addAudit, which throws 404 for an id without an AgentRec.
    adopt(id, description);
    addAudit(id, QStringLiteral("agent.create"));
    return id;
}

// Makes an existing user an agent, without any permission check or audit entry. Call it once per
// user: a second call would reset the record, tokens included, and list the id twice.
void AgentsDomain::adopt(const QString &userId, const QString &description, bool dmsEnabled)
{
    AgentRec agent;
    agent.id = userId;
    // Cut to 500 UTF-16 units without an error.
    agent.description = description.trimmed().left(500);
    agent.dmsEnabled = dmsEnabled;
    m_agents.insert(userId, agent);
    m_order << userId;
}

void AgentsDomain::setDmsEnabled(const QString &actorId, const QString &agentId, bool on)
{
    requireAdmin(actorId);
    edit(agentId).dmsEnabled = on;
    addAudit(agentId, QStringLiteral("agent.update"));
}

// Answers the token in clear together with its stored record. The record holds only a hash, so
// this is the one chance to hand the token out.
QPair<QString, AgentTokenRec> AgentsDomain::issueToken(const QString &actorId, const QString &agentId,
                                                       const QString &password, const QString &code)
{
    requireAdmin(actorId);
    AgentRec &agent = edit(agentId);
    // Expired tokens count too as long as they aren't revoked, so an expired one must be revoked
    // to free its place.
    const auto unrevoked =
        std::count_if(agent.tokens.cbegin(), agent.tokens.cend(), [](const AgentTokenRec &t) { return !t.revokedUs; });
    if (unrevoked >= kMaxLiveTokens)
        throw ApiError(409, QStringLiteral("An agent holds two tokens at most. Revoke one to add another."));
    // Comes after the limit check because an authenticator code works only once, and a request
    // refused for the limit shouldn't spend it.
    m_accounts.confirmIdentity(actorId, password, code);
    const qint64 now = m_state.stamp();
    const QString token = addToken(agentId, {.expiresUs = now + kTokenLifeUs, .scopes = allScopes()});
    addAudit(agentId, QStringLiteral("token.create"));
    // addToken appended to this same agent's list, so the last entry is the new token.
    return {token, agent.tokens.last()};
}

// Stores a token exactly as the spec describes, with no check of actor, limit or expiry. A spec
// can therefore set up a token that is already expired, revoked or used.
QString AgentsDomain::addToken(const QString &agentId, const AgentTokenSpec &spec)
{
    AgentRec &agent = edit(agentId);
    const QString token = QStringLiteral("rva_") + secureRandomHex(24);
    AgentTokenRec t;
    t.id = m_state.newId(QStringLiteral("tok"));
    // agentForToken hashes what it is given in the same way and compares the hashes.
    t.hash = hashOf(token);
    t.scopes = spec.scopes.isEmpty() ? allScopes() : spec.scopes;
    t.createdUs = m_state.stamp();
    t.expiresUs = spec.expiresUs;
    t.revokedUs = spec.revokedUs;
    t.lastUsedUs = spec.lastUsedUs;
    agent.tokens << t;
    return token;
}

void AgentsDomain::revokeToken(const QString &actorId, const QString &agentId, const QString &tokenId)
{
    requireAdmin(actorId);
    AgentRec &agent = edit(agentId);
    for (AgentTokenRec &t : agent.tokens) {
        if (t.id != tokenId)
            continue;
        // Revoking again succeeds but changes nothing, so the first revocation time stays and the
        // audit gets one entry.
        if (!t.revokedUs) {
            t.revokedUs = m_state.stamp();
            addAudit(agentId, QStringLiteral("token.revoke"));
        }
        return;
    }
    throw ApiError(404, QStringLiteral("Token not found."));
}

void AgentsDomain::addAudit(const QString &agentId, const QString &action, const QString &channelName,
                            std::optional<qint64> atUs)
{
    edit(agentId).audit << AgentAuditRec{atUs.value_or(m_state.stamp()), action, channelName};
}

// A direct message has no manager, not even an admin. In other channels it takes the admin role or
// ownership of that channel.
bool AgentsDomain::canManage(const QString &userId, const QString &channelId) const
{
    const ChannelRec *c = m_conversations.findChannel(channelId);
    if (!c || c->isDm)
        return false;
    const UserRec *u = m_people.find(userId);
    return u && (u->role == QLatin1String("admin") || c->ownerId == userId);
}

// An empty answer means that the agent has no grant in the channel. Callers rely on this, so a
// stored mode must never be empty.
QString AgentsDomain::modeOf(const QString &channelId, const QString &agentId) const
{
    for (const AgentGrant &g : m_grants) {
        if (g.channelId == channelId && g.agentId == agentId)
            return g.mode;
    }
    return {};
}

// Adds a grant or changes the mode of an existing one, keeping at most one per channel and agent.
// It checks no permission and no mode text; setMode does that. The channel must exist, because the
// pointer is dereferenced at once.
void AgentsDomain::grant(const QString &channelId, const QString &agentId, const QString &mode)
{
    // Called only for its 404, before anything changes.
    edit(agentId);
    const ChannelRec &channel = *m_conversations.findChannel(channelId);
    for (AgentGrant &g : m_grants) {
        if (g.channelId == channelId && g.agentId == agentId) {
            // Setting the same mode again leaves no audit entry.
            if (g.mode != mode) {
                g.mode = mode;
                addAudit(agentId, QStringLiteral("grant.mode"), channel.name);
            }
            return;
        }
    }
    // The agent becomes a channel member along with the grant, and remove undoes both.
    m_conversations.addMember(channelId, agentId);
    m_grants << AgentGrant{channelId, agentId, mode};
    addAudit(agentId, QStringLiteral("grant.add"), channel.name);
}

void AgentsDomain::setMode(const QString &actorId, const QString &channelId, const QString &agentId,
                           const QString &mode)
{
    requireFeature();
    // Called for its check that the actor can reach the channel. It also ensures that grant finds
    // the channel.
    m_conversations.accessibleChannel(actorId, channelId);
    if (!canManage(actorId, channelId))
        throw ApiError(403, QStringLiteral("Only a workspace admin or the channel owner can change its agents."));
    if (mode != QLatin1String("mentions") && mode != QLatin1String("all"))
        throw ApiError(400, QStringLiteral("Choose \"mentions\" or \"all\"."));
    edit(agentId);
    // Suspension blocks only joining. An agent with a grant in the channel can still be switched
    // from "mentions" to "all" while suspended.
    if (modeOf(channelId, agentId).isEmpty() && suspended(agentId))
        throw ApiError(409, QStringLiteral("This agent is suspended."));
    grant(channelId, agentId, mode);
}

void AgentsDomain::remove(const QString &actorId, const QString &channelId, const QString &agentId)
{
    requireFeature();
    const ChannelRec &channel = m_conversations.accessibleChannel(actorId, channelId);
    if (!canManage(actorId, channelId))
        throw ApiError(403, QStringLiteral("Only a workspace admin or the channel owner can change its agents."));
    const auto removed =
        m_grants.removeIf([&](const AgentGrant &g) { return g.channelId == channelId && g.agentId == agentId; });
    // A count of zero means there was no grant, so membership and audit stay untouched.
    if (removed == 0)
        throw ApiError(404, QStringLiteral("This agent is not in the channel."));
    m_conversations.removeMember(channelId, agentId);
    addAudit(agentId, QStringLiteral("grant.remove"), channel.name);
}

// Finds the agent a token belongs to by going through every agent's tokens. Unknown, revoked and
// expired tokens and those of a suspended agent all give nullopt, so the caller can't tell them
// apart.
std::optional<QString> AgentsDomain::agentForToken(const QString &token) const
{
    const QByteArray hash = hashOf(token);
    const qint64 now = m_state.now();
    for (const AgentRec &agent : m_agents) {
        for (const AgentTokenRec &t : agent.tokens) {
            // A token is already expired at its exact expiry time. Suspension is checked at each
            // use and doesn't mark the token as revoked.
            if (t.hash == hash && !t.revokedUs && t.expiresUs > now && !suspended(agent.id))
                return agent.id;
        }
    }
    return std::nullopt;
}

// The admin view of one agent, fitted to the viewer: channels the viewer can't access are counted
// but not named. With grants in three channels, one of them closed to the viewer, channels has two
// entries and other_private_channels is 1.
json::Object AgentsDomain::agentJson(const AgentRec &agent, const QString &viewerId) const
{
    const UserRec &u = m_people.rec(agent.id);
    json::Object o;
    o["id"] = json::value(u.id);
    o["username"] = json::value(u.username);
    o["display_name"] = json::value(u.displayName);
    o["avatar_revision"] = json::value(u.avatarRevision);
    o["description"] = json::value(agent.description);
    o["dms_enabled"] = agent.dmsEnabled;
    // The people record decides. suspendedUs isn't cleared when a suspension is lifted, so it must
    // not be read as the state itself.
    o["suspended_at"] =
        u.suspended ? json::Value(json::value(iso(agent.suspendedUs.value_or(m_state.now())))) : json::Value(nullptr);
    json::Array tokens;
    for (const AgentTokenRec &t : agent.tokens) {
        json::Object to;
        to["id"] = json::value(t.id);
        to["scopes"] = textArray(t.scopes);
        to["created_at"] = json::value(iso(t.createdUs));
        to["expires_at"] = json::value(iso(t.expiresUs));
        to["last_used_at"] = isoOrNull(t.lastUsedUs);
        to["revoked_at"] = isoOrNull(t.revokedUs);
        tokens.push_back(std::move(to));
    }
    o["tokens"] = std::move(tokens);
    json::Array channels;
    qint64 hidden = 0;
    for (const AgentGrant &g : m_grants) {
        if (g.agentId != agent.id)
            continue;
        const ChannelRec *c = m_conversations.findChannel(g.channelId);
        if (!c)
            continue;
        if (!m_conversations.canAccess(viewerId, *c)) {
            ++hidden;
            continue;
        }
        json::Object co;
        co["id"] = json::value(c->id);
        co["name"] = json::value(c->name);
        co["mode"] = json::value(g.mode);
        channels.push_back(std::move(co));
    }
    o["channels"] = std::move(channels);
    o["other_private_channels"] = hidden;
    return o;
}

// Lists a channel's agents for anyone who can access it. Suspended agents that hold a grant stay
// in the list.
json::Object AgentsDomain::channelAgentsJson(const QString &viewerId, const QString &channelId) const
{
    requireFeature();
    m_conversations.accessibleChannel(viewerId, channelId);
    const bool manager = canManage(viewerId, channelId);
    auto userOf = [this](const QString &id) {
        const UserRec &u = m_people.rec(id);
        json::Object o;
        o["id"] = json::value(u.id);
        o["username"] = json::value(u.username);
        o["display_name"] = json::value(u.displayName);
        o["avatar_revision"] = json::value(u.avatarRevision);
        return o;
    };
    json::Array agents;
    for (const AgentGrant &g : m_grants) {
        if (g.channelId != channelId)
            continue;
        json::Object o = userOf(g.agentId);
        o["mode"] = json::value(g.mode);
        agents.push_back(std::move(o));
    }
    json::Array available;
    // The agents that could be added are those without a grant here and not suspended, which
    // matches what setMode accepts. Other viewers get an empty list.
    if (manager) {
        for (const QString &id : m_order) {
            if (modeOf(channelId, id).isEmpty() && !suspended(id))
                available.push_back(userOf(id));
        }
    }
    json::Object out;
    out["agents"] = std::move(agents);
    out["available"] = std::move(available);
    out["can_manage"] = manager;
    return out;
}

void AgentsDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("GET", "/api/admin/agents", A::SignedIn, [this](ApiCall &c) {
        requireAdmin(c.userId);
        json::Array list;
        // operator[] on the map would insert an empty record for an unknown id. Ids in m_order are
        // safe to use because adopt fills both together.
        for (const QString &id : m_order)
            list.push_back(agentJson(m_agents[id], c.userId));
        return jsonResponse(wrap("agents", list));
    });
    r.add("POST", "/api/admin/agents", A::SignedIn, [this](ApiCall &c) {
        const QString id = create(c.userId, c.text("username"), c.text("display_name", false),
                                  c.optText("description").value_or(QString()));
        return jsonResponse(agentJson(m_agents[id], c.userId), 201);
    });
    r.add("PATCH", "/api/admin/agents/{}", A::SignedIn, [this](ApiCall &c) {
        requireAdmin(c.userId);
        const auto *v = c.body.if_contains("dms_enabled");
        // Both a missing field and a value of another type, such as 1 or "true", are refused.
        if (!v || !v->is_bool())
            throw ApiError(400, QStringLiteral("\"dms_enabled\" must be true or false."));
        setDmsEnabled(c.userId, c.params[0], v->get_bool());
        // setDmsEnabled has already thrown for an unknown id, so this lookup can't create a
        // record.
        return jsonResponse(agentJson(m_agents[c.params[0]], c.userId));
    });
    r.add("GET", "/api/admin/agents/{}/audit", A::SignedIn, [this](ApiCall &c) {
        requireAdmin(c.userId);
        const AgentRec &agent = edit(c.params[0]);
        // No limit gives 50, and 500 is cut to 200. Text that isn't a number becomes 0 and so ends
        // up as 1.
        const int limit = std::clamp(c.query(QStringLiteral("limit")).value_or(QStringLiteral("50")).toInt(), 1, 200);
        json::Array entries;
        // Walks backwards from the end, so the entries added last come first and the limit drops
        // the earliest.
        for (auto it = agent.audit.crbegin(); it != agent.audit.crend() && int(entries.size()) < limit; ++it) {
            json::Object e;
            e["at"] = json::value(iso(it->atUs));
            e["action"] = json::value(it->action);
            e["channel_name"] = it->channelName.isEmpty() ? json::Value(nullptr) : json::value(it->channelName);
            entries.push_back(std::move(e));
        }
        return jsonResponse(wrap("entries", entries));
    });
    r.add("POST", "/api/admin/agents/{}/tokens", A::SignedIn, [this](ApiCall &c) {
        const auto [token, rec] = issueToken(c.userId, c.params[0], c.text("password"), c.text("code", false));
        json::Object o;
        o["token"] = json::value(token);
        o["id"] = json::value(rec.id);
        o["expires_at"] = json::value(iso(rec.expiresUs));
        return jsonResponse(o, 201);
    });
    // The two {} parts fill params in path order: the agent first, then the token.
    r.add("DELETE", "/api/admin/agents/{}/tokens/{}", A::SignedIn, [this](ApiCall &c) {
        revokeToken(c.userId, c.params[0], c.params[1]);
        return jsonResponse(json::Object{});
    });
    r.add("GET", "/api/channels/{}/agents", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(channelAgentsJson(c.userId, c.params[0])); });
    // PUT both adds an agent and changes its mode, so repeating a request is harmless.
    r.add("PUT", "/api/channels/{}/agents/{}", A::SignedIn, [this](ApiCall &c) {
        setMode(c.userId, c.params[0], c.params[1], c.text("mode"));
        return jsonResponse(json::Object{});
    });
    r.add("DELETE", "/api/channels/{}/agents/{}", A::SignedIn, [this](ApiCall &c) {
        remove(c.userId, c.params[0], c.params[1]);
        return jsonResponse(json::Object{});
    });
}

} // namespace ruvo::testing
