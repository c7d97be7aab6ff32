/*
 * Sets up the world the search tests run in: a signed-in client, its server and a small fixed set
 * of users and conversations, made in the constructor so that a test starts with their ids known.
 * Tests add messages through ws() or conv(), pass channels() and time to the object under test,
 * and then read the request counters. The clock drives just the objects it is handed to, so
 * answers from the server still arrive in real time and have to be waited for.
 */
#pragma once
// Alice signed in against the test workspace with a few people and conversations, and virtual
// time for the search's own timers (the 250 ms wait, the 8 s limits).

#include "server/tst_api_support.h"
#include "workspace/workspace_server.h"

#include <QTest>

namespace ruvo::test {

struct SearchWorld {
    FakeTime time;
    SignedIn w;
    QString bobId, joseId, outsiderId;
    QString general, notes, dmBob;

    // Bob is left out of notes and Olga out of both channels; a search that offers her can only
    // have found her among the users.
    SearchWorld()
    {
        bobId = ws().addUser({.username = QStringLiteral("bob"), .displayName = QStringLiteral("Bob Stone")});
        joseId = ws().addUser({.username = QStringLiteral("jgarcia"), .displayName = QStringLiteral("José García")});
        outsiderId = ws().addUser({.username = QStringLiteral("olga"),
                                   .displayName = QStringLiteral("Olga Out"),
                                   .external = true,
                                   .company = QStringLiteral("Elsewhere")});
        general = ws().addChannel(QStringLiteral("general"), {w.aliceId, bobId, joseId});
        notes = ws().addChannel(QStringLiteral("josé-notes"), {w.aliceId, joseId});
        dmBob = conv().openDm(w.aliceId, bobId);
    }

    testing::Workspace &ws() { return w.server.workspace(); }
    testing::ConversationsDomain &conv() { return ws().get<testing::ConversationsDomain>(); }
    Channel channel(const QString &id) { return Channel::fromJson(conv().channel(id, w.aliceId)); }
    // The order is fixed, general, notes, then the direct message, and tests compare result lists
    // against it.
    QList<Channel> channels()
    {
        QList<Channel> out;
        for (const QString &id : {general, notes, dmBob})
            out << channel(id);
        return out;
    }
    int searches() { return w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/search")); }
    int workSearches() { return w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/work/search")); }
    // The answer is the server's own, only late by ms; with the default of one time, a following
    // request to the same path overtakes it.
    void hold(const QString &method, const QString &path, int ms, int times = 1)
    {
        testing::Reply r = testing::Reply::real();
        r.delayMs = ms;
        w.server.script(method, path, r, times);
    }
};

} // namespace ruvo::test
