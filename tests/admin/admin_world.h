/*
 * Starts a test server, fills it with users of different roles and kinds, and hands out API
 * clients that act as them. The constructor keeps the user ids but creates no client, so a test
 * calls signIn with one of those ids first. The accessors reach into the workspace directly,
 * without a request.
 */
#pragma once
// A workspace to administer: ana (admin, the one signed in), ben (a second admin), cy and José
// (members; José is "jrz"), and an agent. Guest links are on.

#include "server/api.h"
#include "support/run_sync.h"
#include "workspace/workspace_server.h"

#include <memory>
#include <vector>

namespace ruvo::test {

struct AdminWorld {
    testing::WorkspaceServer server;
    QString ana, ben, cy, jose, bot;
    // Owns every client from signIn. Holding them by pointer keeps returned references valid when
    // the vector grows, and being declared after the server they are destroyed before it.
    std::vector<std::unique_ptr<RuvoApi>> apis;

    AdminWorld()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        auto &w = ws();
        const QString password = QStringLiteral("correct horse battery");
        ana = w.addUser({.username = QStringLiteral("ana"),
                         .password = password,
                         .displayName = QStringLiteral("Ana Lima"),
                         .role = QStringLiteral("admin")});
        ben = w.addUser({.username = QStringLiteral("ben"),
                         .password = password,
                         .displayName = QStringLiteral("Ben Ito"),
                         .role = QStringLiteral("admin")});
        cy = w.addUser(
            {.username = QStringLiteral("cyp"), .password = password, .displayName = QStringLiteral("Cy Park")});
        jose = w.addUser(
            {.username = QStringLiteral("jrz"), .password = password, .displayName = QStringLiteral("José Ruiz")});
        bot = w.addUser({.username = QStringLiteral("helper-bot"),
                         .password = password,
                         .displayName = QStringLiteral("Helper Bot"),
                         .kind = QStringLiteral("agent")});
        w.get<testing::SettingsDomain>().setFeature(QStringLiteral("guests"), true);
    }

    testing::Workspace &ws() { return server.workspace(); }
    testing::AdminMembersDomain &admin() { return ws().get<testing::AdminMembersDomain>(); }
    // Built from the workspace's record at the time of the call; a copy taken earlier does not
    // follow later changes.
    User user(const QString &id) { return User::fromJson(ws().user(id)); }

    // Each call opens a new session and client, even for a user already signed in.
    RuvoApi &signIn(const QString &userId)
    {
        auto api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(ws().createSession(userId));
        api->setMe(user(userId));
        apis.push_back(std::move(api));
        return *apis.back();
    }
};

} // namespace ruvo::test
