/*
 * Building a WorkWorld starts a test server and seeds its workspace with people and channels,
 * keeping the ids it gets back as strings. Tests pass those ids to signIn for a client pointed at
 * that server, or to decision for a work item. Seeding goes straight to the workspace object,
 * while clients are given the server's origin.
 */
#pragma once
// A workspace with work to look at, and clients signed in as its people: alice owns #general,
// bob is an admin, carol is a member left out of #private.

#include "server/api.h"
#include "support/run_sync.h"
#include "workspace/workspace_server.h"

#include <memory>

namespace ruvo::test {

struct WorkWorld {
    testing::WorkspaceServer server;
    QString alice, bob, carol;
    QString general, secret;
    // Declared after server, so the clients are destroyed before the server they talk to.
    std::vector<std::unique_ptr<RuvoApi>> apis;

    WorkWorld()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"),
                            .password = QStringLiteral("correct horse battery"),
                            .displayName = QStringLiteral("Alice Liddell")});
        bob = ws.addUser({.username = QStringLiteral("bob"),
                          .password = QStringLiteral("correct horse battery"),
                          .role = QStringLiteral("admin")});
        carol = ws.addUser({.username = QStringLiteral("carol"), .password = QStringLiteral("correct horse battery")});
        // Users must be added first, since the member list and owner are ids returned by addUser.
        general = ws.addChannel(QStringLiteral("general"), {alice, bob, carol}, false, alice);
        secret = ws.addChannel(QStringLiteral("private"), {alice, bob}, true, alice);
    }

    testing::Workspace &ws() { return server.workspace(); }
    testing::WorkItemsDomain &items() { return ws().get<testing::WorkItemsDomain>(); }
    User user(const QString &id) { return User::fromJson(ws().user(id)); }

    // Creates the session directly, so no password is sent. The returned reference stays valid
    // when later sign-ins grow the vector, because each client lives on the heap.
    RuvoApi &signIn(const QString &userId)
    {
        auto api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(ws().createSession(userId));
        api->setMe(user(userId));
        apis.push_back(std::move(api));
        return *apis.back();
    }

    // A decision in #general by alice that bob must review.
    QString decision(const QString &channelId = {})
    {
        // An empty channelId falls back to general; passing secret puts the decision where carol
        // is no member.
        return items().addDecision({.channelId = channelId.isEmpty() ? general : channelId,
                                    .title = QStringLiteral("Ship on Thursday"),
                                    .ownerId = alice,
                                    .approverId = bob,
                                    .createdBy = alice});
    }
};

} // namespace ruvo::test
