#pragma once
// Agents: bot members (kind "agent") that an administrator creates, admits to channels with a
// mode ("mentions" or "all") and issues access tokens to. A token leaves the server once, in the
// answer that issues it; only its hash is kept. Issuing one asks the administrator for their
// password and a fresh authenticator code. Suspension is the member suspension of the people
// domain; an agent's tokens stop working while it is suspended.

#include "workspace/core/state.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <optional>

namespace ruvo::testing {

struct AgentTokenRec {
    QString id;
    QByteArray hash;
    QStringList scopes;
    qint64 createdUs = 0;
    qint64 expiresUs = 0;
    std::optional<qint64> lastUsedUs;
    std::optional<qint64> revokedUs;
};

struct AgentAuditRec {
    qint64 atUs = 0;
    QString action;
    QString channelName; // empty: none
};

struct AgentRec {
    QString id; // the agent's user id
    QString description;
    bool dmsEnabled = false;
    std::optional<qint64> suspendedUs;
    QList<AgentTokenRec> tokens;
    QList<AgentAuditRec> audit; // oldest first
};

struct AgentGrant {
    QString channelId;
    QString agentId;
    QString mode;
};

// A token made directly (seeds and tests); `expiresUs` is absolute.
struct AgentTokenSpec {
    qint64 expiresUs = 0;
    QStringList scopes{};
    std::optional<qint64> revokedUs{};
    std::optional<qint64> lastUsedUs{};
};

class AccountsDomain;
class ConversationsDomain;
class PeopleDomain;
class SettingsDomain;

class AgentsDomain : public Domain {
    Q_OBJECT
public:
    static constexpr qint64 kTokenLifeUs = 90LL * 86'400'000'000LL;
    static constexpr int kMaxLiveTokens = 2;
    static QStringList allScopes();

    explicit AgentsDomain(WorkspaceState &state);

    // Each throws ApiError as the routes answer it (the actor must be an admin).
    QString create(const QString &actorId, const QString &username, const QString &displayName,
                   const QString &description);
    void setDmsEnabled(const QString &actorId, const QString &agentId, bool on);
    // Answers the token text once; the domain keeps only its hash.
    QPair<QString, AgentTokenRec> issueToken(const QString &actorId, const QString &agentId, const QString &password,
                                             const QString &code);
    void revokeToken(const QString &actorId, const QString &agentId, const QString &tokenId);
    void setMode(const QString &actorId, const QString &channelId, const QString &agentId, const QString &mode);
    void remove(const QString &actorId, const QString &channelId, const QString &agentId);

    // Fixtures: no admin needed. adopt makes a person of kind "agent" an agent; addToken answers
    // the token text.
    void adopt(const QString &userId, const QString &description, bool dmsEnabled = false);
    QString addToken(const QString &agentId, const AgentTokenSpec &spec);
    void addAudit(const QString &agentId, const QString &action, const QString &channelName = {},
                  std::optional<qint64> atUs = std::nullopt);
    void grant(const QString &channelId, const QString &agentId, const QString &mode);

    const AgentRec *find(const QString &agentId) const;
    QStringList agentIds() const { return m_order; }
    // The agent a live token belongs to (not revoked, not expired, agent not suspended).
    std::optional<QString> agentForToken(const QString &token) const;
    // Empty when the agent is not in the channel.
    QString modeOf(const QString &channelId, const QString &agentId) const;
    bool canManage(const QString &userId, const QString &channelId) const;

    json::Object agentJson(const AgentRec &agent, const QString &viewerId) const;
    json::Object channelAgentsJson(const QString &viewerId, const QString &channelId) const;

    void addRoutes(ApiRouter &router) override;

private:
    void requireFeature() const;
    void requireAdmin(const QString &actorId) const;
    AgentRec &edit(const QString &agentId); // 404 when not an agent
    bool suspended(const QString &agentId) const;

    AccountsDomain &m_accounts;
    PeopleDomain &m_people;
    SettingsDomain &m_settings;
    ConversationsDomain &m_conversations;
    QHash<QString, AgentRec> m_agents;
    QStringList m_order;
    QList<AgentGrant> m_grants; // in the order they were made
};

} // namespace ruvo::testing
