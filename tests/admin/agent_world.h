/*
 * Starts a test server with the agents feature on, two users and two channels, and hands out API
 * clients acting as a chosen user. The constructor leaves everyone signed out and creates no
 * agent; tests add those through signIn and agent.
 */
#pragma once
// A workspace with agents on: ada is an admin with an authenticator, max a member, #general is
// ada's channel with both in it, #hidden a private channel without ada.

#include "server/api.h"
#include "support/run_sync.h"
#include "workspace/domains/accounts.h"
#include "workspace/domains/agents.h"
#include "workspace/domains/settings.h"
#include "workspace/workspace_server.h"

#include <memory>

namespace ruvo::test {

// The spaces at both ends belong to the password. Trimmed, it would be a different string and no
// longer match.
inline const QString kAdaPassword = QStringLiteral(" correct horse battery ");

struct AgentWorld {
    testing::WorkspaceServer server;
    QString ada, max, general, hidden;
    std::vector<std::unique_ptr<RuvoApi>> apis;

    AgentWorld()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        auto &w = ws();
        w.get<testing::SettingsDomain>().setFeature(QStringLiteral("agents"), true);
        ada = w.addUser({.username = QStringLiteral("ada"),
                         .password = kAdaPassword,
                         .displayName = QStringLiteral("Ada Admin"),
                         .role = QStringLiteral("admin")});
        max = w.addUser({.username = QStringLiteral("max"),
                         .password = QStringLiteral("correct horse battery"),
                         .displayName = QStringLiteral("Max Member")});
        // Has to come before any call to code(), which computes a code for this user's
        // authenticator.
        w.get<testing::AccountsDomain>().enableMfa(ada);
        general = w.addChannel(QStringLiteral("general"), {ada, max}, false, ada);
        hidden = w.addChannel(QStringLiteral("hidden"), {max}, true, max);
    }

    testing::Workspace &ws() { return server.workspace(); }
    testing::AgentsDomain &agents() { return ws().get<testing::AgentsDomain>(); }
    // Such codes are valid only for a short time, so ask for one right before using it.
    QString code() { return ws().get<testing::AccountsDomain>().totpCode(ada); }

    // Creates the agent on behalf of ada; without a name, the username is also passed as the name.
    QString agent(const QString &username, const QString &name = {})
    {
        return agents().create(ada, username, name.isEmpty() ? username : name, QString());
    }

    RuvoApi &signIn(const QString &userId)
    {
        auto api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(ws().createSession(userId));
        api->setMe(User::fromJson(ws().user(userId)));
        // The vector owns the client, and the returned reference stays valid as more are added,
        // until this world is destroyed.
        apis.push_back(std::move(api));
        return *apis.back();
    }
};

} // namespace ruvo::test
