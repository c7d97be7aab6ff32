#pragma once
// The agent calls on the workspace server, one per operation. Each passes ApiException and
// json::ParseError on unchanged; ids in paths are encoded, and an empty id, "." or ".." is refused
// before anything is sent. Suspending an agent is the member suspension call of RuvoApi.

#include "admin/agent_records.h"

#include <QCoro/QCoroTask>

namespace ruvo {

class RuvoApi;

namespace AgentApi {

QCoro::Task<QList<Agent>> adminAgents(RuvoApi &api);
QCoro::Task<Agent> createAgent(RuvoApi &api, QString username, QString displayName, QString description);
QCoro::Task<Agent> updateAgent(RuvoApi &api, QString agentId, bool dmsEnabled);
// Asks for 20 entries and no further page.
QCoro::Task<QList<AgentAuditEntry>> agentAudit(RuvoApi &api, QString agentId);
// The password goes as typed, the code trimmed; neither appears in any error text.
QCoro::Task<IssuedAgentToken> createAgentToken(RuvoApi &api, QString agentId, QString password, QString code);
QCoro::Task<> revokeAgentToken(RuvoApi &api, QString agentId, QString tokenId);
QCoro::Task<ChannelAgents> channelAgents(RuvoApi &api, QString channelId);
// Also adds an agent that is not yet in the channel.
QCoro::Task<> setChannelAgentMode(RuvoApi &api, QString channelId, QString agentId, QString mode);
QCoro::Task<> removeChannelAgent(RuvoApi &api, QString channelId, QString agentId);

} // namespace AgentApi

} // namespace ruvo
