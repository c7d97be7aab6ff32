/*
 * Wraps the agent endpoints, one coroutine per operation: build the path, send one request through
 * RuvoApi, then turn the JSON answer into the record types, or drop it where there is nothing to
 * return. Strings are taken by value because the coroutine may still need them after the caller's
 * arguments are gone. The RuvoApi is only referenced, so it must outlive the returned task.
 * Failures from the request or from parsing reach the caller when it awaits.
 */
#include "admin/agent_api.h"
#include "server/http_methods.h"

#include "guests/guest_api.h"
#include "server/api.h"

namespace ruvo::AgentApi {

namespace {

const QString kAgents = QStringLiteral("/api/admin/agents");

// The id goes through idSegment so that a slash or question mark in it cannot change which
// endpoint is called.
QString agentPath(const QString &agentId) { return kAgents + u'/' + idSegment(agentId); }
QString channelAgentsPath(const QString &channelId)
{
    return QStringLiteral("/api/channels/") + idSegment(channelId) + QStringLiteral("/agents");
}

} // namespace

QCoro::Task<QList<Agent>> adminAgents(RuvoApi &api)
{
    QCoro::Task<json::Object> reading = api.requestJson(kGet, kAgents);
    const json::Object answer = co_await std::move(reading);
    // The found value points into the answer, which therefore stays a named local until the list
    // is built. A missing or null "agents" gives an empty list; any other non-array throws.
    co_return agentList<Agent>(json::find(answer, "agents"), "agents", &Agent::fromJson);
}

QCoro::Task<Agent> createAgent(RuvoApi &api, QString username, QString displayName, QString description)
{
    json::Object body;
    body["username"] = json::value(username);
    body["display_name"] = json::value(displayName);
    body["description"] = json::value(description);
    QCoro::Task<json::Object> sending = api.requestJson(kPost, kAgents, std::move(body));
    const json::Object answer = co_await std::move(sending);
    co_return Agent::fromJson(answer);
}

QCoro::Task<Agent> updateAgent(RuvoApi &api, QString agentId, bool dmsEnabled)
{
    const QString path = agentPath(agentId);
    json::Object body;
    // The body names this one setting only; the returned agent is read afresh from the answer.
    body["dms_enabled"] = dmsEnabled;
    QCoro::Task<json::Object> sending = api.requestJson(kPatch, path, std::move(body));
    const json::Object answer = co_await std::move(sending);
    co_return Agent::fromJson(answer);
}

QCoro::Task<QList<AgentAuditEntry>> agentAudit(RuvoApi &api, QString agentId)
{
    // The query is added after the id is encoded, so its question mark stays a separator: the id
    // a1 gives /api/admin/agents/a1/audit?limit=20.
    const QString path = agentPath(agentId) + QStringLiteral("/audit?limit=20");
    QCoro::Task<json::Object> reading = api.requestJson(kGet, path);
    const json::Object answer = co_await std::move(reading);
    co_return agentList<AgentAuditEntry>(json::find(answer, "entries"), "entries", &AgentAuditEntry::fromJson);
}

QCoro::Task<IssuedAgentToken> createAgentToken(RuvoApi &api, QString agentId, QString password, QString code)
{
    const QString path = agentPath(agentId) + QStringLiteral("/tokens");
    json::Object body;
    body["password"] = json::value(password);
    // Spaces around the code are dropped, but the password above is left alone, since spaces can
    // be part of it.
    body["code"] = json::value(code.trimmed());
    QCoro::Task<json::Object> sending = api.requestJson(kPost, path, std::move(body));
    const json::Object answer = co_await std::move(sending);
    // The result holds the token's secret text, so it should go to the caller and not into a log
    // or a stored record.
    co_return IssuedAgentToken::fromJson(answer);
}

QCoro::Task<> revokeAgentToken(RuvoApi &api, QString agentId, QString tokenId)
{
    const QString path = agentPath(agentId) + QStringLiteral("/tokens/") + idSegment(tokenId);
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    // The answer is not used, but awaiting it still matters: it is how the caller learns that the
    // call finished or failed.
    co_await std::move(sending);
}

QCoro::Task<ChannelAgents> channelAgents(RuvoApi &api, QString channelId)
{
    const QString path = channelAgentsPath(channelId);
    QCoro::Task<json::Object> reading = api.requestJson(kGet, path);
    const json::Object answer = co_await std::move(reading);
    co_return ChannelAgents::fromJson(answer);
}

QCoro::Task<> setChannelAgentMode(RuvoApi &api, QString channelId, QString agentId, QString mode)
{
    // The agent is named by the path and the body carries only the mode, so repeating the same PUT
    // asks for the same end state.
    const QString path = channelAgentsPath(channelId) + u'/' + idSegment(agentId);
    json::Object body;
    body["mode"] = json::value(mode);
    QCoro::Task<json::Object> sending = api.requestJson(kPut, path, std::move(body));
    co_await std::move(sending);
}

QCoro::Task<> removeChannelAgent(RuvoApi &api, QString channelId, QString agentId)
{
    // The same address that setChannelAgentMode writes to; only the method differs. It takes the
    // agent out of this one channel, not out of the workspace.
    const QString path = channelAgentsPath(channelId) + u'/' + idSegment(agentId);
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    co_await std::move(sending);
}

} // namespace ruvo::AgentApi
